#pragma once
// Density maps (GDM): header, chunk-by-chunk decoder and encoder, and the whole-map operations
// built on them (pixel statistics, re-packing type/state channels, renumbering type indices,
// resizing). Nothing here reads or writes a file; every failure is CoreError::gdm.
//
// The whole-map passes split the work by chunk rows over a small pool of threads when the map
// is large; their results are identical to a single pass in chunk order (the first error in
// chunk order wins).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/layersides.hpp"

namespace vrn {

enum class GdmVariant : std::uint8_t { Bang, Quote };  // magic "!MDF" / "\"MDF"

struct GdmHeader {
    GdmVariant variant = GdmVariant::Bang;
    std::uint8_t dim_log2 = 0;    // log2 of the chunks per side
    std::uint8_t chunk_log2 = 1;  // log2 of the chunk side, 1..8
    std::uint8_t max_bpp = 0;     // palettes hold at most 2^min(max_bpp, 8) values (never 256)
    std::uint8_t num_channels = 1;
    // Cumulative range ends, the last num_channels. A range may be empty (the game's ground maps
    // end in one); its record is still there in every chunk.
    std::vector<std::uint8_t> boundaries;
    std::uint8_t type_index_channels = 0;  // Quote form only; carried unchanged
    std::size_t data_offset = 0;           // offset of the first chunk

    // Saturate at the largest value for headers whose sizes do not fit (such files fail to
    // decode as truncated long before).
    std::uint64_t side() const { return pow2(dim_log2 + chunk_log2); }
    std::uint64_t chunks_per_side() const { return pow2(dim_log2); }
    std::uint64_t chunk_count() const { return pow2(2u * dim_log2); }
    std::uint32_t chunk_side() const { return 1u << chunk_log2; }
    std::size_t chunk_pixels() const { return std::size_t{1} << (2 * chunk_log2); }

    bool operator==(const GdmHeader&) const = default;

private:
    static std::uint64_t pow2(unsigned exp) { return exp >= 64 ? ~std::uint64_t{0} : std::uint64_t{1} << exp; }
};

void to_json(nlohmann::ordered_json& json, const GdmHeader& header);

// Reads and checks the header only.
Result<GdmHeader> parse_gdm_header(std::string_view bytes);

// One decoding pass. Borrows `data` for its lifetime.
struct GdmDecoder {
    GdmHeader header;
    std::vector<std::uint8_t> widths;
    std::vector<std::uint16_t> scratch;  // P values of the current range
    std::string_view data;
    std::size_t position = 0;
    std::uint64_t chunk = 0;

    static Result<GdmDecoder> create(std::string_view bytes);

    // Decodes the next chunk into `out` (zeroed first; at most P values written): true when a
    // chunk was decoded, false after the last one.
    Result<bool> next_chunk(std::span<std::uint32_t> out);
};

// One encoding pass.
struct GdmEncoder {
    GdmHeader header;  // data_offset set to the written header's length
    std::vector<std::uint8_t> widths;
    std::string output;
    // Palette lookup by value (values are at most 16 bits): slot generation and index.
    std::vector<std::uint32_t> seen_gen;
    std::vector<std::uint8_t> seen_index;
    std::uint32_t generation = 0;
    std::vector<std::uint16_t> scratch;
    std::vector<std::uint16_t> palette;

    static GdmEncoder create(GdmHeader header);
    // Appends one chunk of P pixels in pixel order (missing pixels are 0).
    void push_chunk(std::span<const std::uint32_t> pixels);
    // Appends the chunk whose pixel row y starts at first + y * stride: a chunk read in place
    // from a whole image (stride = side).
    void push_chunk_rows(const std::uint32_t* first, std::size_t stride);
    // The same of values held in two bytes or one, read as they are.
    void push_chunk_rows(const std::uint16_t* first, std::size_t stride);
    void push_chunk_rows(const std::uint8_t* first, std::size_t stride);
    std::string finish() &&;

private:
    template <class T>
    void push_rows_of(const T* first, std::size_t stride);
    // The phases of one range record: its values into `scratch`, then its palette (false when
    // the values need more entries than max_bpp allows, so the record is written raw).
    template <class T>
    void gather_range(const T* first, std::size_t stride, unsigned shift, unsigned width);
    bool gather_palette();
    void write_palette_record();
};

// ---- whole-map operations ----

struct TypeStat {
    std::uint32_t type_index = 0;
    std::uint64_t pixels = 0;
    std::uint32_t max_state = 0;
    bool operator==(const TypeStat&) const = default;
};

struct GdmStats {
    GdmHeader header;
    std::uint64_t dimension = 0;
    std::uint64_t file_size = 0;
    std::uint64_t trailing_bytes = 0;
    std::vector<TypeStat> types;  // rising type index, only indices with pixels
    std::uint64_t nonzero_pixels = 0;
};

void to_json(nlohmann::ordered_json& json, const TypeStat& stat);
void to_json(nlohmann::ordered_json& json, const GdmStats& stats);

// Pixel count and largest state per type index of the low `type_bits` channels (0..16).
Result<GdmStats> gdm_stats(std::string_view bytes, std::uint8_t type_bits);

// Re-packs every pixel from t0 type + s0 state channels to t1 + s1.
Result<std::string> relayout_gdm(std::string_view bytes, std::uint8_t t0, std::uint8_t s0, std::uint8_t t1,
                                 std::uint8_t s1);

// Replaces type indices through `table` (new index by old index; 0 clears the pixel).
Result<std::string> renumber_gdm_types(std::string_view bytes, std::uint8_t type_bits,
                                       std::span<const std::uint32_t> table);

// The map at another side (power of two, at least the chunk side, factor at most 8); neither side
// may be above the game's largest.
Result<std::string> resize_gdm(std::string_view bytes, std::uint64_t new_side);

// A whole image's pixels, row by row. Its memory is not zero-filled when made: the threads that
// decode it write every pixel, each touching its own pages first, so none waits on another's.
struct GdmImage {
    std::unique_ptr<std::uint32_t[]> pixels;
    std::size_t count = 0;

    std::uint32_t* data() { return pixels.get(); }
    const std::uint32_t* data() const { return pixels.get(); }
    std::size_t size() const { return count; }
    std::uint32_t* begin() { return data(); }
    std::uint32_t* end() { return data() + count; }
    const std::uint32_t* begin() const { return data(); }
    const std::uint32_t* end() const { return data() + count; }
    std::uint32_t& operator[](std::size_t i) { return pixels[i]; }
    std::uint32_t operator[](std::size_t i) const { return pixels[i]; }
    std::span<const std::uint32_t> values() const { return {data(), count}; }

    friend bool operator==(const GdmImage& image, std::span<const std::uint32_t> other) {
        return std::ranges::equal(image.values(), other);
    }
};

// The whole image, row by row (side x side values). A map whose side is above `max_side` is
// refused before the image is reserved.
Result<GdmImage> decode_gdm_image(std::string_view bytes, std::uint64_t max_side = kGameLayerMaxSide);
// The checks decode_gdm_image makes before it decodes: the header, every chunk's records where
// they must be, and the side.
Status check_gdm_chunks(std::string_view bytes, std::uint64_t max_side = kGameLayerMaxSide);
// The same into `out` (side x side values) held in one or two bytes a value: refused unless the
// map's channels fit them. Nothing is reserved here.
Status decode_gdm_image_into(std::string_view bytes, std::span<std::uint8_t> out,
                             std::uint64_t max_side = kGameLayerMaxSide);
Status decode_gdm_image_into(std::string_view bytes, std::span<std::uint16_t> out,
                             std::uint64_t max_side = kGameLayerMaxSide);
// Encodes a whole image (side x side values, row by row) with the header's layout.
std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint32_t> image);
// The same of values held in two bytes or one.
std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint16_t> image);
std::string encode_gdm_image(const GdmHeader& header, std::span<const std::uint8_t> image);

// Values in the width they are held in: one, two or four bytes a value.
using GdmValueSpan =
    std::variant<std::span<const std::uint8_t>, std::span<const std::uint16_t>, std::span<const std::uint32_t>>;
// The file encode_gdm_image makes, its header and each row of chunks kept apart: handed to a write
// piece by piece, it is never joined in memory.
struct GdmFileRows {
    std::string head;
    std::vector<std::string> rows;  // top to bottom
    std::uint64_t chunks_per_row = 0;

    std::uint64_t size() const;
    // Hands the header, then each row, to the sink; its first error ends it.
    std::error_code write(const ByteSink& sink) const;
};
GdmFileRows encode_gdm_rows(const GdmHeader& header, const GdmValueSpan& image);

// A density map compared with an image of the same side, chunk by chunk, never holding its own
// image whole: the pixels whose values differ, and, for a `type_mask` other than 0, which of the
// values masked by it the map holds (`types_held[v & type_mask]` is 1).
struct GdmComparison {
    std::uint64_t changed = 0;
    std::vector<std::uint8_t> types_held;
};
Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint8_t> image, std::uint32_t type_mask);
Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint16_t> image, std::uint32_t type_mask);
Result<GdmComparison> compare_gdm_image(std::string_view bytes, std::string_view made,
                                        std::span<const std::uint32_t> image, std::uint32_t type_mask);
// The same of a file made as rows.
Result<GdmComparison> compare_gdm_rows(std::string_view bytes, const GdmFileRows& made, const GdmValueSpan& image,
                                       std::uint32_t type_mask);

}  // namespace vrn
