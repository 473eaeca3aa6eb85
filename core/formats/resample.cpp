#include "core/formats/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vrn {

namespace {

constexpr double kRadius = 3.0;

// The taps of one output position: the first source index and the normalised weights.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Taps> make_taps(std::uint32_t src, std::uint32_t dst) {
    const double scale = static_cast<double>(src) / dst;
    const double stretch = std::max(scale, 1.0);  // widen the kernel when shrinking
    const double support = kRadius * stretch;
    std::vector<Taps> out(dst);
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support)) + 1;
        const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
        std::vector<double> w;
        double sum = 0;
        for (std::int64_t s = lo; s <= hi; ++s) {
            const double v = lanczos3((static_cast<double>(s) - centre) / stretch);
            w.push_back(v);
            sum += v;
        }
        // Taps beyond the border fold onto the border pixel.
        const auto last = static_cast<std::int64_t>(src) - 1;
        const auto first = std::clamp<std::int64_t>(lo, 0, last);
        const auto stop = std::clamp<std::int64_t>(hi, 0, last);
        Taps& t = out[i];
        t.first = static_cast<std::uint32_t>(first);
        t.weights.assign(static_cast<std::size_t>(stop - first + 1), 0.0f);
        for (std::int64_t s = lo; s <= hi; ++s) {
            const auto at = std::clamp<std::int64_t>(s, 0, last) - first;
            const double v = sum != 0 ? w[static_cast<std::size_t>(s - lo)] / sum : 0;
            t.weights[static_cast<std::size_t>(at)] += static_cast<float>(v);
        }
    }
    return out;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= kRadius) return 0.0;
    const double px = std::numbers::pi * x;
    return kRadius * std::sin(px) * std::sin(px / kRadius) / (px * px);
}

Rgba8Image resample_lanczos3(const Rgba8Image& source, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t sw = source.width;
    const std::uint32_t sh = source.height;
    // Horizontal pass into floats (sh rows of width pixels), then vertical into bytes.
    const std::vector<Taps> hx = make_taps(sw, width);
    std::vector<float> mid(static_cast<std::size_t>(width) * sh * 4);
    for (std::uint32_t y = 0; y < sh; ++y) {
        const std::uint8_t* row = source.pixels.data() + static_cast<std::size_t>(y) * sw * 4;
        float* out = mid.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& t = hx[x];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = row + (t.first + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
        }
    }
    const std::vector<Taps> vy = make_taps(sh, height);
    Rgba8Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    std::vector<float> acc(static_cast<std::size_t>(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Taps& t = vy[y];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* row = mid.data() + (t.first + k) * width * 4;
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w * row[i];
        }
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::size_t i = 0; i < acc.size(); ++i) dst[i] = to_byte(acc[i]);
    }
    return out;
}

}  // namespace vrn
