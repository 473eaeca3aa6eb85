/*
 * Assembles crop files, fruit type lists and a foliage i3d as text, and writes them out as a map
 * or a fake game folder. A test usually makes the texts first, puts them into a CropMapFix and
 * hands that to write_crop_map, which returns paths without searching the disk. Nothing checks
 * that the texts agree, so a list may name a crop file that was never written.
 */
#include "support/checks/crop_check_maps.hpp"

#include <fmt/format.h>

#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

std::string named_crop_xml(std::string_view name) {
    return fmt::format("<foliageType>\n  <fruitType name=\"{}\" shownOnMap=\"true\"/>\n</foliageType>\n", name);
}

std::string fruit_types_xml(const std::vector<std::string>& filenames) {
    std::string entries;
    for (const std::string& filename : filenames)
        entries += fmt::format("    <fruitType filename=\"{}\"/>\n", filename);
    return fmt::format("<map>\n  <fruitTypes>\n{}  </fruitTypes>\n</map>\n", entries);
}

// Fills two strings in one pass because a layer's File entry and its FoliageType sit in different
// parts of the i3d, tied by the file id.
std::string foliage_i3d(const std::vector<FoliageLayerFix>& layers) {
    std::string files;
    std::string types;
    int file_id = 100;
    for (const FoliageLayerFix& layer : layers) {
        // A layer without xml uses up no id. With layers a (xml), b (none) and c (xml), a gets
        // 100, b has no foliageXmlId and c gets 101.
        if (!layer.xml) {
            types += fmt::format("        <FoliageType name=\"{}\"/>\n", layer.name);
            continue;
        }
        files += fmt::format("    <File fileId=\"{}\" filename=\"{}\"/>\n", file_id, *layer.xml);
        types += fmt::format("        <FoliageType name=\"{}\" foliageXmlId=\"{}\"/>\n", layer.name, file_id);
        ++file_id;
    }
    return fmt::format(
        "<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n  <Files>\n{}  </Files>\n  <Scene>\n"
        "    <TerrainTransformGroup name=\"terrain\">\n      <Layers>\n      <FoliageMultiLayer>\n{}"
        "      </FoliageMultiLayer>\n      </Layers>\n    </TerrainTransformGroup>\n  </Scene>\n</i3D>\n",
        files, types);
}

MapFiles write_crop_map(const fs::path& dir, const CropMapFix& map) {
    write_bytes(dir / "maps/map.xml", fmt::format("<map width=\"2048\" height=\"2048\">\n{}</map>\n", map.map_body));
    write_bytes(dir / "maps/map.i3d", map.i3d);
    // Written last, so an entry for maps/map.xml or maps/map.i3d replaces the text above.
    for (const auto& [path, text] : map.files) write_bytes(dir / path, text);
    MapFiles files;
    files.mod_dir = dir;
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    // Set by hand, since no lookup runs here; both files lie below mod_dir.
    files.map_xml_inside = true;
    files.map_i3d_inside = true;
    return files;
}

fs::path write_fake_game(const fs::path& dir, const std::vector<std::string>& fill_types) {
    std::string entries;
    for (const std::string& name : fill_types) entries += fmt::format("    <fillType name=\"{}\"/>\n", name);
    write_bytes(dir / "data/maps/maps_fillTypes.xml",
                fmt::format("<map>\n  <fillTypes>\n{}  </fillTypes>\n</map>\n", entries));
    // Handing the folder back lets a caller write the game and use its path in one expression.
    return dir;
}

}  // namespace vrn::test
