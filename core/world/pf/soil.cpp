#include "core/world/pf/soil.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/picture/image.hpp"
#include "core/layers/layerio.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr struct {
    std::string_view size = "A soil map is square with 256, 512, 1024, 2048, 4096 or 8192 pixels a side, not {}.";
    std::string_view shares = "Give at least one soil type a share of the map.";
    std::string_view picture = "The picture could not be read: {}";
    std::string_view picture_square = "The picture is {}. A soil map is square.";
    std::string_view third_channel =
        "The picture had the third channel set on some pixels. It belongs to the mod and was cleared.";
    std::string_view shades =
        "The picture has {} grey shade{}: the darkest became {}, the others the soil types after it.";
    std::string_view colour =
        "The picture is in colour: every pixel became the soil type whose colour in the mod's soil map view is nearest.";
    std::string_view not_set_up = "grleconvert is not set up.";
    std::string_view could_not_read = "grleconvert could not read {}: {}";
    std::string_view unreadable = "{} could not be read: {}";
    std::string_view grle_square = "{} is {}. A soil map is square.";
    std::string_view channels =
        "Channels above the two that hold the soil type were set on some pixels. They belong to the mod and were cleared.";
    std::string_view resized = "Resized from {} to {} px a side.";
    std::string_view not_a_picture = "it is no PNG or JPEG picture";
} pf_soil_texts;

// The colours of the mod's soil map view, in soil type order.
constexpr std::array<std::array<int, 3>, 4> kSoilColours = {
    {{255, 208, 80}, {122, 155, 118}, {137, 126, 114}, {0, 39, 50}}};

constexpr std::array<std::uint64_t, 4> kOrderKeys = {0, 0x541D32F66EB3B91EULL, 0x13CAC0B106CE84CFULL,
                                                     0xDEB7967C3E1993BCULL};

// One octave of smoothed value noise added into the buffer.
void add_octave(std::vector<float>& noise, std::uint32_t size, std::uint64_t seed, std::uint32_t cells, float weight) {
    const std::uint32_t side = cells + 1;
    std::vector<float> lattice(static_cast<std::size_t>(side) * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            lattice[static_cast<std::size_t>(y) * side + x] = static_cast<float>(
                soil_unit(soil_mix(seed ^ (x * 0x9E3779B97F4A7C15ULL) ^ (y * 0xC2B2AE3D27D4EB4FULL))));
    const float c = static_cast<float>(cells);
    const float s = static_cast<float>(size);
    auto smooth = [](float t) { return (3.0f - 2.0f * t) * (t * t); };
    for (std::uint32_t r = 0; r < size; ++r) {
        const float fy = (static_cast<float>(r) * c) / s;
        const float y0 = std::floor(fy);
        const float sy = smooth(fy - y0);
        const float* row0 = &lattice[static_cast<std::size_t>(y0) * side];
        const float* row1 = row0 + side;
        float* out = &noise[static_cast<std::size_t>(r) * size];
        for (std::uint32_t q = 0; q < size; ++q) {
            const float fx = (static_cast<float>(q) * c) / s;
            const float x0 = std::floor(fx);
            const float sx = smooth(fx - x0);
            const auto i = static_cast<std::size_t>(x0);
            const float top = row0[i] + (row0[i + 1] - row0[i]) * sx;
            const float bottom = row1[i] + (row1[i + 1] - row1[i]) * sx;
            out[q] += (top + (bottom - top) * sy) * weight;
        }
    }
}

std::size_t noise_bin(float v) {
    if (!(v > 0.0f)) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(v * 4096.0f), 4095);
}

// The first bins at which the pixels below reach each running share of the map.
std::array<std::size_t, 3> share_thresholds(const std::vector<std::uint64_t>& bins, const std::array<double, 4>& shares,
                                            const std::array<std::uint8_t, 4>& order, std::uint64_t count) {
    double total = 0;
    for (double share : shares) total += share;
    std::array<double, 3> wanted{};
    double running = 0;
    for (std::size_t k = 0; k < 3; ++k) wanted[k] = running += shares[order[k]] / total;
    std::array<std::size_t, 3> t = {4096, 4096, 4096};
    std::uint64_t below = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        while (k < 3 && static_cast<double>(below) >= wanted[k] * static_cast<double>(count)) t[k++] = i;
        below += bins[i];
    }
    return t;
}

Status check_shares(const std::array<double, 4>& shares) {
    double total = 0;
    for (double share : shares) {
        if (!std::isfinite(share) || share < 0) return fail_msg(std::string(pf_soil_texts.shares));
        total += share;
    }
    if (!(total > 0)) return fail_msg(std::string(pf_soil_texts.shares));
    return {};
}

std::uint8_t nearest_soil(const std::uint8_t* rgb) {
    std::uint8_t best = 0;
    int best_distance = -1;
    for (std::uint8_t type = 0; type < 4; ++type) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (rgb[c] - kSoilColours[type][c]) * (rgb[c] - kSoilColours[type][c]);
        if (best_distance < 0 || d < best_distance) best = type, best_distance = d;
    }
    return best;
}

Result<Rgba8Image> decode_picture(std::string_view bytes) {
    switch (sniff_picture(bytes)) {
        case PictureKind::Png: return decode_png_rgba(bytes);
        case PictureKind::Jpeg: return decode_jpeg_rgba(bytes);
        default: return fail_msg(std::string(pf_soil_texts.not_a_picture));
    }
}

bool is_grey(const Rgba8Image& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != image.pixels[i + 1] || image.pixels[i] != image.pixels[i + 2]) return false;
    return true;
}

// A grey picture's pixels by the rules of soil values, or of up to four shades; none for more.
bool read_grey(const Rgba8Image& image, SoilGrid& grid) {
    std::set<std::uint8_t> shades;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) shades.insert(image.pixels[i]);
    const std::uint8_t top = shades.empty() ? 0 : *shades.rbegin();
    std::array<std::uint8_t, 256> map{};
    if (top <= 7) {
        for (int v = 0; v < 256; ++v) map[v] = static_cast<std::uint8_t>(v & 3);
        if (top > 3) grid.notes.emplace_back(pf_soil_texts.third_channel);
    } else if (shades.size() <= 4) {
        std::uint8_t position = 0;
        for (std::uint8_t shade : shades) map[shade] = position++;
        grid.notes.push_back(fmt::format(fmt::runtime(pf_soil_texts.shades), shades.size(),
                                         shades.size() == 1 ? "" : "s", kSoilTypeNames[0]));
    } else {
        return false;
    }
    for (std::size_t i = 0, p = 0; i < image.pixels.size(); i += 4, ++p) grid.pixels[p] = map[image.pixels[i]];
    return true;
}

}  // namespace

Status check_soil_map_size(std::uint32_t size) {
    if (size < 256 || size > 8192 || (size & (size - 1)) != 0)
        return fail_msg(fmt::format(fmt::runtime(pf_soil_texts.size), size));
    return {};
}

std::uint64_t soil_mix(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double soil_unit(std::uint64_t z) { return static_cast<double>(z >> 11) * 0x1.0p-53; }

std::array<std::uint8_t, 4> soil_type_order(std::uint64_t seed) {
    std::array<std::uint8_t, 4> order = {0, 1, 2, 3};
    for (std::size_t i = 3; i >= 1; --i) {
        const auto j = static_cast<std::size_t>(soil_unit(soil_mix(seed ^ kOrderKeys[i])) * static_cast<double>(i + 1));
        std::swap(order[i], order[j]);
    }
    return order;
}

Result<SoilGrid> generate_soil_map(std::uint32_t size, std::uint64_t seed, std::uint32_t patch,
                                   const std::array<double, 4>& shares) {
    if (Status ok = check_soil_map_size(size); !ok) return fail(std::move(ok.error()));
    if (Status ok = check_shares(shares); !ok) return fail(std::move(ok.error()));
    const std::uint32_t cells = std::clamp<std::uint32_t>(patch, 2, 64);
    const std::uint64_t count = static_cast<std::uint64_t>(size) * size;
    std::vector<float> noise(count, 0.0f);
    add_octave(noise, size, seed, cells, 0.6f);
    add_octave(noise, size, seed + 1, 2 * cells, 0.28f);
    add_octave(noise, size, seed + 2, 4 * cells, 0.12f);
    std::vector<std::uint64_t> bins(4096, 0);
    for (float v : noise) ++bins[noise_bin(v)];
    const auto order = soil_type_order(seed);
    const auto t = share_thresholds(bins, shares, order, count);
    SoilGrid grid{size, std::vector<std::uint8_t>(count), {}};
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t bin = noise_bin(noise[p]);
        grid.pixels[p] = order[(t[0] <= bin) + (t[1] <= bin) + (t[2] <= bin)];
    }
    return grid;
}

Result<SoilGrid> soil_from_picture(std::string_view bytes) {
    auto image = decode_picture(bytes);
    if (!image) return fail_msg(fmt::format(fmt::runtime(pf_soil_texts.picture), image.error().message()));
    if (image->width != image->height)
        return fail_msg(
            fmt::format(fmt::runtime(pf_soil_texts.picture_square), sides_text(image->width, image->height)));
    if (Status ok = check_soil_map_size(image->width); !ok) return fail(std::move(ok.error()));
    SoilGrid grid{image->width, std::vector<std::uint8_t>(static_cast<std::size_t>(image->width) * image->height), {}};
    if (is_grey(*image) && read_grey(*image, grid)) return grid;
    grid.notes.emplace_back(pf_soil_texts.colour);
    for (std::size_t i = 0, p = 0; i < image->pixels.size(); i += 4, ++p)
        grid.pixels[p] = nearest_soil(&image->pixels[i]);
    return grid;
}

Result<SoilGrid> read_grle_soil_map(const fs::path& converter, const fs::path& grle, const fs::path& scratch) {
    if (converter.empty() || !path_is_file(converter)) return fail_msg(std::string(pf_soil_texts.not_set_up));
    const fs::path out = scratch / "read.png";
    // A picture left by an earlier run must not pass for this run's.
    if (std::error_code ec = file_ops().remove(out)) return fail(io_error(out, ec));
    auto ran = run_converter_to_scratch(converter, grle, out);
    if (!ran) return fail(std::move(ran.error()));
    const std::string shown = path_display(grle);
    if (!ran->ok || !path_is_file(out))
        return fail_msg(fmt::format(fmt::runtime(pf_soil_texts.could_not_read), shown, trim_white_space(ran->text)));
    auto bytes = read_file(out);
    if (!bytes) return fail(std::move(bytes.error()));
    auto image = decode_png_rgba(*bytes);
    if (!image) return fail_msg(fmt::format(fmt::runtime(pf_soil_texts.unreadable), shown, image.error().message()));
    if (image->width != image->height)
        return fail_msg(
            fmt::format(fmt::runtime(pf_soil_texts.grle_square), shown, sides_text(image->width, image->height)));
    if (Status ok = check_soil_map_size(image->width); !ok) return fail(std::move(ok.error()));
    SoilGrid grid{image->width, std::vector<std::uint8_t>(static_cast<std::size_t>(image->width) * image->height), {}};
    bool high = false;
    for (std::size_t i = 0, p = 0; i < image->pixels.size(); i += 4, ++p) {
        high = high || image->pixels[i] > 3;
        grid.pixels[p] = image->pixels[i] & 3;
    }
    if (high) grid.notes.emplace_back(pf_soil_texts.channels);
    return grid;
}

Result<SoilGrid> resize_soil_grid(SoilGrid grid, std::optional<std::uint32_t> size) {
    if (!size || *size == grid.size) return grid;
    if (Status ok = check_soil_map_size(*size); !ok) return fail(std::move(ok.error()));
    const std::uint64_t old = grid.size;
    const std::uint64_t side = *size;
    std::vector<std::uint8_t> pixels(side * side);
    for (std::uint64_t y = 0; y < side; ++y)
        for (std::uint64_t x = 0; x < side; ++x)
            pixels[y * side + x] = grid.pixels[(old * y / side) * old + old * x / side];
    grid.notes.push_back(fmt::format(fmt::runtime(pf_soil_texts.resized), grouped(old), grouped(side)));
    grid.pixels = std::move(pixels);
    grid.size = *size;
    return grid;
}

std::string soil_share_text(const std::vector<std::uint8_t>& pixels) {
    std::array<std::uint64_t, 4> counts{};
    for (std::uint8_t p : pixels) ++counts[p & 3];
    const double total = pixels.empty() ? 1.0 : static_cast<double>(pixels.size());
    std::vector<std::string> parts;
    for (std::size_t type = 0; type < 4; ++type)
        parts.push_back(
            fmt::format("{} {} %", kSoilTypeNames[type],
                        static_cast<long long>(std::nearbyint(static_cast<double>(counts[type]) * 100.0 / total))));
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace vrn
