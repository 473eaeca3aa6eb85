/*
 * Writes a small mod with one map to disk for the map checks. sound_check_map fills a
 * CheckMapSpec, whose fields a caller can alter before write_check_map turns it into the mod
 * description, the map's XML and i3d, terrain data and pictures, and returns their paths. Spec
 * texts go into the XML unescaped, so a broken one reaches the checks as written.
 * has_ground_layers steers both the i3d text and the layer files, which keeps the two in step.
 */
#include "support/mapcheckfix.hpp"

#include <fmt/format.h>

#include "support/layerfix.hpp"
#include "support/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// Path and content of each list. The paths must match those in sound_entry_attrs; a row added here
// is both written by write_check_map and returned by sound_default_lists.
constexpr std::string_view kEmptyLists[][2] = {
    {"maps/vehicles.xml", "<vehicles>\n</vehicles>\n"},
    {"maps/handTools.xml", "<handTools>\n</handTools>\n"},
    {"maps/placeables.xml", "<placeables>\n</placeables>\n"},
    {"maps/items.xml", "<items>\n</items>\n"},
};

std::string moddesc_text(const CheckMapSpec& spec) {
    const std::string& nl = spec.line_ending;
    // Only the breaks of this frame use the spec's line ending. Breaks inside the inserted texts
    // stay as they are, so a test of another ending has to set those too.
    return fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>{0}<modDesc {1}>{0}{2}{0}"
                       "    <maps>{0}{3}{0}    </maps>{0}</modDesc>{0}",
                       nl, spec.moddesc_attrs, spec.mod_children, spec.maps_children);
}

// The ground density map and the indoor mask the game needs, as large as the terrain, when the
// terrain has a side the layers can have (a power of two).
bool has_ground_layers(const CheckMapSpec& spec) {
    // A height map has one pixel more per side than the terrain: 1025 gives 1024, and 1024 & 1023
    // is 0, so it passes. 1024 gives 1023 and fails. A size of 0 wraps to the largest value, which
    // is no power of two.
    const std::uint32_t side = spec.height_map_px - 1;
    return side >= 256 && (side & (side - 1)) == 0;
}

std::string map_i3d_text(const CheckMapSpec& spec) {
    const bool layers = has_ground_layers(spec);
    return fmt::format("<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n  <Files>\n"
                       "    <File fileId=\"1\" filename=\"data/terrain.heightmap.png\"/>\n"
                       "    <File fileId=\"2\" filename=\"data/terrainDetail_density.png\"/>\n"
                       "    <File fileId=\"3\" filename=\"data/infoLayer_indoorMask.png\"/>\n  </Files>\n  <Scene>\n"
                       "    <TerrainTransformGroup name=\"terrain\" heightMapId=\"1\" unitsPerPixel=\"{}\">\n{}"
                       "    </TerrainTransformGroup>\n  </Scene>\n</i3D>\n",
                       spec.units_per_pixel,
                       layers ? "      <DetailLayer name=\"terrainDetail\" densityMapId=\"2\" numDensityMapChannels=\"10\"/>\n"
                                "      <InfoLayer name=\"indoorMask\" fileId=\"3\" numChannels=\"1\"/>\n"
                              : "");
}

}  // namespace

// Children bring their own indentation, and no line break follows the end tag, since moddesc_text
// adds one.
std::string map_entry_xml(const std::string& attrs, const std::string& children) {
    return fmt::format("        <map {}>\n{}\n        </map>", attrs, children);
}

std::string sound_entry_attrs(const std::string& id) {
    // The four list paths repeat those of kEmptyLists, so the lists named here exist once the map
    // is written.
    return fmt::format("id=\"{}\" className=\"Mission00\" configFilename=\"maps/map.xml\" "
                       "defaultVehiclesXMLFilename=\"maps/vehicles.xml\" defaultHandToolsXMLFilename=\"maps/handTools.xml\" "
                       "defaultPlaceablesXMLFilename=\"maps/placeables.xml\" defaultItemsXMLFilename=\"maps/items.xml\"",
                       id);
}

std::string sound_entry_children() {
    return "            <title><en>Map A</en><de>Karte A</de></title>\n"
           "            <iconFilename>maps/icon_map.png</iconFilename>";
}

CheckMapSpec sound_check_map() {
    CheckMapSpec spec;
    spec.moddesc_attrs = "descVersion=\"104\"";
    spec.mod_children = "    <title><en>My Map</en></title>\n"
                        "    <description><en>A map.</en></description>\n"
                        "    <iconFilename>icon_mod.png</iconFilename>";
    spec.maps_children = map_entry_xml(sound_entry_attrs(), sound_entry_children());
    // The overview is named as .png here and in the icons above, while write_check_map stores each
    // under the same name with .dds.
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

MapFiles write_check_map(const fs::path& dir, const CheckMapSpec& spec) {
    write_bytes(dir / "modDesc.xml", moddesc_text(spec));
    write_bytes(dir / "maps/map.xml",
                fmt::format("<?xml version=\"1.0\"?>\n<map {}>\n{}\n</map>\n", spec.map_attrs, spec.map_children));
    write_bytes(dir / "maps/map.i3d", map_i3d_text(spec));
    write_bytes(dir / "maps/data/terrain.heightmap.png", png_head(spec.height_map_px, spec.height_map_px, 16, 0));
    if (has_ground_layers(spec)) {
        const std::uint32_t side = spec.height_map_px - 1;
        // The 10 must equal numDensityMapChannels in map_i3d_text, or the file and the i3d would
        // disagree.
        write_bytes(dir / "maps/data/terrainDetail_density.gdm", gdm_head(side, 32, 10));
        write_bytes(dir / "maps/data/infoLayer_indoorMask.grle", grle_head(side, side));
    }
    // The pictures exist as the .dds files the game loads in place of the .png names.
    write_bytes(dir / "icon_mod.dds", dds_head(256, 256));
    write_bytes(dir / "maps/icon_map.dds", dds_head(256, 256));
    write_bytes(dir / "maps/overview.dds", dds_head(2048, 2048));
    for (const auto& [path, text] : kEmptyLists) write_bytes(dir / path, text);
    // Written last, so a spec's own file replaces a default one at the same path. A default file
    // can be replaced this way but not left out.
    for (const auto& [path, bytes] : spec.files) write_bytes(dir / utf8_path(path), bytes);
    MapFiles files;
    files.mod_dir = dir;
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    // Set by hand, as both files were just written below the mod folder.
    files.map_xml_inside = files.map_i3d_inside = true;
    return files;
}

std::vector<fs::path> sound_default_lists(const MapFiles& files) {
    std::vector<fs::path> lists;
    // Lists the paths in table order without looking at the disk, so a test may call it after
    // deleting one.
    for (const auto& [rel, text] : kEmptyLists) lists.push_back(files.mod_dir / rel);
    return lists;
}

GameEnv check_env(const std::optional<fs::path>& game_dir) { return GameEnv{{}, "MyMap", game_dir}; }

}  // namespace vrn::test
