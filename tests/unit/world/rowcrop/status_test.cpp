/*
 * Generates small maps in temporary folders and checks what is reported about their crops, density
 * grids and notes. Most tests fill a RowcropMapSpec, let write_rowcrop_map turn it into files on
 * disk, and hand the returned MapFiles to build_rowcrop_status. Some overwrite one of those files
 * between the writing and the reading, so that order matters. The size and width rules are tested
 * by direct calls, without a map.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/world/rowcrop/resolution.hpp"
#include "core/world/rowcrop/status.hpp"
#include "support/formats/grle_files.hpp"
#include "support/world/row_crop_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::rowcrop_foliage_xml;
using test::RowcropCropFix;
using test::RowcropMapSpec;

// Describes the whole square with a single run of side * side cells, so a 4096 grid needs no large
// buffer. The widening to 64 bits comes before the multiplication; a side of 65536 would otherwise
// wrap to 0.
std::string one_run_grle(std::uint32_t side) {
    const test::GrleRun run{0, std::uint64_t{side} * side};
    return test::grle_file_from_runs(side, side, 1, std::span(&run, 1));
}

RowcropMapSpec mixed_map() {
    RowcropMapSpec spec;
    std::string soy = rowcrop_foliage_xml("soybean");
    // Replacing zero characters inserts the element in front of the found text. If that text were
    // missing, find would return npos and replace would throw. The blanks inside the width are
    // there to show that it is reported trimmed, as "0.75".
    soy.replace(soy.find("<foliageLayers>"), 0, "<thRowCropSystem spacingWidth=\" 0.75 \"/>\n    ");
    // A nullopt leaves the foliage file unwritten. Cotton's $data path is then reported as Game,
    // while grass, which names a file in the map, is reported as Missing.
    spec.crops = {
        {"maize", "foliage/maize/maize.xml", rowcrop_foliage_xml("maize")},
        {"cotton", "$data/foliage/cotton/cotton.xml", std::nullopt},
        {"soybean", "foliage/soybean/soybean.xml", soy},
        {"grass", "foliage/grass/grass.xml", std::nullopt},
    };
    spec.map_body += "  <fieldGround filename=\"maps/config/fieldGround.xml\"/>\n";
    // limeLevel and sprayLevel name one picture with different case and slashes, and it must be
    // listed once. The plain level element must not be listed at all. The lime picture holds text
    // that is no PNG, so reading it instead of the grle beside it would not give 4096.
    spec.files = {
        {"maps/config/fieldGround.xml",
         "<fieldGround>\n  <limeLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>\n"
         "  <sprayLevel filename=\"MAPS\\data\\infoLayer_LimeLevel.png\"/>\n"
         "  <plowLevel filename=\"maps/data/infoLayer_plowLevel.png\"/>\n"
         "  <rollerLevel filename=\"$data/maps/roller.png\"/>\n  <stubbleLevel filename=\"maps/data/none.png\"/>\n"
         "  <level filename=\"maps/data/ignored.png\"/>\n</fieldGround>\n"},
        {"maps/data/infoLayer_limeLevel.grle", one_run_grle(4096)},
        {"maps/data/infoLayer_limeLevel.png", "not read: the grle file comes first"},
    };
    return spec;
}

TEST(RowcropStatus, ReportsCropsGridsAndNotesOfAGeneratedMap) {
    test::TempDir dir;
    RowcropMapSpec spec = mixed_map();
    // One grey byte per pixel, 512 * 512 in all. The side of 512 differs from the other grids, so
    // the expected dimension must come from this picture.
    const std::vector<std::uint8_t> grey(512 * 512, 7);
    spec.files.emplace_back("maps/data/infoLayer_plowLevel.png", test::make_sample_png(512, 512, 1, grey));
    const MapFiles files = test::write_rowcrop_map(dir.path(), spec);

    auto status = build_rowcrop_status(files);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->map_size, 2048u);
    EXPECT_TRUE(status->enabled);
    // The grids the map has (1024) are smaller than both targets: for a map size of 2048 the
    // standard is 4096 and the row crop dimension 16384.
    EXPECT_EQ(status->dimension, 1024u);
    EXPECT_EQ(status->standard_dimension, 4096u);
    EXPECT_EQ(status->row_crop_dimension, 16384u);
    EXPECT_FALSE(status->game_dir);

    ASSERT_EQ(status->crops.size(), 4u);
    const CropInfo& maize = status->crops[0];
    EXPECT_EQ(maize.xml, "maps/foliage/maize/maize.xml");
    EXPECT_EQ(maize.source, RowcropSource::Map);
    EXPECT_EQ(maize.suggested, 0.75);
    EXPECT_EQ(maize.plant_separation, "0.12 0.12");
    EXPECT_FALSE(maize.tag);
    const CropInfo& cotton = status->crops[1];
    EXPECT_EQ(cotton.xml, "$data/foliage/cotton/cotton.xml");
    EXPECT_EQ(cotton.source, RowcropSource::Game);
    EXPECT_EQ(cotton.suggested, 1.0);
    EXPECT_FALSE(cotton.copy_bytes) << "no game folder";
    const CropInfo& soy = status->crops[2];
    EXPECT_EQ(soy.tag, "thRowCropSystem");
    EXPECT_EQ(soy.spacing_width, "0.75");
    // The tag sets just spacingWidth, so the absent length stays empty instead of becoming zero or
    // a copy of the width.
    EXPECT_FALSE(soy.spacing_length);
    EXPECT_EQ(status->crops[3].source, RowcropSource::Missing);
    EXPECT_FALSE(status->crops[3].suggested);

    // Copying the compared fields into tuples lets one comparison cover content, order and count,
    // so an extra or repeated grid fails too.
    std::vector<std::tuple<std::string, std::string, std::string, RowcropSource, std::optional<std::uint64_t>>> grids;
    for (const GridInfo& g : status->grids) grids.emplace_back(g.role, g.path, g.kind, g.source, g.dimension);
    using G = decltype(grids)::value_type;
    // The lime entry has the grle path although the xml names a png. The last two have no
    // dimension: one lies in a game folder that is not set, the other does not exist.
    EXPECT_EQ(grids, (std::vector<G>{
                         {"fruits", "maps/data/densityMap_fruits.gdm", "gdm", RowcropSource::Map, 1024},
                         {"weed", "maps/data/densityMap_weed.gdm", "gdm", RowcropSource::Map, 1024},
                         {"ground", "maps/data/densityMap_ground.gdm", "gdm", RowcropSource::Map, 1024},
                         {"info", "maps/data/infoLayer_limeLevel.grle", "grle", RowcropSource::Map, 4096},
                         {"info", "maps/data/infoLayer_plowLevel.png", "png", RowcropSource::Map, 512},
                         {"info", "$data/maps/roller.png", "png", RowcropSource::Game, std::nullopt},
                         {"info", "maps/data/none.png", "png", RowcropSource::Missing, std::nullopt},
                     }));
    // Cotton is the one crop counted; the missing grass file does not add to the number. Comparing
    // the whole vector also rules out further notes.
    EXPECT_EQ(status->notes,
              std::vector<std::string>{"1 of the crops use the base game's own foliage file, which is never changed. "
                                       "Planting one of them in rows copies the crop's files into the map first - set "
                                       "the game folder in Settings for that."});
}

TEST(RowcropStatus, BaseGameCropsAreMeasuredInTheGameFolder) {
    test::TempDir dir;
    MapFiles files = test::write_rowcrop_map(dir / "mod", mixed_map());
    files.game_dir = test::write_rowcrop_game(dir / "game", {"cotton"});
    const RowcropStatus status = build_rowcrop_status(files).value();
    // The copy size is 1500 bytes more than the foliage xml, so the measure takes in more than
    // that one file.
    const std::uint64_t expected = fs::file_size(dir / "game/data/foliage/cotton/cotton.xml") + 1500;
    EXPECT_EQ(status.crops[1].copy_bytes, expected);
    EXPECT_EQ(status.crops[1].plant_separation, "0.12 0.12") << "read from the base game's file";
    EXPECT_TRUE(status.game_dir);
    // With the game folder set, the note ends before the request to set it.
    EXPECT_TRUE(status.notes.back().ends_with("copies the crop's files into the map first."));
}

TEST(RowcropStatus, AFoliageFileOutsideTheModIsNeverTheMapsOwn) {
    test::TempDir dir;
    RowcropMapSpec spec;
    spec.crops = {{"maize", "../../elsewhere/maize.xml", std::nullopt}};
    // The path is taken from the maps folder, so mod/maps/../../elsewhere leads to this file. It
    // exists, which makes its place the reason for the Outside result and not its absence.
    test::write_bytes(dir / "elsewhere/maize.xml", rowcrop_foliage_xml("maize"));
    const MapFiles files = test::write_rowcrop_map(dir / "mod", spec);
    const RowcropState state = read_rowcrop_state(files).value();
    ASSERT_EQ(state.crops.size(), 1u);
    EXPECT_EQ(state.crops[0].source, RowcropSource::Outside);
    EXPECT_FALSE(state.crops[0].local_file);
    EXPECT_EQ(state.crops[0].xml, "../../elsewhere/maize.xml");
}

TEST(RowcropStatus, WithoutACropLayerTheWeedLayerIsStillFound) {
    test::TempDir dir;
    RowcropMapSpec spec;
    spec.map_body = "  <fieldGround filename=\"$data/maps/fieldGround.xml\"/>\n";
    const MapFiles files = test::write_rowcrop_map(dir.path(), spec);
    // No foliage layer has type-index channels.
    std::string i3d = test::read_bytes(files.map_i3d);
    // Each pass changes the first match. A text that is not found makes replace throw, so a change
    // in the generated i3d cannot quietly leave the channels in place.
    for (std::string_view bits : {"numTypeIndexChannels=\"5\"", "numTypeIndexChannels=\"1\""})
        i3d.replace(i3d.find(bits), bits.size(), "numTypeIndexChannels=\"0\"");
    test::write_bytes(files.map_i3d, i3d);
    const RowcropStatus status = build_rowcrop_status(files).value();
    EXPECT_TRUE(status.crops.empty());
    EXPECT_FALSE(status.dimension);
    ASSERT_FALSE(status.grids.empty());
    EXPECT_EQ(status.grids[0].role, "weed");
    EXPECT_EQ(status.notes.at(0), "The map i3d has no foliage layer that holds crops.");
    EXPECT_EQ(status.notes.at(1),
              "The field info layers (lime, spray, plow level) are the base game's and stay as they are.");
}

TEST(RowcropStatus, OnlyTheMapXmlAndTheI3dCanFailIt) {
    test::TempDir dir;
    const MapFiles files = test::write_rowcrop_map(dir.path(), mixed_map());
    test::write_bytes(files.map_xml, "<map");
    EXPECT_TRUE(build_rowcrop_status(files).error().message().starts_with("XML: map.xml")) << "map xml";
    test::write_bytes(files.map_i3d, "<i3D>");
    EXPECT_FALSE(build_rowcrop_status(files));
}

TEST(RowcropStatus, SizesWidthsAndSuggestions) {
    // Blanks and a plus sign are accepted around digits. A negative, unreadable or overflowing
    // width falls back to 2048, as does a missing one, while 1000 is kept without rounding.
    const std::pair<std::optional<std::string_view>, std::uint64_t> widths[] = {
        {std::nullopt, 2048}, {"-4096", 2048}, {"abc", 2048},
        {" +4096 ", 4096},    {"+", 2048},     {"99999999999999999999999", 2048},
        {"1000", 1000},
    };
    for (const auto& [width, size] : widths) EXPECT_EQ(map_size_from_width(width), size) << width.value_or("none");
    // The rows fit the smallest power of two that is at least twice the size, held between 1024
    // and 16384. For example 3000 doubles to 6000 and gives 8192, 4097 just passes that step, and
    // 10000 meets the upper bound.
    const std::pair<std::uint64_t, std::uint64_t> sides[] = {
        {0, 1024}, {500, 1024}, {1000, 2048}, {2048, 4096}, {3000, 8192}, {4096, 8192}, {4097, 16384}, {10000, 16384},
    };
    for (const auto& [size, side] : sides) EXPECT_EQ(standard_dimension_for(size), side) << size;
    // Names match whatever their case, and a crop without a suggestion gives nullopt, not a
    // default width.
    const std::pair<std::string_view, std::optional<double>> crops[] = {
        {"Cotton", 1.0}, {"SoyBean", 0.75}, {"popcorn", 0.75}, {"sugarBeet", 0.75}, {"grass", std::nullopt},
    };
    for (const auto& [name, width] : crops) EXPECT_EQ(suggested_row_width(name), width) << name;
}

TEST(RowcropStatus, SeveralMapsOfOneModAreNamedInANote) {
    test::TempDir dir;
    const MapFiles files = test::write_rowcrop_map(dir.path(), {});
    test::write_bytes(
        files.mod_dir / "modDesc.xml",
        "<modDesc><maps><map configFilename=\"a.xml\"/><map configFilename=\"b.xml\"/><map/></maps></modDesc>");
    // Three map elements are written, but the one without configFilename is not counted, hence "2
    // maps".
    EXPECT_EQ(
        build_rowcrop_status(files).value().notes,
        std::vector<std::string>{"This mod holds 2 maps. Everything here is about \"Row Farm\" (maps/map.xml), the "
                                 "one picked at the top; the others are not changed, apart from files they share "
                                 "with it."});
}

}  // namespace
}  // namespace vrn
