#pragma once
// What the density map sources share and nothing outside them uses: the module's texts, the
// checked shape of a range record, the index of a file's chunks, and the passes over all chunks
// that split the work by chunk rows over a few threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"

namespace vrn::gdm_detail {

// What this module says to the user (CoreError::gdm puts "GDM: " before each).
struct GdmTexts {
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
    std::string_view side_too_large = "the density map is {} pixels, larger than the game's ({} at most)";
};
inline constexpr GdmTexts gdm_texts{};

inline CoreError gdm_error(std::string text) { return CoreError::gdm(std::move(text)); }
CoreError side_too_large(std::uint64_t side, std::uint64_t max_side);

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::vector<std::uint8_t> range_widths(const GdmHeader& header);

// One range record's facts once its bounds are checked.
struct Record {
    std::size_t palette = 0;  // offset of the palette
    std::size_t packed = 0;   // offset of the packed values
    std::size_t packed_len = 0;
    std::size_t end = 0;
    std::uint8_t b = 0;
    std::uint8_t p = 0;
};

Result<Record> record_at(std::string_view data, std::size_t pos, std::size_t pixels);

// Decodes the chunk whose first record is at `pos`, its row y to dst + y * stride, and returns
// the offset after it; `acc` and `scratch` hold P values each. Made for values of four, two and
// one byte.
template <class T>
Result<std::size_t> decode_chunk_to(std::string_view data, std::size_t pos, const std::vector<std::uint8_t>& widths,
                                    unsigned chunk_log2, T* dst, std::size_t stride, std::uint32_t* acc,
                                    std::uint16_t* scratch);

// ---- passes over all chunks, split by chunk rows over a few threads ----

struct ChunkIndex {
    std::vector<std::size_t> offsets;  // first record of every chunk that can be decoded
    std::size_t end = 0;               // after the last chunk (when there is no error)
    std::optional<CoreError> error;    // the structural error of chunk offsets.size()
};

// Walks the record headers in chunk order with the decoder's own checks, so the first
// structural error is found at the chunk where a sequential decode would meet it.
ChunkIndex index_chunks_from(const GdmHeader& header, std::string_view data, std::size_t start, std::uint64_t count);
ChunkIndex index_chunks(const GdmHeader& header, std::string_view data);

struct Pass {
    GdmHeader header;
    std::vector<std::uint8_t> widths;
    std::string_view data;
    ChunkIndex index;
};

Result<Pass> open_pass(std::string_view bytes);
// The checks a whole image's decode makes before its memory is reserved.
Result<Pass> open_image_pass(std::string_view bytes, std::uint64_t max_side);

// The chunk rows that hold a decodable chunk, the last one perhaps in part. Bounded by what the
// file holds, however many chunks its header claims.
std::uint64_t decodable_rows(const Pass& pass);

inline unsigned worker_count(std::uint64_t pixels, std::uint64_t rows) {
    if (pixels < (std::uint64_t{1} << 20) || rows < 2) return 1;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::uint64_t>({hw, 8, rows}));
}

// The header, then each row of chunks, in one string.
std::string join_rows(std::string_view head, std::vector<std::string>& rows);

// Runs work(w) for w = 0 .. n-1, worker 0 on the calling thread.
template <class Work>
void run_workers(unsigned n, Work&& work) {
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    for (unsigned w = 1; w < n; ++w) threads.emplace_back([&work, w] { work(w); });
    work(0u);
    for (auto& t : threads) t.join();
}

// Where a worker of a pass stopped: its chunk and error, if any.
struct PassFailure {
    std::uint64_t chunk = kMaxU64;
    std::optional<CoreError> error;
};

// What the workers of a pass share: the next chunk row to hand out and the first failing chunk
// seen so far, after which no row is started.
struct PassRows {
    std::atomic<std::uint64_t> next_row{0};
    std::atomic<std::uint64_t> stop_chunk{kMaxU64};

    void stop_at(std::uint64_t c) {
        std::uint64_t cur = stop_chunk.load();
        while (c < cur && !stop_chunk.compare_exchange_weak(cur, c)) {
        }
    }
};

// One worker's buffers for decoding a chunk, made once and reused for every chunk it takes.
struct ChunkBuffers {
    explicit ChunkBuffers(std::size_t pixels) : buf(pixels), acc(pixels), scratch(pixels) {}
    std::vector<std::uint32_t> buf;
    std::vector<std::uint32_t> acc;
    std::vector<std::uint16_t> scratch;
};

// Decodes chunk `c` and hands its pixels to the worker state. The answer always holds either
// success or the error, so no error value is ever read before it is set.
template <class State>
Status decode_and_hand_over(const Pass& pass, State& state, std::uint64_t c, ChunkBuffers& b) {
    auto done = decode_chunk_to(pass.data, pass.index.offsets[c], pass.widths, pass.header.chunk_log2, b.buf.data(),
                                pass.header.chunk_side(), b.acc.data(), b.scratch.data());
    if (!done) return fail(std::move(done.error()));
    if (std::optional<CoreError> err = state.chunk(c, std::span<std::uint32_t>(b.buf))) return fail(std::move(*err));
    return {};
}

// One worker's share of a pass: chunk rows taken in rising order until none is left or an
// earlier chunk has failed.
template <class State>
void work_on_rows(const Pass& pass, PassRows& shared, State& state, PassFailure& failure) {
    const std::uint64_t per_row = pass.header.chunks_per_side();
    const std::uint64_t decodable = pass.index.offsets.size();
    const std::uint64_t rows = decodable_rows(pass);
    ChunkBuffers buffers(pass.header.chunk_pixels());
    for (;;) {
        const std::uint64_t row = shared.next_row.fetch_add(1);
        if (row >= rows || row * per_row >= shared.stop_chunk.load()) return;
        state.begin_row(row);
        const std::uint64_t last = std::min(decodable, (row + 1) * per_row);
        for (std::uint64_t c = row * per_row; c < last; ++c) {
            if constexpr (requires { state.skips(c); }) {
                if (state.skips(c)) continue;
            }
            Status handed = decode_and_hand_over(pass, state, c, buffers);
            if (!handed) {
                failure.chunk = c;
                failure.error.emplace(std::move(handed.error()));
                shared.stop_at(c);
                return;
            }
        }
        state.end_row(row);
    }
}

// Runs every decodable chunk through a worker state, chunk rows handed out in rising order.
// State must provide: begin_row(row), chunk(c, span<uint32_t>) -> optional<CoreError>,
// end_row(row). Returns the first error in chunk order, the index's structural one included.
template <class State>
Status run_pass(const Pass& pass, std::vector<State>& states) {
    std::vector<PassFailure> failures(states.size());
    PassRows shared;
    run_workers(static_cast<unsigned>(states.size()),
                [&](unsigned w) { work_on_rows(pass, shared, states[w], failures[w]); });
    const PassFailure* first = nullptr;
    for (const PassFailure& f : failures)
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

}  // namespace vrn::gdm_detail
