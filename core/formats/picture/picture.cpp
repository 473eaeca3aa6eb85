/*
 * Turns the bytes of a picture into a PNG scaled to a longest side, handed over raw or as a data
 * URL. The leading bytes pick the decoder; for a DDS the header is read first, so that one mipmap
 * level suited to the final size is decoded under a memory lease. picture_png then scales and
 * encodes the pixels, while the width and height it reports stay those of the stored picture after
 * the cut. Level choice and decoding share the same cut and size helpers and must keep agreeing on
 * them.
 */
#include "core/formats/picture/picture.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/membudget.hpp"
#include "core/formats/picture/image.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view failed = "{}: {}";
    std::string_view unknown_format = "the picture format could not be recognised";
} picture_texts;

}  // namespace

std::pair<std::uint32_t, std::uint32_t> picture_scaled_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t longest_side) {
    const std::uint32_t limit = std::clamp<std::uint32_t>(longest_side, 16, 4096);
    const std::uint32_t larger = std::max(width, height);
    // Past this line the larger side is above 16, so the division below cannot be by zero.
    if (larger <= limit) return {width, height};
    // Single precision and truncation on purpose: 41 x 41 at 16 gives 15 x 15.
    const float factor = float(limit) / float(larger);
    const auto side = [factor](std::uint32_t v) {
        // A thin side can truncate to nothing: 4000 x 2 at 1000 has the factor 0.25, so 2 becomes
        // 0.5, then 0, and is raised to 1.
        return std::max<std::uint32_t>(std::uint32_t(float(v) * factor), 1);
    };
    return {side(width), side(height)};
}

namespace {

// A picture decoded for the answer, with the size it has as stored and the memory it holds.
struct DecodedPicture {
    Rgba8Image image;
    std::string format = "PNG";
    std::uint32_t stored_width = 0;  // of the first level, after the centre cut
    std::uint32_t stored_height = 0;
    MemoryLease memory;  // held until the answer is made, the decoded pixels with it
};

// Must match the condition under which centre_cut changes a picture, since sizes are predicted
// with it before there are pixels.
bool picture_is_cut(std::uint32_t width, std::uint32_t height, bool centre) {
    return centre && width >= 4 && height >= 4;
}

struct DdsStoredSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool cut = false;
};

// The first level's layers stacked and cut as the answer reports them; none when the stack is
// too tall to be a picture, which decoding then refuses.
std::optional<DdsStoredSize> dds_picture_stored_size(const DdsHeader& header, bool centre) {
    // Multiplied in 64 bits because stacked layers can outgrow 32: 65536 rows in 65536 layers make
    // 2^32, one more than a height can hold.
    const std::uint64_t stack_height = std::uint64_t(header.height) * header.layers;
    if (stack_height > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (!picture_is_cut(header.width, std::uint32_t(stack_height), centre)) {
        return DdsStoredSize{header.width, std::uint32_t(stack_height), false};
    }
    return DdsStoredSize{header.width / 2, std::uint32_t(stack_height / 2), true};
}

Result<DecodedPicture> decode_dds_for_picture(std::string_view bytes, std::uint32_t longest_side, bool centre) {
    auto header = read_dds_header(bytes);
    if (!header) return fail(std::move(header.error()));
    const std::uint32_t level = picture_dds_level(*header, longest_side, centre);
    DecodedPicture out;
    // Taken before decoding, so that waiting for room in the budget happens before the pixels are
    // allocated.
    out.memory = acquire_decode_memory(dds_level_rgba_bytes(*header, level));
    auto dds = decode_dds_level(bytes, level);
    // A stack too tall has failed by here, which is what lets the optional size below be
    // dereferenced unchecked.
    if (!dds) return fail(std::move(dds.error()));
    // The answer tells the size as stored, whichever level was decoded.
    const DdsStoredSize stored = *dds_picture_stored_size(*header, centre);
    out.stored_width = stored.width;
    out.stored_height = stored.height;
    out.format = dds_format_name(dds->format);
    out.image = std::move(dds->image);
    if (picture_is_cut(out.image.width, out.image.height, centre)) out.image = centre_cut(std::move(out.image));
    return out;
}

Result<DecodedPicture> decode_for_picture(std::string_view bytes, std::uint32_t longest_side, bool centre) {
    DecodedPicture out;
    // Starts as the failure, so an unrecognised picture needs no work in the switch.
    Result<Rgba8Image> image = fail_msg(std::string(picture_texts.unknown_format));
    switch (sniff_picture(bytes)) {
        case PictureKind::Dds: return decode_dds_for_picture(bytes, longest_side, centre);
        case PictureKind::Png: image = decode_png_rgba(bytes); break;
        case PictureKind::Jpeg: image = decode_jpeg_rgba(bytes); break;
        case PictureKind::Unknown: break;
    }
    if (!image) return fail(std::move(image.error()));
    out.image = centre ? centre_cut(std::move(*image)) : std::move(*image);
    out.stored_width = out.image.width;
    out.stored_height = out.image.height;
    return out;
}

}  // namespace

std::uint32_t picture_dds_level(const DdsHeader& header, std::uint32_t longest_side, bool centre) {
    const auto stored = dds_picture_stored_size(header, centre);
    // There is no failure to return from here, so without a format or a size the answer is the
    // first level.
    if (!header.format || !stored) return 0;
    const auto [w, h] = picture_scaled_size(stored->width, stored->height, longest_side);
    // A level cut in its middle must keep the answer's size and be large enough to be cut.
    const bool cut = stored->cut;
    // The cut halves each side, so twice the scaled size is needed: 4096 x 4096 cut to 2048 and
    // scaled to 256 needs a level of 512.
    const std::uint64_t need_w = cut ? std::max<std::uint64_t>(2 * std::uint64_t(w), 4) : w;
    const std::uint64_t need_stack = cut ? std::max<std::uint64_t>(2 * std::uint64_t(h), 4) : h;
    // The need is shared among the stacked layers and rounded up: 512 rows over 6 layers take 86
    // each, as 85 would give only 510.
    const std::uint64_t need_h = (need_stack + header.layers - 1) / header.layers;
    return dds_level_covering(header, std::uint32_t(need_w), std::uint32_t(need_h));
}

Result<PicturePng> picture_png(std::string_view bytes, std::string_view name, std::uint32_t longest_side, bool centre) {
    const auto failed = [name](const CoreError& e) {
        return fail_msg(fmt::format(picture_texts.failed, name, e.message()));
    };
    auto decoded = decode_for_picture(bytes, longest_side, centre);
    if (!decoded) return failed(decoded.error());

    PicturePng out;
    out.width = decoded->stored_width;
    out.height = decoded->stored_height;
    out.format = std::move(decoded->format);
    // Only the pixels move out; the lease stays in `decoded` through scaling and encoding.
    Rgba8Image image = std::move(decoded->image);
    // Worked out from the stored size, not the decoded level's, so the level chosen does not alter
    // the result's dimensions.
    const auto [w, h] = picture_scaled_size(out.width, out.height, longest_side);
    if (w != image.width || h != image.height) image = downscale_box(image, w, h);

    auto png = encode_png_rgba(image);
    if (!png) return failed(png.error());
    out.png = std::move(*png);
    return out;
}

Result<PicturePng> picture_file_png(const std::filesystem::path& path, std::uint32_t longest_side, bool centre) {
    auto bytes = read_file(path, ReadKind::Picture);
    // A read failure is passed on as it is, without the name that picture_png puts before codec
    // errors.
    if (!bytes) return fail(std::move(bytes.error()));
    return picture_png(*bytes, path_display(path.filename()), longest_side, centre);
}

Result<PictureData> picture_data_url(std::string_view bytes, std::string_view name, std::uint32_t longest_side,
                                     bool centre) {
    auto made = picture_png(bytes, name, longest_side, centre);
    // The message already starts with the name, so it is not added again.
    if (!made) return fail(std::move(made.error()));
    PictureData out;
    out.width = made->width;
    out.height = made->height;
    out.format = std::move(made->format);
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    // Base64 writes four characters for every three bytes begun, so 10 bytes take (10 + 2) / 3 * 4
    // = 16.
    out.url.reserve(kPrefix.size() + (made->png.size() + 2) / 3 * 4);
    out.url = kPrefix;
    append_base64(out.url, made->png);
    return out;
}

Result<PictureData> picture_file_data_url(const std::filesystem::path& path, std::uint32_t longest_side, bool centre) {
    auto bytes = read_file(path, ReadKind::Picture);
    if (!bytes) return fail(std::move(bytes.error()));
    return picture_data_url(*bytes, path_display(path.filename()), longest_side, centre);
}

}  // namespace vrn
