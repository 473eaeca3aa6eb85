/*
 * Checks the Lanczos kernel at chosen points, then the resampler on pictures whose result is known
 * beforehand. One flat colour must survive any weighting of its pixels, and a straight ramp must
 * keep its order and mean.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "core/formats/resample.hpp"
#include "support/formats/pictures.hpp"

using namespace vrn;

TEST(Resample, KernelIsOneAtZeroAndVanishesAtIntegersAndBeyondItsRadius) {
    EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
    for (double x : {1.0, -2.0, 3.0, 3.5, -7.0}) EXPECT_NEAR(lanczos3(x), 0.0, 1e-12) << x;
    EXPECT_GT(lanczos3(0.5), 0.5);
    EXPECT_LT(lanczos3(1.5), 0.0);  // the negative lobe that keeps edges sharp
}

// If a pixel's weights did not add up to one, the flat colour would drift, most visibly at extreme
// sizes such as 1x1.
TEST(Resample, SolidPictureStaysSolidAtEverySize) {
    const test::Rgba colour{200, 10, 99, 255};
    const Rgba8Image src = test::solid_image(37, 23, colour);
    for (auto [w, h] : {std::pair{512u, 512u}, {5u, 3u}, {1u, 1u}, {37u, 100u}}) {
        const Rgba8Image out = resample_lanczos3(src, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        ASSERT_EQ(out.pixels.size(), std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < out.pixels.size(); ++i) ASSERT_EQ(out.pixels[i], colour[i % 4]) << w << "x" << h;
    }
}

TEST(Resample, RampKeepsItsOrderAndItsMeanWhenShrunkOrGrown) {
    Rgba8Image ramp = test::solid_image(64, 4, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 4; ++y) {
        // Red runs 0, 4, ... 252, which just fits a byte and averages 126, the mean expected below
        // at both widths.
        for (std::uint32_t x = 0; x < 64; ++x) ramp.pixels[(y * 64 + x) * 4] = static_cast<std::uint8_t>(x * 4);
    }
    for (std::uint32_t w : {16u, 200u}) {
        const Rgba8Image out = resample_lanczos3(ramp, w, 4);
        long sum = 0;
        for (std::uint32_t x = 0; x < w; ++x) {
            const int v = out.pixels[x * 4];
            sum += v;
            // A straight ramp has nothing to ring on away from its ends.
            if (x > 2 && x + 3 < w) {
                EXPECT_GE(v, out.pixels[(x - 1) * 4]) << w << " at " << x;
            }
        }
        EXPECT_NEAR(static_cast<double>(sum) / w, 126.0, 2.0) << w;
    }
}
