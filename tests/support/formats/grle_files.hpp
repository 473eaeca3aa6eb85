#pragma once
// GRLE info layers for tests and benchmarks, written straight from a list of runs the way the
// game's own tools write them, and generated layer pictures that look like real ones.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vrn::test {

struct GrleRun {
    std::uint16_t value = 0;
    std::uint64_t length = 0;
};

// A whole GRLE file: header, then per run `v` alone (length 1) or `v v` and the length - 2 as a
// chain of maximum units ended by a smaller one. The runs must add up to width * height.
std::string grle_file_from_runs(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                std::span<const GrleRun> runs);

// The maximal runs of equal values of a pixel row-major image.
std::vector<GrleRun> runs_of(std::span<const std::uint16_t> pixels);
std::vector<std::uint16_t> pixels_of(std::span<const GrleRun> runs);

// A farmland-like layer: slanted fields of ids (0 between them, ids above 255 when
// `bytes_per_pixel` is 2), plus scattered single pixels. Deterministic for a seed.
std::vector<std::uint16_t> farmland_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                           std::uint32_t seed = 1);

// A PNG of 8-bit samples with 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) channels a pixel,
// optionally interlaced. Throws std::runtime_error when the encoder refuses.
std::string make_sample_png(std::uint32_t width, std::uint32_t height, unsigned channels,
                            std::span<const std::uint8_t> samples, bool interlaced = false);

}  // namespace vrn::test
