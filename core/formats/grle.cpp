#include "core/formats/grle.hpp"
#include "core/formats/spng_glue.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/formats/image.hpp"
#include "core/formats/xml.hpp"
#include "core/formats/xmlread.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view damaged = "The GRLE file is damaged: {}.";
    std::string_view odd_length = "its pixel data is not a whole number of 2-byte units";
    std::string_view ends_early = "its pixel data ends after {} of {} pixels";
    std::string_view ends_in_run = "its pixel data ends inside a run, after {} of {} pixels";
    std::string_view run_too_long = "a run of {} pixels at pixel {} goes past the end of the {}-pixel image";
    std::string_view left_over = "{} bytes are left over after the last pixel";
    std::string_view too_short = "The file is too short to be a GRLE file ({} bytes; the header alone is {}).";
    std::string_view not_grle = "The file is not a GRLE file (it does not begin with \"GRLE\").";
    std::string_view version = "The GRLE file has version {}; only version 1 is known.";
    std::string_view header_size = "its header gives a size of {}x{} pixels";
    std::string_view header_bytes_per_pixel = "The GRLE file has {} bytes a pixel; only 1 and 2 are known.";
    std::string_view header_zero_fields = "its header has values in fields that are always 0";
    std::string_view header_length = "its header announces {} bytes of pixel data, but {} follow";
    std::string_view not_a_layout = "{} bytes a pixel is not a GRLE layout.";
    std::string_view no_memory = "There is not enough memory for a {}x{} layer.";
    std::string_view bad_sides = "A GRLE layer cannot be {}x{} pixels: its sides must be multiples of 256 up to {}.";
    std::string_view pixels_size = "The layer's pixels do not match its size.";
    std::string_view value_over_byte = "The value {} does not fit a layer of 1 byte a pixel.";
    std::string_view over_4gib = "The layer's pixel data would exceed 4 GiB.";
    std::string_view value_over_grey = "The value {} at pixel ({}, {}) does not fit an 8-bit grey PNG.";
    std::string_view value_over_rgb = "The value {} at pixel ({}, {}) does not fit a 24-bit RGB PNG.";
    std::string_view png_unreadable = "The PNG could not be read: {}";
    std::string_view png_bad_sides = "The PNG is {}x{} pixels; a GRLE layer's sides must be multiples of 256 up to {}.";
    std::string_view png_too_large = "The PNG of {}x{} pixels is larger than a layer can be read at once.";
    std::string_view png_value_over =
        "The PNG holds the value {} at pixel ({}, {}), but a layer of {} byte{} a pixel holds values up to {}.";
    std::string_view png_value_over_channels =
        "The PNG holds the value {} at pixel ({}, {}), but a layer of {} channels holds values up to {}.";
    std::string_view channels_not_a_layout = "{} channels is not a GRLE layout of {} byte{} a pixel.";
    std::string_view png_no_memory = "There is not enough memory to read the PNG.";
    std::string_view too_large =
        "The GRLE layer is {}x{} pixels, larger than the game's layers ({}x{} at most), so it was not read.";
    std::string_view png_too_large_sides =
        "The PNG is {}x{} pixels, larger than the game's layers ({}x{} at most), so no GRLE was made from it.";
} texts;

// Layers are large flat areas: the up filter with run-length deflate writes them several times
// faster than the picture settings, and smaller.
constexpr int kPngCompressionLevel = 1;
constexpr int kPngFilters = SPNG_FILTER_CHOICE_UP;
constexpr int kPngStrategyRle = 3;  // zlib's Z_RLE

std::unexpected<CoreError> damaged(std::string_view what) {
    return fail_msg(fmt::format(texts.damaged, what));
}

std::uint16_t get_u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
std::uint32_t get_u32(std::string_view b, std::size_t at) {
    return std::uint32_t(get_u16(b, at)) | std::uint32_t(get_u16(b, at + 2)) << 16;
}

template <unsigned B>
constexpr std::uint32_t kUnitMax = B == 1 ? 0xFFu : 0xFFFFu;

template <unsigned B>
std::uint32_t unit_at(const std::uint8_t* p, std::size_t i) {
    if constexpr (B == 1) {
        return p[i];
    } else {
        return std::uint32_t(p[2 * i]) | std::uint32_t(p[2 * i + 1]) << 8;
    }
}

// Walks the pair stream. Without an output it only checks that the stream makes exactly `count`
// pixels, so that a damaged header cannot make the caller allocate for pixels that are not there.
template <unsigned B>
Status walk_stream(std::string_view stream, std::uint64_t count, std::uint16_t* out) {
    constexpr std::uint32_t M = kUnitMax<B>;
    if (stream.size() % B != 0) return damaged(texts.odd_length);
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t units = stream.size() / B;
    std::size_t i = 0;
    std::uint64_t done = 0;
    while (done < count) {
        if (i + 1 >= units) {
            return damaged(fmt::format(texts.ends_early, done, count));
        }
        const std::uint32_t a = unit_at<B>(p, i);
        const std::uint32_t b = unit_at<B>(p, i + 1);
        if (a != b) {
            if (out) out[done] = static_cast<std::uint16_t>(a);
            ++done;
            ++i;
            // A last pixel of its own comes with a partner unit that only closes the pair.
            if (done == count && i + 1 == units) ++i;
            continue;
        }
        i += 2;
        std::uint64_t run = 2;
        for (;;) {
            if (i >= units) {
                return damaged(fmt::format(texts.ends_in_run, done, count));
            }
            const std::uint32_t c = unit_at<B>(p, i++);
            run += c;
            if (c < M) break;
        }
        if (run > count - done) {
            return damaged(fmt::format(texts.run_too_long, run, done, count));
        }
        if (out) std::fill_n(out + done, run, static_cast<std::uint16_t>(a));
        done += run;
    }
    if (i != units) {
        return damaged(fmt::format(texts.left_over, (units - i) * B));
    }
    return {};
}

template <unsigned B>
std::size_t encode_into(std::span<const std::uint16_t> px, std::uint8_t* out) {
    constexpr std::uint32_t M = kUnitMax<B>;
    std::uint8_t* w = out;
    auto put = [&w](std::uint32_t v) {
        *w++ = static_cast<std::uint8_t>(v);
        if constexpr (B == 2) *w++ = static_cast<std::uint8_t>(v >> 8);
    };
    const std::size_t n = px.size();
    std::size_t i = 0;
    std::size_t last_len = 0;
    while (i < n) {
        const std::uint16_t v = px[i];
        std::size_t j = i + 1;
        while (j < n && px[j] == v) ++j;
        const std::size_t len = j - i;
        put(v);
        if (len >= 2) {
            put(v);
            std::uint64_t rest = len - 2;
            while (rest >= M) {
                put(M);
                rest -= M;
            }
            put(static_cast<std::uint32_t>(rest));
        }
        last_len = len;
        i = j;
    }
    // A pair reader needs a partner for a last pixel of its own: any other value.
    if (last_len == 1) put(px[n - 1] == 0 ? 1 : 0);
    return static_cast<std::size_t>(w - out);
}

bool valid_side(std::uint64_t side) {
    return side > 0 && side % kGrleSideStep == 0 && side <= kGrleMaxSide;
}

std::uint32_t value_max(std::uint8_t bytes_per_pixel) { return bytes_per_pixel == 1 ? 0xFFu : 0xFFFFu; }

// File name without folders and extension, lower-cased: how an i3d reference and a file name are
// matched whatever the extension and case.
std::string layer_name_key(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return to_lower_unicode(name);
}

}  // namespace

std::optional<std::uint8_t> grle_bytes_for_channels(std::uint32_t channels) {
    if (channels == 0 || channels > 16) return std::nullopt;
    return static_cast<std::uint8_t>((channels + 7) / 8);
}

std::string grle_header_bytes(const GrleHeader& h) {
    std::string out(kGrleHeaderSize, '\0');
    auto put16 = [&out](std::size_t at, std::uint32_t v) {
        out[at] = static_cast<char>(v & 0xFF);
        out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    std::memcpy(out.data(), "GRLE", 4);
    put16(4, 1);
    put16(6, h.width / kGrleSideStep);
    put16(10, h.height / kGrleSideStep);
    out[13] = static_cast<char>(h.bytes_per_pixel);
    put16(17, h.data_length & 0xFFFF);
    put16(19, h.data_length >> 16);
    return out;
}

Result<GrleHeader> parse_grle_header(std::string_view file) {
    if (file.size() < kGrleHeaderSize) {
        return fail_msg(fmt::format(texts.too_short, file.size(), kGrleHeaderSize));
    }
    if (!file.starts_with("GRLE")) return fail_msg(std::string(texts.not_grle));
    if (const auto version = get_u16(file, 4); version != 1) {
        return fail_msg(fmt::format(texts.version, version));
    }
    GrleHeader h;
    h.width = std::uint32_t(get_u16(file, 6)) * kGrleSideStep;
    h.height = std::uint32_t(get_u16(file, 10)) * kGrleSideStep;
    h.bytes_per_pixel = std::uint8_t(file[13]);
    h.data_length = get_u32(file, 17);
    if (h.width == 0 || h.height == 0) {
        return damaged(fmt::format(texts.header_size, h.width, h.height));
    }
    if (h.bytes_per_pixel != 1 && h.bytes_per_pixel != 2) {
        return fail_msg(fmt::format(texts.header_bytes_per_pixel, h.bytes_per_pixel));
    }
    if (get_u16(file, 8) != 0 || file[12] != 0 || file[14] != 0 || file[15] != 0 || file[16] != 0) {
        return damaged(texts.header_zero_fields);
    }
    const std::uint64_t follows = file.size() - kGrleHeaderSize;
    if (h.data_length != follows) {
        return damaged(fmt::format(texts.header_length, h.data_length, follows));
    }
    return h;
}

Status decode_grle_stream(std::string_view stream, std::uint8_t bytes_per_pixel, std::span<std::uint16_t> out) {
    if (bytes_per_pixel == 1) return walk_stream<1>(stream, out.size(), out.data());
    if (bytes_per_pixel == 2) return walk_stream<2>(stream, out.size(), out.data());
    return fail_msg(fmt::format(texts.not_a_layout, bytes_per_pixel));
}

std::string encode_grle_stream(std::span<const std::uint16_t> pixels, std::uint8_t bytes_per_pixel) {
    // A run of two pixels takes three units (value, value, count 0), the most a pixel needs; a
    // last pixel of its own adds its partner.
    const std::size_t bound = (pixels.size() + pixels.size() / 2 + 2) * bytes_per_pixel;
    auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    const std::size_t len = bytes_per_pixel == 1 ? encode_into<1>(pixels, buf.get()) : encode_into<2>(pixels, buf.get());
    return std::string(reinterpret_cast<const char*>(buf.get()), len);
}

std::optional<GrleHeader> grle_declared_size(std::string_view head) {
    if (head.size() < kGrleHeaderSize || !head.starts_with("GRLE") || get_u16(head, 4) != 1) return std::nullopt;
    GrleHeader h;
    h.width = std::uint32_t(get_u16(head, 6)) * kGrleSideStep;
    h.height = std::uint32_t(get_u16(head, 10)) * kGrleSideStep;
    h.bytes_per_pixel = std::uint8_t(head[13]);
    h.data_length = get_u32(head, 17);
    return h;
}

Result<GrleImage> decode_grle(std::string_view file, std::uint32_t max_side) {
    auto header = parse_grle_header(file);
    if (!header) return fail(header.error());
    const std::string_view stream = file.substr(kGrleHeaderSize);
    const std::uint64_t count = std::uint64_t(header->width) * header->height;
    // Check the stream first: only a stream that really makes `count` pixels earns the allocation.
    const Status checked = header->bytes_per_pixel == 1 ? walk_stream<1>(stream, count, nullptr)
                                                        : walk_stream<2>(stream, count, nullptr);
    if (!checked) return fail(checked.error());
    // Runs make a valid stream of a few kilobytes claim gigabytes: the sides decide as well.
    if (header->width > max_side || header->height > max_side) {
        return fail_msg(fmt::format(texts.too_large, header->width, header->height, max_side, max_side));
    }
    GrleImage image;
    image.width = header->width;
    image.height = header->height;
    image.bytes_per_pixel = header->bytes_per_pixel;
    try {
        image.pixels.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return fail_msg(fmt::format(texts.no_memory, image.width, image.height));
    }
    auto st = decode_grle_stream(stream, image.bytes_per_pixel, image.pixels);
    if (!st) return fail(st.error());
    return image;
}

Result<std::string> encode_grle(const GrleImage& image) {
    if (!valid_side(image.width) || !valid_side(image.height)) {
        return fail_msg(fmt::format(texts.bad_sides, image.width, image.height, kGrleMaxSide));
    }
    if (image.bytes_per_pixel != 1 && image.bytes_per_pixel != 2) {
        return fail_msg(fmt::format(texts.not_a_layout, image.bytes_per_pixel));
    }
    if (image.pixels.size() != std::uint64_t(image.width) * image.height) {
        return fail_msg(std::string(texts.pixels_size));
    }
    const std::uint32_t max = value_max(image.bytes_per_pixel);
    if (image.bytes_per_pixel == 1) {
        const auto it = std::find_if(image.pixels.begin(), image.pixels.end(), [max](auto v) { return v > max; });
        if (it != image.pixels.end()) {
            return fail_msg(fmt::format(texts.value_over_byte, *it));
        }
    }
    std::string stream = encode_grle_stream(image.pixels, image.bytes_per_pixel);
    if (stream.size() > 0xFFFFFFFFu) return fail_msg(std::string(texts.over_4gib));
    GrleHeader h{image.width, image.height, image.bytes_per_pixel, static_cast<std::uint32_t>(stream.size())};
    std::string out = grle_header_bytes(h);
    out += stream;
    return out;
}

namespace {

template <class T>
Result<std::string> encode_values_png(std::uint32_t width, std::uint32_t height, std::span<const T> values, bool grey) {
    if (values.size() != std::uint64_t(width) * height) return fail_msg(std::string(texts.pixels_size));
    const std::uint32_t max = grey ? 0xFFu : 0xFFFFFFu;
    SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail_msg(std::string(out_of_memory_text));
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kPngCompressionLevel);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kPngFilters);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, kPngStrategyRle);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = grey ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return spng_fail(r);
    if (int r = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
        return spng_fail(r);
    }
    const std::size_t channels = grey ? 1 : 3;
    std::vector<std::uint8_t> row(std::size_t(width) * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        const T* src = values.data() + std::size_t(y) * width;
        if (grey) {
            for (std::uint32_t x = 0; x < width; ++x) {
                if (src[x] > max) {
                    return fail_msg(fmt::format(texts.value_over_grey, std::uint32_t(src[x]), x, y));
                }
                row[x] = static_cast<std::uint8_t>(src[x]);
            }
        } else {
            std::uint8_t* d = row.data();
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t v = src[x];
                if (v > max) {
                    return fail_msg(fmt::format(texts.value_over_rgb, v, x, y));
                }
                d[0] = static_cast<std::uint8_t>(v);
                d[1] = static_cast<std::uint8_t>(v >> 8);
                d[2] = static_cast<std::uint8_t>(v >> 16);
                d += 3;
            }
        }
        const int r = spng_encode_row(ctx.get(), row.data(), row.size());
        if (r != 0 && !(r == SPNG_EOI && y + 1 == height)) return spng_fail(r);
    }
    std::size_t len = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
    if (!buf) return spng_fail(err);
    std::string png(static_cast<const char*>(buf), len);
    std::free(buf);
    return png;
}

}  // namespace

Result<std::string> grle_image_to_png(const GrleImage& image) {
    return encode_values_png<std::uint16_t>(image.width, image.height, image.pixels, image.bytes_per_pixel == 1);
}

Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint32_t> values,
                                     bool grey) {
    return encode_values_png<std::uint32_t>(width, height, values, grey);
}

Result<bool> png_is_grey8(std::string_view png) {
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return fail(opened.error());
    return opened->second.color_type == SPNG_COLOR_TYPE_GRAYSCALE && opened->second.bit_depth == 8;
}

Result<GrleImage> grle_image_from_png(std::string_view png, std::uint8_t bytes_per_pixel,
                                      std::optional<std::uint32_t> channels, std::uint32_t max_side) {
    if (bytes_per_pixel != 1 && bytes_per_pixel != 2) {
        return fail_msg(fmt::format(texts.not_a_layout, bytes_per_pixel));
    }
    if (channels && grle_bytes_for_channels(*channels) != bytes_per_pixel) {
        return fail_msg(fmt::format(texts.channels_not_a_layout, *channels, bytes_per_pixel, bytes_per_pixel == 1 ? "" : "s"));
    }
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return fail_msg(fmt::format(texts.png_unreadable, opened.error().message()));
    spng_ctx* ctx = opened->first.get();
    const spng_ihdr ihdr = opened->second;
    if (!valid_side(ihdr.width) || !valid_side(ihdr.height)) {
        return fail_msg(fmt::format(texts.png_bad_sides, ihdr.width, ihdr.height, kGrleMaxSide));
    }
    if (ihdr.width > max_side || ihdr.height > max_side) {
        return fail_msg(fmt::format(texts.png_too_large_sides, ihdr.width, ihdr.height, max_side, max_side));
    }
    const std::uint64_t count = std::uint64_t(ihdr.width) * ihdr.height;
    if (count * sizeof(std::uint16_t) > kDecoderMemoryLimit) {
        return fail_msg(fmt::format(texts.png_too_large, ihdr.width, ihdr.height));
    }
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    const int format = grey ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
    const std::size_t row_len = std::size_t(ihdr.width) * (grey ? 1 : 3);
    // The game masks a value to the layer's channels, so one that does not fit would read as
    // another value: the channels set the limit, not the bytes that store them.
    const std::uint32_t max = channels ? (std::uint32_t{1} << *channels) - 1 : value_max(bytes_per_pixel);
    const auto too_large = [&](std::uint32_t v, std::uint32_t x, std::uint32_t y) {
        if (channels) return fail_msg(fmt::format(texts.png_value_over_channels, v, x, y, *channels, max));
        return fail_msg(fmt::format(texts.png_value_over, v, x, y, bytes_per_pixel, bytes_per_pixel == 1 ? "" : "s", max));
    };

    GrleImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.bytes_per_pixel = bytes_per_pixel;
    try {
        image.pixels.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return fail_msg(fmt::format(texts.no_memory, image.width, image.height));
    }
    auto convert_row = [&](const std::uint8_t* row, std::uint32_t y) -> Status {
        std::uint16_t* dst = image.pixels.data() + std::size_t(y) * image.width;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint32_t v = grey ? row[x]
                                         : std::uint32_t(row[3 * x]) | std::uint32_t(row[3 * x + 1]) << 8 |
                                               std::uint32_t(row[3 * x + 2]) << 16;
            if (v > max) return too_large(v, x, y);
            dst[x] = static_cast<std::uint16_t>(v);
        }
        return {};
    };
    auto read_fail = [](int code) { return fail_msg(fmt::format(texts.png_unreadable, spng_strerror(code))); };

    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // Interlaced rows arrive pass by pass, so such a picture is decoded whole.
        std::vector<std::uint8_t> all;
        try {
            all.resize(row_len * ihdr.height);
        } catch (const std::bad_alloc&) {
            return fail_msg(std::string(texts.png_no_memory));
        }
        if (int r = spng_decode_image(ctx, all.data(), all.size(), format, 0)) return read_fail(r);
        for (std::uint32_t y = 0; y < ihdr.height; ++y) {
            if (auto st = convert_row(all.data() + row_len * y, y); !st) return fail(st.error());
        }
        return image;
    }
    if (int r = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE)) return read_fail(r);
    std::vector<std::uint8_t> row(row_len);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        const int r = spng_decode_row(ctx, row.data(), row.size());
        if (r != 0 && !(r == SPNG_EOI && y + 1 == ihdr.height)) return read_fail(r);
        if (auto st = convert_row(row.data(), y); !st) return fail(st.error());
    }
    return image;
}

Result<std::optional<std::uint32_t>> i3d_info_layer_channels(std::string_view i3d_text, std::string_view i3d_name,
                                                             std::string_view layer_file_name) {
    auto doc = parse_xml(i3d_text, i3d_name);
    if (!doc) return fail(doc.error());
    const XmlNode root = doc->root();
    if (!root) return std::optional<std::uint32_t>{};
    std::unordered_map<std::string, std::string> file_keys;  // fileId -> name key
    for (XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "File") continue;
        const auto id = node.attribute("fileId");
        const auto name = node.attribute("filename");
        if (id && name) file_keys.emplace(std::string(trim_white_space(*id)), layer_name_key(*name));
    }
    const std::string wanted = layer_name_key(layer_file_name);
    for (XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "InfoLayer") continue;
        const auto id = node.attribute("fileId");
        if (!id) continue;
        const auto file = file_keys.find(std::string(trim_white_space(*id)));
        if (file == file_keys.end() || file->second != wanted) continue;
        return attribute_u32(node, "numChannels");
    }
    return std::optional<std::uint32_t>{};
}

}  // namespace vrn
