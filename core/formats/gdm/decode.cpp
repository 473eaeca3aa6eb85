// Decoding: a range record's values unpacked, a chunk's ranges combined into its pixels, and the
// decoder that walks a file chunk by chunk.

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {

Result<Record> record_at(std::string_view data, std::size_t pos, std::size_t pixels) {
    if (pos + 2 > data.size()) return fail(gdm_error(std::string(gdm_texts.truncated)));
    Record r;
    r.b = static_cast<std::uint8_t>(data[pos]);
    r.p = static_cast<std::uint8_t>(data[pos + 1]);
    if (r.b > 16) return fail(gdm_error(fmt::format(gdm_texts.bit_depth, r.b, pos)));
    r.palette = pos + 2;
    r.packed = r.palette + 2 * std::size_t{r.p};
    r.packed_len = std::size_t{r.b} * pixels / 8;
    r.end = r.packed + r.packed_len;
    if (r.end > data.size()) return fail(gdm_error(std::string(gdm_texts.truncated)));
    return r;
}

namespace {

std::uint16_t read_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Calls put(i, value) with the P packed values of b bits (1..16). Bits past the packed bytes
// read as 0, so a record never reads beyond itself.
template <class Put>
void unpack_values(const unsigned char* src, std::size_t packed_len, unsigned b, std::size_t pixels, Put&& put) {
    if (b == 8 && packed_len >= pixels) {
        for (std::size_t i = 0; i < pixels; ++i) put(i, src[i]);
        return;
    }
    if (b == 16 && packed_len >= 2 * pixels) {
        for (std::size_t i = 0; i < pixels; ++i) put(i, read_u16(src + 2 * i));
        return;
    }
    const std::uint32_t mask = (1u << b) - 1;
    std::size_t i = 0;
    std::size_t bit = 0;
    for (; i < pixels; ++i, bit += b) {
        const std::size_t byte = bit >> 3;
        if (byte + 4 > packed_len) break;
        std::uint32_t word;
        std::memcpy(&word, src + byte, 4);
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        put(i, (word >> (bit & 7)) & mask);
    }
    for (; i < pixels; ++i, bit += b) {
        const std::size_t byte = bit >> 3;
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 3 && byte + k < packed_len; ++k) word |= std::uint32_t{src[byte + k]} << (8 * k);
        put(i, (word >> (bit & 7)) & mask);
    }
}

// Values of B bits (1..7) from packed bytes, eight at a time: eight values fill B whole bytes,
// read with one 64-bit load while eight bytes remain in the record; the last few go one by one.
// With a palette (zero-padded to 256 entries) each value is looked up.
template <unsigned B, bool Palette>
void unpack_small(const unsigned char* src, std::size_t packed_len, std::size_t pixels, const std::uint16_t* table,
                  std::uint16_t* out) {
    constexpr std::uint64_t mask = (std::uint64_t{1} << B) - 1;
    std::size_t i = 0;
    for (; i + 8 <= pixels && i / 8 * B + 8 <= packed_len; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, src + i / 8 * B, 8);
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        for (unsigned j = 0; j < 8; ++j) {
            const auto v = static_cast<std::uint32_t>((word >> (j * B)) & mask);
            out[i + j] = Palette ? table[v] : static_cast<std::uint16_t>(v);
        }
    }
    for (std::size_t bit = i * B; i < pixels; ++i, bit += B) {
        const std::size_t byte = bit >> 3;
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 2 && byte + k < packed_len; ++k) word |= std::uint32_t{src[byte + k]} << (8 * k);
        const auto v = static_cast<std::uint32_t>((word >> (bit & 7)) & mask);
        out[i] = Palette ? table[v] : static_cast<std::uint16_t>(v);
    }
}

template <bool Palette>
void unpack_small_any(unsigned b, const unsigned char* src, std::size_t packed_len, std::size_t pixels,
                      const std::uint16_t* table, std::uint16_t* out) {
    switch (b) {
        case 1: return unpack_small<1, Palette>(src, packed_len, pixels, table, out);
        case 2: return unpack_small<2, Palette>(src, packed_len, pixels, table, out);
        case 3: return unpack_small<3, Palette>(src, packed_len, pixels, table, out);
        case 4: return unpack_small<4, Palette>(src, packed_len, pixels, table, out);
        case 5: return unpack_small<5, Palette>(src, packed_len, pixels, table, out);
        case 6: return unpack_small<6, Palette>(src, packed_len, pixels, table, out);
        default: return unpack_small<7, Palette>(src, packed_len, pixels, table, out);
    }
}

// The record's P range values. A record of b = 0 writes nothing: it answers true with the
// one value of the whole chunk in `uniform`.
bool range_values(std::string_view data, const Record& r, std::size_t pixels, std::uint16_t* out,
                  std::uint16_t& uniform) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (r.b == 0) {
        uniform = r.p == 0 ? 0 : read_u16(bytes + r.palette);
        return true;
    }
    const unsigned char* packed = bytes + r.packed;
    if (r.p == 0) {
        if (r.b < 8)
            unpack_small_any<false>(r.b, packed, r.packed_len, pixels, nullptr, out);
        else
            unpack_values(packed, r.packed_len, r.b, pixels,
                          [&](std::size_t i, std::uint32_t v) { out[i] = static_cast<std::uint16_t>(v); });
        return false;
    }
    // Indices past the palette decode as 0: with at most 8 bits an index cannot leave the
    // zero-padded table, so the lookup needs no test.
    std::uint16_t table[256] = {};
    for (unsigned k = 0; k < r.p; ++k) table[k] = read_u16(bytes + r.palette + 2 * k);
    if (r.b < 8) {
        unpack_small_any<true>(r.b, packed, r.packed_len, pixels, table, out);
    } else if (r.b == 8) {
        unpack_values(packed, r.packed_len, r.b, pixels,
                      [&](std::size_t i, std::uint32_t idx) { out[i] = table[idx]; });
    } else {
        const std::uint32_t count = r.p;
        unpack_values(packed, r.packed_len, r.b, pixels,
                      [&](std::size_t i, std::uint32_t idx) { out[i] = idx < count ? table[idx] : 0; });
    }
    return false;
}

}  // namespace

// Decodes the chunk whose first record is at `pos` and returns the offset after it. Chunk row
// y goes to dst + y * stride, so a chunk lands straight in its place in an image (stride =
// side) or in a chunk buffer (stride = cs). Ranges are unpacked into `scratch` (P values) and
// those before the last that holds channels gathered in `acc` (P values); that last one is
// combined with them on the way out. A range of no channel still has its record, checked and
// stepped over; its values have no channel to go to.
// The image may be held in a type narrower than 32 bits when the map's channels fit it.
template <class T>
Result<std::size_t> decode_chunk_to(std::string_view data, std::size_t pos, const std::vector<std::uint8_t>& widths,
                                    unsigned chunk_log2, T* dst, std::size_t stride, std::uint32_t* acc,
                                    std::uint16_t* scratch) {
    const std::size_t cs = std::size_t{1} << chunk_log2;
    const std::size_t pixels = cs * cs;
    const std::size_t n = widths.size();
    // The first and last ranges that hold channels (num_channels >= 1, so there is one).
    const auto holds_channels = [](std::uint8_t w) { return w > 0; };
    const auto first =
        static_cast<std::size_t>(std::find_if(widths.begin(), widths.end(), holds_channels) - widths.begin());
    const auto last =
        static_cast<std::size_t>(widths.rend() - std::find_if(widths.rbegin(), widths.rend(), holds_channels)) - 1;
    unsigned shift = 0;  // a range with channels starts below num_channels, so below 32
    for (std::size_t k = 0; k < n; ++k) {
        auto rec = record_at(data, pos, pixels);
        if (!rec) return fail(std::move(rec.error()));
        pos = rec->end;
        if (widths[k] == 0) continue;
        std::uint16_t uniform = 0;
        const bool flat = range_values(data, *rec, pixels, scratch, uniform);
        const unsigned s = shift;
        const std::uint32_t u = std::uint32_t{uniform} << s;
        shift += widths[k];
        if (k != last) {
            if (k == first && flat)
                std::fill(acc, acc + pixels, u);
            else if (k == first)
                for (std::size_t i = 0; i < pixels; ++i) acc[i] = scratch[i];
            else if (flat)
                for (std::size_t i = 0; i < pixels; ++i) acc[i] |= u;
            else
                for (std::size_t i = 0; i < pixels; ++i) acc[i] |= std::uint32_t{scratch[i]} << s;
        } else {
            const bool only = k == first;
            for (std::size_t y = 0; y < cs; ++y) {
                T* row = dst + y * stride;
                const std::uint16_t* sv = scratch + y * cs;
                const std::uint32_t* av = acc + y * cs;
                if (only && flat)
                    std::fill(row, row + cs, static_cast<T>(u));
                else if (only)
                    for (std::size_t x = 0; x < cs; ++x) row[x] = static_cast<T>(sv[x]);
                else if (flat)
                    for (std::size_t x = 0; x < cs; ++x) row[x] = static_cast<T>(av[x] | u);
                else
                    for (std::size_t x = 0; x < cs; ++x) row[x] = static_cast<T>(av[x] | (std::uint32_t{sv[x]} << s));
            }
        }
    }
    return pos;
}

// The widths a whole image is held in: four, two or one byte a value.
template Result<std::size_t> decode_chunk_to(std::string_view, std::size_t, const std::vector<std::uint8_t>&, unsigned,
                                             std::uint32_t*, std::size_t, std::uint32_t*, std::uint16_t*);
template Result<std::size_t> decode_chunk_to(std::string_view, std::size_t, const std::vector<std::uint8_t>&, unsigned,
                                             std::uint16_t*, std::size_t, std::uint32_t*, std::uint16_t*);
template Result<std::size_t> decode_chunk_to(std::string_view, std::size_t, const std::vector<std::uint8_t>&, unsigned,
                                             std::uint8_t*, std::size_t, std::uint32_t*, std::uint16_t*);

}  // namespace gdm_detail

Result<GdmDecoder> GdmDecoder::create(std::string_view bytes) {
    using namespace gdm_detail;
    auto header = parse_gdm_header(bytes);
    if (!header) return fail(std::move(header.error()));
    GdmDecoder d;
    d.widths = range_widths(*header);
    d.scratch.assign(header->chunk_pixels(), 0);
    d.position = header->data_offset;
    d.header = std::move(*header);
    d.data = bytes;
    return d;
}

Result<bool> GdmDecoder::next_chunk(std::span<std::uint32_t> out) {
    using namespace gdm_detail;
    if (chunk >= header.chunk_count()) return false;
    std::fill(out.begin(), out.end(), 0u);
    const std::size_t pixels = header.chunk_pixels();
    const std::size_t n = std::min(pixels, out.size());
    unsigned shift = 0;
    for (std::uint8_t w : widths) {
        auto rec = record_at(data, position, pixels);
        if (!rec) return fail(std::move(rec.error()));
        position = rec->end;
        if (w == 0) continue;  // a range of no channel: its record is only stepped over
        // A range with channels starts below num_channels, so the shift stays below 32.
        std::uint16_t uniform = 0;
        if (range_values(data, *rec, pixels, scratch.data(), uniform))
            std::fill(scratch.begin(), scratch.end(), uniform);
        for (std::size_t i = 0; i < n; ++i) out[i] |= std::uint32_t{scratch[i]} << shift;
        shift += w;
    }
    ++chunk;
    return true;
}

}  // namespace vrn
