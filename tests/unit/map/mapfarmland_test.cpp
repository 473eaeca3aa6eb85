/*
 * Checks how a map's farmlands are read: the entry list in farmlands.xml, the id picture called
 * the layer, and the pixel count per id. Each test builds a small map on disk through FarmMap,
 * whose constructor writes map.xml and map.i3d; the test then adds farmlands.xml and a layer file
 * before it calls a reader. A PNG layer is read directly, while a .grle layer goes through a
 * converter program and its result is cached. Results nest: the outer level tells error from
 * success, the inner one tells whether the map has farmlands at all.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/map/farmland.hpp"
#include "core/store/mapfiles.hpp"
#include "support/formats/grle_files.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A map folder on disk plus the MapFiles that point into it. The paths are built from tmp, so tmp
// has to be declared, and thus constructed, before the constructor body uses it.
struct FarmMap {
    TempDir tmp;
    MapFiles files;
    // Path of the test converter, set by the build as a macro. The tests hand it PNG bytes under a
    // .grle name, and the content FAIL makes it report an error.
    fs::path converter = VRN_FAKE_GRLECONVERT;
    FarmMap() {
        files.mod_dir = tmp / "map";
        files.map_xml = tmp / "map/maps/map.xml";
        files.map_i3d = tmp / "map/maps/map.i3d";
        tmp.write("map/maps/map.xml", "<map><farmlands filename=\"maps/farmlands.xml\"/></map>");
        // Eight channels is the default; a test that wants another depth calls declare_channels
        // again, which overwrites the i3d.
        declare_channels(8);
    }
    // The map i3d's farmland info layer, of that many channels.
    void declare_channels(int channels) {
        // File id 3 ties the InfoLayer to its File entry. The file name is relative to the i3d's
        // own folder, so it stands for map/maps/data/infoLayer_farmlands.png.
        tmp.write("map/maps/map.i3d",
                  "<i3D><Files><File fileId=\"3\" filename=\"data/infoLayer_farmlands.png\"/></Files>"
                  "<Scene><InfoLayer name=\"farmlands\" fileId=\"3\" numChannels=\"" +
                      std::to_string(channels) + "\"/></Scene></i3D>");
    }
    void farmlands(std::string_view text) { tmp.write("map/maps/farmlands.xml", text); }
    // A layer picture whose red bytes are the ids.
    std::string ids_png(std::vector<std::uint8_t> ids) {
        // One row, one pixel per id, four bytes per pixel starting at zero, so green and blue stay
        // 0.
        Rgba8Image img{static_cast<std::uint32_t>(ids.size()), 1, std::vector<std::uint8_t>(ids.size() * 4, 0)};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            img.pixels[i * 4] = ids[i];
            img.pixels[i * 4 + 3] = 255;
        }
        return test::make_png(img);
    }
    // The converter's picture of a layer of more than 8 channels: 8-bit RGB, id = R + 256 G.
    static std::string wide_png(const std::vector<std::uint16_t>& ids) {
        std::vector<std::uint8_t> rgb;
        // The low byte goes to red and the high byte to green: id 300 becomes the pixel 44, 1, 0,
        // since 44 + 256 * 1 = 300.
        for (std::uint16_t id : ids) rgb.insert(rgb.end(), {std::uint8_t(id & 0xFF), std::uint8_t(id >> 8), 0});
        return test::make_sample_png(static_cast<std::uint32_t>(ids.size()), 1, 3, rgb);
    }
    // One grey sample per pixel, and the sample itself is the id.
    static std::string grey_png(const std::vector<std::uint8_t>& ids) {
        return test::make_sample_png(static_cast<std::uint32_t>(ids.size()), 1, 1, ids);
    }
    // Number of conversions made of one layer file, taken from the lines of the .runs file beside
    // it. Without such a file the stream fails to open and the result is 0.
    int runs(std::string_view rel) {
        std::ifstream in(tmp / (std::string(rel) + ".runs"));
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

}  // namespace

// Four farmland elements give three entries. Id "x" is dropped, " +2 " is read as 2 and stays as a
// second entry with that id, and "True" does not count as true.
TEST(Farmlands, EntriesSkipBadIdsAndKeepDefaults) {
    FarmMap m;
    m.farmlands(
        "<map><farmlands pricePerHa=\"5e4\" densityMapFilename=\"maps/data/farmlands.png\">"
        "<farmland id=\"1\" priceScale=\"1.5\" npcName=\"BOB\" defaultFarmProperty=\"true\"/>"
        "<farmland id=\"2\"/><farmland id=\"x\"/><farmland id=\" +2 \" defaultFarmProperty=\"True\"/></farmlands></map>");
    auto xml = read_farmlands_xml(m.files);
    ASSERT_TRUE(xml && *xml) << (xml ? "none" : xml.error().message());
    const auto& e = (*xml)->entries;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].price_scale, 1.5);
    EXPECT_EQ(e[0].npc_name, "BOB");
    EXPECT_TRUE(e[0].default_farm_property);
    EXPECT_EQ(e[1].price_scale, 1);
    EXPECT_EQ(e[2].id, 2u);
    EXPECT_FALSE(e[2].default_farm_property);
    EXPECT_EQ((*xml)->price_per_ha, 50000);
    EXPECT_EQ((*xml)->layer, std::nullopt);  // neither the png nor a grle exists yet

    // Empty files are enough here because only their existence matters for choosing the layer.
    // Once both exist the .grle wins, although the attribute names the .png.
    m.tmp.write("map/maps/data/farmlands.png", "");
    EXPECT_EQ((*read_farmlands_xml(m.files))->layer, m.tmp / "map/maps/data/farmlands.png");
    m.tmp.write("map/maps/data/farmlands.grle", "");
    EXPECT_EQ((*read_farmlands_xml(m.files))->layer, m.tmp / "map/maps/data/farmlands.grle");

    // A farmlands file that does not exist is a success without a value, whereas broken XML
    // further down is an error.
    m.tmp.write("map/maps/map.xml", "<map><farmlands filename=\"maps/none.xml\"/></map>");
    EXPECT_FALSE(*read_farmlands_xml(m.files));
    m.tmp.write("map/maps/map.xml", "<map><farmlands filename=\"maps/farmlands.xml\"/></map>");
    m.farmlands("<map><farmlands>");
    EXPECT_FALSE(read_farmlands_xml(m.files));
}

TEST(Farmlands, UsageCountsThePixelsOfThePngLayer) {
    FarmMap m;
    m.farmlands("<map><farmlands infoLayer=\"farmlands\"><farmland id=\"3\"/><farmland id=\"1\"/></farmlands></map>");
    m.tmp.write("map/maps/data/infoLayer_farmlands.png", m.ids_png({0, 3, 3}));
    // The converter path leads nowhere, which shows that a PNG layer does not need it.
    auto usage = read_farmland_usage(m.files, m.tmp / "no-converter", m.tmp / "scratch");
    ASSERT_TRUE(usage && *usage);
    // The ids keep the order of the XML, 3 before 1, and are not sorted.
    EXPECT_EQ((*usage)->ids, (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ((*usage)->layer, m.tmp / "map/maps/data/infoLayer_farmlands.png");
    ASSERT_TRUE((*usage)->counts);
    // The counts are indexed by id. Pixels of id 0 are counted too, and id 1 is listed in the XML
    // but covers no pixel.
    EXPECT_EQ((*(*usage)->counts)[0], 1u);
    EXPECT_EQ((*(*usage)->counts)[3], 2u);
    EXPECT_EQ((*(*usage)->counts)[1], 0u);
    EXPECT_FALSE((*usage)->note);
}

TEST(Farmlands, WideLayersCountIdsUpTo255AndNameTheOthers) {
    // The real map's layer: 9 channels, ids 1 to 12 and 100.
    std::vector<std::uint16_t> real_ids = {100};
    // Id 100 covers one pixel and the ids 0 to 12 cover two each.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> real_counts = {{100, 1}};
    for (std::uint16_t id = 0; id <= 12; ++id) {
        real_ids.insert(real_ids.end(), {id, id});
        real_counts.push_back({id, 2});
    }
    // Ten ids above 255, two more than the note spells out, so it ends in "and 2 more".
    std::vector<std::uint16_t> many_above = {1};
    for (std::uint16_t id = 1000; id < 1010; ++id) many_above.push_back(id);
    struct Case {
        const char* name;
        const char* layer;  // the file beside the i3d's "data/infoLayer_farmlands.png"
        int channels;
        std::string picture;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> counts;  // id, pixels; others 0
        std::optional<std::string> note;
    };
    // The declared channels decide how a colour pixel is read. Id 258 is stored as 2, 1, 0: with 9
    // channels it is 258 and lands in the note, with 8 channels only red counts and it becomes a
    // third pixel of id 2. The note names each high id once in rising order, so 300, 256, 300
    // gives "256, 300".
    const Case cases[] = {
        {"converted, the real map's ids", "grle", 9, FarmMap::wide_png(real_ids), real_counts, std::nullopt},
        {"converted, ids above 255",
         "grle",
         9,
         FarmMap::wide_png({3, 300, 256, 3, 300, 0}),
         {{0, 1}, {3, 2}},
         "the farmland layer has ids above 255, which the app cannot count yet: 256, 300"},
        {"converted, many ids above 255",
         "grle",
         16,
         FarmMap::wide_png(many_above),
         {{1, 1}},
         "the farmland layer has ids above 255, which the app cannot count yet: "
         "1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007 and 2 more"},
        {"converted 8-channel layer, grey",
         "grle",
         8,
         FarmMap::grey_png({100, 5, 100}),
         {{5, 1}, {100, 2}},
         std::nullopt},
        {"PNG layer of 9 channels",
         "png",
         9,
         FarmMap::wide_png({2, 258, 2}),
         {{2, 2}},
         "the farmland layer has ids above 255, which the app cannot count yet: 258"},
        {"colour PNG layer of 8 channels: red only", "png", 8, FarmMap::wide_png({2, 258, 2}), {{2, 3}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FarmMap m;
        m.declare_channels(c.channels);
        m.farmlands("<map><farmlands infoLayer=\"farmlands\"><farmland id=\"1\"/></farmlands></map>");
        m.tmp.write(std::string("map/maps/data/infoLayer_farmlands.") + c.layer, c.picture);
        auto usage = read_farmland_usage(m.files, m.converter, m.tmp / "scratch");
        ASSERT_TRUE(usage && *usage) << (usage ? "none" : usage.error().message());
        ASSERT_TRUE((*usage)->counts) << (*usage)->note.value_or("");
        // Starts at zero throughout, so the comparison also fails if an id above 255 spills into a
        // lower slot.
        std::array<std::uint64_t, 256> expected{};
        for (const auto& [id, pixels] : c.counts) expected[id] = pixels;
        EXPECT_EQ(*(*usage)->counts, expected);
        EXPECT_EQ((*usage)->note, c.note);
    }
}

TEST(Farmlands, GrleLayerGoesThroughTheConverterAndIsCached) {
    FarmMap m;
    m.farmlands(
        "<map><farmlands densityMapFilename=\"maps/data/farmlands.png\"><farmland id=\"1\"/></farmlands></map>");
    m.tmp.write("map/maps/data/farmlands.grle", m.ids_png({1, 1, 0, 7}));
    const fs::path layer = m.tmp / "map/maps/data/farmlands.grle";

    // A missing converter is no error: the usage is still returned, with a note in place of the
    // counts.
    auto missing = read_farmland_usage(m.files, m.tmp / "no-converter", m.tmp / "scratch");
    ASSERT_TRUE(missing && *missing);
    EXPECT_EQ((*missing)->note, "The built-in grleconvert is missing, so the farmland layer cannot be read.");

    auto first = read_farmland_layer(layer, m.converter, m.tmp / "scratch/farmmap");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ((*first)->ids, (std::vector<std::uint16_t>{1, 1, 0, 7}));
    EXPECT_TRUE(fs::is_empty(m.tmp / "scratch/farmmap"));  // the conversion's scratch folder went with it
    auto again = read_farmland_layer(layer, m.converter, m.tmp / "scratch/farmmap");
    ASSERT_TRUE(again);
    // The same pointer shows that the second call got the cached layer, and the run count below
    // confirms that nothing was converted again.
    EXPECT_EQ(again->get(), first->get());
    EXPECT_EQ(m.runs("map/maps/data/farmlands.grle"), 1);

    // The bytes stay the same and only the time stamp moves, yet the layer must be converted
    // again. Five seconds is enough to show even on a file system with coarse times.
    fs::last_write_time(layer, fs::last_write_time(layer) + std::chrono::seconds(5));
    ASSERT_TRUE(read_farmland_layer(layer, m.converter, m.tmp / "scratch/farmmap"));
    EXPECT_EQ(m.runs("map/maps/data/farmlands.grle"), 2);

    // The changed file must not be answered from the cache. The converter's own message ends the
    // error text, and the scratch folder is emptied after a failure as well.
    m.tmp.write("map/maps/data/farmlands.grle", "FAIL");
    EXPECT_EQ(read_farmland_layer(layer, m.converter, m.tmp / "scratch/farmmap").error().message(),
              "grleconvert could not read the farmland layer: cannot decode " + layer.string());
    EXPECT_TRUE(fs::is_empty(m.tmp / "scratch/farmmap"));
}
