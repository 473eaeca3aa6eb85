// One DDS texture brought to what a request asks for, and its encoding.

#include <algorithm>
#include <bit>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <squish.h>

#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/steps/ddsencode.hpp"
#include "core/fixes/steps/textures.hpp"
#include "core/formats/dds/dds.hpp"
#include "core/formats/dds/ddswrite.hpp"
#include "core/formats/resample.hpp"

namespace vrn {

namespace {

// Several of these texts are format strings passed through fmt::runtime, so their placeholders are
// checked only when a text is used. Keep the count in step with the calls: stretch takes two
// values, unreadable, unwritable and keeps_format take one, and layered and tiny are copied
// without formatting.
constexpr struct {
    std::string_view unreadable = "it cannot be read as a .dds ({})";
    std::string_view layered = "it is a cube map, array or volume texture";
    std::string_view tiny = "it is smaller than 4 pixels";
    std::string_view stretch = "it is {}: scaling it to {} would stretch it";
    std::string_view unwritable = "the TestRunner asks for {}, which the app cannot write";
    std::string_view keeps_format = "it is {}, which the app cannot write";
} dds_skip_texts;

// The label appears in the change text and is also handed to the classic DDS writer as the format
// name, so it is more than display text. block_bytes is the size of one 4x4 pixel block.
struct EncodingRow {
    TextureEncoding encoding;
    std::string_view label;
    std::uint32_t block_bytes;
};
constexpr EncodingRow kEncodings[] = {
    {TextureEncoding::Bc1, "DXT1", 8}, {TextureEncoding::Bc3, "DXT5", 16}, {TextureEncoding::Bc7, "BC7", 16}};

// The search result is dereferenced directly, so each encoding passed in needs its row in
// kEncodings. A new encoding must get a row before anything asks for it.
const EncodingRow& row_of(TextureEncoding encoding) {
    return *std::ranges::find(kEncodings, encoding, &EncodingRow::encoding);
}

// The encoding a compression name asks for: BC1/DXT1, BC3/DXT5 or BC7 in any spelling.
std::optional<TextureEncoding> encoding_named(std::string_view name) {
    // Lower case and substring tests let "BC1", "bc1_unorm" and " DXT1 " all give Bc1. The tests
    // run in order, so a name that holds two of the spellings gets the earlier one.
    const std::string lower = ascii_lower(trim_white_space(name));
    if (lower.contains("bc1") || lower.contains("dxt1")) return TextureEncoding::Bc1;
    if (lower.contains("bc3") || lower.contains("dxt5")) return TextureEncoding::Bc3;
    if (lower.contains("bc7")) return TextureEncoding::Bc7;
    return std::nullopt;
}

// None means either that the format is unknown or that its name matches none of the writable
// encodings. Callers treat both as a format that cannot be written.
std::optional<TextureEncoding> encoding_of(std::optional<DdsFormat> format) {
    if (!format) return std::nullopt;
    return encoding_named(dds_format_fourcc(*format));
}

// Starts at the fourth byte and steps by four, so it reads just the alpha of each RGBA pixel. One
// value below 255 is enough to answer no.
bool fully_opaque(const Rgba8Image& picture) {
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4)
        if (picture.pixels[i] != 255) return false;
    return true;
}

// The number of levels from the top size down to 1x1, set by the longer side: 1024x512 gives
// bit_width(1024) = 11 levels (1024, 512, ... 1).
std::uint32_t full_chain(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

struct Shape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool crop = false;  // cut around the centre to the shape first
};

// An exact size that differs from the current one decides alone. Otherwise rounding to powers of
// two comes first and the size limit is applied to the rounded sides.
std::variant<Shape, TextureSkipped> target_shape(std::uint32_t width, std::uint32_t height,
                                                 const TextureRequest& request) {
    if (request.exact_size && (request.exact_size->width != width || request.exact_size->height != height)) {
        const PixelSize exact = *request.exact_size;
        // Cross products compare the proportions without rounding, and 64 bits keep them from
        // overflowing. 1024x512 to 512x256 gives 1024 * 256 = 512 * 512, so it is plain scaling
        // with no crop.
        const bool same_shape = std::uint64_t{width} * exact.height == std::uint64_t{height} * exact.width;
        if (!same_shape && !request.may_crop)
            return TextureSkipped{fmt::format(fmt::runtime(dds_skip_texts.stretch), sides_text(width, height),
                                              sides_text(exact.width, exact.height))};
        return Shape{exact.width, exact.height, !same_shape};
    }
    Shape shape{width, height, false};
    // Each side is rounded down on its own, so the proportions can change: 1000x600 becomes
    // 512x512. Sides that are powers of two already stay as they are.
    if (request.power_of_two) {
        shape.width = std::bit_floor(shape.width);
        shape.height = std::bit_floor(shape.height);
    }
    // Both sides are halved together until the longer one fits: 4096x1024 with a limit of 1024
    // goes to 2048x512, then 1024x256. Halving also ends as soon as either side reaches 1.
    while (request.max_size && std::max(shape.width, shape.height) > *request.max_size && shape.width > 1 &&
           shape.height > 1) {
        shape.width = std::max<std::uint32_t>(shape.width / 2, 1);
        shape.height = std::max<std::uint32_t>(shape.height / 2, 1);
    }
    return shape;
}

// The centre of the picture with the shape of width x height.
Rgba8Image crop_to_shape(const Rgba8Image& picture, std::uint32_t width, std::uint32_t height) {
    // Starts from the whole picture and shortens just one side, so the cut is the largest area
    // with the wanted proportions. The result is not yet at the target size; the caller resamples
    // it afterwards.
    std::uint32_t cw = picture.width, ch = picture.height;
    // True when the picture is wider than the target shape. For 400x200 and a 100x100 target,
    // 40000 > 20000, so the height stays 200 and the width becomes 200 * 100 / 100 = 200.
    if (std::uint64_t{picture.width} * height > std::uint64_t{picture.height} * width)
        cw = static_cast<std::uint32_t>(std::uint64_t{picture.height} * width / height);
    else
        ch = static_cast<std::uint32_t>(std::uint64_t{picture.width} * height / width);
    // The integer division can give 0 for a very narrow shape, so at least one pixel is kept on
    // each side.
    cw = std::max<std::uint32_t>(cw, 1), ch = std::max<std::uint32_t>(ch, 1);
    // The cut is centred; in the 400x200 example x0 is 100. When the difference is odd, the extra
    // column or row is lost on the right or bottom.
    const std::uint32_t x0 = (picture.width - cw) / 2, y0 = (picture.height - ch) / 2;
    Rgba8Image out{cw, ch, std::vector<std::uint8_t>(std::size_t{cw} * ch * 4)};
    for (std::uint32_t y = 0; y < ch; ++y) {
        // The source row is stepped by the full picture width and the output row by the cropped
        // width, four bytes per pixel.
        const auto* src = &picture.pixels[(std::size_t{y0 + y} * picture.width + x0) * 4];
        std::copy(src, src + std::size_t{cw} * 4, &out.pixels[std::size_t{y} * cw * 4]);
    }
    return out;
}

// A texture that had a full chain for its old size gets a full chain for the new one: 2048x2048
// with 12 levels scaled to 1024x1024 gets 11. A partial chain keeps its count, held between 1 and
// the new full chain, unless the request wants missing mipmaps filled in.
std::uint32_t target_mips(const DdsHeader& header, const Shape& shape, const TextureRequest& request) {
    const std::uint32_t full = full_chain(shape.width, shape.height);
    const bool had_full = header.mip_count >= full_chain(header.width, header.height);
    std::uint32_t mips = had_full || request.missing_mipmaps ? full : std::min(std::max(header.mip_count, 1u), full);
    // The limit is applied last, so it also caps a chain that was just completed. A limit of 0
    // counts as 1, because the top level must remain.
    if (request.max_mips) mips = std::min(mips, std::max(*request.max_mips, 1u));
    return mips;
}

std::uint64_t encoded_size(const Shape& shape, TextureEncoding encoding, std::uint32_t mips, bool dx10) {
    // The DDS magic and header take 128 bytes, and the DX10 extension another 20. These must match
    // what the writer emits for the same header kind, or the predicted size is off.
    std::uint64_t size = 128 + (dx10 ? 20 : 0);
    std::uint32_t w = shape.width, h = shape.height;
    for (std::uint32_t level = 0; level < mips; ++level) {
        size += block_level_size(w, h, row_of(encoding).block_bytes);
        w = std::max<std::uint32_t>(w / 2, 1), h = std::max<std::uint32_t>(h / 2, 1);
    }
    return size;
}

// A check from the header alone, made before the picture is decoded. Excess channels count as a
// possible change because only the decoded alpha can settle it, so a yes here may still end as
// unchanged.
bool format_may_change(const DdsHeader& header, const TextureRequest& request) {
    if (request.compression) return encoding_named(*request.compression) != encoding_of(header.format);
    return request.excess_channels || request.invalid_compression;
}

std::string format_label(const DdsHeader& header) {
    if (header.format) return dds_format_fourcc(*header.format);
    return "an unknown format";
}

// None: the texture keeps a format the fix cannot write.
std::variant<std::optional<TextureEncoding>, TextureSkipped> target_encoding(const DdsHeader& header,
                                                                             const Rgba8Image& picture,
                                                                             const TextureRequest& request) {
    // A named compression wins over the other hints, whatever the alpha holds. A name that matches
    // no writable encoding ends in a skip instead of a substitute.
    if (request.compression) {
        const auto named = encoding_named(*request.compression);
        if (!named) return TextureSkipped{fmt::format(fmt::runtime(dds_skip_texts.unwritable), *request.compression)};
        return *named;
    }
    const bool opaque = fully_opaque(picture);
    // Dropping to Bc1 is allowed only when no pixel has transparency to lose. With real alpha the
    // request falls through to the rules below.
    if (request.excess_channels && opaque) return TextureEncoding::Bc1;
    const auto current = encoding_of(header.format);
    if (current && !request.invalid_compression) return *current;
    // A format the fix cannot write (a normal map in BC5, say) is not turned into another kind of
    // texture unless the run says its compression is wrong.
    if (!request.invalid_compression) return std::nullopt;
    // Bc1 takes 8 bytes per block against 16 for Bc3, so the larger one is used only when there is
    // alpha to keep.
    return opaque ? TextureEncoding::Bc1 : TextureEncoding::Bc3;
}

}  // namespace

// Works from cheap to costly: the header settles unreadable, layered, tiny and already fitting
// textures, and only then is the picture decoded. The result is a skip with its reason, unchanged,
// or a picture ready for encode_dds.
DdsTextureFix fix_dds_texture(std::string_view bytes, const TextureRequest& request) {
    const auto header = read_dds_header(bytes);
    if (!header) return TextureSkipped{fmt::format(fmt::runtime(dds_skip_texts.unreadable), header.error().message())};
    if (header->layers > 1) return TextureSkipped{std::string(dds_skip_texts.layered)};
    if (header->width < 4 || header->height < 4) return TextureSkipped{std::string(dds_skip_texts.tiny)};
    const auto shape = target_shape(header->width, header->height, request);
    if (const auto* skipped = std::get_if<TextureSkipped>(&shape)) return *skipped;
    const Shape& to = std::get<Shape>(shape);
    if (!format_may_change(*header, request) && to.width == header->width && to.height == header->height &&
        target_mips(*header, to, request) == header->mip_count)
        return TextureUnchanged{};  // known without decoding the picture
    auto decoded = decode_dds(bytes);
    if (!decoded)
        return TextureSkipped{fmt::format(fmt::runtime(dds_skip_texts.unreadable), decoded.error().message())};
    const auto encoding = target_encoding(*header, decoded->image, request);
    if (const auto* skipped = std::get_if<TextureSkipped>(&encoding)) return *skipped;
    const std::optional<TextureEncoding> wanted = std::get<std::optional<TextureEncoding>>(encoding);
    const std::uint32_t mips = target_mips(*header, to, request);

    std::vector<std::string> changes;
    if (to.width != header->width || to.height != header->height)
        changes.push_back(
            fmt::format("{} → {}", sides_text(header->width, header->height), sides_text(to.width, to.height)));
    // With no writable encoding there is no format change to record, but size and mipmap changes
    // still count. That is what the two checks after the list tell apart.
    if (wanted && encoding_of(header->format) != wanted)
        changes.push_back(fmt::format("{} → {}", format_label(*header), row_of(*wanted).label));
    if (mips != header->mip_count) changes.push_back(fmt::format("mipmaps {} → {}", header->mip_count, mips));
    // This comes before the check for a writable format, so a BC5 texture that needs nothing is
    // reported as unchanged. It is skipped only when there is a change that would require writing
    // it again.
    if (changes.empty()) return TextureUnchanged{};
    if (!wanted) return TextureSkipped{fmt::format(fmt::runtime(dds_skip_texts.keeps_format), format_label(*header))};
    const TextureEncoding to_encoding = *wanted;

    // The decoded picture is moved out, so nothing after this line may read it through decoded.
    // Choosing the encoding, which looks at its alpha, has to come earlier.
    Rgba8Image picture = std::move(decoded->image);
    // Cropping must come before scaling: it brings the proportions to those of the target, so the
    // resampling does not visibly stretch the picture. If the crop already has the target size, no
    // resampling is done.
    if (to.crop) picture = crop_to_shape(picture, to.width, to.height);
    if (picture.width != to.width || picture.height != to.height)
        picture = resample_lanczos3(picture, to.width, to.height);
    const bool dx10 = to_encoding == TextureEncoding::Bc7;
    return PreparedTexture{std::move(picture),
                           to_encoding,
                           mips,
                           dx10,
                           fmt::format("{}", fmt::join(changes, ", ")),
                           encoded_size(to, to_encoding, mips, dx10)};
}

namespace {

std::string squish_level(const Rgba8Image& level, TextureEncoding encoding) {
    const int flags = (encoding == TextureEncoding::Bc1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
    // squish writes into memory the caller provides, so the string is given its full size for this
    // level before the call.
    std::string blocks(
        static_cast<std::size_t>(block_level_size(level.width, level.height, row_of(encoding).block_bytes)), '\0');
    squish::CompressImage(level.pixels.data(), static_cast<int>(level.width), static_cast<int>(level.height),
                          blocks.data(), flags);
    return blocks;
}

}  // namespace

Result<std::string> encode_dds(const PreparedTexture& texture) {
    const Rgba8Image& top = texture.picture;
    // A picture whose pixel count does not match its sides is refused here, since the encoders
    // read width * height * 4 bytes from the buffer.
    if (top.width == 0 || top.height == 0 || top.pixels.size() != std::size_t{top.width} * top.height * 4)
        return fail_msg("the prepared picture holds no pixels");
    std::vector<std::string> levels;
    std::uint32_t w = top.width, h = top.height;
    for (std::uint32_t level = 0; level < std::max(texture.mip_levels, 1u); ++level) {
        // Each smaller level is made from the top picture, not from the level before it, so
        // rounding does not add up along the chain. Level 0 uses the top picture through a
        // reference and is not copied.
        const Rgba8Image scaled = level == 0 ? Rgba8Image{} : downscale_box(top, w, h);
        const Rgba8Image& source = level == 0 ? top : scaled;
        levels.push_back(texture.encoding == TextureEncoding::Bc7 ? encode_bc7_level(source)
                                                                  : squish_level(source, texture.encoding));
        w = std::max<std::uint32_t>(w / 2, 1), h = std::max<std::uint32_t>(h / 2, 1);
    }
    if (texture.dx10_header && texture.encoding == TextureEncoding::Bc7)
        return write_dds_dx10(top.width, top.height, kDxgiBc7Unorm, levels);
    return write_dds_classic(top.width, top.height, row_of(texture.encoding).label, levels);
}

}  // namespace vrn
