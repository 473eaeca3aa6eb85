/*
 * Writes a whole map folder from a spec, and a game folder with crop foliage beside it if asked.
 * The i3d text, the fruit type list and the density maps come from the same spec, so their ids and
 * channel counts have to agree. rowcrop_tree reads a folder back as sorted pairs, which lets a
 * test compare its state before and after an operation.
 */
#include "support/world/row_crop_maps.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// The first layer bears the plain name and further ones a number: three layers of "maize" are
// maize, maize_1 and maize_2. Zero layers leave an empty foliageLayers element. Every line end is
// `line_break`, so the same document can be had with CR LF.
std::string rowcrop_foliage_xml(std::string_view name, int layers, std::string_view line_break) {
    std::string body;
    for (int i = 0; i < layers; ++i) {
        if (i == 0)
            body += fmt::format(
                "    <foliageLayer name=\"{0}\" plantSeparation=\"0.12 0.12\" plantOffset=\"0 0\" numBlocksPerUnit=\"2\">{1}"
                "        <foliageStateDefaults horizontalPositionVariance=\"0.4\"/>{1}    </foliageLayer>{1}",
                name, line_break);
        else
            body +=
                fmt::format("    <foliageLayer name=\"{}_{}\" plantSeparation=\"0.2 0.2\"/>{}", name, i, line_break);
    }
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>{0}<foliageType>{0}"
        "    <fruitType name=\"{1}\"/>{0}    <foliageLayers>{0}{2}    </foliageLayers>{0}</foliageType>{0}",
        line_break, name, body);
}

namespace {

std::string rowcrop_i3d(const RowcropMapSpec& spec) {
    // These three are listed even when the spec leaves out the weed or ground layer that would use
    // them.
    std::string files =
        "    <File fileId=\"1\" filename=\"data/densityMap_fruits.png\"/>\n"
        "    <File fileId=\"2\" filename=\"data/densityMap_weed.png\"/>\n"
        "    <File fileId=\"3\" filename=\"data/densityMap_ground.png\"/>\n";
    std::string types;
    // Crop files are numbered from 100, clear of the fixed ids 1 to 3; two crops get 100 and 101.
    // The same id goes into the File and the FoliageType, which ties a crop to its foliage XML.
    int id = 100;
    for (const RowcropCropFix& crop : spec.crops) {
        files += fmt::format("    <File fileId=\"{}\" filename=\"{}\"/>\n", id, crop.reference);
        types += fmt::format("        <FoliageType name=\"{}\" foliageXmlId=\"{}\"/>\n", crop.name, id);
        ++id;
    }
    const std::string weed =
        spec.weed ? "      <FoliageMultiLayer densityMapId=\"2\" numChannels=\"4\" numTypeIndexChannels=\"1\">\n"
                    "        <FoliageType name=\"weed\"/>\n      </FoliageMultiLayer>\n"
                  : "";
    const std::string ground = spec.ground ? "      <DetailLayer name=\"terrainDetail\" densityMapId=\"3\"/>\n" : "";
    return fmt::format(
        "<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n  <Files>\n{}  </Files>\n  <Scene>\n"
        "    <TerrainTransformGroup name=\"terrain\">\n      <Layers>\n{}{}"
        "      <FoliageMultiLayer densityMapId=\"1\" numChannels=\"10\" numTypeIndexChannels=\"5\">\n{}"
        "      </FoliageMultiLayer>\n      </Layers>\n    </TerrainTransformGroup>\n  </Scene>\n</i3D>\n",
        files, ground, weed, types);
}

// Density maps are made once for each layout: building one pixel by pixel is the slow part of a map.
const std::string& cached_layer(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::uint8_t type_bits,
                                std::uint8_t state_bits, std::uint32_t types) {
    static std::map<std::tuple<int, int, int, int, std::uint32_t>, std::string> made;
    // The key has to hold every argument of make_fruit_layer; one left out would hand a test the
    // layer of another layout.
    const auto key = std::tuple<int, int, int, int, std::uint32_t>{dim_log2, chunk_log2, type_bits, state_bits, types};
    auto it = made.find(key);
    if (it == made.end())
        it = made.emplace(key, make_fruit_layer(dim_log2, chunk_log2, type_bits, state_bits, types)).first;
    // std::map never moves its entries, so this reference stays valid when later layouts are
    // added.
    return it->second;
}

}  // namespace

MapFiles write_rowcrop_map(const fs::path& dir, const RowcropMapSpec& spec) {
    write_bytes(dir / "modDesc.xml",
                "<modDesc descVersion=\"92\">\n  <maps>\n    <map id=\"Map\" configFilename=\"maps/map.xml\">\n"
                "      <title><en>Row Farm</en></title>\n    </map>\n  </maps>\n</modDesc>\n");
    // The spec's width serves as the height too, so these maps are square.
    write_bytes(dir / "maps/map.xml",
                fmt::format("<map width=\"{}\" height=\"{}\">\n  <filename>maps/map.i3d</filename>\n{}</map>\n",
                            spec.width, spec.width, spec.map_body));
    write_bytes(dir / "maps/map.i3d", rowcrop_i3d(spec));
    // A crop without text is still named in the i3d but gets no file, which gives a map with a
    // missing foliage XML. The reference is resolved against maps/, where map.i3d lies.
    for (const RowcropCropFix& crop : spec.crops)
        if (crop.text) write_bytes(dir / "maps" / crop.reference, *crop.text);
    std::string entries;
    for (const std::string& filename : spec.fruit_types)
        entries += fmt::format("    <fruitType filename=\"{}\"/>\n", filename);
    // Written for each map, with an empty list if the spec has no fruit types; map.xml refers to
    // it only where `map_body` does.
    write_bytes(dir / "maps/fruitTypes.xml",
                fmt::format("<map>\n  <fruitTypes>\n{}  </fruitTypes>\n</map>\n", entries));
    // A chunk_log2 of 0 means that no density map is written at all, whatever `weed` and `ground`
    // say.
    if (spec.chunk_log2 != 0) {
        // The bit counts mirror the i3d: 5 type and 5 state bits are its 10 channels with 5 type
        // index channels, and the weed's 1 and 3 are its 4 channels with 1. Change both places
        // together.
        write_bytes(dir / "maps/data/densityMap_fruits.gdm", cached_layer(spec.dim_log2, spec.chunk_log2, 5, 5, 4));
        if (spec.weed)
            write_bytes(dir / "maps/data/densityMap_weed.gdm", cached_layer(spec.dim_log2, spec.chunk_log2, 1, 3, 1));
        if (spec.ground)
            write_bytes(dir / "maps/data/densityMap_ground.gdm", cached_layer(spec.dim_log2, spec.chunk_log2, 4, 4, 5));
    }
    // These come last so that a spec can replace any file written above, as write_bytes
    // overwrites.
    for (const auto& [path, bytes] : spec.files) write_bytes(dir / path, bytes);
    MapFiles files;
    files.mod_dir = dir;
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    files.title = "Row Farm";
    files.map_id = "Map";
    files.map_xml_inside = true;
    files.map_i3d_inside = true;
    return files;
}

fs::path write_rowcrop_game(const fs::path& dir, const std::vector<std::string>& crops) {
    for (const std::string& name : crops) {
        const fs::path folder = dir / "data/foliage" / name;
        write_bytes(folder / (name + ".xml"), rowcrop_foliage_xml(name, 1));
        // The texture is 1500 filler bytes, not a picture that decodes; it gives the file a size
        // and content only.
        write_bytes(folder / "textures" / (name + "_diffuse.dds"), std::string(1500, 'd'));
    }
    return dir;
}

std::vector<std::pair<std::string, std::string>> rowcrop_tree(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    // Folders themselves are not recorded, so an empty one added or removed does not show in the
    // result.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            out.emplace_back(entry.path().lexically_relative(dir).generic_string(), read_bytes(entry.path()));
    // Directory iteration has no set order; sorting makes two results comparable with ==.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vrn::test
