#pragma once
// A layer picture read row by row as layer values, for the readers that need no whole copy of it.

#include <spng.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

// Why a picture is refused before it is decoded.
inline constexpr std::string_view picture_too_large_text = "the picture needs more than 512 MiB of memory";

// Hands each row of a picture, read as layer values, to `row` from the top; `row` answers false
// to stop early. Rows are decoded one at a time (an interlaced picture whole, as its rows arrive
// pass by pass), so a picture is never held as values unless the caller keeps them.
using LayerPngRow = std::function<bool(std::span<const std::uint32_t> values, std::uint32_t y)>;

Status read_layer_png_rows(spng_ctx* ctx, const spng_ihdr& ihdr, const LayerPngRow& row);

}  // namespace vrn
