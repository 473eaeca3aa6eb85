#include "core/formats/picture/image.hpp"
#include "core/base/plural.hpp"
#include "core/formats/picture/spng_glue.hpp"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view too_large = "picture of {} pixels exceeds the decoder's memory limit of {} bytes";
    std::string_view jpeg_empty = "JPEG has no pixels";
    std::string_view jpeg_too_large_for_file = "JPEG of {} pixels is more than its {} bytes can hold";
    std::string_view buffer_size = "picture buffer does not match its size";
} image_texts;

// PNGs handed to the front end are transient previews, so speed matters more than the last few
// percent of size: a low zlib level and two cheap row filters (trying all five costs about as
// much as the compression itself and gains little).
constexpr int kPngCompressionLevel = 2;
constexpr int kPngFilters = SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP;

// Huffman coding spends at least one bit on every 8 x 8 block, so a whole JPEG holds at most 512
// pixels a byte (a flat grey picture, the best case, takes about 250); the limit is twice that.
// One that declares more is cut short or forged, and decoding it would still cost the work of its
// whole declared size (a progressive file's coefficients, every row's IDCT): seconds for a file of
// a few hundred bytes.
constexpr std::uint64_t kJpegMostPixelsPerByte = 1024;

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjPtr = std::unique_ptr<void, TjFree>;

std::string too_large(std::uint64_t width, std::uint64_t height) {
    return fmt::format(image_texts.too_large, sides_text(width, height), grouped(kDecoderMemoryLimit));
}

}  // namespace

PictureKind sniff_picture(std::string_view bytes) {
    if (bytes.starts_with("DDS ")) return PictureKind::Dds;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return PictureKind::Png;
    if (bytes.starts_with("\xFF\xD8\xFF")) return PictureKind::Jpeg;
    return PictureKind::Unknown;
}

Result<Rgba8Image> decode_png_rgba(std::string_view bytes) {
    auto opened = open_png(bytes, PngCrc::Check);
    if (!opened) return fail(std::move(opened.error()));
    spng_ctx* ctx = opened->first.get();
    const spng_ihdr ihdr = opened->second;
    if (std::uint64_t{ihdr.width} * ihdr.height * 4 > kDecoderMemoryLimit) {
        return fail_msg(too_large(ihdr.width, ihdr.height));
    }
    std::size_t size = 0;
    if (int r = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size)) return spng_fail(r);
    Rgba8Image image{ihdr.width, ihdr.height, {}};
    image.pixels.resize(size);
    if (int r = spng_decode_image(ctx, image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        return spng_fail(r);
    }
    return image;
}

Result<Rgba8Image> decode_jpeg_rgba(std::string_view bytes) {
    TjPtr tj(tjInitDecompress());
    if (!tj) return fail_msg(tjGetErrorStr2(nullptr));
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, bytes.size(), &width, &height, &subsamp, &colorspace)) {
        return fail_msg(tjGetErrorStr2(tj.get()));
    }
    if (width <= 0 || height <= 0) return fail_msg(std::string(image_texts.jpeg_empty));
    if (std::uint64_t(width) * std::uint64_t(height) * 4 > kDecoderMemoryLimit) {
        return fail_msg(too_large(std::uint64_t(width), std::uint64_t(height)));
    }
    if (std::uint64_t(width) * std::uint64_t(height) > bytes.size() * kJpegMostPixelsPerByte) {
        return fail_msg(
            fmt::format(image_texts.jpeg_too_large_for_file, sides_text(width, height), grouped(bytes.size())));
    }
    Rgba8Image image{std::uint32_t(width), std::uint32_t(height), {}};
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    // LIMITSCANS refuses progressive files with absurd scan counts (a known CPU exhaustion).
    if (tjDecompress2(tj.get(), data, bytes.size(), image.pixels.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_LIMITSCANS)) {
        // A warning (such as a truncated file) still leaves a whole picture; show it.
        if (tjGetErrorCode(tj.get()) != TJERR_WARNING) return fail_msg(tjGetErrorStr2(tj.get()));
    }
    return image;
}

Result<std::string> encode_png_rgba(const Rgba8Image& image) {
    SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail_msg(std::string(out_of_memory_text));
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kPngCompressionLevel);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kPngFilters);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return spng_fail(r);
    if (image.pixels.size() != std::size_t(image.width) * image.height * 4) {
        return fail_msg(std::string(image_texts.buffer_size));
    }
    if (int r = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE)) {
        return spng_fail(r);
    }
    std::size_t len = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
    if (!buf) return spng_fail(err);
    std::string png(static_cast<const char*>(buf), len);
    std::free(buf);
    return png;
}

namespace {

// Source pixels and weights that make up each destination pixel along one axis.
struct BoxTaps {
    std::vector<std::uint32_t> first;  // per destination pixel: index of its first tap
    std::vector<std::uint32_t> index;  // source pixel of each tap
    std::vector<float> weight;         // its share; the shares of one destination pixel sum to 1
};

BoxTaps box_taps(std::uint32_t src, std::uint32_t dst) {
    BoxTaps taps;
    const double scale = double(src) / double(dst);
    taps.first.reserve(std::size_t(dst) + 1);
    taps.index.reserve(std::size_t(src) + dst);
    taps.weight.reserve(std::size_t(src) + dst);
    for (std::uint32_t j = 0; j < dst; ++j) {
        taps.first.push_back(std::uint32_t(taps.index.size()));
        const double a = j * scale;
        const double b = std::min((j + 1) * scale, double(src));
        const auto x0 = std::uint32_t(std::floor(a));
        const auto x1 = std::min(src, std::uint32_t(std::ceil(b)));
        for (std::uint32_t x = x0; x < x1; ++x) {
            const double w = std::min(double(x) + 1, b) - std::max(double(x), a);
            if (w <= 0) continue;
            taps.index.push_back(x);
            taps.weight.push_back(float(w / scale));
        }
    }
    taps.first.push_back(std::uint32_t(taps.index.size()));
    return taps;
}

}  // namespace

Rgba8Image downscale_box(const Rgba8Image& source, std::uint32_t width, std::uint32_t height) {
    if (width == source.width && height == source.height) return source;
    const BoxTaps xt = box_taps(source.width, width);
    const BoxTaps yt = box_taps(source.height, height);
    Rgba8Image out{width, height, {}};
    out.pixels.resize(std::size_t(width) * height * 4);
    std::vector<float> acc(std::size_t(width) * 4);
    const std::size_t src_stride = std::size_t(source.width) * 4;
    for (std::uint32_t i = 0; i < height; ++i) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::uint32_t t = yt.first[i]; t < yt.first[i + 1]; ++t) {
            const std::uint8_t* row = source.pixels.data() + yt.index[t] * src_stride;
            const float wy = yt.weight[t];
            float* a = acc.data();
            for (std::uint32_t j = 0; j < width; ++j, a += 4) {
                float r = 0, g = 0, b = 0, al = 0;
                for (std::uint32_t k = xt.first[j]; k < xt.first[j + 1]; ++k) {
                    const std::uint8_t* p = row + std::size_t(xt.index[k]) * 4;
                    const float w = xt.weight[k];
                    r += w * p[0];
                    g += w * p[1];
                    b += w * p[2];
                    al += w * p[3];
                }
                a[0] += wy * r;
                a[1] += wy * g;
                a[2] += wy * b;
                a[3] += wy * al;
            }
        }
        std::uint8_t* dst = out.pixels.data() + std::size_t(i) * width * 4;
        for (std::size_t k = 0; k < acc.size(); ++k) {
            dst[k] = std::uint8_t(std::clamp(acc[k] + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

Rgba8Image centre_cut(Rgba8Image image) {
    if (image.width < 4 || image.height < 4) return image;
    const std::uint32_t x0 = image.width / 4, y0 = image.height / 4;
    Rgba8Image out{image.width / 2, image.height / 2, {}};
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    const std::size_t row_bytes = std::size_t(out.width) * 4;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* src = image.pixels.data() + (std::size_t(y0 + y) * image.width + x0) * 4;
        std::copy_n(src, row_bytes, out.pixels.data() + y * row_bytes);
    }
    return out;
}

void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* o = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 3; n -= 3, p += 3) {
        const std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (n > 0) {
        const std::uint32_t v = (std::uint32_t(p[0]) << 16) | (n == 2 ? std::uint32_t(p[1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = n == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

}  // namespace vrn
