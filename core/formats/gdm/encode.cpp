// Encoding: values packed into a range record, a palette gathered where one fits, and the encoder
// that writes a file chunk by chunk.

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {

std::string join_rows(std::string_view head, std::vector<std::string>& rows) {
    std::size_t total = head.size();
    for (const auto& r : rows) total += r.size();
    std::string out;
    out.reserve(total);
    out += head;
    for (auto& r : rows) {
        out += r;
        std::string().swap(r);
    }
    return out;
}

namespace {

void append_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Whether the eight values at `values` all equal v.
bool repeat_eight(const std::uint16_t* values, std::uint16_t v) {
    std::uint64_t low, high;
    std::memcpy(&low, values, 8);
    std::memcpy(&high, values + 4, 8);
    const std::uint64_t pattern = std::uint64_t{v} * 0x0001000100010001u;
    return ((low ^ pattern) | (high ^ pattern)) == 0;
}

// Eight values of B bits (1..8) fill B whole bytes: each eight are gathered in one 64-bit word
// and stored with one write. `pixels` is a multiple of 8.
template <unsigned B, class Get>
void pack_small(unsigned char* dst, std::size_t pixels, Get&& get) {
    for (std::size_t i = 0; i < pixels; i += 8, dst += B) {
        std::uint64_t word = 0;
        for (unsigned j = 0; j < 8; ++j) word |= std::uint64_t{get(i + j)} << (j * B);
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        std::memcpy(dst, &word, B);
    }
}

// Any width 0..16 and any count: values gathered bit by bit, the bits past the last whole byte
// dropped.
template <class Get>
void pack_bitwise(unsigned char* dst, std::size_t len, unsigned b, std::size_t pixels, Get&& get) {
    std::uint64_t acc = 0;
    unsigned n = 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        acc |= std::uint64_t{get(i)} << n;
        n += b;
        while (n >= 8) {
            if (o < len) dst[o++] = static_cast<unsigned char>(acc);
            acc >>= 8;
            n -= 8;
        }
    }
    if (n > 0 && o < len) dst[o] = static_cast<unsigned char>(acc);
}

// Appends floor(b * P / 8) bytes holding the P values of b bits each (each below 2^b).
template <class Get>
void pack_values(std::string& out, unsigned b, std::size_t pixels, Get&& get) {
    const std::size_t len = std::size_t{b} * pixels / 8;
    const std::size_t start = out.size();
    out.resize(start + len);
    auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
    if (pixels % 8 != 0) return pack_bitwise(dst, len, b, pixels, get);
    switch (b) {
        case 1: return pack_small<1>(dst, pixels, get);
        case 2: return pack_small<2>(dst, pixels, get);
        case 3: return pack_small<3>(dst, pixels, get);
        case 4: return pack_small<4>(dst, pixels, get);
        case 5: return pack_small<5>(dst, pixels, get);
        case 6: return pack_small<6>(dst, pixels, get);
        case 7: return pack_small<7>(dst, pixels, get);
        case 8: return pack_small<8>(dst, pixels, get);
        default: return pack_bitwise(dst, len, b, pixels, get);
    }
}

}  // namespace

}  // namespace gdm_detail

GdmEncoder GdmEncoder::create(GdmHeader header) {
    using namespace gdm_detail;
    GdmEncoder e;
    std::string& out = e.output;
    if (header.variant == GdmVariant::Bang) {
        out += "!MDF";
    } else {
        out += "\"MDF";
        out.append(4, '\0');
    }
    out.push_back(static_cast<char>(header.dim_log2));
    out.push_back(static_cast<char>(header.chunk_log2));
    out.push_back(static_cast<char>(header.max_bpp));
    out.push_back(static_cast<char>(header.num_channels));
    out.push_back(static_cast<char>(header.boundaries.size()));
    if (header.variant == GdmVariant::Quote) {
        out.push_back(static_cast<char>(header.type_index_channels));
        out.append(2, '\0');
    }
    for (std::size_t k = 0; k + 1 < header.boundaries.size(); ++k)
        out.push_back(static_cast<char>(header.boundaries[k]));
    header.data_offset = out.size();
    e.widths = range_widths(header);
    e.scratch.assign(header.chunk_pixels(), 0);
    e.seen_gen.assign(std::size_t{1} << 16, 0);
    e.seen_index.assign(std::size_t{1} << 16, 0);
    e.palette.reserve(256);
    e.header = std::move(header);
    return e;
}

void GdmEncoder::push_chunk(std::span<const std::uint32_t> pixels) {
    const std::size_t count = header.chunk_pixels();
    if (pixels.size() >= count) return push_chunk_rows(pixels.data(), header.chunk_side());
    // A short chunk: the missing pixels are 0.
    std::vector<std::uint32_t> padded(count, 0);
    std::copy(pixels.begin(), pixels.end(), padded.begin());
    push_chunk_rows(padded.data(), header.chunk_side());
}

void GdmEncoder::push_chunk_rows(const std::uint32_t* first, std::size_t stride) { push_rows_of(first, stride); }
void GdmEncoder::push_chunk_rows(const std::uint16_t* first, std::size_t stride) { push_rows_of(first, stride); }
void GdmEncoder::push_chunk_rows(const std::uint8_t* first, std::size_t stride) { push_rows_of(first, stride); }

template <class T>
void GdmEncoder::push_rows_of(const T* first, std::size_t stride) {
    using namespace gdm_detail;
    unsigned shift = 0;
    for (std::uint8_t w : widths) {
        if (w == 0) {  // a range of no channel, written as the game writes it: b = 0, p = 0
            output.append(2, '\0');
            continue;
        }
        gather_range(first, stride, shift, w);
        shift += w;
        if (gather_palette()) {
            write_palette_record();
        } else {
            output.push_back(static_cast<char>(w));
            output.push_back('\0');
            pack_values(output, w, scratch.size(), [&](std::size_t i) { return std::uint32_t{scratch[i]}; });
        }
    }
}

template <class T>
void GdmEncoder::gather_range(const T* first, std::size_t stride, unsigned shift, unsigned width) {
    // A range with channels starts below num_channels, so the shift stays below 32.
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    const std::size_t cs = header.chunk_side();
    for (std::size_t y = 0; y < cs; ++y) {
        const T* row = first + y * stride;
        std::uint16_t* out = scratch.data() + y * cs;
        for (std::size_t x = 0; x < cs; ++x) out[x] = static_cast<std::uint16_t>((row[x] >> shift) & mask);
    }
}

bool GdmEncoder::gather_palette() {
    using namespace gdm_detail;
    const unsigned m = std::min<unsigned>(header.max_bpp, 8);
    const std::size_t limit = std::min<std::size_t>(std::size_t{1} << m, 255);  // at least 1
    if (++generation == 0) {                                                    // wrapped: forget every stale mark
        std::fill(seen_gen.begin(), seen_gen.end(), 0);
        generation = 1;
    }
    palette.clear();
    const std::uint16_t* values = scratch.data();
    const std::size_t count = scratch.size();
    auto add = [&](std::uint16_t v) {
        seen_gen[v] = generation;
        seen_index[v] = static_cast<std::uint8_t>(palette.size());
        palette.push_back(v);
    };
    std::uint16_t last = values[0];
    add(last);
    for (std::size_t i = 1; i < count;) {
        // Layers hold long runs: eight values at a time while they repeat the last one.
        if (i + 8 <= count && repeat_eight(values + i, last)) {
            i += 8;
            continue;
        }
        const std::uint16_t v = values[i++];
        if (v == last) continue;
        last = v;
        if (seen_gen[v] == generation) continue;
        if (palette.size() == limit) return false;
        add(v);
    }
    return true;
}

void GdmEncoder::write_palette_record() {
    using namespace gdm_detail;
    const std::size_t q = palette.size();
    const unsigned b = q <= 1 ? 0 : static_cast<unsigned>(std::bit_width(q - 1));
    output.push_back(static_cast<char>(b));
    output.push_back(static_cast<char>(q));
    for (std::uint16_t v : palette) append_u16(output, v);
    if (b > 0)
        pack_values(output, b, scratch.size(), [&](std::size_t i) { return std::uint32_t{seen_index[scratch[i]]}; });
}

std::string GdmEncoder::finish() && { return std::move(output); }

}  // namespace vrn
