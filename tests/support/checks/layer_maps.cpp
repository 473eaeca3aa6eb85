/*
 * Makes image and layer files that consist of a header alone, and a map whose i3d refers to such
 * files. The head functions lay out zeroed or fixed bytes and set the size fields at their
 * offsets, so large dimensions cost a few bytes on disk. sound_layer_map writes a matching set of
 * layers and returns a LayerMapSpec, which a test may alter before write_layer_map turns it into
 * map.i3d and map.xml. write_large_layer_map follows that same path with many more layers and
 * scene nodes.
 */
#include "support/checks/layer_maps.hpp"

#include <bit>
#include <fmt/format.h>

#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// Overwrites four bytes in place, highest first, so out must already reach at + 4. 4097 becomes 00
// 00 10 01.
void put_be32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// Lowest byte first; parts of v that do not fit in the given number of bytes are dropped.
void put_le(std::string& out, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string png_head(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed because the literal starts with zero bytes and would otherwise
    // end up as an empty string.
    out += std::string("\0\0\0\x0dIHDR", 8);
    out += std::string(13, '\0');
    // The signature and the chunk's length and type take 16 bytes, so the 13 data bytes of IHDR
    // start here.
    put_be32(out, 16, width);
    put_be32(out, 20, height);
    out[24] = static_cast<char>(bit_depth);
    out[25] = static_cast<char>(colour_type);
    // Four zero bytes stand in the place of the CRC, which is not computed. The result is 33 bytes
    // with no image data, enough for a reader of the header but not for a decoder.
    return out + std::string(4, '\0');
}

std::string gdm_head(std::uint32_t side, std::uint32_t chunk, std::uint8_t channels) {
    // Counting trailing zeros gives the logarithm for powers of two, so side and chunk must both
    // be one, with side no smaller than chunk. For 4096 and 32 this gives 5 here and 12 - 5 = 7
    // below.
    const auto chunk_log2 = static_cast<std::uint8_t>(std::countr_zero(chunk));
    const auto dim_log2 = static_cast<std::uint8_t>(std::countr_zero(side) - chunk_log2);
    std::string out = "!MDF";
    out += static_cast<char>(dim_log2);
    out += static_cast<char>(chunk_log2);
    out += static_cast<char>(8);
    out += static_cast<char>(channels);
    out += static_cast<char>(1);
    return out + std::string(8, '\0');
}

std::string grle_head(std::uint32_t width, std::uint32_t height) {
    std::string out = "GRLE" + std::string(12, '\0');
    out[4] = 1;
    // Sizes are stored in units of 256, so 4096 is written as 16. The division drops any
    // remainder, and a size below 256 becomes 0.
    put_le(out, 6, width / 256, 2);
    put_le(out, 10, height / 256, 2);
    return out;
}

std::string dds_head(std::uint32_t width, std::uint32_t height) {
    std::string out = "DDS " + std::string(124, '\0');
    // Height comes before width in a DDS header. The other fields stay zero in these 128 bytes.
    put_le(out, 12, height, 4);
    put_le(out, 16, width, 4);
    return out;
}

// Writes the two XML files and nothing else: the layer files named in spec.files must be put on
// disk by the caller.
MapFiles write_layer_map(const fs::path& dir, const LayerMapSpec& spec) {
    std::string files;
    for (const auto& [id, name] : spec.files)
        files += fmt::format("    <File fileId=\"{}\" filename=\"{}\"/>\n", id, name);
    const std::string terrain =
        spec.with_terrain
            ? fmt::format("    <TerrainTransformGroup name=\"terrain\" {}>\n{}\n    </TerrainTransformGroup>\n",
                          spec.terrain_attrs, spec.terrain_body)
            : std::string();
    write_bytes(
        dir / "maps/map.i3d",
        fmt::format(
            "<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n  <Files>\n{}  </Files>\n  <Scene>\n{}  </Scene>\n</i3D>\n",
            files, spec.scene_body + terrain));
    write_bytes(dir / "maps/map.xml",
                fmt::format("<?xml version=\"1.0\"?>\n<map {}>\n{}\n</map>\n", spec.map_attrs, spec.map_body));
    MapFiles map;
    map.mod_dir = dir;
    map.map_xml = dir / "maps/map.xml";
    map.map_i3d = dir / "maps/map.i3d";
    map.map_xml_inside = map.map_i3d_inside = true;
    return map;
}

LayerMapSpec sound_layer_map(const fs::path& dir) {
    // One pixel more per side than the 4096 of the map, the usual shape of a height map that holds
    // corner points.
    write_bytes(dir / "maps/data/terrain.heightmap.png", png_head(4097, 4097, 16, 0));
    write_bytes(dir / "maps/data/terrainDetail_density.gdm", gdm_head(4096, 32, 10));
    write_bytes(dir / "maps/data/infoLayer_indoorMask.grle", grle_head(4096, 4096));
    LayerMapSpec spec;
    // The i3d names .png files for layers 2 and 3 although the files on disk are .gdm and .grle,
    // so a check has to look for the converted file beside the listed name.
    spec.files = {{"1", "data/terrain.heightmap.png"},
                  {"2", "data/terrainDetail_density.png"},
                  {"3", "data/infoLayer_indoorMask.png"}};
    spec.terrain_attrs = "heightMapId=\"1\" unitsPerPixel=\"1\"";
    spec.terrain_body =
        "      <DetailLayer name=\"terrainDetail\" densityMapId=\"2\" numDensityMapChannels=\"10\"/>\n"
        "      <InfoLayer name=\"indoorMask\" fileId=\"3\" numChannels=\"1\"/>";
    spec.map_attrs = "width=\"4096\" height=\"4096\"";
    return spec;
}

}  // namespace vrn::test

namespace vrn::test {

MapFiles write_large_layer_map(const std::filesystem::path& dir, std::size_t i3d_bytes) {
    LayerMapSpec spec = sound_layer_map(dir);
    for (int i = 0; i < 32; ++i) {
        // Ids 100 to 131 here and 200 to 207 below keep clear of each other and of 1 to 3 from
        // sound_layer_map.
        const std::string id = std::to_string(100 + i);
        write_bytes(dir / fmt::format("maps/data/weight{}.png", i), png_head(4096, 4096, 8, 0));
        spec.files.emplace_back(id, fmt::format("data/weight{}.png", i));
        spec.terrain_body += fmt::format("\n<Layer name=\"ground{}\" weightMapId=\"{}\"/>", i, id);
    }
    for (int i = 0; i < 8; ++i) {
        const std::string id = std::to_string(200 + i);
        write_bytes(dir / fmt::format("maps/data/info{}.grle", i), grle_head(4096, 4096));
        spec.files.emplace_back(id, fmt::format("data/info{}.png", i));
        spec.terrain_body += fmt::format("\n<InfoLayer name=\"info{}\" fileId=\"{}\" numChannels=\"2\"/>", i, id);
    }
    std::string padding;
    // Adds whole nodes until the padding alone reaches i3d_bytes, so the finished i3d is somewhat
    // larger than asked; 0 adds none. Nodes fill rows of 4096: n = 5000 lands at x 904, z 1, with
    // node id 6000.
    for (std::size_t n = 0; padding.size() < i3d_bytes; ++n)
        padding += fmt::format(
            "\n      <TransformGroup name=\"object{}\" translation=\"{} 0 {}\" rotation=\"0 {} 0\" "
            "nodeId=\"{}\"><Shape name=\"mesh\" shapeId=\"{}\" materialIds=\"1\"/></TransformGroup>",
            n, n % 4096, n / 4096, n % 360, n + 1000, n % 500);
    spec.scene_body = "    <TransformGroup name=\"objects\">" + padding + "\n    </TransformGroup>\n";
    return write_layer_map(dir, spec);
}

}  // namespace vrn::test
