#include "core/formats/picture/pngdirect.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/formats/inflate.hpp"

namespace vrn {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The image data: the payloads of the IDAT chunks, which follow one another; false when the
// chunks are not laid out as expected. One chunk is read where it lies, several are joined.
bool image_data(std::string_view png, std::vector<std::uint8_t>& joined, std::span<const std::uint8_t>& data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(png.data());
    std::vector<std::span<const std::uint8_t>> parts;
    std::size_t total = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(p + at);
        if (length > 0x7FFFFFFFu || length > png.size() - at - 12) return false;
        const std::string_view type = png.substr(at + 4, 4);
        if (type == "IDAT") {
            parts.emplace_back(p + at + 8, length);
            total += length;
        } else if (!parts.empty() || type == "IEND") {
            break;
        }
        at += 12 + std::size_t{length};
    }
    if (parts.empty()) return false;
    if (parts.size() == 1) {
        data = parts.front();
        return true;
    }
    joined.reserve(total);
    for (const auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
    data = joined;
    return true;
}

// The zlib header as libspng's inflate takes it: deflate with a 32 KiB window, no dictionary.
bool plain_zlib_header(std::span<const std::uint8_t> data) {
    return data.size() >= 2 && data[0] == 0x78 && (data[0] * 256u + data[1]) % 31 == 0 && (data[1] & 0x20) == 0;
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = int{a} + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the row's filter into `out`; `prev` is the row above (zeros above the first).
bool unfilter(std::uint8_t type, const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t n,
              std::size_t bpp) {
    switch (type) {
        case 0: std::memcpy(out, in, n); return true;
        case 1:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = in[i];
            for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prev[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(in[i] + ((unsigned{out[i - bpp]} + prev[i]) >> 1));
            return true;
        case 4:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            for (std::size_t i = bpp; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], prev[i], prev[i - bpp]));
            return true;
        default: return false;
    }
}

// The inflated stream in a window: the rows not yet taken, and the history its matches reach.
struct RowWindow {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t cap = 0;
    std::size_t start = 0;  // the next row's filter byte
    std::size_t pos = 0;    // the end of what is inflated

    explicit RowWindow(std::size_t stride)
        : cap(Inflater::kHistory + std::max<std::size_t>(std::size_t{1} << 20, 4 * stride)) {
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(cap);
    }

    // Inflates until `stride` bytes are there; false when the stream ends first or is damaged.
    bool need(Inflater& inflater, std::size_t stride) {
        while (pos - start < stride) {
            if (inflater.state() != Inflater::State::More) return false;
            if (cap - pos < Inflater::kRoom) {
                const std::size_t keep = std::min(start, pos >= Inflater::kHistory ? pos - Inflater::kHistory : 0);
                std::memmove(bytes.get(), bytes.get() + keep, pos - keep);
                start -= keep;
                pos -= keep;
            }
            pos = inflater.fill(bytes.get(), pos, cap);
            if (inflater.state() == Inflater::State::Damaged) return false;
        }
        return true;
    }
};

}  // namespace

DirectRead read_png_rows_direct(std::string_view png, std::uint32_t width, std::uint32_t height, unsigned channels,
                                const DirectRow& row) {
    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> data;
    if (!image_data(png, joined, data) || !plain_zlib_header(data)) return DirectRead::Declined;
    Inflater inflater(data.subspan(2));
    const std::size_t row_bytes = std::size_t{width} * channels;
    const std::size_t stride = row_bytes + 1;
    RowWindow window(stride);
    std::vector<std::uint8_t> prev(row_bytes, 0);
    std::vector<std::uint8_t> cur(row_bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (!window.need(inflater, stride)) return DirectRead::Declined;
        const std::uint8_t* filtered = window.bytes.get() + window.start;
        if (!unfilter(filtered[0], filtered + 1, prev.data(), cur.data(), row_bytes, channels))
            return DirectRead::Declined;
        window.start += stride;
        if (!row(cur.data(), y)) return DirectRead::Stopped;
        std::swap(cur, prev);
    }
    return DirectRead::Done;
}

}  // namespace vrn
