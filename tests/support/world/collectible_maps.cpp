/*
 * Builds the texts of a small map with collectibles from nested string helpers and writes them
 * into a temporary mod folder. The attribute helpers feed collect_i3d, whose result is passed to
 * CollectMap together with a list text. CollectMap places the files and fills in the located paths
 * itself, without running a search for them.
 */
#include "support/world/collectible_maps.hpp"

#include <fmt/format.h>

#include "support/formats/pictures.hpp"

namespace vrn::test {

namespace {

std::string terrain_png() {
    Rgba8Image image;
    image.width = 5;
    image.height = 5;
    for (std::uint32_t z = 0; z < 5; ++z) {
        for (std::uint32_t x = 0; x < 5; ++x) {
            // An 8-bit grey value v is v metres with the default height scale of 255.
            const auto v = static_cast<std::uint8_t>(80 + 10 * x);
            // Red, green and blue are equal to make a grey, and alpha is opaque. The value depends
            // on x alone, so the five rows are identical: 80, 90, 100, 110, 120.
            image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        }
    }
    return make_png(image);
}

}  // namespace

// The arguments go into the XML unescaped, so a caller must escape characters such as & or quotes
// itself. The text ends with a line break, so several results can be joined and passed on as
// `attrs`.
std::string collect_user_attribute(std::string_view node_id, std::string_view on_create, std::string_view name) {
    std::string out = fmt::format(
        "        <UserAttribute nodeId=\"{}\">\n"
        "            <Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"{}\"/>\n",
        node_id, on_create);
    if (!name.empty())
        out += fmt::format("            <Attribute name=\"name\" type=\"string\" value=\"{}\"/>\n", name);
    out += "        </UserAttribute>\n";
    return out;
}

std::string collectible_attrs(std::string_view node_id, std::string_view name) {
    return collect_user_attribute(node_id, "Collectible.onCreate", name);
}

// `scene` and `attrs` are inserted as they are and should end with a line break to keep the
// closing tags on their own lines. With `terrain`, fileId 1 and nodeId 1 are taken, so nodes in
// `scene` need other ids.
std::string collect_i3d(std::string_view scene, std::string_view attrs, bool terrain) {
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"map\" version=\"1.6\">\n";
    out += "    <Files>\n";
    if (terrain) out += "        <File fileId=\"1\" filename=\"terrain.png\"/>\n";
    out += "    </Files>\n    <Scene>\n";
    if (terrain)
        out +=
            "        <TerrainTransformGroup name=\"terrain\" heightMapId=\"1\" unitsPerPixel=\"10\" nodeId=\"1\"/>\n";
    out += scene;
    out += "    </Scene>\n    <UserAttributes>\n";
    out += attrs;
    out += "    </UserAttributes>\n</i3D>\n";
    return out;
}

std::string collect_list(std::string_view inner) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<collectibles>\n{}</collectibles>\n", inner);
}

CollectMap::CollectMap(std::string_view i3d, std::string_view list, std::string_view map_xml_inner) {
    write("modDesc.xml",
          "<modDesc descVersion=\"92\"><maps><map id=\"m\" configFilename=\"maps/map.xml\"/></maps></modDesc>\n");
    // The list is named in map.xml only if `map_xml_inner` does so; passing `list` alone just
    // places the file.
    write("maps/map.xml", fmt::format("<map width=\"40\" height=\"40\">\n{}</map>\n", map_xml_inner));
    write("maps/map.i3d", i3d);
    // It lies beside map.i3d because the i3d names it without a folder.
    write("maps/terrain.png", terrain_png());
    // The config folder exists even when no list is written.
    std::filesystem::create_directories(dir / "maps/config");
    if (!list.empty()) write("maps/config/collectibles.xml", list);
    files.mod_dir = dir.path();
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    files.title = "Collect Map";
    files.map_xml_inside = true;
    files.map_i3d_inside = true;
}

// The parent's x of 10 and the ball's own y of 115 add up to a position of 10, 115, 0. On
// CollectMap's terrain the ground there is at 110, so the ball hangs 5 m above it. Node ids 57 and
// 60 must match those given to the attribute helpers below.
std::string ball07_i3d() {
    return collect_i3d(
        "        <TransformGroup name=\"coins\" translation=\"10 0 0\" nodeId=\"50\">\n"
        "            <TransformGroup name=\"ball07\" translation=\"0 115 0\" nodeId=\"57\">\n"
        "                <Shape name=\"mesh\" shapeId=\"3\" nodeId=\"58\"/>\n"
        "            </TransformGroup>\n"
        "        </TransformGroup>\n"
        "        <TransformGroup name=\"tgt\" nodeId=\"60\"/>\n",
        collectible_attrs("57", "ball07") + collect_user_attribute("60", "CollectibleTarget.onCreate", "tgt"));
}

// The collectible's name equals the name attribute in ball07_i3d, so the two have to change
// together.
std::string ball07_list() {
    return collect_list(
        "    <group name=\"g1\" moneyReward=\"500\" />\n\n"
        "    <collectible name=\"ball07\" group=\"g1\" dialogTitle=\"Found\" dialogText=\"A ball\" "
        "target=\"t1\" moneyReward=\"250\" special=\"yes\" />\n");
}

}  // namespace vrn::test
