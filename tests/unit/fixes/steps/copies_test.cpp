/*
 * Covers two steps that remove surplus files from a map: copies of the game's own files, and mod
 * descriptors beyond the one at the top. Each planner takes an audit and a set of claimed file
 * numbers and returns items, skipped files with reasons, the bytes freed and a fate for each
 * planned file. A game copy is planned only when the game folder holds the same file, because
 * references are redirected there before the copy can go. One test carries the plan out and reads
 * the rewritten files back.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/copies.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_copies.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

namespace fs = std::filesystem;
using F = FileFate::Kind;

// The game folder appears under two spellings, with and without spaces. What follows it, from
// data/ on, is the path looked up in the game.
constexpr std::string_view kWood = "maps/Farming Simulator 25/data/shared/wood.dds";
constexpr std::string_view kBark = "x/FarmingSimulator2025/data/shared/bark.png";
constexpr std::string_view kOld = "x/Farming Simulator 25/data/vehicles/old.i3d";
constexpr std::string_view kShedDesc = "placeables/shed/ModDesc.XML";

struct FileFix2CopiesTest : ::testing::Test {
    test::FileFix2Map map;

    FixAudit audit() const { return map.audit(); }
};

TEST_F(FileFix2CopiesTest, GameCopiesWithAGameOriginalArePlannedAndTheRestSkippedWithTheReason) {
    const FixAudit a = audit();
    const FixPlanStep step = fix_embedded_game(a, {});
    EXPECT_EQ(step.id, "embedded_game");
    EXPECT_FALSE(step.title.empty());
    // The two references counted here are the ones in placeables/fence.xml and maps/extra.xml,
    // which the test that carries out the plan sees rewritten.
    EXPECT_EQ(notes_of(step.items), (Notes{{std::string(kWood), "$data/shared/wood.dds · 2 references"}}));
    // The map's copy is bark.png, yet it is compared with the game's bark.dds, so a differing
    // extension alone does not make the file unknown to the game.
    EXPECT_EQ(notes_of(step.skipped), (Notes{{std::string(kOld), "the game has no data/vehicles/old.i3d"},
                                             {std::string(kBark), "it differs from the game's data/shared/bark.dds"}}));
    EXPECT_EQ(step.bytes, std::string("game wood").size());
    // The fate holds the target without its $data/ prefix, unlike the note shown to the user.
    EXPECT_EQ(step.fix_plan_step_files, (FilePlan{{test::file_number(a, kWood), {F::Game, "shared/wood.dds"}}}));
}

TEST_F(FileFix2CopiesTest, GameCopiesAreOnlySkippedWithoutAGameFolderAndClaimedOnesAreLeftOut) {
    // The step receives nothing but the audit and the claimed set, so the game folder has to be
    // cleared before the audit is taken.
    map.env.game_dir.reset();
    const FixAudit a = audit();
    const FixPlanStep step = fix_embedded_game(a, {test::file_number(a, kWood)});
    constexpr std::string_view kNote = "the game folder is not set in Settings, so the game's file cannot be checked";
    EXPECT_TRUE(step.items.empty());
    // wood.dds is claimed, so it is missing from the skipped list too: claimed files get no
    // reason.
    EXPECT_EQ(notes_of(step.skipped),
              (Notes{{std::string(kOld), std::string(kNote)}, {std::string(kBark), std::string(kNote)}}));
    EXPECT_TRUE(step.fix_plan_step_files.empty());
}

TEST_F(FileFix2CopiesTest, CarryingOutTheGameCopiesPlanPointsReferencesAtTheGameAndRemovesTheCopies) {
    const FixAudit a = audit();
    const auto done = map.carry_out(a, fix_embedded_game(a, {}));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->summary, "1 file removed, 2 references rewritten");
    // Both files also refer to the shed's ModDesc.XML. Those references must stay as they are,
    // since this plan does not touch that file.
    EXPECT_EQ(
        map.read("placeables/fence.xml"),
        "<fence>\n    <part file=\"$data/shared/wood.dds\"/>\n    <desc a=\"shed/ModDesc.XML\" b=\"shed/ModDesc.XML\"/>\n</fence>\n");
    EXPECT_EQ(
        map.read("maps/extra.xml"),
        "<extra>\n    <wood file=\"$data/shared/wood.dds\"/>\n    <desc file=\"../placeables/shed/ModDesc.XML\"/>\n</extra>\n");
    EXPECT_FALSE(fs::exists(map.map_dir / fs::path(kWood)));
    EXPECT_TRUE(fs::exists(map.map_dir / fs::path(kBark))) << "a copy that differs from the game's file stays";
    EXPECT_TRUE(fs::exists(map.map_dir / fs::path(kOld)));
}

TEST_F(FileFix2CopiesTest, ExtraDescriptorsAreRemovedWithTheReferencesOthersMakeCounted) {
    const FixAudit a = audit();
    const FixPlanStep step = fix_extra_descs(a, {});
    EXPECT_EQ(step.id, "extra_descs");
    // The shed descriptor's 3 references are the attributes a and b in fence.xml plus the one in
    // extra.xml. Nothing refers to PREFABDESC.xml, so its note is empty.
    EXPECT_EQ(notes_of(step.items),
              (Notes{{"PREFABDESC.xml", ""}, {std::string(kShedDesc), "3 references removed with it"}}));
    EXPECT_TRUE(step.skipped.empty());
    EXPECT_EQ(step.bytes, std::string("<prefab/>").size() + test::kFileFix2Shed.size());
    EXPECT_EQ(step.fix_plan_step_files, (FilePlan{{test::file_number(a, "PREFABDESC.xml"), {F::Removed, {}}},
                                                  {test::file_number(a, kShedDesc), {F::Removed, {}}}}));
    EXPECT_EQ(notes_of(fix_extra_descs(a, {test::file_number(a, kShedDesc)}).items), (Notes{{"PREFABDESC.xml", ""}}));
}

TEST(FileFix2DescsTest, AMapWithoutATopDescriptorHasNoExtraOnes) {
    FixAudit a;
    // Only the index is filled in, as the step needs no file on disk here. Without a descriptor at
    // the top, neither file counts as extra. Once ModDesc.xml is added, in another letter case
    // than usual, both do, while the new one is not listed itself.
    a.index.files = {{"PREFABDESC.xml", 9}, {"sub/modDesc.xml", 9}};
    EXPECT_TRUE(fix_extra_descs(a, {}).items.empty());
    a.index.files.push_back({"ModDesc.xml", 9});
    EXPECT_EQ(fix_extra_descs(a, {}).items.size(), 2u);
}

}  // namespace
}  // namespace vrn
