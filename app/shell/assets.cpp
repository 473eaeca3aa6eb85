/*
 * Finds built-in front-end files by path, unpacks them and picks their media type. find_asset
 * returns a pointer into the table from embedded_assets(), and inflate_asset takes such an entry's
 * gzip bytes and recorded size. The look-up is a binary search, so it relies on that table being
 * sorted by path.
 */
#include "app/shell/assets.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vrn {

const EmbeddedAsset* find_asset(std::string_view path) {
    const auto assets = embedded_assets();
    const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                     [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    // lower_bound gives the first path not below the one asked for: "b.js" among "a.js" and "c.js"
    // lands on "c.js", hence the equality test. An empty path never matches.
    if (it == assets.end() || it->path != path || it->path.empty()) return nullptr;
    return &*it;
}

std::string inflate_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    z_stream zs{};
    // Window bits 15, plus 16 to accept only the gzip wrapper.
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return {};
    zs.next_in = const_cast<Bytef*>(asset.gzip.data());
    zs.avail_in = static_cast<uInt>(asset.gzip.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    // The output buffer has exactly the recorded size, so a stream that is cut short, longer or
    // shorter gives an empty string.
    const bool whole = rc == Z_STREAM_END && zs.total_out == asset.size;
    inflateEnd(&zs);
    return whole ? out : std::string{};
}

std::string_view asset_mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    }};
    for (const auto& [ext, type] : types) {
        // Case-sensitive; "app.js.map" matches .map, not .js.
        if (path.ends_with(ext)) return type;
    }
    return "application/octet-stream";
}

}  // namespace vrn
