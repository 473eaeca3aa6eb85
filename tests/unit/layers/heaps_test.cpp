#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/formats/gdm.hpp"
#include "core/layers/heaps.hpp"
#include "core/store/backup.hpp"
#include "support/gdmfix.hpp"
#include "support/tempdir.hpp"

using namespace vrn;
using namespace vrn::test;

namespace {

// A map with terrainDetailHeight of 6 type + 4 height channels (a stale copy in a comment).
struct HeapMap {
    TempDir dir;
    MapFiles files;
    std::string gdm = make_gdm(gdm_layout(1, 5, {6, 10}),
                               [](std::uint32_t x, std::uint32_t y) { return (x % 40) | (((x + y) % 16) << 6); });

    explicit HeapMap(const std::string& map_xml) {
        dir.write("modDesc.xml", "<modDesc/>");
        dir.write("maps/map.xml", map_xml);
        dir.write("maps/map.i3d",
                  "\xEF\xBB\xBF<i3D><Files><File fileId=\"3\" filename=\"data/densityMap_height.png\"/></Files>\n"
                  "<!-- <DetailLayer name=\"terrainDetailHeight\" numDensityMapChannels=\"2\"/> -->\n"
                  "<DetailLayer name=\"terrainDetailHeight\" densityMapId=\"3\" numDensityMapChannels=\"10\" "
                  "compressionChannels=\"6\" heightFirstChannel=\"6\" heightNumChannels=\"4\"/>\n</i3D>\n");
        dir.write("maps/data/densityMap_height.gdm", gdm);
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
    }
};

}  // namespace

TEST(HeapLayer, ReadsTheLiveEntryAndItsTargets) {
    HeapMap map("<map/>");
    auto layer = read_heap_layer(map.files);
    ASSERT_TRUE(layer) << layer.error().message();
    ASSERT_TRUE(*layer);
    const HeapLayer& h = **layer;
    EXPECT_EQ(h.num_channels, 10);
    EXPECT_EQ(h.type_bits, 6);
    EXPECT_EQ(h.height_bits, 4);
    EXPECT_EQ(h.list_bits, 6);
    EXPECT_FALSE(h.types_known);
    EXPECT_EQ(h.types, 48u);
    EXPECT_EQ(h.dimension, 64u);
    EXPECT_EQ(h.expand_options, (std::vector<LayerOption>{{7, 11, 127}, {8, 12, 255}}));
    EXPECT_TRUE(h.problems.empty());

    struct Case {
        std::uint8_t t, h, list;
        bool gdm_ok;
        std::vector<unsigned> offered;
    };
    const Case cases[] = {{5, 11, 5, true, {}}, {6, 4, 6, false, {}}, {6, 4, 7, true, {7, 8}}, {6, 4, 5, false, {6}}};
    for (const Case& c : cases) {
        std::vector<unsigned> got;
        for (const auto& o : heap_expand_options(c.t, c.h, c.list, c.gdm_ok)) got.push_back(o.type_bits);
        EXPECT_EQ(got, c.offered) << int(c.t) << "+" << int(c.h) << " list " << int(c.list);
    }
}

TEST(HeapWiden, RepacksRewritesAndCreatesAListWithoutOverwriting) {
    HeapMap map("\xEF\xBB\xBF<map>\n    <farmlands/>\n</map>\n");
    // Both names the list would take are taken by files the map does not name.
    map.dir.write("maps/densityMapHeightTypes.xml", "keep me");
    map.dir.write("maps/densityMapHeightTypes_heaps.xml", "keep me too");
    auto backup = begin_backup(map.dir / "backups", map.dir.path(), "Widen");
    ASSERT_TRUE(backup);

    auto bad = apply_expand_heaps(map.files, *backup, 9);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "9 heap type channels is not an allowed target (allowed: 7, 8).");

    auto report = apply_expand_heaps(map.files, *backup, 7);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->capacity, 127u);
    ASSERT_TRUE(report->convert);
    EXPECT_EQ(report->convert->to, (Layout{7, 4}));
    EXPECT_EQ(report->convert->pixels_verified, 64u * 64u);

    EXPECT_EQ(map.dir.read("maps/densityMapHeightTypes.xml"), "keep me");
    EXPECT_EQ(map.dir.read("maps/densityMapHeightTypes_heaps.xml"), "keep me too");
    const std::string list = map.dir.read("maps/densityMapHeightTypes_heaps_2.xml");
    EXPECT_NE(list.find("<densityMapHeightTypes firstChannel=\"0\" numChannels=\"7\">"), std::string::npos) << list;
    const std::string map_xml = map.dir.read("maps/map.xml");
    EXPECT_TRUE(map_xml.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(map_xml.find("<densityMapHeightTypes filename=\"maps/densityMapHeightTypes_heaps_2.xml\"/>"),
              std::string::npos)
        << map_xml;

    const std::string i3d = map.dir.read("maps/map.i3d");
    EXPECT_TRUE(i3d.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(i3d.find("<!-- <DetailLayer name=\"terrainDetailHeight\" numDensityMapChannels=\"2\"/> -->"), std::string::npos);
    EXPECT_NE(i3d.find("numDensityMapChannels=\"11\" compressionChannels=\"7\" heightFirstChannel=\"7\" "
                       "heightNumChannels=\"4\" combinedValuesChannels=\"0 7 0\"/>"),
              std::string::npos)
        << i3d;

    const auto old_px = decode_gdm_image(map.gdm).value();
    const auto new_px = decode_gdm_image(map.dir.read("maps/data/densityMap_height.gdm")).value();
    for (std::size_t i = 0; i < old_px.size(); ++i) ASSERT_EQ(new_px[i], (old_px[i] & 63u) | ((old_px[i] >> 6) << 7));

    // Rolling back puts every file back and removes the new list.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(map.dir.read("maps/data/densityMap_height.gdm"), map.gdm);
    EXPECT_FALSE(std::filesystem::exists(map.dir / "maps/densityMapHeightTypes_heaps_2.xml"));
}
