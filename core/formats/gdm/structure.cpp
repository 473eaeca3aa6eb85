// The file's structure: its header, the widths of its ranges and the index of its chunks, read
// without decoding a pixel.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/base/plural.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {

CoreError side_too_large(std::uint64_t side, std::uint64_t max_side) {
    return gdm_error(fmt::format(gdm_texts.side_too_large, sides_text(side, side), sides_text(max_side, max_side)));
}

std::vector<std::uint8_t> range_widths(const GdmHeader& header) {
    std::vector<std::uint8_t> widths;
    widths.reserve(header.boundaries.size());
    std::uint8_t prev = 0;
    for (std::uint8_t b : header.boundaries) {
        widths.push_back(static_cast<std::uint8_t>(b - prev));
        prev = b;
    }
    return widths;
}

ChunkIndex index_chunks_from(const GdmHeader& header, std::string_view data, std::size_t start, std::uint64_t count) {
    ChunkIndex index;
    const std::size_t pixels = header.chunk_pixels();
    index.offsets.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size() / 2 + 1)));
    // The walk only reads two bytes a record; record_at spells out the error where it stops.
    std::size_t packed_len[17];
    for (std::size_t b = 0; b <= 16; ++b) packed_len[b] = b * pixels / 8;
    const auto* u = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t size = data.size();
    const std::size_t ranges = header.boundaries.size();
    std::size_t pos = start;
    for (std::uint64_t c = 0; c < count; ++c) {
        const std::size_t start = pos;
        for (std::size_t k = 0; k < ranges; ++k) {
            const std::size_t end =
                pos + 2 > size || u[pos] > 16 ? size + 1 : pos + 2 + 2 * std::size_t{u[pos + 1]} + packed_len[u[pos]];
            if (end > size) {
                index.error = std::move(record_at(data, pos, pixels).error());
                return index;
            }
            pos = end;
        }
        index.offsets.push_back(start);
    }
    index.end = pos;
    return index;
}

ChunkIndex index_chunks(const GdmHeader& header, std::string_view data) {
    return index_chunks_from(header, data, header.data_offset, header.chunk_count());
}

Result<Pass> open_pass(std::string_view bytes) {
    auto header = parse_gdm_header(bytes);
    if (!header) return fail(std::move(header.error()));
    Pass pass;
    pass.widths = range_widths(*header);
    pass.header = std::move(*header);
    pass.data = bytes;
    pass.index = index_chunks(pass.header, bytes);
    return pass;
}

Result<Pass> open_image_pass(std::string_view bytes, std::uint64_t max_side) {
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    const GdmHeader& h = pass->header;
    // Every chunk the index lists has passed the decoder's checks, so the index's own error is
    // the first one a decode would meet; nothing is reserved for a file that has one.
    if (pass->index.error) return fail(*pass->index.error);
    // A header of a few bytes could claim 4 GiB of pixels, and so could a file that really holds
    // every chunk, a few bytes each, of a map larger than the game's.
    if (h.side() > max_side) return fail(side_too_large(h.side(), max_side));
    if (h.dim_log2 + h.chunk_log2 > 15) return fail(gdm_error(std::string(gdm_texts.too_large)));
    return pass;
}

std::uint64_t decodable_rows(const Pass& pass) {
    const std::uint64_t per_row = pass.header.chunks_per_side();
    const std::uint64_t decodable = pass.index.offsets.size();
    return decodable / per_row + (decodable % per_row != 0 ? 1 : 0);
}

}  // namespace gdm_detail

void to_json(nlohmann::ordered_json& json, const GdmHeader& h) {
    json = nlohmann::ordered_json::object();
    json["variant"] = h.variant == GdmVariant::Bang ? "Bang" : "Quote";
    json["dim_log2"] = h.dim_log2;
    json["chunk_log2"] = h.chunk_log2;
    json["max_bpp"] = h.max_bpp;
    json["num_channels"] = h.num_channels;
    json["boundaries"] = h.boundaries;
    json["type_index_channels"] = h.type_index_channels;
    json["data_offset"] = h.data_offset;
}

Result<GdmHeader> parse_gdm_header(std::string_view bytes) {
    using namespace gdm_detail;
    if (bytes.size() <= 8) return fail(gdm_error(std::string(gdm_texts.too_small)));
    GdmHeader h;
    std::size_t layout = 0;
    std::size_t bounds = 0;
    const std::string_view magic = bytes.substr(0, 4);
    if (magic == "!MDF") {
        h.variant = GdmVariant::Bang;
        layout = 4;
        bounds = 9;
    } else if (magic == "\"MDF") {
        h.variant = GdmVariant::Quote;
        if (bytes.size() < 16) return fail(gdm_error(std::string(gdm_texts.too_small)));
        const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::uint32_t version =
            std::uint32_t{u[4]} | std::uint32_t{u[5]} << 8 | std::uint32_t{u[6]} << 16 | std::uint32_t{u[7]} << 24;
        if (version != 0) return fail(gdm_error(fmt::format(gdm_texts.version, version)));
        layout = 8;
        bounds = 16;
        h.type_index_channels = static_cast<std::uint8_t>(bytes[13]);
    } else {
        return fail(gdm_error(std::string(gdm_texts.bad_magic)));
    }
    h.dim_log2 = static_cast<std::uint8_t>(bytes[layout]);
    h.chunk_log2 = static_cast<std::uint8_t>(bytes[layout + 1]);
    h.max_bpp = static_cast<std::uint8_t>(bytes[layout + 2]);
    h.num_channels = static_cast<std::uint8_t>(bytes[layout + 3]);
    const std::uint8_t n = static_cast<std::uint8_t>(bytes[layout + 4]);
    if (h.chunk_log2 < 1 || h.chunk_log2 > 8 || h.num_channels < 1 || h.num_channels > 32 || n < 1)
        return fail(gdm_error(std::string(gdm_texts.implausible)));
    if (bytes.size() < bounds + (n - 1)) return fail(gdm_error(std::string(gdm_texts.truncated_header)));
    for (std::size_t k = 0; k + 1 < n; ++k) h.boundaries.push_back(static_cast<std::uint8_t>(bytes[bounds + k]));
    h.boundaries.push_back(h.num_channels);
    // A range may hold no channel: the game's ground maps end in one ([10, 10]).
    unsigned prev = 0;
    for (std::uint8_t b : h.boundaries) {
        if (b < prev || b - prev > 16)
            return fail(gdm_error(fmt::format(gdm_texts.ranges, fmt::join(h.boundaries, ", "))));
        prev = b;
    }
    h.data_offset = bounds + (n - 1);
    return h;
}

}  // namespace vrn
