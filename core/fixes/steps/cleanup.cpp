/*
 * Plans and carries out two cleanups: removing files reported as unused, and removing folders that
 * hold nothing. A reported file is looked up in the audit, then either planned for removal with
 * its size or set aside with the reason it stays. The folder search works from the bottom up and
 * keeps the topmost empty folder of a branch. The run functions plan again from their own inputs
 * instead of receiving the earlier plan, and the folder run checks a folder once more just before
 * removing it.
 */
#include "core/fixes/steps/cleanup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/run/patterns.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/store/change.hpp"
#include "core/base/progress.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAuditFindsItInUse = "the app's file audit finds it in use";
constexpr std::string_view kBrokenReferenceMeansIt = "a broken reference could mean it";
constexpr std::string_view kGameConfigLoadsIt = "{} loads it from the map by its name";

// The game XML files the map's XML and i3d files reference: "$data/..." -> the game file's
// text, lower-cased. Read once, on the first info layer that needs them.
class GameConfigs {
public:
    explicit GameConfigs(const FixAudit& audit) : audit_(audit) {}

    // The first game config that names the file, as the map references it; none when no one does.
    std::optional<std::string> naming(std::string_view lower_name) {
        // Loading is put off until here because it reads the map's XML and i3d files; a plan with
        // no info layer to settle never pays for it.
        load();
        for (const auto& [reference, text] : texts_)
            if (text.find(lower_name) != std::string::npos) return reference;
        return std::nullopt;
    }

private:
    void load() {
        if (loaded_) return;
        // Set before the work, so files that fail to read are not tried again on the next call.
        loaded_ = true;
        std::unordered_set<std::string> seen;
        for (const ListedFile& listed : audit_.index.files) {
            const auto extension = path_extension_lower(listed.path);
            if (extension != "xml" && extension != "i3d") continue;
            auto doc = read_map_file_doc(audit_.work_dir, listed.path);
            if (!doc) continue;
            // Spellings that differ only in ASCII case count as one reference; the first one met
            // is kept and is what the skipped note shows.
            for (std::string_view reference : game_xml_references(doc->text))
                if (seen.insert(ascii_lower(reference)).second) add_game_text(std::string(reference));
        }
    }
    void add_game_text(std::string reference) {
        if (!audit_.env.game_dir) return;
        // Drops the six characters of "$data/", so "$data/maps/a.xml" is looked up as
        // "maps/a.xml". The references passed in must start with that prefix.
        const auto path = game_data_ref_path(*audit_.env.game_dir, std::string_view(reference).substr(6));
        if (!path) return;
        auto bytes = read_file(*path);
        // Lower-cased because naming() searches with a lower-cased file name; a text kept in its
        // own case would miss matches.
        if (bytes) texts_.emplace_back(std::move(reference), to_lower_unicode(*bytes));
    }

    const FixAudit& audit_;
    bool loaded_ = false;
    std::vector<std::pair<std::string, std::string>> texts_;
};

// Why a reported file stays; none when it goes.
std::optional<std::string> unused_keep_reason(const FixAudit& audit, std::size_t file, GameConfigs& configs) {
    const std::string& path = audit.index.files[file].path;
    // This test must stay: when no reason is returned, fix_unused relies on the path being in
    // audit.unused.
    if (!audit.unused.contains(path)) return std::string(kAuditFindsItInUse);
    if (auto reason = file_use_reason(audit, file)) return reason;
    const std::string name = to_lower_unicode(last_path_part(path));
    if (audit.unresolved_names.contains(name)) return std::string(kBrokenReferenceMeansIt);
    // Only info layers get this far into the game's files, and it comes last because it is the
    // costliest test.
    if (is_info_layer_file(path))
        if (auto config = configs.naming(name)) return fmt::format(fmt::runtime(kGameConfigLoadsIt), *config);
    return std::nullopt;
}

}  // namespace

FixPlanStep fix_unused(const FixAudit& audit, std::span<const std::string> unused_files,
                       const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixUnused);
    GameConfigs configs(audit);
    for (const std::string& reported : unused_files) {
        const auto file = find_audit_file(audit, reported);
        // A path the audit does not know, a file an earlier step takes and a file already planned
        // are passed over without a note, so a file reported twice adds its size once.
        if (!file || claimed_files.contains(*file) || step.fix_plan_step_files.contains(*file)) continue;
        const ListedFile& listed = audit.index.files[*file];
        // A file that is not removable but has a use reason passes this line on purpose: the next
        // check then lists it as skipped with a reason, so it cannot reach the removal below.
        if (!removable_unused_file(audit, *file) && !file_use_reason(audit, *file)) continue;  // the map's descriptor
        if (auto reason = unused_keep_reason(audit, *file, configs)) {
            step.skipped.push_back({listed.path, std::move(*reason)});
            continue;
        }
        const auto hint = audit.unused.find(listed.path);
        // The hint can be read without testing for end(), since a file missing from audit.unused
        // was given a keep reason above.
        step.items.push_back({listed.path, hint->second.value_or("")});
        step.bytes += listed.size;
        step.fix_plan_step_files[*file] = FileFate{FileFate::Kind::Removed, {}};
    }
    return step;
}

// Returns whether the folder holds anything, and adds to the list only when it does. An empty
// folder reports false and leaves it to its caller to list it, so only the topmost one appears:
// with a/x.txt and an empty a/b/c, the result is a/b, not a/b/c.
bool prune_empty_dirs(const fs::path& folder, std::vector<fs::path>& empty) {
    std::vector<platform::FolderEntry> entries;
    if (file_ops().list_entries(folder, entries)) return true;  // what cannot be looked into is not taken for empty
    bool holds = false;
    std::vector<fs::path> empty_below;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.type == fs::file_type::unknown) continue;
        // A folder whose name starts with a dot counts as content, as a file does, and is not
        // looked into; its parent therefore stays.
        if (entry.type != fs::file_type::directory || path_utf8(entry.path.filename()).starts_with(".")) {
            holds = true;
        } else {
            std::vector<fs::path> below;
            if (prune_empty_dirs(entry.path, below)) {
                holds = true;
                empty_below.insert(empty_below.end(), below.begin(), below.end());
            } else {
                empty_below.push_back(entry.path);
            }
        }
    }
    // When nothing is held, the empty folders found below are dropped, because this folder will
    // stand for them.
    if (holds) empty.insert(empty.end(), empty_below.begin(), empty_below.end());
    return holds;
}

EmptyDirsPlan fix_empty_dirs(const fs::path& work_dir) {
    EmptyDirsPlan plan{fix_plan_step(kFixEmptyDirs), {}};
    std::vector<fs::path> empty;
    // The result is not needed: if the whole work folder is empty, the list stays empty, so the
    // work folder itself is never offered for removal.
    prune_empty_dirs(work_dir, empty);
    std::vector<std::pair<std::string, fs::path>> named;
    for (fs::path& folder : empty)
        named.emplace_back(generic_path_utf8(folder.lexically_relative(work_dir)), std::move(folder));
    // Sorted by relative path, so the order does not depend on how the file system lists entries;
    // items and folders stay in step.
    std::ranges::sort(named);
    for (auto& [rel, full] : named) {
        plan.step.items.push_back({rel, ""});
        plan.folders.push_back(std::move(full));
    }
    return plan;
}

namespace {

// The removals of the folder and its sub-folders, from the bottom up; each takes only an empty
// folder, so a file that arrived meanwhile is never taken along. None when the tree cannot be read.
std::optional<std::vector<PlannedWrite>> empty_tree_removals(const fs::path& folder) {
    std::vector<PlannedWrite> removals;
    std::vector<fs::path> below;
    std::vector<fs::directory_entry> entries;
    if (file_ops().list_folder(folder, entries)) return std::nullopt;
    for (const fs::directory_entry& entry : entries) {
        std::error_code kind_ec;
        // The link test is needed because is_directory follows links; without it the walk could
        // leave the tree through a linked folder.
        if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) below.push_back(entry.path());
    }
    for (const fs::path& sub : below) {
        auto inner = empty_tree_removals(sub);
        if (!inner) return std::nullopt;
        std::ranges::move(*inner, std::back_inserter(removals));
    }
    // The folder comes after its sub-folders, since it is empty only once they are gone: for a/b/c
    // the order is c, b, a.
    removals.push_back(PlannedWrite::folder_removal(folder));
    return removals;
}

// A folder that cannot be removed is left out silently.
bool removed_empty_tree(Backup& backup, const fs::path& folder) {
    const auto removals = empty_tree_removals(folder);
    if (!removals || !apply_planned_writes(backup, *removals)) return false;
    // Success is judged by the folder being gone, so one that is still there is neither logged nor
    // counted.
    return !path_entry_exists(folder);
}

Result<FixDone> run_empty_dirs(const FixRunInputs& in) {
    std::uint64_t removed = 0;
    for (const fs::path& folder : fix_empty_dirs(in.work_dir).folders) {
        // Filled only because the call needs a list; just the return value matters here.
        std::vector<fs::path> below;
        if (prune_empty_dirs(folder, below)) continue;  // something arrived since it was planned
        if (!removed_empty_tree(in.backup, folder)) continue;
        job_log("", fmt::format("  removed {}", rel_path(in.work_dir, folder)));
        // Counts topmost folders, so removing a/b together with a/b/c adds one, matching the
        // single item in the plan.
        ++removed;
    }
    return FixDone{removed, 0, fmt::format("{} removed", plural_count(removed, "empty folder"))};
}

}  // namespace

FixPlanStep plan_step_unused(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_unused(audit, planning.result.facts.unused_files, planning.claimed));
}

FolderPlanned plan_step_empty_dirs(FixPlanning& planning) {
    // Only the step is passed on; the full paths are worked out again when the fix runs.
    return folder_step_planned(fix_empty_dirs(planning.work_dir).step);
}

Result<FixDone> run_step_unused(const AuditedRun& run) {
    // Uses the run's own claimed files, so a file that another step takes is left out here as it
    // is in planning.
    return removal_step(run, fix_unused(run.audit, run.in.result.facts.unused_files, run.claimed));
}

Result<FixDone> run_step_empty_dirs(const FixRunInputs& in) { return run_empty_dirs(in); }

}  // namespace vrn
