// Whole images: every chunk decoded into its place in one image, and an image encoded into the
// rows of a file, chunk rows on several workers.

#include <atomic>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {
namespace {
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
}  // namespace gdm_detail

Result<GdmImage> decode_gdm_image(std::string_view bytes, std::uint64_t max_side) {
    using namespace gdm_detail;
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
    using namespace gdm_detail;
    auto pass = open_image_pass(bytes, max_side);
    if (!pass) return fail(std::move(pass.error()));
    return {};
}

Status decode_gdm_image_into(std::string_view bytes, std::span<std::uint8_t> out, std::uint64_t max_side) {
    return gdm_detail::decode_gdm_narrow(bytes, out, max_side);
}

Status decode_gdm_image_into(std::string_view bytes, std::span<std::uint16_t> out, std::uint64_t max_side) {
    return gdm_detail::decode_gdm_narrow(bytes, out, max_side);
}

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
    return std::visit([&](auto values) { return gdm_detail::encode_rows_of(header, values); }, image);
}

std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint32_t> image) {
    GdmFileRows made = gdm_detail::encode_rows_of(header, image);
    return gdm_detail::join_rows(made.head, made.rows);
}

std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint16_t> image) {
    GdmFileRows made = gdm_detail::encode_rows_of(header, image);
    return gdm_detail::join_rows(made.head, made.rows);
}

std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint8_t> image) {
    GdmFileRows made = gdm_detail::encode_rows_of(header, image);
    return gdm_detail::join_rows(made.head, made.rows);
}

}  // namespace vrn
