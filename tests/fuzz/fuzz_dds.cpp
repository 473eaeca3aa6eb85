// DDS textures: the header reader, the decoder of the first mipmap level of every layer, and the
// block decoders themselves on raw bytes (so each block mode is reached without a valid header).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formats/dds/bcn.hpp"
#include "core/formats/dds/dds.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

void decode_raw_blocks(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 64> out{};
    // The parity of the size picks signed or unsigned for BC4, BC5 and BC6H, so both variants are
    // reached without spending an input byte.
    const bool is_signed = size % 2 == 1;
    // Only whole 16-byte blocks are read, at most 64 of them: 40 bytes give blocks at 0 and 16,
    // and the last 8 go unused. BC1 and BC4 blocks take just 8 bytes, so 16 suffices for every
    // decoder.
    for (std::size_t at = 0; at + 16 <= size && at < 64 * 16; at += 16) {
        const std::uint8_t* block = data + at;
        decode_bc1_block(block, out.data());
        decode_bc2_block(block, out.data());
        decode_bc3_block(block, out.data());
        decode_bc4_block(block, out.data(), is_signed);
        decode_bc5_block(block, out.data(), is_signed);
        decode_bc6h_block(block, out.data(), is_signed);
        decode_bc7_block(block, out.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decode_raw_blocks(data, size);

    const std::string_view bytes = fuzz::as_text(data, size);
    auto header = read_dds_header(bytes);
    // Decoding runs before the header result is looked at, so refused headers reach the decoder
    // too.
    auto picture = decode_dds(bytes);
    if (!header) {
        require(!picture, "a texture decodes although its header is refused");
        return 0;
    }
    (void)fourcc_text(header->fourcc);
    // An offset equal to the size passes: a header with no pixel data after it.
    require(header->data_offset <= size, "the pixel data starts past the end of the file");
    if (!header->format) {
        require(!picture, "a texture of an unknown format decodes");
        return 0;
    }
    (void)dds_format_fourcc(*header->format);
    if (!picture) return 0;  // too large to decode
    const Rgba8Image& image = picture->image;
    require(picture->format == *header->format, "the picture's format is not the header's");
    // Layers are stacked downwards: 4 x 4 with 6 layers must give 4 x 24, or 384 bytes. The 64-bit
    // product keeps a wrapped height from matching.
    require(image.width == header->width && image.height == std::uint64_t{header->height} * header->layers,
            "the picture's size is not the header's");
    require(image.pixels.size() == std::uint64_t{image.width} * image.height * 4, "the picture has the wrong size");
    return 0;
}
