/*
 * Builds the parts of a small map in memory, decides pixel by pixel what its fruit density map
 * holds, and writes both below one folder. The map's text parts and the painted pixels are made
 * separately and meet only through the type numbers, so the order of the crops in the foliage
 * layer and the values painted must be changed together.
 */
#include "support/removal/removal_map.hpp"

#include "support/removal/crop_layers.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

ContentMap removal_map_parts() {
    ContentMap map;
    map.title = "Removal Map";
    // CHAFFX is a fill type without a fruit type: it appears in the category and as a heap type,
    // while HEMP and LENTIL also have foliage and are stored by the silo.
    map.fill_types =
        "        <fillType name=\"HEMP\"/>\n"
        "        <fillType name=\"LENTIL\"/>\n"
        "        <fillType name=\"CHAFFX\"/>";
    map.fill_categories = "        <fillTypeCategory name=\"BULK\">HEMP LENTIL CHAFFX</fillTypeCategory>";
    map.fruit_types =
        "        <fruitType filename=\"maps/foliage/hemp/hemp.xml\"/>\n"
        "        <fruitType filename=\"maps/foliage/lentil/lentil.xml\"/>";
    map.store_list =
        "    <storeItem xmlFilename=\"placeables/silo/silo.xml\"/>\n"
        "    <storeItem xmlFilename=\"placeables/shed/shed.xml\"/>";
    map.map_xml_extra = "    <densityMapHeightTypes filename=\"maps/config/heights.xml\"/>\n";
    // The place in this list gives the type number a pixel holds: hemp comes first and is 1,
    // lentil second and is 2, and 0 stays free for empty ground.
    map.i3d_body = foliage_i3d_body(
        {{removal_type_bits, {{"hemp", "foliage/hemp/hemp.xml"}, {"lentil", "foliage/lentil/lentil.xml"}}}});
    map.files = {
        {"maps/foliage/hemp/hemp.xml", fruit_foliage_xml("HEMP", 10)},
        {"maps/foliage/hemp/hemp_diffuse.dds", "hemp-texture"},
        {"maps/foliage/lentil/lentil.xml", fruit_foliage_xml("LENTIL", 10)},
        {"maps/config/heights.xml",
         "<map>\n    <densityMapHeightTypes>\n"
         "        <densityMapHeightType fillTypeName=\"CHAFFX\" maxSurfaceAngle=\"30\"/>\n"
         "    </densityMapHeightTypes>\n</map>\n"},
        {"placeables/silo/silo.xml",
         "<placeable>\n    <storeData><name>Silo</name></storeData>\n"
         "    <silo><storages><storage fillTypes=\"HEMP LENTIL\"/></storages></silo>\n</placeable>\n"},
        {"placeables/shed/shed.xml",
         "<placeable>\n    <storeData><name>Shed</name></storeData>\n"
         "    <base><filename>placeables/shed/shed.i3d</filename></base>\n</placeable>\n"},
        {"placeables/shed/shed.i3d",
         "<i3D name=\"shed\">\n<Files>\n  <File fileId=\"1\" filename=\"shed_diffuse.dds\"/>\n</Files>\n</i3D>\n"},
        {"placeables/shed/shed.i3d.shapes", "shapes"},
        {"placeables/shed/shed_diffuse.dds", "shed-texture"},
    };
    return map;
}

std::uint32_t removal_density_pixel(std::uint32_t x, std::uint32_t y) {
    // The left half is tested first, so (10, 40) is type 1 although it also lies in the lower
    // half; (40, 40) is 2 and (40, 10) is 0.
    if (x < 32) return 1;
    if (y >= 32) return 2;
    return 0;
}

std::string removal_density_bytes() {
    const GdmHeader header = gdm_layout(2, 4, {removal_type_bits, 15});
    return make_gdm(header, [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        const std::uint32_t type = removal_density_pixel(x, y);
        // The type sits in the low 5 bits and a state of 0 to 6 above it: (40, 35) is type 2 with
        // state 75 % 7 = 5, so 2 | (5 << 5) = 162. Empty ground stays 0 as a whole, so no pixel
        // has a state without a type.
        return type == 0 ? 0 : type | (((x + y) % 7) << removal_type_bits);
    });
}

void write_removal_map(const std::filesystem::path& dir) {
    write_content_map(dir, removal_map_parts());
    write_bytes(dir / removal_density_map, removal_density_bytes());
}

}  // namespace vrn::test
