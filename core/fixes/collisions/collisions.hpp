#pragma once
// The collisions fix: nodes the TestRunner finds colliding with their full, detailed mesh are
// handed, one i3d at a time, to the collision simplification; this step decides finding by finding
// what can be handed over and what is left alone, and why.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/automation/jobs.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

enum class CollisionState { Todo, Done, Unbaked, NoBody, Blocked, Gone, Kept };

// The state's name as the front end receives it: "todo", "done", "unbaked", "no_body", "blocked", "gone",
// "kept" (a detailed collision that can never be simplified, with the reason).
std::string_view collision_state_name(CollisionState state);

struct CollisionStateRead {
    CollisionState state = CollisionState::Todo;
    std::string note;             // Unbaked: what is to be cooked; Blocked, Gone and Kept: the reason
    std::uint64_t triangles = 0;  // Done and Unbaked: the triangles of the simple collisions
    // An earlier finding that names the same node (the same text twice, or its path counted from
    // the other end): the node is handed over once, for the first.
    std::optional<std::size_t> same_node_as = std::nullopt;
    // Two copies match the finding's index path and the run does not tell which it counts: which
    // was taken, and that the other matches too.
    std::string other_copy = {};
};

// Each finding's state as its i3d and the i3d's shapes file stand now, in the findings' order.
// Findings are (i3d map path, the TestRunner's item text). The node is found by the text's index
// path, its first position counted from 0 or from 1 as the findings show their run counts (a first
// position of 0, or one just past the Scene's last node), else tried counted from 1 first, saying
// so when the other count reaches a node of the same name too; only a node of the finding's name
// is its node, else the finding is gone with why. A finding naming the node of an earlier one says
// so. A detailed node with a body is todo, unless only GIANTS Editor can change it (blocked) or it
// takes no part in collisions (no_body, saying so); a node without a body whose non-renderable
// Shape children carry one is done when their shapes hold the cooked data of the kind each body
// needs, else unbaked. A detailed node whose mesh can never give a simple collision with fewer
// triangles is kept, saying why. A shapes file the i3d names but that cannot be read blocks every finding
// that needs it, with the reader's text.
std::vector<CollisionStateRead> read_collision_states(const std::filesystem::path& map_dir,
                                                      std::span<const FilePair> findings);

// The node a finding names, as its label shows it: "node  a (b) (-1|0) has ..." gives "a (b)".
std::string collision_node_label(std::string_view item_text);

struct CollisionWork {
    std::string file;
    std::string text;
    std::optional<std::string> note;  // an unbaked finding: what is to be cooked
};

struct CollisionScan {
    FixPlanStep step;  // id collisions
    std::vector<CollisionWork> work;
};

// Never fails. Without GIANTS Editor nothing is handed over.
CollisionScan fix_collisions(const std::filesystem::path& map_dir, const TestResult& result,
                             const std::optional<EditorRun>& editor);

struct SimplifiedCollisions {
    std::vector<std::string> done;
    std::vector<std::string> not_done;
    std::size_t changed = 0;  // nodes given a simple collision, and simple collisions cooked
};

// Simplifies the todo findings of one i3d (a new shape record and a collision child each, both files
// recorded in the backup before they are written), then has GIANTS Editor save the i3d to cook them
// and the unbaked ones. Without an editor, or when its save fails, the simplified collisions stay
// written and are listed as not done with what is left to cook. Fails, with nothing written, when
// the i3d or its shapes file cannot be read or written.
Result<SimplifiedCollisions> simplify_reported_collisions(const std::filesystem::path& map_dir, Backup& backup,
                                                          const std::optional<EditorRun>& editor, std::string_view i3d,
                                                          std::span<const std::string> todo_texts,
                                                          std::span<const std::string> unbaked_notes);

using CollisionSimplifier = std::function<Result<SimplifiedCollisions>(
    const std::filesystem::path&, Backup&, const std::optional<EditorRun>&, std::string_view,
    std::span<const std::string>, std::span<const std::string>)>;

// The nodes of TestRunner findings simplified as a change of their own: each i3d handed over once,
// in the order of its first finding, with its todo findings (and those it must say it leaves alone)
// and the notes of its unbaked ones. Unlike the fix, the first i3d that fails fails the whole
// change, so that its backup puts every file back.
Result<SimplifiedCollisions> simplify_collision_findings(
    const std::filesystem::path& map_dir, Backup& backup, const std::optional<EditorRun>& editor,
    std::span<const FilePair> findings, const CollisionSimplifier& simplify = simplify_reported_collisions);

// Hands each i3d of the work list over once. A file that fails does not end the run: what it had
// recorded in the backup is put back and its message is listed as not done. The failures are
// always reported, counted as not done beside the collisions really simplified.
Result<FixDone> apply_collisions(const std::filesystem::path& map_dir, const TestResult& result,
                                 const std::optional<EditorRun>& editor, Backup& backup,
                                 const CollisionSimplifier& simplify = simplify_reported_collisions);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_collisions(FixPlanning& planning);
Result<FixDone> run_step_collisions(const FixRunInputs& in);
inline constexpr FixTableRow kCollisionsRow{
    kFixCollisions,
    FixPhase::Direct,
    kNeedsTestRun | kNeedsEditor,
    true,
    "Simplify detailed collisions",
    "Each node the TestRunner finds colliding with its full visual mesh gets a copy of the mesh with far fewer triangles (100 to 1000, as the collision editor suggests) that takes over the rigid body. Openings and hollows are kept. GIANTS Editor saves each i3d to cook the physics data, so it has to be set in Settings. The detailed mesh stays for looks.",
    plan_step_collisions,
    run_step_collisions};

}  // namespace vrn
