/*
 * Turns the bytes of a picture into a PNG data URL no larger than a requested side. The bytes are
 * recognised by their signature, decoded to RGBA, optionally cut to the centre, shrunk if needed,
 * encoded as PNG and appended as base64. The file variant reads the file and hands its bytes to
 * the same path.
 */
#include "core/formats/picture.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/formats/image.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    // The picture's name, then the reason.
    std::string_view failed = "{}: {}";
    std::string_view unknown_format = "the picture format could not be recognised";
} picture_texts;

}  // namespace

std::pair<std::uint32_t, std::uint32_t> picture_scaled_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t longest_side) {
    // A request of 0 is treated as 16 and one of 10000 as 4096.
    const std::uint32_t limit = std::clamp<std::uint32_t>(longest_side, 16, 4096);
    const std::uint32_t larger = std::max(width, height);
    if (larger <= limit) return {width, height};
    // Single precision and truncation on purpose: 41 x 41 at 16 gives 15 x 15.
    const float factor = float(limit) / float(larger);
    // The floor of 1 keeps thin pictures from vanishing: 4096 x 1 at 16 has factor 1/256, so the
    // height truncates to 0 and is raised to 1.
    const auto side = [factor](std::uint32_t v) {
        return std::max<std::uint32_t>(std::uint32_t(float(v) * factor), 1);
    };
    return {side(width), side(height)};
}

Result<PictureData> picture_data_url(std::string_view bytes, std::string_view name,
                                     std::uint32_t longest_side, bool centre) {
    const auto failed = [name](const CoreError& e) {
        return fail_msg(fmt::format(picture_texts.failed, name, e.message()));
    };
    Rgba8Image image;
    std::string format = "PNG";
    switch (sniff_picture(bytes)) {
        case PictureKind::Dds: {
            auto dds = decode_dds(bytes);
            if (!dds) return failed(dds.error());
            format = dds_format_name(dds->format);
            image = std::move(dds->image);
            break;
        }
        case PictureKind::Png: {
            auto png = decode_png_rgba(bytes);
            if (!png) return failed(png.error());
            image = std::move(*png);
            break;
        }
        case PictureKind::Jpeg: {
            auto jpeg = decode_jpeg_rgba(bytes);
            if (!jpeg) return failed(jpeg.error());
            image = std::move(*jpeg);
            break;
        }
        case PictureKind::Unknown: return failed(CoreError::msg(std::string(picture_texts.unknown_format)));
    }
    // Cutting comes before the size is recorded and scaled: 4096 x 2048 is reported as 2048 x
    // 1024, while at a longest side of 256 the URL holds 256 x 128.
    if (centre) image = centre_cut(std::move(image));

    PictureData out;
    out.width = image.width;
    out.height = image.height;
    out.format = std::move(format);
    const auto [w, h] = picture_scaled_size(image.width, image.height, longest_side);
    // Equal sizes skip the call, which would only copy the pixels.
    if (w != image.width || h != image.height) image = downscale_box(image, w, h);
    auto png = encode_png_rgba(image);
    if (!png) return failed(png.error());
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    // Base64 writes 4 characters for every 3 bytes begun, so 10 bytes take 16.
    out.url.reserve(kPrefix.size() + (png->size() + 2) / 3 * 4);
    out.url = kPrefix;
    append_base64(out.url, *png);
    return out;
}

Result<PictureData> picture_file_data_url(const std::filesystem::path& path, std::uint32_t longest_side,
                                          bool centre) {
    auto bytes = read_file(path);
    // A read error is passed on as it is, without the name in front.
    if (!bytes) return fail(std::move(bytes.error()));
    return picture_data_url(*bytes, path_display(path.filename()), longest_side, centre);
}

}  // namespace vrn
