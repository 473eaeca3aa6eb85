#pragma once
// GRLE info layers: the 21-byte header, the run-length pixel stream in units of one or two bytes,
// and the layer's PNG form (8-bit grey for one byte a pixel, 8-bit RGB with the value R + 256 G
// for two). The converter program is a thin command line over these.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/layersides.hpp"

namespace vrn {

inline constexpr std::size_t kGrleHeaderSize = 21;
// Width and height are stored divided by this, in 16 bits.
inline constexpr std::uint32_t kGrleSideStep = 256;
inline constexpr std::uint32_t kGrleMaxSide = 65535u * kGrleSideStep;

struct GrleHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bytes_per_pixel = 1;  // 1 or 2
    std::uint32_t data_length = 0;     // bytes of pixel stream after the header
};

struct GrleImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bytes_per_pixel = 1;   // 1 or 2
    std::vector<std::uint16_t> pixels;  // row-major from the top left, width * height values
};

// Bytes a pixel for a layer of that many bit channels: ceil(channels / 8); none for 0 or more
// than 16 channels.
std::optional<std::uint8_t> grle_bytes_for_channels(std::uint32_t channels);

// The header's 21 bytes for a layer (the size must already be valid).
std::string grle_header_bytes(const GrleHeader& header);

// Reads and checks the header against the whole file's length: magic, version 1, zero fields,
// sides that are non-zero multiples of 256, one or two bytes a pixel, and a data length equal to
// what follows the header. Failures are the Msg form describing the damage.
Result<GrleHeader> parse_grle_header(std::string_view file);

// Decodes a pixel stream of `count` pixels. The stream must produce exactly `count` pixels and use
// every byte; the one exception is a partner unit after the last pixel (what the encoder appends
// when the image ends in a run of one). `out` must hold `count` values.
Status decode_grle_stream(std::string_view stream, std::uint8_t bytes_per_pixel, std::span<std::uint16_t> out);
// The same of a one-byte stream into one byte a pixel.
Status decode_grle_stream(std::string_view stream, std::span<std::uint8_t> out);
// Encodes pixels in the canonical form of the game's tools. Values must fit `bytes_per_pixel`.
std::string encode_grle_stream(std::span<const std::uint16_t> pixels, std::uint8_t bytes_per_pixel);

// Checks a whole file as decode_grle does, without making its pixels: the header, a stream that
// makes exactly width x height pixels, and no side above `max_side`.
Result<GrleHeader> check_grle(std::string_view file, std::uint32_t max_side = kGameLayerMaxSide);
// A whole file. decode_grle refuses a damaged file, and one with a side above `max_side`, before
// it allocates the pixels.
Result<GrleImage> decode_grle(std::string_view file, std::uint32_t max_side = kGameLayerMaxSide);
// Fails when the size is not valid for a header, the pixel count does not match it, or a value
// does not fit the bytes a pixel.
Result<std::string> encode_grle(const GrleImage& image);
// The same of pixels held as 32-bit or 8-bit values, with no 16-bit copy of them made first.
Result<std::string> encode_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       std::span<const std::uint32_t> values);
Result<std::string> encode_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       std::span<const std::uint16_t> values);
Result<std::string> encode_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       std::span<const std::uint8_t> values);

// Values in the width they are held in: one, two or four bytes a value.
using GrleValueSpan =
    std::variant<std::span<const std::uint8_t>, std::span<const std::uint16_t>, std::span<const std::uint32_t>>;
// The header of the file encode_grle_values would make of the values, its stream measured without
// being made; fails as encode_grle_values does.
Result<GrleHeader> measure_grle_values(std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_pixel,
                                       const GrleValueSpan& values);
// That file's bytes, handed to the sink piece by piece as they are encoded, so that the file is
// never whole in memory: the header in one call, then each piece of the stream in one call.
// `measured` is measure_grle_values' answer for the same values. `skip` leaves out that many of
// those calls without encoding them: a write resumed where an earlier one stopped being wanted.
std::error_code write_grle_values(const GrleHeader& measured, const GrleValueSpan& values, const ByteSink& sink,
                                  std::size_t skip = 0);

// The layer's PNG: 8-bit grey for one byte a pixel, 8-bit RGB (value R + 256 G, blue 0) for two.
Result<std::string> grle_image_to_png(const GrleImage& image);
// Any layer values as PNG: 8-bit grey when `grey`, else 8-bit RGB with the value
// R + 256 G + 65536 B; values must fit (255 or 16777215).
Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint32_t> values,
                                     bool grey);
Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint16_t> values,
                                     bool grey);
Result<std::string> encode_layer_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> values,
                                     bool grey);

// Layer files straight to their PNG, band by band, never holding the picture whole: a GRLE file
// (failing as decode_grle fails), and a density map as 8-bit grey up to 8 channels, else as RGB
// (failing as decode_gdm_image and encode_layer_png fail).
Result<std::string> grle_file_to_png(std::string_view file);
Result<std::string> gdm_file_to_png(std::string_view bytes);

// Reads a PNG as layer values: an 8-bit grey PNG gives its grey levels; any other PNG is read as
// 8-bit RGB (alpha dropped) with the value R + 256 G + 65536 B. The size must be valid for a GRLE
// with no side above `max_side`, and every value must fit the layer's `channels` when they are
// given (they must need `bytes_per_pixel`), else `bytes_per_pixel`.
Result<GrleImage> grle_image_from_png(std::string_view png, std::uint8_t bytes_per_pixel,
                                      std::optional<std::uint32_t> channels = std::nullopt,
                                      std::uint32_t max_side = kGameLayerMaxSide);
// The same read straight into a GRLE file, row by row: the bytes encode_grle makes of that image.
Result<std::string> grle_file_from_png(std::string_view png, std::uint8_t bytes_per_pixel,
                                       std::optional<std::uint32_t> channels = std::nullopt,
                                       std::uint32_t max_side = kGameLayerMaxSide);

// The size a GRLE file's first bytes declare (at least the 21 of the header; the rest of the file
// is not needed); none when they are no GRLE header.
std::optional<GrleHeader> grle_declared_size(std::string_view head);
// Whether a PNG is 8-bit grey (the PNG form of one byte a pixel); fails when it is no PNG.
Result<bool> png_is_grey8(std::string_view png);

// The bit channels the map i3d declares for the info layer stored in a file of that name: the
// `InfoLayer` whose `fileId` names a `File` whose file name matches (letter case and extension
// aside). None when no layer matches or its `numChannels` is not an unsigned number.
Result<std::optional<std::uint32_t>> i3d_info_layer_channels(std::string_view i3d_text, std::string_view i3d_name,
                                                             std::string_view layer_file_name);
// The same of the map i3d parsed already.
struct XmlDocument;
Result<std::optional<std::uint32_t>> i3d_info_layer_channels(const XmlDocument& i3d, std::string_view layer_file_name);

}  // namespace vrn
