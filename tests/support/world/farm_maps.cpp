/*
 * Makes the parts of a map with starting-equipment lists: a descriptor, list texts in varying line
 * endings, and farmland layers with their picture form. make_farm_map joins the descriptor with a
 * library folder and registers it, while the list files and layers are only returned for the test
 * to place.
 */
#include "support/world/farm_maps.hpp"

#include <fmt/format.h>

#include "core/base/datadir.hpp"
#include "core/formats/picture/image.hpp"
#include "support/maps/library_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

std::string farm_moddesc(const FarmListAttrs& lists) {
    std::string attrs;
    // Each attribute brings its own leading space, so an empty list leaves the <map> tag
    // unchanged. Values are not escaped.
    for (const auto& [name, value] : lists) attrs += fmt::format(" {}=\"{}\"", name, value);
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<modDesc descVersion=\"92\">\n"
        "    <author>Tester</author>\n"
        "    <version>1.0.0.0</version>\n"
        "    <title><en>Farm Map</en></title>\n"
        "    <maps>\n"
        "        <map id=\"MapUS\" className=\"Mission00\" configFilename=\"maps/map.xml\"{}>\n"
        "            <title><en>Farm Map</en></title>\n"
        "        </map>\n"
        "    </maps>\n"
        "</modDesc>\n",
        attrs);
}

void make_farm_map(const std::filesystem::path& dir, std::string_view id, const FarmListAttrs& lists) {
    make_lib_folder(dir, "Farm Map");
    // This must follow make_lib_folder: write_bytes truncates, so this descriptor is the one that
    // remains whatever the folder held.
    write_bytes(dir / "modDesc.xml", farm_moddesc(lists));
    save_lib_maps(app_data_dir().value(), {lib_entry(std::string(id), dir, "folder")});
}

std::string farm_list_text(std::string_view root, const std::vector<std::string>& entries, bool crlf, bool bom) {
    const std::string_view nl = crlf ? "\r\n" : "\n";
    std::string text = bom ? "\xEF\xBB\xBF" : "";
    text += fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>{}<{}>{}", nl, root, nl);
    for (const std::string& entry : entries) text += fmt::format("    {}{}", entry, nl);
    text += fmt::format("</{}>{}", root, nl);
    return text;
}

// Ids are stored row by row, so the pixel at column c and row r has index r * width + c; in a
// layer 4 wide, column 1 of row 2 is index 9. Note that `id_at` takes the column first.
FarmlandPicture farm_layer(std::uint32_t width, std::uint32_t height,
                           const std::function<std::uint16_t(std::uint32_t, std::uint32_t)>& id_at) {
    FarmlandPicture layer{width, height, {}};
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    layer.ids.reserve(std::size_t{width} * height);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) layer.ids.push_back(id_at(c, r));
    return layer;
}

std::string farm_layer_png(const FarmlandPicture& layer) {
    // Four bytes a pixel, all zero at first; green and blue stay that way.
    Rgba8Image image{layer.width, layer.height, std::vector<std::uint8_t>(layer.ids.size() * 4, 0)};
    for (std::size_t i = 0; i < layer.ids.size(); ++i) {
        // An id of 300 (0x12C) is stored as 44 (0x2C).
        image.pixels[i * 4] = static_cast<std::uint8_t>(layer.ids[i] & 0xFF);
        image.pixels[i * 4 + 3] = 255;
    }
    return make_png(image);
}

}  // namespace vrn::test
