// Resizing: a map at another side, enlarged by repeating pixels or shrunk to each block's most
// frequent value.

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {
namespace {

// The source map read a band of chunk rows at a time, in file order.
struct ResizeSource {
    GdmDecoder& dec;
    std::uint64_t side = 0;
    std::uint64_t cs = 0;
    std::uint64_t per_row = 0;
    std::vector<std::uint32_t> chunk;
    std::vector<std::uint32_t> rows;

    // Decodes `count` chunk rows into `rows` (count * cs image rows of `side` pixels).
    Status read_rows(std::uint64_t count) {
        rows.assign(static_cast<std::size_t>(count * cs * side), 0);
        for (std::uint64_t r = 0; r < count; ++r) {
            for (std::uint64_t c = 0; c < per_row; ++c) {
                auto got = dec.next_chunk(chunk);
                if (!got) return fail(std::move(got.error()));
                for (std::uint64_t y = 0; y < cs; ++y)
                    std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(y * cs), cs,
                                rows.begin() + static_cast<std::ptrdiff_t>((r * cs + y) * side + c * cs));
            }
        }
        return {};
    }
};

// Every source pixel becomes f x f: each source chunk row makes f rows of f chunks a chunk.
Status enlarge(ResizeSource& src, std::uint64_t f, GdmEncoder& enc) {
    const std::uint64_t cs = src.cs;
    const std::uint64_t side = src.side;
    std::vector<std::uint32_t> out(src.chunk.size());
    for (std::uint64_t r = 0; r < src.per_row; ++r) {
        if (Status st = src.read_rows(1); !st) return fail(std::move(st.error()));
        const std::vector<std::uint32_t>& rows = src.rows;
        for (std::uint64_t o = 0; o < f; ++o)
            for (std::uint64_t c = 0; c < src.per_row; ++c)
                for (std::uint64_t j = 0; j < f; ++j) {
                    for (std::uint64_t y = 0; y < cs; ++y)
                        for (std::uint64_t x = 0; x < cs; ++x)
                            out[y * cs + x] = rows[((o * cs + y) / f) * side + c * cs + (j * cs + x) / f];
                    enc.push_chunk(out);
                }
    }
    return {};
}

// Most frequent value; ties go to the one met first.
std::uint32_t most_frequent(const std::vector<std::uint32_t>& block) {
    std::uint32_t best = block[0];
    if (std::all_of(block.begin(), block.end(), [&](std::uint32_t v) { return v == best; })) return best;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(i), block[i]) !=
            block.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        const auto cnt =
            static_cast<std::size_t>(std::count(block.begin() + static_cast<std::ptrdiff_t>(i), block.end(), block[i]));
        if (cnt > best_count) {
            best_count = cnt;
            best = block[i];
        }
    }
    return best;
}

// Every f x f block of source pixels becomes one: f source chunk rows make one row of chunks.
Status shrink(ResizeSource& src, std::uint64_t f, std::uint64_t new_side, GdmEncoder& enc) {
    const std::uint64_t cs = src.cs;
    const std::uint64_t side = src.side;
    const std::uint64_t out_per_row = new_side / cs;
    std::vector<std::uint32_t> out(src.chunk.size());
    std::vector<std::uint32_t> block(f * f);
    for (std::uint64_t R = 0; R < out_per_row; ++R) {
        if (Status st = src.read_rows(f); !st) return fail(std::move(st.error()));
        const std::vector<std::uint32_t>& rows = src.rows;
        for (std::uint64_t C = 0; C < out_per_row; ++C) {
            for (std::uint64_t y = 0; y < cs; ++y)
                for (std::uint64_t x = 0; x < cs; ++x) {
                    const std::uint64_t sx = f * (C * cs + x);
                    std::size_t n = 0;
                    for (std::uint64_t ky = 0; ky < f; ++ky)
                        for (std::uint64_t kx = 0; kx < f; ++kx) block[n++] = rows[(f * y + ky) * side + sx + kx];
                    out[y * cs + x] = most_frequent(block);
                }
            enc.push_chunk(out);
        }
    }
    return {};
}

}  // namespace
}  // namespace gdm_detail

Result<std::string> resize_gdm(std::string_view bytes, std::uint64_t new_side) {
    using namespace gdm_detail;
    auto dec = GdmDecoder::create(bytes);
    if (!dec) return fail(std::move(dec.error()));
    const GdmHeader& h = dec->header;
    const std::uint64_t side = h.side();
    const std::uint64_t cs = h.chunk_side();
    const std::uint64_t factor = side < new_side ? new_side / side : side / std::max<std::uint64_t>(new_side, 1);
    if (!std::has_single_bit(new_side) || new_side < cs || factor > 8 || h.dim_log2 + h.chunk_log2 >= 32)
        return fail(gdm_error(fmt::format(gdm_texts.resize, side, new_side)));
    if (new_side == side) return std::string(bytes);
    // The row buffers below are sized by the header: only a file that holds every chunk earns them.
    if (ChunkIndex index = index_chunks(h, bytes); index.error) return fail(std::move(*index.error));
    if (side > kGameLayerMaxSide) return fail(side_too_large(side, kGameLayerMaxSide));
    if (new_side > kGameLayerMaxSide) return fail(gdm_error(fmt::format(gdm_texts.resize, side, new_side)));

    GdmHeader out_header = h;
    out_header.dim_log2 = static_cast<std::uint8_t>(std::countr_zero(new_side) - h.chunk_log2);
    GdmEncoder enc = GdmEncoder::create(out_header);
    ResizeSource src{*dec, side, cs, h.chunks_per_side(), std::vector<std::uint32_t>(h.chunk_pixels()), {}};
    Status done = new_side > side ? enlarge(src, factor, enc) : shrink(src, factor, new_side, enc);
    if (!done) return fail(std::move(done.error()));
    return std::move(enc).finish();
}

}  // namespace vrn
