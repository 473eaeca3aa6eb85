/*
 * Turns a depth limit into a list of file moves without touching the disk itself. fix_depth
 * gathers the files of each folder that is too deep into a group, asks whether the whole group can
 * move, and records either a skip with its reason or one Moved fate per file. The set of occupied
 * paths is shared by the groups, so an earlier group can block a later one. Planning and running
 * both go through fix_depth with the same rule for the limit.
 */
#include "core/fixes/steps/depth.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace {

// The text after the last slash is dropped as the file name: "a/b/x.dds" gives a and b, "x.dds"
// gives nothing. The views point into the caller's text, which has to outlive them.
std::vector<std::string_view> folders_of(std::string_view path) {
    std::vector<std::string_view> folders;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
        folders.push_back(path.substr(0, slash));
        path.remove_prefix(slash + 1);
    }
    return folders;
}

// The folder of a file nested too deep, and the folder its files move to.
struct DeepFolder {
    std::string folder;
    std::string target;
};

// None for a file deep enough.
std::optional<DeepFolder> deep_folder_of(std::string_view path, std::uint64_t max_depth) {
    const auto folders = folders_of(path);
    if (folders.size() <= max_depth) return std::nullopt;
    DeepFolder deep;
    for (std::size_t level = 0; level < folders.size(); ++level) {
        deep.folder += (level == 0 ? "" : "/") + std::string(folders[level]);
        // Levels numbered below max_depth keep their slash, later ones are glued on with "_". With
        // a limit of 1, "a/b/c/x.dds" has levels 0, 1 and 2 and gets the target "a_b_c".
        const char* join = level == 0 ? "" : (level < max_depth ? "/" : "_");
        deep.target += join + std::string(folders[level]);
    }
    return deep;
}

struct DeepGroup {
    std::string target;
    std::vector<std::size_t> files;
};

// One file that has to stay keeps its whole folder in place, so a folder is not split between two
// locations. The first reason found is the one reported.
std::optional<std::string> deep_group_keep_reason(const FixAudit& audit, const DeepGroup& group,
                                                  const ClaimedFiles& claimed_files,
                                                  const std::unordered_set<std::string>& taken) {
    for (const std::size_t file : group.files) {
        const std::string& path = audit.index.files[file].path;
        if (auto reason = file_use_reason(audit, file))
            return fmt::format("{}: {}", path.substr(path.rfind('/') + 1), *reason);
        if (claimed_files.contains(file)) return std::string(kClaimedByAnotherFix);
        const std::string moved = group.target + path.substr(path.rfind('/'));
        // Compared in lower case, so two paths that differ only in letter case count as the same
        // file.
        if (taken.contains(to_lower_unicode(moved))) return fmt::format("there is a {} already", moved);
    }
    return std::nullopt;
}

}  // namespace

FixPlanStep fix_depth(const FixAudit& audit, std::uint64_t max_depth, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixDepth);
    // With 0, any file inside a folder would count as too deep, and no level would be left to hold
    // a target.
    if (max_depth == 0) return step;
    std::map<std::string, DeepGroup> groups;  // by the deep folder's path, in byte order
    for (std::size_t file = 0; file < audit.index.files.size(); ++file)
        if (auto deep = deep_folder_of(audit.index.files[file].path, max_depth)) {
            DeepGroup& group = groups[deep->folder];
            group.target = deep->target;
            group.files.push_back(file);
        }
    // Grows with each planned move, because two folders can share a target: with a limit of 2,
    // "a/b/c_d" and "a/b_c/d" both become "a/b_c_d". The second one is skipped if it holds a file
    // name the first has already placed there.
    std::unordered_set<std::string> taken(audit.index.lower.begin(), audit.index.lower.end());
    for (const auto& [folder, group] : groups) {
        if (auto reason = deep_group_keep_reason(audit, group, claimed_files, taken)) {
            step.skipped.push_back({folder, std::move(*reason)});
            continue;
        }
        for (const std::size_t file : group.files) {
            const std::string& path = audit.index.files[file].path;
            const std::string moved = group.target + path.substr(path.rfind('/'));
            taken.insert(to_lower_unicode(moved));
            step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Moved, moved};
        }
        step.items.push_back({folder, fmt::format("{} · {}", group.target, plural_count(group.files.size(), "file"))});
    }
    return step;
}

FixPlanStep plan_step_depth(const FixAudit& audit, FixPlanning& planning) {
    const std::uint64_t limit = planning.result.facts.max_directory_depth.value_or(kDefaultDepthLimit);
    return claimed_step(planning.claimed, fix_depth(audit, limit, planning.claimed));
}

Result<FixDone> run_step_depth(const AuditedRun& run) {
    const std::uint64_t limit = run.in.result.facts.max_directory_depth.value_or(kDefaultDepthLimit);
    return removal_step(run, fix_depth(run.audit, limit, run.claimed));
}

}  // namespace vrn
