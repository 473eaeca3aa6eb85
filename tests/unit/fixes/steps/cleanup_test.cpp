/*
 * Checks two clean-up steps against real files on disk: one picks unused files to delete, the
 * other finds folders that hold nothing. For unused files, a fixture builds a small map, audits it
 * and hands the audit, a list of reported paths and a set of claimed file numbers to the planner.
 * The resulting plan is either compared field by field or carried out, after which the folder is
 * compared with a snapshot taken beforehand. The folder test needs no audit and works on bare
 * temporary directories.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/cleanup.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

namespace fs = std::filesystem;
using F = FileFate::Kind;
std::vector<std::string> paths_of(const std::vector<FixNote>& notes) {
    std::vector<std::string> out;
    for (const auto& note : notes) out.push_back(note.path);
    return out;
}
// Unused files of the fixes-audit map, an info layer a game config names, one it does not, and a
// file a broken reference could mean.
struct FileFix2UnusedTest : ::testing::Test {
    test::FixAuditMap map;
    // The last two entries leave no trace in the plan: TEXTURES/COPY.dds is the first entry in
    // another letter case, so it must not be planned twice, and not/there.dds does not exist, so
    // it gets neither an item nor a reason.
    std::vector<std::string> reported{
        "textures/copy.dds",          "textures/grass.dds",       "textures/decal.dds", "other/missing.dds",
        "maps/infoLayer_fields.grle", "maps/infoLayer_free.grle", "TEXTURES/COPY.dds",  "not/there.dds"};

    FileFix2UnusedTest() {
        // The config spells the layer infoLayer_Fields.grle while the map's file is
        // infoLayer_fields.grle, so the layer is kept only if names are matched without regard to
        // case.
        map.dir.write("game/data/config/fields.xml", "<fields file=\"infoLayer_Fields.grle\"/>");
        map.write("maps/env.xml", "<env file=\"$data/config/fields.xml\"/>");
        map.write("maps/infoLayer_fields.grle", "fields");
        map.write("maps/infoLayer_free.grle", "free");
        map.write("other/missing.dds", "missing");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST_F(FileFix2UnusedTest, FilesBothFindUnusedGoAndTheRestStayWithTheirReason) {
    const FixAudit a = audit();
    const FixPlanStep step = fix_unused(a, reported, {});
    EXPECT_EQ(step.id, "unused");
    EXPECT_EQ(paths_of(step.items), (std::vector<std::string>{"textures/copy.dds", "maps/infoLayer_free.grle"}));
    EXPECT_EQ(notes_of(step.skipped),
              (Notes{{"textures/grass.dds", "the app's file audit finds it in use"},
                     {"textures/decal.dds", "its name appears in the script scripts/main.lua"},
                     {"other/missing.dds", "a broken reference could mean it"},
                     {"maps/infoLayer_fields.grle", "$data/config/fields.xml loads it from the map by its name"}}));
    // Sum over the planned files only: infoLayer_free.grle holds the 4 bytes of "free", which
    // leaves 5 for copy.dds.
    EXPECT_EQ(step.bytes, 9u);
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "textures/copy.dds"), {F::Removed, {}}},
                        {test::file_number(a, "maps/infoLayer_free.grle"), {F::Removed, {}}}}));
    // A file number passed in the last argument is already claimed, so copy.dds drops out of the
    // items although it is still unused.
    EXPECT_EQ(paths_of(fix_unused(a, reported, {test::file_number(a, "textures/copy.dds")}).items),
              (std::vector<std::string>{"maps/infoLayer_free.grle"}));
}

TEST_F(FileFix2UnusedTest, CarryingOutThePlanRemovesOnlyThePlannedFiles) {
    const FixAudit a = audit();
    const auto before = map.snapshot();
    const auto done = map.carry_out(a, fix_unused(a, reported, {}));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->summary, "2 files removed");
    auto expected = before;
    expected.erase("textures/copy.dds");
    expected.erase("maps/infoLayer_free.grle");
    EXPECT_EQ(map.snapshot(), expected);
}

TEST(FileFix2EmptyDirsTest, TheTopmostFolderOfEachEmptyBranchIsListedInOrder) {
    test::TempDir dir;
    const fs::path root = dir / "map";
    // Branch b/c is empty all the way, so b alone is listed and c goes with it. Folders e and h/i
    // each get a file below, so just their empty children g and j qualify. Folder d holds only
    // .git, and neither of the two may be listed. b is created before a to show that the result is
    // sorted.
    for (const auto* folder : {"map/b/c", "map/a", "map/d/.git", "map/e/g", "map/h/i/j"})
        fs::create_directories(dir / folder);
    dir.write("map/e/f.txt", "f");
    dir.write("map/h/i/k.txt", "k");
    const EmptyDirsPlan plan = fix_empty_dirs(root);
    EXPECT_EQ(plan.step.id, "empty_dirs");
    EXPECT_EQ(paths_of(plan.step.items), (std::vector<std::string>{"a", "b", "e/g", "h/i/j"}));
    EXPECT_EQ(plan.folders, (std::vector<fs::path>{root / "a", root / "b", root / "e/g", root / "h/i/j"}));

    test::TempDir bare;
    fs::create_directories(bare / "only/empty");
    std::vector<fs::path> empty;
    // With nothing but empty folders under the root, the answer is false and the list stays empty:
    // the topmost empty folder is then the root itself, which is not reported as one of its own
    // branches.
    EXPECT_FALSE(prune_empty_dirs(bare.path(), empty));
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace vrn
