/*
 * Plans new names for used files and folders whose names hold brackets, without touching the disk
 * itself. Each reported file is cut down to its first bracketed path segment, and everything at or
 * below that path is either moved together or left with a reason. The set of taken names grows
 * with each planned move, so that later ones in the same step cannot choose the same name.
 * Planning and running both call fix_path_names on their own audit, so their results match as long
 * as the audits, reported files and claims do.
 */
#include "core/fixes/steps/path_names.hpp"

#include <fmt/format.h>

#include <set>
#include <unordered_set>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace {

constexpr std::string_view kBrackets = "()[]{}";
constexpr std::string_view kNoNameNote = "without its brackets it has no name of its own to take";
constexpr std::string_view kNoFreeNote = "every name it could take is taken already";

// The path up to and including the first "/"-separated segment that holds a bracket; empty when none.
std::string bracketed_path(std::string_view path) {
    // Checks one segment at a time: "maps/a(1)/b[2].dds" gives "maps/a(1)". The bracket further
    // down is not part of the result and stays in the moved path.
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (path.substr(start, end - start).find_first_of(kBrackets) != std::string_view::npos)
            return std::string(path.substr(0, end));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

// The bracketed paths of the reported files that the map uses, each once, in byte order.
std::set<std::string> collect_bracketed_paths(const FixAudit& audit, std::span<const std::string> unused_files,
                                              const ClaimedFiles& claimed_files) {
    // The set lets two files in one bracketed folder give a single entry. No entry lies below
    // another, because the part before the last segment holds no bracket.
    std::set<std::string> paths;
    for (const std::string& reported : unused_files) {
        const auto file = find_audit_file(audit, reported);
        // A reported file missing from the audit, or claimed by another fix, does not start a
        // rename.
        if (!file || claimed_files.contains(*file)) continue;
        const std::string& listed = audit.index.files[*file].path;
        if (audit.unused.contains(listed)) continue;
        if (auto bracketed = bracketed_path(listed); !bracketed.empty()) paths.insert(std::move(bracketed));
    }
    return paths;
}

// Every listed path and every folder holding one, lower-cased: a new name may be none of them, so
// no file lands on another and no folder is merged into an existing one.
std::unordered_set<std::string> taken_paths(const FixAudit& audit) {
    std::unordered_set<std::string> taken;
    for (const std::string& lower : audit.index.lower) {
        taken.insert(lower);
        // For "maps/tex/a.dds" this adds "maps" and "maps/tex" next to the file itself.
        for (auto slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', slash + 1))
            taken.insert(lower.substr(0, slash));
    }
    return taken;
}

// Why the files below the bracketed path must stay where they are; none when they may move.
std::optional<std::string> keep_reason(const FixAudit& audit, const std::vector<std::size_t>& files,
                                       const ClaimedFiles& claimed_files) {
    // One file that must stay keeps the whole folder in place, since its files move together.
    // Reasons from use are checked for all files before claims, so they win when both apply.
    for (const std::size_t file : files)
        if (auto reason = file_use_reason(audit, file)) {
            const std::string& path = audit.index.files[file].path;
            // Without a slash rfind gives npos, and adding 1 wraps to 0, which takes the whole
            // path as the name.
            return fmt::format("{}: {}", path.substr(path.rfind('/') + 1), *reason);
        }
    for (const std::size_t file : files)
        if (claimed_files.contains(file)) return std::string(kClaimedByAnotherFix);
    return std::nullopt;
}

// Either the path is set or the problem says why not. The problem is a view, which is fine for the
// constant texts above but not for a string built on the spot.
struct RenameTarget {
    std::optional<std::string> path;
    std::string_view problem;
};

RenameTarget rename_target(std::string_view bracketed, bool single_file, const std::unordered_set<std::string>& taken) {
    const auto slash = bracketed.rfind('/');
    const std::string_view parent = slash == std::string_view::npos ? std::string_view() : bracketed.substr(0, slash);
    const std::string name =
        bracket_free_name(slash == std::string_view::npos ? bracketed : bracketed.substr(slash + 1));
    // The brackets of "(..)" turn into underscores that are then dropped, leaving "..", which
    // would point to the parent folder. "()" leaves nothing at all.
    if (name.empty() || name == "." || name == "..") return {std::nullopt, kNoNameNote};  // "(..)" must not climb
    auto path = first_free_path(name, parent, taken, single_file);
    // A moved-from optional still reports that it holds a value, so testing the path after the
    // move gives the right answer.
    return {std::move(path), path ? std::string_view() : kNoFreeNote};
}

// Plans the move of every file below one bracketed path, or notes why it stays.
void plan_rename(const FixAudit& audit, const std::string& bracketed, const ClaimedFiles& claimed_files,
                 std::unordered_set<std::string>& taken, FixPlanStep& step) {
    const std::string lower = to_lower_unicode(bracketed);
    std::vector<std::size_t> files;
    // Goes through all files of the audit and not just the reported ones, as renaming a folder
    // moves everything in it.
    for (std::size_t file = 0; file < audit.index.files.size(); ++file)
        if (path_at_or_under(audit, lower, file)) files.push_back(file);
    if (auto reason = keep_reason(audit, files, claimed_files)) {
        step.skipped.push_back({bracketed, std::move(*reason)});
        return;
    }
    // True when the bracketed path is a file itself; a folder holding one file does not count,
    // because the paths differ.
    const bool single_file = files.size() == 1 && audit.index.files[files[0]].path == bracketed;
    const RenameTarget target = rename_target(bracketed, single_file, taken);
    if (!target.path) {
        step.skipped.push_back({bracketed, std::string(target.problem)});
        return;
    }
    for (const std::size_t file : files) {
        // Swaps the front of the path and keeps the rest: with "tex(1)" going to "tex_1",
        // "tex(1)/a.dds" becomes "tex_1/a.dds". For a single file the rest is empty.
        const std::string moved = *target.path + audit.index.files[file].path.substr(bracketed.size());
        taken.insert(to_lower_unicode(moved));
        step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Moved, moved};
    }
    // The new folder name is reserved as well as the files in it, lower-cased like the other
    // entries.
    taken.insert(to_lower_unicode(*target.path));
    step.items.push_back({bracketed, fmt::format("{} · {}", *target.path, plural_count(files.size(), "file"))});
}

}  // namespace

// Turns each run of brackets and underscores into one underscore, then drops an underscore before
// a dot or at the end: "barn[2](old).dds" becomes "barn_2_old.dds". An underscore at the front
// stays, so "(a)" gives "_a". The result can be empty.
std::string bracket_free_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const bool joins = c == '_' || kBrackets.find(c) != std::string_view::npos;
        if (!joins)
            out.push_back(c);
        else if (out.empty() || out.back() != '_')
            out.push_back('_');
    }
    for (auto at = out.find("_."); at != std::string::npos; at = out.find("_.", at)) out.erase(at, 1);
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

FixPlanStep fix_path_names(const FixAudit& audit, std::span<const std::string> unused_files,
                           const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixPathNames);
    // One set serves all renames of this step; the sorted order of the paths decides which of two
    // gets a wanted name first.
    std::unordered_set<std::string> taken = taken_paths(audit);
    for (const std::string& bracketed : collect_bracketed_paths(audit, unused_files, claimed_files))
        plan_rename(audit, bracketed, claimed_files, taken, step);
    return step;
}

FixPlanStep plan_step_path_names(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_path_names(audit, planning.result.facts.unused_files, planning.claimed));
}

// Works the moves out again from the run's own audit and claims and does not take them from the
// plan.
Result<FixDone> run_step_path_names(const AuditedRun& run) {
    return removal_step(run, fix_path_names(run.audit, run.in.result.facts.unused_files, run.claimed));
}

}  // namespace vrn
