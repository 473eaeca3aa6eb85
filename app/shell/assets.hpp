#pragma once
// The front-end files built into the program, gzip-compressed, served from memory.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vrn {

struct EmbeddedAsset {
    std::string_view path;                // relative to the front-end folder, "/" separators
    std::span<const unsigned char> gzip;  // the file in gzip form
    std::size_t size = 0;                 // the file's own length
};

// Every built-in file, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

// The file served at that path (no leading "/"); null when there is none.
const EmbeddedAsset* find_asset(std::string_view path);

// The file's own bytes, for a client that does not accept gzip. Empty when the built-in data is
// damaged, which the build rules out.
std::string inflate_asset(const EmbeddedAsset& asset);

// The Content-Type of a file by its extension.
std::string_view asset_mime_type(std::string_view path);

}  // namespace vrn
