/*
 * Builds items, a fill type edit and the pixel size of an embedded picture as plain values,
 * touching no files.
 */
#include "support/content/library_items.hpp"

#include "core/formats/picture/image.hpp"
#include "support/formats/pictures.hpp"

namespace vrn::test {

Item library_item(std::string_view kind, std::string_view name, std::vector<std::string> files) {
    Item item;
    item.kind = std::string(kind);
    item.name = std::string(name);
    // Joined from the item's own copies, so "fill" and "QUINOA" give "fill:QUINOA".
    item.key = item.kind + ":" + item.name;
    item.files = std::move(files);
    return item;
}

Edit fill_type_definition(std::string xml) {
    return edit::Child{DocKind::Fill, {Step("fillTypes")}, std::move(xml), {"name"}, std::nullopt};
}

std::pair<std::uint32_t, std::uint32_t> data_url_picture_size(std::string_view url) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    // The match is exact and case-sensitive; another media type ends here, before anything is
    // decoded.
    if (!url.starts_with(prefix)) return {0, 0};
    auto png = decode_png_rgba(base64_decode(url.substr(prefix.size())));
    if (!png) return {0, 0};
    return {png->width, png->height};
}

}  // namespace vrn::test
