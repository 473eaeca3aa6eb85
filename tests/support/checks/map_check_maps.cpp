/*
 * Builds small map mods from a CheckMapSpec and writes them to a folder for tests of the map
 * check. The specs grow in steps: real_shaped_check_map starts from sound_check_map and
 * complete_check_map from the real-shaped one, so a change to the first reaches all three.
 * write_check_map turns a finished spec into files and answers their paths as MapFiles, which
 * sound_default_lists and map_xml_files take. File ids tie the map i3d together: map_i3d_files
 * numbers the files from first_file_id, and map_i3d_terrain must refer to them by the same
 * offsets.
 */
#include "support/checks/map_check_maps.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"

#include "support/checks/layer_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/formats/shapes_files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// The paths must match the four default lists in sound_entry_attrs. write_check_map writes them
// and sound_default_lists answers them in this order.
constexpr std::string_view kEmptyLists[][2] = {
    {"maps/vehicles.xml", "<vehicles>\n</vehicles>\n"},
    {"maps/handTools.xml", "<handTools>\n</handTools>\n"},
    {"maps/placeables.xml", "<placeables>\n</placeables>\n"},
    {"maps/items.xml", "<items>\n</items>\n"},
};

// line_ending applies to the breaks of this frame. The children strings go in as given, so a test
// that wants one ending throughout must put it into those strings too.
std::string moddesc_text(const CheckMapSpec& spec) {
    const std::string& nl = spec.line_ending;
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>{0}<modDesc {1}>{0}{2}{0}"
        "    <maps>{0}{3}{0}    </maps>{0}</modDesc>{0}",
        nl, spec.moddesc_attrs, spec.mod_children, spec.maps_children);
}

// The ground density map and the indoor mask the game needs, as large as the terrain, when the
// terrain has a side the layers can have (a power of two).
bool has_ground_layers(const CheckMapSpec& spec) {
    // A height map has one pixel more than the terrain's side: 2049 px gives 2048. A height of 0
    // wraps to the largest uint32, which is no power of two, so it answers false.
    const std::uint32_t side = spec.height_map_px - 1;
    // A power of two shares no bit with the number below it: 2048 & 2047 is 0, while 3000 & 2999
    // is not. The lower bound of 256 keeps the side a multiple of 256, as grle_head requires.
    return side >= 256 && (side & (side - 1)) == 0;
}

std::string map_i3d_text(const CheckMapSpec& spec) {
    const std::string shapes =
        spec.i3d_shapes.empty() ? "" : fmt::format("  <Shapes externalShapesFile=\"{}\"/>\n", spec.i3d_shapes);
    return fmt::format(
        "<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n  <Files>\n{}  </Files>\n{}  <Scene>\n{}"
        "  </Scene>\n</i3D>\n",
        map_i3d_files(spec), shapes, map_i3d_terrain(spec));
}

// A farmland layer of 256 x 256 pixels: four farmlands of a quarter each.
std::string farmland_layer_png() {
    constexpr std::uint32_t side = 256;
    // Every byte starts at 255; the loop below changes the first (red) byte of each pixel and
    // leaves green, blue and alpha full.
    Rgba8Image image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 255)};
    // The integer divisions pick the quarter: row 200, column 10 gives 1 + 1 * 2 + 0 = 3. The
    // values 1 to 4 are the farmland ids that real_shaped_check_map lists in farmlands.xml, so
    // both must change together.
    for (std::uint32_t row = 0; row < side; ++row)
        for (std::uint32_t col = 0; col < side; ++col)
            image.pixels[(std::size_t{row} * side + col) * 4] =
                static_cast<std::uint8_t>(1 + row / 128 * 2 + col / 128);
    return make_png(image);
}

}  // namespace

std::string map_entry_xml(const std::string& attrs, const std::string& children) {
    return fmt::format("        <map {}>\n{}\n        </map>", attrs, children);
}

std::string sound_entry_attrs(const std::string& id) {
    return fmt::format(
        "id=\"{}\" className=\"Mission00\" configFilename=\"maps/map.xml\" "
        "defaultVehiclesXMLFilename=\"maps/vehicles.xml\" defaultHandToolsXMLFilename=\"maps/handTools.xml\" "
        "defaultPlaceablesXMLFilename=\"maps/placeables.xml\" defaultItemsXMLFilename=\"maps/items.xml\"",
        id);
}

// The icon is named as .png, but write_check_map writes maps/icon_map.dds.
std::string sound_entry_children() {
    return "            <title><en>Map A</en><de>Karte A</de></title>\n"
           "            <iconFilename>maps/icon_map.png</iconFilename>";
}

// The first three ids are taken here, so a spec's own files start at "{3}"; with first_file_id 10
// that becomes 13. The two ground files are listed whatever the terrain's size, which keeps the
// later ids from shifting. i3d_files is a format string: a literal brace must be doubled, and an
// index above 7 makes fmt throw.
std::string map_i3d_files(const CheckMapSpec& spec) {
    const std::uint32_t id = spec.first_file_id;
    return fmt::format(
               "    <File fileId=\"{}\" filename=\"data/terrain.heightmap.png\"/>\n"
               "    <File fileId=\"{}\" filename=\"data/terrainDetail_density.png\"/>\n"
               "    <File fileId=\"{}\" filename=\"data/infoLayer_indoorMask.png\"/>\n",
               id, id + 1, id + 2) +
           fmt::format(fmt::runtime(spec.i3d_files), id, id + 1, id + 2, id + 3, id + 4, id + 5, id + 6, id + 7);
}

std::string map_i3d_terrain(const CheckMapSpec& spec) {
    const std::uint32_t id = spec.first_file_id;
    // The ids are those of the density map and the indoor mask in map_i3d_files. The layers appear
    // under the same condition by which write_check_map writes their files, and the 10 channels
    // match the GDM header written there.
    const std::string layers =
        has_ground_layers(spec)
            ? fmt::format(
                  "      <DetailLayer name=\"terrainDetail\" densityMapId=\"{}\" numDensityMapChannels=\"10\"/>\n"
                  "      <InfoLayer name=\"indoorMask\" fileId=\"{}\" numChannels=\"1\"/>\n",
                  id + 1, id + 2)
            : "";
    return fmt::format(
        "    <TerrainTransformGroup name=\"terrain\" heightMapId=\"{}\" unitsPerPixel=\"{}\">\n{}{}"
        "    </TerrainTransformGroup>\n",
        id, spec.units_per_pixel, layers,
        fmt::format(fmt::runtime(spec.i3d_terrain), id, id + 1, id + 2, id + 3, id + 4, id + 5, id + 6, id + 7));
}

CheckMapSpec sound_check_map() {
    CheckMapSpec spec;
    spec.moddesc_attrs = "descVersion=\"104\"";
    spec.mod_children =
        "    <title><en>My Map</en></title>\n"
        "    <description><en>A map.</en></description>\n"
        "    <iconFilename>icon_mod.png</iconFilename>";
    spec.maps_children = map_entry_xml(sound_entry_attrs(), sound_entry_children());
    // The size must stay one less than the default height_map_px of 2049. A test that changes one
    // of the two alone makes the map XML and the height map disagree.
    spec.map_attrs = "width=\"2048\" height=\"2048\" imageFilename=\"maps/overview.png\"";
    // The game's own bales and material holders, which the config check asks every map to load.
    spec.map_children =
        "    <filename>maps/map.i3d</filename>\n    <bales filename=\"$data/maps/maps_bales.xml\"/>\n"
        "    <additionalFiles>\n"
        "        <additionalFile filename=\"$data/fillPlanes/fillPlane_materialHolder.i3d\"/>\n"
        "        <additionalFile filename=\"$data/shared/materialHolders/waterSimulationMaterialHolder.i3d\"/>\n"
        "    </additionalFiles>";
    return spec;
}

CheckMapSpec real_shaped_check_map() {
    CheckMapSpec spec = sound_check_map();
    // The base string ends without a line break, so each appended piece brings its own in front.
    spec.mod_children +=
        "\n    <storeItems>\n        <storeItem xmlFilename=\"placeables/shed/shed.xml\"/>\n    </storeItems>";
    spec.map_children += "\n    <farmlands filename=\"maps/farmlands.xml\"/>";
    // "{3}" and "{4}" are the first ids after the three fixed files, and the terrain lines below
    // refer to the same two. The file names are relative to maps/, where the map i3d lies, so the
    // entries in spec.files carry "maps/" in front.
    spec.i3d_files =
        "    <File fileId=\"{3}\" filename=\"data/infoLayer_farmlands.png\"/>\n"
        "    <File fileId=\"{4}\" filename=\"foliage/wheat/wheat.xml\"/>\n";
    spec.i3d_terrain =
        "      <InfoLayer name=\"farmlands\" fileId=\"{3}\" numChannels=\"8\"/>\n"
        "      <Layers>\n        <FoliageMultiLayer>\n"
        "          <FoliageType name=\"wheat\" foliageXmlId=\"{4}\"/>\n"
        "        </FoliageMultiLayer>\n      </Layers>\n";
    spec.i3d_shapes = "map.i3d.shapes";
    // maps/placeables.xml takes the place of the empty list, since write_check_map writes these
    // files after its own. The shed's XML names store.png while the file is store.dds, like the
    // other pictures.
    spec.files = {
        {"maps/farmlands.xml",
         "<?xml version=\"1.0\"?>\n<map>\n  <farmlands infoLayer=\"farmlands\" pricePerHa=\"60000\">\n"
         "    <farmland id=\"1\" priceScale=\"1\" npcName=\"FORESTER\"/>\n"
         "    <farmland id=\"2\" priceScale=\"1.2\"/>\n    <farmland id=\"3\"/>\n"
         "    <farmland id=\"4\" defaultFarmProperty=\"true\"/>\n  </farmlands>\n</map>\n"},
        {"maps/data/infoLayer_farmlands.png", farmland_layer_png()},
        {"maps/foliage/wheat/wheat.xml",
         "<?xml version=\"1.0\"?>\n<foliageType>\n  <foliageLayer "
         "densityMapChannelOffset=\"0\" numDensityMapChannels=\"5\"/>\n</foliageType>\n"},
        {"maps/placeables.xml",
         "<placeables>\n  <placeable filename=\"$mapdir$/placeables/shed/shed.xml\" position=\"9 0 0\"/>\n"
         "</placeables>\n"},
        {"placeables/shed/shed.xml",
         "<placeable type=\"simplePlaceable\">\n  <storeData><name>Shed</name><image>placeables/shed/store.png</image>"
         "<category>sheds</category><brand>LIZARD</brand><price>1000</price><species>placeable</species></storeData>\n"
         "  <base><filename>placeables/shed/shed.i3d</filename></base>\n</placeable>\n"},
        {"placeables/shed/store.dds", dds_head(512, 512)},
        {"placeables/shed/shed.i3d",
         "<i3D name=\"shed\">\n  <Shapes externalShapesFile=\"shed.i3d.shapes\"/>\n</i3D>\n"},
        {"placeables/shed/shed.i3d.shapes", shapes_file_of(10, 1, {box_shape("shed")})},
        {"maps/map.i3d.shapes", shapes_file_of(10, 2, {box_shape("ground")})},
    };
    return spec;
}

CheckMapSpec complete_check_map() {
    CheckMapSpec spec = real_shaped_check_map();
    spec.mod_children += "\n    <l10n filenamePrefix=\"translations/translation\"/>";
    for (const auto& [language, shed] : {std::pair{"en", "Shed"}, std::pair{"de", "Schuppen"}})
        spec.files.emplace_back(fmt::format("translations/translation_{}.xml", language),
                                fmt::format("<?xml version=\"1.0\"?>\n<l10n>\n  <texts>\n    <text name=\"shed\" "
                                            "text=\"{}\"/>\n  </texts>\n</l10n>\n",
                                            shed));
    // Appended, because "{3}" and "{4}" are already in use. "{7}" is the last id map_i3d_files
    // passes, so a further file needs more arguments there and in map_i3d_terrain.
    spec.i3d_files +=
        "    <File fileId=\"{5}\" filename=\"data/grass_weight.png\"/>\n"
        "    <File fileId=\"{6}\" filename=\"data/gravel_weight.png\"/>\n"
        "    <File fileId=\"{7}\" filename=\"data/mud_weight.png\"/>\n";
    for (const char* ground : {"grass", "gravel", "dirt"})
        spec.files.emplace_back(fmt::format("maps/data/{}_weight.png", ground),
                                make_png(64, 64, Rgba{255, 255, 255, 255}));
    // Pointer text under a .png name: the start line, an oid of 64 hex digits, as long as a
    // SHA-256, and a size.
    spec.files.emplace_back("maps/data/mud_weight.png",
                            std::string(kLfsPointerStart) + "\noid sha256:" + std::string(64, 'a') + "\nsize 9\n");
    for (auto& [path, bytes] : spec.files)
        if (path == "maps/placeables.xml")
            bytes =
                "<placeables>\n  <placeable filename=\"$mapdir$/placeables/shed/shed.xml\" position=\"9 0 0\"/>\n"
                "  <placeable filename=\"$mapdir$/placeables/gone/gone.xml\" position=\"1 0 0\"/>\n</placeables>\n";
    return spec;
}

MapFiles write_check_map(const fs::path& dir, const CheckMapSpec& spec) {
    write_bytes(dir / "modDesc.xml", moddesc_text(spec));
    write_bytes(dir / "maps/map.xml",
                fmt::format("<?xml version=\"1.0\"?>\n<map {}>\n{}\n</map>\n", spec.map_attrs, spec.map_children));
    write_bytes(dir / "maps/map.i3d", map_i3d_text(spec));
    // A head alone, 16 bits deep and greyscale (colour type 0): it states the size without storing
    // any pixels.
    write_bytes(dir / "maps/data/terrain.heightmap.png", png_head(spec.height_map_px, spec.height_map_px, 16, 0));
    if (has_ground_layers(spec)) {
        const std::uint32_t side = spec.height_map_px - 1;
        // The map i3d names both layers as .png; the files on disk carry the same stems with .gdm
        // and .grle.
        write_bytes(dir / "maps/data/terrainDetail_density.gdm", gdm_head(side, 32, 10));
        write_bytes(dir / "maps/data/infoLayer_indoorMask.grle", grle_head(side, side));
    }
    // The pictures exist as the .dds files the game loads in place of the .png names.
    write_bytes(dir / "icon_mod.dds", dds_head(256, 256));
    write_bytes(dir / "maps/icon_map.dds", dds_head(256, 256));
    write_bytes(dir / "maps/overview.dds", dds_head(2048, 2048));
    for (const auto& [path, text] : kEmptyLists) write_bytes(dir / path, text);
    // Written last, so that a spec can replace any file above by giving its path. The paths are
    // UTF-8 and go through utf8_path rather than the platform's narrow encoding.
    for (const auto& [path, bytes] : spec.files) write_bytes(dir / utf8_path(path), bytes);
    MapFiles files;
    files.mod_dir = dir;
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    files.map_xml_inside = files.map_i3d_inside = true;
    return files;
}

std::vector<fs::path> sound_default_lists(const MapFiles& files) {
    std::vector<fs::path> lists;
    for (const auto& [rel, text] : kEmptyLists) lists.push_back(files.mod_dir / rel);
    return lists;
}

std::vector<fs::path> map_xml_files(const MapFiles& files) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(files.mod_dir)) {
        // Just the last extension counts and its case matters: map.i3d is taken, map.i3d.shapes
        // has the extension ".shapes" and is not.
        const std::string ext = path_utf8(entry.path().extension());
        if (entry.is_regular_file() && (ext == ".xml" || ext == ".i3d")) found.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes the result the same on each run.
    std::ranges::sort(found);
    return found;
}

GameEnv check_env(const std::optional<fs::path>& game_dir) { return GameEnv{{}, "MyMap", game_dir}; }

}  // namespace vrn::test
