/*
 * Checks GRLE layers at each level: the raw run-length stream, whole files, their PNG form,
 * density maps turned into PNGs, and channel counts read from an i3d. Inputs are built from
 * literal bytes or by helpers, then go through decode, encode and PNG conversion, and must come
 * back equal byte for byte or value for value. Routes that do the same job (whole image, file to
 * file, measured and written in pieces) are compared with each other, down to their error
 * messages. Tables of named cases drive the loops, so a failure prints which case broke. Tests
 * keep no state for each other and share only the small builder functions.
 */
#include "core/formats/grle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/picture/image.hpp"
#include "support/system/allocwatch.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/system/byte_string.hpp"

namespace vrn {
namespace {

using test::grle_file_from_runs;
using test::GrleRun;

using test::byte_string;

// The count comes first: repeat(4, 8) is four 8s. The parentheses matter, since vector{n, v} would
// make a vector of the two elements n and v.
std::vector<std::uint16_t> repeat(std::size_t n, std::uint16_t v) { return std::vector<std::uint16_t>(n, v); }

// Each part in braces is itself a vector of values, so {5, 3} adds the two pixels 5 and 3, and
// {256} adds one pixel of value 256, not 256 pixels.
std::vector<std::uint16_t> concat(std::initializer_list<std::vector<std::uint16_t>> parts) {
    std::vector<std::uint16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A header with every field given, for the refusal cases.
std::string raw_header(std::string_view magic, int version, int w256, int h256, int bpp, std::uint32_t length,
                       int reserved = 0) {
    // Bytes not set below stay 0. Nothing is checked, so a case can ask for a field no real file
    // has. The magic must be four characters, or the replacement would change the string's length
    // and shift the later offsets.
    std::string h(21, '\0');
    h.replace(0, 4, magic);
    h[4] = char(version);
    // Sides are stored in units of 256 pixels, low byte first: 1 is written 01 00 and means 256
    // pixels, while 65535 fills both bytes.
    h[6] = char(w256 & 0xFF);
    h[7] = char(w256 >> 8);
    h[10] = char(h256 & 0xFF);
    h[11] = char(h256 >> 8);
    h[12] = char(reserved);
    h[13] = char(bpp);
    // The stream length goes out low byte first: 259 becomes 03 01 00 00.
    for (int i = 0; i < 4; ++i) h[17 + i] = char((length >> (8 * i)) & 0xFF);
    return h;
}

// ---- the pixel stream ----

struct StreamCase {
    const char* name;
    std::string stream;
    std::uint8_t bpp;
    // The size of this vector is also the pixel count asked of the decoder, as the stream itself
    // carries none.
    std::vector<std::uint16_t> pixels;
};

TEST(GrleStream, DecodesThePairForms) {
    // A unit that differs from the next one is a single pixel, and the next unit starts the
    // following pair. Two equal units open a run, and the count after them holds the length less
    // 2: 05 05 0A is 10 + 2 = 12 pixels. A count unit at its maximum adds itself and goes on, so
    // FF FF 10 gives 255 + 255 + 16 + 2 = 528. A chain has to end in a smaller unit, if need be 0:
    // FF 00 gives 257.
    const StreamCase cases[] = {
        {"run of 12", byte_string({0x05, 0x05, 0x0A}), 1, repeat(12, 5)},
        {"singles then run", byte_string({0x05, 0x03, 0x08, 0x08, 0x02}), 1, concat({{5, 3}, repeat(4, 8)})},
        {"chained count", byte_string({0x01, 0x01, 0xFF, 0xFF, 0x10}), 1, repeat(528, 1)},
        {"chain ended by 0", byte_string({0x07, 0x07, 0xFF, 0x00}), 1, repeat(257, 7)},
        {"two-byte run", byte_string({0x64, 0x00, 0x64, 0x00, 0xEC, 0xEC}), 2, repeat(60654, 100)},
        {"two-byte singles", byte_string({0x2C, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}), 2, {300, 1, 1}},
        {"last single with its partner", byte_string({0x05, 0x05, 0x00, 0x09, 0x00}), 1, {5, 5, 9}},
    };
    for (const auto& c : cases) {
        // Filled with a value no case expects, so a pixel the decoder leaves unwritten shows up as
        // a mismatch.
        std::vector<std::uint16_t> out(c.pixels.size(), 0xBEEF);
        auto st = decode_grle_stream(c.stream, c.bpp, out);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        ASSERT_TRUE(st) << c.name << ": " << st.error().message();
        EXPECT_EQ(out, c.pixels) << c.name;
    }
}

TEST(GrleStream, RefusesDamagedStreams) {
    struct Damaged {
        const char* name;
        std::string stream;
        std::uint8_t bpp;
        // The pixels asked for, set apart from what the stream yields so that it can be too many
        // or too few.
        std::size_t count;
        const char* says;
    };
    // A last pixel needs a partner unit to show that it is no run, so 05 03 08 yields 5 and 3,
    // then stops at the lone 8. In 05 03 01 for one pixel, a single unit after the 5 would be its
    // partner. Two follow, and the message counts both as left over.
    const Damaged cases[] = {
        {"ends after a run", byte_string({0x05, 0x05, 0x0A}), 1, 13, "ends after 12 of 13 pixels"},
        {"lone last unit", byte_string({0x05, 0x03, 0x08}), 1, 3, "ends after 2 of 3 pixels"},
        {"empty", "", 1, 1, "ends after 0 of 1 pixels"},
        {"ends inside a chain", byte_string({0x05, 0x05, 0xFF}), 1, 1000, "ends inside a run"},
        {"run past the image", byte_string({0x05, 0x05, 0x0A}), 1, 11, "goes past the end"},
        {"bytes over after a run", byte_string({0x05, 0x05, 0x0A, 0x01}), 1, 12, "1 bytes are left over"},
        {"bytes over after a partner", byte_string({0x05, 0x03, 0x01}), 1, 1, "2 bytes are left over"},
        {"half a unit", byte_string({0x64, 0x00, 0x64}), 2, 1, "whole number of 2-byte units"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> out(c.count);
        auto st = decode_grle_stream(c.stream, c.bpp, out);
        ASSERT_FALSE(st) << c.name;
        EXPECT_NE(st.error().message().find(c.says), std::string::npos) << c.name << ": " << st.error().message();
        // The word is shared by all these refusals, whatever the detail, so it is checked apart
        // from the text of the case.
        EXPECT_NE(st.error().message().find("damaged"), std::string::npos) << c.name;
    }
}

// Run lengths around every boundary of the count chain, for both unit sizes.
std::vector<GrleRun> boundary_runs(std::uint8_t bpp, std::uint64_t total) {
    // The largest count unit, which is also the one that makes a chain go on.
    const std::uint64_t m = bpp == 1 ? 255 : 65535;
    const std::uint16_t hi = bpp == 1 ? 200 : 40000;
    // As counts hold the length less 2, m + 1 is the longest run with one count unit, m + 2 needs
    // the maximum followed by 0, and m + 3 the maximum followed by 1. The lengths near 2 * m
    // repeat this one link further. Neighbouring values differ, or two entries would merge into
    // one run and the file would no longer be the encoder's own form.
    std::vector<GrleRun> runs = {{1, 1},          {2, 2},          {3, 3}, {4, m}, {hi, m + 1},
                                 {5, m + 2},      {6, m + 3},      {7, 1}, {8, 1}, {9, 2 * m + 2},
                                 {10, 2 * m + 1}, {11, 2 * m + 3}, {0, 1}, {hi, 1}};
    // The runs above take 10 * m + 22 pixels: 2,572 with one byte, 655,372 with two. The total
    // must be well above that, because the subtractions below are unsigned and would wrap.
    std::uint64_t used = 0;
    for (const auto& r : runs) used += r.length;
    // Filler runs alternating, crossing row boundaries. The game's files never end in a run of one.
    std::uint16_t v = 20;
    // Stopping at 700 leaves between 370 and 700 pixels, so both closing runs get a positive
    // length.
    while (total - used > 700) {
        runs.push_back({v, 331});
        used += 331;
        v = v == 20 ? 21 : 20;
    }
    // The values 30 and 31 occur in no filler run, so neither closing run joins the one before it.
    runs.push_back({30, total - used - 2});
    runs.push_back({31, 2});
    return runs;
}

// Files written the game's way come back byte for byte through decode and encode, also through
// the PNG form.
TEST(GrleFile, CanonicalFilesComeBackByteForByte) {
    struct Layer {
        const char* name;
        std::uint32_t w, h;
        std::uint8_t bpp;
        // Must add up to w * h pixels, with neighbouring runs of different values.
        std::vector<GrleRun> runs;
    };
    std::vector<Layer> layers;
    layers.push_back({"farmland 1 byte", 512, 256, 1, test::runs_of(test::farmland_pixels(512, 256, 1))});
    layers.push_back({"farmland 2 bytes", 512, 512, 2, test::runs_of(test::farmland_pixels(512, 512, 2, 7))});
    layers.push_back({"chain boundaries 1 byte", 256, 1024, 1, boundary_runs(1, 256 * 1024)});
    layers.push_back({"chain boundaries 2 bytes", 1024, 1024, 2, boundary_runs(2, 1024 * 1024)});
    layers.push_back({"one value", 1024, 1024, 1, {{0, 1024 * 1024}}});
    // The value equals the chain unit here. The count is 65534, one below the maximum, so the
    // stream is two value units and a single count unit.
    layers.push_back({"one value, 2 bytes", 256, 256, 2, {{65535, 65536}}});
    // Several PNG bands, runs going on from one band into the next.
    layers.push_back({"farmland over bands", 2048, 1024, 1, test::runs_of(test::farmland_pixels(2048, 1024, 1, 4))});
    for (const auto& l : layers) {
        const std::string file = grle_file_from_runs(l.w, l.h, l.bpp, l.runs);
        auto image = decode_grle(file);
        ASSERT_TRUE(image) << l.name << ": " << image.error().message();
        EXPECT_EQ(image->width, l.w);
        EXPECT_EQ(image->height, l.h);
        EXPECT_EQ(image->bytes_per_pixel, l.bpp);
        // Pixels are checked before encoding again, so a decoder and encoder that err in matching
        // ways cannot hide behind an equal file.
        EXPECT_EQ(image->pixels, test::pixels_of(l.runs)) << l.name;

        auto again = encode_grle(*image);
        ASSERT_TRUE(again) << l.name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two large binary strings.
        EXPECT_TRUE(*again == file) << l.name;

        auto png = grle_image_to_png(*image);
        ASSERT_TRUE(png) << l.name;
        // The width in bytes has to be passed in, as the picture does not settle it: a grey PNG
        // can be read into a 2-byte layer as well.
        auto back = grle_image_from_png(*png, l.bpp);
        ASSERT_TRUE(back) << l.name << ": " << back.error().message();
        auto via_png = encode_grle(*back);
        ASSERT_TRUE(via_png);
        EXPECT_TRUE(*via_png == file) << l.name;

        // The converter's streamed paths, file to file, give the same bytes.
        auto streamed_png = grle_file_to_png(file);
        ASSERT_TRUE(streamed_png) << l.name;
        // Compares the PNG bytes themselves, not just the pixels, so both routes have to write the
        // picture in the same way.
        EXPECT_TRUE(*streamed_png == *png) << l.name;
        auto streamed_back = grle_file_from_png(*png, l.bpp);
        ASSERT_TRUE(streamed_back) << l.name;
        EXPECT_TRUE(*streamed_back == file) << l.name;
    }
}

// The file measured, then written piece by piece as it is encoded: each call's bytes.
std::vector<std::string> written_in_pieces(std::uint32_t width, std::uint32_t height, std::uint8_t bpp,
                                           const GrleValueSpan& values, std::size_t skip = 0) {
    // Measuring comes first because its result is the header that the writer takes, along with the
    // same values.
    auto header = measure_grle_values(width, height, bpp, values);
    // EXPECT with an early return stands in for ASSERT, which gtest allows only in functions
    // returning void. A failure gives an empty list, which the caller's comparison then reports.
    EXPECT_TRUE(header);
    if (!header) return {};
    std::vector<std::string> calls;
    // A true result would mean an error. The callback returns an empty error_code to let the
    // writing go on, and copies each piece so the calls can be compared one by one later.
    EXPECT_FALSE(write_grle_values(
        *header, values,
        [&calls](std::string_view piece) {
            calls.emplace_back(piece);
            return std::error_code();
        },
        skip));
    return calls;
}

// Starting past the last call gives an empty string, which is what a write that skips all its
// calls should produce.
std::string joined(const std::vector<std::string>& calls, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < calls.size(); ++i) out += calls[i];
    return out;
}

// A large layer's file measured and written in pieces is the file encoded whole, byte for byte:
// runs that cross a piece, runs long enough for chain units in either width, noise, and a last
// pixel alone. A write resumed at any of its calls (the header, the first, a middle and the last
// piece, or past the end) hands exactly the bytes from there on.
TEST(GrleFile, WrittenInPiecesIsTheWholeEncoding) {
    constexpr std::uint32_t width = 1024;
    constexpr std::uint32_t height = 1536;  // three pieces of pixels
    const std::size_t n = std::size_t{width} * height;
    // One value throughout, so a single run stays open from the first piece to the last.
    std::vector<std::uint16_t> flat(n, 7), crossing(n), noisy(n), blocks(n);
    for (std::size_t i = 0; i < n; ++i) {
        // With n = 1,572,864 a piece is 524,288 pixels. The run of 1s is 786,332 long and crosses
        // the first piece's end. The 70,100 pixels of 2 need a chain even with two-byte units, as
        // 70,098 is above 65,535. The rest changes at each pixel.
        crossing[i] = static_cast<std::uint16_t>(i < (n / 2 - 100) ? 1 : i < n / 2 + 70000 ? 2 : i % 3);
        noisy[i] = static_cast<std::uint16_t>((i * 2654435761u >> 13) % 5);
        // Blocks of 300 pixels alternate between 0 and 1, and each seventh pixel is raised by 9,
        // which cuts the blocks into runs of at most six.
        blocks[i] = static_cast<std::uint16_t>(i / 300 % 2 + (i % 7 == 0 ? 9 : 0));
    }
    std::vector<std::uint16_t> alone = flat;
    // The long run ends one pixel early, so the last pixel is a single that needs a partner unit
    // after it.
    alone.back() = 8;
    const std::pair<const char*, const std::vector<std::uint16_t>*> pictures[] = {{"one value", &flat},
                                                                                  {"runs across pieces", &crossing},
                                                                                  {"noise", &noisy},
                                                                                  {"blocks and spots", &blocks},
                                                                                  {"last pixel alone", &alone}};
    for (const auto& [name, pixels] : pictures) {
        for (const std::uint8_t bpp : {1, 2}) {
            const std::string whole = encode_grle(GrleImage{width, height, bpp, *pixels}).value();
            const std::span<const std::uint16_t> values(*pixels);
            const auto calls = written_in_pieces(width, height, bpp, values);
            // Asserted, as the resumed writes below are judged against these calls and would mean
            // nothing if the full write were already wrong.
            ASSERT_EQ(joined(calls), whole) << name << ", " << int{bpp} << " bytes";
            // The number of calls is pinned for the noise only. The other pictures are held to
            // their bytes, however the writer splits them.
            if (pixels == &noisy) {
                EXPECT_EQ(calls.size(), 4u) << "the header and three pieces";
            }
            // Call 0 is the header, so a skip of 1 leaves out just that. The last two rounds skip
            // as many calls as there are and one more, and both must write nothing.
            for (std::size_t skip = 0; skip <= calls.size() + 1; ++skip) {
                EXPECT_EQ(joined(written_in_pieces(width, height, bpp, values, skip)), joined(calls, skip))
                    << name << ", " << int{bpp} << " bytes, " << skip << " calls left out";
            }
            // No value in these pictures is above 10, so narrowing to bytes loses nothing, and
            // 8-bit input has to give the same file as 16-bit input.
            const std::vector<std::uint8_t> narrow(pixels->begin(), pixels->end());
            if (bpp == 1) {
                const std::span<const std::uint8_t> bytes(narrow);
                EXPECT_EQ(joined(written_in_pieces(width, height, bpp, bytes)), whole) << name;
                EXPECT_EQ(joined(written_in_pieces(width, height, bpp, bytes, 2)), joined(calls, 2)) << name;
            }
        }
    }
    // What encoding refuses, measuring refuses the same way.
    std::vector<std::uint16_t> wide(n, 1);
    // 300 fits the 16-bit input but not a layer of one byte a pixel, so the refusal comes from the
    // value and not from its type.
    wide[5] = 300;
    EXPECT_EQ(measure_grle_values(width, height, 1, std::span<const std::uint16_t>(wide)).error().message(),
              encode_grle(GrleImage{width, height, 1, wide}).error().message());
}

TEST(GrleFile, EncodeThenDecodeGivesThePixels) {
    struct Picture {
        const char* name;
        std::uint8_t bpp;
        std::vector<std::uint16_t> pixels;  // 256 x 256
    };
    std::vector<std::uint16_t> alternating(65536), ends_single = repeat(65536, 4), all_top = repeat(65536, 255);
    // No two neighbours are equal, so this is all single pixels, with the smallest and largest
    // two-byte values side by side.
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = std::uint16_t(i % 2 ? 65535 : 0);
    // With 0 as the last value, a fixed partner of 0 would read as the start of a run. The next
    // picture, ending in 1, rules out a fixed partner of 1.
    ends_single.back() = 0;  // the partner unit must differ from the last value
    std::vector<std::uint16_t> ends_single_one = repeat(65536, 0);
    ends_single_one.back() = 1;
    // Runs of two take three units for two pixels, the most a stream needs.
    std::vector<std::uint16_t> pairs(65536);
    // Each run is written as value, value, 0, so 65,536 pixels become 98,304 units. An output
    // buffer sized at one unit a pixel would be too small.
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = std::uint16_t(i / 2 % 2);
    std::vector<std::uint16_t> one_pair = alternating;
    one_pair[1] = one_pair[0];
    const Picture pictures[] = {
        {"runs of two", 1, pairs},
        {"runs of two, 2 bytes", 2, pairs},
        {"one run of two among single pixels", 2, one_pair},
        {"alternating, 2 bytes", 2, alternating},
        {"last pixel alone, value 0", 1, ends_single},
        {"last pixel alone, value 1", 1, ends_single_one},
        {"all 255", 1, all_top},
        {"farmland", 2, test::farmland_pixels(256, 256, 2, 3)},
    };
    for (const auto& p : pictures) {
        const GrleImage image{256, 256, p.bpp, p.pixels};
        auto file = encode_grle(image);
        ASSERT_TRUE(file) << p.name;
        auto back = decode_grle(*file);
        ASSERT_TRUE(back) << p.name << ": " << back.error().message();
        EXPECT_EQ(back->pixels, p.pixels) << p.name;
        // Encoded row by row from a PNG, runs across rows and the last pixel's partner included.
        auto from_png = grle_file_from_png(grle_image_to_png(image).value(), p.bpp);
        ASSERT_TRUE(from_png) << p.name;
        EXPECT_TRUE(*from_png == *file) << p.name;
        // Encoded from 32-bit values, as a painted layer is.
        const std::vector<std::uint32_t> wide(p.pixels.begin(), p.pixels.end());
        auto from_values = encode_grle_values(256, 256, p.bpp, wide);
        ASSERT_TRUE(from_values) << p.name;
        EXPECT_TRUE(*from_values == *file) << p.name;
        EXPECT_EQ(joined(written_in_pieces(256, 256, p.bpp, wide)), *file) << p.name;
    }
    // 32-bit values are refused where they do not fit the bytes a pixel.
    std::vector<std::uint32_t> over(65536, 1);
    // 65536 is the first value past two bytes and 256 the first past one. Cutting either down to
    // its layer's width would silently store 0.
    over[9] = 65536;
    EXPECT_EQ(encode_grle_values(256, 256, 2, over).error().message(),
              "The value 65536 does not fit a layer of 2 bytes a pixel.");
    over[9] = 256;
    EXPECT_EQ(encode_grle_values(256, 256, 1, over).error().message(),
              "The value 256 does not fit a layer of 1 byte a pixel.");
}

TEST(GrleFile, RefusesDamagedFiles) {
    // 256 x 256 of one value: "v v" and 65534 as a chain.
    const std::string stream = grle_file_from_runs(256, 256, 1, std::vector<GrleRun>{{0, 65536}}).substr(21);
    const auto len = static_cast<std::uint32_t>(stream.size());
    // Shows that the handmade header and this stream decode together, so each refusal below comes
    // from the one thing its case changes.
    ASSERT_TRUE(decode_grle(raw_header("GRLE", 1, 1, 1, 1, len) + stream));

    struct Damaged {
        const char* name;
        std::string file;
        const char* says;
    };
    // The truncated case lowers the announced length too, so it passes the length check and fails
    // in the stream, where the closing FE is gone. Two-byte units fail because 259 is odd. A width
    // of 2 asks for 512 x 256 = 131,072 pixels, twice what the run gives.
    const Damaged cases[] = {
        {"shorter than the header", raw_header("GRLE", 1, 1, 1, 1, 0).substr(0, 20), "too short"},
        {"no magic", raw_header("GRLF", 1, 1, 1, 1, len) + stream, "not a GRLE file"},
        {"other version", raw_header("GRLE", 2, 1, 1, 1, len) + stream, "version 2"},
        {"no width", raw_header("GRLE", 1, 0, 1, 1, len) + stream, "size of 0 x 256"},
        {"no height", raw_header("GRLE", 1, 1, 0, 1, len) + stream, "size of 256 x 0"},
        {"three bytes a pixel", raw_header("GRLE", 1, 1, 1, 3, len) + stream, "3 bytes a pixel"},
        {"no bytes a pixel", raw_header("GRLE", 1, 1, 1, 0, len) + stream, "0 bytes a pixel"},
        {"reserved field set", raw_header("GRLE", 1, 1, 1, 1, len, 1) + stream, "always 0"},
        {"length too large", raw_header("GRLE", 1, 1, 1, 1, len + 1) + stream, "announces"},
        {"length too small", raw_header("GRLE", 1, 1, 1, 1, len - 1) + stream, "announces"},
        {"truncated", raw_header("GRLE", 1, 1, 1, 1, len - 1) + stream.substr(0, len - 1), "ends inside a run"},
        {"too small for its header's size", raw_header("GRLE", 1, 2, 1, 1, len) + stream, "ends after 65536 of 131072"},
        {"2-byte header over 1-byte data", raw_header("GRLE", 1, 1, 1, 2, len) + stream, "damaged"},
        // The size fields at their largest: refused from the stream, before any allocation.
        {"huge size, tiny data", raw_header("GRLE", 1, 65535, 65535, 2, 6) + byte_string({0, 0, 0, 0, 10, 0}),
         "ends after 12 of"},
    };
    for (const auto& c : cases) {
        auto image = decode_grle(c.file);
        ASSERT_FALSE(image) << c.name;
        EXPECT_NE(image.error().message().find(c.says), std::string::npos) << c.name << ": " << image.error().message();
        auto png = grle_file_to_png(c.file);
        ASSERT_FALSE(png) << c.name;
        // The decoder, the direct PNG conversion and the plain check have to refuse with the same
        // message, so a user sees one answer whichever is called.
        EXPECT_EQ(png.error().message(), image.error().message()) << c.name;
        auto checked = check_grle(c.file);
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().message(), image.error().message()) << c.name;
    }
}

TEST(GrleFile, SidesAboveTheGamesAreRefusedBeforeThePixelsAreAllocated) {
    // Valid files of one run each: a few kilobytes that would decode to gigabytes.
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint8_t bpp;
        // Passed in by the case, so that a limit of 512 shows the check follows the argument and
        // not just the default constant.
        std::uint32_t max_side;
        const char* says;  // empty: decodes
    };
    // 16,640 is 16,384 + 256, the next side a header can express, and it is tried on each axis
    // alone. A side of exactly 16,384 is still accepted.
    const Case cases[] = {
        {32768, 32768, 2, kGameLayerMaxSide,
         "The GRLE layer is 32,768 x 32,768 pixels, larger than the game's layers (16,384 x 16,384 at most), so it was not "
         "read."},
        {16640, 256, 1, kGameLayerMaxSide, "16,640 x 256 pixels"},
        {256, 16640, 1, kGameLayerMaxSide, "256 x 16,640 pixels"},
        {1024, 1024, 1, 512, "1,024 x 1,024 pixels, larger than the game's layers (512 x 512 at most)"},
        {16384, 256, 1, kGameLayerMaxSide, ""},
    };
    for (const Case& c : cases) {
        const std::uint64_t count = std::uint64_t{c.width} * c.height;
        // One run keeps the file small however large the layer: 32,768 x 32,768 pixels of two
        // bytes would take 2 GiB, while the chain for them is about 32 KiB.
        const std::string file = grle_file_from_runs(c.width, c.height, c.bpp, std::vector<GrleRun>{{7, count}});
        std::optional<Result<GrleImage>> image;
        // The result is handed out through the captured optional, because the call itself returns
        // the size of the largest allocation, or nothing where that cannot be measured.
        const auto largest = test::largest_allocation([&] { image = decode_grle(file, c.max_side); });
        if (!largest) image = decode_grle(file, c.max_side);  // without the sanitizers only the answer is checked
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        if (*c.says == '\0') {
            ASSERT_TRUE(*image) << (*image).error().message();
            EXPECT_EQ((*image)->pixels.size(), count);
            continue;
        }
        ASSERT_FALSE(*image);
        EXPECT_NE((*image).error().message().find(c.says), std::string::npos) << (*image).error().message();
        if (largest) {
            // Allows a copy of the file and 1 MiB besides, far below the pixel buffer of the
            // largest case, so allocating before the size check would fail here.
            EXPECT_LT(*largest, file.size() + (std::size_t{1} << 20));
        }
    }
}

TEST(GrleFile, DeclaredSizeNeedsTheHeaderOnly) {
    const std::string file = grle_file_from_runs(512, 768, 2, std::vector<GrleRun>{{3, 512 * 768}});
    // Only the header is passed, so the call cannot depend on the stream or compare its length
    // with the announced one.
    const auto size = grle_declared_size(file.substr(0, kGrleHeaderSize));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 512u);
    EXPECT_EQ(size->height, 768u);
    EXPECT_EQ(size->bytes_per_pixel, 2);
    // One byte less than a header is refused, as is a full file whose magic is wrong.
    EXPECT_FALSE(grle_declared_size(file.substr(0, kGrleHeaderSize - 1)));
    EXPECT_FALSE(grle_declared_size("GRLF" + file.substr(4)));
}

TEST(GrleFile, EncodeRefusesWhatNoHeaderCanHold) {
    struct Bad {
        const char* name;
        GrleImage image;
        const char* says;
    };
    // Each image breaks one rule where it can: the value above a byte comes after 65,535 zeros, so
    // the count is right and only the value is at fault. An empty image is refused by its sides,
    // although 0 is divisible by 256.
    const Bad cases[] = {
        {"side not a multiple of 256", {300, 256, 1, repeat(300 * 256, 0)}, "multiples of 256"},
        {"no pixels", {0, 0, 1, {}}, "multiples of 256"},
        {"value above a byte", {256, 256, 1, concat({repeat(65535, 0), {256}})}, "The value 256"},
        {"pixel count off", {256, 256, 1, repeat(100, 0)}, "do not match"},
        {"three bytes a pixel", {256, 256, 3, repeat(65536, 0)}, "not a GRLE layout"},
    };
    for (const auto& c : cases) {
        auto file = encode_grle(c.image);
        ASSERT_FALSE(file) << c.name;
        EXPECT_NE(file.error().message().find(c.says), std::string::npos) << c.name << ": " << file.error().message();
    }
}

TEST(GrleHeader, ChannelsGiveBytesAPixel) {
    // Tested on both sides of each limit: 1 to 8 channels take one byte, 9 to 16 take two, and
    // counts outside that range have no layout.
    EXPECT_EQ(grle_bytes_for_channels(0), std::nullopt);
    EXPECT_EQ(grle_bytes_for_channels(1), 1);
    EXPECT_EQ(grle_bytes_for_channels(8), 1);
    EXPECT_EQ(grle_bytes_for_channels(9), 2);
    EXPECT_EQ(grle_bytes_for_channels(16), 2);
    EXPECT_EQ(grle_bytes_for_channels(17), std::nullopt);
}

// ---- the PNG form ----

TEST(GrlePng, ReadsEveryColourTypeByTheLayerForm) {
    // Pixel 0 and the last pixel get p0, pixel 1 gets p1, the rest 0.
    struct Form {
        const char* name;
        unsigned channels;
        // Samples of one pixel in channel order. Only the first `channels` entries are used, and
        // the rest are zero.
        std::uint8_t p0[4];
        std::uint8_t p1[4];
        std::uint16_t v0, v1;
    };
    // A colour pixel stands for red + 256 * green + 65536 * blue, so (1, 2, 0) is 513. Pixel 1 of
    // the RGBA form has alpha 0 and still reads as 200, so transparency must not change the value.
    const Form forms[] = {
        {"grey", 1, {7}, {200}, 7, 200},
        {"RGB", 3, {1, 2, 0}, {200, 0, 0}, 1 + 2 * 256, 200},
        {"RGBA, alpha dropped", 4, {1, 2, 0, 9}, {200, 0, 0, 0}, 1 + 2 * 256, 200},
    };
    for (const auto& f : forms) {
        // Interlaced pictures store their pixels in another order, so the first and last pixels
        // would land elsewhere if the passes were not put back together.
        for (bool interlaced : {false, true}) {
            std::vector<std::uint8_t> samples(256 * 256 * f.channels, 0);
            std::copy_n(f.p0, f.channels, samples.begin());
            std::copy_n(f.p1, f.channels, samples.begin() + f.channels);
            std::copy_n(f.p0, f.channels, samples.end() - f.channels);
            const std::string png = test::make_sample_png(256, 256, f.channels, samples, interlaced);
            auto image = grle_image_from_png(png, 2);
            ASSERT_TRUE(image) << f.name << ": " << image.error().message();
            EXPECT_EQ(image->pixels[0], f.v0) << f.name << interlaced;
            EXPECT_EQ(image->pixels[1], f.v1) << f.name << interlaced;
            EXPECT_EQ(image->pixels[2], 0) << f.name << interlaced;
            EXPECT_EQ(image->pixels.back(), f.v0) << f.name << interlaced;
            // The route from PNG to file has to match decoding to an image and encoding that, for
            // interlaced input as well.
            EXPECT_TRUE(grle_file_from_png(png, 2).value() == encode_grle(*image).value()) << f.name << interlaced;
            EXPECT_EQ(*png_is_grey8(png), f.channels == 1) << f.name;
        }
    }
    // Grey with alpha is no 8-bit grey PNG: grey 7 reads as RGB (7, 7, 7), too wide for a layer.
    std::vector<std::uint8_t> grey_alpha(256 * 256 * 2, 0);
    // 7 + 7 * 256 + 7 * 65536 is 460551, the number the message must name. It is above 65535, so
    // even a 2-byte layer cannot hold it.
    grey_alpha[0] = 7;
    auto image = grle_image_from_png(test::make_sample_png(256, 256, 2, grey_alpha), 2);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().message().find("value 460551 at pixel (0, 0)"), std::string::npos)
        << image.error().message();
}

TEST(GrlePng, RefusesPicturesNoLayerCanHold) {
    std::vector<std::uint8_t> rgb(256 * 256 * 3, 0);
    // Pixel 1000 of rows 256 wide is 3 * 256 + 232, hence (232, 3), and offset 1 is its green
    // sample, worth 256.
    rgb[3 * 1000 + 1] = 1;  // pixel (232, 3) = 256
    const std::string wide = test::make_sample_png(256, 256, 3, rgb);
    // Undone before the next picture is made, or the reader would meet both pixels and the case
    // would not be about one value.
    rgb[3 * 1000 + 1] = 0;
    rgb[3 * 5 + 2] = 1;  // pixel (5, 0) = 65536
    const std::string wider = test::make_sample_png(256, 256, 3, rgb);
    const std::string odd = test::make_sample_png(300, 256, 1, std::vector<std::uint8_t>(300 * 256));
    std::vector<std::uint8_t> grey(256 * 256, 0);
    grey[256 + 9] = 4;  // pixel (9, 1)
    const std::string four = test::make_sample_png(256, 256, 1, grey);
    struct Bad {
        const char* name;
        std::string png;
        std::uint8_t bpp;
        // Empty means the limit comes from the bytes a pixel alone.
        std::optional<std::uint32_t> channels;
        const char* says;
    };
    const Bad cases[] = {
        {"256 in a 1-byte layer",
         wide,
         1,
         {},
         "value 256 at pixel (232, 3), but a layer of 1 byte a pixel holds values up to 255"},
        {"65536 in a 2-byte layer", wider, 2, {}, "value 65536 at pixel (5, 0)"},
        // Where channels are given they set the limit, not the bytes that store them.
        {"256 in 8 channels", wide, 1, 8,
         "value 256 at pixel (232, 3), but a layer of 8 channels holds values up to 255"},
        {"4 in 2 channels", four, 1, 2, "value 4 at pixel (9, 1), but a layer of 2 channels holds values up to 3"},
        {"channels of another layout", four, 1, 9, "9 channels is not a GRLE layout of 1 byte a pixel."},
        {"side not a multiple of 256", odd, 1, {}, "300 x 256"},
        {"not a PNG", "GRLE and more", 1, {}, "The PNG could not be read"},
        {"cut short", wide.substr(0, wide.size() / 2), 2, {}, "The PNG could not be read"},
    };
    for (const auto& c : cases) {
        auto image = grle_image_from_png(c.png, c.bpp, c.channels);
        ASSERT_FALSE(image) << c.name;
        EXPECT_NE(image.error().message().find(c.says), std::string::npos) << c.name << ": " << image.error().message();
        auto file = grle_file_from_png(c.png, c.bpp, c.channels);
        ASSERT_FALSE(file) << c.name;
        // Reading into an image and converting straight to a file must give the same refusal,
        // including the pixel position named in it.
        EXPECT_EQ(file.error().message(), image.error().message()) << c.name;
    }
    // A picture wider than the game's layers is refused before its pixels are allocated.
    const std::string too_wide = test::make_sample_png(16640, 256, 1, std::vector<std::uint8_t>(16640 * 256));
    auto refused = grle_image_from_png(too_wide, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message(),
        "The PNG is 16,640 x 256 pixels, larger than the game's layers (16,384 x 16,384 at most), so no GRLE was made "
        "from it.");
    // Raising the side limit lets the same picture through, so its width was the only ground for
    // the refusal.
    EXPECT_TRUE(grle_image_from_png(too_wide, 1, std::nullopt, 16640));
    // The same wide picture fits a 2-byte layer, and one of 9 channels.
    EXPECT_TRUE(grle_image_from_png(wide, 2));
    // Nine channels hold values up to 511, so 256 fits, where eight channels stop at 255.
    EXPECT_TRUE(grle_image_from_png(wide, 2, 9));
}

TEST(GrlePng, WritesGreyForOneByteAndRgbForTwo) {
    GrleImage one{256, 256, 1, test::farmland_pixels(256, 256, 1)};
    GrleImage two{256, 256, 2, test::farmland_pixels(256, 256, 2)};
    auto png1 = grle_image_to_png(one);
    auto png2 = grle_image_to_png(two);
    ASSERT_TRUE(png1 && png2);
    EXPECT_TRUE(*png_is_grey8(*png1));
    EXPECT_FALSE(*png_is_grey8(*png2));
    // Values of 24 bits go to RGB; more do not fit.
    const std::vector<std::uint32_t> values = {0xFFFFFF, 0x1000000};
    EXPECT_TRUE(encode_layer_png(1, 1, std::span(values).first(1), false));
    auto too_wide = encode_layer_png(2, 1, values, false);
    ASSERT_FALSE(too_wide);
    EXPECT_NE(too_wide.error().message().find("16777216 at pixel (1, 0)"), std::string::npos);
}

// The picture's values as the program's own PNG reader sees them.
std::vector<std::uint32_t> png_values(const std::string& png, bool grey) {
    // The PNG has to be decodable, as the result is taken without a check. Decoding to RGBA gives
    // four samples a pixel whatever the file's colour type.
    const Rgba8Image rgba = decode_png_rgba(png).value();
    std::vector<std::uint32_t> values(std::size_t(rgba.width) * rgba.height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t* p = rgba.pixels.data() + 4 * i;
        // A grey picture repeats its value in red, green and blue, so only one sample may be read.
        // Otherwise the value is put together with red lowest: (1, 2, 0) gives 513.
        values[i] = grey ? p[0] : p[0] | p[1] << 8 | p[2] << 16;
    }
    return values;
}

TEST(GrlePng, DensityMapsGoStraightToTheirPicture) {
    struct Map {
        const char* name;
        GdmHeader header;
        // Whether the picture should be 8-bit grey, which also tells png_values how to put the
        // samples together again.
        bool grey;
    };
    const Map maps[] = {
        {"5 channels, grey", test::gdm_layout(2, 5, {5}), true},
        {"12 channels in two ranges, over several bands", test::gdm_layout(5, 5, {8, 12}), false},
        {"24 channels", test::gdm_layout(1, 6, {12, 24}), false},
        {"28 channels, values within 24 bits", test::gdm_layout(1, 4, {14, 28}), false},
    };
    for (const auto& m : maps) {
        // Keeps the values within the map's channels, 31 for 5 and 4095 for 12, and never above 24
        // bits, so the map of 28 channels still fits an RGB picture.
        const std::uint32_t mask = m.header.num_channels >= 24 ? 0xFFFFFFu : (1u << m.header.num_channels) - 1;
        const std::string gdm = test::make_gdm(m.header, [mask](std::uint32_t x, std::uint32_t y) {
            // Blocks 7 wide and 5 high with a small ripple on top, so the map has both repeated
            // and changing values and no row or column order can be swapped unnoticed.
            return (x / 7 * 131 + y / 5 * 977 + (x * y) % 3) & mask;
        });
        auto png = gdm_file_to_png(gdm);
        ASSERT_TRUE(png) << m.name << ": " << png.error().message();
        EXPECT_EQ(*png_is_grey8(*png), m.grey) << m.name;
        EXPECT_EQ(png_values(*png, m.grey), decode_gdm_image(gdm).value()) << m.name;
    }
    // Failures are those of the whole-image path: the decoder's first, then a value too wide.
    const GdmHeader wide = test::gdm_layout(1, 4, {14, 28});
    // One column holds 1 << 25, which 28 channels can store but 24 bits of colour cannot, so
    // decoding works and only the picture is refused.
    const std::string too_wide =
        test::make_gdm(wide, [](std::uint32_t x, std::uint32_t) { return x == 9 ? 1u << 25 : 0u; });
    const std::string fine =
        test::make_gdm(test::gdm_layout(3, 5, {8, 12}), [](std::uint32_t x, std::uint32_t) { return x; });
    // The three inputs fail at different stages: a value too wide, a map cut off after two thirds,
    // and only its first 12 bytes.
    for (const std::string& bad : {too_wide, fine.substr(0, fine.size() * 2 / 3), fine.substr(0, 12)}) {
        auto png = gdm_file_to_png(bad);
        ASSERT_FALSE(png);
        auto values = decode_gdm_image(bad);
        const auto header = parse_gdm_header(bad);
        // The header is read only when the values decoded, since for the shortest input there may
        // be no header to take the side from.
        const std::string expected =
            values ? encode_layer_png(std::uint32_t(header->side()), std::uint32_t(header->side()), *values, false)
                         .error()
                         .message()
                   : values.error().message();
        EXPECT_EQ(png.error().message(), expected);
    }
}

// ---- channels from the map i3d ----

TEST(GrleI3d, FindsTheInfoLayerOfAFile) {
    // The raw string keeps the backslash in the second path as it stands. The commented-out layer
    // also names file 4 with 3 channels, so a search through the plain text would find the wrong
    // count.
    const std::string i3d = R"(<?xml version="1.0"?>
<i3D name="map">
  <Files>
    <File fileId="4" filename="data/infoLayer_farmlands.png"/>
    <File fileId="5" filename="data\Infolayer_Tipcollision.GRLE"/>
    <File fileId="6" filename="data/infoLayer_bad.grle"/>
    <File fileId="7" filename="data/unused.grle"/>
  </Files>
  <Scene>
    <TerrainTransformGroup>
      <Layers>
        <!-- <InfoLayer name="old" fileId="4" numChannels="3"/> -->
        <InfoLayer name="farmlands" fileId="4" numChannels=" +9 "/>
        <InfoLayer name="tipCollision" fileId=" 5 " numChannels="1"/>
        <InfoLayer name="bad" fileId="6" numChannels="4.0"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>)";
    struct Case {
        const char* file;
        std::optional<std::uint32_t> channels;
    };
    // Files match by name without folder, letter case or extension, so a .grle finds the entry
    // listed as .png. Spaces and a plus sign around a number are accepted, but 4.0 is not a whole
    // number and gives no count. A file no layer uses and one not listed give none either.
    const Case cases[] = {
        {"infoLayer_farmlands.grle", 9},      {"INFOLAYER_FARMLANDS.grle", 9}, {"infolayer_tipcollision.grle", 1},
        {"infoLayer_bad.grle", std::nullopt}, {"unused.grle", std::nullopt},   {"missing.grle", std::nullopt},
    };
    for (const auto& c : cases) {
        // The outer result tells whether the XML could be read, and the optional inside whether a
        // count was found. Finding none is a success, not an error.
        auto channels = i3d_info_layer_channels(i3d, "map.i3d", c.file);
        ASSERT_TRUE(channels) << c.file;
        EXPECT_EQ(*channels, c.channels) << c.file;
    }
    // Unclosed elements make the document unreadable, and the error has to name the i3d passed in,
    // so the user knows which file to look at.
    auto broken = i3d_info_layer_channels("<i3D><Files>", "map.i3d", "x.grle");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message().find("map.i3d"), std::string::npos);
}

}  // namespace
}  // namespace vrn
