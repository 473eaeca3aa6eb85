#include "core/formats/pngbands.hpp"
#include "core/formats/spng_glue.hpp"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vrn {

namespace {

constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr unsigned kMaxThreads = 8;
// Layers are large flat areas: the up filter with run-length deflate at the fastest level writes
// them several times faster than adaptive filters, and smaller.
constexpr int kLevel = 1;
constexpr int kRawDeflate = -15;  // a 32 KiB window, no zlib header or trailer of its own
constexpr int kMemLevel = 8;
constexpr std::uint8_t kFilterUp = 2;
// zlib's calls count in 32 bits; chunks stay well below the PNG's 2^31 - 1.
constexpr std::size_t kPiece = std::size_t{1} << 30;
constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
// The zlib header of deflate with a 32 KiB window at the fastest level, without a dictionary.
constexpr std::string_view kZlibHeader{"\x78\x01", 2};

struct Deflated {
    std::string bytes;
    uLong adler = 1;          // of the band's filtered rows
    std::size_t length = 0;   // of the band's filtered rows
};

// One compressing thread's deflate state and filtered rows, kept from band to band.
struct BandDeflater {
    z_stream z{};
    bool ready = false;
    std::vector<std::uint8_t> filtered;
    std::string out;

    BandDeflater() { ready = deflateInit2(&z, kLevel, Z_DEFLATED, kRawDeflate, kMemLevel, Z_RLE) == Z_OK; }
    ~BandDeflater() {
        if (ready) deflateEnd(&z);
    }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;
};

// A band's samples: the row above the band first (zeros above the picture), then its rows.
struct Band {
    std::size_t index = 0;
    std::uint32_t rows = 0;
    std::vector<std::uint8_t> samples;
};

void filter_up(const Band& band, std::size_t stride, std::vector<std::uint8_t>& out) {
    out.resize(std::size_t{band.rows} * (stride + 1));
    for (std::uint32_t r = 0; r < band.rows; ++r) {
        const std::uint8_t* above = band.samples.data() + std::size_t{r} * stride;
        const std::uint8_t* row = above + stride;
        std::uint8_t* dst = out.data() + std::size_t{r} * (stride + 1);
        dst[0] = kFilterUp;
        for (std::size_t i = 0; i < stride; ++i) dst[1 + i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
}

// Deflates the filtered rows as a stream of their own into `out` (the worker's, reused). Every
// band but the last ends in a sync flush (byte-aligned, no final block), so the next band's
// stream can follow it.
Status deflate_rows(z_stream& z, std::span<const std::uint8_t> in, bool last, std::string& out) {
    if (deflateReset(&z) != Z_OK) return fail_msg(std::string(out_of_memory_text));
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    out.resize(std::max<std::size_t>(out.size(), deflateBound(&z, static_cast<uLong>(in.size())) + 64));
    std::size_t used = 0;
    std::size_t fed = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < in.size()) {
            const std::size_t piece = std::min(in.size() - fed, kPiece);
            z.next_in = const_cast<Bytef*>(in.data() + fed);
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (used == out.size()) out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        const auto room = static_cast<uInt>(std::min(out.size() - used, kPiece));
        z.avail_out = room;
        const bool all_fed = fed == in.size();
        const int r = deflate(&z, all_fed ? flush : Z_NO_FLUSH);
        used += room - z.avail_out;
        if (r == Z_STREAM_ERROR) return fail_msg(std::string(out_of_memory_text));
        if (r == Z_STREAM_END) break;
        if (!last && all_fed && z.avail_in == 0 && z.avail_out != 0) break;
    }
    out.resize(used);
    return {};
}

Result<Deflated> deflate_band(BandDeflater& deflater, const Band& band, std::size_t stride, bool last) {
    if (!deflater.ready) return fail_msg(std::string(out_of_memory_text));
    filter_up(band, stride, deflater.filtered);
    Deflated d;
    d.length = deflater.filtered.size();
    d.adler = adler32_z(adler32_z(0, nullptr, 0), deflater.filtered.data(), d.length);
    if (Status st = deflate_rows(deflater.z, deflater.filtered, last, deflater.out); !st) return fail(st.error());
    // A copy of the exact size: the bands are held until the end, their bound never.
    d.bytes = deflater.out;
    return d;
}

void put_u32(std::string& out, std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out += type;
    out += data;
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type.data()), type.size());
    // zlib takes a null buffer as a request for the initial value, so an empty one is left out.
    if (!data.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// Signature, header, the bands as IDAT chunks (the zlib header before the first, the combined
// Adler-32 after the last), end.
std::string assemble_png(const PngBandsLayout& layout, std::vector<Deflated>& bands) {
    uLong adler = adler32_z(0, nullptr, 0);
    std::size_t total = 64;
    for (const Deflated& d : bands) {
        adler = adler32_combine(adler, d.adler, static_cast<z_off_t>(d.length));
        total += d.bytes.size() + 12 * (d.bytes.size() / kPiece + 1);
    }
    bands.front().bytes.insert(0, kZlibHeader);
    put_u32(bands.back().bytes, static_cast<std::uint32_t>(adler));

    std::string ihdr;
    put_u32(ihdr, layout.width);
    put_u32(ihdr, layout.height);
    ihdr += {char(8), char(layout.channels == 1 ? 0 : 2), char(0), char(0), char(0)};
    std::string png;
    png.reserve(total);
    png += kSignature;
    put_chunk(png, "IHDR", ihdr);
    for (const Deflated& d : bands) {
        const std::string_view all = d.bytes;
        for (std::size_t at = 0; at < all.size(); at += kPiece) put_chunk(png, "IDAT", all.substr(at, kPiece));
    }
    put_chunk(png, "IEND", {});
    return png;
}

// libspng judges the size, so a picture it would refuse is refused with its words.
Status check_size(const PngBandsLayout& layout) {
    SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail_msg(std::string(out_of_memory_text));
    spng_ihdr ihdr{};
    ihdr.width = layout.width;
    ihdr.height = layout.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = layout.channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return spng_fail(r);
    return {};
}

// The bands handed from the filling thread to the compressing ones. Sample buffers go round a
// fixed pool, so no more than that many bands are ever held.
struct BandQueue {
    std::mutex lock;
    std::condition_variable has_band;
    std::condition_variable has_buffer;
    std::deque<Band> bands;
    std::vector<std::vector<std::uint8_t>> free_buffers;
    bool closed = false;
    std::optional<CoreError> error;

    std::vector<std::uint8_t> take_buffer() {
        std::unique_lock guard(lock);
        has_buffer.wait(guard, [&] { return !free_buffers.empty(); });
        auto buffer = std::move(free_buffers.back());
        free_buffers.pop_back();
        return buffer;
    }
    void give_buffer(std::vector<std::uint8_t> buffer) {
        {
            std::lock_guard guard(lock);
            free_buffers.push_back(std::move(buffer));
        }
        has_buffer.notify_one();
    }
    void push(Band band) {
        {
            std::lock_guard guard(lock);
            bands.push_back(std::move(band));
        }
        has_band.notify_one();
    }
    std::optional<Band> pop() {
        std::unique_lock guard(lock);
        has_band.wait(guard, [&] { return closed || !bands.empty(); });
        if (bands.empty()) return std::nullopt;
        Band band = std::move(bands.front());
        bands.pop_front();
        return band;
    }
    void close() {
        {
            std::lock_guard guard(lock);
            closed = true;
        }
        has_band.notify_all();
    }
    void note(CoreError e) {
        std::lock_guard guard(lock);
        if (!error) error = std::move(e);
    }
};

struct BandPlan {
    std::size_t stride = 0;
    std::uint32_t band_rows = 0;
    std::size_t count = 0;
    unsigned workers = 0;
};

BandPlan plan_bands(const PngBandsLayout& layout) {
    BandPlan plan;
    plan.stride = std::size_t{layout.width} * layout.channels;
    const std::size_t step = std::max(layout.row_step, 1u);
    const std::size_t fit = std::max<std::size_t>(1, kBandBytes / plan.stride / step) * step;
    plan.band_rows = layout.band_rows ? layout.band_rows
                                      : static_cast<std::uint32_t>(std::min<std::size_t>(fit, layout.height));
    plan.count = (std::size_t{layout.height} + plan.band_rows - 1) / plan.band_rows;
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    const unsigned wanted = layout.threads ? layout.threads : cores;
    plan.workers = static_cast<unsigned>(std::min<std::size_t>(wanted, plan.count));
    return plan;
}

// Fills the bands in row order on this thread; `hand_on` takes each one filled.
template <class HandOn, class TakeBuffer>
Status fill_bands(const PngBandsLayout& layout, const BandPlan& plan, const PngRowsFill& fill, TakeBuffer&& take_buffer,
                  HandOn&& hand_on) {
    std::vector<std::uint8_t> above(plan.stride, 0);
    for (std::size_t b = 0; b < plan.count; ++b) {
        const std::uint32_t first = static_cast<std::uint32_t>(b * plan.band_rows);
        Band band{b, std::min(plan.band_rows, layout.height - first), take_buffer()};
        band.samples.resize((std::size_t{band.rows} + 1) * plan.stride);
        std::memcpy(band.samples.data(), above.data(), plan.stride);
        const std::span<std::uint8_t> rows(band.samples.data() + plan.stride, std::size_t{band.rows} * plan.stride);
        if (Status st = fill(first, band.rows, rows); !st) return st;
        std::memcpy(above.data(), rows.data() + rows.size() - plan.stride, plan.stride);
        if (Status st = hand_on(std::move(band)); !st) return st;
    }
    return {};
}

Result<std::vector<Deflated>> bands_on_this_thread(const PngBandsLayout& layout, const BandPlan& plan,
                                                   const PngRowsFill& fill) {
    std::vector<Deflated> out(plan.count);
    BandDeflater deflater;
    std::vector<std::uint8_t> buffer;
    const Status st = fill_bands(layout, plan, fill, [&] { return std::move(buffer); }, [&](Band band) -> Status {
        auto d = deflate_band(deflater, band, plan.stride, band.index + 1 == plan.count);
        buffer = std::move(band.samples);
        if (!d) return fail(std::move(d.error()));
        out[band.index] = std::move(*d);
        return {};
    });
    if (!st) return fail(st.error());
    return out;
}

Result<std::vector<Deflated>> bands_on_workers(const PngBandsLayout& layout, const BandPlan& plan,
                                               const PngRowsFill& fill) {
    std::vector<Deflated> out(plan.count);
    BandQueue queue;
    // Enough buffers to keep every worker busy while the next bands are filled.
    queue.free_buffers.resize(std::size_t{plan.workers} + 2);
    auto work = [&] {
        BandDeflater deflater;
        while (auto band = queue.pop()) {
            auto d = deflate_band(deflater, *band, plan.stride, band->index + 1 == plan.count);
            if (d) out[band->index] = std::move(*d);
            else queue.note(std::move(d.error()));
            queue.give_buffer(std::move(band->samples));
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < plan.workers; ++w) workers.emplace_back(work);
    const Status st = fill_bands(layout, plan, fill, [&] { return queue.take_buffer(); }, [&](Band band) -> Status {
        queue.push(std::move(band));
        return {};
    });
    queue.close();
    workers.clear();  // joins
    if (!st) return fail(st.error());
    if (queue.error) return fail(std::move(*queue.error));
    return out;
}

}  // namespace

Result<std::string> encode_png_in_bands(const PngBandsLayout& layout, const PngRowsFill& fill) {
    assert(layout.channels == 1 || layout.channels == 3);
    if (Status st = check_size(layout); !st) return fail(st.error());
    const BandPlan plan = plan_bands(layout);
    auto bands = plan.workers > 1 ? bands_on_workers(layout, plan, fill) : bands_on_this_thread(layout, plan, fill);
    if (!bands) return fail(std::move(bands.error()));
    return assemble_png(layout, *bands);
}

}  // namespace vrn
