/*
 * Makes density map bytes on two levels. The header and record functions write their arguments as
 * given and do not check that they agree, which lets a test build inconsistent files. Whole maps
 * go through GdmEncoder instead: gdm_layout fills the header, make_gdm feeds the chunks, and
 * make_fruit_layer supplies a pixel function for both. gdm_pixels goes the other way, from bytes
 * to pixels.
 */
#include "support/formats/gdm_files.hpp"

#include <vector>

namespace vrn::test {

// The range count is written as passed, not taken from stored.size(), so the two can be made to
// disagree.
std::string gdm_bang_header(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::uint8_t max_bpp,
                            std::uint8_t num_channels, std::uint8_t ranges, const std::vector<std::uint8_t>& stored) {
    std::string out = "!MDF";
    for (std::uint8_t b : {dim_log2, chunk_log2, max_bpp, num_channels, ranges}) out.push_back(static_cast<char>(b));
    for (std::uint8_t b : stored) out.push_back(static_cast<char>(b));
    return out;
}

std::string gdm_quote_header(std::uint32_t version, std::uint8_t dim_log2, std::uint8_t chunk_log2,
                             std::uint8_t max_bpp, std::uint8_t num_channels, std::uint8_t ranges,
                             std::uint8_t type_index_channels, const std::vector<std::uint8_t>& stored) {
    std::string out = "\"MDF";
    // Lowest byte first: version 0x01020304 is written as 04 03 02 01.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((version >> (8 * k)) & 0xFF));
    for (std::uint8_t b : {dim_log2, chunk_log2, max_bpp, num_channels, ranges, type_index_channels})
        out.push_back(static_cast<char>(b));
    out.append(2, '\0');
    for (std::uint8_t b : stored) out.push_back(static_cast<char>(b));
    return out;
}

std::string gdm_record(std::uint8_t b, const std::vector<std::uint16_t>& palette,
                       const std::vector<std::uint32_t>& values) {
    std::string out;
    out.push_back(static_cast<char>(b));
    out.push_back(static_cast<char>(palette.size()));
    for (std::uint16_t v : palette) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    // Values are packed from the lowest bit up: with b = 2 the values 1, 2, 3, 0 give the byte
    // 0x39. The size rounds down, so three values of 3 bits (9 bits) get one byte, and the bounds
    // test below drops the ninth bit.
    std::vector<unsigned char> packed(std::size_t{b} * values.size() / 8, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (unsigned bit = 0; bit < b; ++bit) {
            const std::size_t j = i * b + bit;
            if ((values[i] >> bit & 1u) && j / 8 < packed.size())
                packed[j / 8] |= static_cast<unsigned char>(1u << (j % 8));
        }
    out.append(packed.begin(), packed.end());
    return out;
}

GdmHeader gdm_layout(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::vector<std::uint8_t> boundaries,
                     std::uint8_t max_bpp, bool quote, std::uint8_t type_index_channels) {
    GdmHeader h;
    h.variant = quote ? GdmVariant::Quote : GdmVariant::Bang;
    h.dim_log2 = dim_log2;
    h.chunk_log2 = chunk_log2;
    h.max_bpp = max_bpp;
    // The last boundary is the channel total. It must be read before the vector is moved from, and
    // the list must not be empty.
    h.num_channels = boundaries.back();
    h.boundaries = std::move(boundaries);
    h.type_index_channels = type_index_channels;
    return h;
}

std::string make_gdm(const GdmHeader& header, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel) {
    GdmEncoder enc = GdmEncoder::create(header);
    const std::uint32_t per_row = static_cast<std::uint32_t>(header.chunks_per_side());
    const std::uint32_t cs = header.chunk_side();
    std::vector<std::uint32_t> chunk(header.chunk_pixels());
    // Chunks are pushed row by row, and so are the pixels within each. The pixel function gets map
    // coordinates: in chunks of side 32, x = 5 of chunk column 1 is map column 37.
    for (std::uint32_t cy = 0; cy < per_row; ++cy)
        for (std::uint32_t cx = 0; cx < per_row; ++cx) {
            for (std::uint32_t y = 0; y < cs; ++y)
                for (std::uint32_t x = 0; x < cs; ++x) chunk[y * cs + x] = pixel(cx * cs + x, cy * cs + y);
            enc.push_chunk(chunk);
        }
    return std::move(enc).finish();
}

std::vector<std::uint32_t> gdm_pixels(std::string_view bytes) {
    auto image = decode_gdm_image(bytes);
    if (!image) return {};
    return {image->begin(), image->end()};
}

std::string make_fruit_layer(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::uint8_t type_bits,
                             std::uint8_t state_bits, std::uint32_t types, bool quote) {
    const std::uint8_t total = static_cast<std::uint8_t>(type_bits + state_bits);
    // The type takes the low type_bits channels and the state those above: with 5 type bits, type
    // 3 in state 2 is 3 | 2 << 5 = 67.
    GdmHeader h = gdm_layout(dim_log2, chunk_log2, {type_bits, total}, 8, quote, quote ? type_bits : 0);
    const std::uint32_t state_max = (1u << state_bits) - 1;
    return make_gdm(h, [&](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        // Fields of 96 px with 16 px tracks between them; a little hash noise on the edges.
        const std::uint32_t fx = x / 96, fy = y / 96;
        const std::uint32_t lx = x % 96, ly = y % 96;
        std::uint32_t hsh = (x * 2654435761u) ^ (y * 40503u);
        hsh ^= hsh >> 13;
        // The first 12 pixels of every 96, across and down, are the lane. About one in eight of
        // them holds type 1 in state 0, the rest 0.
        if (lx < 12 || ly < 12) return (hsh & 7) == 0 ? 1u : 0u;
        // With types = 4, field (1, 2) gets 13 % 5 = 3 and field (1, 1) gets 10 % 5 = 0, which
        // stays bare. types must fit in type_bits, or it would spill into the state.
        const std::uint32_t type = (fx * 7 + fy * 3) % (types + 1);
        if (type == 0) return 0;
        // About one pixel in 32 is a state ahead of its field; the last modulo wraps the highest
        // state to 0.
        const std::uint32_t state = ((fx + fy) % (state_max + 1) + ((hsh & 31) == 0 ? 1 : 0)) % (state_max + 1);
        return type | (state << type_bits);
    });
}

}  // namespace vrn::test
