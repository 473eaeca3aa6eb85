/*
 * Builds an i3d with a group of field outlines and writes it with a height map, a farmland list
 * and a farmland layer image. fields_i3d numbers the scene nodes and ties user attributes to them
 * by id; FarmlandLayerFix holds an id raster that farmland_png turns into an image.
 * write_field_map brings the parts together, and each optional part can be left out to test an
 * incomplete map. The parts are not checked against each other, so the layer may hold ids that the
 * farmland list lacks.
 */
#include "support/checks/field_maps.hpp"

#include <fmt/format.h>

#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// Starts at 10 to stay clear of node ids 1 and 2, which fields_i3d gives to the terrain and the
// field group.
struct NodeIds {
    int next = 10;
    int take() { return next++; }
};

// Ids are taken in document order from the shared counter: a first field with four points gets 10,
// its polygonPoints node 11 and the points 12 to 15, so the next field starts at 16.
void append_field(std::string& scene, std::string& attributes, const FieldFix& field, NodeIds& ids) {
    const int field_id = ids.take();
    const int polygon_id = ids.take();
    scene += fmt::format("      <TransformGroup name=\"{}\" nodeId=\"{}\">\n", field.name, field_id);
    scene += fmt::format("        <TransformGroup name=\"polygonPoints\" nodeId=\"{}\">\n", polygon_id);
    for (const FieldPoint& p : field.points) {
        scene += fmt::format("          <TransformGroup name=\"point\" translation=\"{} 0 {}\" nodeId=\"{}\"/>\n", p.x,
                             p.z, ids.take());
    }
    scene += "        </TransformGroup>\n      </TransformGroup>\n";
    // Goes to a separate string because user attributes follow the scene in the i3d; field_id
    // links the two.
    if (field.polygon_index) {
        attributes += fmt::format(
            "    <UserAttribute nodeId=\"{}\">\n      <Attribute name=\"polygonIndex\" type=\"string\" value=\"{}\"/>\n"
            "    </UserAttribute>\n",
            field_id, *field.polygon_index);
    }
}

}  // namespace

std::string fields_i3d(const std::vector<FieldFix>& fields, const std::optional<std::string>& units_per_pixel) {
    NodeIds ids;
    std::string scene;
    // Node 2 is the field group in the scene below, so this callback belongs to the group and not
    // to a single field.
    std::string attributes =
        "    <UserAttribute nodeId=\"2\">\n      <Attribute name=\"onCreate\" type=\"scriptCallback\" "
        "value=\"FieldUtil.onCreate\"/>\n    </UserAttribute>\n";
    for (const FieldFix& field : fields) append_field(scene, attributes, field, ids);
    const std::string units = units_per_pixel ? fmt::format(" unitsPerPixel=\"{}\"", *units_per_pixel) : "";
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"map\">\n  <Files>\n"
        "    <File fileId=\"1\" filename=\"heightmap.png\"/>\n  </Files>\n  <Scene>\n"
        "    <TerrainTransformGroup name=\"terrain\" heightMapId=\"1\"{} nodeId=\"1\"/>\n"
        "    <TransformGroup name=\"fields\" nodeId=\"2\">\n{}    </TransformGroup>\n  </Scene>\n"
        "  <UserAttributes>\n{}  </UserAttributes>\n</i3D>\n",
        units, scene, attributes);
}

FarmlandLayerFix FarmlandLayerFix::filled(std::uint32_t width, std::uint32_t height, std::uint8_t id) {
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, id)};
}

// Parts of the rectangle beyond the layer are clipped, and an empty or reversed range paints
// nothing. On a layer 8 wide, columns 2 to 4 and rows 1 to 3 set indices 10, 11, 18 and 19. The
// ids vector must already hold width * height entries, as filled() makes it.
void FarmlandLayerFix::paint(std::uint32_t col0, std::uint32_t row0, std::uint32_t col1, std::uint32_t row1,
                             std::uint8_t id) {
    for (std::uint32_t row = row0; row < row1 && row < height; ++row) {
        for (std::uint32_t col = col0; col < col1 && col < width; ++col) ids[std::size_t{row} * width + col] = id;
    }
}

std::string farmland_png(const FarmlandLayerFix& layer) {
    Rgba8Image image;
    image.width = layer.width;
    image.height = layer.height;
    image.pixels.reserve(layer.ids.size() * 4);
    // Four bytes per id, opaque, with green and blue at 0; ids must therefore have exactly width *
    // height entries to match the image size.
    for (const std::uint8_t id : layer.ids) image.pixels.insert(image.pixels.end(), {id, 0, 0, 255});
    return make_png(image);
}

MapFiles write_field_map(const fs::path& dir, const FieldMapFix& map) {
    // Chosen once so that the name in farmlands.xml and the file on disk agree. The bytes are PNG
    // in both cases.
    const std::string layer_name = map.layer_as_grle ? "farmlands.grle" : "farmlands.png";
    write_bytes(dir / "maps/map.i3d", map.i3d);
    write_bytes(dir / "maps/map.xml", "<map>\n  <farmlands filename=\"maps/farmlands.xml\"/>\n</map>\n");
    if (map.height_map_width)
        write_bytes(dir / "maps/heightmap.png", make_png(*map.height_map_width, 1, {0, 0, 0, 255}));
    // Without farmlands.xml, the map.xml above still names it, and a given layer is still written
    // below.
    if (map.farmlands_xml) {
        std::string entries;
        for (const std::uint32_t id : map.farmland_ids) entries += fmt::format("    <farmland id=\"{}\"/>\n", id);
        const std::string layer_attr = map.layer ? fmt::format(" densityMapFilename=\"maps/{}\"", layer_name) : "";
        write_bytes(dir / "maps/farmlands.xml",
                    fmt::format("<map>\n  <farmlands{} pricePerHa=\"60000\">\n{}  </farmlands>\n</map>\n", layer_attr,
                                entries));
    }
    if (map.layer) write_bytes(dir / "maps" / layer_name, farmland_png(*map.layer));

    MapFiles files;
    files.mod_dir = dir;
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    files.map_xml_inside = true;
    files.map_i3d_inside = true;
    return files;
}

}  // namespace vrn::test
