/*
 * Checks the GDM header parser, chunk decoder, encoder and whole-map operations on files built in
 * memory. A file is a header, then for each chunk in row-major order one record per compression
 * range: bit depth b, palette count p, p two-byte values, packed pixels. Small helpers build such
 * files. decode_sequential pulls one chunk at a time and serves as the reference for the
 * whole-image and threaded paths, as encode_pixel_by_pixel does for the encoder's bytes. Errors
 * are mostly compared by their full text, so rewording a message breaks tests here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/formats/gdm/gdm.hpp"
#include "support/system/allocwatch.hpp"
#include "support/formats/gdm_files.hpp"

using namespace vrn;
using namespace vrn::test;

namespace {

std::string gdm_message(const CoreError& e) { return e.message(); }

// Every chunk of a file decoded in order with the plain decoder, as one image.
std::vector<std::uint32_t> decode_sequential(const std::string& bytes) {
    auto dec = GdmDecoder::create(bytes);
    EXPECT_TRUE(dec) << dec.error().message();
    const std::uint64_t side = dec->header.side(), cs = dec->header.chunk_side(), per = dec->header.chunks_per_side();
    // One chunk buffer is reused for the whole walk, and the image starts at zero, so a walk that
    // stops early leaves 0 in the chunks it did not reach.
    std::vector<std::uint32_t> image(side * side), chunk(dec->header.chunk_pixels());
    for (std::uint64_t c = 0;; ++c) {
        auto got = dec->next_chunk(chunk);
        EXPECT_TRUE(got) << got.error().message();
        // Two things end the loop: an error, which the line above has already reported, and a
        // false value, which is the decoder's normal sign that no chunk is left.
        if (!got || !*got) break;
        // Chunk c sits in chunk column c % per and chunk row c / per. With per = 2 and cs = 4 the
        // side is 8, and chunk 3 starts at row 4, column 4, which is image[36].
        for (std::uint64_t y = 0; y < cs; ++y)
            for (std::uint64_t x = 0; x < cs; ++x)
                image[((c / per) * cs + y) * side + (c % per) * cs + x] = chunk[y * cs + x];
    }
    return image;
}

std::vector<std::uint32_t> decode_image(const std::string& bytes) {
    auto image = decode_gdm_image(bytes);
    EXPECT_TRUE(image) << image.error().message();
    // The pixels are copied into 32-bit values so that the result compares directly with
    // decode_sequential. A failed decode is reported above and then gives an empty image, so a
    // later comparison fails instead of reading a missing value.
    return image ? std::vector<std::uint32_t>(image->begin(), image->end()) : std::vector<std::uint32_t>{};
}

// One chunk of 2x2 pixels (chunk_log2 1), one range of `channels`, followed by `records`.
std::string tiny(std::uint8_t channels, const std::string& records) {
    // The header takes 9 bytes with a single range, so the first record starts at offset 9. Error
    // messages that quote an offset depend on this.
    return gdm_bang_header(0, 1, 8, channels, 1, {}) + records;
}

// Eight channels split as [4, 8]: the first record fills bits 0 to 3 and the second bits 4 to 7.
// Only the inner boundary is passed, because the last one is the channel count. That one boundary
// byte moves the first record to offset 10.
std::string tiny2(const std::string& records) { return gdm_bang_header(0, 1, 8, 8, 2, {4}) + records; }

// As tiny2, the second range holding no channel: 8 channels as [8, 8].
std::string tiny_empty(const std::string& records) { return gdm_bang_header(0, 1, 8, 8, 2, {8}) + records; }

// A ground map as the game writes it: 10 channels in two compression ranges, the second empty
// ([10, 10]), so every chunk ends in that range's record of two zero bytes. 8 x 8 pixels in
// four chunks of 4 x 4; the first range in each record form the encoder picks.
struct GdmGroundMap {
    std::string file;
    // Row-major pixels, 8 to a row, as they should come out of decoding the file.
    std::vector<std::uint32_t> image;
};

// Builds the file by hand from records and, beside it, the image it must decode to, so neither
// side of a later comparison comes from the encoder. The four chunks cover a lone zero, a palette
// of two, a palette of five and a lone nonzero value.
GdmGroundMap ground_with_empty_range() {
    // All three values fit in 10 bits: a = 1 + 32 + 640 = 673, b = 3 + 112 = 115 and c = 1023.
    // Their low four bits, read as the type later on, are 1, 3 and 15.
    const std::uint32_t a = 1 | 2u << 4 | 5u << 7, b = 3 | 7u << 4, c = 0x3FF;
    struct Chunk {
        std::vector<std::uint32_t> pixels;
        std::string record;  // of the first range
    };
    // Two values met as b, a; five met as 0, b, 9, a, c.
    const std::uint32_t five_values[5] = {0, b, 9, a, c};
    std::vector<std::uint32_t> two(16), two_idx(16), five(16), five_idx(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Pixel 0 gets index 0, so b is met before a and must come first in the palette although a
        // is the more frequent value.
        two_idx[i] = i % 3 == 0 ? 0 : 1;
        two[i] = two_idx[i] == 0 ? b : a;
        // The first five pixels get indices 0, 1, 2, 3, 4, which fixes the palette order to that
        // of five_values. After that the pattern slips by one every five pixels. Index 0, the
        // value 0, falls on pixels 0, 9 and 13, so this chunk has 13 nonzero pixels, a number the
        // statistics check relies on.
        five_idx[i] = (i + i / 5) % 5;
        five[i] = five_values[five_idx[i]];
    }
    const auto u16 = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
    const Chunk chunks[] = {
        {std::vector<std::uint32_t>(16, 0), gdm_record(0, {0}, {})},
        {two, gdm_record(1, {u16(b), u16(a)}, two_idx)},
        {five, gdm_record(3, {0, u16(b), 9, u16(a), u16(c)}, five_idx)},
        {std::vector<std::uint32_t>(16, c), gdm_record(0, {u16(c)}, {})},
    };
    // The arguments are dim_log2 1, chunk_log2 2, max_bpp 8, 10 channels, 2 ranges and the inner
    // boundary 10. The side is therefore 2 chunks of 4 pixels.
    GdmGroundMap map{gdm_bang_header(1, 2, 8, 10, 2, {10}), std::vector<std::uint32_t>(64)};
    for (std::size_t k = 0; k < 4; ++k) {
        // The two zero bytes are b = 0 and p = 0 for the range of no channels. They must follow
        // each chunk's first record, or the decoder would take the next chunk's bytes for them.
        map.file += chunks[k].record + std::string(2, '\0');
        for (std::size_t i = 0; i < 16; ++i)
            map.image[((k / 2) * 4 + i / 4) * 8 + (k % 2) * 4 + i % 4] = chunks[k].pixels[i];
    }
    return map;
}

}  // namespace

// Each case breaks one rule of the header, and the message shows which check caught it.
TEST(GdmHeader, RejectsEachBadHeaderWithItsMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Literals with zero bytes carry an explicit length, since the string would otherwise end at
    // the first zero. Eight bytes is one short of the smallest "!MDF" header, and 15 is one short
    // of the 16 fixed bytes of the quote form. The "boundaries cut" case claims 4 ranges, which
    // need 3 stored boundaries, but holds 1. A single range of 17 channels is refused because a
    // range may be at most 16 wide, although 17 channels in total are allowed.
    const Case cases[] = {
        {"8 bytes", std::string("!MDF\0\1\0\1", 8), "GDM: file too small"},
        {"empty", "", "GDM: file too small"},
        {"15-byte quote", gdm_quote_header(0, 0, 1, 0, 1, 1, 0, {}).substr(0, 15), "GDM: file too small"},
        {"quote version 1", gdm_quote_header(1, 0, 1, 0, 1, 1, 0, {}), "GDM: unsupported GDM version 1"},
        {"quote version big", gdm_quote_header(0x01020304, 0, 1, 0, 1, 1, 0, {}),
         "GDM: unsupported GDM version 16909060"},
        {"bad magic", std::string("MDF!\0\1\0\1\1", 9), "GDM: not a GDM file (bad magic)"},
        {"chunk_log2 0", gdm_bang_header(0, 0, 0, 1, 1, {}), "GDM: implausible GDM header"},
        {"chunk_log2 9", gdm_bang_header(0, 9, 0, 1, 1, {}), "GDM: implausible GDM header"},
        {"channels 0", gdm_bang_header(0, 1, 0, 0, 1, {}), "GDM: implausible GDM header"},
        {"channels 33", gdm_bang_header(0, 1, 0, 33, 1, {}), "GDM: implausible GDM header"},
        {"no range", gdm_bang_header(0, 1, 0, 4, 0, {}), "GDM: implausible GDM header"},
        {"boundaries cut", gdm_bang_header(0, 1, 0, 8, 4, {2}), "GDM: truncated header"},
        {"quote boundaries cut", gdm_quote_header(0, 0, 1, 0, 8, 3, 0, {}), "GDM: truncated header"},
        {"boundary past the channels", gdm_bang_header(0, 1, 0, 10, 2, {12}),
         "GDM: invalid compression ranges [12, 10]"},
        {"17 channels", gdm_bang_header(0, 1, 0, 17, 1, {}), "GDM: invalid compression ranges [17]"},
        {"falling", gdm_bang_header(0, 1, 0, 8, 3, {5, 3}), "GDM: invalid compression ranges [5, 3, 8]"},
    };
    for (const Case& c : cases) {
        auto h = parse_gdm_header(c.bytes);
        // This has to be an ASSERT: the lines below read the error, which exists only if parsing
        // failed.
        ASSERT_FALSE(h) << c.name;
        EXPECT_EQ(h.error().kind, CoreError::Kind::Gdm) << c.name;
        EXPECT_EQ(gdm_message(h.error()), c.message) << c.name;
    }
}

TEST(GdmHeader, ReadsBothFormsAndAnyDimOrMaxBpp) {
    // With one range no boundary is stored, so the data starts right after the 9 fixed bytes. The
    // only boundary in the parsed list is the channel count itself.
    auto bang = parse_gdm_header(gdm_bang_header(0, 1, 0, 1, 1, {}));
    ASSERT_TRUE(bang);
    EXPECT_EQ(bang->data_offset, 9u);
    EXPECT_EQ(bang->side(), 2u);
    EXPECT_EQ(bang->boundaries, (std::vector<std::uint8_t>{1}));

    // A dim_log2 of 200 and a max_bpp of 255 are accepted by the parser, so code that works with
    // sizes has to cope with such headers itself. The ranges [4, 20] are 4 and 16 wide, the second
    // being exactly at the limit.
    auto wide = parse_gdm_header(gdm_bang_header(200, 1, 255, 20, 2, {4}));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->boundaries, (std::vector<std::uint8_t>{4, 20}));
    EXPECT_EQ(wide->data_offset, 10u);

    // The game's ground maps end in a range of no channels.
    auto empty = parse_gdm_header(gdm_bang_header(6, 5, 8, 10, 2, {10}));
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(empty->boundaries, (std::vector<std::uint8_t>{10, 10}));
    EXPECT_EQ(empty->data_offset, 10u);
    // Equal neighbours in the boundary list are legal, as is a first boundary of 0. Only a falling
    // list or one past the channel count is an error.
    auto empty_first = parse_gdm_header(gdm_quote_header(0, 0, 2, 8, 8, 3, 0, {0, 8}));
    ASSERT_TRUE(empty_first) << empty_first.error().message();
    EXPECT_EQ(empty_first->boundaries, (std::vector<std::uint8_t>{0, 8, 8}));

    // The quote form has 16 fixed bytes, so one stored boundary puts the data at offset 17. It
    // also carries type_index_channels, here 6.
    auto quote = parse_gdm_header(gdm_quote_header(0, 3, 5, 8, 11, 2, 6, {6}));
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->variant, GdmVariant::Quote);
    EXPECT_EQ(quote->type_index_channels, 6);
    EXPECT_EQ(quote->data_offset, 17u);
    // The ordered JSON type keeps keys in the order they were added, so comparing the dumped text
    // also pins the order of the fields.
    nlohmann::ordered_json j = *quote;
    EXPECT_EQ(j.dump(),
              R"({"variant":"Quote","dim_log2":3,"chunk_log2":5,"max_bpp":8,"num_channels":11,"boundaries":[6,11],)"
              R"("type_index_channels":6,"data_offset":17})");
}

TEST(GdmDecode, RecordsOfEveryForm) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> pixels;
    };
    // In "two ranges shift" the first pixel is 1 | 5 << 4 = 81 and the last is 15 | 5 << 4 = 95.
    // Values are not cut to their range: palette value 0x1F in a 4-channel range gives 31, and raw
    // 6-bit values keep 63 in a 4-channel map. The record of an empty range is still read in full,
    // so that the position stays right, but its values go nowhere.
    const Case cases[] = {
        {"b0 p0 clears", tiny2(gdm_record(0, {}, {}) + gdm_record(0, {9}, {})), {144, 144, 144, 144}},
        {"b0 uses palette[0] only", tiny(8, gdm_record(0, {7, 8, 9}, {})), {7, 7, 7, 7}},
        {"raw values", tiny(8, gdm_record(8, {}, {1, 2, 3, 255})), {1, 2, 3, 255}},
        {"raw 3 bits straddling bytes", tiny(4, gdm_record(6, {}, {63, 1, 42, 5})), {63, 1, 42, 5}},
        {"palette", tiny(8, gdm_record(2, {10, 20, 30}, {0, 1, 2, 1})), {10, 20, 30, 20}},
        {"index past the palette is 0", tiny(8, gdm_record(2, {10, 20}, {0, 3, 2, 1})), {10, 0, 0, 20}},
        {"two ranges shift",
         tiny2(gdm_record(4, {}, {1, 2, 3, 15}) + gdm_record(2, {5, 6}, {0, 1, 1, 0})),
         {81, 98, 99, 95}},
        {"wide palette value spills upward",
         tiny2(gdm_record(0, {0x1F}, {}) + gdm_record(0, {}, {})),
         {31, 31, 31, 31}},
        {"16-bit raw", tiny(16, gdm_record(16, {}, {65535, 0, 4660, 1})), {65535, 0, 4660, 1}},
        {"trailing bytes ignored", tiny(8, gdm_record(8, {}, {4, 3, 2, 1}) + "xyz"), {4, 3, 2, 1}},
        {"empty range adds nothing", tiny_empty(gdm_record(8, {}, {1, 2, 3, 4}) + gdm_record(0, {}, {})), {1, 2, 3, 4}},
        {"values in an empty range are dropped",
         tiny_empty(gdm_record(8, {}, {1, 2, 3, 4}) + gdm_record(2, {5, 6}, {0, 1, 1, 0})),
         {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto dec = GdmDecoder::create(c.file);
        ASSERT_TRUE(dec) << c.name << ": " << dec.error().message();
        // The buffer starts with a value that no case expects, so a pixel the decoder fails to
        // write shows up. This matters most for records with b = 0 and p = 0, which must store
        // zeros and not leave the pixels alone.
        std::vector<std::uint32_t> out(4, 0xDEAD);
        auto got = dec->next_chunk(out);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_TRUE(*got) << c.name;
        EXPECT_EQ(out, c.pixels) << c.name;
        // Asking again after the last chunk is not an error. It succeeds with false, even where
        // bytes follow the last record.
        auto done = dec->next_chunk(out);
        ASSERT_TRUE(done) << c.name;
        EXPECT_FALSE(*done) << c.name;
    }
}

TEST(GdmDecode, ChunkErrorsNameTheirPlace) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    // The offset in a message is that of the bad record's first byte: 9 after a header with one
    // range, and 12 for a second record that follows a 10-byte header and a 2-byte record. In
    // "second range bad" nothing follows the depth of 32, so the depth has to be checked before
    // the length of the packed data, or the message would be about truncation. A palette count of
    // 3 needs 6 bytes, of which "palette cut" has 2.
    const Case cases[] = {
        {"no record", tiny(1, ""), "GDM: truncated chunk data"},
        {"one byte of record", tiny(1, std::string(1, '\0')), "GDM: truncated chunk data"},
        {"palette cut", tiny(8, std::string("\0\3\1\0", 4)), "GDM: truncated chunk data"},
        {"packed cut", tiny(8, gdm_record(8, {}, {1, 2, 3, 4}).substr(0, 5)), "GDM: truncated chunk data"},
        {"bit depth 17", tiny(8, std::string("\x11\0", 2) + std::string(16, '\0')),
         "GDM: invalid bit depth 17 at offset 9"},
        {"second range bad", tiny2(gdm_record(0, {}, {}) + std::string("\x20\0", 2)),
         "GDM: invalid bit depth 32 at offset 12"},
        {"empty range's record cut", tiny_empty(gdm_record(0, {}, {}) + std::string(1, '\0')),
         "GDM: truncated chunk data"},
        {"empty range's palette cut", tiny_empty(gdm_record(0, {}, {}) + std::string("\0\2\0\0", 4)),
         "GDM: truncated chunk data"},
        {"empty range bit depth 17",
         tiny_empty(gdm_record(0, {}, {}) + std::string("\x11\0", 2) + std::string(16, '\0')),
         "GDM: invalid bit depth 17 at offset 12"},
    };
    for (const Case& c : cases) {
        auto dec = GdmDecoder::create(c.file);
        ASSERT_TRUE(dec) << c.name;
        std::vector<std::uint32_t> out(4);
        auto got = dec->next_chunk(out);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), c.message) << c.name;
        // The whole-map passes report the same error.
        auto stats = gdm_stats(c.file, 0);
        ASSERT_FALSE(stats) << c.name;
        EXPECT_EQ(stats.error().message(), c.message) << c.name;
    }
}

// The output buffer need not have the size of a chunk. A shorter one receives the first pixels,
// and a longer one has the rest set to 0, which the starting value of 9 proves.
TEST(GdmDecode, ShortAndLongOutputBuffers) {
    const std::string file = tiny(8, gdm_record(8, {}, {1, 2, 3, 4}));
    auto dec = GdmDecoder::create(file);
    std::vector<std::uint32_t> shorter(2);
    ASSERT_TRUE(dec->next_chunk(shorter));
    EXPECT_EQ(shorter, (std::vector<std::uint32_t>{1, 2}));
    auto again = GdmDecoder::create(file);
    std::vector<std::uint32_t> longer(6, 9);
    ASSERT_TRUE(again->next_chunk(longer));
    EXPECT_EQ(longer, (std::vector<std::uint32_t>{1, 2, 3, 4, 0, 0}));
}

// A range is written with a palette if its distinct values number at most 2^max_bpp, and raw at
// its full width otherwise. With max_bpp 0 the limit is one entry, so a uniform chunk still gets a
// palette while two values go raw. With max_bpp 2 four values fit and five do not.
TEST(GdmEncode, PicksPaletteOrRawByItsRule) {
    struct Case {
        const char* name;
        std::uint8_t max_bpp;
        std::vector<std::uint32_t> pixels;  // 4x4 chunk, one range of 8 channels
        std::uint8_t b, p;
    };
    const std::vector<std::uint32_t> two = {5, 9, 5, 9, 5, 9, 5, 9, 5, 9, 5, 9, 5, 9, 5, 9};
    const std::vector<std::uint32_t> five = {1, 2, 3, 4, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {"one value", 8, std::vector<std::uint32_t>(16, 77), 0, 1},
        {"two values", 8, two, 1, 2},
        {"five values", 8, five, 3, 5},
        {"max_bpp 0 two values raw", 0, two, 8, 0},
        {"max_bpp 0 one value", 0, std::vector<std::uint32_t>(16, 3), 0, 1},
        {"max_bpp 2 five values raw", 2, five, 8, 0},
        {"max_bpp 2 four values", 2, {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, 4},
    };
    for (const Case& c : cases) {
        GdmEncoder enc = GdmEncoder::create(gdm_layout(0, 2, {8}, c.max_bpp));
        enc.push_chunk(c.pixels);
        const std::string file = std::move(enc).finish();
        // Guards the two reads below, of b at offset 9 and p at offset 10, the first record bytes
        // after a header without stored boundaries.
        ASSERT_GT(file.size(), 10u) << c.name;
        EXPECT_EQ(static_cast<std::uint8_t>(file[9]), c.b) << c.name;
        EXPECT_EQ(static_cast<std::uint8_t>(file[10]), c.p) << c.name;
        // This adds 9 header bytes, b and p, two bytes per palette entry and 16 pixels of b bits.
        // For five values: 11 + 2 * 5 + 3 * 16 / 8 = 27 bytes.
        EXPECT_EQ(file.size(), 11u + 2u * c.p + c.b * 16u / 8u) << c.name;
        EXPECT_EQ(decode_sequential(file), c.pixels) << c.name;
    }
    GdmEncoder one = GdmEncoder::create(gdm_layout(0, 2, {8}));
    one.push_chunk(std::vector<std::uint32_t>(16, 0x1234));  // masked to the range: 0x34
    // The record is b = 0, p = 1 and the value 0x0034 with its low byte first. No packed data
    // follows, because zero bits per pixel take no bytes.
    EXPECT_EQ(std::move(one).finish().substr(9), std::string("\0\1\x34\0", 4));
    // A range of no channels is written as the game writes it: b = 0, p = 0.
    GdmEncoder empty = GdmEncoder::create(gdm_layout(0, 2, {8, 8}));
    // The boundary byte makes this header 10 bytes long, so the records start at 10. The empty
    // range gets p = 0, unlike the range before it, whose single value takes a palette entry.
    empty.push_chunk(std::vector<std::uint32_t>(16, 0x1234));
    EXPECT_EQ(std::move(empty).finish().substr(10), std::string("\0\1\x34\0\0\0", 6));
}

TEST(GdmEncode, Exactly256ValuesAreWrittenRaw) {
    const GdmHeader h = gdm_layout(0, 4, {10}, 8);
    std::vector<std::uint32_t> px(256);
    // The largest value is 255 * 3 = 765, below 1024, so the remainder changes nothing and the 256
    // values all differ.
    for (std::uint32_t i = 0; i < 256; ++i) px[i] = (i * 3) % 1024;
    GdmEncoder enc = GdmEncoder::create(h);
    enc.push_chunk(px);
    const std::string file = std::move(enc).finish();
    // The palette count is a single byte and cannot hold 256, so this chunk goes raw at the full
    // width of its range, 10 bits, although 8-bit indices would be enough to tell the values
    // apart.
    EXPECT_EQ(static_cast<std::uint8_t>(file[9]), 10);
    EXPECT_EQ(static_cast<std::uint8_t>(file[10]), 0);
    EXPECT_EQ(decode_sequential(file), px);
    // 255 values still fit a palette.
    px[255] = px[0];
    GdmEncoder enc2 = GdmEncoder::create(h);
    enc2.push_chunk(px);
    const std::string file2 = std::move(enc2).finish();
    EXPECT_EQ(static_cast<std::uint8_t>(file2[9]), 8);
    EXPECT_EQ(static_cast<std::uint8_t>(file2[10]), 255);
    EXPECT_EQ(decode_sequential(file2), px);
}

TEST(GdmCodec, RoundTripsPixelsAndKeepsEncoderBytes) {
    // The fixed seed makes the pixels the same on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    struct Case {
        GdmHeader header;
        std::uint32_t value_mask;
    };
    // The layouts cover both header forms, ranges up to 16 wide, a single chunk of 256 x 256 and
    // empty ranges at the start, in the middle and at the end. The mask 0x0F0F leaves at most 5
    // varying bits in the range of channels 3 to 15.
    const Case cases[] = {
        {gdm_layout(2, 3, {5, 10}), 0xFFFFFFFF},
        {gdm_layout(1, 4, {4, 20, 32}, 3, true, 4), 0xFFFFFFFF},
        {gdm_layout(3, 2, {1, 2, 3, 16}, 8), 0x0F0F},  // few values per range: palettes
        {gdm_layout(0, 8, {16}, 8), 0xFFFF},
        {gdm_layout(1, 4, {16, 32, 32}), 0xFFFFFFFF},  // an empty range starting at channel 32
        {gdm_layout(2, 3, {0, 5, 5, 10}, 8, true, 5), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const std::uint64_t side = c.header.side();
        std::vector<std::uint32_t> image(side * side);
        for (auto& v : image) v = rng() & c.value_mask;
        const std::string file = encode_gdm_image(c.header, image);
        // Bits above the channels are not stored, so the expected pixels lose them: 10 channels
        // keep 0x3FF. With 32 channels the shift would be as wide as the type, which is undefined,
        // hence the separate case.
        const std::uint32_t keep = c.header.num_channels >= 32 ? 0xFFFFFFFF : (1u << c.header.num_channels) - 1;
        std::vector<std::uint32_t> masked = image;
        for (auto& v : masked) v &= keep;
        EXPECT_EQ(decode_sequential(file), masked);
        EXPECT_EQ(decode_image(file), masked);
        // The header read back re-encodes the decoded pixels to the very same bytes.
        auto back = parse_gdm_header(file);
        ASSERT_TRUE(back);
        // This holds only because the header records max_bpp and the ranges, which decide between
        // palette and raw, and because palette order follows from the pixels alone.
        EXPECT_EQ(encode_gdm_image(*back, masked), file);
    }
}

// The encoder as first written, one pixel at a time, kept as the yardstick of the faster one:
// chunks in order, each range's palette in the order its values are met, raw when they outgrow
// 2^min(max_bpp, 8) or 255 entries, values packed from the low bit, floor(b * P / 8) bytes.
std::string encode_pixel_by_pixel(const GdmHeader& h, const std::vector<std::uint32_t>& image) {
    // An encoder that has been given no chunk holds just the header. That is all this function
    // takes from the encoder; the records below are built independently.
    std::string out = GdmEncoder::create(h).output;
    const std::uint64_t side = h.side(), cs = h.chunk_side(), per = h.chunks_per_side();
    // With max_bpp 3 the limit is 8 entries. From max_bpp 8 upwards 2^8 = 256 is cut to 255, the
    // most that the one-byte count can say.
    const std::size_t limit = std::min<std::size_t>(std::size_t{1} << std::min<unsigned>(h.max_bpp, 8), 255);
    // Packs the values bit by bit from the lowest bit of the first byte. Values 1 and 2 at 3 bits
    // set bits 0 and 4, which makes 0x11. The byte count is rounded down, so the test on bit / 8
    // is needed to drop the bits of an unfinished last byte, as with 3 bits x 4 pixels = 12 bits
    // in 1 byte.
    auto pack = [&](const std::vector<std::uint32_t>& values, unsigned b) {
        std::string bytes(b * values.size() / 8, '\0');
        for (std::size_t bit = 0; bit < b * values.size(); ++bit)
            if (bit / 8 < bytes.size() && (values[bit / b] >> (bit % b) & 1))
                bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | 1 << (bit % 8));
        return bytes;
    };
    // A direct table with one slot per possible value. 65536 slots are enough because a range is
    // at most 16 channels wide. The value ~0u marks one not met yet in the current chunk and
    // range.
    std::vector<std::uint32_t> index_of(1 << 16, ~0u);  // palette index by value
    for (std::uint64_t c = 0; c < per * per; ++c) {
        unsigned shift = 0, prev = 0;
        for (std::uint8_t end : h.boundaries) {
            const unsigned w = end - prev;
            prev = end;
            std::vector<std::uint32_t> values, palette, indices;
            for (std::uint64_t i = 0; i < cs * cs; ++i) {
                // Pixel i of chunk c, with i / cs its row and i % cs its column inside the chunk.
                const std::uint64_t at = ((c / per) * cs + i / cs) * side + (c % per) * cs + i % cs;
                // An empty range is tested before the shift, because one that starts at channel 32
                // would shift a 32-bit value by 32, which is undefined. Pixels past the end of a
                // short image count as 0.
                const std::uint32_t v = w == 0 || at >= image.size() ? 0 : image[at] >> shift & ((1u << w) - 1);
                if (index_of[v] == ~0u) {
                    index_of[v] = static_cast<std::uint32_t>(palette.size());
                    palette.push_back(v);
                }
                values.push_back(v);
                indices.push_back(index_of[v]);
            }
            // Only the slots used by this palette are reset, which avoids clearing 65536 entries
            // for each record. Without the reset, the next range would find indices of this one.
            for (std::uint32_t v : palette) index_of[v] = ~0u;
            shift += w;
            // This has to come before the palette branch: the zeros read for an empty range form a
            // palette of one, which would be written with p = 1 and two more bytes.
            if (w == 0) {
                out += std::string(2, '\0');
            } else if (palette.size() > limit) {
                out += std::string{static_cast<char>(w), '\0'} + pack(values, w);
            } else {
                // The bits needed for the largest index: 2 entries give bit_width(1) = 1, 5 give
                // bit_width(4) = 3 and 255 give bit_width(254) = 8. A single entry needs no index,
                // so pack then returns nothing.
                const unsigned b = palette.size() <= 1 ? 0 : std::bit_width(palette.size() - 1);
                out += std::string{static_cast<char>(b), static_cast<char>(palette.size())};
                for (std::uint32_t v : palette)
                    out += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
                out += pack(indices, b);
            }
        }
    }
    return out;
}

// An image of blocks, each with its own number of distinct values (1 to 300, in runs, in noise
// or both), so that every palette size, width and raw record of the layout turns up.
std::vector<std::uint32_t> mixed_blocks(std::uint64_t side, std::size_t pixels, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // The length is cut to `pixels`, so a caller can ask for an image that ends part way through
    // the map. Passing the largest size_t asks for the whole of it.
    std::vector<std::uint32_t> image(static_cast<std::size_t>(std::min<std::uint64_t>(side * side, pixels)));
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Blocks are 8 x 8 pixels and numbered 0 to 22. Going down one block adds 7 to the number,
        // so neighbouring blocks differ and a chunk larger than 8 pixels mixes several value
        // counts.
        const std::uint64_t x = i % side, y = i / side, block = (x / 8 + (y / 8) * 7) % 23;
        // The count grows with the square of the block number: block 2 has 1 + 2 = 3 values, block
        // 16 has 129 and block 21 has 221. Block 22 gets 300, which is past any palette.
        const std::uint32_t distinct = block == 22 ? 300 : 1 + static_cast<std::uint32_t>(block * block / 2);
        const std::uint32_t pick =
            block % 3 == 0 ? static_cast<std::uint32_t>(x / 3) : static_cast<std::uint32_t>(rng());
        // The factor is odd, so different picks stay different in 32 bits, while the bits spread
        // over the upper channels too. Without it the small numbers would leave higher ranges at
        // 0.
        image[i] = (pick % distinct) * 0x9E3779B1u;
    }
    return image;
}

TEST(GdmCodec, EncoderMatchesThePixelByPixelOneByteForByte) {
    struct Case {
        const char* name;
        GdmHeader header;
        std::size_t pixels;  // of the image given; fewer than side * side leave 0 past its end
    };
    // The short image ends in row 100 at column 37 of a 128-pixel side. With chunks of 16, chunk
    // row 6 is then partly given and row 7 not at all, so both kinds of missing pixels have to be
    // written as 0.
    const Case cases[] = {
        {"two 8-channel ranges", gdm_layout(4, 4, {8, 16}), ~std::size_t{0}},
        {"ground map with an empty last range", gdm_layout(3, 5, {10, 10}), ~std::size_t{0}},
        {"empty ranges first and inside, quote form", gdm_layout(3, 3, {0, 5, 5, 12}, 8, true, 5), ~std::size_t{0}},
        {"one 16-channel range", gdm_layout(2, 4, {16}), ~std::size_t{0}},
        {"small palettes raw under max_bpp 3", gdm_layout(3, 3, {3, 7, 13}, 3), ~std::size_t{0}},
        {"every width of one bit ranges", gdm_layout(3, 3, {1, 2, 4, 7, 11, 16, 24, 32}), ~std::size_t{0}},
        {"two by two chunks", gdm_layout(4, 1, {5, 9}), ~std::size_t{0}},
        {"an image shorter than the map", gdm_layout(3, 4, {6, 11}), 100 * 128 + 37},
        {"large enough for the threads", gdm_layout(5, 5, {8, 16}), ~std::size_t{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> image = mixed_blocks(c.header.side(), c.pixels, 11);
        const std::string file = encode_gdm_image(c.header, image);
        EXPECT_EQ(file, encode_pixel_by_pixel(c.header, image));
        // The same chunks given one at a time make the same bytes.
        GdmEncoder enc = GdmEncoder::create(c.header);
        const std::uint64_t side = c.header.side(), cs = c.header.chunk_side(), per = c.header.chunks_per_side();
        for (std::uint64_t k = 0; k < per * per; ++k) {
            std::vector<std::uint32_t> chunk;
            for (std::uint64_t i = 0; i < cs * cs; ++i) {
                const std::uint64_t at = ((k / per) * cs + i / cs) * side + (k % per) * cs + i % cs;
                // push_chunk gets whole chunks here, so the zeros that encode_gdm_image assumes
                // past the end of a short image are filled in by hand.
                chunk.push_back(at < image.size() ? image[at] : 0);
            }
            enc.push_chunk(chunk);
        }
        EXPECT_EQ(std::move(enc).finish(), file);
        // The decoders are compared with each other and not with the image, which has bits above
        // the channels. Chunks of 2 x 2 can also lose bits: two distinct values need 4 index bits,
        // and that rounds down to 0 stored bytes.
        EXPECT_EQ(decode_image(file), decode_sequential(file));
    }
}

TEST(GdmCodec, GroundMapWithAnEmptyRangeKeepsItsBytes) {
    const GdmGroundMap ground = ground_with_empty_range();
    const std::string& file = ground.file;
    auto header = parse_gdm_header(file);
    ASSERT_TRUE(header) << header.error().message();
    EXPECT_EQ(header->boundaries, (std::vector<std::uint8_t>{10, 10}));
    EXPECT_EQ(decode_sequential(file), ground.image);
    EXPECT_EQ(decode_image(file), ground.image);

    // Decoding and encoding again with the file's own header gives the file back, chunk by
    // chunk and whole.
    auto dec = GdmDecoder::create(file);
    ASSERT_TRUE(dec);
    GdmEncoder enc = GdmEncoder::create(*header);
    std::vector<std::uint32_t> chunk(header->chunk_pixels());
    // An error ends this loop just as the end of the file does. It would still be noticed, because
    // the encoder would then hold fewer chunks than the file it is compared with.
    for (Result<bool> more = dec->next_chunk(chunk); more && *more; more = dec->next_chunk(chunk))
        enc.push_chunk(chunk);
    EXPECT_EQ(std::move(enc).finish(), file);
    EXPECT_EQ(encode_gdm_image(*header, ground.image), file);

    // The whole-map operations read it and keep its layout.
    auto stats = gdm_stats(file, 4);
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(stats->trailing_bytes, 0u);
    // With 4 type channels the three terms are the chunks of two values, of five values and of the
    // single value 1023. The middle one has three pixels of value 0.
    EXPECT_EQ(stats->nonzero_pixels, 16u + 13u + 16u);  // the first chunk is empty ground
    // The table needs one entry for each index that 4 type channels can express, which is 16.
    std::vector<std::uint32_t> identity(16);
    for (std::uint32_t i = 0; i < 16; ++i) identity[i] = i;
    auto renumbered = renumber_gdm_types(file, 4, identity);
    ASSERT_TRUE(renumbered) << renumbered.error().message();
    EXPECT_EQ(*renumbered, file);
    // Enlarging from 8 to 16 repeats each pixel as a 2 x 2 block, and shrinking takes one value
    // from each such block, so the round trip must give back the same bytes, the empty range
    // included.
    auto larger = resize_gdm(file, 16);
    ASSERT_TRUE(larger) << larger.error().message();
    auto back = resize_gdm(*larger, 8);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, file);
    // Here the layout does change, even though the channel counts are equal: the ranges become the
    // type and state channels, [4, 10], in place of [10, 10]. The pixels stay as they were.
    auto relaid = relayout_gdm(file, 4, 6, 4, 6);
    ASSERT_TRUE(relaid) << relaid.error().message();
    EXPECT_EQ(parse_gdm_header(*relaid)->boundaries, (std::vector<std::uint8_t>{4, 10}));
    EXPECT_EQ(decode_image(*relaid), ground.image);
}

TEST(GdmCodec, OddBitsInTwoByTwoChunksStayInsideTheRecord) {
    // 3 bits x 4 pixels = 12 bits, of which only one byte is stored: the last pixels lose bits.
    GdmEncoder enc = GdmEncoder::create(gdm_layout(0, 1, {3}, 0));
    // A max_bpp of 0 forces three distinct values into raw form. The stored byte holds 1, then 2
    // << 3, then the low two bits of the first 7 in bits 6 and 7, so that pixel reads back as 3.
    // The last pixel has no stored bits and reads as 0.
    enc.push_chunk(std::vector<std::uint32_t>{1, 2, 7, 7});
    const std::string file = std::move(enc).finish();
    EXPECT_EQ(file.size(), 9u + 2u + 1u);
    EXPECT_EQ(decode_sequential(file), (std::vector<std::uint32_t>{1, 2, 3, 0}));
}

TEST(GdmStats, CountsTypesStatesAndTrailingBytes) {
    // An 8 x 8 map with types in the low 5 bits and states in the next 5.
    const GdmHeader h = gdm_layout(1, 2, {5, 10});
    const std::string zero = make_gdm(h, [](std::uint32_t, std::uint32_t) { return 0u; });
    auto s = gdm_stats(zero, 5);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->types.size(), 1u);
    // The fields are type index, pixel count and largest state. Types without pixels are left out,
    // so an all-zero map lists just type 0.
    EXPECT_EQ(s->types[0], (TypeStat{0, 64, 0}));
    EXPECT_EQ(s->nonzero_pixels, 0u);
    EXPECT_EQ(s->dimension, 8u);

    // The left half holds type 3 with its row as the state, so the largest state is 7. The right
    // half is 0.
    const std::string mixed = make_gdm(h, [](std::uint32_t x, std::uint32_t y) { return x < 4 ? (y << 5) | 3 : 0u; });
    auto m = gdm_stats(mixed + "abc", 5);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->types, (std::vector<TypeStat>{{0, 32, 0}, {3, 32, 7}}));
    EXPECT_EQ(m->nonzero_pixels, 32u);
    EXPECT_EQ(m->trailing_bytes, 3u);
    EXPECT_EQ(m->file_size, mixed.size() + 3);

    // With 0 type channels each pixel counts as type 0 and its whole value is the state: 7 << 5 |
    // 3 = 227.
    auto whole = gdm_stats(mixed, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->types, (std::vector<TypeStat>{{0, 64, (7u << 5) | 3}}));
    nlohmann::ordered_json j = *whole;
    EXPECT_EQ(j["types"].dump(), R"([{"type_index":0,"pixels":64,"max_state":227}])");
    EXPECT_EQ(j.begin().key(), "header");
}

TEST(GdmRelayout, RepacksAndKeepsStatistics) {
    const GdmHeader h = gdm_layout(2, 3, {5, 10}, 8, true, 5);
    // Pixel (0, 0) gets a fixed value, type 7 and state 3, so that one result can be checked by
    // hand after the change of layout.
    const std::string file = make_gdm(h, [](std::uint32_t x, std::uint32_t y) {
        return x == 0 && y == 0 ? 7u | (3u << 5) : ((x * 7 + y) % 31) | (((x + y) % 32) << 5);
    });
    auto out = relayout_gdm(file, 5, 5, 6, 5);
    ASSERT_TRUE(out) << out.error().message();
    auto header = parse_gdm_header(*out);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->num_channels, 11);
    EXPECT_EQ(header->boundaries, (std::vector<std::uint8_t>{6, 11}));
    EXPECT_EQ(header->type_index_channels, 6);
    // The state moves up by one bit as the type field widens: 7 | 3 << 5 = 103 becomes 7 | 3 << 6
    // = 199.
    EXPECT_EQ(decode_sequential(*out)[0], 199u);
    auto before = gdm_stats(file, 5);
    auto after = gdm_stats(*out, 6);
    ASSERT_TRUE(before && after);
    // The numbers are read with 5 type channels before and 6 after. Type indices, pixel counts and
    // largest states must not depend on how wide the fields are.
    EXPECT_EQ(before->types, after->types);

    // No type channels are asked for, which works because each pixel here has type 0 and only a
    // state. The result has a single range [6], without an empty type range in front.
    auto single = relayout_gdm(
        make_gdm(gdm_layout(0, 2, {2, 6}), [](std::uint32_t x, std::uint32_t) { return x << 2; }), 2, 4, 0, 6);
    ASSERT_TRUE(single);
    EXPECT_EQ(parse_gdm_header(*single)->boundaries, (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(parse_gdm_header(*single)->type_index_channels, 0);
}

TEST(GdmRelayout, Refusals) {
    // Two pixels need more than 5 type channels: type 40 with state 2 at (5, 6), and type 33 at
    // (7, 7). Both lie in the last chunk, and the message names type 40, which is met first. The
    // other pixels have type 1, which is already too much for 0 type channels.
    const std::string file = make_gdm(gdm_layout(1, 2, {6, 11}), [](std::uint32_t x, std::uint32_t y) {
        return x == 5 && y == 6 ? 40u | (2u << 6) : (x == 7 && y == 7 ? 33u : 1u);
    });
    struct Case {
        std::uint8_t t0, s0, t1, s1;
        const char* message;
    };
    const Case cases[] = {
        {5, 5, 6, 5, "GDM: file has 11 channels but the current layout says 5 type + 5 state"},
        {6, 5, 4, 0, "GDM: target layout must have 1..16 channels in total"},
        {6, 5, 12, 5, "GDM: target layout must have 1..16 channels in total"},
        {6, 5, 5, 5, "GDM: pixel with type 40 / state 2 does not fit in 5 type + 5 state channels"},
        {6, 5, 0, 11, "GDM: pixel with type 1 / state 0 does not fit in 0 type + 11 state channels"},
        {6, 5, 6, 1, "GDM: pixel with type 40 / state 2 does not fit in 6 type + 1 state channels"},
    };
    for (const Case& c : cases) {
        auto out = relayout_gdm(file, c.t0, c.s0, c.t1, c.s1);
        ASSERT_FALSE(out) << c.message;
        EXPECT_EQ(out.error().message(), c.message);
    }
}

TEST(GdmWholeMap, ThreadedPassesMatchChunkOrder) {
    // 2048 x 2048: big enough for the threaded passes. Pixels that do not fit sit in several
    // chunk rows; the error names the first in chunk order, as a single pass would.
    const GdmHeader h = gdm_layout(6, 5, {6, 11});
    auto pixel = [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        // Type 50 needs 6 bits. The remaining pixels have types below 20 and states below 32, so
        // these three alone can make the change to 5 + 5 channels fail.
        if ((x == 1500 && y == 1900) || (x == 40 && y == 700) || (x == 2000 && y == 33)) return 50u | (1u << 6);
        return ((x / 64 + y / 64) % 20) | (((x ^ y) % 32) << 6);
    };
    const std::string file = make_gdm(h, pixel);
    auto out = relayout_gdm(file, 6, 5, 5, 5);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "GDM: pixel with type 50 / state 1 does not fit in 5 type + 5 state channels");

    auto stats = gdm_stats(file, 6);
    ASSERT_TRUE(stats);
    std::vector<std::uint64_t> counts(64, 0);
    std::uint64_t total = 0;
    // The counts are made again from the sequential decoder, so the threaded statistics are
    // checked against a path that shares none of the splitting. The mask 63 is the 6 type
    // channels.
    for (std::uint32_t v : decode_sequential(file)) {
        ++counts[v & 63];
        ++total;
    }
    for (const TypeStat& t : stats->types) EXPECT_EQ(t.pixels, counts[t.type_index]);
    EXPECT_EQ(total, 2048u * 2048u);

    // The mask 0x7DF clears bit 5 and turns type 50 into 18. The map is then taken to 7 + 5
    // channels and back to 6 + 5, which must leave its pixels as they were.
    const std::string widened = make_gdm(h, [&](std::uint32_t x, std::uint32_t y) { return pixel(x, y) & 0x7DF; });
    auto re = relayout_gdm(widened, 6, 5, 7, 5);
    ASSERT_TRUE(re);
    auto again = relayout_gdm(*re, 7, 5, 6, 5);
    ASSERT_TRUE(again);
    EXPECT_EQ(decode_image(*again), decode_sequential(widened));
}

TEST(GdmWholeMap, AHeaderAloneSizesNoAllocation) {
    // A few bytes that claim a huge map, then one uniform chunk: each whole-map operation must
    // meet the missing chunks before it allocates anything the size of the map.
    const std::string one_chunk(2, '\0');
    // The side is 2^(7 + 8) = 32768, and at 4 bytes a pixel that makes 2^30 * 4 bytes. The single
    // two-byte record is valid, so an operation only fails when it looks for the second chunk.
    const std::string side_32768 = gdm_bang_header(7, 8, 8, 8, 1, {}) + one_chunk;  // 4 GiB of pixels
    const std::string side_2_31 = gdm_bang_header(23, 8, 8, 8, 1, {}) + one_chunk;
    const std::string chunks_2_40 = gdm_bang_header(40, 1, 8, 8, 1, {}) + one_chunk;  // 2^40 chunk rows
    // Renumbering 8 type channels needs a table of exactly 256 entries. A shorter one would be
    // refused for its size before the chunks were read.
    const std::uint32_t table[256] = {};
    // Generic, because the operations return results of different types. It turns each into its
    // error text, or into a fixed phrase that no case expects if the call succeeds.
    auto text = [](const auto& result) { return result ? std::string("no error") : result.error().message(); };
    struct Case {
        const char* name;
        std::function<std::string()> run;  // the error text
    };
    // Both resize cases ask for a factor of 8, from 2^31 to 2^28 and from 2^15 to 2^18. The error
    // expected is the missing data, not a refusal of the requested side.
    const Case cases[] = {
        {"whole image", [&] { return text(decode_gdm_image(side_32768)); }},
        {"statistics", [&] { return text(gdm_stats(chunks_2_40, 8)); }},
        {"re-layout", [&] { return text(relayout_gdm(chunks_2_40, 4, 4, 4, 4)); }},
        {"renumbering", [&] { return text(renumber_gdm_types(chunks_2_40, 8, table)); }},
        {"shrinking", [&] { return text(resize_gdm(side_2_31, std::uint64_t{1} << 28)); }},
        {"enlarging", [&] { return text(resize_gdm(side_32768, std::uint64_t{1} << 18)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The result is empty where allocations cannot be watched. The error text is then fetched
        // by a plain run, and the bound of 16 MiB is skipped.
        const auto largest = largest_allocation([&] { error = c.run(); });
        if (!largest) error = c.run();  // without the sanitizers only the answer is checked
        EXPECT_EQ(error, "GDM: truncated chunk data");
        if (largest) {
            EXPECT_LT(*largest, std::size_t{1} << 24);
        }
    }
}

TEST(GdmWholeMap, SidesAboveTheGamesAreRefusedBeforeTheImageIsReserved) {
    // Complete maps of empty chunks (two bytes each): 128 KiB that would decode to 4 GiB.
    auto empty_map = [](std::uint8_t dim_log2, std::uint8_t chunk_log2) {
        // There are 4^dim_log2 chunks of two bytes each, so the data takes 2 << (2 * dim_log2)
        // bytes: 131072 for dim_log2 8. No chunk is missing, so truncation cannot be what stops
        // these operations; the check of the side has to.
        return gdm_bang_header(dim_log2, chunk_log2, 8, 8, 1, {}) + std::string(std::size_t{2} << (2 * dim_log2), '\0');
    };
    const std::string side_32768 = empty_map(8, 7);
    const std::string side_4096 = empty_map(5, 7);
    auto text = [](const auto& result) { return result ? std::string("no error") : result.error().message(); };
    struct Case {
        const char* name;
        std::function<std::string()> run;  // the error text
        std::string says;
    };
    // When shrinking, the limit applies to the side of the source: 32768 is refused although the
    // target of 16384 would be allowed. A target above the limit is refused as an impossible
    // resize instead, with a message of its own.
    const Case cases[] = {
        {"whole image", [&] { return text(decode_gdm_image(side_32768)); },
         "GDM: the density map is 32,768 x 32,768 pixels, larger than the game's (16,384 x 16,384 at most)"},
        {"whole image, a smaller limit", [&] { return text(decode_gdm_image(side_4096, 2048)); },
         "GDM: the density map is 4,096 x 4,096 pixels, larger than the game's (2,048 x 2,048 at most)"},
        {"shrinking", [&] { return text(resize_gdm(side_32768, 16384)); },
         "GDM: the density map is 32,768 x 32,768 pixels, larger than the game's (16,384 x 16,384 at most)"},
        {"enlarging past the game's", [&] { return text(resize_gdm(side_4096, 32768)); },
         "GDM: cannot resize a 4096 px density map to 32768 px"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto largest = largest_allocation([&] { error = c.run(); });
        if (!largest) error = c.run();
        EXPECT_EQ(error, c.says);
        if (largest) {
            EXPECT_LT(*largest, std::size_t{1} << 24);
        }
    }
    // The game's own largest side still decodes.
    auto within = decode_gdm_image(side_4096, 4096);
    ASSERT_TRUE(within) << within.error().message();
    EXPECT_EQ(within->size(), std::size_t{4096} * 4096);
}

TEST(GdmRenumber, MapsIndicesThroughTheTable) {
    const GdmHeader h = gdm_layout(0, 2, {2, 6});
    // The type is the column and the state is the row, so one 4 x 4 chunk holds each pair of them
    // once.
    const std::string file = make_gdm(h, [](std::uint32_t x, std::uint32_t y) { return (y << 2) | x; });
    const std::vector<std::uint32_t> table = {0, 3, 0, 1};
    auto out = renumber_gdm_types(file, 2, table);
    ASSERT_TRUE(out);
    const auto px = decode_sequential(*out);
    for (std::uint32_t y = 0; y < 4; ++y) {
        // In row 3, type 0 keeps its state (12 stays 12), type 1 becomes 3 (13 becomes 15) and
        // type 3 becomes 1 (15 becomes 13). Type 2 is mapped to 0, and its pixel loses the state
        // as well: 14 becomes 0, not 12.
        EXPECT_EQ(px[y * 4 + 0], y << 2);
        EXPECT_EQ(px[y * 4 + 1], (y << 2) | 3);
        EXPECT_EQ(px[y * 4 + 2], 0u);
        EXPECT_EQ(px[y * 4 + 3], (y << 2) | 1);
    }
    struct Case {
        std::uint8_t t;
        std::vector<std::uint32_t> table;
        const char* message;
    };
    // The table must have exactly 2^t entries, 4 for 2 channels, and each new index must fit in
    // those channels. The table for 7 channels has the right 128 entries, so it is the 6-channel
    // map that makes the call fail.
    const Case cases[] = {
        {2, {9, 3, 0, 1}, "GDM: a new type index does not fit in the type channels"},
        {2, {0, 1, 2}, "GDM: cannot renumber 2 type channels of a 6 channel map"},
        {0, {0}, "GDM: cannot renumber 0 type channels of a 6 channel map"},
        {7, std::vector<std::uint32_t>(128, 0), "GDM: cannot renumber 7 type channels of a 6 channel map"},
    };
    for (const Case& c : cases) {
        auto bad = renumber_gdm_types(file, c.t, c.table);
        ASSERT_FALSE(bad) << c.message;
        EXPECT_EQ(bad.error().message(), c.message);
    }
}

TEST(GdmResize, EnlargesShrinksAndRefuses) {
    const GdmHeader h = gdm_layout(2, 3, {8});  // 32 px
    const std::string file = make_gdm(h, [](std::uint32_t x, std::uint32_t y) { return (x * 5 + y * 11) % 251; });
    // Asking for the side the map already has returns the input bytes as they are, trailing ones
    // included, so nothing is encoded again.
    auto same = resize_gdm(file + "zz", 32);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, file + "zz");

    auto big = resize_gdm(file, 128);
    ASSERT_TRUE(big);
    const auto src = decode_sequential(file);
    const auto px = decode_sequential(*big);
    ASSERT_EQ(px.size(), 128u * 128u);
    // Each source pixel covers a 4 x 4 block. ASSERT stops at the first difference, where EXPECT
    // could report up to 16384 of them.
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) ASSERT_EQ(px[y * 128 + x], src[(y / 4) * 32 + x / 4]);

    // 512 would be 16 times the side, 30 is no power of two and 4 is less than one chunk of 8
    // pixels. Zero has to be refused as well, with the same message.
    for (std::uint64_t bad : {std::uint64_t{512}, std::uint64_t{30}, std::uint64_t{4}, std::uint64_t{0}}) {
        auto r = resize_gdm(file, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "GDM: cannot resize a 32 px density map to " + std::to_string(bad) + " px");
    }

    // Shrinking by 2: a,b / b,a keeps a (met first); a,b / c,b keeps b.
    const std::string blocks = make_gdm(gdm_layout(1, 1, {8}), [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        static const std::uint32_t v[4][4] = {{1, 2, 1, 2}, {2, 1, 3, 2}, {5, 5, 0, 0}, {5, 5, 0, 0}};
        return v[y][x];
    });
    auto small = resize_gdm(blocks, 2);
    ASSERT_TRUE(small);
    EXPECT_EQ(decode_sequential(*small), (std::vector<std::uint32_t>{1, 2, 5, 0}));
}

TEST(GdmWholeMap, ThreadedImageDecodeMatchesTheRecords) {
    // 1024 x 1024 in chunks of 8 x 8, two 16-channel ranges: every bit width 0..16, raw and
    // palette forms (indices past the palette included) and values wider than their range, all
    // decoded by the threaded whole-image pass straight into place.
    const std::uint8_t dim = 7, cl = 3;
    const std::size_t cs = 8, per = 128, side = 1024, pixels = cs * cs;
    std::string file = gdm_bang_header(dim, cl, 8, 32, 2, {16});
    std::vector<std::uint32_t> expected(side * side);
    std::mt19937 rng(7);
    for (std::size_t c = 0; c < per * per; ++c) {
        std::uint32_t px[64] = {};
        for (unsigned k = 0; k < 2; ++k) {
            // The second range runs 5 widths ahead of the first, so the two records of a chunk
            // differ in depth.
            const auto b = static_cast<std::uint8_t>((c + 5 * k) % 17);
            // The form changes every 17 chunks, one full cycle of widths, so each nonzero width
            // turns up both as raw values and as palette indices.
            const bool palette = (c / 17 + k) % 2 == 1;
            std::vector<std::uint16_t> pal;
            // A record with b = 0 always gets a palette here, because its pixels take pal[0]
            // below. The count is 1 to 255, what the one-byte field can hold apart from 0.
            if (palette || b == 0)
                for (std::size_t e = 0, count = 1 + rng() % 255; e < count; ++e)
                    pal.push_back(static_cast<std::uint16_t>(rng()));
            std::vector<std::uint32_t> values(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                values[i] = b == 0 ? 0 : static_cast<std::uint32_t>(rng() & ((1u << b) - 1));
                std::uint32_t v = b == 0 ? pal[0] : values[i];
                // Indices are drawn from the full b bits, so with a short palette many point past
                // its end. Those pixels must decode to 0.
                if (b > 0 && !pal.empty()) v = values[i] < pal.size() ? pal[values[i]] : 0;
                px[i] |= v << (16 * k);
            }
            file += gdm_record(b, pal, values);
        }
        for (std::size_t i = 0; i < pixels; ++i)
            expected[((c / per) * cs + i / cs) * side + (c % per) * cs + i % cs] = px[i];
    }
    EXPECT_EQ(decode_sequential(file), expected);
    EXPECT_EQ(decode_image(file + "trailing"), expected);

    // Cut inside the last chunk rows: the whole-image pass stops with the sequential error.
    for (std::size_t cut : {file.size() - 1, file.size() / 2, std::size_t{20}}) {
        auto dec = GdmDecoder::create(std::string_view(file).substr(0, cut));
        ASSERT_TRUE(dec);
        std::vector<std::uint32_t> chunk(pixels);
        // Starts as true only to enter the loop. The loop leaves it holding the error, or false if
        // the cut had gone unnoticed, which the ASSERT below catches.
        Result<bool> got = true;
        while (got && *got) got = dec->next_chunk(chunk);
        ASSERT_FALSE(got);
        auto image = decode_gdm_image(std::string_view(file).substr(0, cut));
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message(), got.error().message());
    }
}

// A density map compared with the values of a new file made from them: the chunks that are the
// current file's byte for byte are not decoded, yet the count of changed pixels and the types held
// are those of comparing every pixel, on one worker and on several, and without the new file.
TEST(GdmCompare, ChunksAlikeInBothFilesCountAsDecoded) {
    struct Case {
        const char* what;
        std::uint8_t dim_log2;
        // Indices into the row-major image. The side is 1024 for dim_log2 5 and 256 for dim_log2
        // 3, so 0, 70, 256 * 100 + 5 and the last pixel fall in four different chunks of 32 x 32.
        std::vector<std::size_t> changed;  // pixels given another value
        // When false, the new file is encoded with max_bpp 6 in its header, so the two headers
        // differ although the pixels are nearly the same.
        bool same_header = true;
    };
    const Case cases[] = {
        {"nothing changed", 5, {}},
        {"one pixel", 5, {1024 * 500 + 300}},
        {"the first and the last pixel", 5, {0, 1024 * 1024 - 1}},
        {"a pixel of each of a few chunks", 3, {0, 70, 256 * 100 + 5, 256 * 255 + 255}},
        {"one pixel, a new file of another layout", 3, {256 * 40 + 40}, false},
    };
    for (const Case& c : cases) {
        const GdmHeader header = gdm_layout(c.dim_log2, 5, {4, 8});
        const std::uint64_t side = header.side();
        const std::uint32_t type_mask = 0xF;
        // Types 1-3 across the map; type 9 only in the first chunk.
        const std::string current = make_gdm(header, [](std::uint32_t x, std::uint32_t y) {
            return x < 4 && y < 4 ? 9u : (x / 40 + y / 50) % 3 + 1 + ((x + y) % 16 << 4);
        });
        std::vector<std::uint16_t> image(side * side);
        const std::vector<std::uint32_t> was = gdm_pixels(current);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint16_t>(was[i]);
        // Flips one type bit and one state bit. The value always changes, so the number of listed
        // pixels is the exact count expected, and it stays within the 8 channels.
        for (const std::size_t i : c.changed) image[i] = static_cast<std::uint16_t>(image[i] ^ 0x12);
        const std::string made = encode_gdm_image(c.same_header ? header : gdm_layout(c.dim_log2, 5, {4, 8}, 6), image);

        std::vector<std::uint8_t> held(type_mask + 1, 0);
        // Filled from the current file and not from the new image. If pixel 0 changes from type 9
        // to 11, type 9 must still be reported as held and 11 must not.
        for (const std::uint32_t v : was) held[v & type_mask] = 1;
        // The second round passes an empty view, meaning no new file. No chunk can then be skipped
        // as identical, and the answers must still be the same.
        for (const std::string_view new_file : {std::string_view(made), std::string_view()}) {
            auto compared = compare_gdm_image(current, new_file, std::span<const std::uint16_t>(image), type_mask);
            ASSERT_TRUE(compared) << c.what;
            EXPECT_EQ(compared->changed, c.changed.size()) << c.what;
            EXPECT_EQ(compared->types_held, held) << c.what;
        }
        // The same file made as rows: handed on piece by piece it is the file encoded whole, and
        // its chunks are compared where they lie.
        const GdmFileRows rows = encode_gdm_rows(c.same_header ? header : gdm_layout(c.dim_log2, 5, {4, 8}, 6),
                                                 std::span<const std::uint16_t>(image));
        std::string joined;
        // The sink returns an empty error code for each piece, which means success. write gives
        // back an error code too, so EXPECT_FALSE checks that there was none.
        EXPECT_FALSE(rows.write([&joined](std::string_view piece) {
            joined.append(piece);
            return std::error_code();
        }));
        // Compared as a bool so that a failure does not print two whole binary files.
        EXPECT_TRUE(joined == made) << c.what;
        EXPECT_EQ(rows.size(), made.size()) << c.what;
        auto compared = compare_gdm_rows(current, rows, std::span<const std::uint16_t>(image), type_mask);
        ASSERT_TRUE(compared) << c.what;
        EXPECT_EQ(compared->changed, c.changed.size()) << c.what;
        EXPECT_EQ(compared->types_held, held) << c.what;
    }
}
