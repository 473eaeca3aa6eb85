/*
 * Extends the plain sync target map with a heap layer, its density map and a list of tip types, as
 * the given spec asks. The same channel counts go into the i3d layer, the density map and the
 * list, which keeps the three in agreement. The remaining helpers make the names and items that
 * fill such lists and the game's own list.
 */
#include "support/content/tip_room_maps.hpp"

#include <fmt/format.h>

#include "support/formats/gdm_files.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace {

std::string tip_list(const std::vector<std::string>& names, int channels) {
    std::string entries;
    for (const std::string& name : names)
        entries += fmt::format("        <densityMapHeightType fillTypeName=\"{}\"/>\n", name);
    return fmt::format(
        "<map>\n    <densityMapHeightTypes firstChannel=\"0\" numChannels=\"{}\">\n{}"
        "    </densityMapHeightTypes>\n</map>\n",
        channels, entries);
}

// The i3d body with the heap density map in the file table and the layer beside the foliage.
std::string with_heap_layer(std::string body, const TipLayerSpec& tips) {
    // The 8 is the length of "<Files>\n", so the entry lands on the line after it; the body must
    // contain that exact text. File id 50 is what the layer's densityMapId refers to below.
    body.insert(body.find("<Files>\n") + 8, fmt::format("  <File fileId=\"50\" filename=\"{}\"/>\n", tips.gdm_ref));
    // This position is searched after the first insertion, which has shifted the text. With 4 type
    // and 4 height bits the layer gets 8 channels in all, with heights starting at channel 4.
    body.insert(body.find("</Layers>"),
                fmt::format("  <DetailLayer name=\"terrainDetailHeight\" densityMapId=\"50\" "
                            "numDensityMapChannels=\"{}\" compressionChannels=\"{}\" heightFirstChannel=\"{}\" "
                            "heightNumChannels=\"{}\"/>\n",
                            tips.type_bits + tips.height_bits, tips.type_bits, tips.type_bits, tips.height_bits));
    return body;
}

}  // namespace

ContentMap room_target_map(const TipLayerSpec& tips) {
    ContentMap map = sync_target_map();
    if (tips.layer) map.i3d_body = with_heap_layer(map.i3d_body, tips);
    // Without the layer the density map is left out too, whatever tips.gdm says.
    if (tips.layer && tips.gdm)
        map.files.push_back({std::string(kHeapGdm), heap_gdm(tips.type_bits, tips.height_bits)});
    // The map's own list does not depend on the layer, so a map can have the list and no heap
    // layer.
    if (!tips.own_types.empty()) {
        map.map_xml_extra += fmt::format("    <densityMapHeightTypes filename=\"{}\"/>\n", kHeapList);
        map.files.push_back({std::string(kHeapList), tip_list(tips.own_types, tips.type_bits)});
    }
    return map;
}

std::string heap_gdm(int type_bits, int height_bits) {
    const auto types = static_cast<std::uint8_t>(type_bits);
    const auto channels = static_cast<std::uint8_t>(type_bits + height_bits);
    // The highest type index: 4 type bits give 15, and the modulo below then runs through 0 to 15,
    // with 0 included.
    const std::uint32_t type_count = (1u << type_bits) - 1;
    const std::uint32_t heights = 1u << height_bits;
    return make_gdm(gdm_layout(1, 5, {types, channels}), [=](std::uint32_t x, std::uint32_t y) {
        // The type sits in the low bits and the height above it. With 4 and 4 bits, x = 18 and y =
        // 3 give type 2 and height 5, stored as 2 + 5 * 16 = 82.
        return (x % (type_count + 1)) | (((x + y) % heights) << type_bits);
    });
}

std::vector<std::string> numbered_names(std::string_view prefix, int count) {
    // Counting starts at 1, and a count of 0 gives an empty list.
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(fmt::format("{}{}", prefix, i));
    return names;
}

Item tip_item(std::string_view name) {
    Item item = plain_item("fill", name);
    item.edits.push_back(edit::Height{fmt::format("<densityMapHeightType fillTypeName=\"{}\"/>", name)});
    return item;
}

void write_game_tip_types(const std::filesystem::path& game_dir, const std::vector<std::string>& names) {
    // The game's list declares 6 channels regardless of the type bits a test map uses.
    write_bytes(game_dir / "data/maps/maps_densityMapHeightTypes.xml", tip_list(names, 6));
}

}  // namespace vrn::test
