#pragma once
// Resampling of 8-bit RGBA pictures with a separable Lanczos filter of radius 3, up or down.

#include <cstdint>

#include "core/formats/picture/image.hpp"

namespace vrn {

// The picture scaled to width x height (both at least 1) with Lanczos3. When shrinking, the
// filter is stretched by the scale so every source pixel contributes; edges repeat the border
// pixel. Channels are filtered independently and rounded, clamped to 0..255.
Rgba8Image resample_lanczos3(const Rgba8Image& source, std::uint32_t width, std::uint32_t height);

// The Lanczos3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

}  // namespace vrn
