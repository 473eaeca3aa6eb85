/*
 * Checks the DDS reader from format names and header fields to decoded pixels, mipmap levels and
 * refused files. Test files are built in memory: a DdsSpec describes the header, make_dds joins it
 * with the pixel bytes, and the result goes to read_dds_header, decode_dds or decode_dds_level.
 * Decoded pictures hold four bytes a pixel in RGBA order, row by row from the top, with the layers
 * of cubes and arrays stacked downwards. Block formats are compared with the block decoders called
 * directly, so these tests cover the choice of decoder and the placement, not the block
 * arithmetic.
 */
#include "core/formats/dds/dds.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/formats/dds/bcn.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/byte_string.hpp"

namespace vrn {
namespace {

using test::dds_dxgi;
using test::dds_fourcc;
using test::dds_masks;
using test::DdsSpec;
using test::fourcc;
using test::make_dds;

using test::byte_string;

// Little-endian floats and halves for the float formats.
std::string f32(std::initializer_list<float> values) {
    // The bytes are copied as the host holds them, so they match the file format on a
    // little-endian host.
    std::string s;
    for (float v : values) {
        char b[4];
        std::memcpy(b, &v, 4);
        s.append(b, 4);
    }
    return s;
}

// Pixel format flag bits for dds_masks. The kRgb cases add kAlpha exactly when their fourth mask
// is not zero.
constexpr std::uint32_t kRgb = 0x40, kAlpha = 0x1, kLum = 0x20000, kBump = 0x80000;

TEST(DdsFormat, NamesAndLabels) {
    // The position in this list is the numeric value of the enumerator, so the order must follow
    // DdsFormat. A new format needs its name at the matching place.
    const char* names[] = {"R8Unorm",          "R8Snorm",      "Rg8Unorm",         "Rg8Snorm",         "Rgba8Unorm",
                           "Rgba8UnormSrgb",   "Rgba16Float",  "Rgba32Float",      "Bgr8Unorm",        "Bgra8Unorm",
                           "Bgra8UnormSrgb",   "Bgra4Unorm",   "BC1RgbaUnorm",     "BC1RgbaUnormSrgb", "BC2RgbaUnorm",
                           "BC2RgbaUnormSrgb", "BC3RgbaUnorm", "BC3RgbaUnormSrgb", "BC4RUnorm",        "BC4RSnorm",
                           "BC5RgUnorm",       "BC5RgSnorm",   "BC6hRgbUfloat",    "BC6hRgbSfloat",    "BC7RgbaUnorm",
                           "BC7RgbaUnormSrgb", "Rgba8Snorm",   "R16Unorm",         "R16Snorm",         "Rg16Unorm",
                           "Rg16Snorm",        "Rgba16Unorm",  "Rgba16Snorm",      "R16Float",         "Rg16Float",
                           "R32Float",         "Rg32Float",    "Rgb32Float",       "Bgr5A1Unorm"};
    // Stops the test before the loop could index past the end of the list.
    ASSERT_EQ(std::size(names), kDdsFormatCount);
    for (std::size_t i = 0; i < kDdsFormatCount; ++i) {
        EXPECT_EQ(dds_format_name(DdsFormat(i)), names[i]);
    }

    // Linear and sRGB variants, and signed and unsigned ones, share one label. Uncompressed
    // formats have no such short name and get their format name with a suffix.
    const std::pair<DdsFormat, const char*> labels[] = {
        {DdsFormat::BC1RgbaUnormSrgb, "DXT1"},
        {DdsFormat::BC2RgbaUnorm, "DXT3"},
        {DdsFormat::BC3RgbaUnormSrgb, "DXT5"},
        {DdsFormat::BC4RSnorm, "BC4"},
        {DdsFormat::BC5RgUnorm, "BC5"},
        {DdsFormat::BC6hRgbSfloat, "BC6H"},
        {DdsFormat::BC7RgbaUnormSrgb, "BC7"},
        {DdsFormat::Rgba8Unorm, "Rgba8Unorm (uncompressed)"},
        {DdsFormat::Bgr5A1Unorm, "Bgr5A1Unorm (uncompressed)"},
    };
    for (const auto& [format, label] : labels) EXPECT_EQ(dds_format_fourcc(format), label);
}

TEST(DdsFormat, FourccText) {
    EXPECT_EQ(fourcc_text(fourcc("DXT1")), "DXT1");
    EXPECT_EQ(fourcc_text(fourcc("BC4u")), "BC4u");
    // A space is enough to refuse the text, while the lower-case letter above is accepted.
    EXPECT_EQ(fourcc_text(fourcc("AB C")), std::nullopt);
    EXPECT_EQ(fourcc_text(0x00315844u), std::nullopt);  // "DX1" and a zero byte
    // The a16b16g16r16f case below uses 113 as a numeric code. Read as bytes it is a q followed by
    // three zeros, so it must not be shown as text.
    EXPECT_EQ(fourcc_text(113), std::nullopt);
    EXPECT_EQ(fourcc_text(std::nullopt), std::nullopt);
}

// Two pixels of each uncompressed layout, so a wrong pixel size shows in the second one.
struct PixelCase {
    // Goes into the failure trace, which is how a failing row of the table is found.
    const char* what;
    DdsSpec spec;
    // Both pixels back to back without padding, e.g. 8 bytes for a 32-bit layout.
    std::string data;
    DdsFormat format;
    std::vector<int> rgba;  // both pixels
};

// Channels that a format lacks are filled in: one-channel formats repeat their value as grey,
// two-channel ones get blue 0, and alpha becomes 255. A layout with an unused fourth byte or top
// bit shares its DdsFormat with the alpha layout, so the alpha of 255 in the rgbx, bgrx and
// x1r5g5b5 cases shows that the stored bits are ignored.
TEST(DdsDecode, UncompressedFormats) {
    // Worked values: the bgra4 bytes 0x21 0x43 form 0x4321, so A=4, R=3, G=2, B=1, each times 17.
    // Five bits widen by replication: 16 gives 128 + 4 = 132. Signed bytes map -127..127 to
    // 0..255, so 0 gives 127.5, rounded to 128, and 0x80 (-128) counts as -127. The 16-bit value
    // 0x8080 is 32896 / 257 = 128. Floats clamp to 0..1: half 0x3400 is 0.25, or 64, 0xc000 is -2,
    // or 0, infinity gives 255 and the NaN 0x7fff gives 0.
    const PixelCase cases[] = {
        {"rgba8 masks",
         dds_masks(2, 1, kRgb | kAlpha, 32, {0xff, 0xff00, 0xff0000, 0xff000000}),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Rgba8Unorm,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"rgbx masks",
         dds_masks(2, 1, kRgb, 32, {0xff, 0xff00, 0xff0000, 0}),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Rgba8Unorm,
         {1, 2, 3, 255, 5, 6, 7, 255}},
        {"bgra8 masks",
         dds_masks(2, 1, kRgb | kAlpha, 32, {0xff0000, 0xff00, 0xff, 0xff000000}),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Bgra8Unorm,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"bgrx masks",
         dds_masks(2, 1, kRgb, 32, {0xff0000, 0xff00, 0xff, 0}),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Bgra8Unorm,
         {3, 2, 1, 255, 7, 6, 5, 255}},
        {"bgr8 masks",
         dds_masks(2, 1, kRgb, 24, {0xff0000, 0xff00, 0xff, 0}),
         byte_string({1, 2, 3, 4, 5, 6}),
         DdsFormat::Bgr8Unorm,
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"bgra4 masks",
         dds_masks(2, 1, kRgb | kAlpha, 16, {0xf00, 0xf0, 0xf, 0xf000}),
         byte_string({0x21, 0x43, 0x0f, 0xf0}),
         DdsFormat::Bgra4Unorm,
         {3 * 17, 2 * 17, 1 * 17, 4 * 17, 0, 0, 255, 255}},
        {"bgr5a1 masks",
         dds_masks(2, 1, kRgb | kAlpha, 16, {0x7c00, 0x3e0, 0x1f, 0x8000}),
         byte_string({0x1f, 0x80, 0x00, 0x7c}),
         DdsFormat::Bgr5A1Unorm,
         {0, 0, 255, 255, 255, 0, 0, 0}},
        {"x1r5g5b5 masks",
         dds_masks(2, 1, kRgb, 16, {0x7c00, 0x3e0, 0x1f, 0}),
         byte_string({0xe0, 0x03, 0x10, 0x00}),
         DdsFormat::Bgr5A1Unorm,
         {0, 255, 0, 255, 0, 0, 132, 255}},
        {"rg8 masks",
         dds_masks(2, 1, kRgb, 16, {0xff, 0xff00, 0, 0}),
         byte_string({10, 20, 30, 40}),
         DdsFormat::Rg8Unorm,
         {10, 20, 0, 255, 30, 40, 0, 255}},
        {"luminance 8",
         dds_masks(2, 1, kLum, 8, {0xff, 0, 0, 0}),
         byte_string({7, 200}),
         DdsFormat::R8Unorm,
         {7, 7, 7, 255, 200, 200, 200, 255}},
        {"luminance 16",
         dds_masks(2, 1, kLum, 16, {0xffff, 0, 0, 0}),
         byte_string({0xff, 0xff, 0x80, 0x80}),
         DdsFormat::R16Unorm,
         {255, 255, 255, 255, 128, 128, 128, 255}},
        {"v8u8",
         dds_masks(2, 1, kBump, 16, {0xff, 0xff00, 0, 0}),
         byte_string({0x81, 0x7f, 0x80, 0x00}),
         DdsFormat::Rg8Snorm,
         {0, 255, 0, 255, 0, 128, 0, 255}},
        {"q8w8v8u8",
         dds_masks(2, 1, kBump, 32, {0xff, 0xff00, 0xff0000, 0xff000000}),
         byte_string({0x7f, 0x81, 0, 0x7f, 0, 0, 0, 0}),
         DdsFormat::Rgba8Snorm,
         {255, 0, 128, 255, 128, 128, 128, 128}},
        {"v16u16",
         dds_masks(2, 1, kBump, 32, {0xffff, 0xffff0000, 0, 0}),
         byte_string({0xff, 0x7f, 0x01, 0x80, 0, 0, 0, 0}),
         DdsFormat::Rg16Snorm,
         {255, 0, 0, 255, 128, 128, 0, 255}},
        {"a16b16g16r16",
         dds_fourcc(2, 1, 36),
         byte_string({0xff, 0xff, 0, 0, 0x80, 0x80, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0, 0, 0}),
         DdsFormat::Rgba16Unorm,
         {255, 0, 128, 255, 0, 255, 0, 0}},
        {"r16f",
         dds_fourcc(2, 1, 111),
         byte_string({0x00, 0x38, 0x00, 0xc0}),
         DdsFormat::R16Float,
         {128, 128, 128, 255, 0, 0, 0, 255}},
        {"g16r16f",
         dds_fourcc(2, 1, 112),
         byte_string({0x00, 0x3c, 0x00, 0x40, 0x00, 0x34, 0xff, 0x7f}),
         DdsFormat::Rg16Float,
         {255, 255, 0, 255, 64, 0, 0, 255}},
        {"a16b16g16r16f",
         dds_fourcc(2, 1, 113),
         byte_string({0, 0x3c, 0, 0x38, 0, 0, 0, 0x3c, 0, 0x7c, 0, 0xfc, 0, 0x34, 0, 0x3c}),
         DdsFormat::Rgba16Float,
         {255, 128, 0, 255, 255, 0, 64, 255}},
        {"r32f",
         dds_fourcc(2, 1, 114),
         f32({0.5f, 7.0f}),
         DdsFormat::R32Float,
         {128, 128, 128, 255, 255, 255, 255, 255}},
        {"g32r32f",
         dds_fourcc(2, 1, 115),
         f32({1.0f, 0.0f, -1.0f, 0.25f}),
         DdsFormat::Rg32Float,
         {255, 0, 0, 255, 0, 64, 0, 255}},
        {"a32b32g32r32f",
         dds_fourcc(2, 1, 116),
         f32({1, 0, 0.5f, 1, 0, 1, 0, 0.25f}),
         DdsFormat::Rgba32Float,
         {255, 0, 128, 255, 0, 255, 0, 64}},
        {"dxgi r8 snorm",
         dds_dxgi(2, 1, 63),
         byte_string({0x80, 0x00}),
         DdsFormat::R8Snorm,
         {0, 0, 0, 255, 128, 128, 128, 255}},
        {"dxgi rgba8 srgb",
         dds_dxgi(2, 1, 29),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Rgba8UnormSrgb,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"dxgi bgra8 srgb",
         dds_dxgi(2, 1, 91),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Bgra8UnormSrgb,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"dxgi bgrx8",
         dds_dxgi(2, 1, 88),
         byte_string({1, 2, 3, 4, 5, 6, 7, 8}),
         DdsFormat::Bgra8Unorm,
         {3, 2, 1, 255, 7, 6, 5, 255}},
        {"dxgi r16 snorm",
         dds_dxgi(2, 1, 58),
         byte_string({0xff, 0x7f, 0x00, 0x80}),
         DdsFormat::R16Snorm,
         {255, 255, 255, 255, 0, 0, 0, 255}},
        {"dxgi rg16 unorm",
         dds_dxgi(2, 1, 35),
         byte_string({0xff, 0xff, 0, 0, 0, 0, 0xff, 0xff}),
         DdsFormat::Rg16Unorm,
         {255, 0, 0, 255, 0, 255, 0, 255}},
        {"dxgi rgba16 snorm",
         dds_dxgi(2, 1, 13),
         byte_string({0xff, 0x7f, 0, 0, 0x01, 0x80, 0xff, 0x7f, 0, 0x80, 0, 0, 0, 0, 0, 0}),
         DdsFormat::Rgba16Snorm,
         {255, 128, 0, 255, 0, 128, 128, 128}},
        {"dxgi rgb32f",
         dds_dxgi(2, 1, 6),
         f32({1, 0.5f, 0, 0, 0, 2}),
         DdsFormat::Rgb32Float,
         {255, 128, 0, 255, 0, 0, 255, 255}},
        {"dxgi b4g4r4a4",
         dds_dxgi(2, 1, 115),
         byte_string({0x21, 0x43, 0, 0}),
         DdsFormat::Bgra4Unorm,
         {51, 34, 17, 68, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dds = decode_dds(make_dds(c.spec, c.data));
        ASSERT_TRUE(dds) << dds.error().message();
        EXPECT_EQ(dds->format, c.format) << dds_format_name(dds->format);
        EXPECT_EQ(dds->image.width, 2u);
        EXPECT_EQ(dds->image.height, 1u);
        // Widening to int makes a failure print numbers instead of characters. Comparing whole
        // vectors also checks that there are exactly eight bytes.
        EXPECT_EQ(std::vector<int>(dds->image.pixels.begin(), dds->image.pixels.end()), c.rgba);
    }
}

// Each block format reaches its own decoder with its own block size, and blocks land at their
// place in the picture (edge blocks clipped).
TEST(DdsDecode, BlockFormatsUseTheirDecoderAndLayout) {
    using Decode = std::function<void(const std::uint8_t*, std::uint8_t*)>;
    struct BlockCase {
        const char* what;
        DdsSpec spec;
        // Sets how much data the test supplies. With 16 bytes a block for an 8-byte format, or the
        // reverse, blocks after the first would be read from the wrong offset.
        std::size_t block_bytes;
        // The reference: the decoder this format must reach, including its signed or unsigned
        // setting.
        Decode decode;
        DdsFormat format;
    };
    // A picture of 6 x 5 needs 2 x 2 blocks. The right-hand blocks keep two of their four columns
    // and the lower ones a single row, so both kinds of clipping occur.
    const BlockCase cases[] = {
        {"DXT1", dds_fourcc(6, 5, fourcc("DXT1")), 8, decode_bc1_block, DdsFormat::BC1RgbaUnorm},
        {"BC1 sRGB", dds_dxgi(6, 5, 72), 8, decode_bc1_block, DdsFormat::BC1RgbaUnormSrgb},
        {"DXT3", dds_fourcc(6, 5, fourcc("DXT3")), 16, decode_bc2_block, DdsFormat::BC2RgbaUnorm},
        {"DXT5", dds_fourcc(6, 5, fourcc("DXT5")), 16, decode_bc3_block, DdsFormat::BC3RgbaUnorm},
        {"ATI1", dds_fourcc(6, 5, fourcc("ATI1")), 8, [](auto b, auto o) { decode_bc4_block(b, o, false); },
         DdsFormat::BC4RUnorm},
        {"BC4S", dds_fourcc(6, 5, fourcc("BC4S")), 8, [](auto b, auto o) { decode_bc4_block(b, o, true); },
         DdsFormat::BC4RSnorm},
        {"ATI2", dds_fourcc(6, 5, fourcc("ATI2")), 16, [](auto b, auto o) { decode_bc5_block(b, o, false); },
         DdsFormat::BC5RgUnorm},
        {"BC5 snorm", dds_dxgi(6, 5, 84), 16, [](auto b, auto o) { decode_bc5_block(b, o, true); },
         DdsFormat::BC5RgSnorm},
        {"BC6H uf16", dds_dxgi(6, 5, 95), 16, [](auto b, auto o) { decode_bc6h_block(b, o, false); },
         DdsFormat::BC6hRgbUfloat},
        {"BC6H sf16", dds_dxgi(6, 5, 96), 16, [](auto b, auto o) { decode_bc6h_block(b, o, true); },
         DdsFormat::BC6hRgbSfloat},
        {"BC7", dds_dxgi(6, 5, 98), 16, decode_bc7_block, DdsFormat::BC7RgbaUnorm},
        {"BC7 sRGB", dds_dxgi(6, 5, 99), 16, decode_bc7_block, DdsFormat::BC7RgbaUnormSrgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 2 x 2 blocks of varied bytes.
        std::string data(4 * c.block_bytes, '\0');
        // Multiplying by the odd number 37 and mixing in i >> 3 gives the four blocks different
        // bytes, so a block that lands in the wrong place is noticed.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char((i * 37 + 11) ^ (i >> 3));
        auto dds = decode_dds(make_dds(c.spec, data));
        ASSERT_TRUE(dds) << dds.error().message();
        EXPECT_EQ(dds->format, c.format);
        ASSERT_EQ(dds->image.width, 6u);
        ASSERT_EQ(dds->image.height, 5u);
        for (int block = 0; block < 4; ++block) {
            // A decoded block is 4 x 4 pixels of four bytes, whether or not the picture uses them
            // all.
            std::uint8_t expected[64];
            c.decode(reinterpret_cast<const std::uint8_t*>(data.data()) + block * c.block_bytes, expected);
            // Blocks are stored row by row: block 1 starts at (4, 0), block 2 at (0, 4) and block
            // 3 at (4, 4).
            const int bx = block % 2 * 4, by = block / 2 * 4;
            // The limits 5 and 6 are the picture size. Block 3 is thus compared at y = 4 and x = 4
            // and 5, two pixels in all.
            for (int y = by; y < std::min(by + 4, 5); ++y) {
                for (int x = bx; x < std::min(bx + 4, 6); ++x) {
                    // The picture has rows of 6 pixels and the block rows of 4. Pixel (5, 4) is at
                    // byte (4 * 6 + 5) * 4 = 116 of the picture and at byte (0 * 4 + 1) * 4 = 4 of
                    // block 3.
                    const std::uint8_t* got = &dds->image.pixels[(std::size_t(y) * 6 + x) * 4];
                    const std::uint8_t* want = &expected[((y - by) * 4 + (x - bx)) * 4];
                    ASSERT_EQ(0, std::memcmp(got, want, 4)) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

// With the extension header, an array size of 0 counts as 1 and a misc flag of 4 multiplies the
// count by six faces, so an array size of 2 gives 12. A flag of 5 contains the same bit but gives
// plain layers, so the whole value decides and not the single bit.
TEST(DdsHeader, LayerCount) {
    struct LayerCase {
        const char* what;
        DdsSpec spec;
        std::uint32_t layers;
    };
    auto dx10 = [](std::uint32_t misc, std::uint32_t array) {
        DdsSpec s = dds_dxgi(1, 1, 61);
        s.misc_flag = misc;
        s.array_size = array;
        return s;
    };
    // Without the extension header, the cube mark sits in the base header and there is no array
    // size, so the count is six.
    DdsSpec plain_cube = dds_masks(1, 1, kLum, 8, {0xff, 0, 0, 0});
    plain_cube.cube = true;
    const LayerCase cases[] = {
        {"plain", dds_masks(1, 1, kLum, 8, {0xff, 0, 0, 0}), 1},
        {"plain cube", plain_cube, 6},
        {"dx10 array size 0", dx10(0, 0), 1},
        {"dx10 array", dx10(0, 3), 3},
        {"dx10 cube, array size 0", dx10(4, 0), 6},
        {"dx10 cube array", dx10(4, 2), 12},
        {"dx10 other misc flag", dx10(5, 2), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pixels are one byte each, so 16 bytes cover the largest case of 12 layers.
        auto h = read_dds_header(make_dds(c.spec, std::string(16, '\x01')));
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(h->layers, c.layers);
    }
}

// Layers are stacked top to bottom, and the smaller mipmap levels that follow each layer in the
// file are skipped.
TEST(DdsDecode, LayersStackAndSkipMipmaps) {
    for (bool dx10 : {false, true}) {
        SCOPED_TRACE(dx10 ? "dx10 cube" : "plain cube");
        // Both variants store one byte a pixel, so the same face data fits either header.
        DdsSpec spec = dx10 ? dds_dxgi(4, 2, 61) : dds_masks(4, 2, kLum, 8, {0xff, 0, 0, 0});
        // The two header kinds mark a cube in different places, and each variant sets just its own
        // mark.
        spec.cube = !dx10;
        spec.misc_flag = dx10 ? 4 : 0;
        spec.mip_count = 3;  // 4x2, 2x1, 1x1: 8 + 2 + 1 bytes a face
        std::string data;
        for (int face = 0; face < 6; ++face) {
            data.append(8, char(10 + face));
            // Stands for the 2x1 and 1x1 levels. If these three bytes were not skipped, the second
            // face would begin with 0xEE instead of 11.
            data.append(3, char(0xEE));
        }
        auto dds = decode_dds(make_dds(spec, data));
        ASSERT_TRUE(dds) << dds.error().message();
        ASSERT_EQ(dds->image.width, 4u);
        // Six faces of two rows each.
        ASSERT_EQ(dds->image.height, 12u);
        for (std::uint32_t y = 0; y < 12; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                // Rows 2n and 2n + 1 belong to face n, e.g. row 7 is in face 3 and holds 13.
                // Checking the first channel is enough, as the others repeat it or are fixed.
                ASSERT_EQ(dds->image.pixels[(y * 4 + x) * 4], 10 + y / 2) << x << "," << y;
            }
        }
    }
}

// A smaller level of a cube is read from each face's own chain, and only that level's bytes are
// needed from the last face.
TEST(DdsDecodeLevel, ReadsThatLevelOfEveryLayer) {
    DdsSpec spec = dds_dxgi(4, 2, 61);
    spec.misc_flag = 4;
    spec.mip_count = 3;  // 4x2, 2x1, 1x1: 8 + 2 + 1 bytes a face
    std::string data;
    for (int face = 0; face < 6; ++face) {
        // The three levels use separate value ranges, so a wrong pixel tells both the level and
        // the face it came from. The highest value, 205, still fits in a byte.
        data.append(8, char(10 + face));
        data.append(2, char(100 + face));
        data.append(1, char(200 + face));
    }
    const std::string file = make_dds(spec, data);
    auto level1 = decode_dds_level(file, 1);
    ASSERT_TRUE(level1) << level1.error().message();
    ASSERT_EQ(level1->image.width, 2u);
    ASSERT_EQ(level1->image.height, 6u);
    // Level 1 is 2x1, so row y is face y, and y * 2 * 4 is the offset of its first pixel.
    for (std::uint32_t y = 0; y < 6; ++y) EXPECT_EQ(level1->image.pixels[y * 2 * 4], 100 + y) << y;

    // The byte cut off is the whole 1x1 level of the last face. The other five faces are complete,
    // so this shows that the check reaches the end of the last chain.
    auto level2 = decode_dds_level(file.substr(0, file.size() - 1), 2);
    ASSERT_FALSE(level2);
    EXPECT_NE(level2.error().message().find("truncated"), std::string::npos) << level2.error().message();
    // Levels count from 0, so with three of them level 3 is the first that does not exist.
    auto level3 = decode_dds_level(file, 3);
    ASSERT_FALSE(level3);
    EXPECT_NE(level3.error().message().find("no mipmap level 3"), std::string::npos) << level3.error().message();
}

// Overwrites four bytes at offset at, lowest byte first. The string is taken by value, so one good
// file can serve several cases. The caller must keep at + 4 within the string.
std::string patched(std::string s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
    return s;
}

// Malformed or lying headers fail cleanly: no huge allocation, no read past the end.
TEST(DdsDecode, BadFilesFail) {
    // A complete file: 4 x 4 pixels of one byte. The cases below derive from it, so that one
    // change is the sole reason for the failure.
    const std::string r8 = make_dds(dds_dxgi(4, 4, 61), std::string(16, '\x05'));
    // Also complete: 8 x 8 pixels are four blocks of 8 bytes. Removing 8 bytes takes away exactly
    // one block.
    const std::string bc1 = make_dds(dds_fourcc(8, 8, fourcc("DXT1")), std::string(32, '\0'));
    // One face with its chain takes 16 + 4 + 1 = 21 bytes and the cube 126. Data of 6 * 16 bytes
    // would hold the top levels alone, and must be refused because the lower levels lie between
    // the faces.
    DdsSpec cube = dds_dxgi(4, 4, 61);
    cube.misc_flag = 4;
    cube.mip_count = 3;
    // Its case supplies 4 * 4 * 4 = 64 bytes, enough for all slices, so the refusal comes from the
    // kind of texture and not from missing data.
    DdsSpec volume = dds_dxgi(4, 4, 61);
    volume.depth = 4;
    volume.dimension = 4;
    DdsSpec array = dds_dxgi(4, 4, 61);
    array.array_size = 2;
    struct BadCase {
        const char* what;
        std::string file;
        const char* text;  // expected in the message
    };
    // Patched offsets, counted from the start of the file: 4 header size, 12 height, 16 width, 28
    // mipmap count, 140 array size. The extension header spans bytes 128 to 147, so a cut at 140
    // leaves it incomplete. With 0xffffffff for both sides and 16 bytes a pixel, the size needs
    // more than 64 bits, and six faces times that array size need more than 32. A wrapped product
    // could look small enough to fit the file, so these cases must still report truncated data.
    const BadCase cases[] = {
        {"magic only", "DDS ", "truncated"},
        {"short extension header", r8.substr(0, 140), "truncated"},
        {"wrong header size", patched(r8, 4, 100), "header size"},
        {"zero width", patched(r8, 16, 0), "no pixels"},
        {"volume", make_dds(volume, std::string(64, '\0')), "volume"},
        {"pixel data short by one byte", r8.substr(0, r8.size() - 1), "truncated"},
        {"block data short", bc1.substr(0, bc1.size() - 8), "truncated"},
        {"huge width and height", patched(patched(bc1, 12, 0xffffffff), 16, 0xffffffff), "truncated"},
        {"huge size, 16-byte blocks",
         patched(patched(make_dds(dds_dxgi(4, 4, 98), std::string(16, '\0')), 12, 0xffffffff), 16, 0xffffffff),
         "truncated"},
        {"huge uncompressed",
         patched(patched(make_dds(dds_dxgi(1, 1, 2), std::string(16, '\0')), 12, 0xffffffff), 16, 0xffffffff),
         "truncated"},
        {"huge cube array", patched(make_dds(cube, std::string(200, '\0')), 140, 0xffffffff), "truncated"},
        {"mip levels of earlier faces missing", make_dds(cube, std::string(6 * 16, '\0')), "truncated"},
        {"second array slice missing", make_dds(array, std::string(16, '\0')), "truncated"},
        {"absurd mipmap count", patched(make_dds(cube, std::string(6 * 21, '\0')), 28, 0xffffffff), "mipmap"},
        {"unknown fourcc", make_dds(dds_fourcc(4, 4, fourcc("XYZ9")), std::string(64, '\0')), "XYZ9"},
        {"unknown dxgi", make_dds(dds_dxgi(4, 4, 45), std::string(64, '\0')), "DXGI format 45"},
        {"unknown masks", make_dds(dds_masks(4, 4, kRgb, 16, {0xf800, 0x7e0, 0x1f, 0}), std::string(32, '\0')),
         "unsupported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dds = decode_dds(c.file);
        ASSERT_FALSE(dds);
        // Every case must end in this one error kind; the message text tells them apart.
        EXPECT_EQ(dds.error().kind, CoreError::Kind::Msg);
        EXPECT_NE(dds.error().message().find(c.text), std::string::npos) << dds.error().message();
    }
}

// Reading the header succeeds for a file that decode_dds refuses in the table above. The format is
// empty but the code is kept, so a caller can still name what it found.
TEST(DdsHeader, UnknownFormatKeepsItsCode) {
    auto h = read_dds_header(make_dds(dds_fourcc(4, 4, fourcc("XYZ9")), std::string(64, '\0')));
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_FALSE(h->format);
    EXPECT_EQ(fourcc_text(h->fourcc), "XYZ9");
}

// The RGBA size is 16384 * 16400 * 4 = 1074790400 bytes, exactly 1 MiB above the limit of
// 1073741824. With 16384 rows it would be equal to the limit.
TEST(DdsDecode, RefusesPicturesAboveTheLimit) {
    // 16384 x 16400 BC1: a complete file whose RGBA would exceed 1 GiB.
    const std::uint32_t w = 16384, h = 16400;
    // The data must be complete, about 128 MiB of blocks, or the file could be refused as
    // truncated without reaching the size limit.
    const std::string file =
        make_dds(dds_fourcc(w, h, fourcc("DXT1")), std::string(std::size_t(w / 4) * (h / 4) * 8, '\0'));
    auto dds = decode_dds(file);
    ASSERT_FALSE(dds);
    EXPECT_NE(dds.error().message().find("larger than 1024 MiB"), std::string::npos) << dds.error().message();
}

}  // namespace
}  // namespace vrn
