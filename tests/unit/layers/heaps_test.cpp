/*
 * Builds small maps whose heap layer packs a type in the low bits and a height above it, then
 * checks how that layer is read, judged and widened. HeapMap writes the map with its i3d entry and
 * density map, and game_with_heap_types adds a game folder when a test needs the game's own type
 * list. Reading compares the i3d, the density map and the type lists, and the result decides which
 * widths are offered. Widening is tested as a plan that writes nothing and as a real change under
 * a backup, which has to be begun first and is used up by the rollback.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/heaps.hpp"
#include "core/store/backup.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using namespace vrn::test;

namespace {

constexpr const char* kSixAndFour =
    R"(numDensityMapChannels="10" compressionChannels="6" heightFirstChannel="6" heightNumChannels="4")";

std::string heap_gdm(std::uint8_t channels = 10) {
    // The type x % 40 fills bits 0-5 and the height bits 6-9. At (41, 10) the type is 1 and the
    // height 51 % 16 = 3, so the pixel is 1 | 3 << 6 = 193. Types stay below 40 and so fit in the
    // 6 type bits.
    return make_gdm(gdm_layout(1, 5, {6, channels}),
                    [](std::uint32_t x, std::uint32_t y) { return (x % 40) | (((x + y) % 16) << 6); });
}

// A map with terrainDetailHeight of 6 type + 4 height channels (a stale copy in a comment), or
// the channels given; `gdm` none leaves the density map out.
struct HeapMap {
    TempDir dir;
    MapFiles files;
    // The bytes as first written, kept so that a test can compare them with the file after a
    // change or a rollback. Empty when the map has no density map.
    std::string gdm;

    // files.game_dir is left unset, so the game's type list is unknown until a test sets it. The
    // density map is passed as bytes, which lets a test give one that does not match the i3d, or
    // one that cannot be read.
    explicit HeapMap(const std::string& map_xml, const std::string& channels = kSixAndFour,
                     std::optional<std::string> gdm_bytes = heap_gdm())
        : gdm(gdm_bytes.value_or("")) {
        dir.write("modDesc.xml", "<modDesc/>");
        dir.write("maps/map.xml", map_xml);
        // The byte-order mark and the commented-out entry with 2 channels have to survive an edit
        // of the live entry below them.
        dir.write("maps/map.i3d",
                  "\xEF\xBB\xBF<i3D><Files><File fileId=\"3\" filename=\"data/densityMap_height.png\"/></Files>\n"
                  "<!-- <DetailLayer name=\"terrainDetailHeight\" numDensityMapChannels=\"2\"/> -->\n"
                  "<DetailLayer name=\"terrainDetailHeight\" densityMapId=\"3\" " +
                      channels + "/>\n</i3D>\n");
        if (gdm_bytes) dir.write("maps/data/densityMap_height.gdm", gdm);
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
    }
};

// A game folder whose heap type list names `names` with its numChannels.
std::filesystem::path game_with_heap_types(const TempDir& game, const std::vector<std::string>& names,
                                           int channels = 6) {
    // With no names this gives a list that has a channel count but no types. The folder belongs to
    // the caller's TempDir, which has to outlive every use of the returned path.
    std::string list = "<map><densityMapHeightTypes numChannels=\"" + std::to_string(channels) + "\">";
    for (const std::string& n : names) list += "<densityMapHeightType fillTypeName=\"" + n + "\"/>";
    game.write("data/maps/maps_densityMapHeightTypes.xml", list + "</densityMapHeightTypes></map>");
    return game.path();
}

}  // namespace

TEST(HeapLayer, ReadsTheLiveEntryAndItsTargets) {
    HeapMap map("<map/>");
    auto layer = read_heap_layer(map.files);
    ASSERT_TRUE(layer) << layer.error().message();
    // There are two levels to check: the Result tells whether reading worked, and the value inside
    // it may be empty when the map has no heap layer.
    ASSERT_TRUE(*layer);
    const HeapLayer& h = **layer;
    EXPECT_EQ(h.num_channels, 10);
    EXPECT_EQ(h.type_bits, 6);
    EXPECT_EQ(h.height_bits, 4);
    // map.xml names no list and there is no game folder, so the list width is taken to be that of
    // the layer, and no mismatch is reported.
    EXPECT_EQ(h.list_bits, 6);
    EXPECT_FALSE(h.types_known);
    // The game's list cannot be read here, so the count is an estimate of 48, and types_known says
    // so.
    EXPECT_EQ(h.types, 48u);
    EXPECT_EQ(h.dimension, 64u);
    // Each option holds the type channels, the total and the number of types that fit. 7 type
    // channels with the 4 for height make 11, and 2^7 - 1 = 127.
    EXPECT_EQ(h.expand_options, (std::vector<LayerOption>{{7, 11, 127}, {8, 12, 255}}));
    EXPECT_TRUE(h.problems.empty());

    struct Case {
        std::uint8_t t, h, list;
        bool gdm_ok;
        std::vector<unsigned> offered;
    };
    // 5 + 11 already fill 16 channels, so no wider type is offered. Widening the layer needs a
    // usable density map to re-pack. A list narrower than the layer can be raised to the layer's
    // width without one, which is why the last case offers just 6.
    const Case cases[] = {{5, 11, 5, true, {}}, {6, 4, 6, false, {}}, {6, 4, 7, true, {7, 8}}, {6, 4, 5, false, {6}}};
    for (const Case& c : cases) {
        std::vector<unsigned> got;
        for (const auto& o : heap_expand_options(c.t, c.h, c.list, c.gdm_ok)) got.push_back(o.type_bits);
        EXPECT_EQ(got, c.offered) << int(c.t) << "+" << int(c.h) << " list " << int(c.list);
    }
}

// One widening from 6 to 7 type channels, followed through all the files it touches and then
// rolled back. The decoy files take the first two names for the new list, so the third has to be
// used.
TEST(HeapWiden, RepacksRewritesAndCreatesAListWithoutOverwriting) {
    HeapMap map("\xEF\xBB\xBF<map>\n    <farmlands/>\n</map>\n");
    // Both names the list would take are taken by files the map does not name.
    map.dir.write("maps/densityMapHeightTypes.xml", "keep me");
    map.dir.write("maps/densityMapHeightTypes_heaps.xml", "keep me too");
    auto backup = begin_backup(map.dir / "backups", map.dir.path(), "Widen");
    ASSERT_TRUE(backup);

    // The refusal leaves the backup usable, so the same one serves the accepted change below.
    auto bad = apply_expand_heaps(map.files, *backup, 9);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "9 heap type channels is not an allowed target (allowed: 7, 8).");

    auto report = apply_expand_heaps(map.files, *backup, 7);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->capacity, 127u);
    // convert is filled only when the density map was re-packed. The count of verified pixels has
    // to equal the full 64 by 64 map.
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
    EXPECT_NE(i3d.find("<!-- <DetailLayer name=\"terrainDetailHeight\" numDensityMapChannels=\"2\"/> -->"),
              std::string::npos);
    // The layer had no combinedValuesChannels, so the attribute is added, covering the 7 type
    // channels. The height starts right after them, at channel 7, and keeps its 4 channels.
    EXPECT_NE(i3d.find("numDensityMapChannels=\"11\" compressionChannels=\"7\" heightFirstChannel=\"7\" "
                       "heightNumChannels=\"4\" combinedValuesChannels=\"0 7 0\"/>"),
              std::string::npos)
        << i3d;

    const auto old_px = decode_gdm_image(map.gdm).value();
    const auto new_px = decode_gdm_image(map.dir.read("maps/data/densityMap_height.gdm")).value();
    // The type stays in the low 6 bits and the height moves up by one. Type 5 with height 3 is 197
    // before and 5 | 3 << 7 = 389 after; bit 6 stays 0, because no old type is above 63.
    for (std::size_t i = 0; i < old_px.size(); ++i) ASSERT_EQ(new_px[i], (old_px[i] & 63u) | ((old_px[i] >> 6) << 7));

    // Rolling back puts every file back and removes the new list.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(map.dir.read("maps/data/densityMap_height.gdm"), map.gdm);
    EXPECT_FALSE(std::filesystem::exists(map.dir / "maps/densityMapHeightTypes_heaps_2.xml"));
}

// Problems do not make reading fail: the layer comes back with its list of problems and the
// targets still open. Cases where the density map is missing, unreadable or of another layout can
// offer no wider layer, and neither can channels that do not add up.
TEST(HeapLayer, ProblemsComeInTheirOrderAndDecideTheTargets) {
    const std::string gdm_rel = "maps/data/densityMap_height.gdm";
    const auto pixel = [](std::uint32_t x, std::uint32_t) { return x % 40; };
    struct Case {
        const char* name;
        std::string channels;
        std::optional<std::string> gdm;
        std::optional<int> game_list;  // the game's numChannels; no game folder without one
        std::string map_xml;
        std::vector<std::string> problems;
        std::vector<unsigned> offered;
    };
    // A list that says 7 over a layer of 6 offers 7 and 8 but not 6, since the list is already
    // past that. A list that says 5 offers 6 as well, which raises just the list. Five channels
    // hold 2^5 - 1 = 31 types, fewer than the 48 assumed for a game list without names.
    const Case cases[] = {
        {"a density map of another layout",
         kSixAndFour,
         make_gdm(gdm_layout(1, 5, {6, 8}), pixel),
         std::nullopt,
         "<map/>",
         {gdm_rel + " has 8 channels but the i3d's terrainDetailHeight says 10. Open the map in GIANTS Editor and save "
                    "it, or put back the density map that goes with this i3d."},
         {}},
        {"a density map shorter than a header",
         kSixAndFour,
         std::string("!MDF"),
         std::nullopt,
         "<map/>",
         {gdm_rel + " could not be read as a density map."},
         {}},
        {"no density map",
         kSixAndFour,
         std::nullopt,
         std::nullopt,
         "<map/>",
         {gdm_rel + " was not found, so the heap layer cannot be widened."},
         {}},
        {"channels that do not add up",
         R"(numDensityMapChannels="12" compressionChannels="6" heightFirstChannel="6" heightNumChannels="4")",
         make_gdm(gdm_layout(1, 5, {6, 12}), pixel),
         std::nullopt,
         "<map/>",
         {"terrainDetailHeight has 12 channels, but 6 type and 4 height channels."},
         {}},
        {"the map's list wider than the layer",
         kSixAndFour,
         heap_gdm(),
         std::nullopt,
         R"(<map><densityMapHeightTypes numChannels="7"/></map>)",
         {"The heap type list says numChannels=\"7\" but terrainDetailHeight in the i3d has only 6 type channels, so "
          "heap types run into the heap height channels (the game warns that they overlap). Widen the layer to 7."},
         {7, 8}},
        // The game's list counts on 5 channels and names no types: about 48 do not fit in 31.
        {"the game's list narrower than the layer",
         kSixAndFour,
         heap_gdm(),
         5,
         "<map/>",
         {"terrainDetailHeight has 6 type channels, but the heap type list says numChannels=\"5\", so the game "
          "registers only 31 heap types.",
          "The game and the map have 48 heap types together, but only 31 fit. The rest cannot be tipped on the ground."},
         {6, 7, 8}},
        // The list alone can still be widened.
        {"a narrower list and no density map",
         kSixAndFour,
         std::nullopt,
         5,
         "<map/>",
         {gdm_rel + " was not found, so the heap layer cannot be widened.",
          "terrainDetailHeight has 6 type channels, but the heap type list says numChannels=\"5\", so the game "
          "registers only 31 heap types.",
          "The game and the map have 48 heap types together, but only 31 fit. The rest cannot be tipped on the ground."},
         {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapMap map(c.map_xml, c.channels, c.gdm);
        TempDir game;
        if (c.game_list) map.files.game_dir = game_with_heap_types(game, {}, *c.game_list);
        auto layer = read_heap_layer(map.files);
        ASSERT_TRUE(layer) << layer.error().message();
        ASSERT_TRUE(*layer);
        EXPECT_EQ((*layer)->problems, c.problems);
        std::vector<unsigned> offered;
        for (const auto& o : (*layer)->expand_options) offered.push_back(o.type_bits);
        EXPECT_EQ(offered, c.offered);
        // Tells only whether the file is there: it is true for the 4-byte file too, which cannot
        // be read as a density map.
        EXPECT_EQ((*layer)->gdm_found, c.gdm.has_value());
        // The only unreadable density map among the cases has 4 bytes, so the size is enough to
        // tell it apart. A map with another number of channels still has a readable header, and
        // its dimension and size are filled in.
        const bool header_read = c.gdm && c.gdm->size() > 8;
        EXPECT_EQ((*layer)->dimension.has_value(), header_read);
        EXPECT_EQ((*layer)->file_size.has_value(), header_read);
    }
}

TEST(HeapLayer, TheMapsOwnListAddsOnlyTheTypesTheGameLacks) {
    // Four entries but two types: names are compared without regard to case or outer spaces, so
    // the second is the same as wheat, and the entry without a name is skipped. The game's list
    // below has WHEAT, which leaves gravel as the one type the map adds.
    const std::string names =
        R"(<densityMapHeightType fillTypeName="wheat"/><densityMapHeightType fillTypeName=" WHEAT "/>)"
        R"(<densityMapHeightType fillTypeName="gravel"/><densityMapHeightType/>)";
    struct Case {
        const char* name;
        std::string map_xml;
        std::optional<std::string> list_file;
        std::uint64_t map_types;
    };
    const Case cases[] = {
        {"a file of its own", R"(<map><densityMapHeightTypes filename="maps/heapTypes.xml"/></map>)",
         "maps/heapTypes.xml", 1},
        {"written inside map.xml", "<map><densityMapHeightTypes>" + names + "</densityMapHeightTypes></map>",
         "maps/map.xml", 1},
        {"the game's file",
         R"(<map><densityMapHeightTypes filename="$data/maps/maps_densityMapHeightTypes.xml"/></map>)", std::nullopt,
         0},
        {"a file that does not exist", R"(<map><densityMapHeightTypes filename="maps/none.xml"/></map>)", std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapMap map(c.map_xml);
        // Written in every case, but it counts only where map.xml names it.
        map.dir.write("maps/heapTypes.xml", "<map><densityMapHeightTypes>" + names + "</densityMapHeightTypes></map>");
        // Without the game's list about 48 heap types are taken for the game's.
        auto unknown = read_heap_layer(map.files);
        ASSERT_TRUE(unknown && *unknown);
        EXPECT_FALSE((*unknown)->types_known);
        EXPECT_EQ((*unknown)->list_file, c.list_file);
        // With no game list to compare with, both of the map's types count as its own, and the
        // total is 2 + 48 = 50. The game's file and a missing file add none.
        EXPECT_EQ((*unknown)->map_types, c.list_file ? 2u : 0u);
        EXPECT_EQ((*unknown)->types, (*unknown)->map_types + 48);

        TempDir game;
        // The same map is read again with a game folder. WHEAT and SAND give 2, and a map list
        // with gravel makes the total 3.
        map.files.game_dir = game_with_heap_types(game, {"WHEAT", "SAND"});
        auto known = read_heap_layer(map.files);
        ASSERT_TRUE(known && *known);
        EXPECT_TRUE((*known)->types_known);
        EXPECT_EQ((*known)->map_types, c.map_types);
        EXPECT_EQ((*known)->types, c.map_types + 2);
    }
}

// Compares the exact list of changes for each way a map can name its type list. Files that already
// fit the target have to stay out of the plan.
TEST(HeapWiden, PlansTouchOnlyWhatTheTargetNeeds) {
    using Changes = std::vector<std::pair<std::string, std::string>>;
    const std::string i3d_change =
        "terrainDetailHeight: 7 heap type channels instead of 6, the 4 height channels after them (11 channels instead "
        "of 10).";
    const std::string gdm_change = "Re-packed for 7 + 4 channels; every heap keeps its type and height.";
    struct Case {
        const char* name;
        std::string map_xml;
        std::optional<int> game_list;
        std::uint8_t target;
        Changes changes;
        bool repacked;
    };
    // In the first case the layer has 6 type channels already, so only the list rises from 5 to 6,
    // with room for 2^6 - 1 = 63 types. In the last case the new list comes before the map.xml
    // that names it.
    const Case cases[] = {
        // The game's list said 5: the map's own list alone goes to the layer's 6.
        {"the list alone",
         R"(<map><densityMapHeightTypes filename="maps/heapTypes.xml"/></map>)",
         5,
         6,
         {{"maps/heapTypes.xml", "densityMapHeightTypes numChannels=\"6\": room for 63 heap types."}},
         false},
        {"a list already at the target",
         R"(<map><densityMapHeightTypes filename="maps/wide.xml"/></map>)",
         std::nullopt,
         7,
         {{"maps/map.i3d", i3d_change}, {"maps/data/densityMap_height.gdm", gdm_change}},
         true},
        {"a list inside map.xml",
         R"(<map><densityMapHeightTypes numChannels="6"/></map>)",
         std::nullopt,
         7,
         {{"maps/map.i3d", i3d_change},
          {"maps/data/densityMap_height.gdm", gdm_change},
          {"maps/map.xml", "densityMapHeightTypes numChannels=\"7\": room for 127 heap types."}},
         true},
        {"map.xml naming the game's list",
         R"(<map><densityMapHeightTypes filename="$data/maps/maps_densityMapHeightTypes.xml"/></map>)",
         6,
         7,
         {{"maps/map.i3d", i3d_change},
          {"maps/data/densityMap_height.gdm", gdm_change},
          {"maps/densityMapHeightTypes.xml",
           "New heap type list of the map's own: densityMapHeightTypes numChannels=\"7\": room for 127 heap types."},
          {"maps/map.xml",
           "<densityMapHeightTypes> names maps/densityMapHeightTypes.xml instead of the game's "
           "$data/maps/maps_densityMapHeightTypes.xml (the game loads its own heap types first either way)."}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapMap map(c.map_xml);
        // Both lists exist in every case, so a plan that took up a list the map does not name
        // would show it as an extra change.
        map.dir.write("maps/heapTypes.xml",
                      R"(<map><densityMapHeightTypes numChannels="5"></densityMapHeightTypes></map>)");
        map.dir.write("maps/wide.xml", R"(<map><densityMapHeightTypes firstChannel="0" numChannels="7"/></map>)");
        TempDir game;
        if (c.game_list) map.files.game_dir = game_with_heap_types(game, {"WHEAT"}, *c.game_list);
        const std::string i3d_before = map.dir.read("maps/map.i3d");

        auto plan = expand_heap_layer(map.files, c.target);
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->changes, c.changes);
        EXPECT_EQ(plan->convert.has_value(), c.repacked);
        // Notes come with a re-pack and not with a change to the list alone.
        EXPECT_EQ(plan->notes.empty(), !c.repacked);
        // Each change shown to the user stands for exactly one planned write.
        EXPECT_EQ(plan->writes.size(), c.changes.size());
        EXPECT_EQ(map.dir.read("maps/map.i3d"), i3d_before) << "a plan writes nothing";
        EXPECT_FALSE(std::filesystem::exists(map.dir / "maps/densityMapHeightTypes.xml"));
    }
}

// The text depends on what is left to offer: with targets open it lists them, with none it gives
// the first problem, and with no problem either it names the limit of 8 type channels.
TEST(HeapWiden, RefusalsNameWhatStandsInTheWay) {
    struct Case {
        const char* name;
        std::string channels;
        std::optional<std::string> gdm;
        std::string map_xml;
        std::uint8_t target;
        std::string text;
    };
    const std::string eight_and_four =
        R"(numDensityMapChannels="12" compressionChannels="8" heightFirstChannel="8" heightNumChannels="4")";
    // The first map's list and layer both have 6 channels, so 6 would change nothing and is not
    // offered. The last case keeps the entry's name but drops the attributes that split type from
    // height, and such an entry does not count as a heap layer.
    const Case cases[] = {
        {"a target not offered", kSixAndFour, heap_gdm(), "<map/>", 6,
         "6 heap type channels is not an allowed target (allowed: 7, 8)."},
        {"no target and a problem", kSixAndFour, std::nullopt, "<map/>", 7,
         "The heap layer cannot be widened: maps/data/densityMap_height.gdm was not found, so the heap layer cannot be "
         "widened."},
        {"at the limit", eight_and_four,
         make_gdm(gdm_layout(1, 5, {8, 12}), [](std::uint32_t x, std::uint32_t) { return x; }),
         R"(<map><densityMapHeightTypes numChannels="8"/></map>)", 8,
         "The heap layer cannot be widened: it is at the app's limit of 8 type channels."},
        {"no heap layer", R"(numDensityMapChannels="10")", heap_gdm(), "<map/>", 7,
         "The map's i3d has no terrainDetailHeight layer (the heap layer)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapMap map(c.map_xml, c.channels, c.gdm);
        auto plan = expand_heap_layer(map.files, c.target);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().message(), c.text);
    }
}
