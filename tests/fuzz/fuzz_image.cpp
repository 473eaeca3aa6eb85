// Pictures the user brings: PNG and JPEG decoding, the front end's pictures (DDS, PNG or JPEG,
// cut and scaled), and PNGs read as layer values. The input's last byte picks the decoder and the
// byte before it its options; the rest is the file.

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/pngdirect.hpp"
#include "core/formats/picture/picture.hpp"
#include "core/layers/layerio.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

// Small enough to encode again on every input.
constexpr std::uint64_t kRoundTripPixels = 1u << 16;
constexpr std::uint32_t kLayerMaxSide = 1024;

void require_rgba(const Rgba8Image& image) {
    require(image.width > 0 && image.height > 0, "a decoded picture has no pixels");
    require(image.pixels.size() == std::uint64_t{image.width} * image.height * 4, "the picture has the wrong size");
}

void fuzz_png_rgba(std::string_view bytes) {
    auto image = decode_png_rgba(bytes);
    if (!image) return;
    require_rgba(*image);
    if (std::uint64_t{image->width} * image->height > kRoundTripPixels) return;
    auto png = encode_png_rgba(*image);
    require(png.has_value(), "a decoded picture does not encode");
    auto again = decode_png_rgba(*png);
    require(again && again->width == image->width && again->height == image->height && again->pixels == image->pixels,
            "an encoded picture does not decode to itself");
}

void fuzz_jpeg_rgba(std::string_view bytes) {
    if (auto image = decode_jpeg_rgba(bytes)) require_rgba(*image);
}

void fuzz_picture_url(std::string_view bytes, std::uint8_t option) {
    const std::uint32_t longest_side = 16u * (option >> 1);
    auto picture = picture_data_url(bytes, "fuzz", longest_side, (option & 1) != 0);
    if (!picture) return;
    require(picture->url.starts_with("data:image/png;base64,"), "a picture is no PNG data URL");
    require(picture->width > 0 && picture->height > 0, "a picture has no size");
}

// The rows of a plain PNG as libspng reads them for a layer (CRCs not checked), or none; and
// whether it read the chunks before the image data, which a layer's read asks of it first.
struct SpngRows {
    bool started = false;
    std::optional<std::vector<std::uint8_t>> rows;
};

SpngRows spng_rows(std::string_view png, const spng_ihdr& ihdr, unsigned channels) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_png_buffer(ctx, png.data(), png.size());
    SpngRows out;
    const int format = channels == 1 ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
    if (spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE) == 0) {
        out.started = true;
        const std::size_t n = std::size_t{ihdr.width} * channels;
        std::vector<std::uint8_t> rows(n * ihdr.height);
        bool ok = true;
        for (std::uint32_t y = 0; y < ihdr.height && ok; ++y) {
            const int r = spng_decode_row(ctx, rows.data() + y * n, n);
            ok = r == 0 || (r == SPNG_EOI && y + 1 == ihdr.height);
        }
        if (ok) out.rows = std::move(rows);
    }
    spng_ctx_free(ctx);
    return out;
}

// Whatever the direct row reader reads of a PNG whose chunks libspng took, libspng reads the same.
void fuzz_direct_rows(std::string_view png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    const bool read = spng_get_ihdr(ctx, &ihdr) == 0;
    spng_ctx_free(ctx);
    const bool plain =
        ihdr.bit_depth == 8 && ihdr.interlace_method == 0 && (ihdr.color_type == 0 || ihdr.color_type == 2);
    if (!read || !plain || std::uint64_t{ihdr.width} * ihdr.height > kRoundTripPixels) return;
    const unsigned channels = ihdr.color_type == 0 ? 1 : 3;
    const std::size_t n = std::size_t{ihdr.width} * channels;
    std::vector<std::uint8_t> rows(n * ihdr.height);
    const DirectRead direct =
        read_png_rows_direct(png, ihdr.width, ihdr.height, channels, [&](const std::uint8_t* row, std::uint32_t y) {
            std::copy(row, row + n, rows.begin() + static_cast<std::ptrdiff_t>(y * n));
            return true;
        });
    if (direct != DirectRead::Done) return;
    const SpngRows reference = spng_rows(png, ihdr, channels);
    if (!reference.started) return;
    require(reference.rows.has_value() && *reference.rows == rows, "the direct row reader reads what libspng does not");
}

// Bytes a pixel 1 or 2; with channels that need them, or none.
void fuzz_grle_from_png(std::string_view bytes, std::uint8_t option) {
    const std::uint8_t bytes_per_pixel = 1 + (option & 1);
    std::optional<std::uint32_t> channels;
    if (option & 2) channels = (bytes_per_pixel - 1u) * 8u + 1u + ((option >> 2) & 7u);
    auto image = grle_image_from_png(bytes, bytes_per_pixel, channels, kLayerMaxSide);
    auto file = grle_file_from_png(bytes, bytes_per_pixel, channels, kLayerMaxSide);
    require(image.has_value() == file.has_value(), "the row-by-row read and the whole read disagree on the PNG");
    if (!image) return;
    require(image->pixels.size() == std::uint64_t{image->width} * image->height, "the layer has the wrong size");
    auto encoded = encode_grle(*image);
    require(encoded && *encoded == *file, "the row-by-row read makes other bytes than encoding the image");
}

void fuzz_layer_png(std::string_view bytes) {
    auto layer = decode_layer_png(bytes);
    if (!layer) return;
    require(layer->values.size() == std::uint64_t{layer->width} * layer->height, "the layer has the wrong size");
    const std::uint32_t largest = layer->grey8 ? 0xFFu : 0xFFFFFFu;
    for (const std::uint32_t v : layer->values) require(v <= largest, "a layer value is out of its range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[size - 1];
    const std::uint8_t option = data[size - 2];
    const std::string_view bytes = fuzz::as_text(data, size - 2);
    switch (mode % 5) {
        case 0: fuzz_png_rgba(bytes); break;
        case 1: fuzz_jpeg_rgba(bytes); break;
        case 2: fuzz_picture_url(bytes, option); break;
        case 3:
            fuzz_grle_from_png(bytes, option);
            fuzz_direct_rows(bytes);
            break;
        default: fuzz_layer_png(bytes); break;
    }
    return 0;
}
