/*
 * Reports how the nodes named by collision findings stand, and simplifies them as one change of
 * the map. Both commands first reduce the findings to pairs of file and text, which the core
 * functions work from. Simplifying runs inside a job: the change is made, its title corrected to
 * what was really done, and the states read again for the answer. A missing editor or a backup
 * that could not be closed is reported in the answer and the job log, and does not fail the
 * command.
 */
#include "app/commands/collisions.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "app/commands/jobs.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/progress.hpp"
#include "core/base/readscope.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const CollisionStateRead& read) {
    // An empty note is written as null, so a reader has one test for having no note.
    const std::optional<std::string> note = read.note.empty() ? std::nullopt : std::optional(read.note);
    // Only these two states carry a triangle count; the others get null. A done node with 12
    // triangles is written as 12, and a node in another state as null even if its field holds 0,
    // so that 0 is not taken for a count.
    const bool simple = read.state == CollisionState::Done || read.state == CollisionState::Unbaked;
    json = nlohmann::ordered_json{
        {"state", collision_state_name(read.state)},
        {"note", json_or_null(note)},
        {"triangles", simple ? nlohmann::ordered_json(read.triangles) : nlohmann::ordered_json()}};
}

namespace commands {

// Stands in the namespace of its type because nlohmann finds to_json through argument-dependent
// lookup. The states go through the overload above.
void to_json(nlohmann::ordered_json& json, const CollisionsSimplified& made) {
    json = nlohmann::ordered_json{{"done", made.outcome.done},
                                  {"not_done", made.outcome.not_done},
                                  {"states", made.states},
                                  {"editor", made.editor},
                                  {"warning", json_or_null(made.warning)}};
}

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view job = "Simplifying collisions of {}";
    std::string_view map = "Map: {}";
    std::string_view change = "Simplify {}";
    std::string_view no_editor =
        "GIANTS Editor is not set in Settings: the collisions are simplified, and the game walks through them "
        "until GIANTS Editor saves the i3d.";
} collision_texts;

// Keeps the order and any duplicates, so that result i of read_collision_states can be matched to
// item i.
std::vector<FilePair> findings_of(const std::vector<TestGroupItem>& items) {
    std::vector<FilePair> findings;
    findings.reserve(items.size());
    for (const TestGroupItem& item : items) findings.emplace_back(item.file, item.text);
    return findings;
}

Result<CollisionsSimplified> simplify_in_job(const WorkLock& lock, const MapContext& ctx,
                                             const std::vector<FilePair>& findings) {
    CollisionsSimplified made;
    const std::optional<EditorRun> editor = editor_run_config(ctx);
    made.editor = editor.has_value();
    // The run goes on without an editor: the empty optional is passed to the simplification, and
    // the answer's editor flag stays false.
    if (!editor) job_log("", collision_texts.no_editor);
    // A provisional title, since the number of changed nodes is known only after the work. With 5
    // findings that lead to 3 changed nodes, it is made for 5 here and replaced inside the work by
    // one made for 3.
    const std::string title =
        fmt::format(fmt::runtime(collision_texts.change), plural_count(findings.size(), "collision"));
    auto ran = run_change_keeping<SimplifiedCollisions>(lock, ctx, title, [&](Backup& backup) {
        auto outcome = simplify_collision_findings(ctx.work_dir, backup, editor, findings);
        // The history counts the nodes the change made simple, not the findings that named them.
        if (outcome)
            backup.manifest.action =
                fmt::format(fmt::runtime(collision_texts.change), plural_count(outcome->changed, "collision"));
        // The new title has to be in the manifest by this point, while the work still holds the
        // open backup. A failed outcome skips the renaming and is returned as it is.
        return outcome;
    });
    if (!ran) return fail(std::move(ran.error()));
    made.outcome = std::move(ran->value);
    made.warning = std::move(ran->backup_warning);
    if (made.warning) job_log("", *made.warning);
    // Read after the change has succeeded, so the answer shows the files as they now stand. A
    // failed change returns earlier and has no states.
    made.states = read_collision_states(ctx.work_dir, findings);
    return made;
}

}  // namespace

Result<std::vector<CollisionStateRead>> collision_states(const std::string& id,
                                                         const std::vector<TestGroupItem>& items) {
    // Both passes over the findings (the second when the run's base shows only in the Scenes) take
    // the i3d and its shapes file from one read.
    const FileReadScope reads;
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_collision_states(ctx->work_dir, findings_of(items));
}

Result<CollisionsSimplified> collision_simplify(const WorkLock& lock, const std::string& id,
                                                const std::vector<TestGroupItem>& items) {
    // The states before the change, the change itself and the states after it read each file once
    // while it stands (a write through the file-operation table, or a new stamp, makes it read anew).
    const FileReadScope reads;
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // The job starts only once the map is found, so an unknown id fails without leaving a job. The
    // object must live until the function returns, since the log lines and end_map_job below
    // belong to it.
    ScopedJob job(fmt::format(fmt::runtime(collision_texts.job), ctx->entry.title));
    job_log("", fmt::format(fmt::runtime(collision_texts.map), ctx->entry.path));
    auto made = simplify_in_job(lock, *ctx, findings_of(items));
    // Gets the result whether it succeeded or failed, which is why made is not tested first; an
    // error is still returned to the caller.
    end_map_job(id, made);
    return made;
}

namespace {

// Reading the states asks for no lock, in line with its signature, so it does not have to wait for
// a command that holds the work lock.
constexpr CommandRow collision_rows[] = {
    command<&collision_simplify>("collision_simplify", {"id", "items"}, Lock::Work),
    command<&collision_states>("collision_states", {"id", "items"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> collision_commands() { return collision_rows; }

}  // namespace commands
}  // namespace vrn
