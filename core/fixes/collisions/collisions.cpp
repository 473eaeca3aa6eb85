#include "core/fixes/collisions/collisions.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnusedNote = "nothing in the map loads this i3d: \"Remove unused files\" takes it away";
constexpr std::string_view kNeedsEditorNote = "needs GIANTS Editor: set its location in Settings";
constexpr std::string_view kSimplify = "simplify its collision";
constexpr std::string_view kCook = "cook the physics data of its simple collision";

bool listed_unused(const TestResult& result, std::string_view file) {
    return std::ranges::any_of(result.facts.unused_files, [&](const std::string& u) { return iequals_ascii(u, file); });
}

std::vector<std::string> files_in_order(const std::vector<CollisionWork>& work) {
    std::vector<std::string> files;
    for (const CollisionWork& w : work)
        if (std::ranges::find(files, w.file) == files.end()) files.push_back(w.file);
    return files;
}

// Puts back what a failed simplification recorded and forgets those records.
void undo_records_since(Backup& backup, std::size_t recorded_before) {
    if (backup.manifest.files.size() <= recorded_before) return;
    const std::vector<FileRec> added(backup.manifest.files.begin() + static_cast<std::ptrdiff_t>(recorded_before),
                                     backup.manifest.files.end());
    if (!restore_backup_files(backup.dir, backup.root, added)) return;
    for (const FileRec& rec : added)
        forget_backup_file(backup, rec.external ? utf8_path(rec.path) : backup.root / utf8_path(rec.path));
}

}  // namespace

CollisionScan fix_collisions(const fs::path& map_dir, const TestResult& result,
                             const std::optional<EditorRun>& editor) {
    const std::vector<FilePair>& findings = result.facts.collision_issues;
    const std::vector<CollisionStateRead> states = read_collision_states(map_dir, findings);
    CollisionScan scan{fix_plan_step(kFixCollisions), {}};
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const auto& [file, text] = findings[i];
        const CollisionStateRead& state = states[i];
        if (state.same_node_as) continue;  // one node, one item
        const std::string label = fmt::format("{}: {}", file, collision_node_label(text));
        const bool handed = state.state == CollisionState::Todo || state.state == CollisionState::Unbaked;
        if (listed_unused(result, file)) {
            scan.step.skipped.push_back({label, std::string(kUnusedNote)});
        } else if (state.state == CollisionState::Blocked || state.state == CollisionState::Kept) {
            scan.step.skipped.push_back({label, state.note});
        } else if (handed && !editor) {
            scan.step.skipped.push_back({label, std::string(kNeedsEditorNote)});
        } else if (state.state == CollisionState::Todo) {
            scan.step.items.push_back({label, std::string(kSimplify)});
            scan.work.push_back({file, text, std::nullopt});
        } else if (state.state == CollisionState::Unbaked) {
            scan.step.items.push_back({label, std::string(kCook)});
            scan.work.push_back({file, text, state.note});
        }
    }
    return scan;
}

Result<FixDone> apply_collisions(const fs::path& map_dir, const TestResult& result,
                                 const std::optional<EditorRun>& editor, Backup& backup,
                                 const CollisionSimplifier& simplify) {
    const CollisionScan scan = fix_collisions(map_dir, result, editor);
    if (scan.work.empty() || !editor) return FixDone{};
    std::uint64_t simplified = 0;
    std::vector<std::string> not_done;
    for (const std::string& file : files_in_order(scan.work)) {
        std::vector<std::string> todo, unbaked;
        for (const CollisionWork& w : scan.work)
            if (w.file == file) (w.note ? unbaked.push_back(*w.note) : todo.push_back(w.text));
        job_log("", fmt::format("  {}: {}", file, plural_count(todo.size() + unbaked.size(), "collision")));
        const std::size_t recorded_before = backup.manifest.files.size();
        auto outcome = simplify(map_dir, backup, editor, file, todo, unbaked);
        if (!outcome) {
            undo_records_since(backup, recorded_before);
            not_done.push_back(fmt::format("{}: {}", file, outcome.error().message()));
            continue;
        }
        simplified += outcome->done.size();
        for (const std::string& entry : outcome->not_done) not_done.push_back(fmt::format("{}: {}", file, entry));
    }
    std::string summary = fmt::format("{} simplified", plural_count(simplified, "collision"));
    if (!not_done.empty()) summary += fmt::format("; not done: {}", fmt::join(not_done, "; "));
    return FixDone{simplified, 0, std::move(summary), not_done.size()};
}

Result<SimplifiedCollisions> simplify_collision_findings(const fs::path& map_dir, Backup& backup,
                                                         const std::optional<EditorRun>& editor,
                                                         std::span<const FilePair> findings,
                                                         const CollisionSimplifier& simplify) {
    const std::vector<CollisionStateRead> states = read_collision_states(map_dir, findings);
    std::vector<std::string> files;
    for (const auto& [file, text] : findings)
        if (std::ranges::find(files, file) == files.end()) files.push_back(file);
    SimplifiedCollisions out;
    for (const std::string& file : files) {
        std::vector<std::string> texts, unbaked;
        for (std::size_t i = 0; i < findings.size(); ++i)
            if (findings[i].first != file || states[i].same_node_as)
                continue;
            else if (states[i].state == CollisionState::Unbaked)
                unbaked.push_back(states[i].note);
            else
                texts.push_back(findings[i].second);
        job_log("", fmt::format("  {}: {}", file, plural_count(texts.size() + unbaked.size(), "collision")));
        auto outcome = simplify(map_dir, backup, editor, file, texts, unbaked);
        if (!outcome) return fail_msg(fmt::format("{}: {}", file, outcome.error().message()));
        out.changed += outcome->changed;
        for (std::string& done : outcome->done) out.done.push_back(fmt::format("{}: {}", file, done));
        for (std::string& left : outcome->not_done) out.not_done.push_back(fmt::format("{}: {}", file, left));
    }
    return out;
}

FolderPlanned plan_step_collisions(FixPlanning& planning) {
    return folder_step_planned(fix_collisions(planning.work_dir, planning.result, planning.options.editor).step);
}

Result<FixDone> run_step_collisions(const FixRunInputs& in) {
    return apply_collisions(in.work_dir, in.result, in.options.editor, in.backup);
}

}  // namespace vrn
