/*
 * Holds the texts of a small map mod and its game folder and writes them to disk in two forms.
 * write_clip_map lays down the tree map; write_clip_objects calls it first, then replaces the map
 * i3d and adds the objects and placeables. The texts mix nested clip distances, repeated
 * references, odd spacing and references to files that are not written. Tests can look up
 * positions in the exposed texts with clip_offset, so changing a byte here moves the offsets after
 * it.
 */
#include "support/world/tree_maps.hpp"

#include <gtest/gtest.h>

#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// Names maps/placeables.xml as well, a file that exists only after write_clip_objects;
// write_clip_map alone leaves it absent.
constexpr std::string_view clip_moddesc =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
    "<modDesc descVersion=\"92\">\n"
    "    <author>Tester</author>\n"
    "    <version>1.0.0.0</version>\n"
    "    <title><en>Clip Map</en></title>\n"
    "    <maps>\n"
    "        <map id=\"ClipMap\" className=\"Mission00\" configFilename=\"maps/map.xml\""
    " defaultPlaceablesXMLFilename=\"maps/placeables.xml\">\n"
    "            <title><en>Clip Map</en></title>\n"
    "        </map>\n"
    "    </maps>\n"
    "</modDesc>\n";

// This path starts at the mod folder, while the i3d names its own files from maps/:
// trees/oak/oak.i3d there is written at maps/trees/oak/oak.i3d.
constexpr std::string_view clip_map_xml =
    "<map width=\"2048\" height=\"2048\">\n"
    "    <filename>maps/map.i3d</filename>\n"
    "</map>\n";

}  // namespace

// The oaks cover the ways a distance can be set. oak1 has none of its own below groups of 600 and
// 1500, oak2 has 1800, more than both groups, and oak3 has 400, less than its group's 1500. birch1
// points to a game file that is never written. The willow is built in place, with two spaces
// inside its lodDistance and a plus sign in its splitType, so a reader of these numbers meets both
// spellings.
const std::string_view clip_map_i3d =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<i3D name=\"map\">\n"
    "  <Files>\n"
    "    <File fileId=\"1\" filename=\"trees/oak/oak.i3d\"/>\n"
    "    <File fileId=\"2\" filename=\"$data/maps/trees/pine/pine.i3d\"/>\n"
    "    <File fileId=\"3\" filename=\"$data/maps/trees/birch/birch.i3d\"/>\n"
    "    <File fileId=\"4\" filename=\"forest.i3d\"/>\n"
    "  </Files>\n"
    "  <Scene>\n"
    "    <TerrainTransformGroup name=\"terrain\"/>\n"
    "    <TransformGroup name=\"trees\" clipDistance=\"1500\">\n"
    "      <TransformGroup name=\"near\" clipDistance=\"600\">\n"
    "        <ReferenceNode name=\"oak1\" referenceId=\"1\"/>\n"
    "        <ReferenceNode name=\"oak2\" referenceId=\"1\" clipDistance=\"1800\"/>\n"
    "      </TransformGroup>\n"
    "      <ReferenceNode name=\"oak3\" referenceId=\"1\" clipDistance=\"400\"/>\n"
    "      <ReferenceNode name=\"pine1\" referenceId=\"2\"/>\n"
    "      <ReferenceNode name=\"birch1\" referenceId=\"3\"/>\n"
    "    </TransformGroup>\n"
    "    <TransformGroup name=\"willow\" lodDistance=\"0  120\">\n"
    "      <Shape name=\"willowTrunk\" splitType=\"+5\"/>\n"
    "      <Shape name=\"willowLod0\"/>\n"
    "      <Shape name=\"willowLod1\" clipDistance=\"250\"/>\n"
    "      <Shape name=\"willowShadow\" clipDistance=\"80\"/>\n"
    "    </TransformGroup>\n"
    "    <Shape name=\"birch_stage3_LOD1\"/>\n"
    "    <ReferenceNode name=\"forest\" referenceId=\"4\"/>\n"
    "  </Scene>\n"
    "</i3D>\n";

// Names the same oak file as the map does, but with backslashes, and pads its distance with
// spaces. The reference to map.i3d closes a circle, so code that follows references has to
// remember which files it has seen. The escape \xEA ends before the t because t is not a hex
// digit; a letter from a to f there would be taken into it.
const std::string_view clip_forest_i3d =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<i3D name=\"for\xEAt\">\n"
    "  <Files>\n"
    "    <File fileId=\"1\" filename=\"trees\\oak\\oak.i3d\"/>\n"
    "    <File fileId=\"2\" filename=\"map.i3d\"/>\n"
    "  </Files>\n"
    "  <Scene>\n"
    "    <TransformGroup name=\"grove\" clipDistance=\" 900 \">\n"
    "      <ReferenceNode name=\"oak4\" referenceId=\"1\"/>\n"
    "    </TransformGroup>\n"
    "    <ReferenceNode name=\"back\" referenceId=\"2\"/>\n"
    "  </Scene>\n"
    "</i3D>\n";

// Offsets found in this text are 3 less than those in the written file, which has the byte-order
// mark in front. The trunk has no clip distance, while the leaves and the second level have 300
// and 250.
const std::string_view clip_oak_i3d =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<i3D name=\"oak\">\n"
    "  <Scene>\n"
    "    <TransformGroup name=\"oak\" lodDistance=\"0 80 200\">\n"
    "      <Shape name=\"oakTrunk\" splitType=\"1\"/>\n"
    "      <TransformGroup name=\"oak_LOD0\">\n"
    "        <Shape name=\"leaves\" clipDistance=\"300\"/>\n"
    "      </TransformGroup>\n"
    "      <Shape name=\"oak_LOD1\" clipDistance=\"250\"/>\n"
    "    </TransformGroup>\n"
    "  </Scene>\n"
    "</i3D>\n";

// Has no XML declaration and, unlike the oak, no lodDistance. Its top group carries 1800, more
// than the 1500 of the group pine1 is placed in.
const std::string_view clip_pine_i3d =
    "<i3D name=\"pine\">\n"
    "  <Scene>\n"
    "    <TransformGroup name=\"pine\" clipDistance=\"1800\">\n"
    "      <Shape name=\"pineTrunk\" splitType=\"1\"/>\n"
    "      <Shape name=\"pineLod0\"/>\n"
    "      <Shape name=\"pineLod1\" clipDistance=\"300\"/>\n"
    "    </TransformGroup>\n"
    "  </Scene>\n"
    "</i3D>\n";

void write_clip_map(const fs::path& map_dir, const fs::path& game_dir) {
    write_bytes(map_dir / "modDesc.xml", clip_moddesc);
    write_bytes(map_dir / "maps/map.xml", clip_map_xml);
    write_bytes(map_dir / "maps/map.i3d", clip_map_i3d);
    write_bytes(map_dir / "maps/forest.i3d", clip_forest_i3d);
    // The mark has to be the very first bytes of the file. Both views are copied into strings to
    // be joined.
    write_bytes(map_dir / "maps/trees/oak/oak.i3d", std::string(clip_bom) + std::string(clip_oak_i3d));
    write_bytes(game_dir / "data/maps/trees/pine/pine.i3d", clip_pine_i3d);
}

const std::string_view clip_objects_i3d =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<i3D name=\"map\">\n"
    "  <Files>\n"
    "    <File fileId=\"1\" filename=\"objects/crate.i3d\"/>\n"
    "    <File fileId=\"2\" filename=\"$data/props/barrel.i3d\"/>\n"
    "    <File fileId=\"3\" filename=\"$data/props/missing.i3d\"/>\n"
    "    <File fileId=\"4\" filename=\"trees/oak/oak.i3d\"/>\n"
    "    <File fileId=\"5\" filename=\"objects/crate.xml\"/>\n"
    "  </Files>\n"
    "  <Scene>\n"
    "    <Light name=\"sun\"><Shape name=\"lamp\" materialIds=\"1\"/></Light>\n"
    "    <TransformGroup name=\"town\">\n"
    "      <Shape name=\"house\" materialIds=\"1\" clipDistance=\"1500\">\n"
    "        <Shape name=\"window\" materialIds=\"2\"/>\n"
    "      </Shape>\n"
    "      <TransformGroup name=\"yard\" clipDistance=\"300\">\n"
    "        <Shape name=\"fence\" materialIds=\"1\"/>\n"
    "      </TransformGroup>\n"
    "      <ReferenceNode name=\"crate1\" referenceId=\"1\"/>\n"
    "      <ReferenceNode name=\"crate2\" referenceId=\"1\" clipDistance=\"300\"/>\n"
    "    </TransformGroup>\n"
    "    <TransformGroup name=\"town\">\n"
    "      <Shape name=\"well\" materialIds=\"1\"/>\n"
    "    </TransformGroup>\n"
    "    <Shape name=\"skyboxMesh\" materialIds=\"1\"/>\n"
    "    <Shape name=\"oak_stage2_LOD0\" materialIds=\"1\"/>\n"
    "    <ReferenceNode name=\"barrel\" referenceId=\"2\"/>\n"
    "    <ReferenceNode name=\"lost\" referenceId=\"3\"/>\n"
    "    <ReferenceNode name=\"oakRef\" referenceId=\"4\"/>\n"
    "    <ReferenceNode name=\"xmlRef\" referenceId=\"5\"/>\n"
    "  </Scene>\n"
    "</i3D>\n";

namespace {

// One shape without a distance, one with 80, one whose materialIds is only a space and one marked
// nonRenderable.
constexpr std::string_view clip_crate_i3d =
    "<i3D name=\"crate\">\n"
    "  <Scene>\n"
    "    <TransformGroup name=\"crate\">\n"
    "      <Shape name=\"body\" materialIds=\"1\"/>\n"
    "      <Shape name=\"lid\" materialIds=\"1\" clipDistance=\"80\"/>\n"
    "      <Shape name=\"trigger\" materialIds=\" \"/>\n"
    "      <Shape name=\"col\" materialIds=\"1\" nonRenderable=\"true\"/>\n"
    "    </TransformGroup>\n"
    "  </Scene>\n"
    "</i3D>\n";

// Reached from three places: the map i3d, a part of the shed and the silo's base file.
constexpr std::string_view clip_barrel_i3d =
    "<i3D name=\"barrel\"><Scene><Shape name=\"barrel\" materialIds=\"1\" clipDistance=\"200\"/></Scene></i3D>\n";

// The shed is listed three times, once with spaces around the path, so trimming has to come before
// duplicates are compared. The last two entries are a path into another mod, which is not written,
// and a blank one.
constexpr std::string_view clip_placeables_xml =
    "<placeables>\n"
    "    <placeable filename=\"placeables/shed/shed.xml\"/>\n"
    "    <placeable filename=\"placeables/shed/shed.xml\"/>\n"
    "    <placeable filename=\"  placeables/shed/shed.xml \"/>\n"
    "    <placeable filename=\"$data/placeables/silo/silo.xml\"/>\n"
    "    <placeable filename=\"$moddir$FS25_Other/thing.xml\"/>\n"
    "    <placeable filename=\"   \"/>\n"
    "</placeables>\n";

// Names its own i3d twice, as the base and as a loaded part, beside a part from the game folder.
constexpr std::string_view clip_shed_xml =
    "<placeable type=\"simplePlaceable\">\n"
    "    <base><filename>placeables/shed/shed.i3d</filename></base>\n"
    "    <parts><dynamicallyLoadedPart filename=\"$data/props/barrel.i3d\"/></parts>\n"
    "    <parts><dynamicallyLoadedPart filename=\"placeables/shed/shed.i3d\"/></parts>\n"
    "</placeable>\n";

}  // namespace

// The walls have no distance of their own below the group's 2500; the roof has 700, less than the
// group.
const std::string_view clip_shed_i3d =
    "<i3D name=\"shed\">\n"
    "  <Scene>\n"
    "    <TransformGroup name=\"shed\" clipDistance=\"2500\">\n"
    "      <Shape name=\"walls\" materialIds=\"1\"/>\n"
    "      <Shape name=\"roof\" materialIds=\"1\" clipDistance=\"700\"/>\n"
    "    </TransformGroup>\n"
    "  </Scene>\n"
    "</i3D>\n";

// write_clip_map has to run first: it writes its own maps/map.i3d, which the next line replaces.
// In the other order the tree map would win. forest.i3d stays on disk, though the new map i3d no
// longer refers to it.
void write_clip_objects(const fs::path& map_dir, const fs::path& game_dir) {
    write_clip_map(map_dir, game_dir);
    write_bytes(map_dir / "maps/map.i3d", clip_objects_i3d);
    write_bytes(map_dir / "maps/objects/crate.i3d", clip_crate_i3d);
    write_bytes(map_dir / "maps/placeables.xml", clip_placeables_xml);
    write_bytes(map_dir / "placeables/shed/shed.xml", clip_shed_xml);
    write_bytes(map_dir / "placeables/shed/shed.i3d", clip_shed_i3d);
    write_bytes(game_dir / "data/props/barrel.i3d", clip_barrel_i3d);
    write_bytes(
        game_dir / "data/placeables/silo/silo.xml",
        "<placeable type=\"bunkerSilo\"><base><filename>$data/props/barrel.i3d</filename></base></placeable>\n");
}

// Finds only the first place, so a needle such as the group name town in clip_objects_i3d never
// gives the second group. An absent needle marks the test failed but still returns npos, which a
// caller must not use as an offset.
std::size_t clip_offset(std::string_view text, std::string_view needle) {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string_view::npos) << needle;
    return at;
}

}  // namespace vrn::test
