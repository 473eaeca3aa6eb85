/*
 * Checks an encoder that writes a PNG in bands of rows, possibly on several threads. A synthetic
 * picture goes in through a callback that copies the rows asked for, and the finished file is read
 * back by a small zlib reader, by libspng and by the RGBA decoder beside it, each compared with
 * the samples. Other tests hold the encoder to its calling rules: which rows it asks for, in which
 * order, how often, and what happens when the callback fails or the size is zero. Callbacks that
 * record something take a mutex, since bands can be asked for at the same time.
 */
#include "core/formats/picture/pngbands.hpp"

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/formats/picture/image.hpp"

namespace vrn {
namespace {

// Samples with flat areas, edges and noise, so that bands compress to different lengths.
std::vector<std::uint8_t> sample_picture(std::uint32_t width, std::uint32_t height, unsigned channels) {
    // The size is computed in size_t, so a large width times height does not wrap in 32 bits.
    std::vector<std::uint8_t> samples(std::size_t(width) * height * channels);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t pixel = i / channels;
        const std::size_t x = pixel % width;
        const std::size_t y = pixel / width;
        // The generator steps for flat samples too, so a noisy value depends only on its index.
        // The fixed seed gives the same picture in every run.
        noise = noise * 1103515245u + 12345u;
        samples[i] =
            (x / 37 + y / 11) % 3 == 0 ? std::uint8_t(noise >> 24) : std::uint8_t((x / 50 + y / 20) * 9 + i % channels);
    }
    return samples;
}

// The returned function keeps a reference to the samples, so the vector must outlive the encoding.
// It only reads them, so calls from several threads need no lock.
PngRowsFill fill_from(const std::vector<std::uint8_t>& samples, std::size_t stride) {
    return [&samples, stride](std::uint32_t first, std::uint32_t rows, std::span<std::uint8_t> out) -> Status {
        EXPECT_EQ(out.size(), std::size_t(rows) * stride);
        std::memcpy(out.data(), samples.data() + std::size_t(first) * stride, out.size());
        return {};
    };
}

// Reads the file with zlib alone: every chunk's CRC, one zlib stream over the IDAT chunks (its
// Adler-32 checked by inflate), the rows unfiltered.
std::vector<std::uint8_t> read_with_zlib(const std::string& png, std::uint32_t width, std::uint32_t height,
                                         unsigned channels) {
    // Each char goes through uint8_t first; where char is signed, a byte such as 0xFF would
    // otherwise widen to 0xFFFFFFFF and spoil the other bytes.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string idat;
    std::string last_type;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = u32(at);
        const std::string type = png.substr(at + 4, 4);
        const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // from the type onwards.
        EXPECT_EQ(crc32_z(0, typed, 4 + length), u32(at + 8 + length)) << type;
        if (type == "IDAT") idat += png.substr(at + 8, length);
        last_type = type;
        at += 12 + length;
    }
    EXPECT_EQ(last_type, "IEND");
    const std::size_t stride = std::size_t(width) * channels;
    // Each row has a filter byte before its samples. The one spare byte at the end lets a stream
    // that is too long show itself: for 64 x 40 grey the rows take 40 * 65 = 2600 bytes, and one
    // more makes the length 2601 and fails the check below.
    std::vector<std::uint8_t> filtered(height * (stride + 1) + 1);
    uLongf length = filtered.size();
    EXPECT_EQ(uncompress(filtered.data(), &length, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
    EXPECT_EQ(length, height * (stride + 1));
    std::vector<std::uint8_t> samples(height * stride);
    // Rows are restored from the top down, because the up filter adds to the row above as already
    // restored.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = filtered.data() + y * (stride + 1);
        // Sub (the sample a pixel to the left) or up (the sample above).
        EXPECT_TRUE(row[0] == 1 || row[0] == 2) << "filter of row " << y;
        for (std::size_t i = 0; i < stride; ++i) {
            const std::uint8_t left = i >= channels ? samples[y * stride + i - channels] : 0;
            const std::uint8_t above = y ? samples[(y - 1) * stride + i] : 0;
            // The sum wraps at 256, as the filter's difference did: a stored 250 with a neighbour
            // of 10 gives 4. Neighbours outside the picture count as 0.
            samples[y * stride + i] = std::uint8_t(row[1 + i] + (row[0] == 1 ? left : above));
        }
    }
    return samples;
}

// libspng with its checks on, as a reader that trusts nothing.
std::vector<std::uint8_t> read_with_spng(const std::string& png, std::uint8_t channels) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    // The format keeps the channel count of the input, so the result can be compared with the
    // samples byte for byte.
    const int format = channels == 1 ? SPNG_FMT_G8 : (channels == 3 ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8);
    std::size_t size = 0;
    std::vector<std::uint8_t> out;
    // If libspng refuses the header, the result stays empty and the caller's comparison fails.
    if (spng_decoded_image_size(ctx, format, &size) == 0) {
        out.resize(size);
        const int r = spng_decode_image(ctx, out.data(), out.size(), format, 0);
        EXPECT_EQ(r, 0) << spng_strerror(r);
    }
    spng_ctx_free(ctx);
    return out;
}

TEST(PngBands, EveryReaderReadsWhatWasWritten) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t channels;
        std::uint32_t band_rows;
        unsigned threads;
    };
    // A band height of 0 leaves the choice to the encoder. Where it is given, the last band takes
    // the remainder: 61 rows in bands of 7 are eight full bands and one of 5.
    const Case cases[] = {
        {"one band, grey", 64, 40, 1, 0, 4},
        {"one row a band", 33, 17, 1, 1, 3},
        {"last band short, RGB", 200, 61, 3, 7, 8},
        {"on this thread", 200, 61, 3, 7, 1},
        {"one pixel", 1, 1, 3, 0, 0},
        {"bands of about 1 MiB", 1024, 2100, 1, 0, 0},
        {"RGBA", 130, 45, 4, 8, 4},
    };
    for (const auto& c : cases) {
        const auto samples = sample_picture(c.width, c.height, c.channels);
        // The 1 before the thread count is the row step, so rows may be asked for in any number.
        const PngBandsLayout layout{c.width, c.height, c.channels, c.band_rows, 1, c.threads};
        auto png = encode_png_in_bands(layout, fill_from(samples, std::size_t(c.width) * c.channels));
        ASSERT_TRUE(png) << c.name << ": " << png.error().message();
        EXPECT_EQ(read_with_zlib(*png, c.width, c.height, c.channels), samples) << c.name;
        EXPECT_EQ(read_with_spng(*png, c.channels), samples) << c.name;
        auto rgba = decode_png_rgba(*png);
        ASSERT_TRUE(rgba) << c.name;
        bool same = true;
        for (std::size_t p = 0; p < std::size_t(c.width) * c.height; ++p)
            for (unsigned k = 0; k < 4; ++k) {
                // Grey is repeated in red, green and blue, since k % 1 is 0, and a picture without
                // alpha must come out opaque. For RGB, pixel 2 and k = 1 look at sample 2 * 3 + 1
                // = 7.
                const std::uint8_t want =
                    c.channels == 4 ? samples[p * 4 + k] : (k == 3 ? 255 : samples[p * c.channels + k % c.channels]);
                same &= rgba->pixels[4 * p + k] == want;
            }
        EXPECT_TRUE(same) << c.name;
    }
}

// The run with one thread sets the reference for the others. With 90 rows in bands of 4 there are
// 23 bands, the last of 2 rows, so even eight threads have several bands each to share out.
TEST(PngBands, TheThreadsDoNotChangeTheBytes) {
    const auto samples = sample_picture(300, 90, 3);
    std::string first;
    for (unsigned threads : {1u, 2u, 5u, 8u}) {
        auto png = encode_png_in_bands({300, 90, 3, 4, 1, threads}, fill_from(samples, 900));
        ASSERT_TRUE(png);
        if (first.empty()) first = *png;
        EXPECT_TRUE(*png == first) << threads << " threads";
    }
}

// The bands are asked for on several threads in no set order: each once, with its own rows.
TEST(PngBands, EveryBandIsAskedOnceAndAFailureStopsTheWriter) {
    // The 40 rows make bands at 0, 16 and 32, and the last one fails. The caller must get the
    // callback's own message and no picture.
    const auto samples = sample_picture(50, 40, 1);
    for (unsigned threads : {1u, 4u}) {
        std::mutex guard;
        std::vector<std::uint32_t> asked;
        auto png = encode_png_in_bands({50, 40, 1, 16, 1, threads},
                                       [&](std::uint32_t first, std::uint32_t rows, auto out) -> Status {
                                           {
                                               // The lock covers only the shared list; the copy
                                               // below writes to the buffer of this call alone.
                                               const std::lock_guard lock(guard);
                                               asked.push_back(first);
                                           }
                                           EXPECT_EQ(rows, first == 32 ? 8u : 16u);  // the last band short
                                           if (first == 32) return fail_msg("the source ran dry");
                                           std::memcpy(out.data(), samples.data() + first * 50, out.size());
                                           return {};
                                       });
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error().message(), "the source ran dry");
        // Threads may append in any order, so the list is sorted before it is compared; a band
        // asked for twice would still show as an extra entry.
        std::ranges::sort(asked);
        EXPECT_EQ(asked, (std::vector<std::uint32_t>{0, 16, 32})) << threads;
    }
}

// A picture of one band is asked for about 64 KiB of samples at a time, whole row steps, in row
// order, so a small conversion never holds the whole picture; larger ones whole bands. The bytes
// are those of whole bands either way.
TEST(PngBands, APictureOfOneBandIsAskedForInPartsInRowOrder) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t channels;
        std::uint32_t row_step;
        std::uint32_t part_rows;
    };
    // The expected parts follow from 65536 bytes over the row size: 1024 bytes give 64 rows, 24576
    // give 2, and 90000 still give 1. A row step of 256 raises 64 to 256, and the picture of
    // several bands is asked for 1024 rows at a time.
    const Case cases[] = {
        {"one band of 1 MiB, grey", 1024, 1024, 1, 1, 64},
        {"one band, RGB rows of 24 KiB", 8192, 40, 3, 1, 2},
        {"one band, rows made in steps of 256", 1024, 1024, 1, 256, 256},
        {"one band, a row larger than a part", 30000, 10, 3, 1, 1},
        {"bands of 1 MiB", 1024, 2100, 1, 1, 1024},
    };
    for (const auto& c : cases) {
        const std::size_t stride = std::size_t(c.width) * c.channels;
        const auto samples = sample_picture(c.width, c.height, c.channels);
        const PngBandsLayout layout{c.width, c.height, c.channels, 0, c.row_step, 4};
        EXPECT_EQ(png_part_rows(layout), c.part_rows) << c.name;
        const std::uint32_t band_rows = png_band_rows(layout);
        std::mutex guard;
        // One entry for each band, rounded up, holds the next row expected there: 2100 rows in
        // bands of 1024 give 3 entries, starting at 0, 1024 and 2048. Order is followed within a
        // band, because different bands may advance at the same time.
        std::vector<std::uint32_t> next_of_band((c.height + band_rows - 1) / band_rows);
        for (std::size_t b = 0; b < next_of_band.size(); ++b) next_of_band[b] = std::uint32_t(b * band_rows);
        bool in_order = true;
        auto png = encode_png_in_bands(layout, [&](std::uint32_t first, std::uint32_t rows, auto out) -> Status {
            {
                const std::lock_guard lock(guard);
                std::uint32_t& next = next_of_band[first / band_rows];
                // A gap, a repeat or a step backwards breaks first == next. Only a part that ends
                // the picture may be other than a multiple of the row step.
                in_order &=
                    first == next && rows <= c.part_rows && (first + rows == c.height || rows % c.row_step == 0);
                next = first + rows;
            }
            std::memcpy(out.data(), samples.data() + std::size_t(first) * stride, out.size());
            return {};
        });
        ASSERT_TRUE(png) << c.name;
        EXPECT_TRUE(in_order) << c.name;
        // The order check alone would miss rows that were never asked for, so each band must also
        // have reached its end, cut to the picture: 1024, 2048 and 2100 in the last case.
        for (std::size_t b = 0; b < next_of_band.size(); ++b)
            EXPECT_EQ(next_of_band[b], std::min<std::uint32_t>(c.height, std::uint32_t((b + 1) * band_rows))) << c.name;
        EXPECT_EQ(read_with_zlib(*png, c.width, c.height, c.channels), samples) << c.name;
    }
}

// A zero width or height must be refused before the callback is called even once.
TEST(PngBands, RefusesSizesNoPngHas) {
    for (const auto& layout : {PngBandsLayout{0, 5, 1}, PngBandsLayout{5, 0, 3}}) {
        bool asked = false;
        auto png = encode_png_in_bands(layout, [&](auto, auto, auto) -> Status {
            asked = true;
            return {};
        });
        EXPECT_FALSE(png);
        EXPECT_FALSE(asked);
    }
}

}  // namespace
}  // namespace vrn
