/*
 * Rescales a layer picture by a whole factor, and rebuilds a GRLE through the external converter
 * with a caller's change made to its picture. For the first, a PNG is decoded in its own packing,
 * resampled by picking source pixels and encoded again with the source's colour type. For the
 * second, the GRLE becomes a PNG in a scratch folder, the transform changes it, and the converter
 * turns it back, after which size and bytes per pixel are checked. Both hand back the new bytes in
 * memory, paired with a side length.
 */
#include "core/layers/layerio.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include <spng.h>
#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/scratch.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/spng_glue.hpp"
#include "core/layers/converteruse.hpp"
#include "core/layers/pngrows.hpp"

namespace vrn {

namespace {

// What rescaling a layer picture and rebuilding a GRLE from it say to the user.
constexpr struct {
    std::string_view converter_missing = "grleconvert is not set up.";
    std::string_view picture_unreadable = "the picture could not be read: {}";
    std::string_view would_be_empty = "it would become empty.";
    std::string_view grle_unreadable = "grleconvert could not read it: {}";
    std::string_view grle_not_written = "grleconvert could not write it: {}";
    std::string_view grle_size_not_kept = "grleconvert did not write the size that was asked for.";
    std::string_view grle_layout_not_kept = "grleconvert did not keep the channel layout of {}.";
} rescale_texts;

// The first "Channels:" line whose rest is an unsigned decimal number ('+' allowed).
std::optional<std::uint32_t> reported_channels(std::string_view text) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        if (line.starts_with("Channels:")) {
            // 9 is the length of "Channels:". A line whose rest does not parse does not end the
            // search; a later one may still answer.
            if (const auto value = read_game_u32(line.substr(9))) return value;
        }
        // The last line may have no newline. Without this break npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return std::nullopt;
}

// Little-endian, with no bounds check: the caller makes sure that at + 1 lies inside `b`. The
// casts keep a byte of 0x80 or more from being sign-extended into the high half.
std::uint16_t u16_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Bytes a pixel of a picture row in SPNG_FMT_RAW form, and bits for packed depths.
std::size_t channels_of(std::uint8_t color_type) {
    switch (color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
        case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
        case SPNG_COLOR_TYPE_INDEXED: return 1;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
        // 0 marks a colour type not known here; decode_raw turns it into an error.
        default: return 0;
    }
}

CoreError unreadable_picture(int code) {
    return CoreError::msg(fmt::format(rescale_texts.picture_unreadable, spng_strerror(code)));
}

// A picture's rows in the file's own packing: whole bytes for 8 bits a pixel and more, packed
// bits below.
struct RawPicture {
    std::vector<std::uint8_t> bytes;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::size_t bits = 0;  // a pixel
};

Result<RawPicture> decode_raw(spng_ctx* ctx, const spng_ihdr& ihdr) {
    RawPicture raw;
    raw.width = ihdr.width;
    raw.height = ihdr.height;
    // Truecolour at depth 8 gives 3 * 8 = 24 bits, a palette picture at depth 4 gives 4. PNG
    // allows depths below 8 only with one channel, so a packed pixel is a single value of 1, 2 or
    // 4 bits.
    raw.bits = channels_of(ihdr.color_type) * ihdr.bit_depth;
    if (raw.bits == 0) return fail(unreadable_picture(SPNG_ECOLOR_TYPE));
    std::size_t raw_size = 0;
    if (int r = spng_decoded_image_size(ctx, SPNG_FMT_RAW, &raw_size)) return fail(unreadable_picture(r));
    // Tested before the buffer is made, so a header that claims huge sides is refused without the
    // memory being asked for.
    if (raw_size > kDecoderMemoryLimit)
        return fail_msg(fmt::format(rescale_texts.picture_unreadable, picture_too_large_text));
    try {
        raw.bytes.resize(raw_size);
    } catch (const std::bad_alloc&) {
        return fail(unreadable_picture(SPNG_EMEM));
    }
    if (int r = spng_decode_image(ctx, raw.bytes.data(), raw.bytes.size(), SPNG_FMT_RAW, 0))
        return fail(unreadable_picture(r));
    return raw;
}

// The picture's size after scaling by the whole factor between `from` and `to`.
Result<std::pair<std::uint64_t, std::uint64_t>> scaled_size(const RawPicture& raw, std::uint64_t from,
                                                            std::uint64_t to) {
    std::uint64_t nw = 0;
    std::uint64_t nh = 0;
    if (to < from) {
        // Neither side may be 0 here, which rescale_layer_png has checked. The factor is rounded
        // down: 4096 to 1024 gives 4, while 1000 to 300 gives 3, so a picture 1000 wide becomes
        // 333 wide. Equal sides take the other branch with a factor of 1.
        const std::uint64_t k = from / to;
        nw = raw.width / k;
        nh = raw.height / k;
    } else {
        const std::uint64_t k = to / from;
        nw = raw.width * k;
        nh = raw.height * k;
    }
    // Dividing can leave nothing: a picture 3 pixels wide with a factor of 4 would be 0 wide.
    if (nw == 0 || nh == 0) return fail_msg(std::string(rescale_texts.would_be_empty));
    // 0x7FFFFFFF is the longest side PNG allows. The bits of all pixels are rounded up to bytes
    // for the memory limit: 4096 x 4096 at 8 bits counts as 16 MiB.
    if (nw > 0x7FFFFFFF || nh > 0x7FFFFFFF || (nw * nh * raw.bits + 7) / 8 > kDecoderMemoryLimit) {
        return fail_msg(fmt::format(rescale_texts.picture_unreadable, picture_too_large_text));
    }
    return std::pair{nw, nh};
}

// Copies whole pixels and never blends them, since a blend of two layer values would be a third,
// unrelated value. `raw` must hold rows that each start on a byte boundary, and the result is laid
// out the same way.
std::vector<std::uint8_t> nearest_neighbour(const RawPicture& raw, std::uint64_t nw, std::uint64_t nh) {
    const std::size_t bits = raw.bits;
    // Rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes, the last 6 bits being padding.
    const std::size_t src_row = static_cast<std::size_t>((raw.width * bits + 7) / 8);
    const std::size_t dst_row = static_cast<std::size_t>((nw * bits + 7) / 8);
    // The zero fill matters: the packed branch below ORs its pixels into these bytes, and padding
    // bits stay 0.
    std::vector<std::uint8_t> out(dst_row * static_cast<std::size_t>(nh), 0);
    std::vector<std::uint64_t> src_x(static_cast<std::size_t>(nw));
    // The source column for every target column, worked out once as it is the same for each row.
    // Going from 4 to 2 pixels picks columns 0 and 2; from 2 to 4 it picks 0, 0, 1, 1. As x < nw,
    // the result stays below raw.width.
    for (std::uint64_t x = 0; x < nw; ++x) src_x[x] = x * raw.width / nw;
    const std::size_t px_bytes = bits / 8;
    for (std::uint64_t y = 0; y < nh; ++y) {
        const std::uint8_t* s = raw.bytes.data() + static_cast<std::size_t>(y * raw.height / nh) * src_row;
        std::uint8_t* d = out.data() + static_cast<std::size_t>(y) * dst_row;
        if (bits >= 8) {
            for (std::uint64_t x = 0; x < nw; ++x) std::memcpy(d + x * px_bytes, s + src_x[x] * px_bytes, px_bytes);
        } else {
            const unsigned per_byte = static_cast<unsigned>(8 / bits);
            const std::uint8_t mask = static_cast<std::uint8_t>((1u << bits) - 1);
            for (std::uint64_t x = 0; x < nw; ++x) {
                const std::uint64_t sx = src_x[x];
                // PNG packs the leftmost pixel into the highest bits: at 2 bits a pixel, pixel 0
                // of a byte is shifted by 6 and pixel 3 by 0. Source and target positions within
                // their bytes differ, so each has its own shift.
                const unsigned s_shift = static_cast<unsigned>(8 - bits * (sx % per_byte + 1));
                const unsigned d_shift = static_cast<unsigned>(8 - bits * (x % per_byte + 1));
                const std::uint8_t v = static_cast<std::uint8_t>((s[sx / per_byte] >> s_shift) & mask);
                d[x / per_byte] = static_cast<std::uint8_t>(d[x / per_byte] | v << d_shift);
            }
        }
    }
    return out;
}

// The rows as a PNG of the source's colour type, palette and transparency, not interlaced.
Result<std::string> encode_like(spng_ctx* source, spng_ihdr ihdr, std::uint64_t nw, std::uint64_t nh,
                                std::vector<std::uint8_t>& rows) {
    SpngPtr enc(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!enc) return fail(unreadable_picture(SPNG_EMEM));
    // Needed for spng_get_png_buffer below, which hands out the PNG only when the encoder writes
    // to its own buffer.
    spng_set_option(enc.get(), SPNG_ENCODE_TO_BUFFER, 1);
    ihdr.width = static_cast<std::uint32_t>(nw);
    ihdr.height = static_cast<std::uint32_t>(nh);
    ihdr.interlace_method = SPNG_INTERLACE_NONE;
    if (int r = spng_set_ihdr(enc.get(), &ihdr)) return fail(unreadable_picture(r));
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        // Pixels of an indexed picture are palette indices, and PNG requires the palette with
        // them, so failing to carry it over is an error.
        if (int r = spng_get_plte(source, &plte)) return fail(unreadable_picture(r));
        if (int r = spng_set_plte(enc.get(), &plte)) return fail(unreadable_picture(r));
    }
    // Transparency is optional: a source without it makes the getter answer non-zero, and the step
    // is passed over.
    if (spng_trns trns{}; spng_get_trns(source, &trns) == 0) spng_set_trns(enc.get(), &trns);
    if (int r = spng_encode_image(enc.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
        return fail(unreadable_picture(r));
    }
    std::size_t len = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(enc.get(), &len, &err);
    if (!buf) return fail(unreadable_picture(err));
    std::string bytes(static_cast<const char*>(buf), len);
    // The caller owns the buffer that spng hands out, so it is freed here once copied.
    std::free(buf);
    return bytes;
}

}  // namespace

Result<std::pair<std::string, std::uint64_t>> rescale_layer_png(std::string_view picture, std::uint64_t from,
                                                                std::uint64_t to) {
    // Either zero would end up as a divisor in scaled_size.
    if (from == 0 || to == 0) return fail_msg(std::string(rescale_texts.would_be_empty));
    auto opened = open_png(picture, PngCrc::Ignore);
    if (!opened) return fail(std::move(opened.error()));
    // Borrowed from `opened`, which must live until encode_like has read the palette and
    // transparency from it.
    spng_ctx* ctx = opened->first.get();
    const spng_ihdr ihdr = opened->second;
    auto raw = decode_raw(ctx, ihdr);
    if (!raw) return fail(std::move(raw.error()));
    const auto size = scaled_size(*raw, from, to);
    if (!size) return fail(std::move(size.error()));
    const auto [nw, nh] = *size;
    std::vector<std::uint8_t> rows = nearest_neighbour(*raw, nw, nh);
    auto bytes = encode_like(ctx, ihdr, nw, nh, rows);
    if (!bytes) return fail(std::move(bytes.error()));
    return std::pair{std::move(*bytes), nw};
}

Result<std::pair<std::string, std::uint64_t>> png_to_grle(const fs::path& source, const fs::path& converter,
                                                          const fs::path& work_dir, const PngTransform& transform) {
    if (!converter_ready(converter)) return fail_msg(std::string(rescale_texts.converter_missing));
    const auto work = ScratchFolder::at(work_dir);
    if (!work) return fail(work.error());
    const std::string name = utf8_lossy(path_utf8(source.filename()));
    const auto dot = name.rfind('.');
    // "density.grle" gives "density"; a name without a dot, or with its only dot in front, is kept
    // whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    auto source_bytes = read_file(source, ReadKind::Layer);
    if (!source_bytes) return fail(std::move(source_bytes.error()));
    // Parsed before the converter runs, so a file that is no GRLE fails early. Its bytes a pixel
    // are also what the result is held to at the end.
    auto source_header = parse_grle_header(*source_bytes);
    if (!source_header) return fail(std::move(source_header.error()));

    const fs::path in_png = work->file("in.png");
    auto read_run = run_converter_to_scratch(converter, source, in_png);
    if (!read_run) return fail(std::move(read_run.error()));
    if (!tool_wrote(*read_run, in_png)) {
        return fail_msg(fmt::format(rescale_texts.grle_unreadable, trimmed(read_run->text)));
    }
    // Without a count from the converter the file's own bytes a pixel tell the layout.
    const std::uint32_t channels = reported_channels(read_run->text).value_or(8u * source_header->bytes_per_pixel);
    auto png = read_file(in_png, ReadKind::Layer);
    if (!png) return fail(std::move(png.error()));
    auto transformed = transform(*png);
    if (!transformed) return fail(std::move(transformed.error()));
    const auto& [new_png, side] = *transformed;

    const fs::path out_png = work->file(stem + ".png");
    const fs::path out_grle = work->file(stem + ".grle");
    if (auto st = write_file(out_png, new_png); !st) return fail(std::move(st.error()));
    // The source's channel count is passed on, so that the converter is asked for the layout the
    // layer had.
    auto write_run = run_converter_to_scratch(converter, out_png, out_grle, {"--channels", std::to_string(channels)});
    if (!write_run) return fail(std::move(write_run.error()));
    if (!tool_wrote(*write_run, out_grle)) {
        return fail_msg(fmt::format(rescale_texts.grle_not_written, trimmed(write_run->text)));
    }
    auto grle = read_file(out_grle, ReadKind::Layer);
    if (!grle) return fail(std::move(grle.error()));
    // The length test comes first because u16_at does not check bounds. The header's number at
    // byte 6 counts in steps of 256: a side of 2048 must be stored as 8, and a side that is no
    // multiple of 256 is refused here.
    if (grle->size() < 12 || !grle->starts_with("GRLE") || std::uint64_t{u16_at(*grle, 6)} * 256 != side) {
        return fail_msg(std::string(rescale_texts.grle_size_not_kept));
    }
    // The size may change, the channel layout must not: a layer written with other bytes a
    // pixel would no longer be what the map declares.
    auto new_header = parse_grle_header(*grle);
    if (!new_header || new_header->bytes_per_pixel != source_header->bytes_per_pixel) {
        return fail_msg(fmt::format(rescale_texts.grle_layout_not_kept, path_display(source)));
    }
    return std::pair{std::move(*grle), side};
}

}  // namespace vrn
