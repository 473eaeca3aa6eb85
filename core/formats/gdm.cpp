#include "core/formats/gdm/gdm.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace vrn {

namespace {

// What this module says to the user (CoreError::gdm puts "GDM: " before each).
constexpr struct {
    std::string_view truncated = "truncated chunk data";
    std::string_view bit_depth = "invalid bit depth {} at offset {}";
    std::string_view too_small = "file too small";
    std::string_view version = "unsupported GDM version {}";
    std::string_view bad_magic = "not a GDM file (bad magic)";
    std::string_view implausible = "implausible GDM header";
    std::string_view truncated_header = "truncated header";
    std::string_view ranges = "invalid compression ranges [{}]";
    std::string_view count_types = "cannot count {} type channels (at most 16)";
    std::string_view layout_mismatch = "file has {} channels but the current layout says {} type + {} state";
    std::string_view target_layout = "target layout must have 1..16 channels in total";
    std::string_view pixel_does_not_fit = "pixel with type {} / state {} does not fit in {} type + {} state channels";
    std::string_view renumber = "cannot renumber {} type channels of a {} channel map";
    std::string_view new_type_too_large = "a new type index does not fit in the type channels";
    std::string_view resize = "cannot resize a {} px density map to {} px";
    std::string_view too_large = "density map too large to decode whole";
    std::string_view side_too_large = "the density map is {}x{} pixels, larger than the game's ({}x{} at most)";
} gdm_texts;

CoreError gdm_error(std::string text) { return CoreError::gdm(std::move(text)); }

CoreError side_too_large(std::uint64_t side, std::uint64_t max_side) {
    return gdm_error(fmt::format(gdm_texts.side_too_large, side, side, max_side, max_side));
}

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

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

// One range record's facts once its bounds are checked.
struct Record {
    std::size_t palette = 0;  // offset of the palette
    std::size_t packed = 0;   // offset of the packed values
    std::size_t packed_len = 0;
    std::size_t end = 0;
    std::uint8_t b = 0;
    std::uint8_t p = 0;
};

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

// ---- passes over all chunks, split by chunk rows over a few threads ----

struct ChunkIndex {
    std::vector<std::size_t> offsets;  // first record of every chunk that can be decoded
    std::size_t end = 0;               // after the last chunk (when there is no error)
    std::optional<CoreError> error;    // the structural error of chunk offsets.size()
};

// Walks the record headers in chunk order with the decoder's own checks, so the first
// structural error is found at the chunk where a sequential decode would meet it.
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

struct Pass {
    GdmHeader header;
    std::vector<std::uint8_t> widths;
    std::string_view data;
    ChunkIndex index;
};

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

// The chunk rows that hold a decodable chunk, the last one perhaps in part. Bounded by what the
// file holds, however many chunks its header claims.
std::uint64_t decodable_rows(const Pass& pass) {
    const std::uint64_t per_row = pass.header.chunks_per_side();
    const std::uint64_t decodable = pass.index.offsets.size();
    return decodable / per_row + (decodable % per_row != 0 ? 1 : 0);
}

unsigned worker_count(std::uint64_t pixels, std::uint64_t rows) {
    if (pixels < (std::uint64_t{1} << 20) || rows < 2) return 1;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::uint64_t>({hw, 8, rows}));
}

// Runs every decodable chunk through a worker state, chunk rows handed out in rising order.
// State must provide: begin_row(row), chunk(c, span<uint32_t>) -> optional<CoreError>,
// end_row(row). Returns the first error in chunk order, the index's structural one included.
template <class State>
Status run_pass(const Pass& pass, std::vector<State>& states) {
    const std::size_t pixels = pass.header.chunk_pixels();
    const std::uint64_t per_row = pass.header.chunks_per_side();
    const std::uint64_t decodable = pass.index.offsets.size();
    const std::uint64_t rows = decodable_rows(pass);

    struct Failure {
        std::uint64_t chunk = kMaxU64;
        std::optional<CoreError> error;
    };
    std::vector<Failure> failures(states.size());
    std::atomic<std::uint64_t> next_row{0};
    std::atomic<std::uint64_t> stop_chunk{kMaxU64};

    auto work = [&](unsigned w) {
        State& state = states[w];
        std::vector<std::uint32_t> buf(pixels);
        std::vector<std::uint32_t> acc(pixels);
        std::vector<std::uint16_t> scratch(pixels);
        for (;;) {
            const std::uint64_t row = next_row.fetch_add(1);
            if (row >= rows || row * per_row >= stop_chunk.load()) return;
            state.begin_row(row);
            const std::uint64_t last = std::min(decodable, (row + 1) * per_row);
            for (std::uint64_t c = row * per_row; c < last; ++c) {
                if constexpr (requires { state.skips(c); }) {
                    if (state.skips(c)) continue;
                }
                auto done = decode_chunk_to(pass.data, pass.index.offsets[c], pass.widths, pass.header.chunk_log2,
                                            buf.data(), pass.header.chunk_side(), acc.data(), scratch.data());
                std::optional<CoreError> err;
                if (!done)
                    err = std::move(done.error());
                else
                    err = state.chunk(c, std::span<std::uint32_t>(buf));
                if (err) {
                    failures[w] = {c, std::move(err)};
                    std::uint64_t cur = stop_chunk.load();
                    while (c < cur && !stop_chunk.compare_exchange_weak(cur, c)) {
                    }
                    return;
                }
            }
            state.end_row(row);
        }
    };

    if (states.size() == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(states.size() - 1);
        for (unsigned w = 1; w < states.size(); ++w) threads.emplace_back(work, w);
        work(0);
        for (auto& t : threads) t.join();
    }
    const Failure* first = nullptr;
    for (const Failure& f : failures)
        if (f.error && (!first || f.chunk < first->chunk)) first = &f;
    if (first) return fail(*first->error);
    if (pass.index.error) return fail(*pass.index.error);
    return {};
}

template <class State, class Make>
std::vector<State> make_states(const Pass& pass, Make&& make) {
    const unsigned n =
        worker_count(pass.header.chunk_count() * pass.header.chunk_pixels(), pass.header.chunks_per_side());
    std::vector<State> states;
    states.reserve(n);
    for (unsigned i = 0; i < n; ++i) states.push_back(make());
    return states;
}

// Encodes chunk rows into per-row buffers joined in order at the end.
struct RowEncoder {
    GdmEncoder encoder;
    std::vector<std::string>* rows = nullptr;
    void begin_row(std::uint64_t) { encoder.output.clear(); }
    void end_row(std::uint64_t row) {
        (*rows)[row] = std::move(encoder.output);
        encoder.output = {};
    }
};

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

// ---- header ----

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

// ---- decoder ----

Result<GdmDecoder> GdmDecoder::create(std::string_view bytes) {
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

// ---- encoder ----

GdmEncoder GdmEncoder::create(GdmHeader header) {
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
    const std::size_t q = palette.size();
    const unsigned b = q <= 1 ? 0 : static_cast<unsigned>(std::bit_width(q - 1));
    output.push_back(static_cast<char>(b));
    output.push_back(static_cast<char>(q));
    for (std::uint16_t v : palette) append_u16(output, v);
    if (b > 0)
        pack_values(output, b, scratch.size(), [&](std::size_t i) { return std::uint32_t{seen_index[scratch[i]]}; });
}

std::string GdmEncoder::finish() && { return std::move(output); }

// ---- statistics ----

void to_json(nlohmann::ordered_json& json, const TypeStat& s) {
    json = nlohmann::ordered_json::object();
    json["type_index"] = s.type_index;
    json["pixels"] = s.pixels;
    json["max_state"] = s.max_state;
}

void to_json(nlohmann::ordered_json& json, const GdmStats& s) {
    json = nlohmann::ordered_json::object();
    json["header"] = s.header;
    json["dimension"] = s.dimension;
    json["file_size"] = s.file_size;
    json["trailing_bytes"] = s.trailing_bytes;
    json["types"] = nlohmann::ordered_json::array();
    for (const TypeStat& t : s.types) json["types"].push_back(t);
    json["nonzero_pixels"] = s.nonzero_pixels;
}

namespace {

struct StatsState {
    unsigned t = 0;
    std::uint32_t mask = 0;
    std::vector<std::uint64_t> counts;
    std::vector<std::uint32_t> max_state;
    std::uint64_t nonzero = 0;

    void add(std::uint32_t v, std::uint64_t weight) {
        const std::uint32_t idx = v & mask;
        const std::uint32_t state = static_cast<std::uint32_t>(std::uint64_t{v} >> t);
        counts[idx] += weight;
        max_state[idx] = std::max(max_state[idx], state);
        if (v != 0) nonzero += weight;
    }
    void begin_row(std::uint64_t) {}
    void end_row(std::uint64_t) {}
    std::optional<CoreError> chunk(std::uint64_t, std::span<std::uint32_t> px) {
        const std::uint32_t first = px[0];
        if (std::all_of(px.begin(), px.end(), [first](std::uint32_t v) { return v == first; })) {
            add(first, px.size());
        } else {
            for (std::uint32_t v : px) add(v, 1);
        }
        return std::nullopt;
    }
};

}  // namespace

Result<GdmStats> gdm_stats(std::string_view bytes, std::uint8_t type_bits) {
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    if (type_bits > 16) return fail(gdm_error(fmt::format(gdm_texts.count_types, type_bits)));
    const std::size_t table = std::size_t{1} << type_bits;
    auto states = make_states<StatsState>(*pass, [&] {
        return StatsState{type_bits, static_cast<std::uint32_t>(table - 1), std::vector<std::uint64_t>(table, 0),
                          std::vector<std::uint32_t>(table, 0), 0};
    });
    if (Status st = run_pass(*pass, states); !st) return fail(std::move(st.error()));
    StatsState& total = states[0];
    for (std::size_t w = 1; w < states.size(); ++w) {
        for (std::size_t i = 0; i < table; ++i) {
            total.counts[i] += states[w].counts[i];
            total.max_state[i] = std::max(total.max_state[i], states[w].max_state[i]);
        }
        total.nonzero += states[w].nonzero;
    }
    GdmStats stats;
    stats.dimension = pass->header.side();
    stats.file_size = bytes.size();
    stats.trailing_bytes = bytes.size() - pass->index.end;
    for (std::size_t i = 0; i < table; ++i)
        if (total.counts[i] > 0)
            stats.types.push_back({static_cast<std::uint32_t>(i), total.counts[i], total.max_state[i]});
    stats.nonzero_pixels = total.nonzero;
    stats.header = std::move(pass->header);
    return stats;
}

// ---- re-layout and renumbering ----

namespace {

template <class Map>
struct MapState {
    RowEncoder enc;
    Map map;
    void begin_row(std::uint64_t row) { enc.begin_row(row); }
    void end_row(std::uint64_t row) { enc.end_row(row); }
    std::optional<CoreError> chunk(std::uint64_t, std::span<std::uint32_t> px) {
        for (std::uint32_t& v : px) {
            if (auto err = map(v)) return err;
        }
        enc.encoder.push_chunk(px);
        return std::nullopt;
    }
};

// Runs a per-pixel map over every chunk into a new map with `out_header`.
template <class Map>
Result<std::string> map_pixels(const Pass& pass, const GdmHeader& out_header, const Map& map) {
    GdmEncoder head = GdmEncoder::create(out_header);
    // One buffer a chunk row the file really holds: a header alone must not size an allocation.
    std::vector<std::string> rows(static_cast<std::size_t>(decodable_rows(pass)));
    auto states = make_states<MapState<Map>>(pass, [&] {
        return MapState<Map>{RowEncoder{GdmEncoder::create(out_header), &rows}, map};
    });
    if (Status st = run_pass(pass, states); !st) return fail(std::move(st.error()));
    return join_rows(head.output, rows);
}

}  // namespace

Result<std::string> relayout_gdm(std::string_view bytes, std::uint8_t t0, std::uint8_t s0, std::uint8_t t1,
                                 std::uint8_t s1) {
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    if (static_cast<std::uint8_t>(t0 + s0) != pass->header.num_channels)
        return fail(gdm_error(fmt::format(gdm_texts.layout_mismatch, pass->header.num_channels, t0, s0)));
    const unsigned total = unsigned{t1} + s1;
    if (total > 16 || s1 < 1) return fail(gdm_error(std::string(gdm_texts.target_layout)));
    GdmHeader out = pass->header;
    out.num_channels = static_cast<std::uint8_t>(total);
    out.boundaries = t1 > 0 ? std::vector<std::uint8_t>{t1, static_cast<std::uint8_t>(total)}
                            : std::vector<std::uint8_t>{static_cast<std::uint8_t>(total)};
    if (out.type_index_channels != 0) out.type_index_channels = t1;

    const std::uint64_t mask0 = (std::uint64_t{1} << t0) - 1;
    const std::uint64_t type_lim = std::uint64_t{1} << t1;
    const std::uint64_t state_lim = std::uint64_t{1} << s1;
    auto map = [=](std::uint32_t& v) -> std::optional<CoreError> {
        const std::uint64_t type = v & mask0;
        const std::uint64_t state = t0 >= 32 ? 0 : std::uint64_t{v} >> t0;
        if (type >= type_lim || state >= state_lim)
            return gdm_error(fmt::format(gdm_texts.pixel_does_not_fit, type, state, t1, s1))
                .with_code(ErrorCode::PixelDoesNotFit);
        v = static_cast<std::uint32_t>(type | (state << t1));
        return std::nullopt;
    };
    return map_pixels(*pass, out, map);
}

Result<std::string> renumber_gdm_types(std::string_view bytes, std::uint8_t type_bits,
                                       std::span<const std::uint32_t> table) {
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    const unsigned t = type_bits;
    if (t < 1 || t > pass->header.num_channels || t > 24 || table.size() < (std::size_t{1} << t))
        return fail(gdm_error(fmt::format(gdm_texts.renumber, type_bits, pass->header.num_channels)));
    const std::uint64_t limit = std::uint64_t{1} << t;
    if (std::any_of(table.begin(), table.end(), [&](std::uint32_t v) { return v >= limit; }))
        return fail(gdm_error(std::string(gdm_texts.new_type_too_large)));
    const std::uint32_t mask = static_cast<std::uint32_t>(limit - 1);
    auto map = [=](std::uint32_t& v) -> std::optional<CoreError> {
        const std::uint32_t i = v & mask;
        if (i == 0) return std::nullopt;
        v = table[i] == 0 ? 0 : (table[i] | (v & ~mask));
        return std::nullopt;
    };
    return map_pixels(*pass, pass->header, map);
}

// ---- resizing ----

Result<std::string> resize_gdm(std::string_view bytes, std::uint64_t new_side) {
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
    const std::uint64_t per_row = h.chunks_per_side();
    const std::size_t pixels = h.chunk_pixels();
    std::vector<std::uint32_t> chunk(pixels);
    std::vector<std::uint32_t> out(pixels);

    // Decodes `count` chunk rows into `rows` (count * cs image rows of `side` pixels).
    std::vector<std::uint32_t> rows;
    auto read_rows = [&](std::uint64_t count) -> Status {
        rows.assign(static_cast<std::size_t>(count * cs * side), 0);
        for (std::uint64_t r = 0; r < count; ++r) {
            for (std::uint64_t c = 0; c < per_row; ++c) {
                auto got = dec->next_chunk(chunk);
                if (!got) return fail(std::move(got.error()));
                for (std::uint64_t y = 0; y < cs; ++y)
                    std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(y * cs), cs,
                                rows.begin() + static_cast<std::ptrdiff_t>((r * cs + y) * side + c * cs));
            }
        }
        return {};
    };

    if (new_side > side) {
        const std::uint64_t f = factor;
        for (std::uint64_t r = 0; r < per_row; ++r) {
            if (Status st = read_rows(1); !st) return fail(std::move(st.error()));
            for (std::uint64_t o = 0; o < f; ++o)
                for (std::uint64_t c = 0; c < per_row; ++c)
                    for (std::uint64_t j = 0; j < f; ++j) {
                        for (std::uint64_t y = 0; y < cs; ++y)
                            for (std::uint64_t x = 0; x < cs; ++x)
                                out[y * cs + x] = rows[((o * cs + y) / f) * side + c * cs + (j * cs + x) / f];
                        enc.push_chunk(out);
                    }
        }
    } else {
        const std::uint64_t f = factor;
        const std::uint64_t out_per_row = new_side / cs;
        std::vector<std::uint32_t> block(f * f);
        for (std::uint64_t R = 0; R < out_per_row; ++R) {
            if (Status st = read_rows(f); !st) return fail(std::move(st.error()));
            for (std::uint64_t C = 0; C < out_per_row; ++C) {
                for (std::uint64_t y = 0; y < cs; ++y)
                    for (std::uint64_t x = 0; x < cs; ++x) {
                        const std::uint64_t sx = f * (C * cs + x);
                        std::size_t n = 0;
                        for (std::uint64_t ky = 0; ky < f; ++ky)
                            for (std::uint64_t kx = 0; kx < f; ++kx) block[n++] = rows[(f * y + ky) * side + sx + kx];
                        // Most frequent value; ties go to the one met first.
                        std::uint32_t best = block[0];
                        if (!std::all_of(block.begin(), block.end(), [&](std::uint32_t v) { return v == best; })) {
                            std::size_t best_count = 0;
                            for (std::size_t i = 0; i < n; ++i) {
                                if (std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(i),
                                              block[i]) != block.begin() + static_cast<std::ptrdiff_t>(i))
                                    continue;
                                const auto cnt = static_cast<std::size_t>(
                                    std::count(block.begin() + static_cast<std::ptrdiff_t>(i), block.end(), block[i]));
                                if (cnt > best_count) {
                                    best_count = cnt;
                                    best = block[i];
                                }
                            }
                        }
                        out[y * cs + x] = best;
                    }
                enc.push_chunk(out);
            }
        }
    }
    return std::move(enc).finish();
}

// ---- whole images ----

namespace {

// Runs work(w) for w = 0 .. n-1, worker 0 on the calling thread.
template <class Work>
void run_workers(unsigned n, Work&& work) {
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    for (unsigned w = 1; w < n; ++w) threads.emplace_back([&work, w] { work(w); });
    work(0u);
    for (auto& t : threads) t.join();
}

}  // namespace

namespace {

// The checks a whole image's decode makes before its memory is reserved.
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

// Decodes every chunk into its place in `base` (side x side values), chunk rows on several workers.
template <class T>
void decode_image_into(const Pass& pass, T* base) {
    const GdmHeader& h = pass.header;
    const std::size_t side = static_cast<std::size_t>(h.side());
    const std::size_t cs = h.chunk_side();
    const std::uint64_t per_row = h.chunks_per_side();
    const std::size_t row_pixels = cs * side;  // one chunk row
    std::atomic<std::uint64_t> next_row{0};
    run_workers(worker_count(side * side, per_row), [&](unsigned) {
        std::vector<std::uint32_t> acc(h.chunk_pixels());
        std::vector<std::uint16_t> scratch(h.chunk_pixels());
        for (std::uint64_t r; (r = next_row.fetch_add(1)) < per_row;) {
            T* dst = base + r * row_pixels;
            // Every chunk writes all its pixels, so the chunks of a row leave none untouched.
            for (std::uint64_t c = 0; c < per_row; ++c)
                (void)decode_chunk_to(pass.data, pass.index.offsets[r * per_row + c], pass.widths, h.chunk_log2,
                                      dst + c * cs, side, acc.data(), scratch.data());
        }
    });
}

template <class T>
Status decode_gdm_narrow(std::string_view bytes, std::span<T> out, std::uint64_t max_side) {
    auto pass = open_image_pass(bytes, max_side);
    if (!pass) return fail(std::move(pass.error()));
    const GdmHeader& h = pass->header;
    if (h.num_channels > 8 * sizeof(T) || out.size() != h.side() * h.side()) {
        return fail(gdm_error(std::string(gdm_texts.too_large)));
    }
    decode_image_into(*pass, out.data());
    return {};
}

}  // namespace

Result<GdmImage> decode_gdm_image(std::string_view bytes, std::uint64_t max_side) {
    auto pass = open_image_pass(bytes, max_side);
    if (!pass) return fail(std::move(pass.error()));
    const std::size_t side = static_cast<std::size_t>(pass->header.side());
    // Not value-initialised: each worker's first write to a page of its chunk rows is that page's
    // only fault, so the workers start at once and share the faults a zero-fill would take alone.
    GdmImage image;
    image.count = side * side;
    image.pixels.reset(new std::uint32_t[image.count]);
    decode_image_into(*pass, image.data());
    return image;
}

Status check_gdm_chunks(std::string_view bytes, std::uint64_t max_side) {
    auto pass = open_image_pass(bytes, max_side);
    if (!pass) return fail(std::move(pass.error()));
    return {};
}

Status decode_gdm_image_into(std::string_view bytes, std::span<std::uint8_t> out, std::uint64_t max_side) {
    return decode_gdm_narrow(bytes, out, max_side);
}

Status decode_gdm_image_into(std::string_view bytes, std::span<std::uint16_t> out, std::uint64_t max_side) {
    return decode_gdm_narrow(bytes, out, max_side);
}

namespace {

// Chunks of a whole image are read where they lie, in the type the image is held in; a short
// image's are copied out one at a time.
template <class T>
GdmFileRows encode_rows_of(const GdmHeader& header, std::span<const T> image) {
    GdmEncoder head = GdmEncoder::create(header);
    const std::uint64_t per_row = header.chunks_per_side();
    const std::uint64_t cs = header.chunk_side();
    const std::uint64_t side = header.side();
    const bool whole = image.size() >= side * side;
    std::vector<std::string> rows(static_cast<std::size_t>(per_row));
    std::atomic<std::uint64_t> next{0};
    run_workers(worker_count(side * side, per_row), [&](unsigned) {
        GdmEncoder enc = GdmEncoder::create(header);
        std::vector<std::uint32_t> chunk(whole ? 0 : header.chunk_pixels());
        std::size_t last_size = 0;
        for (std::uint64_t r; (r = next.fetch_add(1)) < per_row;) {
            // Rows of a layer are alike in size: room for the last one's saves most regrowth.
            enc.output.clear();  // the header it was made with, or the last row
            enc.output.reserve(last_size + last_size / 4);
            for (std::uint64_t c = 0; c < per_row; ++c) {
                const std::uint64_t at = r * cs * side + c * cs;
                if (whole) {
                    enc.push_chunk_rows(image.data() + at, side);
                    continue;
                }
                // A short image: the pixels past its end are 0.
                for (std::uint64_t y = 0; y < cs; ++y)
                    for (std::uint64_t x = 0; x < cs; ++x) {
                        const std::uint64_t i = at + y * side + x;
                        chunk[y * cs + x] = i < image.size() ? image[i] : 0;
                    }
                enc.push_chunk(chunk);
            }
            last_size = enc.output.size();
            rows[r] = std::move(enc.output);
            enc.output = {};
        }
    });
    return GdmFileRows{std::move(head.output), std::move(rows), header.chunks_per_side()};
}

}  // namespace

std::uint64_t GdmFileRows::size() const {
    std::uint64_t total = head.size();
    for (const std::string& row : rows) total += row.size();
    return total;
}

std::error_code GdmFileRows::write(const ByteSink& sink) const {
    if (std::error_code err = sink(head)) return err;
    for (const std::string& row : rows)
        if (std::error_code err = sink(row)) return err;
    return {};
}

GdmFileRows encode_gdm_rows(const GdmHeader& header, const GdmValueSpan& image) {
    return std::visit([&](auto values) { return encode_rows_of(header, values); }, image);
}

std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint32_t> image) {
    GdmFileRows made = encode_rows_of(header, image);
    return join_rows(made.head, made.rows);
}

std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint16_t> image) {
    GdmFileRows made = encode_rows_of(header, image);
    return join_rows(made.head, made.rows);
}

std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint8_t> image) {
    GdmFileRows made = encode_rows_of(header, image);
    return join_rows(made.head, made.rows);
}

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

Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint8_t> image, std::uint32_t type_mask) {
    return compare_image_of(bytes, made, image, type_mask);
}

Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint16_t> image, std::uint32_t type_mask) {
    return compare_image_of(bytes, made, image, type_mask);
}

Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint32_t> image, std::uint32_t type_mask) {
    return compare_image_of(bytes, made, image, type_mask);
}

Result<GdmComparison> compare_gdm_rows(std::string_view bytes, const GdmFileRows& made, const GdmValueSpan& image,
                                       std::uint32_t type_mask) {
    return std::visit([&](auto values) { return compare_image_of(bytes, made, values, type_mask); }, image);
}

}  // namespace vrn
