#pragma once
// The pictures a library item carries among its saved files: the list the item page shows, each
// with what it is, and one of them rendered as a scaled PNG for the front end. Both only read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/formats/picture/picture.hpp"

namespace vrn {

struct ItemImage {
    std::string path;  // as the item's `files` stores it, below the pack's "files" folder
    std::string label;
    std::uint64_t bytes = 0;  // 0 when the file cannot be read
    bool operator==(const ItemImage&) const = default;
};

// {"path", "label", "bytes"}
void to_json(nlohmann::ordered_json& json, const ItemImage& image);

// The smallest and largest side a library picture is rendered at.
inline constexpr std::uint32_t library_picture_min_side = 16;
inline constexpr std::uint32_t library_picture_max_side = 1024;

// The item's ".dds" and ".png" files, plus the icon it shows from another item, most telling
// first: a file its fill-type definition names is labelled by the attribute naming it, any other
// by its file name. Never fails; a snippet that does not parse names nothing.
std::vector<ItemImage> item_images(const std::filesystem::path& library_root, const Pack& pack, const Item& item);

// One saved file of the pack as a PNG data URL whose longer side is at most `size` (clamped to
// 16..1024), never enlarged. Only a path that one of the pack's items stores, byte for byte, and
// that stays inside the pack's "files" folder is served; any other is refused with "That picture
// is not part of the library entry.". Fails otherwise with load_pack's error or the error of
// reading or decoding the file.
Result<PictureData> library_picture(const std::filesystem::path& library_root, std::string_view pack_id,
                                    std::string_view path, std::uint32_t size);

}  // namespace vrn
