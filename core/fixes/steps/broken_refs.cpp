#include "core/fixes/steps/broken_refs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/checks/casepaths.hpp"
#include "core/editor/testtext.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/fixremove.hpp"

namespace vrn {

namespace {

constexpr std::string_view kNothingMeant = "{}: no file of the map or the game is clearly meant";
constexpr std::string_view kSeveralMeant = "{}: the map has {} files of that name, so which one is meant is not clear";
constexpr std::string_view kOtherShapes =
    "{}: a shapes file belongs to the i3d it was exported with, and {} is another i3d's";
constexpr std::string_view kNoGameFile = "{}: the game folder has no data/{}";

std::string_view folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string forward_slashed(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '\\', '/');
    return out;
}

// The text read from the folder ("/"-joined, dot segments collapsed); none when it climbs out.
std::optional<std::string> joined_to(std::string_view folder, std::string_view text) {
    if (folder.empty()) return collapse_dot_segments(text);
    return collapse_dot_segments(fmt::format("{}/{}", folder, text));
}

bool reaches_from(const FileIndex& index, std::string_view folder, std::string_view text) {
    auto joined = joined_to(folder, forward_slashed(text));
    return joined && !joined->empty() && find_listed_file_owned(index, std::move(*joined)).has_value();
}

// The folder the holder's plain references are read from. The game reads an i3d's from the i3d's
// folder and an XML file's from the top of the mod; where the holder's working references are
// all read the other way, they show how its loader reads them.
std::string_view reading_folder(const FixAudit& audit, std::size_t holder) {
    const std::string_view path = audit.index.files[holder].path;
    const std::string_view own = folder_of(path);
    const bool is_i3d = path_extension_lower(path) == "i3d";
    if (own.empty()) return own;
    bool own_only = false;
    bool top_only = false;
    for (const FileRef& ref : references_held_by(audit, holder)) {
        if (ref.form.kind == ReferenceForm::Kind::Prefixed) continue;
        const bool from_own = reaches_from(audit.index, own, ref.text);
        const bool from_top = reaches_from(audit.index, {}, ref.text);
        own_only = own_only || (from_own && !from_top);
        top_only = top_only || (from_top && !from_own);
    }
    if (own_only != top_only) return own_only ? own : std::string_view();
    return is_i3d ? own : std::string_view();
}

// What to do with one broken reference: the new text, or why it is left alone.
struct LeftAlone {
    std::string reason;
};
using Repair = std::variant<std::string, LeftAlone>;

LeftAlone left_alone(std::string_view format, std::string_view value, std::string_view detail = {}) {
    return {fmt::format(fmt::runtime(format), value, detail)};
}

// Every listed file's name and folder, lower-cased, by file number: each broken reference is
// compared with all of them, so they are lower-cased once per plan rather than once per reference.
struct BrokenRefsLowerPaths {
    std::vector<std::string> names;
    std::vector<std::string> folders;
};

BrokenRefsLowerPaths lower_paths_of(const FileIndex& index) {
    BrokenRefsLowerPaths lower;
    lower.names.reserve(index.files.size());
    lower.folders.reserve(index.files.size());
    for (const auto& file : index.files) {
        lower.names.push_back(to_lower_unicode(name_of(file.path)));
        lower.folders.push_back(to_lower_unicode(folder_of(file.path)));
    }
    return lower;
}

struct BrokenRefsPlanner {
    const FixAudit& audit;
    const ClaimedFiles& claimed;                      // what earlier steps take: never a target
    std::optional<CaseResolver> game_data;            // listed as it is asked, once per plan
    std::optional<BrokenRefsLowerPaths> lower_paths;  // made at the first reference that needs them

    CaseResolver* game() {
        if (!audit.env.game_dir) return nullptr;
        if (!game_data) game_data.emplace(*audit.env.game_dir / "data");
        return &*game_data;
    }

    const BrokenRefsLowerPaths& lower() {
        if (!lower_paths) lower_paths.emplace(lower_paths_of(audit.index));
        return *lower_paths;
    }
};

// One holder's broken reference, its text with "/" separators and the folder the game reads it from.
struct BrokenRef {
    std::size_t holder = 0;
    std::string_view value;
    std::string forward;
    std::string_view folder;
};

bool is_drive_path(std::string_view text) {
    return text.size() >= 3 && text[1] == ':' && text[2] == '/' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// A path into a game install on the author's PC names the game's own file: "$data/" and the path
// below the install's data folder, spelled as the game has it; left alone when the game folder
// is known and lacks the file.
std::optional<Repair> install_path_repair(BrokenRefsPlanner& planner, const BrokenRef& ref) {
    if (!is_drive_path(ref.forward)) return std::nullopt;
    const auto data_rel = game_data_relative_path(ref.forward);
    if (!data_rel || data_rel->empty()) return std::nullopt;
    CaseResolver* game = planner.game();
    if (!game) return Repair(fmt::format("{}{}", kGameFilePrefix, *data_rel));
    if (auto found = resolve_path_ignoring_case(*game, *data_rel))
        return Repair(fmt::format("{}{}", kGameFilePrefix, *found));
    return Repair(left_alone(kNoGameFile, ref.value, *data_rel));
}

bool is_shapes_path(std::string_view path) { return path_extension_lower(path) == "shapes"; }

// The text that names the map file as the game reads it from the folder.
std::string reference_to(const FixAudit& audit, const BrokenRef& ref, std::size_t target) {
    return relative_reference(ref.folder, audit.index.files[target].path);
}

// The map file a repair's new text names, read as the game reads it; none for a game file.
std::optional<std::size_t> target_of(const FixAudit& audit, const BrokenRef& ref, std::string_view meant) {
    if (meant.starts_with('$')) return std::nullopt;
    auto joined = joined_to(ref.folder, meant);
    if (!joined) return std::nullopt;
    const auto match = find_listed_file_owned(audit.index, std::move(*joined));
    return match ? std::optional<std::size_t>(match->index) : std::nullopt;
}

// The only listed file other than the holder and those earlier steps take whose number satisfies
// the test, the count when several do.
template <class Test>
std::pair<std::optional<std::size_t>, std::size_t> only_file(const FixAudit& audit, const ClaimedFiles& claimed,
                                                             std::size_t holder, Test test) {
    std::optional<std::size_t> found;
    std::size_t count = 0;
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        if (file == holder || claimed.contains(file) || !test(file)) continue;
        found = file;
        ++count;
    }
    return {count == 1 ? found : std::nullopt, count};
}

// A shapes file is only ever the holder's own, named after it.
Repair shapes_repair(BrokenRefsPlanner& planner, const BrokenRef& ref) {
    const FixAudit& audit = planner.audit;
    const std::string own = to_lower_unicode(audit.index.files[ref.holder].path) + ".shapes";
    if (const auto found = audit.index.by_lower.find(own); found != audit.index.by_lower.end())
        return reference_to(audit, ref, found->second);
    const std::string lower_name = to_lower_unicode(name_of(ref.forward));
    const BrokenRefsLowerPaths& lower = planner.lower();
    const auto [same_name, count] = only_file(audit, planner.claimed, ref.holder,
                                              [&](std::size_t file) { return lower.names[file] == lower_name; });
    if (same_name) return left_alone(kOtherShapes, ref.value, audit.index.files[*same_name].path);
    return left_alone(kNothingMeant, ref.value);
}

// A file of the map, of the same name elsewhere or one typing slip away in the folder named;
// else the game's only file of that name.
Repair meant_repair(BrokenRefsPlanner& planner, const BrokenRef& ref) {
    const FixAudit& audit = planner.audit;
    const std::string lower_name = to_lower_unicode(name_of(ref.forward));
    const BrokenRefsLowerPaths& lower = planner.lower();
    const auto [same_name, count] = only_file(audit, planner.claimed, ref.holder,
                                              [&](std::size_t file) { return lower.names[file] == lower_name; });
    if (same_name) return reference_to(audit, ref, *same_name);
    if (count > 1) return left_alone(kSeveralMeant, ref.value, fmt::format("{}", count));
    if (const auto joined = joined_to(ref.folder, ref.forward)) {
        const std::string wanted_folder = to_lower_unicode(folder_of(*joined));
        const auto [slip, slips] = only_file(audit, planner.claimed, ref.holder, [&](std::size_t file) {
            return lower.folders[file] == wanted_folder && edit_distance(lower.names[file], lower_name) == 1;
        });
        if (slip) return reference_to(audit, ref, *slip);
    }
    if (audit.env.game_dir)
        if (auto game = resolve_broken_reference(*audit.env.game_dir, ref.forward))
            return fmt::format("{}{}", kGameFilePrefix, *game);
    return left_alone(kNothingMeant, ref.value);
}

Repair repair_of(BrokenRefsPlanner& planner, const BrokenRef& ref) {
    if (auto install = install_path_repair(planner, ref)) return std::move(*install);
    if (is_shapes_path(ref.forward)) return shapes_repair(planner, ref);
    return meant_repair(planner, ref);
}

void plan_holder(BrokenRefsPlanner& planner, std::size_t holder, BrokenRefsPlan& plan) {
    const FixAudit& audit = planner.audit;
    const std::string& path = audit.index.files[holder].path;
    const auto shared = read_map_file_doc_once(audit.work_dir, path);
    if (!shared) return;
    const TextDoc* doc = shared->get();
    const std::string_view folder = reading_folder(audit, holder);
    // A list names the same file once per entry: each occurrence is edited, but a note says a
    // thing about the holder once.
    std::set<std::string> noted;
    const std::filesystem::path full = audit.work_dir / utf8_path(slash_path(path));
    const auto candidates = file_references_once(full, text_of(*shared), false);
    for (const RefCandidate& candidate : *candidates) {
        const std::string_view value = candidate.value;
        if (candidate.is_prefix || value.starts_with('$') || value.find("://") != std::string_view::npos) continue;
        if (resolve_ref_from_file(audit.index, audit.env.mod_name, value, path)) continue;
        if (std::string_view(doc->text).substr(candidate.offset, value.size()) != value)
            continue;  // written with entities
        Repair repair = repair_of(planner, {holder, value, forward_slashed(value), folder});
        if (auto* alone = std::get_if<LeftAlone>(&repair)) {
            if (noted.insert(alone->reason).second) plan.step.skipped.push_back({path, std::move(alone->reason)});
            continue;
        }
        std::string& meant = std::get<std::string>(repair);
        if (std::string item = fmt::format("{} → {}", value, meant); noted.insert(item).second)
            plan.step.items.push_back({path, std::move(item)});
        if (const auto target = target_of(audit, {holder, value, forward_slashed(value), folder}, meant))
            plan.touched.insert(*target);
        plan.touched.insert(holder);
        plan.edits.push_back({holder, candidate.offset, std::string(value), std::move(meant)});
    }
}

}  // namespace

std::string relative_reference(std::string_view folder, std::string_view target) {
    std::string_view from = folder;
    std::string up;
    while (!from.empty() && !(target.starts_with(from) && target.size() > from.size() && target[from.size()] == '/')) {
        up += "../";
        from = folder_of(from);
    }
    return up + std::string(from.empty() ? target : target.substr(from.size() + 1));
}

BrokenRefsPlan fix_broken_refs(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    BrokenRefsPlan plan{fix_plan_step(kFixBrokenRefs), {}, {}};
    BrokenRefsPlanner planner{audit, claimed_files, std::nullopt, std::nullopt};
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        const std::string& path = audit.index.files[file].path;
        const auto extension = path_extension_lower(path);
        if (claimed_files.contains(file) || (extension != "xml" && extension != "i3d")) continue;
        // What nothing loads is not mended: its references do not matter to the game. A file that
        // may still be loaded by name (its hint says why) is.
        if (const auto unused = audit.unused.find(path);
            unused != audit.unused.end() && !unused->second && !file_use_reason(audit, file))
            continue;
        plan_holder(planner, file, plan);
    }
    return plan;
}

namespace {

// Applies one holder's corrections from its last position to its first, each checked against the
// text the audit saw, then writes the holder once.
Status correct_references_in(const FixAudit& audit, Backup& backup, std::size_t holder,
                             std::vector<const BrokenRefEdit*> edits) {
    const std::string& path = audit.index.files[holder].path;
    auto doc = read_map_file_doc(audit.work_dir, path);
    if (!doc) return fail(std::move(doc.error()));
    std::string text = doc->text;
    std::ranges::stable_sort(edits, std::greater<>{}, &BrokenRefEdit::offset);
    for (const BrokenRefEdit* edit : edits) {
        if (!text_holds_at(text, edit->offset, edit->old_text))
            return fail(CoreError::msg(fmt::format(fmt::runtime(kChangedWhileFixing), path)));
        text.replace(edit->offset, edit->old_text.size(), escape_attr(edit->new_text));
    }
    return write_recorded_text(backup, audit.work_dir / utf8_path(path), *doc, text);
}

}  // namespace

Result<FixDone> apply_broken_refs(const FixAudit& audit, Backup& backup, const std::vector<BrokenRefEdit>& edits) {
    std::map<std::size_t, std::vector<const BrokenRefEdit*>> by_holder;
    for (const BrokenRefEdit& edit : edits) by_holder[edit.holder].push_back(&edit);
    for (auto& [holder, holder_edits] : by_holder)
        if (Status written = correct_references_in(audit, backup, holder, std::move(holder_edits)); !written)
            return fail(std::move(written.error()));
    return FixDone{edits.size(), 0, fmt::format("{} repaired", plural_count(edits.size(), "reference"))};
}

namespace {

struct RemovedKinds {
    std::uint64_t i3d = 0, xml = 0, other = 0;
};

RemovedKinds count_removed_kinds(const FixAudit& audit, const FilePlan& plan) {
    RemovedKinds kinds;
    for (const auto& [file, fate] : plan) {
        const std::string extension = path_extension_lower(audit.index.files[file].path).value_or("");
        if (extension == "i3d")
            ++kinds.i3d;
        else if (extension == "xml")
            ++kinds.xml;
        else if (extension != "shapes")
            ++kinds.other;
    }
    return kinds;
}

std::string broken_refs_summary(std::uint64_t corrected, std::uint64_t emptied, const RemovedKinds& kinds) {
    std::vector<std::string> parts;
    const auto add = [&](std::uint64_t count, std::string_view noun, std::string_view pattern) {
        if (count > 0) parts.push_back(fmt::format(fmt::runtime(pattern), plural_count(count, noun)));
    };
    add(corrected, "reference", "{} corrected");
    add(kinds.i3d, "i3d file", "{} that nothing loads removed");
    add(kinds.xml, "XML file", "{} that nothing loads removed");
    add(kinds.other, "file", "{} only those used removed");
    add(emptied, "store item", "{} naming a missing file removed");
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

FixPlanStep plan_step_broken_refs(const FixAudit& audit, FixPlanning& planning) {
    BrokenRefsPlan plan = fix_broken_refs(audit, planning.claimed);
    planning.claimed.insert(plan.touched.begin(), plan.touched.end());
    return claimed_step(planning.claimed, std::move(plan.step));
}

Result<FixDone> run_step_broken_refs(const AuditedRun& run) {
    const BrokenRefsPlan plan = fix_broken_refs(run.audit, run.claimed);
    const auto emptied = static_cast<std::uint64_t>(
        std::ranges::count_if(plan.edits, [](const BrokenRefEdit& edit) { return edit.new_text.empty(); }));
    auto applied = apply_broken_refs(run.audit, run.in.backup, plan.edits);
    if (!applied) return fail(std::move(applied.error()));
    const FilePlan& files = plan.step.fix_plan_step_files;
    const RemovedKinds kinds = count_removed_kinds(run.audit, files);
    if (!files.empty())
        if (auto counts = remove_map_files(run.audit, run.in.backup, files); !counts)
            return fail(std::move(counts.error()));
    const std::uint64_t corrected = applied->done - emptied;
    return FixDone{applied->done + kinds.i3d + kinds.xml + kinds.other, plan.step.bytes,
                   broken_refs_summary(corrected, emptied, kinds)};
}

}  // namespace vrn
