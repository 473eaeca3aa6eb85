/*
 * Checks the whole scan, from a map folder on disk to the finished pack, and two of its helpers.
 * scan_written writes a map, locates it and hands it to scan_map_content, which runs the steps in
 * turn and reports its progress as a job. Some broken files make the whole scan fail with the
 * error of their step, while others just leave their part out. build_scan_pack and used_texts are
 * tested directly with hand-made values, without any files.
 */
#include "core/content/scan/scan.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/progress.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ContentMap;

// damage runs after the map is located and before the scan starts. That way locating still sees a
// whole map, and the failure under test comes from the scan itself.
Result<Pack> scan_written(const std::filesystem::path& dir, const ContentMap& parts,
                          const std::function<void()>& damage = {}) {
    test::write_content_map(dir, parts);
    const test::LocatedContentMap located = test::locate_content_map(dir);
    if (damage) damage();
    return scan_map_content(located.files, located.env);
}

// Sorted, so that tests of which items exist do not depend on the order of the steps.
std::vector<std::string> sorted_keys(const Pack& pack) {
    std::vector<std::string> keys;
    for (const Item& item : pack.items) keys.push_back(item.key);
    std::ranges::sort(keys);
    return keys;
}

TEST(ScanMapContent, GivesThePackOfTheMapsNewContent) {
    test::TempDir dir;
    auto pack = scan_written(dir.path(), test::sample_content_map());
    ASSERT_TRUE(pack) << pack.error().message();
    EXPECT_EQ(pack->id, "FS25_ContentMap");
    EXPECT_EQ(pack->title, "Content Map");
    EXPECT_EQ(pack->author, "Tester");
    EXPECT_EQ(pack->version, "1.2.0.0");
    EXPECT_EQ(pack->source, dir.path().string());
    // The scan leaves the creation date blank.
    EXPECT_EQ(pack->created, "");
    EXPECT_TRUE(pack->skipped.empty());
    EXPECT_EQ(sorted_keys(*pack), (std::vector<std::string>{"fill:CHEESE", "fill:ELDERBERRY", "fill:MILKPOWDER",
                                                            "store:press", "store:silo", "vehicle:cheesePallet"}));
    // The cheese names the map's own pallet, so saving it brings the pallet along.
    const auto cheese = std::ranges::find(pack->items, std::string("fill:CHEESE"), &Item::key);
    ASSERT_NE(cheese, pack->items.end());
    EXPECT_NE(std::ranges::find(cheese->deps, std::string("vehicle:cheesePallet")), cheese->deps.end());
}

// The page shows how many of the scan's steps are done: they are told to the running job, or to a
// job of the scan's own when none runs.
TEST(ScanMapContent, TellsHowManyOfItsStepsAreDone) {
    test::TempDir dir;
    job_start("Save to the library");
    ASSERT_TRUE(scan_written(dir.path(), test::sample_content_map()));
    // Progress and log are read before job_close, while the test's own job is still the running
    // one.
    const std::optional<JobStep> step = job_step_now();
    const std::optional<std::string> log = job_live_text();
    job_close();
    EXPECT_EQ(step, (JobStep{5, 5, ""}));
    EXPECT_EQ(log, "[0:00] Save to the library\n") << "the running job stays the job";

    // No job is running now, so the scan starts one itself. After the scan its log can still be
    // read, but its step is gone.
    ASSERT_TRUE(scan_written(dir.path(), test::sample_content_map()));
    EXPECT_EQ(job_live_text(), "[0:00] Reading the map's content\n");
    EXPECT_FALSE(job_step_now()) << "its own job ends with the scan";
}

// Finding nothing new is a success with an empty pack, and the mission base is absent, not an
// empty string.
TEST(ScanMapContent, AMapThatAddsNothingGivesAnEmptyPack) {
    test::TempDir dir;
    auto pack = scan_written(dir.path(), ContentMap{});
    ASSERT_TRUE(pack) << pack.error().message();
    EXPECT_TRUE(pack->items.empty());
    EXPECT_TRUE(pack->l10n.empty());
    EXPECT_FALSE(pack->mission_base.has_value());
}

// One file to damage and how the error must begin. An empty message_start fits every message, so
// such a case checks just that the scan fails.
struct FailureCase {
    const char* what;
    std::string file;   // replaced after the map is located
    std::string bytes;  // empty: the file is removed
    std::string message_start;
};

// Each case spoils a single file of an otherwise good map, so the failure can be traced to the
// step that reads it. The start of the message shows which file that was.
TEST(ScanMapContent, FailsOnlyAtItsFailurePointsWithTheStepsError) {
    const FailureCase cases[] = {
        {"map XML", "maps/map.xml", "<map>", "XML: maps/map.xml: "},
        {"fill types list", "maps/config/fillTypes.xml", "<map><fillTypes>", "XML: maps/config/fillTypes.xml: "},
        {"foliage layers", "maps/map.i3d", "<i3D>", ""},
        {"fruit types list", "maps/config/fruitTypes.xml", "<map>", "XML: maps/config/fruitTypes.xml: "},
        {"bales list after the fill items", "maps/config/bales.xml", "<map><bales>", "XML: maps/config/bales.xml: "},
        {"tree types list", "maps/config/treeTypes.xml", "<map>", "XML: maps/config/treeTypes.xml: "},
        {"modDesc.xml", "modDesc.xml", "", ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ContentMap parts = test::sample_content_map();
        // Two of the cases damage the bales and tree types lists, so the map is given both of them
        // here.
        parts.bales = "<bale filename=\"items/bales/round.xml\"/>";
        parts.tree_types = "<treeType name=\"myTree\"/>";
        // The captured references stay valid because scan_written calls the lambda before it
        // returns.
        auto pack = scan_written(dir.path(), parts, [&] {
            if (c.bytes.empty())
                std::filesystem::remove(dir / c.file);
            else
                test::write_bytes(dir / c.file, c.bytes);
        });
        ASSERT_FALSE(pack);
        EXPECT_TRUE(pack.error().message().starts_with(c.message_start)) << pack.error().message();
    }
}

// Unlike the lists of the failure cases, a broken spray type, foliage damage or store item list
// does not stop the scan.
TEST(ScanMapContent, MalformedOptionalListsOnlyLeaveTheirPartsOut) {
    test::TempDir dir;
    ContentMap parts = test::sample_content_map();
    // The map XML has to name the two lists, or the scan would have no reason to open them and the
    // test would prove nothing.
    parts.map_xml_extra =
        "    <sprayTypes filename=\"maps/config/sprayTypes.xml\"/>\n"
        "    <foliageDamage filename=\"maps/config/damage.xml\"/>\n";
    parts.files.push_back({"maps/config/sprayTypes.xml", "<map><sprayTypes>"});
    parts.files.push_back({"maps/config/damage.xml", "not xml"});
    parts.files.push_back({"maps/config/storeItems.xml", "<storeItems>"});
    auto pack = scan_written(dir.path(), parts);
    ASSERT_TRUE(pack) << pack.error().message();
    // The broken store-items list drops its pallet; the descriptor's store items stay.
    EXPECT_EQ(sorted_keys(*pack), (std::vector<std::string>{"fill:CHEESE", "fill:ELDERBERRY", "fill:MILKPOWDER",
                                                            "store:press", "store:silo"}));
}

// Characters other than ASCII letters, digits, hyphens and underscores become underscores, and
// none are left at the ends. In "My Map (2)" the space and the bracket before the 2 give two
// underscores, while the closing bracket's is dropped. A name made up of replaced characters gives
// an empty id.
TEST(BuildScanPack, TakesItsIdFromTheSanitizedModName) {
    const struct {
        const char* mod_name;
        const char* id;
    } cases[] = {{"My Map (2)", "My_Map__2"}, {"Ärger", "rger"}, {"äöü", ""}, {"FS25-x_y", "FS25-x_y"}};
    for (const auto& c : cases) {
        GameEnv env;
        env.mod_name = c.mod_name;
        EXPECT_EQ(build_scan_pack(MapFiles{}, env, {}, {}, {}, std::nullopt).id, c.id) << c.mod_name;
    }
}

// A language that keeps no used name disappears altogether instead of staying as an empty entry.
// With "b" alone used, English goes as well as French.
TEST(UsedTexts, KeepsOnlyUsedNamesAndLanguagesWithOne) {
    const PackTexts texts = {
        {"en", {{"a", "A"}, {"unused", "U"}}}, {"de", {{"b", "B"}, {"a", "Ä"}}}, {"fr", {{"unused", "V"}}}};
    EXPECT_EQ(used_texts(texts, {"b"}), (PackTexts{{"de", {{"b", "B"}}}}));
    EXPECT_EQ(used_texts(texts, {"a", "b"}), (PackTexts{{"de", {{"a", "Ä"}, {"b", "B"}}}, {"en", {{"a", "A"}}}}));
    EXPECT_TRUE(used_texts(texts, {}).empty());
}

TEST(BuildScanPack, PacksTheMapsIdentityItemsTextsAndMissionBase) {
    MapFiles map;
    map.mod_dir = "/maps/Some Map";
    map.title = "Some Map";
    map.author = "Someone";
    map.version = "2.0";
    GameEnv env;
    env.mod_name = "Some Map";
    Item item;
    item.key = "fill:X";
    // The id comes from the mod name in the environment, the source from the map's folder, and the
    // title from the map. The fifth argument is the set of used names, without which the text "x"
    // would be dropped.
    const Pack pack = build_scan_pack(map, env, {item}, {{"en", {{"x", "X"}}}}, {"x"}, "<missions/>");
    Pack expected;
    expected.id = "Some_Map";
    expected.title = "Some Map";
    expected.source = "/maps/Some Map";
    expected.version = "2.0";
    expected.author = "Someone";
    expected.items = {item};
    expected.l10n = {{"en", {{"x", "X"}}}};
    expected.mission_base = "<missions/>";
    // Comparing whole packs also checks that the fields not set in expected keep their default
    // values.
    EXPECT_EQ(pack, expected);
}

}  // namespace
}  // namespace vrn
