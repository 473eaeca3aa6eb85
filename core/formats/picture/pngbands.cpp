#include "core/formats/picture/pngbands.hpp"
#include "core/formats/picture/spng_glue.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vrn {

namespace {

constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// A picture of one band (a small layer, written by the calling thread alone) is asked for a part
// at a time, so that its conversion holds a part rather than the whole picture; the deflate stream,
// and so the bytes, are the same either way. Larger pictures are asked for whole bands: a source
// that finds a row by walking from its band's start (a GRLE's runs) would walk once a part.
constexpr std::size_t kPartBytes = std::size_t{64} << 10;
constexpr unsigned kMaxThreads = 8;
// A thread is worth its buffers only with several bands to do: a small picture is written by the
// calling thread alone, and the threads' buffers together stay within a few bands' worth.
constexpr std::size_t kBandsPerThread = 4;
constexpr std::size_t kThreadsMemory = std::size_t{32} << 20;
// Layers are large flat areas: the up filter with run-length deflate at the fastest level writes
// them several times faster than adaptive filters, and smaller.
constexpr int kLevel = 1;
constexpr int kRawDeflate = -15;  // a 32 KiB window, no zlib header or trailer of its own
constexpr int kMemLevel = 8;
constexpr std::uint8_t kFilterSub = 1;
constexpr std::uint8_t kFilterUp = 2;
// zlib's calls count in 32 bits; chunks stay well below the PNG's 2^31 - 1.
constexpr std::size_t kZlibPiece = std::size_t{1} << 30;
constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
// The zlib header of deflate with a 32 KiB window at the fastest level, without a dictionary.
constexpr std::string_view kZlibHeader{"\x78\x01", 2};

struct Deflated {
    std::string bytes;
    uLong adler = 1;         // of the band's filtered rows
    std::size_t length = 0;  // of the band's filtered rows
};

// One compressing thread's deflate state, filtered row and output, kept from band to band.
struct BandDeflater {
    z_stream z{};
    bool ready = false;
    std::vector<std::uint8_t> filtered;  // one row
    std::string out;

    BandDeflater() { ready = deflateInit2(&z, kLevel, Z_DEFLATED, kRawDeflate, kMemLevel, Z_RLE) == Z_OK; }
    ~BandDeflater() {
        if (ready) deflateEnd(&z);
    }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;
};

// A band's first row takes the sub filter (the sample one pixel to the left), so that a band
// needs no row of another; the rest take the up filter (`above`, the row before).
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t stride, std::size_t pixel,
                std::vector<std::uint8_t>& out) {
    out.resize(stride + 1);
    if (!above) {
        out[0] = kFilterSub;
        for (std::size_t i = 0; i < std::min(pixel, stride); ++i) out[1 + i] = row[i];
        for (std::size_t i = pixel; i < stride; ++i) out[1 + i] = static_cast<std::uint8_t>(row[i] - row[i - pixel]);
        return;
    }
    out[0] = kFilterUp;
    for (std::size_t i = 0; i < stride; ++i) out[1 + i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

// Deflates `in` into `out` from `used` on, growing `out` as it fills; `flush` once all is fed.
// Answers the bytes of `out` in use, or none when zlib fails.
std::optional<std::size_t> deflate_piece(z_stream& z, std::span<const std::uint8_t> in, int flush, std::string& out,
                                         std::size_t used) {
    std::size_t fed = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < in.size()) {
            const std::size_t piece = std::min(in.size() - fed, kZlibPiece);
            z.next_in = const_cast<Bytef*>(in.data() + fed);
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (used == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 64 * 1024));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        const auto room = static_cast<uInt>(std::min(out.size() - used, kZlibPiece));
        z.avail_out = room;
        const bool all_fed = fed == in.size();
        const int r = deflate(&z, all_fed ? flush : Z_NO_FLUSH);
        used += room - z.avail_out;
        if (r == Z_STREAM_ERROR) return std::nullopt;
        if (r == Z_STREAM_END) return used;
        // Done with what was given once zlib takes it all and leaves output room; a finish goes on
        // to the stream's end.
        if (flush != Z_FINISH && all_fed && z.avail_in == 0 && z.avail_out != 0) return used;
    }
}

// Where a band lies and how its rows are asked for.
struct BandRows {
    std::uint32_t first = 0;
    std::uint32_t rows = 0;
    std::uint32_t part_rows = 1;
    std::size_t stride = 0;
    std::size_t pixel = 1;
    bool last = false;
};

// Filters and deflates the band row by row as a stream of its own, its rows asked of `fill` part
// by part. Every band but the last ends in a sync flush (byte-aligned, no final block), so the
// next band's stream can follow it. The last row of a part stays at the front of `samples` as the
// row above the next part's first.
Result<Deflated> deflate_band(BandDeflater& deflater, const PngRowsFill& fill, const BandRows& band,
                              std::vector<std::uint8_t>& samples) {
    if (!deflater.ready || deflateReset(&deflater.z) != Z_OK) return fail_msg(std::string(out_of_memory_text));
    const std::size_t stride = band.stride;
    Deflated d;
    d.length = std::size_t{band.rows} * (stride + 1);
    d.adler = adler32_z(0, nullptr, 0);
    std::size_t used = 0;
    for (std::uint32_t done = 0; done < band.rows;) {
        const std::uint32_t rows = std::min(band.part_rows, band.rows - done);
        samples.resize((std::size_t{rows} + 1) * stride);
        const std::span<std::uint8_t> part(samples.data() + stride, std::size_t{rows} * stride);
        if (Status st = fill(band.first + done, rows, part); !st) return fail(std::move(st.error()));
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = part.data() + std::size_t{r} * stride;
            filter_row(row, done + r == 0 ? nullptr : row - stride, stride, band.pixel, deflater.filtered);
            d.adler = adler32_z(d.adler, deflater.filtered.data(), deflater.filtered.size());
            const int flush = done + r + 1 < band.rows ? Z_NO_FLUSH : (band.last ? Z_FINISH : Z_SYNC_FLUSH);
            const auto now = deflate_piece(deflater.z, deflater.filtered, flush, deflater.out, used);
            if (!now) return fail_msg(std::string(out_of_memory_text));
            used = *now;
        }
        std::memmove(samples.data(), part.data() + std::size_t{rows - 1} * stride, stride);
        done += rows;
    }
    // A copy of the exact size: the bands are held until the end, the worker's room never.
    d.bytes.assign(deflater.out.data(), used);
    return d;
}

// PNG's colour type of 8-bit samples: grey, RGB or RGB with alpha.
std::uint8_t png_colour_type(std::uint8_t channels) {
    return channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE
                         : (channels == 3 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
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
        total += d.bytes.size() + 12 * (d.bytes.size() / kZlibPiece + 1);
    }
    bands.front().bytes.insert(0, kZlibHeader);
    put_u32(bands.back().bytes, static_cast<std::uint32_t>(adler));

    std::string ihdr;
    put_u32(ihdr, layout.width);
    put_u32(ihdr, layout.height);
    ihdr += {char(8), char(png_colour_type(layout.channels)), char(0), char(0), char(0)};
    std::string png;
    png.reserve(total);
    png += kSignature;
    put_chunk(png, "IHDR", ihdr);
    for (Deflated& d : bands) {
        const std::string_view all = d.bytes;
        for (std::size_t at = 0; at < all.size(); at += kZlibPiece) put_chunk(png, "IDAT", all.substr(at, kZlibPiece));
        // Freed as it is copied: a large picture is not held twice over.
        std::string().swap(d.bytes);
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
    ihdr.color_type = png_colour_type(layout.channels);
    if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return spng_fail(r);
    return {};
}

struct BandPlan {
    std::size_t stride = 0;
    std::uint32_t band_rows = 0;
    std::uint32_t part_rows = 1;
    std::size_t count = 0;
    unsigned workers = 0;
};

BandPlan plan_bands(const PngBandsLayout& layout) {
    BandPlan plan;
    plan.stride = std::size_t{layout.width} * layout.channels;
    plan.band_rows = png_band_rows(layout);
    plan.part_rows = png_part_rows(layout);
    plan.count = (std::size_t{layout.height} + plan.band_rows - 1) / plan.band_rows;
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    // A thread holds a band of samples and about as much output.
    const std::size_t band_bytes = std::max<std::size_t>(1, plan.stride * plan.band_rows);
    const std::size_t worth = std::min(plan.count / kBandsPerThread, kThreadsMemory / (2 * band_bytes));
    const std::size_t wanted = layout.threads ? layout.threads : std::min<std::size_t>(cores, worth);
    plan.workers = static_cast<unsigned>(std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(plan.count, 1)));
    return plan;
}

// Every worker, the calling thread among them, takes the next band not yet taken until none is
// left. A failed band stops the bands after it; those before it still run, so the failure kept
// is the first in row order.
Result<std::vector<Deflated>> deflate_all_bands(const PngBandsLayout& layout, const BandPlan& plan,
                                                const PngRowsFill& fill) {
    std::vector<Result<Deflated>> out(plan.count, Deflated{});
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failed{plan.count};
    auto work = [&] {
        BandDeflater deflater;
        std::vector<std::uint8_t> samples;
        for (std::size_t b; (b = next.fetch_add(1)) < plan.count;) {
            if (b > first_failed.load()) continue;
            BandRows band{.first = static_cast<std::uint32_t>(b * plan.band_rows),
                          .part_rows = plan.part_rows,
                          .stride = plan.stride,
                          .pixel = layout.channels,
                          .last = b + 1 == plan.count};
            band.rows = std::min(plan.band_rows, layout.height - band.first);
            out[b] = deflate_band(deflater, fill, band, samples);
            if (!out[b]) {
                for (std::size_t seen = first_failed.load();
                     b < seen && !first_failed.compare_exchange_weak(seen, b);) {
                }
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (unsigned w = 1; w < plan.workers; ++w) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer helpers then: the calling thread alone gets through every band.
        }
        work();
    }
    std::vector<Deflated> bands;
    bands.reserve(plan.count);
    for (auto& band : out) {
        if (!band) return fail(std::move(band.error()));
        bands.push_back(std::move(*band));
    }
    return bands;
}

// Whole row steps of about `bytes` of samples, at least one step and at most the picture.
std::uint32_t rows_of_about(const PngBandsLayout& layout, std::size_t bytes) {
    const std::size_t stride = std::max<std::size_t>(1, std::size_t{layout.width} * layout.channels);
    const std::size_t step = std::max(layout.row_step, 1u);
    const std::size_t fit = std::max<std::size_t>(1, bytes / stride / step) * step;
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(fit, 1, std::max(layout.height, 1u)));
}

}  // namespace

std::uint32_t png_band_rows(const PngBandsLayout& layout) {
    if (layout.band_rows) return layout.band_rows;
    return rows_of_about(layout, kBandBytes);
}

std::uint32_t png_part_rows(const PngBandsLayout& layout) {
    const std::uint32_t band_rows = png_band_rows(layout);
    if (band_rows < layout.height) return band_rows;
    return std::min(rows_of_about(layout, kPartBytes), band_rows);
}

Result<std::string> encode_png_in_bands(const PngBandsLayout& layout, const PngRowsFill& fill) {
    assert(layout.channels == 1 || layout.channels == 3 || layout.channels == 4);
    if (Status st = check_size(layout); !st) return fail(st.error());
    auto bands = deflate_all_bands(layout, plan_bands(layout), fill);
    if (!bands) return fail(std::move(bands.error()));
    return assemble_png(layout, *bands);
}

}  // namespace vrn
