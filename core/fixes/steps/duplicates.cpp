/*
 * Decides which copies in the map can give way to another file, either the game's own or one kept
 * map file. Both fixes look up the paths named by the run in the audit, pass over files claimed by
 * other fixes, and compare bytes again before planning anything. The outcome collects in a
 * FixPlanStep: a fate per file index for the copies to be replaced, and a note with a reason for
 * those that stay. The plan and run functions at the end feed the same two planners, so both
 * follow the same rules.
 */
#include "core/fixes/steps/duplicates.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/map/fileindex.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoGameFolderToCompare =
    "the game folder is not set in Settings, so the game's file cannot be compared";
constexpr std::string_view kInfoLayer = "an info layer: the map's own copy is kept";
constexpr std::string_view kNotInGame =
    "{} is not in the game folder (the TestRunner knows it from the game's packed files), so the app cannot compare it "
    "and keeps the map's copy";

// Both views point into the IssueFacts they were built from, which must outlive the candidates.
struct CopyCandidate {
    std::string_view path;
    std::string_view game_ref;
};

// The run's pairs, each followed by the other members of every set of identical files holding it.
std::vector<CopyCandidate> copy_candidates(const IssueFacts& facts) {
    std::vector<CopyCandidate> candidates;
    // With the pair "a.dds" and "$data/x.dds" and a set of "a.dds" and "b.dds", the result is
    // a.dds and then b.dds, both with "$data/x.dds". A path can come up more than once through
    // several pairs or sets; fix_base_dupes sorts that out.
    for (const auto& [path, game_ref] : facts.basegame_copies) {
        candidates.push_back({path, game_ref});
        for (const auto& set : facts.duplicate_sets) {
            if (std::ranges::none_of(set, [&](const std::string& member) { return iequals_ascii(member, path); }))
                continue;
            for (const std::string& member : set)
                if (!iequals_ascii(member, path)) candidates.push_back({member, game_ref});
        }
    }
    return candidates;
}

// The loop also strips a prefix that is repeated, so what remains does not start with it.
std::string_view game_path_of(std::string_view game_ref) {
    while (game_ref.starts_with(kGameFilePrefix)) game_ref.remove_prefix(kGameFilePrefix.size());
    return game_ref;
}

// Why the copy stays in the map; none when the game's file replaces it.
std::optional<std::string> keep_copy_reason(const FixAudit& audit, std::size_t file, std::string_view game_ref) {
    const std::string& path = audit.index.files[file].path;
    // The checks run from cheap to costly, and the first that applies gives the reason. The byte
    // comparison comes last because it reads both files.
    if (!audit.env.game_dir) return std::string(kNoGameFolderToCompare);
    if (is_info_layer_file(path)) return std::string(kInfoLayer);
    if (auto reason = duplicate_keep_reason(audit, file)) return reason;
    const std::string_view game_path = game_path_of(game_ref);
    const auto game_file = game_data_file(audit.env.game_dir, game_path);
    if (!game_file) return fmt::format(fmt::runtime(kNotInGame), game_ref);
    // The path found in the game folder must also match the reference exactly, letter case
    // included; a file found under another spelling is not used as the replacement.
    if (game_file->rel != game_path || !files_identical(game_file->full, audit.work_dir / utf8_path(path)))
        return fmt::format("no longer identical to {}", game_ref);
    return std::nullopt;
}

// The listed files of one set that may be merged, each once; members that must stay are noted.
std::vector<std::size_t> merge_members(const FixAudit& audit, const std::vector<std::string>& set,
                                       const ClaimedFiles& claimed_files, FixPlanStep& step) {
    std::vector<std::size_t> members;
    for (const std::string& path : set) {
        const auto file = find_audit_file(audit, path);
        // Files that are not in the audit or belong to another fix are left out without a note,
        // unlike members with a reason to stay.
        if (!file || claimed_files.contains(*file)) continue;
        if (auto reason = duplicate_keep_reason(audit, *file)) {
            step.skipped.push_back({audit.index.files[*file].path, std::move(*reason)});
            continue;
        }
        // A file already planned through an earlier set, or listed twice in this one, must not be
        // added again, or it would be counted and merged twice.
        if (step.fix_plan_step_files.contains(*file) || std::ranges::find(members, *file) != members.end()) continue;
        members.push_back(*file);
    }
    return members;
}

// The first member with a referrer becomes the kept file, in the order of the set. When no member
// is referenced, nothing is merged and the set stays as it is.
void merge_set(const FixAudit& audit, const std::vector<std::size_t>& members, FixPlanStep& step) {
    const auto kept =
        std::ranges::find_if(members, [&](std::size_t file) { return !referrers_of(audit, file).empty(); });
    if (kept == members.end()) return;
    const ListedFile& keep = audit.index.files[*kept];
    const auto keep_extension = path_extension_lower(keep.path);
    for (const std::size_t file : members) {
        if (file == *kept) continue;
        const ListedFile& listed = audit.index.files[file];
        // The run's verdict may be out of date, so each member is compared with the kept file on
        // disk. The extension must match too: the same bytes stored as .dds and .png are not
        // merged, since the references would then name another type of file.
        if (path_extension_lower(listed.path) != keep_extension ||
            !files_identical(audit.work_dir / utf8_path(keep.path), audit.work_dir / utf8_path(listed.path))) {
            step.skipped.push_back({listed.path, fmt::format("no longer identical to {}", keep.path)});
            continue;
        }
        const auto users = referrers_of(audit, file).size();
        step.items.push_back({listed.path, fmt::format("{} · {}", keep.path, plural_count(users, "reference"))});
        step.bytes += listed.size;
        step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Merged, keep.path};
    }
}

}  // namespace

// A size or read error counts as different, so a file that cannot be checked stays in the map.
// Both files are held in memory in full during the comparison.
bool files_identical(const fs::path& a, const fs::path& b) {
    std::uintmax_t size_a = 0;
    std::uintmax_t size_b = 0;
    if (file_ops().file_size(a, size_a) || file_ops().file_size(b, size_b) || size_a != size_b) return false;
    const auto bytes_a = read_file(a);
    const auto bytes_b = read_file(b);
    return bytes_a && bytes_b && *bytes_a == *bytes_b;
}

FixPlanStep fix_base_dupes(const FixAudit& audit, const IssueFacts& facts, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixBaseDupes);
    // Each file is judged once, with the first game reference that reaches it. If that one is
    // refused, a later candidate with another reference is not tried.
    std::unordered_set<std::size_t> judged;
    for (const auto& [path, game_ref] : copy_candidates(facts)) {
        const auto file = find_audit_file(audit, path);
        // The order matters: insert runs last, so only listed and unclaimed files are marked as
        // judged.
        if (!file || claimed_files.contains(*file) || !judged.insert(*file).second) continue;
        const ListedFile& listed = audit.index.files[*file];
        if (auto reason = keep_copy_reason(audit, *file, game_ref)) {
            step.skipped.push_back({listed.path, std::move(*reason)});
            continue;
        }
        const auto users = referrers_of(audit, *file).size();
        step.items.push_back({listed.path, fmt::format("{} · {}", game_ref, plural_count(users, "reference"))});
        step.bytes += listed.size;
        // The fate holds the path without the game prefix, while the item shown above keeps the
        // reference as the run gave it.
        step.fix_plan_step_files[*file] = FileFate{FileFate::Kind::Game, std::string(game_path_of(game_ref))};
    }
    return step;
}

FixPlanStep fix_duplicates(const FixAudit& audit, std::span<const std::vector<std::string>> duplicate_sets,
                           const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixDuplicates);
    for (const auto& set : duplicate_sets) {
        const auto members = merge_members(audit, set, claimed_files, step);
        // Notes that merge_members has already added for this set stay in the step even when the
        // set is passed over here.
        if (members.empty() || audit.referrers.empty()) continue;
        merge_set(audit, members, step);
    }
    return step;
}

FixPlanStep plan_step_base_dupes(const FixAudit& audit, FixPlanning& planning) {
    // The claims are read by fix_base_dupes before claimed_step is entered, so the fix sees the
    // files claimed up to then and not its own.
    return claimed_step(planning.claimed, fix_base_dupes(audit, planning.result.facts, planning.claimed));
}

FixPlanStep plan_step_duplicates(const FixAudit& audit, FixPlanning& planning) {
    const auto& sets = planning.result.facts.duplicate_sets;
    return claimed_step(planning.claimed, fix_duplicates(audit, sets, planning.claimed));
}

Result<FixDone> run_step_base_dupes(const AuditedRun& run) {
    // The step is worked out afresh from the run's own audit and claims instead of being taken
    // from an earlier plan.
    return removal_step(run, fix_base_dupes(run.audit, run.in.result.facts, run.claimed));
}

Result<FixDone> run_step_duplicates(const AuditedRun& run) {
    return removal_step(run, fix_duplicates(run.audit, run.in.result.facts.duplicate_sets, run.claimed));
}

}  // namespace vrn
