#pragma once
// 8-bit RGBA pictures: PNG and JPEG decoding, PNG encoding, area-average downscaling, centre cut
// and Base64.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct Rgba8Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, 4 bytes a pixel, no row padding
};

// The most memory a PNG or JPEG decode may take for its picture (512 MiB).
inline constexpr std::uint64_t kDecoderMemoryLimit = 536'870'912;

enum class PictureKind { Unknown, Png, Jpeg, Dds };
// Recognises a picture by its first bytes; the name plays no part.
PictureKind sniff_picture(std::string_view bytes);

// Decoders: any PNG or JPEG to 8-bit RGBA. Errors are Msg with the codec's text alone.
Result<Rgba8Image> decode_png_rgba(std::string_view bytes);
Result<Rgba8Image> decode_jpeg_rgba(std::string_view bytes);

// 8-bit RGBA PNG with a fast zlib level. Errors are Msg with the encoder's text.
Result<std::string> encode_png_rgba(const Rgba8Image& image);

// Box (area-average) resampling to a smaller or equal size in one pass: each new pixel is the
// average of the source area it covers, partial source pixels weighted by their coverage.
// `width` and `height` must be between 1 and the source's size.
Rgba8Image downscale_box(const Rgba8Image& source, std::uint32_t width, std::uint32_t height);

// The rectangle from (width/4, height/4) of size (width/2, height/2) when the picture is at least
// 4 x 4; otherwise the picture unchanged.
Rgba8Image centre_cut(Rgba8Image image);

// Standard Base64 with '=' padding, appended to `out`.
void append_base64(std::string& out, std::string_view bytes);
inline std::string base64_encode(std::string_view bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

}  // namespace vrn
