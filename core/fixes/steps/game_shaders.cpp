/*
 * Sorts the map's unclaimed XML files by whether an i3d refers to them, and decides for each
 * whether the game's shader can take its place, whether it can go, or whether it stays. Files with
 * i3d users are compared with the game's shader of the same name, variation by variation; files
 * without are candidates for removal. The outcome gathers in one FixPlanStep, whose file fates are
 * keyed by the file's position in the audit's index. Planning and running both get it from
 * fix_game_shaders, so they agree as long as the audit and the claimed files are the same.
 */
#include "core/fixes/steps/game_shaders.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/refs.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace {

constexpr std::string_view kRemovedNote = "removed: nothing in the map uses this shader";

// The extension is given in lower case without its dot. A path that has none never matches.
bool has_extension(std::string_view path, std::string_view extension) {
    return path_extension_lower(path) == extension;
}

// The lower-cased names of the Variation elements of the game's shader; none when it cannot be read.
std::unordered_set<std::string> game_variations(const std::filesystem::path& shader) {
    std::unordered_set<std::string> names;
    auto doc = read_text_doc(shader);
    // With no names known, every variation a material asks for counts as missing, so
    // plan_used_shader keeps the map's copy.
    if (!doc) return names;
    auto parsed = parse_xml(doc->text, "shader");
    if (!parsed) return names;
    const XmlNode root = parsed->root();
    auto add = [&](const XmlNode& node) {
        if (const auto name = node.attribute("name"); node.is_element() && node.name() == "Variation" && name)
            names.insert(to_lower_unicode(*name));
    };
    // The root is offered on its own as well as its descendants; a name met twice is held once.
    add(root);
    for (const XmlNode node : root.descendants()) add(node);
    return names;
}

// The variations the i3d's materials ask of the shader with that file name, as written.
void variations_asked_by(const FixAudit& audit, std::size_t i3d, std::string_view lower_name,
                         std::set<std::string>& asked) {
    auto doc = read_map_file_doc(audit.work_dir, audit.index.files[i3d].path);
    if (!doc) return;
    auto parsed = parse_xml(doc->text, "i3d");
    if (!parsed) return;
    // Materials name a shader by file id, so the file name is first turned into the ids this i3d
    // gives it.
    const auto ids = file_ids_named(*parsed, lower_name);
    for (const XmlNode node : parsed->root().descendants()) {
        if (!node.is_element() || node.name() != "Material") continue;
        const auto id = node.attribute("customShaderId");
        const auto variation = node.attribute("customShaderVariation");
        // A material with no variation, or an empty one, asks nothing of the game's shader.
        if (id && ids.contains(std::string(*id)) && variation && !variation->empty())
            asked.insert(std::string(*variation));
    }
}

// A shader the map's i3d files use: replaced by the game's when the game has it with every variation.
void plan_used_shader(const FixAudit& audit, std::size_t file, const std::vector<std::size_t>& i3ds,
                      FixPlanStep& step) {
    const ListedFile& listed = audit.index.files[file];
    const std::string_view name = last_path_part(listed.path);
    // Only the last part of the path counts: "maps/a/vehicleShader.xml" is looked up as
    // "shaders/vehicleShader.xml". When the game has no such file, the shader is the map's own and
    // is passed over without a note.
    const auto game_file = game_data_file(audit.env.game_dir, fmt::format("shaders/{}", name));
    if (!game_file) return;
    if (auto reason = file_use_reason(audit, file)) {
        step.skipped.push_back({listed.path, std::move(*reason)});
        return;
    }
    const auto known = game_variations(game_file->full);
    std::set<std::string> asked;
    for (const std::size_t i3d : i3ds) variations_asked_by(audit, i3d, to_lower_unicode(name), asked);
    // Compared in lower case, while asked keeps the materials' spelling for the note. Asked "Dirt"
    // and "rim" against a known "rim" leaves "Dirt", and the copy stays.
    std::erase_if(asked, [&](const std::string& variation) { return known.contains(to_lower_unicode(variation)); });
    if (!asked.empty()) {
        step.skipped.push_back(
            {listed.path, fmt::format("a material uses the variation {}, which the game's {} does not have",
                                      fmt::join(asked, ", "), game_file->rel)});
        return;
    }
    // Counts every file that refers to the shader, not only the i3ds whose materials were checked.
    const auto users = referrers_of(audit, file).size();
    step.items.push_back({listed.path, fmt::format("$data/{} · {}", game_file->rel, plural_count(users, "reference"))});
    step.bytes += listed.size;
    step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Game, game_file->rel};
}

// A custom shader nothing uses and the file audit finds unused is removed.
void plan_unused_shader(const FixAudit& audit, std::size_t file, FixPlanStep& step) {
    const ListedFile& listed = audit.index.files[file];
    // The caller has ruled out i3d users only; another kind of file may still refer to this one.
    if (!referrers_of(audit, file).empty() || !audit.unused.contains(listed.path) || file_use_reason(audit, file))
        return;
    auto doc = read_map_file_doc(audit.work_dir, listed.path);
    if (!doc) return;
    auto parsed = parse_xml(doc->text, listed.path);
    // The root element decides, so an unused XML of another kind is never removed by this step.
    if (!parsed || parsed->root().name() != "CustomShader") return;
    step.items.push_back({listed.path, std::string(kRemovedNote)});
    step.bytes += listed.size;
    step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Removed, {}};
}

}  // namespace

FixPlanStep fix_game_shaders(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixGameShaders);
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        if (claimed_files.contains(file) || !has_extension(audit.index.files[file].path, "xml")) continue;
        std::vector<std::size_t> i3ds;
        for (const std::size_t user : referrers_of(audit, file))
            if (has_extension(audit.index.files[user].path, "i3d")) i3ds.push_back(user);
        if (i3ds.empty())
            plan_unused_shader(audit, file, step);
        else
            plan_used_shader(audit, file, i3ds, step);
    }
    return step;
}

// The detection is an argument, so it sees the claims as they stand before claimed_step is
// entered.
FixPlanStep plan_step_game_shaders(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_game_shaders(audit, planning.claimed));
}

Result<FixDone> run_step_game_shaders(const AuditedRun& run) {
    return removal_step(run, fix_game_shaders(run.audit, run.claimed));
}

}  // namespace vrn
