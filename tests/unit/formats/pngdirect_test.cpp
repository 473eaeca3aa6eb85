/*
 * Compares a direct PNG row reader with libspng on pictures built here. Samples are filtered,
 * deflated and wrapped in chunks by separate helpers, so a test can alter the rows or the zlib
 * stream and still get chunks with matching CRCs. Both readers then take the same file: on sound
 * pictures they must agree with the samples, and on damaged ones the direct reader may decline,
 * but what it reports as done must equal what libspng reads. Random data comes from fixed seeds,
 * so a failing case can be repeated.
 */
#include "core/formats/picture/pngdirect.hpp"

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vrn {
namespace {

// ---- pictures made here, as other writers make them ----

void put_be32(std::string& out, std::uint32_t v) {
    // Highest byte first, as PNG wants: 300 becomes 00 00 01 2C. The shift is signed so that the
    // loop ends when it drops to -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC runs over type and data together. An empty chunk
// such as IEND therefore has length 0 but still a CRC over its four letters.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Settings passed to deflateInit2. The cases fill them by position, so the order of the fields
// matters: {6, Z_FIXED} is level, then strategy.
struct Deflate {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    int window_bits = 15;
};

std::string zlib_stream(std::string_view raw, const Deflate& d) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, d.level, Z_DEFLATED, d.window_bits, 8, d.strategy), Z_OK);
    // deflateBound, asked after the init with these settings, gives room enough for the whole
    // stream, so a single deflate call with Z_FINISH must reach its end. The string is then cut to
    // the bytes written.
    std::string out(deflateBound(&z, raw.size()), '\0');
    // Without ZLIB_CONST, next_in points to non-const bytes; deflate does not write to its input,
    // so the cast changes nothing.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The rows as a layer picture holds them: fields of one value with stray pixels, a band of noise
// and rows that repeat the row above, in 8-bit grey (channels 1) or RGB (3).
std::vector<std::uint8_t> layer_samples(std::uint32_t width, std::uint32_t height, unsigned channels) {
    std::vector<std::uint8_t> out(std::size_t{width} * height * channels);
    std::mt19937 rng(7);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // This value stays below 251, so it fits the first channel and leaves the second at 0.
            // As y / 3 holds for three rows, rows 0 to 2 are alike except for stray pixels.
            std::uint32_t v = ((x + y / 3) / 37 * 7 + y / 29 * 13) % 251;
            // About one pixel in 97 is a stray, and rows 20 to 22 of every 50 are noise
            // throughout. These values use 16 bits: 0x1234 is stored as 0x34, 0x12 and, in RGB, 0.
            if (rng() % 97 == 0 || (y % 50 >= 20 && y % 50 < 23)) v = rng() % 65536;
            for (unsigned c = 0; c < channels; ++c)
                out[(std::size_t{y} * width + x) * channels + c] = static_cast<std::uint8_t>(c == 2 ? 0 : v >> (8 * c));
        }
    }
    return out;
}

// The arithmetic is in int because p can fall outside 0 to 255. Ties prefer a, then b, then c, and
// a reader must break them the same way: a = 30, b = 0, c = 20 gives p = 10 and distances 20, 10,
// 10, so b is chosen.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filtered rows: `filter` 0 to 4 for every row, or 5 for each row its own in turn.
std::string filtered_rows(const std::vector<std::uint8_t>& samples, std::uint32_t width, unsigned channels,
                          int filter) {
    const std::size_t n = std::size_t{width} * channels;
    // The height follows from the sample count, so width and channels must be nonzero and the
    // vector must hold whole rows.
    const std::size_t rows = samples.size() / n;
    std::string out;
    for (std::size_t y = 0; y < rows; ++y) {
        const int type = filter == 5 ? static_cast<int>(y % 5) : filter;
        out.push_back(static_cast<char>(type));
        const std::uint8_t* row = samples.data() + y * n;
        for (std::size_t i = 0; i < n; ++i) {
            // The neighbours are left, above and above left, taken from the original samples
            // rather than from filtered bytes, and 0 outside the picture.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = y > 0 ? row[i - n] : 0;
            const int c = y > 0 && i >= channels ? row[i - n - channels] : 0;
            // The average is taken on the full sum: 200 and 100 give 150, where a sum cut to 8
            // bits would give 22.
            const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
            // The difference is kept modulo 256: 3 - 10 is stored as 249, and a reader gets 3 back
            // by adding 10 and dropping the carry.
            out.push_back(static_cast<char>(row[i] - pred));
        }
    }
    return out;
}

// A PNG whose zlib stream is split over IDAT chunks of `idat_size` bytes (0: one chunk).
std::string make_png(std::uint32_t width, std::uint32_t height, unsigned channels, std::string_view zlib,
                     std::size_t idat_size = 0) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Bit depth 8, colour type 0 for grey or 2 for RGB, then compression, filter and interlace
    // methods 0. The list of chars keeps the zero bytes, at which a plain string literal would
    // end.
    ihdr += std::string{'\x08', static_cast<char>(channels == 1 ? 0 : 2), '\0', '\0', '\0'};
    put_chunk(png, "IHDR", ihdr);
    if (idat_size == 0) idat_size = zlib.size();
    // The last chunk takes what is left. For an empty stream the step stays 0, but the loop does
    // not run, so the file simply has no IDAT chunk.
    for (std::size_t at = 0; at < zlib.size(); at += idat_size) put_chunk(png, "IDAT", zlib.substr(at, idat_size));
    put_chunk(png, "IEND", "");
    return png;
}

// ---- the two readers ----

// The rows as libspng reads them for a layer (CRCs not checked), or none when it refuses them.
std::optional<std::vector<std::uint8_t>> spng_rows(const std::string& png, unsigned channels) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    std::optional<std::vector<std::uint8_t>> out;
    const int format = channels == 1 ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
    // The progressive mode takes no output buffer here; it prepares the decoder for the row calls
    // below.
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE) == 0) {
        const std::size_t n = std::size_t{ihdr.width} * channels;
        std::vector<std::uint8_t> rows(n * ihdr.height);
        bool ok = true;
        for (std::uint32_t y = 0; y < ihdr.height && ok; ++y) {
            const int r = spng_decode_row(ctx, rows.data() + y * n, n);
            // libspng reports the end of the image with the last row, so SPNG_EOI counts as
            // success there and as a refusal on an earlier row.
            ok = r == 0 || (r == SPNG_EOI && y + 1 == ihdr.height);
        }
        if (ok) out = std::move(rows);
    }
    spng_ctx_free(ctx);
    return out;
}

// The rows mean something only when read is Done; after a decline the buffer may hold some rows
// and zeros for the rest.
struct Direct {
    DirectRead read;
    std::vector<std::uint8_t> rows;
};

Direct direct_rows(const std::string& png, std::uint32_t width, std::uint32_t height, unsigned channels) {
    Direct out;
    const std::size_t n = std::size_t{width} * channels;
    out.rows.resize(n * height);
    std::uint32_t next = 0;
    out.read = read_png_rows_direct(png, width, height, channels, [&](const std::uint8_t* row, std::uint32_t y) {
        // The counter requires rows to arrive from 0 upwards with no gap or repeat.
        EXPECT_EQ(y, next++);
        std::copy(row, row + n, out.rows.begin() + static_cast<std::ptrdiff_t>(y * n));
        return true;
    });
    return out;
}

// ---- cases ----

struct ReadCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    unsigned channels;
    int filter;
    Deflate deflate;
    std::size_t idat_size = 0;
};

TEST(PngDirect, ReadsTheRowsLibspngReads) {
    // Together the cases cover stored, fixed and dynamic blocks, all five filters, and streams
    // split at odd places: with IDAT chunks of 1 byte, every code that crosses a byte also crosses
    // a chunk.
    const ReadCase cases[] = {
        {"grey, stored blocks", 300, 40, 1, 0, {0}},
        {"grey, fastest, up filter", 1024, 300, 1, 2, {1}},
        {"grey, default level, every filter", 511, 200, 1, 5, {6}},
        {"grey, best, sub filter", 700, 90, 1, 1, {9}},
        {"grey, run-length strategy", 2048, 200, 1, 2, {1, Z_RLE}},
        {"grey, fixed codes", 333, 120, 1, 4, {6, Z_FIXED}},
        {"grey, Huffman codes only", 333, 60, 1, 3, {6, Z_HUFFMAN_ONLY}},
        {"grey, filtered strategy, IDAT of 8 KiB", 800, 300, 1, 5, {6, Z_FILTERED}, 8192},
        {"RGB, fastest, up filter, IDAT of 1 byte", 64, 16, 3, 2, {1}, 1},
        {"RGB, default level, every filter", 1500, 256, 3, 5, {6}},
        {"RGB, run-length strategy, several windows", 4096, 160, 3, 2, {1, Z_RLE}, 65536},
        {"RGB, best, paeth filter, rows of 48 KiB", 16384, 24, 3, 4, {9}},
        {"RGB, stored blocks", 5000, 20, 3, 0, {0}},
    };
    for (const ReadCase& c : cases) {
        const auto samples = layer_samples(c.width, c.height, c.channels);
        const std::string zlib = zlib_stream(filtered_rows(samples, c.width, c.channels, c.filter), c.deflate);
        const std::string png = make_png(c.width, c.height, c.channels, zlib, c.idat_size);
        const auto reference = spng_rows(png, c.channels);
        ASSERT_TRUE(reference) << c.name;
        // libspng is held to the samples first, so a mistake in the helpers that build the file
        // stops the test here and is not blamed on the direct reader.
        ASSERT_EQ(*reference, samples) << c.name;
        const Direct direct = direct_rows(png, c.width, c.height, c.channels);
        EXPECT_EQ(direct.read, DirectRead::Done) << c.name;
        EXPECT_TRUE(direct.rows == samples) << c.name;
    }
}

TEST(PngDirect, DeclinesWhatItIsNotSureOf) {
    const std::uint32_t w = 256, h = 32;
    const auto samples = layer_samples(w, h, 1);
    const std::string rows = filtered_rows(samples, w, 1, 2);
    const std::string good = zlib_stream(rows, {});
    std::string bad_filter = rows;
    // A filtered row is 257 bytes, so offset 1285 is the filter byte of row 5. The value 5 is the
    // first one past the valid filters 0 to 4.
    bad_filter[std::size_t{w + 1} * 5] = 5;
    std::string dictionary = good;
    // The two header bytes read as one number must divide by 31: 0x78BB is 30907, or 31 * 997.
    dictionary[1] = static_cast<char>(0xBB);  // FDICT set, the check bits still right
    // Declining does not mean the file is broken: the stream with a window of 512 bytes is well
    // formed and must be declined too. In the reserved block, the low bits of 0x07 are 1 for the
    // final block and 11 for the type.
    const struct {
        const char* name;
        std::string zlib;
    } cases[] = {
        {"a stream cut short", good.substr(0, good.size() / 2)},
        {"a filter that does not exist", zlib_stream(bad_filter, {})},
        {"a smaller window", zlib_stream(rows, {6, Z_DEFAULT_STRATEGY, 9})},
        {"a preset dictionary", dictionary},
        {"a block of the reserved type", std::string("\x78\x9c\x07", 3) + good.substr(3)},
        {"no stream at all", ""},
    };
    for (const auto& c : cases) {
        const Direct direct = direct_rows(make_png(w, h, 1, c.zlib), w, h, 1);
        EXPECT_EQ(direct.read, DirectRead::Declined) << c.name;
    }
    // Rows stop where the reader of them says so.
    std::uint32_t seen = 0;
    // The callback accepts two rows and refuses the third. A count of exactly 3 shows that no row
    // is delivered after the refusal.
    const auto stopped = read_png_rows_direct(make_png(w, h, 1, good), w, h, 1,
                                              [&](const std::uint8_t*, std::uint32_t) { return ++seen < 3; });
    EXPECT_EQ(stopped, DirectRead::Stopped);
    EXPECT_EQ(seen, 3u);
}

// Damaged streams: whatever the direct reader reads, libspng reads the same; it may decline more.
TEST(PngDirect, NeverReadsWhatLibspngRefusesOrReadsOtherwise) {
    const std::uint32_t w = 200, h = 24;
    // One generator serves all four kinds of stream, so changing the number of rounds for one also
    // changes the damage done to those after it.
    std::mt19937 rng(11);
    for (const Deflate d : {Deflate{1, Z_RLE}, Deflate{6}, Deflate{6, Z_FIXED}, Deflate{0}}) {
        const auto samples = layer_samples(w, h, 3);
        const std::string zlib = zlib_stream(filtered_rows(samples, w, 3, 5), d);
        int done = 0;
        for (int i = 0; i < 1500; ++i) {
            std::string damaged = zlib;
            // One to three bits are flipped, from byte 2 on, which leaves the zlib header whole
            // and puts the damage in the blocks or the checksum after them.
            for (int k = 0, flips = 1 + static_cast<int>(rng() % 3); k < flips; ++k)
                damaged[2 + rng() % (damaged.size() - 2)] ^= static_cast<char>(1u << (rng() % 8));
            // The chunk CRCs are computed over the damaged bytes, so they match and cannot give
            // the damage away.
            const std::string png = make_png(w, h, 3, damaged);
            const Direct direct = direct_rows(png, w, h, 3);
            if (direct.read != DirectRead::Done) continue;
            ++done;
            const auto reference = spng_rows(png, 3);
            ASSERT_TRUE(reference) << "level " << d.level << ", damage " << i;
            ASSERT_TRUE(*reference == direct.rows) << "level " << d.level << ", damage " << i;
        }
        // At least one damaged stream of each kind must have been read to the end; otherwise the
        // loop would pass without comparing anything.
        EXPECT_GT(done, 0) << "level " << d.level;
    }
}

}  // namespace
}  // namespace vrn
