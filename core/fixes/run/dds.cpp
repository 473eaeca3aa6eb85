/*
 * Turns the bytes of a PNG or JPEG into the bytes of a block-compressed DDS, all in memory. The
 * picture is decoded to RGBA, brought to power-of-two sides, checked for transparency to choose
 * the format, and then compressed level by level down to 1 by 1. The order matters: the format is
 * chosen from the resized pixels, and one choice holds for the whole chain.
 */
#include "core/fixes/run/dds.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>
#include <squish.h>
#include <vector>

#include "core/formats/dds/ddswrite.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/resample.hpp"

namespace vrn {

namespace {

// DXT formats store blocks of 4 by 4 pixels, so a top level of this size fills at least one.
constexpr std::uint32_t kSmallestSide = 4;

Result<Rgba8Image> decode_picture(std::string_view bytes) {
    // Starts as the failure for unknown data, which the switch replaces for the two known kinds.
    Result<Rgba8Image> picture = fail_msg("neither a PNG nor a JPEG picture");
    switch (sniff_picture(bytes)) {
        case PictureKind::Png: picture = decode_png_rgba(bytes); break;
        case PictureKind::Jpeg: picture = decode_jpeg_rgba(bytes); break;
        default: break;
    }
    if (!picture) return fail_msg(fmt::format("it cannot be read as a picture ({})", picture.error().message()));
    return picture;
}

bool every_pixel_opaque(const Rgba8Image& picture) {
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4)
        if (picture.pixels[i] != 255) return false;
    return true;
}

std::uint32_t level_count(std::uint32_t width, std::uint32_t height) {
    // 1024 by 256 gives 11 levels, as 1024 needs 11 bits; the longer side decides.
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

std::string compressed_level(const Rgba8Image& level, bool dxt5) {
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit;
    // CompressImage fills a buffer it is given, so the size must fit beforehand: 16 bytes per DXT5
    // block, 8 per DXT1 block.
    std::string blocks(static_cast<std::size_t>(block_level_size(level.width, level.height, dxt5 ? 16 : 8)), '\0');
    squish::CompressImage(level.pixels.data(), static_cast<int>(level.width), static_cast<int>(level.height),
                          blocks.data(), flags);
    return blocks;
}

std::vector<std::string> compressed_chain(const Rgba8Image& top, bool dxt5) {
    std::vector<std::string> levels;
    std::uint32_t width = top.width, height = top.height;
    const std::uint32_t count = level_count(width, height);
    for (std::uint32_t level = 0; level < count; ++level) {
        // Each smaller level is scaled from the top picture, not from the level before, so
        // rounding does not pile up.
        levels.push_back(level == 0 ? compressed_level(top, dxt5)
                                    : compressed_level(downscale_box(top, width, height), dxt5));
        // The shorter side stays at 1 while the longer goes on: 8 by 4, 4 by 2, 2 by 1, 1 by 1.
        width = std::max<std::uint32_t>(width / 2, 1);
        height = std::max<std::uint32_t>(height / 2, 1);
    }
    return levels;
}

}  // namespace

std::uint32_t dds_side_for(std::uint32_t side) {
    const std::uint64_t up = std::bit_ceil(std::max<std::uint64_t>(side, 1));
    const std::uint64_t down = up / 2;
    // For 6 the candidates are 8 and 4, both 2 away, and the tie takes 8; 5 goes to 4. A power of
    // two is its own `up` and stays.
    const std::uint64_t nearer = side - down >= up - side ? up : down;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(nearer, kSmallestSide));
}

Result<std::string> picture_to_dds(std::string_view bytes) {
    auto picture = decode_picture(bytes);
    if (!picture) return fail(std::move(picture.error()));
    const std::uint32_t width = dds_side_for(picture->width);
    const std::uint32_t height = dds_side_for(picture->height);
    const Rgba8Image top = width == picture->width && height == picture->height
                               ? std::move(*picture)
                               : resample_lanczos3(*picture, width, height);
    const bool dxt5 = !every_pixel_opaque(top);
    return write_dds_classic(width, height, dxt5 ? "DXT5" : "DXT1", compressed_chain(top, dxt5));
}

}  // namespace vrn
