/*
 * Checks the rows that describe the foliage types of a map's crop layer. The helpers build one map
 * with a type for each kind of row, a scanned pack whose items are matched to those types, and the
 * rows expected from both. list_crop_rows then runs on the map as written to disk, with and
 * without a game folder. Further tests cover which layer is chosen, when the listing fails, and
 * the JSON form of a row.
 */
#include "core/content/scan/croprows.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/content/content_scan_maps.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ContentMap;
using test::fruit_foliage_xml;
using test::plain_foliage_xml;

// Turns period indexes into flags: flags({3, 4}) sets the fourth and fifth of twelve. The indexes
// are not checked, so they must lie between 0 and 11.
PeriodFlags flags(std::initializer_list<int> set) {
    PeriodFlags out{};
    for (int i : set) out[static_cast<std::size_t>(i)] = true;
    return out;
}

// The calendar of test::sample_seasonal.
const PeriodFlags kPlanting = flags({0});
const PeriodFlags kHarvest = flags({3, 4});

// The second layer is the crop layer because it has more types than the first. Its types differ in
// where their file comes from: game data, the map's own folder, a path with no file behind it, or
// no path at all. The paths in the i3d are relative to maps/, where the i3d lies.
ContentMap crop_rows_map() {
    ContentMap parts;
    parts.i3d_body = test::foliage_i3d_body({
        {4, {{"x", ""}}},
        {5,
         {{"wheat", "$data/foliage/wheat/wheat.xml"},
          {"strangeGame", " $data/foliage/odd/odd.xml"},
          {"barley", "foliage/barley/barley.xml"},
          {"Weed", "foliage/weed/weed.xml"},
          {"oat", "foliage/oat/missing.xml"},
          {"myCrop", "foliage/myCrop/myCrop.xml"},
          {"myBush", "foliage/myBush/myBush.xml"},
          {"noFile", ""}}},
    });
    // The oat file is left out on purpose, and the padded fruit names must come out trimmed.
    parts.files = {
        {"maps/foliage/barley/barley.xml", fruit_foliage_xml(" barley ")},
        {"maps/foliage/weed/weed.xml", plain_foliage_xml()},
        {"maps/foliage/myCrop/myCrop.xml", fruit_foliage_xml(" myCrop ", 6, "", test::sample_seasonal)},
        {"maps/foliage/myBush/myBush.xml", plain_foliage_xml()},
    };
    return parts;
}

Item registered(std::string key, std::string title, std::string layer_name, std::vector<std::string> companions) {
    Item item;
    item.key = std::move(key);
    item.title = std::move(title);
    item.foliage = FoliageReg{std::move(layer_name), "x.xml", std::nullopt, true};
    item.companions = std::move(companions);
    return item;
}

// Items are matched to types by the layer name of their foliage, ignoring letter case, and the
// first match wins. Both crop:MYCROP and crop:OTHER fit the type myCrop, so "vehicle:other" must
// not show up in a row. The fill item has no foliage and must be passed over, along with its
// "vehicle:none".
Pack scanned_pack() {
    Pack pack;
    Item fill;
    fill.key = "fill:MYCROP";
    fill.companions = {"vehicle:none"};
    pack.items = {fill,
                  registered("crop:MYCROP", "My crop", "MYCROP",
                             {"vehicle:harvester", "fill:MYCROP", "store:shed", "vehicle:trailer"}),
                  registered("crop:OTHER", "Other", "myCrop", {"vehicle:other"}),
                  registered("foliage:myBush", "", "mybush", {})};
    return pack;
}

// Sets what the type itself gives; title, key, vehicles and periods keep their defaults until a
// caller fills them in.
CropRow row(std::uint32_t index, std::string layer_name, std::string name, std::string origin, bool fruit,
            std::string xml, std::optional<std::uint8_t> state_channels) {
    CropRow out;
    out.index = index;
    out.layer_name = std::move(layer_name);
    out.name = std::move(name);
    out.origin = std::move(origin);
    out.fruit = fruit;
    out.xml = std::move(xml);
    out.state_channels = state_channels;
    return out;
}

// Only wheat changes with the game folder, as its channels and calendar are read from there. Names
// such as wheat, barley and oat are recognized without it, so oat is a fruit even with its file
// absent. A map file under a recognized name is "modified", under any other name "custom".
// Vehicles are the "vehicle:" companions without the prefix, in their order, and the xml path
// keeps its leading space.
std::vector<CropRow> expected_rows(bool with_game) {
    CropRow wheat = row(1, "wheat", "WHEAT", "base", true, "$data/foliage/wheat/wheat.xml", std::nullopt);
    if (with_game) {
        wheat.state_channels = 8;
        wheat.planting = kPlanting;
        wheat.harvest = kHarvest;
    }
    CropRow my_crop = row(6, "myCrop", "MYCROP", "custom", true, "foliage/myCrop/myCrop.xml", 6);
    my_crop.title = "My crop";
    my_crop.key = "crop:MYCROP";
    my_crop.vehicles = {"harvester", "trailer"};
    my_crop.planting = kPlanting;
    my_crop.harvest = kHarvest;
    CropRow my_bush = row(7, "myBush", "myBush", "custom", false, "foliage/myBush/myBush.xml", 4);
    my_bush.key = "foliage:myBush";
    return {
        wheat,
        row(2, "strangeGame", "strangeGame", "base", false, " $data/foliage/odd/odd.xml", std::nullopt),
        row(3, "barley", "BARLEY", "modified", true, "foliage/barley/barley.xml", 8),
        row(4, "Weed", "Weed", "modified", false, "foliage/weed/weed.xml", 4),
        row(5, "oat", "OAT", "modified", true, "foliage/oat/missing.xml", std::nullopt),
        my_crop,
        my_bush,
        row(8, "noFile", "noFile", "custom", false, "", std::nullopt),
    };
}

TEST(CropRows, DescribeEveryTypeOfTheCropLayerWithAndWithoutAGameFolder) {
    for (bool with_game : {false, true}) {
        SCOPED_TRACE(with_game ? "with a game folder" : "without a game folder");
        test::TempDir dir;
        std::optional<std::filesystem::path> game;
        if (with_game) {
            game = dir / "game";
            test::write_fake_game(*game, {"WHEAT"});
            // Gives the game's wheat a calendar, so the run with a game folder has periods to
            // find.
            test::write_bytes(*game / "data/foliage/wheat/wheat.xml",
                              fruit_foliage_xml("WHEAT", 8, "", test::sample_seasonal));
        }
        test::write_content_map(dir / "map", crop_rows_map());
        const test::LocatedContentMap located = test::locate_content_map(dir / "map", game);
        auto rows = list_crop_rows(located.files, scanned_pack());
        ASSERT_TRUE(rows) << rows.error().message();
        const std::vector<CropRow> expected = expected_rows(with_game);
        // Must stop the test on a mismatch, because the loop indexes the rows by the expected
        // size.
        ASSERT_EQ(rows->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].layer_name);
            EXPECT_EQ((*rows)[i], expected[i]);
        }
    }
}

// The layer with the most types wins, and on a tie the later one. A layer whose type-index channel
// count is 0 is not considered, even with two types. Having no crop layer is a success with no
// rows; only an i3d that cannot be parsed is an error.
TEST(CropRows, ComeFromTheCropLayerAndFailOnlyOnTheI3d) {
    const struct {
        const char* what;
        std::string i3d_body;
        bool fails;
        std::vector<std::string> layer_names;
    } cases[] = {
        {"no foliage layer", "<Files/><Scene/>", false, {}},
        {"no type-index channel", test::foliage_i3d_body({{0, {{"a", ""}, {"b", ""}}}}), false, {}},
        {"a tie: the later layer",
         test::foliage_i3d_body({{4, {{"a", ""}, {"b", ""}}}, {5, {{"c", ""}, {"d", ""}}}}),
         false,
         {"c", "d"}},
        {"the most types", test::foliage_i3d_body({{4, {{"a", ""}, {"b", ""}}}, {5, {{"c", ""}}}}), false, {"a", "b"}},
        {"a broken i3d", "<Scene>", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ContentMap parts;
        parts.i3d_body = c.i3d_body;
        test::write_content_map(dir.path(), parts);
        const test::LocatedContentMap located = test::locate_content_map(dir.path());
        auto rows = list_crop_rows(located.files, Pack{});
        ASSERT_EQ(!rows, c.fails);
        // The expected failure has been confirmed by now, and there are no rows to read.
        if (!rows) continue;
        std::vector<std::string> names;
        for (const CropRow& r : *rows) names.push_back(r.layer_name);
        EXPECT_EQ(names, c.layer_names);
    }
}

TEST(CropRows, WriteEveryFieldInOrderWithAbsentValuesAsNull) {
    CropRow with_item = row(3, "myCrop", "MYCROP", "custom", true, "foliage/a.xml", 6);
    with_item.key = "crop:MYCROP";
    with_item.title = "My crop";
    with_item.vehicles = {"harvester"};
    with_item.planting = flags({0});
    const CropRow without = row(1, "wheat", "WHEAT", "base", true, "$data/w.xml", std::nullopt);
    nlohmann::ordered_json a = with_item;
    // Absent channels and key become null, while an absent title stays an empty string and no
    // vehicles an empty array.
    nlohmann::ordered_json b = without;
    // Eleven flags; the first of the twelve is written out in each expected text, so that it can
    // be true for planting.
    const std::string f = "false,false,false,false,false,false,false,false,false,false,false";
    EXPECT_EQ(a.dump(), R"({"index":3,"layer_name":"myCrop","name":"MYCROP","title":"My crop","origin":"custom",)"
                        R"("fruit":true,"xml":"foliage/a.xml","state_channels":6,"planting":[true,)" +
                            f + R"(],"harvest":[false,)" + f + R"(],"key":"crop:MYCROP","vehicles":["harvester"]})");
    EXPECT_EQ(b.dump(), R"({"index":1,"layer_name":"wheat","name":"WHEAT","title":"","origin":"base",)"
                        R"("fruit":true,"xml":"$data/w.xml","state_channels":null,"planting":[false,)" +
                            f + R"(],"harvest":[false,)" + f + R"(],"key":null,"vehicles":[]})");
}

}  // namespace
}  // namespace vrn
