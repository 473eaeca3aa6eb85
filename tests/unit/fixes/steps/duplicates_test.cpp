/*
 * Checks two steps that drop redundant files and point their references elsewhere: one replaces
 * copies of the game's files with the game's own, the other merges identical files within the map.
 * Both start from what a test run reported, but the files on disk may have changed since, so each
 * candidate is compared again before it is planned. Each step has a fixture that mixes files to
 * replace with files that must stay, and its tests check the plan, the effect of files claimed by
 * earlier steps, and the result on disk.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/duplicates.hpp"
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
// Each of the three wood copies is named once, which gives the "1 reference" in their notes; the
// last element names copies that have to stay.
constexpr std::string_view kDupesXml =
    "<dupes>\n"
    "    <a file=\"../textures/wood.dds\"/>\n"
    "    <b file=\"../textures/wood2.dds\" c=\"../textures/wood3.dds\"/>\n"
    "    <d file=\"../textures/bark.png\" e=\"../textures/changed.dds\" f=\"../textures/infoLayer_wood.dds\"/>\n"
    "</dupes>\n";

// Copies of the game's data/shared/wood.dds (one reported, two found identical to it by the run),
// a .png whose game file is a .dds, a changed copy, an info layer and a game file the game folder
// lacks.
struct FileFix2DupesTest : ::testing::Test {
    test::FixAuditMap map;
    IssueFacts facts;

    FileFix2DupesTest() {
        // The game folder lies beside the map, not in it, so its files are written through
        // map.dir, while map.write puts files into the map.
        map.dir.write("game/data/shared/wood.dds", "wood");
        map.dir.write("game/data/shared/bark.dds", "bark");
        map.write("maps/dupes.xml", kDupesXml);
        for (const auto* copy :
             {"textures/wood.dds", "textures/wood2.dds", "textures/wood3.dds", "textures/infoLayer_wood.dds"})
            map.write(copy, "wood");
        map.write("textures/bark.png", "bark");
        map.write("textures/changed.dds", "wooden");
        // Pairs of a map file and the game file it was reported to copy. The third names wood.dds
        // again in another case with another target, and the first entry wins. The last names a
        // file the map does not have, which yields neither an item nor a reason once the game
        // folder is known.
        facts.basegame_copies = {{"textures/wood.dds", "$data/shared/wood.dds"},
                                 {"textures/bark.png", "$data/shared/bark.png"},
                                 {"Textures/WOOD.dds", "$data/other/wood.dds"},
                                 {"textures/changed.dds", "$data/$data/shared/wood.dds"},
                                 {"textures/infoLayer_wood.dds", "$data/shared/wood.dds"},
                                 {"textures/grass.dds", "$data/shared/grass.dds"},
                                 {"not/listed.dds", "$data/shared/wood.dds"}};
        // Only wood.dds is reported as a game copy. The other two qualify through this set, whose
        // paths are matched regardless of case.
        facts.duplicate_sets = {{"textures/wood2.dds", "TEXTURES/wood.dds", "textures/wood3.dds"}};
    }
    FixAudit audit() const { return map.audit(); }
};

TEST(FileFix2IdenticalTest, OnlyReadableFilesWithTheSameBytesAreIdentical) {
    // "sane" has the same length as "same" and differs in one byte, while "sam" is a shorter
    // prefix. Neither a length check nor a comparison that stops at the shorter file would tell
    // both apart.
    test::TempDir dir;
    const auto a = dir.write("a", "same"), b = dir.write("b", "same"), c = dir.write("c", "sane"),
               d = dir.write("d", "sam");
    EXPECT_TRUE(files_identical(a, b));
    EXPECT_FALSE(files_identical(a, c));
    EXPECT_FALSE(files_identical(a, d));
    EXPECT_FALSE(files_identical(a, dir / "missing"));
    // A directory is not a readable file, so it does not even equal itself.
    EXPECT_FALSE(files_identical(dir.path(), dir.path()));
}

TEST_F(FileFix2DupesTest, IdenticalCopiesAndTheirRunMatesAreReplacedAndTheRestKeptWithReasons) {
    const FixAudit a = audit();
    const FixPlanStep step = fix_base_dupes(a, facts, {});
    EXPECT_EQ(step.id, "base_dupes");
    EXPECT_EQ(notes_of(step.items), (Notes{{"textures/wood.dds", "$data/shared/wood.dds · 1 reference"},
                                           {"textures/wood2.dds", "$data/shared/wood.dds · 1 reference"},
                                           {"textures/wood3.dds", "$data/shared/wood.dds · 1 reference"}}));
    // A kept copy comes with the reason it stays. bark.png holds the same bytes as the game's
    // bark.dds, yet it is not replaced by a file with another extension. The info layer is kept
    // although its content does match.
    EXPECT_EQ(
        notes_of(step.skipped),
        (Notes{{"textures/bark.png", "no longer identical to $data/shared/bark.png"},
               {"textures/changed.dds", "no longer identical to $data/$data/shared/wood.dds"},
               {"textures/infoLayer_wood.dds", "an info layer: the map's own copy is kept"},
               {"textures/grass.dds",
                "$data/shared/grass.dds is not in the game folder (the TestRunner knows it from the game's packed "
                "files), so the app cannot compare it and keeps the map's copy"}}));
    // Three copies of the four bytes "wood".
    EXPECT_EQ(step.bytes, 12u);
    // The plan stores the target relative to the game's data folder; only the notes show it with
    // $data/ in front.
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "textures/wood.dds"), {F::Game, "shared/wood.dds"}},
                        {test::file_number(a, "textures/wood2.dds"), {F::Game, "shared/wood.dds"}},
                        {test::file_number(a, "textures/wood3.dds"), {F::Game, "shared/wood.dds"}}}));
}

TEST_F(FileFix2DupesTest, ClaimedCopiesAreLeftOutAndWithoutAGameFolderEveryCopyStays) {
    FixAudit a = audit();
    // Claiming wood.dds takes out that file alone: its run mates are still matched to the game
    // file through it.
    const FixPlanStep claimed = fix_base_dupes(a, facts, {test::file_number(a, "textures/wood.dds")});
    EXPECT_EQ(claimed.items.size(), 2u);
    EXPECT_EQ(claimed.items.front().path, "textures/wood2.dds");
    // The audit is not const in this test so that the game folder can be taken away after the
    // first plan.
    a.env.game_dir.reset();
    const FixPlanStep step = fix_base_dupes(a, facts, {});
    EXPECT_TRUE(step.items.empty());
    EXPECT_EQ(step.skipped.size(), 7u);
    for (const FixNote& note : step.skipped)
        EXPECT_EQ(note.note, "the game folder is not set in Settings, so the game's file cannot be compared")
            << note.path;
}

TEST_F(FileFix2DupesTest, CarryingOutThePlanPointsTheReferencesAtTheGameFile) {
    const FixAudit a = audit();
    const auto done = map.carry_out(a, fix_base_dupes(a, facts, {}));
    ASSERT_TRUE(done) << done.error().message();
    // The count is of references, not elements: the b element alone holds two.
    EXPECT_EQ(done->summary, "3 files removed, 3 references rewritten");
    EXPECT_EQ(
        map.read("maps/dupes.xml"),
        "<dupes>\n"
        "    <a file=\"$data/shared/wood.dds\"/>\n"
        "    <b file=\"$data/shared/wood.dds\" c=\"$data/shared/wood.dds\"/>\n"
        "    <d file=\"../textures/bark.png\" e=\"../textures/changed.dds\" f=\"../textures/infoLayer_wood.dds\"/>\n"
        "</dupes>\n");
    EXPECT_FALSE(fs::exists(map.map_dir / "textures/wood2.dds"));
    EXPECT_EQ(map.read("textures/changed.dds"), "wooden");
}

// grass4.dds is referenced here and copy.dds nowhere, which is why their notes count 1 and 0
// references.
constexpr std::string_view kDupXml =
    "<dup>\n"
    "    <a file=\"../textures/grass4.dds\" b=\"../textures/changed.dds\" c=\"../textures/grass.png\"/>\n"
    "</dup>\n";

// Sets of identical files: grass.dds (referenced) with an unused copy, a referenced copy, a copy
// of another extension, a changed one and the descriptor; and a set nothing references.
struct FileFix2DuplicatesTest : ::testing::Test {
    test::FixAuditMap map;
    // The first set begins with an unreferenced file, lists it twice and spells grass.dds in
    // another case. The second gives neither items nor reasons, since none of its files is
    // referenced. The third repeats a pair from the first and must not plan grass4.dds a second
    // time.
    std::vector<std::vector<std::string>> sets{
        {"textures/copy.dds", "modDesc.xml", "TEXTURES/grass.dds", "textures/grass4.dds", "textures/grass.png",
         "textures/changed.dds", "textures/copy.dds", "not/listed.dds"},
        {"deep/a/b/c/leaf.dds", "textures/leaf2.dds"},
        {"textures/grass4.dds", "textures/grass.dds"}};

    FileFix2DuplicatesTest() {
        map.write("maps/dup.xml", kDupXml);
        for (const auto* copy : {"textures/grass4.dds", "textures/grass.png"}) map.write(copy, "grass");
        // As long as "grass", so only comparing the content can tell them apart.
        map.write("textures/changed.dds", "grasx");
        map.write("textures/leaf2.dds", "leaf");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST_F(FileFix2DuplicatesTest, EachSetKeepsItsFirstReferencedFileAndMergesTheIdenticalOthersIntoIt) {
    const FixAudit a = audit();
    // copy.dds comes first in the set but nothing references it, so grass.dds is the file that is
    // kept and the others are compared with it. grass.png has the same bytes but another
    // extension, so it stays.
    const FixPlanStep step = fix_duplicates(a, sets, {});
    EXPECT_EQ(step.id, "duplicates");
    EXPECT_EQ(notes_of(step.items), (Notes{{"textures/copy.dds", "textures/grass.dds · 0 references"},
                                           {"textures/grass4.dds", "textures/grass.dds · 1 reference"}}));
    EXPECT_EQ(
        notes_of(step.skipped),
        (Notes{{"modDesc.xml", "only textures, sounds, info layers and XML files that name no other file are merged"},
               {"textures/grass.png", "no longer identical to textures/grass.dds"},
               {"textures/changed.dds", "no longer identical to textures/grass.dds"}}));
    // Two merged files of the five bytes "grass".
    EXPECT_EQ(step.bytes, 10u);
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "textures/copy.dds"), {F::Merged, "textures/grass.dds"}},
                        {test::file_number(a, "textures/grass4.dds"), {F::Merged, "textures/grass.dds"}}}));
}

TEST_F(FileFix2DuplicatesTest, AClaimedKeptFileLeavesTheSetToTheNextReferencedOne) {
    const FixAudit a = audit();
    // With grass.dds claimed, grass4.dds becomes the kept file and copy.dds merges into it. The
    // third set then has a single free file left, and nothing to merge.
    const FixPlanStep step = fix_duplicates(a, sets, {test::file_number(a, "textures/grass.dds")});
    EXPECT_EQ(notes_of(step.items), (Notes{{"textures/copy.dds", "textures/grass4.dds · 0 references"}}));
    EXPECT_TRUE(fix_duplicates(a, {}, {}).fix_plan_step_files.empty());
}

TEST_F(FileFix2DuplicatesTest, CarryingOutThePlanPointsTheReferencesAtTheKeptFile) {
    const FixAudit a = audit();
    const auto done = map.carry_out(a, fix_duplicates(a, sets, {}));
    ASSERT_TRUE(done) << done.error().message();
    // Two files go but only one reference changes, as copy.dds had none.
    EXPECT_EQ(done->summary, "2 files removed, 1 reference rewritten");
    EXPECT_EQ(
        map.read("maps/dup.xml"),
        "<dup>\n    <a file=\"../textures/grass.dds\" b=\"../textures/changed.dds\" c=\"../textures/grass.png\"/>\n</dup>\n");
    EXPECT_FALSE(fs::exists(map.map_dir / "textures/copy.dds"));
    EXPECT_EQ(map.read("textures/grass.dds"), "grass");
}

}  // namespace
}  // namespace vrn
