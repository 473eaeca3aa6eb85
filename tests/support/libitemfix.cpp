/*
 * Small helpers for library item tests: building an item, wrapping XML into an edit that adds a
 * child below fillTypes, and measuring a PNG held in a data URL. They share no state; the base64
 * decoder serves the last one alone.
 */
#include "support/libitemfix.hpp"

#include "core/formats/image.hpp"

namespace vrn::test {

namespace {

std::string base64_decode(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        // Padding and any other character outside the alphabet end the decoding; what was decoded
        // so far is kept.
        if (v < 0) break;
        // Older bits are never cleared, they just shift out at the top. "TQ" brings 12 bits: the
        // upper 8 give "M" and the remaining 4 are dropped.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace

Item library_item(std::string_view kind, std::string_view name, std::vector<std::string> files) {
    Item item;
    item.kind = std::string(kind);
    item.name = std::string(name);
    item.key = item.kind + ":" + item.name;
    item.files = std::move(files);
    return item;
}

Edit fill_type_definition(std::string xml) {
    return edit::Child{DocKind::Fill, {Step("fillTypes")}, std::move(xml), {"name"}, std::nullopt};
}

std::pair<std::uint32_t, std::uint32_t> data_url_picture_size(std::string_view url) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    // A wrong prefix and an undecodable picture both give 0 by 0, so a test comparing sizes fails
    // without an exception.
    if (!url.starts_with(prefix)) return {0, 0};
    auto png = decode_png_rgba(base64_decode(url.substr(prefix.size())));
    if (!png) return {0, 0};
    return {png->width, png->height};
}

}  // namespace vrn::test
