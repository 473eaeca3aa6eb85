/*
 * Checks how collision findings from a test result are sorted, handed to a simplifier and summed
 * up. CollisionMap writes small i3d files and a result with seven findings. fix_collisions turns
 * these into items to do and skipped ones with a note, and apply_collisions then works through the
 * items inside a backup. One test passes its own simplifier in place of the default, to see the
 * calls made per file and what happens to the files when a call fails.
 */
#include "core/fixes/collisions/collisions.hpp"

#include <gtest/gtest.h>

#include "support/fixes/file_fix_maps.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// Only fence and wall have a body attribute; deco has none. In a node path the last number is the
// place among the group's children, so -1|0|2 is wall.
constexpr std::string_view kYard =
    "<i3D><Scene>\n"
    "  <TransformGroup name=\"yard\">\n"
    "    <Shape name=\"fence\" static=\"true\"/>\n"
    "    <Shape name=\"deco\"/>\n"
    "    <Shape name=\"wall\" kinematic=\"true\"/>\n"
    "  </TransformGroup>\n"
    "</Scene></i3D>\n";

std::string tris(std::string_view node, std::string_view path) {
    return "node " + std::string(node) + " (" + std::string(path) + ") has a collision with 5000 tris";
}

using test::path_bar_notes;

struct CollisionMap {
    test::FileFixMap map;
    TestResult result;
    EditorRun editor{"GIANTS_Editor.exe", "scratch", 600, false};

    CollisionMap() {
        map.write("maps/a.i3d", kYard);
        map.write("maps/b.i3d", kYard);
        map.write("maps/unused.i3d", kYard);
        // The spelling differs in case from the finding's maps/unused.i3d on purpose: the two must
        // still be matched.
        result.facts.unused_files = {"MAPS/Unused.i3d"};
        // Three of the seven are still to do: fence and wall in a.i3d, wall in b.i3d. deco has no
        // body and ghost is not in the file, so both are dropped without a note. The last two are
        // skipped with one.
        result.facts.collision_issues = {
            {"maps/a.i3d", tris("fence", "-1|0|0")}, {"maps/a.i3d", tris("deco", "-1|0|1")},
            {"maps/b.i3d", tris("wall", "-1|0|2")},  {"maps/a.i3d", tris("ghost", "-1|0|7")},
            {"maps/a.i3d", tris("wall", "-1|1|2")},  {"maps/unused.i3d", tris("fence", "-1|0|0")},
            {"maps/gone.i3d", tris("x", "-1|0")},
        };
    }
};

TEST(FileFixCollisions, TheNodeLabelIsCutFromTheItemText) {
    // The label ends at the bracket that holds the node path, not at the first one, so "my (big)
    // thing" stays whole. Text that does not start with node comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"node  my (big) thing (-1|0) has a collision with 5 tris", "my (big) thing"},
        {"  node fence (-1|0|0) has a collision with 9 tris", "fence"},
        {"nodeX (-1) has a collision", "X"},
        {"just text", "just text"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(collision_node_label(text), label) << text;
}

TEST(FileFixCollisions, FindingsAreHandedOverOnlyWhenTheyStillNeedIt) {
    CollisionMap m;
    const CollisionScan with_editor = fix_collisions(m.map.dir(), m.result, m.editor);
    // maps/a.i3d has a single top-level group, yet the finding at -1|1|2 is still taken to mean
    // its wall.
    EXPECT_EQ(path_bar_notes(with_editor.step.items),
              (std::vector<std::string>{"maps/a.i3d: fence | simplify its collision",
                                        "maps/b.i3d: wall | simplify its collision",
                                        "maps/a.i3d: wall | simplify its collision"}));
    EXPECT_EQ(path_bar_notes(with_editor.step.skipped),
              (std::vector<std::string>{
                  "maps/unused.i3d: fence | nothing in the map loads this i3d: \"Remove unused files\" takes it away",
                  "maps/gone.i3d: x | the i3d is not where it was when the TestRunner ran"}));
    EXPECT_EQ(with_editor.work.size(), 3u);

    const CollisionScan without = fix_collisions(m.map.dir(), m.result, std::nullopt);
    EXPECT_TRUE(without.step.items.empty());
    EXPECT_TRUE(without.work.empty());
    // Without an editor the three items join the two skipped findings, which makes five.
    EXPECT_EQ(without.step.skipped.size(), 5u);
    EXPECT_EQ(without.step.skipped[0].note, "needs GIANTS Editor: set its location in Settings");
    const auto nothing =
        m.map.apply([&](Backup& b) { return apply_collisions(m.map.dir(), m.result, std::nullopt, b); });
    // Having nothing to do is a success with a count of 0, not an error.
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->done, 0u);
}

// The yard's meshes are not in a shapes file, so nothing can be simplified; each file says why.
TEST(FileFixCollisions, FailuresAreReportedEvenWhenNothingWasSimplified) {
    CollisionMap m;
    const auto done = m.map.apply([&](Backup& b) { return apply_collisions(m.map.dir(), m.result, m.editor, b); });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->done, 0u);
    // Findings are counted here, not files: two in a.i3d and one in b.i3d.
    EXPECT_EQ(done->not_done, 3u);
    EXPECT_TRUE(done->summary.starts_with("0 collisions simplified; not done: maps/a.i3d: ")) << done->summary;
    EXPECT_NE(done->summary.find("its mesh is not in a shapes file"), std::string::npos) << done->summary;
    EXPECT_NE(done->summary.find("; maps/b.i3d: "), std::string::npos) << done->summary;
    EXPECT_EQ(m.map.read("maps/a.i3d"), kYard);
}

TEST(FileFixCollisions, OneCallPerFileAndAFailedFileIsPutBack) {
    CollisionMap m;
    std::vector<std::pair<std::string, std::size_t>> calls;
    const CollisionSimplifier simplify = [&](const fs::path& dir, Backup& backup, const std::optional<EditorRun>&,
                                             std::string_view i3d, std::span<const std::string> todo,
                                             std::span<const std::string> unbaked) -> Result<SimplifiedCollisions> {
        // The two lists are added up so that the check on calls does not depend on how the
        // findings are split between them.
        calls.emplace_back(std::string(i3d), todo.size() + unbaked.size());
        for (const fs::path& path : {dir / i3d, dir / (std::string(i3d) + ".shapes")}) {
            // The file must be recorded before it is overwritten, since putting it back relies on
            // that record.
            if (Status recorded = backup_file(backup, path); !recorded) return fail(std::move(recorded.error()));
            test::write_bytes(path, "half-written");
        }
        // The failure comes after both files were overwritten, so a.i3d has real damage to undo.
        if (i3d == "maps/a.i3d") return fail_msg("the editor crashed");
        return SimplifiedCollisions{{"wall"}, {"a note"}};
    };
    const auto done =
        m.map.apply([&](Backup& b) { return apply_collisions(m.map.dir(), m.result, m.editor, b, simplify); });
    ASSERT_TRUE(done) << done.error().message();
    // Both findings of a.i3d arrive in one call, and its failure does not keep b.i3d from being
    // handled.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::size_t>>{{"maps/a.i3d", 2}, {"maps/b.i3d", 1}}));
    EXPECT_EQ(done->done, 1u);
    EXPECT_EQ(done->not_done, 2u);
    EXPECT_EQ(done->summary, "1 collision simplified; not done: maps/a.i3d: the editor crashed; maps/b.i3d: a note");
    EXPECT_EQ(m.map.read("maps/a.i3d"), kYard);
    // The shapes file did not exist before the call, so putting it back means removing it.
    EXPECT_FALSE(m.map.exists("maps/a.i3d.shapes"));
    EXPECT_EQ(m.map.read("maps/b.i3d"), "half-written");
    // The failed file's records are gone from the backup as well; only the files that stayed
    // changed are listed.
    EXPECT_EQ(m.map.recorded(), (std::vector<std::string>{"maps/b.i3d", "maps/b.i3d.shapes"}));
}

}  // namespace
}  // namespace vrn
