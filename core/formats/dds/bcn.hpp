#pragma once
// Block-compression decoders (BC1 to BC7, BC6H included). Each call decodes one 4x4 block into
// 16 RGBA8 pixels, row-major (pixel (x, y) at out[(y * 4 + x) * 4]).

#include <cstdint>

namespace vrn {

void decode_bc1_block(const std::uint8_t* block, std::uint8_t* out);  // 8 bytes, 1-bit alpha
void decode_bc2_block(const std::uint8_t* block, std::uint8_t* out);  // 16 bytes
void decode_bc3_block(const std::uint8_t* block, std::uint8_t* out);  // 16 bytes
// BC4: red channel only; green and blue copy red, alpha 255. Signed values map -1..1 to 0..255.
void decode_bc4_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed);  // 8 bytes
// BC5: red and green; blue 0, alpha 255.
void decode_bc5_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed);  // 16 bytes
// BC6H: half-float RGB, clamped to 0..1 and scaled to 0..255; alpha 255.
void decode_bc6h_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed);  // 16 bytes
void decode_bc7_block(const std::uint8_t* block, std::uint8_t* out);                   // 16 bytes

}  // namespace vrn
