// Density maps: header, chunk decoder, whole-image decoder, statistics and re-layout, and the
// encoder on whatever the decoder produced. The two decoders must agree, the statistics must
// count what they decode, and a re-layout to the same layout must keep every pixel.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

// A uniform chunk costs two bytes a range, so a tiny file may rightly describe a map of a billion
// pixels, and decoding it takes that long. Such inputs are skipped; a header that claims more
// chunks than the file can hold is not, since the readers must refuse it before they allocate
// for its size.
constexpr unsigned kMaxSideLog2 = 9;

bool too_large_to_fuzz(const GdmHeader& h, std::size_t size) {
    if (h.dim_log2 + h.chunk_log2 <= kMaxSideLog2) return false;
    const std::uint64_t smallest_chunk = 2 * h.boundaries.size();
    return h.chunk_count() <= size / smallest_chunk;
}

// The chunk decoder's pixels as one image (only of a map small enough to hold whole).
std::vector<std::uint32_t> decode_by_chunks(std::string_view bytes, bool& ok) {
    auto dec = GdmDecoder::create(bytes);
    ok = dec.has_value();
    if (!dec) return {};
    const GdmHeader& h = dec->header;
    const bool keep = h.dim_log2 + h.chunk_log2 <= kMaxSideLog2;
    const std::size_t side = keep ? h.side() : 0, cs = h.chunk_side(), per_row = h.chunks_per_side();
    std::vector<std::uint32_t> image(side * side), chunk(h.chunk_pixels());
    for (std::size_t c = 0;; ++c) {
        auto more = dec->next_chunk(chunk);
        ok = more.has_value();
        if (!more || !*more) break;
        for (std::size_t y = 0; keep && y < cs; ++y)
            std::copy_n(chunk.begin() + y * cs, cs,
                        image.begin() + ((c / per_row) * cs + y) * side + (c % per_row) * cs);
    }
    return image;
}

void check_stats(std::string_view bytes, std::span<const std::uint32_t> image, std::uint8_t type_bits) {
    auto stats = gdm_stats(bytes, type_bits);
    require(stats.has_value() || type_bits > 16, "the statistics fail on a map that decodes");
    if (!stats) return;
    const std::uint64_t nonzero = image.size() - static_cast<std::uint64_t>(std::count(image.begin(), image.end(), 0u));
    require(stats->nonzero_pixels == nonzero, "the statistics count other pixels than the decoder");
    std::uint64_t counted = 0;
    for (const TypeStat& t : stats->types) counted += t.pixels;
    require(counted == image.size(), "the type counts do not add up to the map");
}

// Re-packing to the layout the map already has keeps every pixel that fits that layout.
void check_relayout(std::string_view bytes, const GdmHeader& h, std::span<const std::uint32_t> image) {
    const auto t = static_cast<std::uint8_t>(h.num_channels / 2);
    const auto s = static_cast<std::uint8_t>(h.num_channels - t);
    auto same = relayout_gdm(bytes, t, s, t, s);
    if (!same) return;  // a pixel above the layout or a layout beyond 16 channels
    auto again = decode_gdm_image(*same);
    require(again.has_value(), "a re-laid-out map does not decode");
    require(*again == image, "re-laying out to the same layout changes pixels");
}

// The encoder keeps the channels the header declares; bits above them are dropped.
void check_encode(const GdmHeader& h, std::span<const std::uint32_t> image) {
    const std::uint32_t mask = h.num_channels >= 32 ? 0xFFFFFFFFu : (1u << h.num_channels) - 1;
    auto again = decode_gdm_image(encode_gdm_image(h, image));
    require(again.has_value(), "an encoded map does not decode");
    for (std::size_t i = 0; i < image.size(); ++i)
        require((*again)[i] == (image[i] & mask), "encoding changes a pixel");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    auto header = parse_gdm_header(bytes);
    if (!header || too_large_to_fuzz(*header, size)) return 0;

    bool chunks_ok = false;
    const std::vector<std::uint32_t> by_chunks = decode_by_chunks(bytes, chunks_ok);
    if (!chunks_ok) {
        // A map the decoder refuses cannot be counted or re-packed either.
        require(!gdm_stats(bytes, 1), "the statistics count a map the decoder refuses");
        require(!relayout_gdm(bytes, 0, header->num_channels, 0, header->num_channels), "a damaged map re-packs");
        require(!decode_gdm_image(bytes), "the whole-image decoder reads a map the chunk decoder refuses");
        return 0;
    }
    auto image = decode_gdm_image(bytes);
    require(image.has_value(), "the whole-image decoder refuses a map the chunk decoder reads");
    require(*image == by_chunks, "the two decoders give different pixels");
    check_stats(bytes, *image, static_cast<std::uint8_t>(header->num_channels / 2));
    check_stats(bytes, *image, static_cast<std::uint8_t>(size % 18));

    // Chunks of 2 x 2 pixels cannot hold an odd bit count (b * 4 / 8 bytes), so only larger
    // chunks must survive encoding unchanged.
    if (header->chunk_log2 < 2) return 0;
    check_relayout(bytes, *header, *image);
    check_encode(*header, *image);
    return 0;
}
