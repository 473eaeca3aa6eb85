/*
 * Drives the removal of crops from a map's foliage layer, first as a whole step and then as the
 * i3d text edit alone. The step tests build a map folder, write a density map whose pixels follow
 * a formula, and run the step into an output holding changed texts, planned writes and notes. They
 * decode the planned bytes and compare them with values worked out from the original pixels. The
 * text tests hand i3d text to the cutter and compare what comes back. A crop's type number is its
 * place in the layer's list, counted from 1, so the i3d edit and the pixel rewrite have to agree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/plural.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/foliage.hpp"
#include "core/removal/densityremap.hpp"
#include "core/removal/densitysteps.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/removal/density_maps.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"
#include "support/removal/density_steps.hpp"

using namespace vrn;
using namespace vrn::test;

namespace {

constexpr const char* kFruitMap = "maps/data/density1.gdm";
constexpr const char* kSavegameNote =
    "Savegames started before keep their own copy of the fruit density map and do not match any more: start a new "
    "savegame.";

// One crop layer of 4 type + 10 state channels holding these crops, each with its own file.
std::string crop_layer_body(const std::vector<std::string>& crops) {
    // The list order matters: the first crop gets type 1 and the second type 2, while 0 stays free
    // for bare ground. The expected pixels and notes in the tests below rest on this order.
    FoliageLayerSpec layer{4, {}};
    for (const std::string& crop : crops) layer.types.push_back({crop, "foliage/" + crop + ".xml"});
    return foliage_i3d_body({layer});
}

// Types 0..10 side by side (9 and 10 are listed by no crop), each with state bits.
std::uint32_t crop_painted(std::uint32_t x, std::uint32_t y) {
    // The type sits in the low 4 bits and the state in the 10 bits above. At x = 3, y = 1 the type
    // is 8 % 11 = 8 and the state 10, giving 8 | 160 = 168.
    return ((x + 5 * y) % 11) | (((3 * x + y) % 1024) << 4);
}

// The 14 is the total of 4 type and 10 state channels, matching the layer that crop_layer_body
// declares. The step refuses a map whose split differs from the i3d.
std::string fruit_map(std::uint32_t (*pixel)(std::uint32_t, std::uint32_t) = crop_painted) {
    return make_gdm(gdm_layout(1, 5, {4, 14}), pixel);
}

// Masks with 15, so it suits only maps with 4 type channels. A type listed twice would be counted
// twice, and an empty list gives 0, which the tests use for "nothing cleared".
std::uint64_t pixels_of(const std::string& gdm, const std::vector<std::uint32_t>& types) {
    std::uint64_t count = 0;
    for (std::uint32_t p : gdm_pixels(gdm))
        for (std::uint32_t t : types) count += (p & 15u) == t ? 1 : 0;
    return count;
}

// Uses EXPECT because ASSERT cannot return from a function that yields a value. On a read failure
// the test is marked failed and the step still runs, with an empty layer list.
std::vector<FoliageLayer> layers_of(const MapFiles& files) {
    auto info = read_foliage_layers(files);
    EXPECT_TRUE(info) << info.error().message();
    return info ? info->layers : std::vector<FoliageLayer>{};
}

// Reads the layers from the folder at each call, so the i3d must be in place before. Edits,
// planned writes and notes all collect in the caller's output, which should be a new one for each
// run.
Status run_crop_step(const DensityMapFolder& map, const std::vector<std::string>& names, DensityStepOutput& out) {
    return clear_crop_layer(map.files, layers_of(map.files), names, out.store, out.writes, out.notes);
}

}  // namespace

// Five crops take types 1 to 5, so removing barley (2) moves oat, canola and sunflower to 2, 3 and
// 4. Types 6 to 10 belong to no crop in this layer and must keep their number rather than move
// down too.
TEST(CropLayerStep, RenumbersTheFruitMapPixelForPixel) {
    DensityMapFolder map(crop_layer_body({"wheat", "barley", "oat", "canola", "sunflower"}));
    const std::string gdm = fruit_map();
    map.dir.write(kFruitMap, gdm);
    DensityStepOutput out;
    ASSERT_TRUE(run_crop_step(map, {"barley"}, out));

    // Must stop the test on a mismatch, because the first write is indexed right after.
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0].path, map.dir / kFruitMap);
    const std::vector<std::uint32_t> before = gdm_pixels(gdm);
    const std::vector<std::uint32_t> after = gdm_pixels(out.writes[0].bytes);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::uint32_t type = before[i] & 15u;
        // A removed crop loses its state bits as well as its type, while a moved crop keeps them.
        // With state 10, oat goes from 3 | 160 = 163 to 162, and barley's 162 becomes 0.
        const std::uint32_t expected = type == 2                ? 0  // barley cleared
                                       : type >= 3 && type <= 5 ? ((type - 1) | (before[i] & ~15u))
                                                                : before[i];  // wheat, empty ground, unlisted
        ASSERT_EQ(after[i], expected) << "pixel " << i << " was " << before[i];
    }
    EXPECT_EQ(map.dir.read(kFruitMap), gdm) << "nothing is written by the step";

    // The i3d edit waits in the store as text, apart from the density map's bytes in the planned
    // writes. One changed entry shows that no other text file was touched.
    const auto changed = out.store.changed();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, map.files.map_i3d);
    const std::string& i3d = changed[0].second;
    EXPECT_EQ(i3d.find("barley"), std::string::npos) << i3d;
    // File ids are not closed up the way type numbers are: with 101 gone, oat still refers to 102.
    // Only the position in the layer decides the number in the pixels.
    for (const char* kept : {"name=\"wheat\" foliageXmlId=\"100\"", "name=\"oat\"", "fileId=\"100\"", "fileId=\"102\""})
        EXPECT_NE(i3d.find(kept), std::string::npos) << kept;

    EXPECT_EQ(out.notes.notes,
              (std::vector<std::string>{
                  "The 3 foliage types after the removed one in the crop layer move down to close the gap, and the "
                  "fruit density map was renumbered to match, so every painted field keeps its crop.",
                  std::to_string(pixels_of(gdm, {2})) +
                      " pixels painted with the removed crops were cleared from the fruit density map.",
                  kSavegameNote}));
    EXPECT_TRUE(out.notes.warnings.empty());
}

// The wording depends on three things: how many types follow the removed ones, how many were
// removed, and whether the density map's bytes change. Wheat, barley and oat are types 1, 2 and 3
// in each case.
TEST(CropLayerStep, TellsWhatMovedAndWhatWasCleared) {
    const std::string moved_1 =
        "The 1 foliage type after the removed one in the crop layer moves down to close the gap, and the fruit density "
        "map was renumbered to match, so every painted field keeps its crop.";
    const std::string moved_2 =
        "The 2 foliage types after the removed one in the crop layer move down to close the gap, and the fruit density "
        "map was renumbered to match, so every painted field keeps its crop.";
    const std::string moved_1_of_2 =
        "The 1 foliage type after the removed ones in the crop layer moves down to close the gap, and the fruit "
        "density map was renumbered to match, so every painted field keeps its crop.";
    const std::string moved_2_kept =
        "The 2 foliage types after the removed one in the crop layer move down to close the gap. No field of the "
        "fruit density map is painted with them, so the density map is left as it was.";
    const std::string moved_1_kept =
        "The 1 foliage type after the removed one in the crop layer moves down to close the gap. No field of the "
        "fruit density map is painted with it, so the density map is left as it was.";
    const auto cleared = [](std::uint64_t n) {
        return n == 1 ? std::string("1 pixel painted with the removed crops was cleared from the fruit density map.")
                      : grouped(n) + " pixels painted with the removed crops were cleared from the fruit density map.";
    };
    // Types 0..3 painted; 3 is the last crop of the layer.
    const auto three_painted = [](std::uint32_t x, std::uint32_t y) { return ((x + y) % 4) | ((x % 8) << 4); };
    // Leaves out type 3, so removing oat finds no pixel to clear and no type to move. That case
    // expects no notes at all, not even the one on savegames.
    const auto oat_unpainted = [](std::uint32_t x, std::uint32_t y) { return ((x + y) % 3) | ((y % 8) << 4); };
    // Paints one pixel, at the origin, to reach the singular form of the cleared note. Barley and
    // oat are unpainted here, yet the "renumbered" wording is expected, because clearing that
    // pixel already rewrites the map.
    const auto only_wheat = [](std::uint32_t x, std::uint32_t y) { return x + y == 0 ? 1u : 0u; };
    const auto bare = [](std::uint32_t, std::uint32_t) { return 0u; };
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        // A plain function pointer, so the pixel lambdas above must stay without captures to
        // convert to it.
        std::uint32_t (*pixel)(std::uint32_t, std::uint32_t);
        // The types whose pixels should vanish, given by number. It is left empty where the
        // removed crop is unpainted, which makes the count 0 and drops the cleared note.
        std::vector<std::uint32_t> cleared_types;
        std::vector<std::string> notes_before_cleared;
        bool rewritten;  // the fruit map's bytes change
    };
    const std::vector<Case> cases = {
        {"the last crop", {"oat"}, three_painted, {3}, {}, true},
        {"the first of three", {"wheat"}, three_painted, {1}, {moved_2}, true},
        {"one crop before the last", {"barley"}, three_painted, {2}, {moved_1}, true},
        {"two crops", {"wheat", "barley"}, three_painted, {1, 2}, {moved_1_of_2}, true},
        {"the last crop, painted nowhere", {"oat"}, oat_unpainted, {}, {}, false},
        {"the first crop, painted on one pixel only", {"wheat"}, only_wheat, {1}, {moved_2}, true},
        {"the first crop on bare ground", {"wheat"}, bare, {}, {moved_2_kept}, false},
        {"a crop before the last on bare ground", {"barley"}, bare, {}, {moved_1_kept}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DensityMapFolder map(crop_layer_body({"wheat", "barley", "oat"}));
        const std::string gdm = make_gdm(gdm_layout(1, 5, {4, 14}), c.pixel);
        map.dir.write(kFruitMap, gdm);
        DensityStepOutput out;
        ASSERT_TRUE(run_crop_step(map, c.removed, out));

        // Builds the list in the order the step must report: moved types, cleared pixels,
        // savegames. Removing wheat from the fully painted map therefore gives three notes, and
        // removing oat gives two.
        std::vector<std::string> expected = c.notes_before_cleared;
        const std::uint64_t n = pixels_of(gdm, c.cleared_types);
        if (n > 0) expected.push_back(cleared(n));
        // The savegame note depends on there being another note, not on a rewrite. With wheat
        // removed from bare ground the map's bytes stay, but barley and oat still change their
        // numbers in the layer, so the note is expected.
        if (!expected.empty()) expected.emplace_back(kSavegameNote);
        EXPECT_EQ(out.notes.notes, expected);
        EXPECT_EQ(out.writes.size(), c.rewritten ? 1u : 0u);
    }
}

// No density map is written into the folder here. The step must still succeed and turn the absent
// file into a warning, since the i3d can be edited without it.
TEST(CropLayerStep, WarnsWhenTheFruitMapIsMissingAndStillEditsTheI3d) {
    DensityMapFolder map(crop_layer_body({"wheat", "barley", "oat"}));
    DensityStepOutput out;
    ASSERT_TRUE(run_crop_step(map, {"wheat"}, out));

    EXPECT_TRUE(out.writes.empty());
    EXPECT_EQ(out.notes.warnings,
              (std::vector<std::string>{"maps/data/density1.gdm was not found, so the painted crops could not be "
                                        "renumbered. Crops after the removed ones will show as the wrong crop until "
                                        "the density map is repainted."}));
    EXPECT_EQ(out.notes.notes, (std::vector<std::string>{kSavegameNote}));
    ASSERT_EQ(out.store.changed().size(), 1u);
    // Searching for the bare word covers both the type entry and the file name foliage/wheat.xml.
    EXPECT_EQ(out.store.changed()[0].second.find("wheat"), std::string::npos);
}

// Both layers hold two types, and both name barley. Only the second layer's density map is put on
// disk, so picking the first layer would leave no planned write and stop at the size check.
TEST(CropLayerStep, TakesTheLaterOfTwoEqualLayers) {
    DensityMapFolder map(foliage_i3d_body({{4, {{"wheat", "foliage/wheat.xml"}, {"barley", "foliage/barley.xml"}}},
                                           {3, {{"grass", "foliage/grass.xml"}, {"barley", "foliage/barley2.xml"}}}}));
    // Split at 3 channels to match the second layer. The pixels run through 0, 1 and 2, so barley,
    // type 2 there, is painted and its removal forces a rewrite.
    map.dir.write("maps/data/density2.gdm",
                  make_gdm(gdm_layout(1, 5, {3, 13}), [](std::uint32_t x, std::uint32_t) { return x % 3; }));
    DensityStepOutput out;
    ASSERT_TRUE(run_crop_step(map, {"barley"}, out));

    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0].path, map.dir / "maps/data/density2.gdm");
    const std::string i3d = out.store.changed().at(0).second;
    // The first layer's barley and its file id must survive: the removal works on the chosen layer
    // alone, although the name matches in both.
    EXPECT_NE(i3d.find("<FoliageType name=\"barley\" foliageXmlId=\"101\"/>"), std::string::npos) << i3d;
    EXPECT_EQ(i3d.find("foliage/barley2.xml"), std::string::npos) << i3d;
}

// Each case must end in an error with the output still empty, i3d edit included. An edited i3d
// beside an unchanged density map would shift the type numbers under the painted pixels.
TEST(CropLayerStep, RefusesMapsItCannotRenumber) {
    // Splits its channels after 3, while the i3d of the case using it declares 4 type channels.
    // Reading types with the wrong mask would mix state bits into them, so the step has to stop.
    const std::string repacked_gdm =
        make_gdm(gdm_layout(1, 5, {3, 13}), [](std::uint32_t x, std::uint32_t) { return x % 3; });
    struct Case {
        const char* name;
        std::string body;
        std::string gdm;  // empty: none
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no layer with type channels", foliage_i3d_body({{0, {{"wheat", "foliage/wheat.xml"}}}}), "",
         "The map's crop layer was not found in its i3d."},
        {"no foliage layer at all", "<Files/><Scene/>", "", "The map's crop layer was not found in its i3d."},
        {"a density map packed differently", crop_layer_body({"wheat", "barley"}), repacked_gdm,
         "The map's foliage layer has to be repaired first (Foliage layers tab)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DensityMapFolder map(c.body);
        if (!c.gdm.empty()) map.dir.write(kFruitMap, c.gdm);
        DensityStepOutput out;
        Status st = run_crop_step(map, {"wheat"}, out);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), c.error);
        EXPECT_TRUE(out.writes.empty());
        EXPECT_TRUE(out.store.changed().empty());
    }
}

// The data folder inside the map is a link to another folder, so the path looks local but resolves
// elsewhere. A valid density map behind the link keeps this apart from the missing-file case,
// which only warns.
TEST(CropLayerStep, NeverHandsOnADensityMapOutsideTheMap) {
    DensityMapFolder map(crop_layer_body({"wheat", "barley", "oat"}));
    TempDir elsewhere;
    elsewhere.write("density1.gdm", fruit_map());
    VRN_LINK_OR_SKIP(elsewhere.path(), map.dir / "maps/data");
    DensityStepOutput out;
    Status st = run_crop_step(map, {"wheat"}, out);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("lies outside the map folder"), std::string::npos) << st.error().message();
    EXPECT_TRUE(out.writes.empty());
}

TEST(CropLayerStep, WritesNothingWhenTheRenumberedMapDoesNotAddUp) {
    DensityMapFolder map(crop_layer_body({"wheat", "barley", "oat"}));
    map.dir.write(kFruitMap, fruit_map());
    // Replaces the renumbering with one that hands the bytes back unchanged. Wheat's pixels then
    // still read 1 instead of 0, which the check after the rewrite has to notice.
    set_renumber_for_tests([](std::string_view bytes, std::uint8_t,
                              std::span<const std::uint32_t>) -> Result<std::string> { return std::string(bytes); });
    DensityStepOutput out;
    Status st = run_crop_step(map, {"wheat"}, out);
    // Comes before the assertions because a failing ASSERT returns at once and would leave the
    // replacement active for later tests in the same process.
    set_renumber_for_tests(nullptr);

    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "Verification failed while renumbering a density map. Nothing was written.");
    EXPECT_TRUE(out.writes.empty());
}

// ---- the i3d text ----

namespace {

// Fills two slots in a fixed i3d: barley's File element and extra text after the layer. The extra
// text must bring its own indentation and line end. The type is written "Barley" while the tests
// remove "barley", so each case also relies on matching without regard to case.
std::string crop_i3d(std::string_view barley_file, std::string_view extra) {
    return std::string(
               "<i3D>\n  <Files>\n    <!-- crops -->\n"
               "    <File fileId=\"100\" filename=\"foliage/wheat.xml\"/>\n    ") +
           std::string(barley_file) +
           "\n    <File fileId=\"102\" filename=\"foliage/oat.xml\"/>\n  </Files>\n  <Scene>\n"
           "    <FoliageMultiLayer densityMapId=\"1\" numChannels=\"14\" numTypeIndexChannels=\"4\">\n"
           "      <FoliageType name=\"wheat\" foliageXmlId=\"100\"/>\n"
           "      <FoliageType name=\"Barley\" foliageXmlId=\"101\"/>\n"
           "      <FoliageType name=\"oat\" foliageXmlId=\"102\"/>\n"
           "    </FoliageMultiLayer>\n" +
           std::string(extra) + "  </Scene>\n</i3D>\n";
}

constexpr std::string_view kBarleyFile = "<File fileId=\"101\" filename=\"foliage/barley.xml\"/>";

}  // namespace

TEST(CropLayerText, CutsTheTypesAndTheFilesNothingElseNames) {
    const std::string plain = crop_i3d(kBarleyFile, "");
    // The "1" selects the layer by its densityMapId. The expected text shows that a cut element
    // alone on its line takes its indentation and line break along, and that the comment in Files
    // stays.
    auto cut = cut_crop_types(plain, "maps/map.i3d", "1", {"barley"});
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_EQ(*cut,
              "<i3D>\n  <Files>\n    <!-- crops -->\n"
              "    <File fileId=\"100\" filename=\"foliage/wheat.xml\"/>\n"
              "    <File fileId=\"102\" filename=\"foliage/oat.xml\"/>\n  </Files>\n  <Scene>\n"
              "    <FoliageMultiLayer densityMapId=\"1\" numChannels=\"14\" numTypeIndexChannels=\"4\">\n"
              "      <FoliageType name=\"wheat\" foliageXmlId=\"100\"/>\n"
              "      <FoliageType name=\"oat\" foliageXmlId=\"102\"/>\n"
              "    </FoliageMultiLayer>\n  </Scene>\n</i3D>\n");

    struct Case {
        const char* name;
        std::string_view barley_file;
        std::string extra;
        bool file_cut;
    };
    // A File element goes only when nothing else refers to its id. Spaces around the equals sign
    // do not hide a reference, and one inside a comment still counts. Attributes such as nodeId or
    // materialId may hold the same number without meaning a file. An element with a separate end
    // tag is left in place even though no reference remains.
    const std::vector<Case> cases = {
        {"another layer still names the file", kBarleyFile,
         "    <FoliageMultiLayer densityMapId=\"2\"><FoliageType name=\"rye\" foliageXmlId = \"101\"/>"
         "</FoliageMultiLayer>\n",
         false},
        {"ids of nodes, shapes and materials name no file", kBarleyFile,
         "    <Shape nodeId=\"101\" shapeId=\"101\" materialId=\"101\" refNodeId=\"101\" linkNodeId=\"101\"/>\n", true},
        {"a longer word ending in Id is no attribute name", kBarleyFile,
         "    <Note>my_xId=\"101\" x_IdIdId=\"101\"</Note>\n", true},
        {"a name of letters only is one", kBarleyFile, "    <Note>IdIdfileId=\"101\"</Note>\n", false},
        {"a reference left in a comment", kBarleyFile,
         "    <!-- <FoliageType name=\"barley\" foliageXmlId=\"101\"/> -->\n", false},
        {"a File element with its own end tag", "<File fileId=\"101\" filename=\"foliage/barley.xml\"></File>", "",
         false},
        {"a File element whose id is quoted otherwise is still its own", "<File fileId='101' filename='b.xml'/>",
         "    <Thing fileId=\"101\"/>\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = crop_i3d(c.barley_file, c.extra);
        auto edited = cut_crop_types(text, "maps/map.i3d", "1", {"barley"});
        ASSERT_TRUE(edited) << edited.error().message();
        // The type entry must go in each case, whatever happens to its file. Looking for the
        // capitalised spelling leaves out the lower-case entry that one case keeps inside a
        // comment.
        EXPECT_EQ(edited->find("name=\"Barley\""), std::string::npos) << *edited;
        EXPECT_EQ(edited->find(c.barley_file) == std::string::npos, c.file_cut) << *edited;
    }
}

TEST(CropLayerText, MatchesNamesInAnyCaseAndCutsSharedLinesWhole) {
    const std::string text =
        "<i3D><Files><File fileId=\"1\" filename=\"a.xml\"/><File fileId=\"2\" filename=\"b.xml\"/></Files>\n"
        "<FoliageMultiLayer densityMapId=\"9\">\n"
        "  <FoliageType name=\"ÄPFEL\" foliageXmlId=\"1\"/><FoliageType name=\"Birne\" foliageXmlId=\"2\"/>\n"
        "  <FoliageType name=\"kiwi\"/>\n"
        "</FoliageMultiLayer></i3D>";
    // The lower-case "äpfel" has to match "ÄPFEL", so folding only ASCII letters would not be
    // enough.
    auto cut = cut_crop_types(text, "maps/map.i3d", "9", {"äpfel", "birne"});
    ASSERT_TRUE(cut) << cut.error().message();
    // The line holding just the two removed types disappears whole. The first line also carries
    // the i3D and Files tags, so there only the two File elements are cut and the rest stays.
    EXPECT_EQ(*cut,
              "<i3D><Files></Files>\n<FoliageMultiLayer densityMapId=\"9\">\n  <FoliageType name=\"kiwi\"/>\n"
              "</FoliageMultiLayer></i3D>");
}

TEST(CropLayerText, LeavesOtherLayersAloneAndNamesTheFileThatDoesNotParse) {
    const std::string text = crop_i3d(kBarleyFile, "");
    // No layer has the id 7. The cutter treats that as nothing to do and returns the text
    // unchanged instead of an error.
    auto other = cut_crop_types(text, "maps/map.i3d", "7", {"barley"});
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, text);

    auto broken = cut_crop_types("<i3D><Files>", "maps/map.i3d", "1", {"barley"});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, CoreError::Kind::Xml);
    // The path argument comes back as the prefix of the parse error, which tells the user which
    // file is broken.
    EXPECT_TRUE(broken.error().text.starts_with("maps/map.i3d: ")) << broken.error().text;
}
