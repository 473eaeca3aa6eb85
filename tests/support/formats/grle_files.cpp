/*
 * Converts between pixels, runs and GRLE bytes, and makes sample pictures. The pixels of
 * farmland_pixels can go through runs_of into grle_file_from_runs, which encodes the runs first
 * because the header needs the size of the data. pixels_of undoes runs_of. make_sample_png stands
 * apart and encodes its samples with libspng. Input that does not fit the picture is refused with
 * std::invalid_argument by both file writers.
 */
#include "support/formats/grle_files.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vrn::test {

std::string grle_file_from_runs(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                std::span<const GrleRun> runs) {
    // The largest number one unit can hold; as a length unit it also means that the chain goes on.
    const std::uint32_t max = bytes_per_pixel == 1 ? 0xFF : 0xFFFF;
    std::string data;
    auto put = [&](std::uint32_t v) {
        data.push_back(static_cast<char>(v & 0xFF));
        if (bytes_per_pixel == 2) data.push_back(static_cast<char>(v >> 8));
    };
    std::uint64_t total = 0;
    for (const GrleRun& run : runs) {
        if (run.length == 0) throw std::invalid_argument("empty run");
        total += run.length;
        put(run.value);
        // A value written once is a single pixel, and a value written twice announces a length.
        // Neighbouring runs must therefore differ in value, or two single pixels would read as the
        // start of a long run.
        if (run.length == 1) continue;
        put(run.value);
        std::uint64_t rest = run.length - 2;
        // With one byte per pixel, length 600 leaves 598 and gives 255, 255, 88. Length 257 leaves
        // exactly 255 and gives 255, 0: the closing 0 is needed because a full unit never ends the
        // chain.
        for (; rest >= max; rest -= max) put(max);
        put(static_cast<std::uint32_t>(rest));
    }
    // Widened to 64 bits so that the product of two large sides cannot wrap and match by accident.
    if (total != std::uint64_t(width) * height) throw std::invalid_argument("runs do not fill the image");

    std::string file(21, '\0');
    auto put16 = [&file](std::size_t at, std::uint32_t v) {
        file[at] = static_cast<char>(v & 0xFF);
        file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    file.replace(0, 4, "GRLE");
    put16(4, 1);
    // Sides are stored in units of 256, so 2048 becomes 8 and only multiples of 256 are kept
    // exactly.
    put16(6, width / 256);
    put16(10, height / 256);
    file[13] = static_cast<char>(bytes_per_pixel);
    // The data size is split into halves, low one first: 0x12345 puts 0x2345 at 17 and 1 at 19.
    put16(17, static_cast<std::uint32_t>(data.size()) & 0xFFFF);
    put16(19, static_cast<std::uint32_t>(data.size() >> 16));
    return file + data;
}

// Row ends do not break a run, since the image is one flat sequence: 7 7 0 gives {7, 2}, {0, 1}.
std::vector<GrleRun> runs_of(std::span<const std::uint16_t> pixels) {
    std::vector<GrleRun> runs;
    for (std::uint16_t v : pixels) {
        if (!runs.empty() && runs.back().value == v) {
            ++runs.back().length;
        } else {
            runs.push_back({v, 1});
        }
    }
    return runs;
}

std::vector<std::uint16_t> pixels_of(std::span<const GrleRun> runs) {
    std::vector<std::uint16_t> out;
    for (const GrleRun& run : runs) out.insert(out.end(), run.length, run.value);
    return out;
}

std::vector<std::uint16_t> farmland_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                           std::uint32_t seed) {
    std::vector<std::uint16_t> out(std::size_t(width) * height);
    // Width 2048 gives cells of 85 pixels; width 256 would give 10 and is raised to 16, so that
    // the lanes do not eat up the fields.
    const std::uint32_t cell = std::max<std::uint32_t>(16, width / 24);
    // 250 keeps ids within one byte, while 700 makes some need the second.
    const std::uint32_t ids = bytes_per_pixel == 1 ? 250 : 700;
    auto hash = [seed](std::uint32_t a, std::uint32_t b) {
        std::uint32_t h = a * 0x9E3779B1u ^ (b + seed) * 0x85EBCA77u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        return h ^ (h >> 13);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Slanted field borders, a lane of 0 between fields.
            const std::uint32_t sx = x + y / 3;
            const std::uint32_t cx = sx / cell;
            const std::uint32_t cy = y / cell;
            // The first three columns and rows of a cell keep this 0. A field's hash can also give
            // 0, so 0 does not prove a lane.
            std::uint16_t v = 0;
            if (sx % cell >= 3 && y % cell >= 3) v = static_cast<std::uint16_t>(hash(cx, cy) % ids);
            // Stray pixels, as a painted layer has.
            if (hash(x, y * 7919u) % 997 == 0) v = static_cast<std::uint16_t>(hash(y, x) % ids);
            out[std::size_t(y) * width + x] = v;
        }
    }
    return out;
}

std::string make_sample_png(std::uint32_t width, std::uint32_t height, unsigned channels,
                            std::span<const std::uint8_t> samples, bool interlaced) {
    static constexpr std::uint8_t kColourTypes[] = {SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                                    SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
    // Also keeps the index into kColourTypes within its four entries.
    if (channels < 1 || channels > 4 || samples.size() != std::size_t(width) * height * channels) {
        throw std::invalid_argument("samples do not match the picture");
    }
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    // Must be set before encoding, so that libspng collects the output in memory, where
    // spng_get_png_buffer finds it.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = kColourTypes[channels - 1];
    ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    int r = spng_set_ihdr(ctx.get(), &ihdr);
    // Runs only if the header was accepted, so r keeps the first error. Finalizing writes the
    // closing chunk, without which the PNG is incomplete.
    if (r == 0) r = spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (r != 0) throw std::runtime_error(spng_strerror(r));
    std::size_t len = 0;
    void* buf = spng_get_png_buffer(ctx.get(), &len, &r);
    if (!buf) throw std::runtime_error(spng_strerror(r));
    // The buffer now belongs to the caller: its bytes are copied out, then it is released with
    // free, as freeing the context no longer does so.
    std::string png(static_cast<const char*>(buf), len);
    std::free(buf);
    return png;
}

}  // namespace vrn::test
