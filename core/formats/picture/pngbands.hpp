#pragma once
// A PNG writer for large 8-bit grey, RGB or RGBA pictures that never holds the picture whole: the rows
// are asked for band by band, on several threads at once, and each band is filtered and deflated
// as a deflate stream of its own that ends in a sync flush; the bands, joined in order, make the
// one zlib stream of the IDAT chunks (its Adler-32 combined from the bands' own). A band's first
// row takes the sub filter and the others the up filter, so no band needs another's rows.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/base/error.hpp"

namespace vrn {

struct PngBandsLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 1;    // 1: 8-bit grey, 3: 8-bit RGB, 4: 8-bit RGBA
    std::uint32_t band_rows = 0;  // rows a band; 0: about 1 MiB of samples, a multiple of row_step
    std::uint32_t row_step = 1;   // for sources that make rows in groups (a density map's chunk rows)
    unsigned threads = 0;         // compressing threads; 0: the machine's cores, up to 8
};

// Writes the samples of `rows` rows from `first_row` on into `samples`, row after row (width *
// channels bytes a row): a band, or a part of a picture of one band (png_part_rows), in row
// order. The bands are asked for on several threads at once and in no set order, so it may only
// read what the bands share. A failure stops the writer; of several, the result is that of the
// first band in row order.
using PngRowsFill = std::function<Status(std::uint32_t first_row, std::uint32_t rows, std::span<std::uint8_t> samples)>;

// The rows of each band (the last may have fewer).
std::uint32_t png_band_rows(const PngBandsLayout& layout);

// The rows asked of the source at a time: a band, or for a picture of one band about 64 KiB of
// samples in whole row steps (the last part may have fewer).
std::uint32_t png_part_rows(const PngBandsLayout& layout);

// The whole PNG file. The bytes depend on the layout's size and band rows, never on the threads.
// Fails with libspng's message when the size is no PNG size.
Result<std::string> encode_png_in_bands(const PngBandsLayout& layout, const PngRowsFill& fill);

}  // namespace vrn
