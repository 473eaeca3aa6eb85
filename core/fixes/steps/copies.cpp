/*
 * Plans and carries out two removals: map copies of game files, and descriptor files besides the
 * one in the top folder. Each plan walks the audited file list, leaves out files that earlier
 * steps have claimed, and records a fate with an item for each file to go. The run functions build
 * the plan again from the run's own audit and claims. Game copies are then handed to removal_step
 * as a whole, while for descriptors the references are first cut out of the files that hold them
 * and the files are deleted afterwards.
 */
#include "core/fixes/steps/copies.hpp"

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/editor/testtext.hpp"
#include "core/fixes/steps/duplicates.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include <algorithm>
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixremove.hpp"

namespace vrn {

namespace {

constexpr std::string_view kNoGameFolderToCheck =
    "the game folder is not set in Settings, so the game's file cannot be checked";

// Lists one game-file copy as an item (the game has the same file) or as skipped, with the reason.
void plan_game_copy(const FixAudit& audit, std::size_t file, std::string_view game_path, FixPlanStep& step) {
    // The checks run in a fixed order and the first that fails supplies the only reason shown. The
    // game folder comes first because the lookup of the original depends on it, and the comparison
    // of contents comes last because it needs the original's full path.
    const ListedFile& listed = audit.index.files[file];
    if (!audit.env.game_dir) {
        step.skipped.push_back({listed.path, std::string(kNoGameFolderToCheck)});
        return;
    }
    if (auto reason = file_use_reason(audit, file)) {
        step.skipped.push_back({listed.path, std::move(*reason)});
        return;
    }
    const auto game_file = game_data_file(audit.env.game_dir, game_path);
    if (!game_file) {
        step.skipped.push_back({listed.path, fmt::format("the game has no data/{}", game_path)});
        return;
    }
    // Only a true copy gives way: a file that differs from the game's is the map's own work.
    if (!files_identical(audit.work_dir / utf8_path(listed.path), game_file->full)) {
        step.skipped.push_back({listed.path, fmt::format("it differs from the game's data/{}", game_file->rel)});
        return;
    }
    const auto users = referrers_of(audit, file).size();
    step.items.push_back({listed.path, fmt::format("$data/{} · {}", game_file->rel, plural_count(users, "reference"))});
    step.bytes += listed.size;
    // The fate carries the path that game_data_file reports, the same one the item shows, not the
    // path cut from the copy's own folder names.
    step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Game, game_file->rel};
}

// Letter case is ignored. "modDesc.xml" in the top folder is kept, "prefabs/barn/ModDesc.XML" is
// extra because its path has a folder, and "prefabDesc.xml" is extra at any depth, the top folder
// included.
bool is_extra_descriptor(std::string_view path) {
    const std::string name = ascii_lower(last_path_part(path));
    if (name == "prefabdesc.xml") return true;
    return name == "moddesc.xml" && path.find('/') != std::string_view::npos;
}

// References other files make to the file.
std::size_t references_from_others(const FixAudit& audit, std::size_t file) {
    // Counts references, not files: a holder that names the file three times adds three. What the
    // file says about itself is left out, since it disappears with the file.
    std::size_t count = 0;
    for (const auto& [holder, refs] : audit.references) {
        if (holder == file) continue;
        for (const FileRef& ref : refs)
            if (ref.target == file) ++count;
    }
    return count;
}

}  // namespace

FixPlanStep fix_embedded_game(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixEmbeddedGame);
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        if (claimed_files.contains(file)) continue;
        const auto game_path = game_data_relative_path(audit.index.files[file].path);
        // A path that yields no game path, or an empty one, is not a copy of a game file and gets
        // no skipped note either.
        if (!game_path || game_path->empty()) continue;
        plan_game_copy(audit, file, *game_path, step);
    }
    return step;
}

FixPlanStep fix_extra_descs(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixExtraDescs);
    // Without a descriptor in the top folder, one further down may be the map's real one, so
    // nothing is planned.
    if (!find_root_moddesc(audit.index.files)) return step;
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        const ListedFile& listed = audit.index.files[file];
        if (claimed_files.contains(file) || !is_extra_descriptor(listed.path)) continue;
        const auto count = references_from_others(audit, file);
        step.items.push_back({listed.path, count == 0
                                               ? std::string()
                                               : fmt::format("{} removed with it", plural_count(count, "reference"))});
        step.bytes += listed.size;
        step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Removed, {}};
    }
    return step;
}

namespace {

constexpr std::string_view kChangedWhileFixing = "{} changed while it was being fixed. Nothing was changed; try again.";

bool is_quote(char c) { return c == '"' || c == '\''; }

// UTF-8 continuation bytes have 10 as their top two bits. In "é" (C3 A9), A9 masks to 80 and is
// one, while C3 masks to C0 and begins the character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Only the end is trimmed, so the size of the result is still an offset into the full text.
std::size_t end_without_white(std::string_view text, std::size_t end) {
    return trim_end_white_space(text.substr(0, end)).size();
}

// Where the character that ends at `end` begins.
std::size_t previous_char_start(std::string_view text, std::size_t end) {
    // `end` must be at least 1, or the subtraction wraps round; attribute_name_start keeps to this
    // by stopping at 0.
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    return start;
}

// Where an attribute name that ends at `name_end` begins: after the nearest white space or "<".
std::size_t attribute_name_start(std::string_view text, std::size_t name_end) {
    std::size_t name_start = name_end;
    // Steps back by whole characters, because the white space test takes a code point and a space
    // of several bytes would be missed bytewise.
    while (name_start > 0) {
        const std::size_t from = previous_char_start(text, name_start);
        std::size_t length = 0;
        const char32_t cp = decode_utf8(text, from, length);
        if (cp == U'<' || is_white_space(cp)) break;
        name_start = from;
    }
    return name_start;
}

// The range a removed reference takes: the whole attribute with the blank space before it when the
// reference is an attribute's whole value, else the reference text alone.
std::pair<std::size_t, std::size_t> removed_range(std::string_view text, std::size_t start, std::size_t length) {
    // In <a b="x.xml"/> the reference starts at 6 and is 5 long. The quotes are found at 5 and 11,
    // the "=" at 4 and the name at 3, and the blank before it moves the start to 2. The range 2 to
    // 12 is cut, which leaves <a/>.
    const std::pair<std::size_t, std::size_t> alone{start, start + length};
    const std::size_t before = end_without_white(text, start);
    const std::size_t after = start + length + leading_white_space(text.substr(start + length));
    if (before == 0 || !is_quote(text[before - 1]) || after >= text.size() || !is_quote(text[after])) return alone;
    const std::size_t equals = end_without_white(text, before - 1);
    if (equals == 0 || text[equals - 1] != '=') return alone;
    const std::size_t name_end = end_without_white(text, equals - 1);
    if (name_end == 0) return alone;
    const std::size_t name_start = attribute_name_start(text, name_end);
    const std::size_t from = end_without_white(text, name_start);
    // With no blank before the name, or no name at all, the text does not have the shape of an
    // attribute inside a tag, so only the reference itself is taken.
    if (from >= name_start || name_start == name_end) return alone;
    return {from, after + 1};
}

CoreError changed_while_fixing(std::string_view path) {
    return CoreError::msg(fmt::format(fmt::runtime(kChangedWhileFixing), path));
}

// Takes out of one holder every reference that reaches a file of the plan; answers how many.
Result<std::uint64_t> remove_references_in(const AuditedRun& run, std::size_t holder, const FilePlan& plan) {
    std::vector<FileRef> gone;
    for (const FileRef& ref : references_held_by(run.audit, holder))
        if (plan.contains(ref.target)) gone.push_back(ref);
    // A holder without such references is neither read nor written.
    if (gone.empty()) return std::uint64_t{0};
    const std::string& path = run.audit.index.files[holder].path;
    auto doc = read_map_file_doc(run.audit.work_dir, path);
    if (!doc) return fail(std::move(doc.error()));
    std::string text = doc->text;
    // Cutting from the last position to the first keeps the audited positions of the remaining
    // references valid. It also lets a list shrink properly: in "x.xml y.xml" the second goes
    // alone, after which the first is the whole value and takes its attribute with it.
    std::ranges::stable_sort(gone, std::greater<>{}, &FileRef::position);
    for (const FileRef& ref : gone) {
        // The positions come from the audit, so the text must still hold the reference there;
        // otherwise the cut would hit something else. Failing here leaves this holder unwritten.
        if (!text_holds_at(text, ref.position, ref.text)) return fail(changed_while_fixing(path));
        const auto [from, to] = removed_range(text, ref.position, ref.text.size());
        text.erase(from, to - from);
    }
    if (auto written = write_recorded_text(run.in.backup, run.audit.work_dir / utf8_path(path), *doc, text); !written)
        return fail(std::move(written.error()));
    return std::uint64_t{gone.size()};
}

}  // namespace

FixPlanStep plan_step_embedded_game(const FixAudit& audit, FixPlanning& planning) {
    // The plan is built as an argument, so it sees the claims as the earlier steps left them,
    // before claimed_step handles its result.
    return claimed_step(planning.claimed, fix_embedded_game(audit, planning.claimed));
}

FixPlanStep plan_step_extra_descs(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_extra_descs(audit, planning.claimed));
}

Result<FixDone> run_step_embedded_game(const AuditedRun& run) {
    return removal_step(run, fix_embedded_game(run.audit, run.claimed));
}

Result<FixDone> run_step_extra_descs(const AuditedRun& run) {
    const FixPlanStep step = fix_extra_descs(run.audit, run.claimed);
    const FilePlan& plan = step.fix_plan_step_files;
    if (plan.empty()) return FixDone{};
    std::uint64_t references = 0;
    for (const auto& [holder, refs] : run.audit.references) {
        // Holders that are in the plan themselves are about to be deleted, so editing them would
        // be wasted work.
        if (plan.contains(holder)) continue;
        auto removed = remove_references_in(run, holder, plan);
        if (!removed) return fail(std::move(removed.error()));
        references += *removed;
    }
    // Deletion waits until every holder has been edited: an error above returns while all the
    // descriptors still exist.
    auto counts = remove_map_files(run.audit, run.in.backup, plan);
    if (!counts) return fail(std::move(counts.error()));
    std::string summary = fmt::format("{} removed", plural_count(counts->removed, "file"));
    if (references > 0) summary += fmt::format(", {} removed", plural_count(references, "reference"));
    return FixDone{plan.size(), step.bytes, std::move(summary)};
}

}  // namespace vrn
