/*
 * Sets up a complete small map beside a game folder, audits it and carries out removal steps on
 * it. The constructor writes the files, load extends the descriptor, and audit reads the folder as
 * it stands at that moment, so changes to files have to come before it. The resulting audit is
 * then passed to carry_out and file_number, while snapshot lets a test compare the folder before
 * and after.
 */
#include "support/fixes/fix_audit_map.hpp"

#include <gtest/gtest.h>

#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// map_dir is built from dir, so dir has to be constructed first.
FixAuditMap::FixAuditMap() : map_dir(dir / kFixAuditModName) {
    env.mod_name = std::string(kFixAuditModName);
    env.game_dir = dir / "game";
    dir.write("game/data/shaders/game.xml", "<shader/>");
    // An empty path adds no file and just writes the basic descriptor.
    load({});
    write("icon.dds", "icon");
    write("maps/map.xml", kFixAuditMapXml);
    write("maps/map.i3d", kFixAuditMapI3d);
    write("textures/grass.dds", "grass");
    write("textures/rock.dds", "rock");
    // Same content as grass.dds under another name, which makes the two duplicates by bytes.
    write("textures/copy.dds", "grass");
    write("textures/decal.dds", "decal");
    // The script spells the name "Decal.dds" while the file is "decal.dds", so the reference
    // matches only when case is ignored.
    write("scripts/main.lua", "local DECAL = \"textures/Decal.dds\"\n");
    write("translations/translation_en.xml", "<l10n/>");
    write("readme.txt", "read me");
    write("deep/a/b/c/leaf.dds", "leaf");
}

void FixAuditMap::load(std::string_view rel) {
    // The list grows over calls and the descriptor is rewritten from all of it: after loading
    // "a.xml" and then "b.xml" it names both.
    if (!rel.empty()) loaded.emplace_back(rel);
    std::string extra;
    for (const std::string& file : loaded) extra += "  <extraFile filename=\"" + file + "\"/>\n";
    write("modDesc.xml",
          "<modDesc>\n  <iconFilename>icon.dds</iconFilename>\n  <maps>\n    <map configFilename=\"maps/map.xml\"/>\n"
          "  </maps>\n  <l10n filenamePrefix=\"$moddir$\\translations\\translation\"/>\n" +
              extra + "</modDesc>\n");
}

void FixAuditMap::write(std::string_view rel, std::string_view bytes) const {
    write_bytes(map_dir / fs::path(rel), bytes);
}

std::string FixAuditMap::read(std::string_view rel) const { return read_bytes(map_dir / fs::path(rel)); }

std::map<std::string, std::string> FixAuditMap::snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(map_dir))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(map_dir).generic_string()] = read_bytes(entry.path());
    return files;
}

FixAudit FixAuditMap::audit() const {
    auto made = audit_for_fixes(map_dir, env);
    // The message is evaluated only when the expectation fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(made) << made.error().message();
    // An empty audit lets the test run on after the failure has been recorded.
    return made ? std::move(*made) : FixAudit{};
}

Result<FixDone> FixAuditMap::carry_out(const FixAudit& audit, const FixPlanStep& step) const {
    auto backup = begin_backup(dir / "backups", map_dir, "fixes");
    if (!backup) return fail(std::move(backup.error()));
    auto done = remove_files_step(audit, *backup, step);
    if (!done) return done;  // the backup puts back what the step wrote
    if (auto closed = finish_backup(std::move(*backup)); !closed) return fail(std::move(closed.error()));
    return done;
}

Notes notes_of(const std::vector<FixNote>& notes) {
    // Order and repeats are kept, so a comparison with expected notes is sensitive to both.
    Notes out;
    for (const auto& note : notes) out.emplace_back(note.path, note.note);
    return out;
}

std::size_t file_number(const FixAudit& audit, std::string_view path) {
    const auto found = find_audit_file(audit, path);
    EXPECT_TRUE(found) << path << " is not listed";
    // A miss returns 0, which could also be a real position; the failed expectation above is what
    // tells them apart.
    return found.value_or(0);
}

}  // namespace vrn::test
