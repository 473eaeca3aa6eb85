#pragma once
// Pictures for the front end: a DDS, PNG or JPEG decoded, optionally cut to its middle, scaled
// down and handed over as a PNG data URL. The DDS labels (dds_format_fourcc, fourcc_text) come
// with core/dds.hpp.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/formats/dds/dds.hpp"

namespace vrn {

struct PictureData {
    std::string url;          // "data:image/png;base64," and the PNG's Base64 text
    std::uint32_t width = 0;  // after the centre cut, before scaling
    std::uint32_t height = 0;
    std::string format;  // "PNG" for PNG and JPEG; a DDS's pixel format name
};

// The size a picture of width x height is scaled to for the longest side asked for (clamped to
// 16..4096): unchanged when it fits, otherwise both sides times limit / larger side in single
// precision, truncated, at least 1.
std::pair<std::uint32_t, std::uint32_t> picture_scaled_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t longest_side);

// The DDS mipmap level a picture is made from: the smallest stored level that still covers the
// scaled size (before the centre cut, twice it), so a small picture of a huge texture decodes
// little. `width` and `height` tell the first level's size whichever level is used.
std::uint32_t picture_dds_level(const DdsHeader& header, std::uint32_t longest_side, bool centre);

// The same picture as PNG bytes, for answers that travel as binary.
struct PicturePng {
    std::string png;
    std::uint32_t width = 0;  // after the centre cut, before scaling
    std::uint32_t height = 0;
    std::string format;
};
Result<PicturePng> picture_png(std::string_view bytes, std::string_view name, std::uint32_t longest_side, bool centre);
Result<PicturePng> picture_file_png(const std::filesystem::path& path, std::uint32_t longest_side, bool centre);

// Every failure is Msg "<name>: <codec's error text>". Large decodes wait for room in the
// process-wide decode budget.
Result<PictureData> picture_data_url(std::string_view bytes, std::string_view name, std::uint32_t longest_side,
                                     bool centre);

// Reads the whole file (a failure is the Io form with the path) and converts it, the path's last
// component naming it in messages.
Result<PictureData> picture_file_data_url(const std::filesystem::path& path, std::uint32_t longest_side, bool centre);

}  // namespace vrn
