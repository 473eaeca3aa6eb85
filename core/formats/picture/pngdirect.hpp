#pragma once
// The rows of a plain PNG (8 bits a sample, not interlaced) read straight from its image data:
// the deflate stream by our own inflater (core/formats/inflate), the rows unfiltered here. Large
// layer pictures are mostly long runs, and zlib's inflate copies long matches byte by byte, which
// was most of the time a layer picture took to read. It reads as libspng reads (no check of the
// stream's Adler-32 or the chunks' CRCs, nothing after the last row) and declines whatever it is
// not sure of, before any row or at any row, so that the caller can read the picture again with
// libspng and get its answer.

#include <cstdint>
#include <functional>
#include <string_view>

namespace vrn {

enum class DirectRead : std::uint8_t { Done, Declined, Stopped };

// `samples` of one row, width * channels bytes; answers false to stop.
using DirectRow = std::function<bool(const std::uint8_t* samples, std::uint32_t y)>;

// `channels`: samples a pixel in the file (1 or 3). The PNG's header is the caller's to have read
// and checked (its size, 8 bits a sample, no interlace); this reads its image data chunks.
DirectRead read_png_rows_direct(std::string_view png, std::uint32_t width, std::uint32_t height, unsigned channels,
                                const DirectRow& row);

}  // namespace vrn
