// The layer rules on generated maps: a sound map gives no finding, and each case breaks one rule
// and gives the finding the game's behaviour calls for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/checks/layer/rules.hpp"
#include "core/fixes/layers/plans.hpp"
#include "support/system/filecase.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/checks/check_helpers.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Writes the map last, after the test has changed `spec` and the files in `tmp`, so files a test
// replaced or removed must stay that way through write_layer_map. The fix facts come from
// layer_fix_facts, so a fix named in a finding is worked out from the map and not supplied by the
// test.
std::vector<MapCheckFinding> check(const TempDir& tmp, const test::LayerMapSpec& spec) {
    return check_map_layers(test::write_layer_map(tmp.path(), spec), {}, tmp / "scratch", layer_fix_facts);
}

// Joins the findings for comparison and for failure messages. Each one starts with a newline, so
// an empty result means there were no findings at all.
std::string all_texts(const std::vector<MapCheckFinding>& findings) {
    std::string text;
    for (const MapCheckFinding& f : findings) text += "\n[" + f.severity + "] " + f.text;
    return text;
}

TEST(LayerRules, ASoundMapGivesNothingAndAnUnreadableI3dGivesNothing) {
    TempDir tmp;
    const test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    // The MapFiles are kept instead of calling check(), because check() would write the map again
    // and put a readable i3d back before the second half.
    MapFiles files = test::write_layer_map(tmp.path(), spec);
    EXPECT_EQ(all_texts(check_map_layers(files, {}, tmp / "scratch", layer_fix_facts)), "");
    // Overwrites only the i3d. The layer files stay as they were, so the empty result below is due
    // to the scene not parsing.
    tmp.write("maps/map.i3d", "not xml");
    EXPECT_TRUE(check_map_layers(files, {}, tmp / "scratch", layer_fix_facts).empty());
}

// One row of the table. The wanted finding only has to be among those the map gives; a row says
// nothing about other findings its change may cause.
struct RuleCase {
    const char* name;
    // Changes the sound map: adds files below the map folder and layer elements.
    std::function<void(const TempDir&, test::LayerMapSpec&)> change;
    std::string severity;
    // Where the finding is attached, relative to the map folder. Findings about the weight maps as
    // a group, or about an element the terrain lacks, sit on maps/map.i3d and not on an image.
    std::string file;
    // Compared as it stands: std::nullopt asserts that no fix is offered, it does not mean the fix
    // is ignored.
    std::optional<std::string> fix;
    // The "..." may also stand in the middle, to skip a stretch of text. Without it the text must
    // be equal to the last character, which is how some rows prove that a fix sentence is absent.
    std::string text;  // the finding's whole text, or its start when it ends with "..."
    // The file is there under the name asked for but for letter case: a file system that ignores
    // case (Windows') simply finds it, as the game there does, and there is no such finding.
    bool same_name_on_disk = false;
};

// Adds an info layer with its entry in the file list. Empty `bytes` lists the file without
// creating it, which is how the rows get a missing file as opposed to an unlisted id.
void add_info(const TempDir& tmp, test::LayerMapSpec& spec, const std::string& name, const std::string& file,
              std::string bytes) {
    // Each call appends one file, so the next id is one higher. The sound map lists three files,
    // so the first one added gets 3 + 10 = 13, the number seen in foliage13.gdm below.
    const std::string id = std::to_string(spec.files.size() + 10);
    if (!bytes.empty()) tmp.write("maps/data/" + file, bytes);
    spec.files.emplace_back(id, "data/" + file);
    // Elements are appended, so the order of the calls is the order of the layers in the i3d. The
    // sorting test relies on this.
    spec.terrain_body += "\n<InfoLayer name=\"" + name + "\" fileId=\"" + id + "\"/>";
}

// `element` is the start of the tag, ending in the name of its file attribute ("<Layer name=\"a\" weightMapId").
void add_element(const TempDir& tmp, test::LayerMapSpec& spec, const std::string& element, const std::string& file,
                 std::string bytes) {
    // Numbered as in add_info, so the helpers can be mixed on one spec without two added files
    // getting the same id.
    const std::string id = std::to_string(spec.files.size() + 10);
    if (!bytes.empty()) tmp.write("maps/data/" + file, bytes);
    spec.files.emplace_back(id, "data/" + file);
    // Closes the tag the caller left open: an `element` ending in weightMapId gets ="13" and the
    // closing slash. The caller must therefore put all other attributes before the file attribute.
    spec.terrain_body += "\n" + element + "=\"" + id + "\"/>";
}

// A foliage layer needs its fileId attribute under its own name.
void add_foliage(const TempDir& tmp, test::LayerMapSpec& spec, const std::string& types, std::uint32_t side) {
    // The id is also part of the file name, so each foliage layer of a map gets a density map of
    // its own.
    const std::string id = std::to_string(spec.files.size() + 10);
    // The arguments are side, chunk size and channels. The 10 channels agree with the numChannels
    // written below, so a row that varies `side` breaks the size rule and not the channel rule.
    tmp.write("maps/data/foliage" + id + ".gdm", test::gdm_head(side, 32, 10));
    spec.files.emplace_back(id, "data/foliage" + id + ".gdm");
    // `types` decides which rule applies: wheat and barley make it a crop density map, Weed makes
    // it the weed density map.
    spec.terrain_body += "\n<FoliageMultiLayer densityMapId=\"" + id +
                         "\" numChannels=\"10\" numTypeIndexChannels=\"5\">" + types + "</FoliageMultiLayer>";
}

using test::write_field_ground;

// The rows start from a map with 4,096 height map cells a side (a 4,097 px height map) and a 4,096
// px ground density map. The sizes below are chosen against these two numbers. Rows don't affect
// each other, since each runs in its own folder.
const RuleCase kCases[] = {
    {"height map not square",
     [](const TempDir& t, test::LayerMapSpec&) {
         // Both sides are 2^n+1 (4,097 and 2,049), so only the square shape is broken.
         t.write("maps/data/terrain.heightmap.png", test::png_head(4097, 2049, 16, 0));
     },
     "error", "maps/data/terrain.heightmap.png", std::nullopt,
     "The height map maps/data/terrain.heightmap.png is 4,097 x 2,049 px: the game only takes a square height map..."},
    {"height map 2^n",
     [](const TempDir& t, test::LayerMapSpec&) {
         // 4,096 is 2^12 with the usual extra pixel missing. The game accepts that, so the finding
         // is only an info.
         t.write("maps/data/terrain.heightmap.png", test::png_head(4096, 4096, 16, 0));
     },
     "info", "maps/data/terrain.heightmap.png", std::nullopt,
     "The height map maps/data/terrain.heightmap.png is 4,096 x 4,096 px. The game takes it, but GIANTS Editor and every "
     "map of the game use 2^n+1 px (4097)..."},
    {"height map of another side",
     [](const TempDir& t, test::LayerMapSpec&) {
         // Square, but 4,000 is neither 2^n nor 2^n+1; the nearest accepted sides are 4,096 and
         // 4,097. This makes it an error where 4,096 is an info.
         t.write("maps/data/terrain.heightmap.png", test::png_head(4000, 4000, 16, 0));
     },
     "error", "maps/data/terrain.heightmap.png", std::nullopt,
     "The height map maps/data/terrain.heightmap.png is 4,000 x 4,000 px: the game only takes 2^n or 2^n+1 px a side..."},
    {"height map 8-bit",
     [](const TempDir& t, test::LayerMapSpec&) {
         // Side and colour type are right, so the bit depth of 8 instead of 16 is the only thing
         // wrong.
         t.write("maps/data/terrain.heightmap.png", test::png_head(4097, 4097, 8, 0));
     },
     "error", "maps/data/terrain.heightmap.png", std::nullopt,
     "The height map maps/data/terrain.heightmap.png is not a 16-bit greyscale PNG (8 bit, colour type 0)..."},
    {"height map missing",
     [](const TempDir& t, test::LayerMapSpec&) { fs::remove(t / "maps/data/terrain.heightmap.png"); }, "error",
     "maps/data/terrain.heightmap.png", std::nullopt,
     "The terrain's height map maps/data/terrain.heightmap.png does not exist: the game does not load the map..."},
    {"height map that is a Git LFS pointer",
     [](const TempDir& t, test::LayerMapSpec&) {
         // The text takes the place of the image. The finding has to name the pointer, not
         // complain that the file is no 16-bit PNG.
         t.write("maps/data/terrain.heightmap.png",
                 "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
     },
     "error", "maps/data/terrain.heightmap.png", std::nullopt,
     "maps/data/terrain.heightmap.png is a Git LFS pointer, not the file: the map was copied without its Git LFS files "
     "(git lfs pull)"},
    // Windows finds a file in another letter case: the finding names it and offers no file to make.
    {"height map in another letter case",
     [](const TempDir& t, test::LayerMapSpec&) {
         fs::rename(t / "maps/data/terrain.heightmap.png", t / "maps/data/Terrain.heightmap.png");
     },
     "error", "maps/data/terrain.heightmap.png", std::nullopt,
     "data/terrain.heightmap.png names the file maps/data/Terrain.heightmap.png in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it.",
     true},
    {"info layer in another letter case",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The empty bytes list the lower case name without creating it; the next line creates the
         // file in another case. The layer name is the one for which a truly missing file gets the
         // info_layers fix, so this row also shows that no fix is offered when a file differs only
         // in case.
         add_info(t, s, "tipCollision", "infoLayer_tip.grle", "");
         t.write("maps/data/InfoLayer_Tip.grle", test::grle_head(4096, 4096));
     },
     "warning", "maps/data/infoLayer_tip.grle", std::nullopt,
     "data/infoLayer_tip.grle names the file maps/data/InfoLayer_Tip.grle in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it.",
     true},
    {"weight map in another letter case",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // A weight map in another letter case is reported on the PNG itself, unlike a missing
         // one, which is reported on the map i3d.
         add_element(t, s, "<Layer name=\"dirt\" weightMapId", "dirt_weight.png", "");
         t.write("maps/data/Dirt_Weight.png", test::png_head(4096, 4096));
     },
     "error", "maps/data/dirt_weight.png", std::nullopt,
     "data/dirt_weight.png names the file maps/data/Dirt_Weight.png in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it.",
     true},
    {"field ground layer found under another extension in another letter case",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Name and disk differ twice, in the extension (png, grle) and in the first letter. The
         // finding has to name the grle, so the lookup must go through the other extension before
         // it compares the case.
         t.write("maps/data/Plow.grle", test::grle_head(4096, 4096));
         write_field_ground(t, s, "<plowLevel filename=\"maps/data/plow.png\"/>");
     },
     "error", "maps/data/plow.png", std::nullopt,
     "maps/data/plow.png names the file maps/data/Plow.grle in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it.",
     true},
    {"unlisted fileId",
     [](const TempDir&, test::LayerMapSpec& s) { s.terrain_body += "<InfoLayer name=\"a\" fileId=\"77\"/>"; }, "error",
     "maps/map.i3d", std::nullopt,
     "The Info layer \"a\" of the terrain points at fileId 77, which the map i3d's <Files> does not list..."},
    {"missing info layer the fix can make",
     [](const TempDir& t, test::LayerMapSpec& s) { add_info(t, s, "tipCollision", "infoLayer_tip.grle", ""); },
     "warning", "maps/data/infoLayer_tip.grle", "info_layers",
     "The info layer \"tipCollision\" names maps/data/infoLayer_tip.grle, which does not exist. Put the file back, or "
     "remove the layer in GIANTS Editor."},
    {"missing info layer",
     [](const TempDir& t, test::LayerMapSpec& s) { add_info(t, s, "soil", "infoLayer_soil.grle", ""); }, "warning",
     "maps/data/infoLayer_soil.grle", std::nullopt,
     "The info layer \"soil\" names maps/data/infoLayer_soil.grle, which does not exist. Put the file back, or remove the "
     "layer in GIANTS Editor."},
    {"unreadable info layer",
     [](const TempDir& t, test::LayerMapSpec& s) { add_info(t, s, "soil", "infoLayer_soil.dds", "DDS 123"); }, "info",
     "maps/data/infoLayer_soil.dds", std::nullopt,
     "maps/data/infoLayer_soil.dds (Info layer \"soil\") could not be read (not a readable DDS), so its size was not checked."},
    {"info layer that is a Git LFS pointer",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The file exists but holds pointer text. That is an error, while a file that is merely
         // unreadable, as in the row above, is an info and a missing one a warning.
         add_info(t, s, "soil", "infoLayer_soil.grle",
                  "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
     },
     "error", "maps/data/infoLayer_soil.grle", std::nullopt,
     "maps/data/infoLayer_soil.grle is a Git LFS pointer, not the file: the map was copied without its Git LFS files "
     "(git lfs pull)"},
    {"one missing weight map",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Listed but not created. A missing weight map is an error on the map i3d, with the image
         // named in the text; a missing info layer is a warning on the layer's own file.
         add_element(t, s, "<Layer name=\"dirt\" weightMapId", "dirt_weight.png", "");
     },
     "error", "maps/map.i3d", std::nullopt,
     "The weight map of the terrain textures does not exist: maps/data/dirt_weight.png. The game logs..."},
    {"eight unlisted weight maps",
     [](const TempDir&, test::LayerMapSpec& s) {
         // Eight names go past the cap of six in a list, so the text shows w0 to w5 and counts the
         // other two.
         for (int i = 0; i < 8; ++i)
             s.terrain_body += "<Layer name=\"w" + std::to_string(i) + "\" weightMapId=\"99\"/>";
     },
     "error", "maps/map.i3d", std::nullopt,
     "The terrain layers w0, w1, w2, w3, w4, w5 and 2 more have a weightMapId the map i3d's <Files> does not list..."},
    {"weight maps of two sizes",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Two maps of each size make a tie. The text wants 2,048 px as the usual size, which is
         // both the first size met and the larger one, and b and d listed in terrain order.
         add_element(t, s, "<Layer name=\"a\" weightMapId", "a.png", test::png_head(2048, 2048));
         add_element(t, s, "<Layer name=\"b\" weightMapId", "b.png", test::png_head(1024, 1024));
         add_element(t, s, "<Layer name=\"c\" weightMapId", "c.png", test::png_head(2048, 2048));
         add_element(t, s, "<Layer name=\"d\" weightMapId", "d.png", test::png_head(1024, 1024));
     },
     "error", "maps/map.i3d", std::nullopt,
     "The weight maps must all be the same size, and most are 2,048 x 2,048 px, but not maps/data/b.png (1,024 x 1,024 px), "
     "maps/data/d.png (1,024 x 1,024 px)..."},
    {"weight maps finer than the terrain",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // 8,192 is exactly twice the 4,096 terrain cells, so the maps can be scaled down and the
         // finding names the fix.
         add_element(t, s, "<Layer name=\"a\" weightMapId", "a.png", test::png_head(8192, 8192));
     },
     "info", "maps/map.i3d", "weight_map_sizes",
     "The weight maps are 8,192 x 8,192 px, the terrain 4,096 height map cells a side. Every map of the game has them the "
     "same size as that (4,096 px); nothing breaks, the textures are only painted more finely. They can be scaled down "
     "to 4,096 x 4,096 px, each new pixel the average of the ones it replaces: what was painted finer than a terrain cell "
     "is blended, so this is only done when you ask for it."},
    {"weight maps too fine for the fix",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The same 8,192 px as in the row above, but with bit depth 8 and colour type 2 given. No
         // fix is offered then, and since the wanted text has no "...", the sentence about scaling
         // down must be absent too.
         add_element(t, s, "<Layer name=\"a\" weightMapId", "a.png", test::png_head(8192, 8192, 8, 2));
     },
     "info", "maps/map.i3d", std::nullopt,
     "The weight maps are 8,192 x 8,192 px, the terrain 4,096 height map cells a side. Every map of the game has them the "
     "same size as that (4,096 px); nothing breaks, the textures are only painted more finely."},
    {"weight map not square and not grey",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The image has two oddities, its shape and colour type 2. The row looks only for the
         // finding about the shape.
         add_element(t, s, "<Layer name=\"a\" weightMapId", "a.png", test::png_head(4096, 1000, 8, 2));
     },
     "error", "maps/map.i3d", std::nullopt, "Weight maps that are not square: maps/data/a.png..."},
    {"no ground",
     [](const TempDir&, test::LayerMapSpec& s) {
         // 15 is the length of terrainDetail (13) plus its two quotes. Searching with the quotes
         // keeps a longer name such as terrainDetailHeight from matching. Changing only the first
         // letter shows that the layer is looked up by exact case.
         s.terrain_body.replace(s.terrain_body.find("\"terrainDetail\""), 15, "\"TerrainDetail\"");
     },
     "error", "maps/map.i3d", std::nullopt,
     "The terrain has no detail layer named terrainDetail (the ground density map)..."},
    {"detail channels",
     [](const TempDir& t, test::LayerMapSpec&) {
         // Side and chunk size stay right; the 8 channels contradict the 10 the map i3d declares.
         t.write("maps/data/terrainDetail_density.gdm", test::gdm_head(4096, 32, 8));
     },
     "error", "maps/data/terrainDetail_density.gdm", std::nullopt,
     "maps/data/terrainDetail_density.gdm has 8 channels, but the map i3d declares numDensityMapChannels=\"10\" for the "
     "detail layer terrainDetail..."},
    {"detail chunks",
     [](const TempDir& t, test::LayerMapSpec&) {
         // The channels match again and only the chunk size changes, from 32 to 64 px. This is a
         // warning, where wrong channels are an error.
         t.write("maps/data/terrainDetail_density.gdm", test::gdm_head(4096, 64, 10));
     },
     "warning", "maps/data/terrainDetail_density.gdm", std::nullopt,
     "maps/data/terrainDetail_density.gdm is stored in chunks of 64 px..."},
    {"crop density map of another size",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Half the ground's 4,096 px. For crops that is an error without a fix, while the same
         // size for weeds, further down, is only a warning.
         add_foliage(t, s, "<FoliageType name=\"wheat\"/><FoliageType name=\"barley\"/>", 2048);
     },
     "error", "maps/data/foliage13.gdm", std::nullopt,
     "The crop density map maps/data/foliage13.gdm is 2,048 x 2,048 px, but the ground density map "
     "maps/data/terrainDetail_density.gdm is 4,096 x 4,096 px..."},
    {"weed density map of another size",
     [](const TempDir& t, test::LayerMapSpec& s) { add_foliage(t, s, "<FoliageType name=\"Weed\"/>", 8192); },
     "warning", "maps/data/foliage13.gdm", "layer_sizes",
     "The weed density map maps/data/foliage13.gdm is 8,192 x 8,192 px, but the ground density map "
     "maps/data/terrainDetail_density.gdm is 4,096 x 4,096 px. AI helpers spraying herbicide need both the same size "
     "(\"Density map must match the size of the ground terrain detail\"), so they do not work. This is usually left "
     "over from a row crop setup. The fix below scales maps/data/foliage13.gdm down to 4,096 x 4,096 px, the size of the "
     "ground density map maps/data/terrainDetail_density.gdm; each new pixel keeps the value most of the pixels it "
     "replaces had."},
    {"weed density map of another size that no fix scales",
     [](const TempDir& t, test::LayerMapSpec& s) { add_foliage(t, s, "<FoliageType name=\"Weed\"/>", 2048); },
     "warning", "maps/data/foliage13.gdm", std::nullopt,
     "The weed density map maps/data/foliage13.gdm is 2,048 x 2,048 px, but the ground density map "
     "maps/data/terrainDetail_density.gdm is 4,096 x 4,096 px...Resize it to 4,096 x 4,096 px (GIANTS Editor, or the GDM "
     "tools of your choice)."},
    {"lime level half the ground",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // 2,048 is half of 4,096. The row pairs with the next one: half the ground's side gives a
         // warning, three quarters of it an error.
         t.write("maps/data/lime.grle", test::grle_head(2048, 2048));
         write_field_ground(t, s, "<limeLevel filename=\"maps/data/lime.grle\"/>");
     },
     "warning", "maps/data/lime.grle", std::nullopt,
     "The Lime level layer maps/data/lime.grle is 2,048 x 2,048 px, but the ground density map "
     "maps/data/terrainDetail_density.gdm is 4,096 x 4,096 px. The game writes this layer in the same step as the ground..."},
    {"spray level three quarters of the ground",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // 3,072 to 4,096 is 3 to 4, so the pixels of the two layers do not fall into whole
         // blocks.
         t.write("maps/data/spray.grle", test::grle_head(3072, 3072));
         write_field_ground(t, s, "<sprayLevel filename=\"maps/data/spray.grle\"/>");
     },
     "error", "maps/data/spray.grle", std::nullopt,
     "The Spray level layer maps/data/spray.grle is 3,072 x 3,072 px, the ground density map "
     "maps/data/terrainDetail_density.gdm 4,096 x 4,096 px. The game works the two together...Scale it to 4,096 x 4,096 px "
     "without smoothing, so every pixel keeps its value."},
    {"field layers sharing a file",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The file exists at the right size, so the only thing wrong is that two field layers
         // name it.
         t.write("maps/data/lime.grle", test::grle_head(4096, 4096));
         write_field_ground(
             t, s, "<limeLevel filename=\"maps/data/lime.grle\"/><plowLevel filename=\"maps/data/lime.grle\"/>");
     },
     "error", "maps/data/lime.grle", "info_layers",
     "maps/config/fieldGround.xml names the same file maps/data/lime.grle for the Lime level and Plow level. The game "
     "saves each of these layers in the savegame under its file name..."},
    {"missing field ground layer",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Writes the field ground file but not the layer it names.
         write_field_ground(t, s, "<plowLevel filename=\"maps/data/plow.grle\"/>");
     },
     "error", "maps/data/plow.grle", "info_layers",
     "maps/config/fieldGround.xml names the Plow level layer maps/data/plow.grle, which does not exist..."},
    {"tip collision of another size than the heap map",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The tip collision is measured against the heap density map, so this row has to add one.
         // The placement collision row below adds none and is measured against the terrain cells.
         add_element(t, s, "<DetailLayer name=\"terrainDetailHeight\" densityMapId", "heap.gdm",
                     test::gdm_head(4096, 32, 12));
         add_info(t, s, "tipCollisionGenerated", "tipGen.grle", test::grle_head(2048, 2048));
     },
     "warning", "maps/data/tipGen.grle", std::nullopt,
     "The tip collision layer maps/data/tipGen.grle is 2,048 x 2,048 px, but the heap density map maps/data/heap.gdm is "
     "4,096 x 4,096 px...Scale it to 4,096 x 4,096 px without smoothing, so every pixel keeps its value."},
    {"placement collision of another size",
     [](const TempDir& t, test::LayerMapSpec& s) {
         add_info(t, s, "placementCollisionGenerated", "placeGen.grle", test::grle_head(2048, 2048));
     },
     "warning", "maps/data/placeGen.grle", std::nullopt,
     "The placement collision layer maps/data/placeGen.grle is 2,048 x 2,048 px, but the terrain is 4,096 x 4,096 height map cells..."},
    {"navigation layer of another size",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Twice the wanted side, so the layer can be scaled down and the fix is named.
         add_info(t, s, "navigationCollision", "nav.grle", test::grle_head(8192, 8192));
     },
     "info", "maps/data/nav.grle", "layer_sizes",
     "The AI navigation layer maps/data/nav.grle is 8,192 x 8,192 px; every map of the game has it the terrain's size "
     "(4,096 x 4,096 px). The game checks its size (\"AI block info layer has invalid size\"); if it logs that, AI helpers "
     "ignore the areas it blocks. The fix below scales it down to 4,096 x 4,096 px; a pixel stays blocked when any of the "
     "pixels it replaces was."},
    {"navigation layer of a size no fix reaches",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Half the wanted side. The fix only scales down, so none is named, and the wanted text
         // ends before any sentence about one.
         add_info(t, s, "navigationCollision", "nav.grle", test::grle_head(2048, 2048));
     },
     "info", "maps/data/nav.grle", std::nullopt,
     "The AI navigation layer maps/data/nav.grle is 2,048 x 2,048 px; every map of the game has it the terrain's size "
     "(4,096 x 4,096 px). The game checks its size (\"AI block info layer has invalid size\"); if it logs that, AI helpers "
     "ignore the areas it blocks."},
    {"no indoorMask",
     [](const TempDir&, test::LayerMapSpec& s) {
         // 12 is the length of indoorMask (10) plus its two quotes, as with terrainDetail above.
         s.terrain_body.replace(s.terrain_body.find("\"indoorMask\""), 12, "\"IndoorMask\"");
     },
     "error", "maps/map.i3d", std::nullopt, "The terrain has no info layer named indoorMask..."},
    {"farmland not a power of two",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Three parts have to agree for the layer to count as the farmlands': this file names the
         // info layer, map.xml names this file, and the terrain has an info layer of that name.
         t.write("maps/config/farmlands.xml", "<map><farmlands infoLayer=\"farmlands\"/></map>");
         s.map_body += "<farmlands filename=\"maps/config/farmlands.xml\"/>";
         // 3,072 lies as far from 2,048 as from 4,096; the advice wanted is the larger one, the
         // terrain's side.
         add_info(t, s, "farmlands", "farmland.grle", test::grle_head(3072, 3072));
     },
     "warning", "maps/data/farmland.grle", std::nullopt,
     "The farmland layer maps/data/farmland.grle is 3,072 x 3,072 px, not a power of two...Scale it to 4,096 x 4,096 px "
     "without smoothing, so every pixel keeps its value."},
};

// The wanted text with "..." standing for any part of the finding's text.
bool text_matches(const std::string& text, const std::string& wanted) {
    std::vector<std::string> parts;
    // Splits `wanted` at each "...". A text that ends with it gets an empty last part, which
    // ends_with accepts for any text, so such a text works as a plain prefix.
    for (std::size_t from = 0;;) {
        const std::size_t gap = wanted.find("...", from);
        parts.push_back(wanted.substr(from, gap == std::string::npos ? std::string::npos : gap - from));
        if (gap == std::string::npos) break;
        from = gap + 3;
    }
    // The first and last parts are tied to the two ends of the text; only the parts between them
    // may float.
    if (!text.starts_with(parts.front()) || !text.ends_with(parts.back())) return false;
    // Each search begins behind the previous match, so the parts must come in order without
    // overlapping. With "ab...b" the text "ab" passes both end checks, but fails here because no
    // second b follows.
    std::size_t at = parts.front().size();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t found = text.find(parts[i], at);
        if (found == std::string::npos) return false;
        at = found + parts[i].size();
    }
    // A wanted text without a gap is a single part, for which the checks above prove only that the
    // text starts and ends with it. Full equality is needed to reject longer texts.
    return parts.size() > 1 || text == wanted;
}

TEST(LayerRules, EachBrokenRuleGivesItsFinding) {
    for (const RuleCase& c : kCases) {
        TempDir tmp;
        test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
        // Runs after sound_layer_map has put its files down and before check() writes the map, so
        // it can replace files and edit the spec alike.
        c.change(tmp, spec);
        const auto findings = check(tmp, spec);
        const auto found =
            std::ranges::find_if(findings, [&](const MapCheckFinding& f) { return text_matches(f.text, c.text); });
        // Where the file system ignores case, the same row asserts the opposite: the finding must
        // be absent. `found` is then the end iterator, so the comparisons below have to be
        // skipped.
        if (c.same_name_on_disk && test::file_names_ignore_case()) {
            EXPECT_EQ(found, findings.end()) << c.name << all_texts(findings);
            continue;
        }
        // ASSERT and not EXPECT, because the lines below read through `found`. A failure here
        // therefore ends the whole test, and the rows after it do not run.
        ASSERT_NE(found, findings.end()) << c.name << all_texts(findings);
        EXPECT_EQ(found->severity, c.severity) << c.name;
        EXPECT_EQ(found->area, "Terrain") << c.name;
        EXPECT_EQ(found->file, c.file) << c.name;
        EXPECT_EQ(found->fix, c.fix) << c.name;
    }
}

TEST(LayerRules, FindingsAreSortedBySeverityKeepingTheirOrder) {
    TempDir tmp;
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    // Two missing info layers, both warnings, added before the layer that gives an error.
    add_info(tmp, spec, "first", "first.grle", "");
    add_info(tmp, spec, "second", "second.grle", "");
    // Id 99 is not in the file list, which is an error. It stands last in the terrain and has to
    // come out first.
    spec.terrain_body += "<InfoLayer name=\"late\" fileId=\"99\"/>";
    const auto findings = check(tmp, spec);
    ASSERT_EQ(findings.size(), 3u) << all_texts(findings);
    EXPECT_EQ(findings[0].severity, "error");
    // The two warnings are equal in rank, so they must keep the order of their layers; an unstable
    // sort could swap them.
    EXPECT_EQ(findings[1].file, "maps/data/first.grle");
    EXPECT_EQ(findings[2].file, "maps/data/second.grle");
}

// The findings the fixes cure name them, with the fixes' own sentences.
TEST(LayerRules, FindingsNameTheFixThatCuresThem) {
    TempDir tmp;
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    add_info(tmp, spec, "soil", "infoLayer_soil.grle", "");
    add_info(tmp, spec, "navigationCollision", "nav.grle", test::grle_head(8192, 8192));
    add_element(tmp, spec, "<Layer name=\"a\" weightMapId", "a.png", test::png_head(8192, 8192));
    const MapFiles files = test::write_layer_map(tmp.path(), spec);
    // Takes the inventory step on its own, so that hand-made fix facts can be passed to
    // check_layer_inventory instead of those worked out from the map.
    const auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
    ASSERT_TRUE(inventory);

    LayerFixFacts facts;
    // In the table a missing soil layer gets no fix. Here the facts list its file as creatable,
    // and that alone makes the finding name info_layers.
    facts.creatable.insert("maps/data/infoLayer_soil.grle");
    // This test writes no field ground file that shares a layer, so the finding about it comes
    // from the facts. Three names also cover the joining with commas and a final "and".
    facts.shared.push_back(
        {"maps/data/shared.grle", "maps/config/fieldGround.xml", {"Lime level", "Plow level", "Spray level"}});
    // Written NAV.grle while the layer is nav.grle: facts are matched to layers without regard to
    // letter case.
    facts.size_problems.push_back({"maps/data/NAV.grle", 4096, "the terrain"});
    facts.size_problems.push_back({"maps/data/a.png", 4096, "the terrain"});
    const auto findings = check_layer_inventory(*inventory, "maps/map.i3d", facts);
    // Gives a copy of the first finding on that file, or an empty optional. That is enough here
    // because the four findings sit on four different files.
    const auto with_fix = [&](std::string_view file) {
        const auto found = std::ranges::find_if(findings, [&](const MapCheckFinding& f) { return f.file == file; });
        return found == findings.end() ? std::optional<MapCheckFinding>() : std::optional(*found);
    };
    ASSERT_EQ(findings.size(), 4u) << all_texts(findings);
    EXPECT_EQ(with_fix("maps/data/infoLayer_soil.grle")->fix, "info_layers");
    const auto shared = with_fix("maps/data/shared.grle");
    EXPECT_EQ(shared->fix, "info_layers");
    EXPECT_TRUE(
        shared->text.starts_with("maps/config/fieldGround.xml names the same file maps/data/shared.grle for the "
                                 "Lime level, Plow level and Spray level. "))
        << shared->text;
    const auto nav = with_fix("maps/data/nav.grle");
    EXPECT_EQ(nav->fix, "layer_sizes");
    EXPECT_TRUE(
        nav->text.ends_with(" The fix below scales it down to 4,096 x 4,096 px; a pixel stays blocked when any of "
                            "the pixels it replaces was."));
    // The fact names maps/data/a.png, but weight maps are reported as a group, so the finding to
    // look for is on the map i3d.
    const auto weights = with_fix("maps/map.i3d");
    EXPECT_EQ(weights->fix, "weight_map_sizes");
    EXPECT_TRUE(
        weights->text.ends_with(" They can be scaled down to 4,096 x 4,096 px, each new pixel the average of the ones "
                                "it replaces: what was painted finer than a terrain cell is blended, so this is "
                                "only done when you ask for it."));
}

// Adds facts step by step for one layer, so each block shows which fact wins over those already
// there.
TEST(LayerRules, FixFactsChooseTheFixAndTheSentence) {
    InventoryLayer lime;
    lime.file = "maps/data/Lime.grle";
    lime.format = LayerFormat::Grle;
    LayerFixFacts facts;
    // With no facts there is no fix to point to, so the advice tells the reader to do the scaling
    // by hand.
    EXPECT_EQ(ground_size_advice(facts, lime, 4096, 4096),
              "Scale it to 4,096 x 4,096 px without smoothing, so every pixel keeps its value.");
    EXPECT_EQ(ground_size_fix(facts, lime.file), std::nullopt);

    // The fact is in lower case and the layer is Lime.grle, yet they must match. The advice now
    // speaks of the map's own copy, since a base game file is left as it is.
    facts.own_field_layers.push_back({"maps/data/lime.grle", 4096, true, "maps/data/lime_own.grle", true});
    EXPECT_EQ(
        ground_size_advice(facts, lime, 4096, 4096),
        "It is a base game file and is never changed: the fix below uses the map's own maps/data/lime_own.grle and "
        "points the entry at it.");
    EXPECT_EQ(ground_size_fix(facts, lime.file), "own_field_layers");

    // The own_field_layers fact is still there, so this also shows that a size problem takes
    // precedence. The advice prints the path as the fact spells it, MAPS included. The step is
    // 8,192 / 4,096 = 2, hence "every second pixel".
    facts.size_problems.push_back(
        {"MAPS/data/lime.grle", 4096, "the ground density map", LayerFormat::Grle, SizeProblemKind::Layer, 8192});
    EXPECT_EQ(
        ground_size_advice(facts, lime, 4096, 4096),
        "This is usually left over from a row crop setup. The fix below scales MAPS/data/lime.grle down to 4,096 x 4,096 "
        "px, the size of the ground density map; it keeps every second pixel across and down, so each new "
        "pixel has the value of one of the pixels it replaces.");
    EXPECT_EQ(ground_size_fix(facts, lime.file), "layer_sizes");

    // The advice says what the fix does to a layer of that format and purpose.
    const struct {
        LayerFormat format;
        SizeProblemKind purpose;
        // The current side, divided by the target of 4,096, gives the step named in the sentence:
        // 16,384 / 4,096 = 4, "every fourth pixel".
        std::uint32_t current;
        std::string_view effect;
    } effects[] = {
        {LayerFormat::Gdm, SizeProblemKind::Layer, 8192,
         "each new pixel keeps the value most of the pixels it replaces had."},
        {LayerFormat::Png, SizeProblemKind::Layer, 16384,
         "it keeps every fourth pixel across and down, so each new pixel "
         "has the value of one of the pixels it replaces."},
        {LayerFormat::Grle, SizeProblemKind::Collision, 8192,
         "a pixel stays blocked when any of the pixels it replaces was."},
        {LayerFormat::Png, SizeProblemKind::WeightMap, 8192, "each new pixel is the average of the ones it replaces."},
    };
    for (const auto& e : effects) {
        // The file is called a.grle in every row, so the sentence must follow the format and
        // purpose given, not the extension. A PNG layer keeps single pixels while a PNG weight map
        // is averaged, and a collision layer keeps blocked pixels.
        const std::string advice = scale_down_advice({"a.grle", 4096, "the terrain", e.format, e.purpose, e.current});
        EXPECT_TRUE(advice.ends_with(std::string("the size of the terrain; ") + std::string(e.effect))) << advice;
    }

    InventoryLayer game;
    // A path starting with $data belongs to the base game. The advice is then to put a copy into
    // the map and repoint the file in `source`, not to resize the original.
    game.file = "$data/maps/x.gdm";
    game.source = "$data/maps/fieldGround.xml";
    EXPECT_EQ(resize_advice(game, 1024, 1024),
              "It is a base game file and is never changed: put a copy of 1,024 x 1,024 px into the map and point "
              "$data/maps/fieldGround.xml at it.");
    // Six names are shown and the seventh is counted. An empty list gives an empty string, without
    // a stray "and".
    EXPECT_EQ(join_capped({"a", "b", "c", "d", "e", "f", "g"}), "a, b, c, d, e, f and 1 more");
    EXPECT_EQ(join_capped({}), "");
}

}  // namespace
}  // namespace vrn
