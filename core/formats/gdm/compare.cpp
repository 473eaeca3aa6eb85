// Verification: a density map compared with an image chunk by chunk, the chunks a new file
// holds byte for byte unchanged taken as they are.

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {
namespace {
// The records of a chunk, from its first to the next chunk's (or the end of the chunks).
std::string_view chunk_bytes(std::string_view data, const ChunkIndex& index, std::uint64_t c) {
    const std::size_t from = index.offsets[c];
    const std::size_t to = c + 1 < index.offsets.size() ? index.offsets[c + 1] : index.end;
    return data.substr(from, to - from);
}

// The chunks of the file made from the image that are the current file's byte for byte: under
// the same header they decode to the same values, so they need no decode to be compared. The made
// file is its header and pieces of `per_piece` whole chunks each. Empty (nothing skipped) when the
// made file is not laid out as the current one.
std::vector<std::uint8_t> chunks_alike(const Pass& current, std::string_view head,
                                       std::span<const std::string_view> pieces, std::uint64_t per_piece) {
    const std::size_t data_offset = current.header.data_offset;
    if (head != current.data.substr(0, data_offset) || current.index.error) return {};
    const std::size_t total = current.index.offsets.size();
    if (pieces.size() * per_piece != total) return {};
    std::vector<std::uint8_t> alike(total);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const ChunkIndex index = index_chunks_from(current.header, pieces[p], 0, per_piece);
        if (index.error || index.offsets.size() != per_piece) return {};
        for (std::uint64_t k = 0; k < per_piece; ++k) {
            const std::uint64_t c = p * per_piece + k;
            alike[c] = chunk_bytes(pieces[p], index, k) == chunk_bytes(current.data, current.index, c);
        }
    }
    return alike;
}

// Counts, chunk by chunk, the pixels whose value differs from the image's and marks the type
// indices the file holds. A chunk alike in both files holds the image's own values: none of
// them differ, and the types it holds are the image's there.
template <class T>
struct CompareState {
    std::span<const T> image;
    std::uint64_t side = 0;
    std::uint32_t cs = 0;
    std::uint64_t per_row = 0;
    std::uint32_t type_mask = 0;
    std::uint64_t changed = 0;
    std::vector<std::uint8_t> types;
    const std::vector<std::uint8_t>* alike = nullptr;

    void begin_row(std::uint64_t) {}
    void end_row(std::uint64_t) {}
    const T* image_row(std::uint64_t c, std::uint32_t y) const {
        return image.data() + ((c / per_row) * cs + y) * side + (c % per_row) * cs;
    }
    bool skips(std::uint64_t c) {
        if (c >= alike->size() || !(*alike)[c]) return false;
        if (!types.empty())
            for (std::uint32_t y = 0; y < cs; ++y)
                for (const T* v = image_row(c, y); v != image_row(c, y) + cs; ++v) types[*v & type_mask] = 1;
        return true;
    }
    std::optional<CoreError> chunk(std::uint64_t c, std::span<std::uint32_t> px) {
        for (std::uint32_t y = 0; y < cs; ++y) {
            const T* row = image_row(c, y);
            const std::uint32_t* got = px.data() + std::size_t{y} * cs;
            std::uint64_t n = 0;
            for (std::uint32_t x = 0; x < cs; ++x) n += got[x] != row[x];
            changed += n;
        }
        if (!types.empty())
            for (const std::uint32_t v : px) types[v & type_mask] = 1;
        return std::nullopt;
    }
};

// The made file as its header and pieces of whole chunks.
struct MadePieces {
    std::string_view head;
    std::vector<std::string_view> pieces;
    std::uint64_t per_piece = 0;
};

MadePieces pieces_of(std::string_view made, const GdmHeader& current) {
    if (made.size() < current.data_offset) return {};
    return {made.substr(0, current.data_offset), {made.substr(current.data_offset)}, current.chunk_count()};
}

MadePieces pieces_of(const GdmFileRows& made, const GdmHeader&) {
    return {made.head, std::vector<std::string_view>(made.rows.begin(), made.rows.end()), made.chunks_per_row};
}

template <class T, class Made>
Result<GdmComparison> compare_image_of(std::string_view bytes, const Made& made, std::span<const T> image,
                                       std::uint32_t type_mask) {
    auto pass = open_image_pass(bytes, kGameLayerMaxSide);
    if (!pass) return fail(std::move(pass.error()));
    const GdmHeader& h = pass->header;
    if (image.size() != h.side() * h.side()) return fail(gdm_error(std::string(gdm_texts.too_large)));
    const MadePieces pieces = pieces_of(made, h);
    const std::vector<std::uint8_t> alike = pieces.pieces.empty()
                                                ? std::vector<std::uint8_t>()
                                                : chunks_alike(*pass, pieces.head, pieces.pieces, pieces.per_piece);
    auto states = make_states<CompareState<T>>(*pass, [&] {
        CompareState<T> s{image, h.side(), h.chunk_side(), h.chunks_per_side(), type_mask, 0, {}, &alike};
        if (type_mask != 0) s.types.assign(std::size_t{type_mask} + 1, 0);
        return s;
    });
    if (Status st = run_pass(*pass, states); !st) return fail(std::move(st.error()));
    GdmComparison out;
    if (type_mask != 0) out.types_held.assign(std::size_t{type_mask} + 1, 0);
    for (const CompareState<T>& s : states) {
        out.changed += s.changed;
        for (std::size_t i = 0; i < s.types.size(); ++i) out.types_held[i] |= s.types[i];
    }
    return out;
}

}  // namespace
}  // namespace gdm_detail

Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint8_t> image, std::uint32_t type_mask) {
    return gdm_detail::compare_image_of(bytes, made, image, type_mask);
}

Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint16_t> image, std::uint32_t type_mask) {
    return gdm_detail::compare_image_of(bytes, made, image, type_mask);
}

Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint32_t> image, std::uint32_t type_mask) {
    return gdm_detail::compare_image_of(bytes, made, image, type_mask);
}

Result<GdmComparison> compare_gdm_rows(std::string_view bytes, const GdmFileRows& made, const GdmValueSpan& image,
                                       std::uint32_t type_mask) {
    return std::visit([&](auto values) { return gdm_detail::compare_image_of(bytes, made, values, type_mask); }, image);
}

}  // namespace vrn
