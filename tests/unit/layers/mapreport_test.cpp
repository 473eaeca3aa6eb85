/*
 * Checks the overview report that map_info_report builds from a map folder on disk and a MapInfo
 * in memory. The report tests first write a model map into a temporary folder, then add or
 * overwrite files in it, and only then ask for the report, because its contents depend on what is
 * on the disk at that call. Rows are looked up by the texts a reader sees, with separate checks
 * for the keys. Two smaller tests cover the JSON form of a group and the counting of farmland
 * elements.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/layers/foliage.hpp"
#include "core/layers/map.hpp"
#include "core/store/mapfiles.hpp"
#include "support/maps/model_map.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The pointer leads into the vector passed in, so that vector must outlive it. Null means that no
// group has the title, which the tests also use to check absence.
const OverviewGroup* group(const std::vector<OverviewGroup>& groups, std::string_view title) {
    for (const OverviewGroup& g : groups) {
        if (g.title == title) return &g;
    }
    return nullptr;
}

// A missing group and a missing label both give nullopt, so comparing the result with a text fails
// the expectation without a crash. If a label occurs twice, the first row wins.
std::optional<std::string> row(const std::vector<OverviewGroup>& groups, std::string_view title,
                               std::string_view label) {
    if (const OverviewGroup* g = group(groups, title)) {
        for (const OverviewRow& r : g->rows) {
            if (r.label == label) return r.value;
        }
    }
    return std::nullopt;
}

FoliageLayer layer(std::string file_ref, std::uint8_t type_bits, std::uint8_t state_bits, std::size_t types,
                   std::optional<std::uint64_t> dimension) {
    FoliageLayer l;
    l.file_ref = std::move(file_ref);
    l.type_bits = type_bits;
    l.state_bits = state_bits;
    l.num_channels = static_cast<std::uint8_t>(type_bits + state_bits);
    // 5 type bits give 32 - 1 = 31, the number expected later in "2 of 31 foliage types". Without
    // type bits the capacity is 1.
    l.capacity = type_bits ? (1u << type_bits) - 1 : 1;
    for (std::size_t i = 0; i < types; ++i)
        l.types.push_back({static_cast<std::uint32_t>(i + 1), "t" + std::to_string(i), "", {}});
    // Without a dimension the layer carries no density map file info at all.
    if (dimension) l.gdm = GdmFileInfo{"x.gdm", 10, *dimension, l.num_channels, {}};
    return l;
}

}  // namespace

TEST(MapReport, GroupsOfTheModelMap) {
    TempDir tmp;
    test::write_model_map(tmp.path());
    tmp.write("maps/data/height.png", test::make_png(5, 3, {0, 0, 0, 255}));
    tmp.write("README", std::string(2048, 'r'));
    // A name that is only a leading dot and text has no extension, so this byte is counted with
    // README: 2048 + 1 bytes in 2 files, shown as "2 KB".
    tmp.write(".gitignore", "x");
    // The XML comment between the two elements must not be counted, so the expected number is 2.
    tmp.write("maps/defaults/placeables.xml", "<placeables><placeable/><!-- x --><placeable/></placeables>");
    MapFiles files = test::model_map_files(tmp.path());
    // One list per outcome: a file that exists, one that is gone, and one under $data. The last is
    // not created here either, so $data has to be recognised before the file is reported missing.
    files.default_lists = {{"placeables", tmp / "maps/defaults/placeables.xml"},
                           {"vehicles", tmp / "maps/defaults/gone.xml"},
                           {"items", tmp / "$data/maps/items.xml"}};
    MapInfo info;
    info.layers = {layer("data/densityMap_fruits.png", 5, 5, 2, 4096),
                   layer("maps\\data\\densityMap_x.gdm", 0, 4, 0, 8192)};
    auto report = map_info_report(files, info);
    ASSERT_TRUE(report) << report.error().message();
    const auto& g = *report;

    std::vector<std::string> titles;
    for (const OverviewGroup& x : g) titles.push_back(x.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Mod", "Terrain", "Foliage", "Content", "Files",
                                                "Map settings (map.xml)", "Extra fruit types (map.xml)"}));
    EXPECT_EQ(row(g, "Mod", "Title"), "Model Map");
    EXPECT_EQ(row(g, "Mod", "Multiplayer"), "Not declared");
    EXPECT_EQ(row(g, "Terrain", "Map size"), "2048 x 2048 m");
    EXPECT_EQ(row(g, "Terrain", "Height map"), "5 x 3 px");
    EXPECT_EQ(row(g, "Terrain", "Units per pixel"), "2");
    EXPECT_EQ(row(g, "Terrain", "Ground texture layers"), "2");
    EXPECT_EQ(row(g, "Terrain", "Info layers"), "1");
    EXPECT_EQ(row(g, "Terrain", "terrainDetail channels"), "10");
    // The two layers have dimensions 4096 and 8192, and this single row is expected to show 8192.
    EXPECT_EQ(row(g, "Terrain", "Density map resolution"), "8,192 x 8,192 px");
    EXPECT_EQ(row(g, "Foliage", "densityMap_fruits"), "2 of 31 foliage types, 5 type + 5 state channels");
    // With 0 type bits there is no type count to show, so the row has "-" and the 4 channels
    // alone. The backslash reference stays whole as the label, while the one with slashes is cut
    // to its stem.
    EXPECT_EQ(row(g, "Foliage", "maps\\data\\densityMap_x.gdm"), "-, 4 channels");
    EXPECT_EQ(row(g, "Foliage", "Game limit"), "63 fruit types, 6 type-index channels");
    EXPECT_EQ(row(g, "Content", "Farmlands"), "2");
    EXPECT_EQ(row(g, "Content", "Fields (i3d)"), "2");
    EXPECT_EQ(row(g, "Content", "Default placeables"), "2");
    EXPECT_EQ(row(g, "Content", "Default vehicles"), "file missing");
    EXPECT_EQ(row(g, "Content", "Default items"), "the game's own list");
    EXPECT_EQ(row(g, "Content", "Shapes in i3d"), "1");
    EXPECT_EQ(row(g, "Content", "Transform groups in i3d"), "3");
    EXPECT_EQ(row(g, "Content", "Files referenced by i3d"), "3");
    // Written without a thousands separator, unlike the density map resolution.
    EXPECT_EQ(row(g, "Content", "Max trees"), "5000");
    EXPECT_EQ(row(g, "Files", ".(none)"), "2 files, 2 KB");
    EXPECT_EQ(row(g, "Files", ".png"), "1 file, 80 B");
    EXPECT_EQ(group(g, "Map settings (map.xml)")->rows,
              (std::vector<OverviewRow>{{"farmlands", "maps/config/farmlands.xml", ""}}));
    EXPECT_EQ(row(g, "Extra fruit types (map.xml)", "fruitType"), "maps/foliage/old/old.xml");

    // The front end finds groups and rows by key, never by their titles and labels.
    std::vector<std::string> keys;
    for (const OverviewGroup& x : g) keys.push_back(x.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mod", "terrain", "foliage", "content", "files", "map_settings",
                                              "fruit_types"}));
    const std::pair<const char*, const char*> keyed[] = {
        {"Map size", "map_size"},           {"Farmlands", "farmlands"},
        {"Fields (i3d)", "fields"},         {"Default placeables", "default_placeables"},
        {"Default items", "default_items"}, {"Files", "files"},
        {"Unpacked size", "unpacked_size"}, {"Multiplayer", "multiplayer"}};
    for (const auto& [label, key] : keyed) {
        bool found = false;
        for (const OverviewGroup& x : g) {
            // The label may sit in any group, so a match found once is kept while the rest are
            // searched.
            for (const OverviewRow& r : x.rows) found = found || (r.label == label && r.key == key);
        }
        EXPECT_TRUE(found) << label;
    }
    for (const OverviewGroup& x : g) {
        // A new set for each group: a key must be unique within its group, but two groups may
        // share one. Empty keys are skipped because several rows can have none.
        std::set<std::string> seen;
        for (const OverviewRow& r : x.rows) {
            if (!r.key.empty()) {
                EXPECT_TRUE(seen.insert(r.key).second) << x.key << ": " << r.key;
            }
        }
    }
    for (const OverviewRow& r : group(g, "Foliage")->rows) {
        if (r.label != "Game limit") {
            EXPECT_EQ(r.key, "") << "a row per layer has no key: " << r.label;
        }
    }
}

TEST(MapReport, JsonKeepsTheRowArraysAndAddsKeys) {
    const OverviewGroup g{
        "Terrain", "terrain", {{"Map size", "2 x 2 m", "map_size"}, {"terrainDetail channels", "10", ""}}};
    const nlohmann::ordered_json j = g;
    // Each row stays a pair of label and value, and row_keys runs parallel to rows by index. A row
    // without a key therefore still needs its "" entry, or later keys would shift. The ordered
    // JSON type keeps the members in insertion order, which makes the text comparable.
    EXPECT_EQ(j.dump(), R"({"title":"Terrain","rows":[["Map size","2 x 2 m"],["terrainDetail channels","10"]],)"
                        R"("row_keys":["map_size",""],"key":"terrain"})");
}

TEST(MapReport, MissingPartsDropRowsOnly) {
    TempDir tmp;
    test::write_model_map(tmp.path());
    const MapFiles files = test::model_map_files(tmp.path());
    // The paths were collected before this overwrite, and the report reads the new contents
    // through them. The scene is valid but empty, so rows disappear without an error.
    tmp.write("maps/map.i3d", "<i3D><Scene/></i3D>");
    // Only the height is given, hence "? x 10 m". The farmlands file lies under $data, so its
    // count is dropped while the setting itself is still listed.
    tmp.write("maps/map.xml", "<map height=\"10\"><farmlands filename=\"$data/farmlands.xml\"/></map>");
    // Makes f.a with 1000 bytes up to f.j with 10000 bytes, each with its own extension.
    for (int i = 0; i < 10; ++i) tmp.write("f." + std::string(1, char('a' + i)), std::string(1000 * (i + 1), 'x'));
    auto report = map_info_report(files, MapInfo{});
    ASSERT_TRUE(report);
    EXPECT_EQ(group(*report, "Terrain")->rows, (std::vector<OverviewRow>{{"Map size", "? x 10 m", "map_size"}}));
    EXPECT_FALSE(row(*report, "Content", "Farmlands"));
    EXPECT_FALSE(row(*report, "Content", "Fields (i3d)"));
    EXPECT_FALSE(group(*report, "Extra fruit types (map.xml)"));
    EXPECT_TRUE(group(*report, "Map settings (map.xml)"));
    // At least twelve extensions exist, .a to .j plus .i3d and .xml, but only eight rows may
    // follow the two leading ones. The first of them is .j, the largest of the ten files.
    EXPECT_EQ(group(*report, "Files")->rows.size(), 2u + 8u);
    EXPECT_EQ(group(*report, "Files")->rows[2].label, ".j");

    // An unclosed element is not a missing part: the whole report fails, and the message must name
    // the file.
    tmp.write("maps/map.i3d", "<i3D>");
    auto broken = map_info_report(files, MapInfo{});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, CoreError::Kind::Xml);
    EXPECT_NE(broken.error().message().find("map.i3d"), std::string::npos);
}

TEST(MapReport, CountsFarmlandElementsInTheWholeSubtree) {
    // Matching names lie at the root, directly in the list, inside another element and with a
    // capital F. Counting both the root and the capitalised one would give 4, not 3.
    auto doc = parse_xml("<farmland><farmlands><farmland/><x><farmland/></x><Farmland/></farmlands></farmland>", "t");
    ASSERT_TRUE(doc);
    EXPECT_EQ(count_farmland_elements(doc->root()), 3u);
}
