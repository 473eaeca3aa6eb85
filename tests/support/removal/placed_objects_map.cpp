/*
 * Writes a map in which a silo and a shed are placed by several lists and share a texture, then
 * returns its location along with the item records a removal would work on. The records are
 * written out by hand and not scanned, so a change to the tree must be repeated in them. The same
 * file is spelled in different ways across the lists and i3d files, which makes plain string
 * comparison miss some of the references.
 */
#include "support/removal/placed_objects_map.hpp"

#include "support/maps/map_tree.hpp"

namespace vrn::test {

namespace {

// Only the shed is a store item, so the silo is reached through the placement lists alone. The
// four default list attributes must match the paths written in write_placed_map.
constexpr std::string_view moddesc =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<modDesc descVersion=\"92\">\n"
    "  <title><en>Placed Map</en></title>\n"
    "  <storeItems>\n"
    "    <storeItem xmlFilename=\"placeables/shed/shed.xml\"/>\n"
    "  </storeItems>\n"
    "  <maps>\n"
    "    <map id=\"PlacedMap\" configFilename=\"maps/map.xml\"\n"
    "         defaultPlaceablesXMLFilename=\"maps/placeables.xml\"\n"
    "         defaultVehiclesXMLFilename=\"maps/vehicles.xml\"\n"
    "         defaultItemsXMLFilename=\"maps/items.xml\"\n"
    "         defaultHandToolsXMLFilename=\"maps/handTools.xml\"/>\n"
    "  </maps>\n"
    "</modDesc>\n";

constexpr std::string_view silo_i3d =
    "<i3D name=\"silo\">\n"
    "  <Files>\n"
    "    <File fileId=\"1\" filename=\"textures/silo_diffuse.dds\"/>\n"
    "    <File fileId=\"2\" filename=\"../shared/roof_diffuse.dds\"/>\n"
    "  </Files>\n"
    "  <Shapes externalShapesFile=\"silo.i3d.shapes\"/>\n"
    "</i3D>\n";

// The silo's i3d names the same texture as roof_diffuse.dds. Matching the two takes ignoring both
// letter case and the .png/.dds difference.
constexpr std::string_view shed_i3d =
    "<i3D name=\"shed\">\n"
    "  <Files>\n"
    "    <File fileId=\"1\" filename=\"../shared/Roof_Diffuse.png\"/>\n"
    "  </Files>\n"
    "  <Shapes externalShapesFile=\"shed.i3d.shapes\"/>\n"
    "</i3D>\n";

// The silo stands here twice, once by plain path and once through $moddir$ with the mod's name.
// Removing it should leave just the shed at 9 0 0.
constexpr std::string_view placeables =
    "<placeables>\n"
    "  <placeable filename=\"placeables/silo/silo.xml\" position=\"0 0 0\"/>\n"
    "  <placeable filename=\"placeables/shed/shed.xml\" position=\"9 0 0\"/>\n"
    "  <placeable filename=\"$moddir$FS25_PlacedMap/placeables/silo/silo.xml\" position=\"5 0 0\"/>\n"
    "</placeables>\n";

// A list of another kind placing the silo once (written as the map's own files may be: other
// letter case, backslashes) and the shed once.
std::string list_of(std::string_view root, std::string_view entry) {
    // For "items" and "item" this gives an <items> element with two <item> children, the silo
    // first.
    std::string text = "<" + std::string(root) + ">\n";
    text += "  <" + std::string(entry) + " filename=\"placeables\\Silo\\silo.xml\"/>\n";
    text += "  <" + std::string(entry) + " filename=\"placeables/shed/shed.xml\"/>\n";
    text += "</" + std::string(root) + ">\n";
    return text;
}

// A placeable's XML naming its i3d, as the game's placeables do.
std::string placeable_xml(std::string_view name) {
    // The filename has no folder, so it refers to the i3d beside the XML.
    return "<placeable>\n  <base><filename>" + std::string(name) + ".i3d</filename></base>\n</placeable>\n";
}

}  // namespace

PlacedMap write_placed_map(const std::filesystem::path& dir) {
    // TreeFile holds views and not copies, so the generated texts are kept in locals that outlive
    // the write.
    const std::string vehicles = list_of("vehicles", "vehicle");
    const std::string items = list_of("items", "item");
    const std::string hand_tools = list_of("handTools", "handTool");
    const std::string silo_xml = placeable_xml("silo");
    const std::string shed_xml = placeable_xml("shed");
    write_tree(dir, {
                        {"modDesc.xml", moddesc},
                        {"maps/map.xml", "<map>\n  <filename>maps/map.i3d</filename>\n</map>\n"},
                        {"maps/map.i3d", "<i3D name=\"map\"/>\n"},
                        {"maps/placeables.xml", placeables},
                        {"maps/vehicles.xml", vehicles},
                        {"maps/items.xml", items},
                        {"maps/handTools.xml", hand_tools},
                        {"placeables/silo/silo.xml", silo_xml},
                        {"placeables/silo/silo.i3d", silo_i3d},
                        {"placeables/silo/silo.i3d.shapes", "silo shapes"},
                        {"placeables/silo/textures/silo_diffuse.dds", "silo texture"},
                        {"placeables/shared/roof_diffuse.dds", "roof texture"},
                        {"placeables/shed/shed.xml", shed_xml},
                        {"placeables/shed/shed.i3d", shed_i3d},
                        {"placeables/shed/shed.i3d.shapes", "shed shapes"},
                    });

    PlacedMap map;
    // The files have to be on disk by now; value() throws if the map cannot be located.
    map.files = locate_map_files(dir, std::nullopt, std::nullopt).value();
    // Must equal the name after $moddir$ in the placeables list, or that entry would seem to
    // belong to another mod.
    map.env.mod_name = "FS25_PlacedMap";
    map.silo.key = "placeable:silo";
    map.silo.kind = "placeable";
    map.silo.name = "silo";
    // Paths are relative to the mod's root and in sorted order. The roof texture is among these
    // five although the shed's i3d still needs it, so deleting the whole list would break the
    // shed.
    map.silo.files = {"placeables/shared/roof_diffuse.dds", "placeables/silo/silo.i3d",
                      "placeables/silo/silo.i3d.shapes", "placeables/silo/silo.xml",
                      "placeables/silo/textures/silo_diffuse.dds"};
    map.shed.key = "placeable:shed";
    map.shed.kind = "placeable";
    map.shed.name = "shed";
    map.shed.files = {"placeables/shed/shed.i3d", "placeables/shed/shed.i3d.shapes", "placeables/shed/shed.xml"};
    return map;
}

}  // namespace vrn::test
