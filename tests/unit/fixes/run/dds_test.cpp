/*
 * Checks the conversion of a picture to DDS from end to end: a flat picture is encoded as PNG,
 * converted, and its DDS header read back for size, mip count and format. The rounding of a side
 * is also tested alone, and bytes that no decoder takes must give an error with a fixed beginning.
 */
#include "core/fixes/run/dds.hpp"

#include <gtest/gtest.h>

#include "core/formats/dds/dds.hpp"
#include "core/formats/picture/image.hpp"

namespace vrn {
namespace {

Rgba8Image flat_picture(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    Rgba8Image picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 200)};
    // Alpha is the fourth byte of a pixel, so the loop starts at 3 and steps by 4; the colour
    // bytes keep 200.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = alpha;
    return picture;
}

TEST(FixRunDds, EverySideGoesToTheNearerPowerOfTwoAndAtLeastFour) {
    // A side halfway between two powers goes up: 6 gives 8 and 768 gives 1024, while 1535, one
    // below the middle of 1024 and 2048, still gives 1024.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 4}, {1, 4}, {3, 4}, {5, 4}, {6, 8}, {600, 512}, {768, 1024}, {1535, 1024}, {1536, 2048}, {2048, 2048},
    };
    for (const auto& [side, expected] : cases) EXPECT_EQ(dds_side_for(side), expected) << side;
}

TEST(FixRunDds, TheFormatFollowsTheAlphaAndTheChainReachesOnePixel) {
    struct Case {
        std::uint32_t width, height;
        std::uint8_t alpha;
        std::uint32_t dds_width, dds_height, levels;
        DdsFormat format;
    };
    // The levels count the halvings of the longer side down to 1: 40x20 becomes 32x16, and 32, 16,
    // 8, 4, 2, 1 makes 6.
    const Case cases[] = {
        {64, 64, 255, 64, 64, 7, DdsFormat::BC1RgbaUnorm},  // an alpha channel that is all 255 is opaque
        {64, 48, 255, 64, 64, 7, DdsFormat::BC1RgbaUnorm},
        {3, 3, 128, 4, 4, 3, DdsFormat::BC3RgbaUnorm},
        {40, 20, 0, 32, 16, 6, DdsFormat::BC3RgbaUnorm},
    };
    for (const Case& c : cases) {
        const auto png = encode_png_rgba(flat_picture(c.width, c.height, c.alpha));
        ASSERT_TRUE(png);
        const auto dds = picture_to_dds(*png);
        ASSERT_TRUE(dds) << dds.error().message();
        const auto header = read_dds_header(*dds);
        ASSERT_TRUE(header) << header.error().message();
        EXPECT_EQ(header->width, c.dds_width) << c.width;
        EXPECT_EQ(header->height, c.dds_height) << c.height;
        EXPECT_EQ(header->mip_count, c.levels) << c.width;
        EXPECT_EQ(header->format, c.format) << c.width;
        EXPECT_FALSE(header->dxgi_format.has_value());
    }
}

TEST(FixRunDds, DataThatIsNoPictureIsRefusedWithTheDecodersText) {
    for (std::string_view bytes : {std::string_view("just text"), std::string_view("\x89PNG\r\n\x1a\n broken")}) {
        const auto dds = picture_to_dds(bytes);
        ASSERT_FALSE(dds);
        EXPECT_TRUE(dds.error().message().starts_with("it cannot be read as a picture (")) << dds.error().message();
    }
}

}  // namespace
}  // namespace vrn
