/*
 * Checks the step that moves files out of folders nested deeper than a given limit. The fixture
 * adds a chain of references to a prepared map: one XML file points at a deep XML file, which
 * itself points back out of its folder. The first two tests look only at the plan made from an
 * audit, and the last one carries it out and reads the files back. Plans name files by their
 * number in the audit, so a plan and its expected numbers must come from the same audit.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/depth.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_map.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

namespace fs = std::filesystem;
using F = FileFate::Kind;
// Five ".." climb from deep/a/b/c/d to the map's root, so this path breaks if the file moves
// without being rewritten.
constexpr std::string_view kInnerXml = "<inner file=\"../../../../../textures/grass.dds\"/>\n";

// deep/a/b/c/leaf.dds of the fixes-audit map, and below it a folder holding an XML file with a
// relative reference out of it, which maps/deep.xml references.
struct FileFix2DepthTest : ::testing::Test {
    test::FixAuditMap map;

    FileFix2DepthTest() {
        map.write("deep/a/b/c/d/inner.xml", kInnerXml);
        map.write("maps/deep.xml", "<deep file=\"../deep/a/b/c/d/inner.xml\"/>\n");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST_F(FileFix2DepthTest, EachTooDeepFolderMovesToTheDeepestAllowedLevel) {
    const FixAudit a = audit();
    // With a limit of 2 the first level stays and the rest is joined with underscores: deep/a/b/c
    // (4 levels) becomes deep/a_b_c.
    const FixPlanStep step = fix_depth(a, 2, {});
    EXPECT_EQ(step.id, "depth");
    EXPECT_EQ(notes_of(step.items),
              (Notes{{"deep/a/b/c", "deep/a_b_c · 1 file"}, {"deep/a/b/c/d", "deep/a_b_c_d · 1 file"}}));
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "deep/a/b/c/leaf.dds"), {F::Moved, "deep/a_b_c/leaf.dds"}},
                        {test::file_number(a, "deep/a/b/c/d/inner.xml"), {F::Moved, "deep/a_b_c_d/inner.xml"}}}));
    // At 4 only deep/a/b/c/d, with 5 levels, is too deep, and just its last two names are joined.
    EXPECT_EQ(notes_of(fix_depth(a, 4, {}).items), (Notes{{"deep/a/b/c/d", "deep/a/b/c_d · 1 file"}}));
    EXPECT_TRUE(fix_depth(a, kStandardFolderDepth, {}).items.empty());
    // A limit of 0 plans nothing, rather than moving everything to the root.
    EXPECT_TRUE(fix_depth(a, 0, {}).items.empty());
}

TEST_F(FileFix2DepthTest, AFolderStaysWhenItsTargetIsTakenOrAnEarlierStepTakesAFile) {
    map.write("deep/a_b_c/leaf.dds", "other leaf");
    const FixAudit a = audit();
    // The last argument holds the numbers of files claimed by earlier steps. One claimed file
    // keeps its whole folder in place.
    const FixPlanStep step = fix_depth(a, 2, {test::file_number(a, "deep/a/b/c/d/inner.xml")});
    EXPECT_TRUE(step.items.empty());
    EXPECT_EQ(notes_of(step.skipped),
              (Notes{{"deep/a/b/c", "there is a deep/a_b_c/leaf.dds already"},
                     {"deep/a/b/c/d", "another fix moves or removes files in it first: fix again afterwards"}}));
}

TEST_F(FileFix2DepthTest, CarryingOutThePlanRewritesReferencesToAndInsideTheMovedFiles) {
    const FixAudit a = audit();
    const auto done = map.carry_out(a, fix_depth(a, 2, {}));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(map.read("maps/deep.xml"), "<deep file=\"../deep/a_b_c_d/inner.xml\"/>\n");
    // From deep/a_b_c_d two ".." reach the root, where five were needed before.
    EXPECT_EQ(map.read("deep/a_b_c_d/inner.xml"), "<inner file=\"../../textures/grass.dds\"/>\n");
    EXPECT_EQ(map.read("deep/a_b_c/leaf.dds"), "leaf");
    EXPECT_FALSE(fs::exists(map.map_dir / "deep/a/b/c/leaf.dds"));
}

}  // namespace
}  // namespace vrn
