#include "core/formats/grle.hpp"
#include "core/formats/picture/spng_glue.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/pngbands.hpp"
#include "core/formats/picture/pngdirect.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmlread.hpp"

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
    std::string_view header_size = "its header gives a size of {} pixels";
    std::string_view header_bytes_per_pixel = "The GRLE file has {} bytes a pixel; only 1 and 2 are known.";
    std::string_view header_zero_fields = "its header has values in fields that are always 0";
    std::string_view header_length = "its header announces {} bytes of pixel data, but {} follow";
    std::string_view not_a_layout = "{} bytes a pixel is not a GRLE layout.";
    std::string_view no_memory = "There is not enough memory for a {} layer.";
    std::string_view bad_sides = "A GRLE layer cannot be {} pixels: its sides must be multiples of 256 up to {}.";
    std::string_view pixels_size = "The layer's pixels do not match its size.";
    std::string_view value_over_byte = "The value {} does not fit a layer of 1 byte a pixel.";
    std::string_view value_over_two_bytes = "The value {} does not fit a layer of 2 bytes a pixel.";
    std::string_view over_4gib = "The layer's pixel data would exceed 4 GiB.";
    std::string_view value_over_grey = "The value {} at pixel ({}, {}) does not fit an 8-bit grey PNG.";
    std::string_view value_over_rgb = "The value {} at pixel ({}, {}) does not fit a 24-bit RGB PNG.";
    std::string_view png_unreadable = "The PNG could not be read: {}";
    std::string_view png_bad_sides = "The PNG is {} pixels; a GRLE layer's sides must be multiples of 256 up to {}.";
    std::string_view png_too_large = "The PNG of {} pixels is larger than a layer can be read at once.";
    std::string_view png_value_over =
        "The PNG holds the value {} at pixel ({}, {}), but a layer of {} byte{} a pixel holds values up to {}.";
    std::string_view png_value_over_channels =
        "The PNG holds the value {} at pixel ({}, {}), but a layer of {} channels holds values up to {}.";
    std::string_view channels_not_a_layout = "{} channels is not a GRLE layout of {} byte{} a pixel.";
    std::string_view png_no_memory = "There is not enough memory to read the PNG.";
    std::string_view too_large =
        "The GRLE layer is {} pixels, larger than the game's layers ({} at most), so it was not read.";
    std::string_view png_too_large_sides =
        "The PNG is {} pixels, larger than the game's layers ({} at most), so no GRLE was made from it.";
} grle_texts;

std::unexpected<CoreError> damaged(std::string_view what) { return fail_msg(fmt::format(grle_texts.damaged, what)); }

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
template <unsigned B, class T = std::uint16_t>
Status walk_stream(std::string_view stream, std::uint64_t count, T* out) {
    constexpr std::uint32_t M = kUnitMax<B>;
    if (stream.size() % B != 0) return damaged(grle_texts.odd_length);
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t units = stream.size() / B;
    std::size_t i = 0;
    std::uint64_t done = 0;
    while (done < count) {
        if (i + 1 >= units) {
            return damaged(fmt::format(grle_texts.ends_early, done, count));
        }
        const std::uint32_t a = unit_at<B>(p, i);
        const std::uint32_t b = unit_at<B>(p, i + 1);
        if (a != b) {
            if (out) out[done] = static_cast<T>(a);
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
                return damaged(fmt::format(grle_texts.ends_in_run, done, count));
            }
            const std::uint32_t c = unit_at<B>(p, i++);
            run += c;
            if (c < M) break;
        }
        if (run > count - done) {
            return damaged(fmt::format(grle_texts.run_too_long, run, done, count));
        }
        if (out) std::fill_n(out + done, run, static_cast<T>(a));
        done += run;
    }
    if (i != units) {
        return damaged(fmt::format(grle_texts.left_over, (units - i) * B));
    }
    return {};
}

// Pixels of any unsigned type whose values fit B bytes.
// `last`: the pixels end the image (a last pixel of its own then gets its partner).
template <unsigned B, class T>
std::size_t encode_into(std::span<const T> px, std::uint8_t* out, bool last = true) {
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
        const T v = px[i];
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
    if (last && last_len == 1) put(px[n - 1] == 0 ? 1 : 0);
    return static_cast<std::size_t>(w - out);
}

bool valid_side(std::uint64_t side) { return side > 0 && side % kGrleSideStep == 0 && side <= kGrleMaxSide; }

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
        return fail_msg(fmt::format(grle_texts.too_short, file.size(), kGrleHeaderSize));
    }
    if (!file.starts_with("GRLE")) return fail_msg(std::string(grle_texts.not_grle));
    if (const auto version = get_u16(file, 4); version != 1) {
        return fail_msg(fmt::format(grle_texts.version, version));
    }
    GrleHeader h;
    h.width = std::uint32_t(get_u16(file, 6)) * kGrleSideStep;
    h.height = std::uint32_t(get_u16(file, 10)) * kGrleSideStep;
    h.bytes_per_pixel = std::uint8_t(file[13]);
    h.data_length = get_u32(file, 17);
    if (h.width == 0 || h.height == 0) {
        return damaged(fmt::format(grle_texts.header_size, sides_text(h.width, h.height)));
    }
    if (h.bytes_per_pixel != 1 && h.bytes_per_pixel != 2) {
        return fail_msg(fmt::format(grle_texts.header_bytes_per_pixel, h.bytes_per_pixel));
    }
    if (get_u16(file, 8) != 0 || file[12] != 0 || file[14] != 0 || file[15] != 0 || file[16] != 0) {
        return damaged(grle_texts.header_zero_fields);
    }
    const std::uint64_t follows = file.size() - kGrleHeaderSize;
    if (h.data_length != follows) {
        return damaged(fmt::format(grle_texts.header_length, h.data_length, follows));
    }
    return h;
}

Status decode_grle_stream(std::string_view stream, std::uint8_t bytes_per_pixel, std::span<std::uint16_t> out) {
    if (bytes_per_pixel == 1) return walk_stream<1>(stream, out.size(), out.data());
    if (bytes_per_pixel == 2) return walk_stream<2>(stream, out.size(), out.data());
    return fail_msg(fmt::format(grle_texts.not_a_layout, bytes_per_pixel));
}

Status decode_grle_stream(std::string_view stream, std::span<std::uint8_t> out) {
    return walk_stream<1>(stream, out.size(), out.data());
}

namespace {

// A run of two pixels takes three units (value, value, count 0), the most a pixel needs; a last
// pixel of its own adds its partner.
std::size_t encoded_stream_bound(std::size_t pixels, std::uint8_t bytes_per_pixel) {
    return (pixels + pixels / 2 + 2) * bytes_per_pixel;
}

// The stream of the pixels appended to `out`, written in place (no buffer between).
template <class T>
void append_stream_of(std::span<const T> pixels, std::uint8_t bytes_per_pixel, std::string& out) {
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + encoded_stream_bound(pixels.size(), bytes_per_pixel), [&](char* data, std::size_t) {
        auto* dst = reinterpret_cast<std::uint8_t*>(data + at);
        return at + (bytes_per_pixel == 1 ? encode_into<1, T>(pixels, dst) : encode_into<2, T>(pixels, dst));
    });
}

template <class T>
std::string encode_stream_of(std::span<const T> pixels, std::uint8_t bytes_per_pixel) {
    std::string stream;
    append_stream_of(pixels, bytes_per_pixel, stream);
    return stream;
}

// Why pixels cannot make a GRLE of that size and layout; none when they can.
template <class T>
Status check_grle_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                         std::span<const T> pixels) {
    if (!valid_side(width) || !valid_side(height)) {
        return fail_msg(fmt::format(grle_texts.bad_sides, sides_text(width, height), grouped(kGrleMaxSide)));
    }
    if (bytes_per_pixel != 1 && bytes_per_pixel != 2) {
        return fail_msg(fmt::format(grle_texts.not_a_layout, bytes_per_pixel));
    }
    if (pixels.size() != std::uint64_t(width) * height) {
        return fail_msg(std::string(grle_texts.pixels_size));
    }
    const std::uint32_t max = value_max(bytes_per_pixel);
    if ((bytes_per_pixel == 1 && sizeof(T) > 1) || sizeof(T) > 2) {
        const auto it = std::find_if(pixels.begin(), pixels.end(), [max](auto v) { return v > max; });
        if (it != pixels.end()) {
            if (bytes_per_pixel == 1) return fail_msg(fmt::format(grle_texts.value_over_byte, *it));
            return fail_msg(fmt::format(grle_texts.value_over_two_bytes, *it));
        }
    }
    return {};
}

// encode_grle of pixels held in any unsigned type.
template <class T>
Result<std::string> encode_grle_of(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                   std::span<const T> pixels) {
    if (Status ok = check_grle_pixels(width, height, bytes_per_pixel, pixels); !ok) return fail(std::move(ok.error()));
    // The stream is encoded right behind the header, whose stream size is filled in after.
    std::string out = grle_header_bytes(GrleHeader{width, height, bytes_per_pixel, 0});
    const std::size_t header_size = out.size();
    append_stream_of(pixels, bytes_per_pixel, out);
    const std::size_t stream_size = out.size() - header_size;
    if (stream_size > 0xFFFFFFFFu) return fail_msg(std::string(grle_texts.over_4gib));
    const std::string header =
        grle_header_bytes(GrleHeader{width, height, bytes_per_pixel, static_cast<std::uint32_t>(stream_size)});
    out.replace(0, header_size, header);
    return out;
}

// About this many pixels are encoded at a time when the stream is made piece by piece: their
// stream stays in the cache, and each write of it is cheap.
constexpr std::size_t kPiecePixels = std::size_t{1} << 19;

// Hands the stream to `piece` in pieces, each the encoding of whole runs: a piece ends where a run
// ends, so the pieces together are the stream encode_into makes of all the pixels at once. The
// pieces before `first` are only found, not encoded: a piece starts at a run, so encoding can
// start there.
template <unsigned B, class T, class Piece>
std::error_code encode_in_pieces(std::span<const T> px, std::size_t first, Piece&& piece) {
    constexpr std::uint32_t M = kUnitMax<B>;
    std::vector<std::uint8_t> buffer;
    for (std::size_t at = 0, index = 0; at < px.size(); ++index) {
        std::size_t end = std::min(px.size(), at + kPiecePixels);
        const std::size_t base = end - at;
        while (end < px.size() && px[end] == px[end - 1]) ++end;
        if (index < first) {
            at = end;
            continue;
        }
        // The pixels past `base` only lengthen the piece's last run: a chain unit for every M of them.
        const std::size_t bound = encoded_stream_bound(base, B) + ((end - at - base) / M + 2) * B;
        if (buffer.size() < bound) buffer.resize(bound);
        const std::size_t made = encode_into<B, T>(px.subspan(at, end - at), buffer.data(), end == px.size());
        if (std::error_code err = piece(std::string_view(reinterpret_cast<const char*>(buffer.data()), made)))
            return err;
        at = end;
    }
    return {};
}

// The units encode_into makes of the pixels, counted without making them: a run of one is one
// unit, a longer one three and a chain unit for every M of its pixels past two, and a last pixel
// of its own has a partner. The runs and runs of one are summed a block at a time in one pass
// without branches; only a run that may be long enough for chain units is looked at pixel by pixel.
template <unsigned B, class T>
std::uint64_t stream_units(std::span<const T> px) {
    constexpr std::uint64_t M = kUnitMax<B>;
    constexpr std::size_t kBlock = 64;
    const std::size_t n = px.size();
    if (n < 2) return 2 * n;
    std::uint64_t runs = 1;
    std::uint64_t singles = px[0] != px[1] ? 1 : 0;
    std::uint64_t chains = 0;
    std::size_t run_start = 0;
    auto close_run = [&](std::size_t end) {
        if (end - run_start >= M + 2) chains += (end - run_start - 2) / M;
    };
    // Pixels 1 .. n-2, each with both neighbours.
    for (std::size_t b = 1; b + 1 < n; b += kBlock) {
        const std::size_t e = std::min(n - 1, b + kBlock);
        unsigned starts = 0;
        unsigned alone = 0;
        for (std::size_t i = b; i < e; ++i) {
            const unsigned s = px[i] != px[i - 1];
            starts += s;
            alone += s & static_cast<unsigned>(px[i] != px[i + 1]);
        }
        runs += starts;
        singles += alone;
        if (starts == 0) continue;
        if (e - run_start >= M + 2) {
            std::size_t first = b;
            while (px[first] == px[first - 1]) ++first;
            close_run(first);
        }
        std::size_t last = e - 1;
        while (px[last] == px[last - 1]) --last;
        run_start = last;
    }
    const bool last_alone = px[n - 1] != px[n - 2];
    if (last_alone) {
        ++runs;
        ++singles;
        close_run(n - 1);
        run_start = n - 1;
    }
    close_run(n);
    return singles + 3 * (runs - singles) + chains + (last_alone ? 1 : 0);
}

template <class T>
Result<GrleHeader> measure_grle_of(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                   std::span<const T> pixels) {
    if (Status ok = check_grle_pixels(width, height, bytes_per_pixel, pixels); !ok) return fail(std::move(ok.error()));
    const std::uint64_t units = bytes_per_pixel == 1 ? stream_units<1, T>(pixels) : stream_units<2, T>(pixels);
    const std::uint64_t stream_size = units * bytes_per_pixel;
    if (stream_size > 0xFFFFFFFFu) return fail_msg(std::string(grle_texts.over_4gib));
    return GrleHeader{width, height, bytes_per_pixel, static_cast<std::uint32_t>(stream_size)};
}

}  // namespace

std::string encode_grle_stream(std::span<const std::uint16_t> pixels, std::uint8_t bytes_per_pixel) {
    return encode_stream_of(pixels, bytes_per_pixel);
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

Result<GrleHeader> check_grle(std::string_view file, std::uint32_t max_side) {
    auto header = parse_grle_header(file);
    if (!header) return fail(header.error());
    const std::string_view stream = file.substr(kGrleHeaderSize);
    const std::uint64_t count = std::uint64_t(header->width) * header->height;
    // Check the stream first: only a stream that really makes `count` pixels earns the allocation.
    const Status checked = header->bytes_per_pixel == 1 ? walk_stream<1, std::uint16_t>(stream, count, nullptr)
                                                        : walk_stream<2, std::uint16_t>(stream, count, nullptr);
    if (!checked) return fail(checked.error());
    // Runs make a valid stream of a few kilobytes claim gigabytes: the sides decide as well.
    if (header->width > max_side || header->height > max_side) {
        return fail_msg(fmt::format(grle_texts.too_large, sides_text(header->width, header->height),
                                    sides_text(max_side, max_side)));
    }
    return header;
}

Result<GrleImage> decode_grle(std::string_view file, std::uint32_t max_side) {
    auto header = check_grle(file, max_side);
    if (!header) return fail(header.error());
    const std::string_view stream = file.substr(kGrleHeaderSize);
    const std::uint64_t count = std::uint64_t(header->width) * header->height;
    GrleImage image;
    image.width = header->width;
    image.height = header->height;
    image.bytes_per_pixel = header->bytes_per_pixel;
    try {
        image.pixels.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return fail_msg(fmt::format(grle_texts.no_memory, sides_text(image.width, image.height)));
    }
    auto st = decode_grle_stream(stream, image.bytes_per_pixel, image.pixels);
    if (!st) return fail(st.error());
    return image;
}

Result<std::string> encode_grle(const GrleImage& image) {
    return encode_grle_of<std::uint16_t>(image.width, image.height, image.bytes_per_pixel, image.pixels);
}

Result<std::string> encode_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       std::span<const std::uint32_t> values) {
    return encode_grle_of(width, height, bytes_per_pixel, values);
}

Result<std::string> encode_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       std::span<const std::uint16_t> values) {
    return encode_grle_of(width, height, bytes_per_pixel, values);
}

Result<std::string> encode_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       std::span<const std::uint8_t> values) {
    return encode_grle_of(width, height, bytes_per_pixel, values);
}

Result<GrleHeader> measure_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       const GrleValueSpan& values) {
    return std::visit([&](auto v) { return measure_grle_of(width, height, bytes_per_pixel, v); }, values);
}

std::error_code write_grle_values(const GrleHeader& measured, const GrleValueSpan& values, const ByteSink& sink,
                                  std::size_t skip) {
    if (skip == 0) {
        if (std::error_code err = sink(grle_header_bytes(measured))) return err;
    }
    const std::size_t first_piece = skip == 0 ? 0 : skip - 1;
    return std::visit(
        [&](auto v) {
            using T = typename decltype(v)::value_type;
            return measured.bytes_per_pixel == 1 ? encode_in_pieces<1, T>(v, first_piece, sink)
                                                 : encode_in_pieces<2, T>(v, first_piece, sink);
        },
        values);
}

namespace {

// Writes layer values as PNG samples, checking that each fits: `first` is the index of the first
// value in the whole picture, for the message. The check is a pass of its own, so both passes
// stay plain loops the compiler vectorises.
template <class T>
Status pack_samples(std::span<const T> values, std::uint64_t first, std::uint32_t width, bool grey, std::uint8_t* out) {
    const std::uint32_t max = grey ? 0xFFu : 0xFFFFFFu;
    T largest = 0;
    for (const T v : values) largest = std::max(largest, v);
    if (largest > max) {
        const auto at =
            first + static_cast<std::uint64_t>(
                        std::find_if(values.begin(), values.end(), [max](T v) { return v > max; }) - values.begin());
        const std::uint32_t v = values[static_cast<std::size_t>(at - first)];
        const auto x = static_cast<std::uint32_t>(at % width);
        const auto y = static_cast<std::uint32_t>(at / width);
        if (grey) return fail_msg(fmt::format(grle_texts.value_over_grey, v, x, y));
        return fail_msg(fmt::format(grle_texts.value_over_rgb, v, x, y));
    }
    const std::size_t n = values.size();
    if (grey) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(values[i]);
        return {};
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = values[i];
        out[3 * i] = static_cast<std::uint8_t>(v);
        out[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        out[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
    }
    return {};
}

template <class T>
Result<std::string> encode_values_png(std::uint32_t width, std::uint32_t height, std::span<const T> values, bool grey) {
    if (values.size() != std::uint64_t(width) * height) return fail_msg(std::string(grle_texts.pixels_size));
    const PngBandsLayout layout{.width = width, .height = height, .channels = std::uint8_t(grey ? 1 : 3)};
    return encode_png_in_bands(layout, [&](std::uint32_t first_row, std::uint32_t rows, std::span<std::uint8_t> out) {
        const std::uint64_t first = std::uint64_t(first_row) * width;
        return pack_samples(values.subspan(first, std::size_t(rows) * width), first, width, grey, out.data());
    });
}

// A checked pixel stream read run by run, as much as each band needs.
template <unsigned B>
struct RunReader {
    const std::uint8_t* units = nullptr;
    std::size_t next = 0;
    std::uint32_t value = 0;
    std::uint64_t left = 0;  // pixels of the current run still to give

    void next_run() {
        const std::uint32_t a = unit_at<B>(units, next);
        value = a;
        // A checked stream has a second unit wherever a pixel starts: a partner or a repeat.
        if (a != unit_at<B>(units, next + 1)) {
            left = 1;
            ++next;
            return;
        }
        next += 2;
        left = 2;
        for (std::uint32_t c = kUnitMax<B>; c == kUnitMax<B>;) {
            c = unit_at<B>(units, next++);
            left += c;
        }
    }
    // Gives `count` pixels as runs: put(value, length).
    template <class Put>
    void read(std::uint64_t count, Put&& put) {
        while (count > 0) {
            if (left == 0) next_run();
            const std::uint64_t n = std::min(count, left);
            put(value, n);
            left -= n;
            count -= n;
        }
    }
};

// Writes `n` RGB pixels of the value R + 256 G: long runs by doubling what is written already.
std::uint8_t* fill_rgb(std::uint8_t* out, std::uint32_t v, std::uint64_t n) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = 0;
    const std::size_t total = 3 * static_cast<std::size_t>(n);
    for (std::size_t done = 3; done < total; done *= 2) std::memcpy(out + done, out, std::min(done, total - done));
    return out + total;
}

// Where a checked stream stands at the first pixel of each band: the unit that starts the run
// holding it, and that run's first pixel. One walk over the runs, none over the pixels.
struct RunMark {
    std::size_t unit = 0;
    std::uint64_t pixel = 0;
};

template <unsigned B>
std::vector<RunMark> mark_bands(std::string_view stream, std::uint64_t band_pixels, std::uint64_t count) {
    RunReader<B> reader{reinterpret_cast<const std::uint8_t*>(stream.data())};
    std::vector<RunMark> marks;
    std::uint64_t run_start = 0;
    for (std::uint64_t band_start = 0; band_start < count;) {
        const std::size_t unit = reader.next;
        reader.next_run();
        const std::uint64_t run_end = run_start + reader.left;
        for (; band_start < std::min(run_end, count); band_start += band_pixels) marks.push_back({unit, run_start});
        run_start = run_end;
    }
    return marks;
}

// The PNG of a stream walk_stream has accepted: grey for one byte a pixel, RGB for two. Each band
// starts reading at its mark.
template <unsigned B>
Result<std::string> checked_stream_to_png(const GrleHeader& header, std::string_view stream) {
    const PngBandsLayout layout{.width = header.width, .height = header.height, .channels = B == 1 ? 1 : 3};
    const std::uint32_t band_rows = png_band_rows(layout);
    const std::uint64_t band_pixels = std::uint64_t(band_rows) * header.width;
    const std::vector<RunMark> marks = mark_bands<B>(stream, band_pixels, std::uint64_t(header.width) * header.height);
    return encode_png_in_bands(
        layout, [&](std::uint32_t first_row, std::uint32_t rows, std::span<std::uint8_t> samples) {
            const RunMark& mark = marks[first_row / band_rows];
            RunReader<B> reader{reinterpret_cast<const std::uint8_t*>(stream.data()), mark.unit};
            reader.read(std::uint64_t(first_row) * header.width - mark.pixel, [](std::uint32_t, std::uint64_t) {});
            std::uint8_t* out = samples.data();
            reader.read(std::uint64_t(rows) * header.width, [&out](std::uint32_t v, std::uint64_t n) {
                if constexpr (B == 1) {
                    std::memset(out, static_cast<int>(v), n);
                    out += n;
                } else {
                    out = fill_rgb(out, v, n);
                }
            });
            return Status{};
        });
}

}  // namespace

Result<std::string> grle_image_to_png(const GrleImage& image) {
    return encode_values_png<std::uint16_t>(image.width, image.height, image.pixels, image.bytes_per_pixel == 1);
}

Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint32_t> values,
                                     bool grey) {
    return encode_values_png<std::uint32_t>(width, height, values, grey);
}

Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint16_t> values,
                                     bool grey) {
    return encode_values_png(width, height, values, grey);
}

Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> values,
                                     bool grey) {
    return encode_values_png(width, height, values, grey);
}

Result<std::string> grle_file_to_png(std::string_view file) {
    auto header = check_grle(file);
    if (!header) return fail(header.error());
    const std::string_view stream = file.substr(kGrleHeaderSize);
    return header->bytes_per_pixel == 1 ? checked_stream_to_png<1>(*header, stream)
                                        : checked_stream_to_png<2>(*header, stream);
}

namespace {

// The whole-image path: what a map the band path cannot take gives, error or picture.
Result<std::string> whole_gdm_to_png(std::string_view bytes, const GdmHeader& header) {
    auto values = decode_gdm_image(bytes);
    if (!values) return fail(values.error());
    const auto side = static_cast<std::uint32_t>(header.side());
    return encode_layer_png(side, side, *values, header.num_channels <= 8);
}

// Where each chunk row of a density map starts, from a walk over the two-byte heads of the range
// records (bits b, palette size p: 2 + 2p + floor(b * P / 8) bytes a record) with the decoder's
// limits. None when a record is damaged or cut short: the whole-image path then tells which.
std::optional<std::vector<std::size_t>> chunk_row_offsets(const GdmHeader& h, std::string_view bytes) {
    const std::size_t pixels = h.chunk_pixels();
    const std::uint64_t per_row = h.chunks_per_side();
    const auto* u = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::vector<std::size_t> rows;
    rows.reserve(static_cast<std::size_t>(per_row));
    std::size_t pos = h.data_offset;
    for (std::uint64_t c = 0; c < per_row * per_row; ++c) {
        if (c % per_row == 0) rows.push_back(pos);
        for (std::size_t k = 0; k < h.boundaries.size(); ++k) {
            if (pos + 2 > bytes.size() || u[pos] > 16) return std::nullopt;
            pos += 2 + 2 * std::size_t{u[pos + 1]} + std::size_t{u[pos]} * pixels / 8;
            if (pos > bytes.size()) return std::nullopt;
        }
    }
    return rows;
}

// Decodes the chunk rows of a band, from its own copy of the decoder placed at the band's first
// chunk, and packs them as samples, checking each value.
Status gdm_rows_to_samples(GdmDecoder decoder, std::size_t offset, std::uint32_t first_row, std::uint32_t rows,
                           std::uint8_t* out) {
    const GdmHeader& h = decoder.header;
    const auto side = static_cast<std::uint32_t>(h.side());
    const std::uint32_t cs = h.chunk_side();
    const bool grey = h.num_channels <= 8;
    const std::size_t channels = grey ? 1 : 3;
    decoder.position = offset;
    decoder.chunk = std::uint64_t(first_row / cs) * h.chunks_per_side();
    std::vector<std::uint32_t> chunk(h.chunk_pixels());
    for (std::uint32_t top = 0; top < rows; top += cs) {
        for (std::uint32_t x0 = 0; x0 < side; x0 += cs) {
            auto got = decoder.next_chunk(chunk);
            if (!got) return fail(got.error());
            for (std::uint32_t y = 0; y < cs; ++y) {
                const std::uint64_t first = std::uint64_t(first_row + top + y) * side + x0;
                const std::span<const std::uint32_t> row(chunk.data() + std::size_t(y) * cs, cs);
                std::uint8_t* dst = out + (std::size_t(top + y) * side + x0) * channels;
                if (Status st = pack_samples(row, first, side, grey, dst); !st) return st;
            }
        }
    }
    return {};
}

}  // namespace

Result<std::string> gdm_file_to_png(std::string_view bytes) {
    auto decoder = GdmDecoder::create(bytes);
    if (!decoder) return fail(decoder.error());
    const GdmHeader& h = decoder->header;
    // Maps larger than a picture is made of, and values that may not fit 24 bits, stay with the
    // whole-image path, which refuses or reports them as it always has.
    if (h.side() > kGameLayerMaxSide || h.num_channels > 24) return whole_gdm_to_png(bytes, h);
    const auto offsets = chunk_row_offsets(h, bytes);
    if (!offsets) return whole_gdm_to_png(bytes, h);
    const auto side = static_cast<std::uint32_t>(h.side());
    const PngBandsLayout layout{.width = side,
                                .height = side,
                                .channels = std::uint8_t(h.num_channels <= 8 ? 1 : 3),
                                .row_step = h.chunk_side()};
    auto png =
        encode_png_in_bands(layout, [&](std::uint32_t first_row, std::uint32_t rows, std::span<std::uint8_t> out) {
            return gdm_rows_to_samples(*decoder, (*offsets)[first_row / h.chunk_side()], first_row, rows, out.data());
        });
    // A value too large is told as the whole-image path tells it: after any decoding error.
    if (!png) return whole_gdm_to_png(bytes, h);
    return png;
}

Result<bool> png_is_grey8(std::string_view png) {
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return fail(opened.error());
    return opened->second.color_type == SPNG_COLOR_TYPE_GRAYSCALE && opened->second.bit_depth == 8;
}

namespace {

// A PNG opened as a layer's values, its size and form checked.
struct PngLayer {
    std::string_view png;
    SpngPtr ctx;
    spng_ihdr ihdr{};
    bool grey = false;      // read as 8-bit grey, else as 8-bit RGB
    std::uint32_t max = 0;  // the largest value the layer holds
    std::uint8_t bytes_per_pixel = 1;
    std::optional<std::uint32_t> channels;
};

Result<PngLayer> open_png_layer(std::string_view png, std::uint8_t bytes_per_pixel,
                                std::optional<std::uint32_t> channels, std::uint32_t max_side) {
    if (bytes_per_pixel != 1 && bytes_per_pixel != 2) {
        return fail_msg(fmt::format(grle_texts.not_a_layout, bytes_per_pixel));
    }
    if (channels && grle_bytes_for_channels(*channels) != bytes_per_pixel) {
        return fail_msg(
            fmt::format(grle_texts.channels_not_a_layout, *channels, bytes_per_pixel, bytes_per_pixel == 1 ? "" : "s"));
    }
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return fail_msg(fmt::format(grle_texts.png_unreadable, opened.error().message()));
    PngLayer layer;
    layer.png = png;
    layer.ctx = std::move(opened->first);
    layer.ihdr = opened->second;
    const spng_ihdr& ihdr = layer.ihdr;
    if (!valid_side(ihdr.width) || !valid_side(ihdr.height)) {
        return fail_msg(
            fmt::format(grle_texts.png_bad_sides, sides_text(ihdr.width, ihdr.height), grouped(kGrleMaxSide)));
    }
    if (ihdr.width > max_side || ihdr.height > max_side) {
        return fail_msg(fmt::format(grle_texts.png_too_large_sides, sides_text(ihdr.width, ihdr.height),
                                    sides_text(max_side, max_side)));
    }
    if (std::uint64_t(ihdr.width) * ihdr.height * sizeof(std::uint16_t) > kDecoderMemoryLimit) {
        return fail_msg(fmt::format(grle_texts.png_too_large, sides_text(ihdr.width, ihdr.height)));
    }
    layer.grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    // The game masks a value to the layer's channels, so one that does not fit would read as
    // another value: the channels set the limit, not the bytes that store them.
    layer.max = channels ? (std::uint32_t{1} << *channels) - 1 : value_max(bytes_per_pixel);
    layer.bytes_per_pixel = bytes_per_pixel;
    layer.channels = channels;
    return layer;
}

// The value of pixel x of a decoded row.
std::uint32_t sample_value(const PngLayer& layer, const std::uint8_t* row, std::uint32_t x) {
    if (layer.grey) return row[x];
    return std::uint32_t(row[3 * x]) | std::uint32_t(row[3 * x + 1]) << 8 | std::uint32_t(row[3 * x + 2]) << 16;
}

Status value_over(const PngLayer& layer, const std::uint8_t* row, std::uint32_t y) {
    std::uint32_t x = 0;
    while (sample_value(layer, row, x) <= layer.max) ++x;
    const std::uint32_t v = sample_value(layer, row, x);
    if (layer.channels) {
        return fail_msg(fmt::format(grle_texts.png_value_over_channels, v, x, y, *layer.channels, layer.max));
    }
    const std::uint8_t bpp = layer.bytes_per_pixel;
    return fail_msg(fmt::format(grle_texts.png_value_over, v, x, y, bpp, bpp == 1 ? "" : "s", layer.max));
}

// Converts one decoded row to layer values, refusing the first that does not fit. The largest
// value is found in the same plain loop that converts, which the compiler vectorises; only a row
// that holds a value too large is looked at again.
Status row_values(const PngLayer& layer, const std::uint8_t* row, std::uint32_t y, std::uint16_t* dst) {
    const std::uint32_t width = layer.ihdr.width;
    std::uint32_t largest = 0;
    if (layer.grey) {
        std::uint8_t top = 0;
        for (std::size_t x = 0; x < width; ++x) {
            top = std::max(top, row[x]);
            dst[x] = row[x];
        }
        largest = top;
    } else {
        // Blue counts only when it is not 0, which is always too large; red and green are the
        // value. Two plain passes, each of which the compiler vectorises.
        std::uint8_t blue = 0;
        for (std::size_t x = 0; x < width; ++x) {
            dst[x] = static_cast<std::uint16_t>(row[3 * x] | row[3 * x + 1] << 8);
            blue |= row[3 * x + 2];
        }
        std::uint16_t top = 0;
        for (std::size_t x = 0; x < width; ++x) top = std::max(top, dst[x]);
        largest = blue != 0 ? 0x10000u : top;
    }
    if (largest > layer.max) return value_over(layer, row, y);
    return {};
}

// The rows of a plain picture read straight from its image data (pngdirect); false when that
// reader declined, with none of its rows to be kept. `stopped` holds the failure that stopped it.
template <class Rows>
bool read_rows_direct(const PngLayer& layer, Rows& rows, Status& stopped) {
    const spng_ihdr& ihdr = layer.ihdr;
    const bool rgb = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
    if (ihdr.bit_depth != 8 || ihdr.interlace_method != SPNG_INTERLACE_NONE || !(layer.grey || rgb)) return false;
    const DirectRead read = read_png_rows_direct(
        layer.png, ihdr.width, ihdr.height, layer.grey ? 1 : 3,
        [&](const std::uint8_t* row, std::uint32_t y) { return (stopped = rows(row, y)).has_value(); });
    return read != DirectRead::Declined;
}

// Decodes the PNG row by row and hands each row's samples on (8-bit grey, or RGB):
// rows(samples, y), whose failure stops the read. `restart()` is called when rows already given
// are to be given again from the top.
template <class Rows, class Restart>
Status read_png_layer(PngLayer& layer, Rows&& rows, Restart&& restart) {
    const spng_ihdr& ihdr = layer.ihdr;
    const int format = layer.grey ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
    const std::size_t row_len = std::size_t(ihdr.width) * (layer.grey ? 1 : 3);
    auto read_fail = [](int code) { return fail_msg(fmt::format(grle_texts.png_unreadable, spng_strerror(code))); };
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // Interlaced rows arrive pass by pass, so such a picture is decoded whole.
        std::vector<std::uint8_t> all;
        try {
            all.resize(row_len * ihdr.height);
        } catch (const std::bad_alloc&) {
            return fail_msg(std::string(grle_texts.png_no_memory));
        }
        if (int r = spng_decode_image(layer.ctx.get(), all.data(), all.size(), format, 0)) return read_fail(r);
        for (std::uint32_t y = 0; y < ihdr.height; ++y) {
            if (Status st = rows(all.data() + row_len * y, y); !st) return st;
        }
        return {};
    }
    // libspng reads and checks the chunks before the image data whichever reader reads the rows.
    if (int r = spng_decode_image(layer.ctx.get(), nullptr, 0, format, SPNG_DECODE_PROGRESSIVE)) return read_fail(r);
    if (Status stopped; read_rows_direct(layer, rows, stopped)) return stopped;
    restart();
    std::vector<std::uint8_t> row(row_len);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        const int r = spng_decode_row(layer.ctx.get(), row.data(), row.size());
        if (r != 0 && !(r == SPNG_EOI && y + 1 == ihdr.height)) return read_fail(r);
        if (Status st = rows(row.data(), y); !st) return st;
    }
    return {};
}

// encode_into's stream made from pixels given a row at a time: runs go on across rows. It writes
// into room the caller holds for the longest stream.
template <unsigned B>
struct RunWriter {
    std::uint8_t* begin = nullptr;
    std::uint8_t* w = nullptr;
    std::uint16_t value = 0;
    std::uint64_t length = 0;  // of the run not yet written

    explicit RunWriter(std::uint8_t* room) : begin(room), w(room) {}

    void restart() {
        w = begin;
        value = 0;
        length = 0;
    }
    void put(std::uint32_t v) {
        *w++ = static_cast<std::uint8_t>(v);
        if constexpr (B == 2) *w++ = static_cast<std::uint8_t>(v >> 8);
    }
    void write_run() {
        put(value);
        if (length < 2) return;
        put(value);
        std::uint64_t rest = length - 2;
        for (; rest >= kUnitMax<B>; rest -= kUnitMax<B>) put(kUnitMax<B>);
        put(static_cast<std::uint32_t>(rest));
    }
    // The end of the run that starts at pixel x of a row of `width` pixels of C samples: a run of
    // one value is a stretch whose samples repeat every C bytes, compared a word at a time.
    template <unsigned C>
    static std::size_t run_end(const std::uint8_t* row, std::size_t x, std::size_t width) {
        const std::size_t end = width * C;
        std::size_t k = x * C + C;
        for (std::uint64_t a = 0, b = 0; k + 8 <= end; k += 8) {
            std::memcpy(&a, row + k, 8);
            std::memcpy(&b, row + k - C, 8);
            if (a != b) break;
        }
        while (k < end && row[k] == row[k - C]) ++k;
        return k / C;
    }
    // A decoded row's samples, read run by run: only the first pixel of a run is converted and
    // checked against the layer's largest value.
    template <unsigned C>
    Status push(const PngLayer& layer, const std::uint8_t* row, std::uint32_t y) {
        const std::size_t width = layer.ihdr.width;
        for (std::size_t x = 0; x < width;) {
            const std::uint32_t v = C == 1 ? row[x]
                                           : std::uint32_t(row[3 * x]) | std::uint32_t(row[3 * x + 1]) << 8 |
                                                 std::uint32_t(row[3 * x + 2]) << 16;
            if (length == 0 || v != value) {
                if (v > layer.max) return value_over(layer, row, y);
                if (length) write_run();
                value = static_cast<std::uint16_t>(v);
                length = 0;
            }
            const std::size_t e = run_end<C>(row, x, width);
            length += e - x;
            x = e;
        }
        return {};
    }
    std::size_t finish() {
        write_run();
        // A pair reader needs a partner for a last pixel of its own: any other value.
        if (length == 1) put(value == 0 ? 1 : 0);
        return static_cast<std::size_t>(w - begin);
    }
};

template <unsigned B>
Result<std::string> png_layer_to_grle(PngLayer& layer) {
    // Room for the longest stream (a run of one pixel takes one unit, of more at least three for
    // two pixels), so that the file never moves as it grows: untouched, the room costs nothing.
    // The header goes in front once the stream's size is known.
    const std::size_t room = kGrleHeaderSize + (std::size_t(layer.ihdr.width) * layer.ihdr.height * 3 / 2 + 2) * B;
    Status st;
    std::string out;
    out.resize_and_overwrite(room, [&](char* data, std::size_t) {
        RunWriter<B> writer(reinterpret_cast<std::uint8_t*>(data) + kGrleHeaderSize);
        st = read_png_layer(
            layer,
            [&](const std::uint8_t* row, std::uint32_t y) {
                return layer.grey ? writer.template push<1>(layer, row, y) : writer.template push<3>(layer, row, y);
            },
            [&] { writer.restart(); });
        if (!st) return std::size_t{0};
        const std::size_t stream_size = writer.finish();
        if (stream_size > 0xFFFFFFFFu) {
            st = fail_msg(std::string(grle_texts.over_4gib));
            return std::size_t{0};
        }
        const GrleHeader h{layer.ihdr.width, layer.ihdr.height, B, static_cast<std::uint32_t>(stream_size)};
        const std::string header = grle_header_bytes(h);
        std::memcpy(data, header.data(), header.size());
        return kGrleHeaderSize + stream_size;
    });
    if (!st) return fail(st.error());
    return out;
}

}  // namespace

Result<GrleImage> grle_image_from_png(std::string_view png, std::uint8_t bytes_per_pixel,
                                      std::optional<std::uint32_t> channels, std::uint32_t max_side) {
    auto layer = open_png_layer(png, bytes_per_pixel, channels, max_side);
    if (!layer) return fail(layer.error());
    GrleImage image;
    image.width = layer->ihdr.width;
    image.height = layer->ihdr.height;
    image.bytes_per_pixel = bytes_per_pixel;
    try {
        image.pixels.resize(std::size_t(image.width) * image.height);
    } catch (const std::bad_alloc&) {
        return fail_msg(fmt::format(grle_texts.no_memory, sides_text(image.width, image.height)));
    }
    // Rows given again from the top overwrite those given before.
    std::uint16_t* pixels = image.pixels.data();
    const Status st = read_png_layer(
        *layer,
        [&](const std::uint8_t* row, std::uint32_t y) {
            return row_values(*layer, row, y, pixels + std::size_t(y) * image.width);
        },
        [] {});
    if (!st) return fail(st.error());
    return image;
}

Result<std::string> grle_file_from_png(std::string_view png, std::uint8_t bytes_per_pixel,
                                       std::optional<std::uint32_t> channels, std::uint32_t max_side) {
    auto layer = open_png_layer(png, bytes_per_pixel, channels, max_side);
    if (!layer) return fail(layer.error());
    return bytes_per_pixel == 1 ? png_layer_to_grle<1>(*layer) : png_layer_to_grle<2>(*layer);
}

Result<std::optional<std::uint32_t>> i3d_info_layer_channels(std::string_view i3d_text, std::string_view i3d_name,
                                                             std::string_view layer_file_name) {
    auto doc = parse_xml(i3d_text, i3d_name);
    if (!doc) return fail(doc.error());
    return i3d_info_layer_channels(*doc, layer_file_name);
}

Result<std::optional<std::uint32_t>> i3d_info_layer_channels(const XmlDocument& doc, std::string_view layer_file_name) {
    const XmlNode root = doc.root();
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
