/*
 * Checks how broken references in a map are planned and then repaired. A fixture builds a small
 * map with a holder full of broken references and audits it; the planner turns that audit into a
 * readable step and a set of edits. The edits then go to the applying call with the same audit and
 * an open backup. Because they rest on what the audit saw, one test changes a holder in between
 * and expects a refusal.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/filefix2_brokenrefs.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/store/backup.hpp"
#include "support/fixauditfix.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

constexpr std::string_view kBrokenXml =
    "<broken>\n"
    "    <typo file=\"../textures/gras.dds\"/>\n"
    "    <game file=\"shared/wood.dds\"/>\n"
    "    <none file=\"nothing/zzz.dds\"/>\n"
    "</broken>\n";

// maps/map.xml's textures/missing.dds, which a file of that name in another folder answers, and a
// holder with a typing slip, a game file and a reference nothing answers.
struct FileFix2BrokenRefsTest : ::testing::Test {
    test::FixAuditMap map;

    FileFix2BrokenRefsTest() {
        map.dir.write("game/data/shared/wood.dds", "wood");
        // The capital M differs from the missing.dds named in map.xml, so the search has to ignore
        // case and the repaired text has to take the name as the disk has it.
        map.write("other/Missing.dds", "found");
        map.write("maps/broken.xml", kBrokenXml);
    }
    FixAudit audit() const { return map.audit(); }
};

TEST(FileFix2RelativeReferenceTest, ClimbsOnlyAsFarAsTheFoldersDiffer) {
    // Folders are compared by whole name: ma and maps share letters but no folder, so one climb is
    // written. From a/b/c.xml to a/d.dds the folder a is shared, and a single ../ leaves b.
    const std::vector<std::pair<std::pair<std::string_view, std::string_view>, std::string_view>> cases{
        {{"maps/map.xml", "maps/t/a.dds"}, "t/a.dds"},
        {{"maps/map.xml", "textures/a.dds"}, "../textures/a.dds"},
        {{"modDesc.xml", "textures/a.dds"}, "textures/a.dds"},
        {{"ma/x.xml", "maps/a.dds"}, "../maps/a.dds"},
        {{"a/b/c.xml", "a/d.dds"}, "../d.dds"}};
    for (const auto& [paths, expected] : cases) EXPECT_EQ(relative_reference(paths.first, paths.second), expected) << paths.first;
}

TEST_F(FileFix2BrokenRefsTest, EachBrokenReferenceIsPointedAtTheOneFileMeantOrNoted) {
    const FixAudit a = audit();
    const BrokenRefsPlan plan = fix_broken_refs(a, {});
    EXPECT_EQ(plan.step.id, "broken_refs");
    EXPECT_EQ(notes_of(plan.step.items), (Notes{{"maps/broken.xml", "../textures/gras.dds -> ../textures/grass.dds"},
                                                 {"maps/broken.xml", "shared/wood.dds -> $data/shared/wood.dds"},
                                                 {"maps/map.xml", "textures/missing.dds -> ../other/Missing.dds"}}));
    EXPECT_EQ(notes_of(plan.step.skipped),
              (Notes{{"maps/broken.xml", "nothing/zzz.dds: no file of the map or the game is clearly meant"}}));
    // The second argument lists holders to pass over: without maps/map.xml its one repair drops
    // out and the two in broken.xml stay.
    EXPECT_EQ(fix_broken_refs(a, {find_audit_file(a, "maps/map.xml").value()}).step.items.size(), 2u);

    auto backup = begin_backup(map.dir / "backups", map.map_dir, "fixes");
    ASSERT_TRUE(backup);
    const auto done = apply_broken_refs(a, *backup, plan.edits);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->summary, "3 references repaired");
    EXPECT_EQ(map.read("maps/broken.xml"),
              "<broken>\n"
              "    <typo file=\"../textures/grass.dds\"/>\n"
              "    <game file=\"$data/shared/wood.dds\"/>\n"
              "    <none file=\"nothing/zzz.dds\"/>\n"
              "</broken>\n");
    EXPECT_NE(map.read("maps/map.xml").find("<gone file=\"../other/Missing.dds\"/>"), std::string::npos);
}

TEST_F(FileFix2BrokenRefsTest, AReferenceThatMovedSinceTheAuditStopsTheRepair) {
    const FixAudit a = audit();
    const BrokenRefsPlan plan = fix_broken_refs(a, {});
    // The added line is 15 characters long, so the places the audit recorded in broken.xml now
    // point 15 characters too early.
    map.write("maps/broken.xml", std::string("<!-- moved -->\n") + std::string(kBrokenXml));
    auto backup = begin_backup(map.dir / "backups", map.map_dir, "fixes");
    ASSERT_TRUE(backup);
    const auto done = apply_broken_refs(a, *backup, plan.edits);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "maps/broken.xml changed while it was being fixed. Nothing was changed; try again.");
}

}  // namespace
}  // namespace vrn
