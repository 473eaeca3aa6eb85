// Re-packing every pixel: type and state channels laid out anew, or type indices renumbered.

#include <algorithm>

#include <fmt/format.h>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

namespace gdm_detail {
namespace {

// Encodes chunk rows into per-row buffers joined in order at the end.
struct RowEncoder {
    GdmEncoder encoder;
    // Shared by all workers without a lock: run_pass hands out each row once, so no two workers
    // write the same element.
    std::vector<std::string>* rows = nullptr;
    // Creating the encoder already puts the header in its output, so it is cleared here; otherwise
    // the header would be repeated in front of chunk data.
    void begin_row(std::uint64_t) { encoder.output.clear(); }
    void end_row(std::uint64_t row) {
        (*rows)[row] = std::move(encoder.output);
        // A moved-from string has unspecified content, so it is set to a known empty state before
        // the next row.
        encoder.output = {};
    }
};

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
    // Used for its header bytes alone; the chunk data comes from the workers' own encoders.
    GdmEncoder head = GdmEncoder::create(out_header);
    // One buffer a chunk row the file really holds: a header alone must not size an allocation.
    std::vector<std::string> rows(static_cast<std::size_t>(decodable_rows(pass)));
    // Each worker gets its own encoder and its own copy of the map, while all point at the same
    // rows vector.
    auto states = make_states<MapState<Map>>(pass, [&] {
        return MapState<Map>{RowEncoder{GdmEncoder::create(out_header), &rows}, map};
    });
    // An error in the chunk index also ends up here, so a file cut short yields an error and not a
    // partial map.
    if (Status st = run_pass(pass, states); !st) return fail(std::move(st.error()));
    return join_rows(head.output, rows);
}

}  // namespace
}  // namespace gdm_detail

Result<std::string> relayout_gdm(std::string_view bytes, std::uint8_t t0, std::uint8_t s0, std::uint8_t t1,
                                 std::uint8_t s1) {
    using namespace gdm_detail;
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    if (static_cast<std::uint8_t>(t0 + s0) != pass->header.num_channels)
        return fail(gdm_error(fmt::format(gdm_texts.layout_mismatch, pass->header.num_channels, t0, s0)));
    // Summed as unsigned so that 255 + 1 is seen as 256 and rejected, not wrapped to 0.
    const unsigned total = unsigned{t1} + s1;
    if (total > 16 || s1 < 1) return fail(gdm_error(std::string(gdm_texts.target_layout)));
    GdmHeader out = pass->header;
    out.num_channels = static_cast<std::uint8_t>(total);
    // Boundaries are cumulative channel ends, the last equal to the total: 4 type and 4 state
    // channels give {4, 8}. Without type channels a single range remains.
    out.boundaries = t1 > 0 ? std::vector<std::uint8_t>{t1, static_cast<std::uint8_t>(total)}
                            : std::vector<std::uint8_t>{static_cast<std::uint8_t>(total)};
    if (out.type_index_channels != 0) out.type_index_channels = t1;

    const std::uint64_t mask0 = (std::uint64_t{1} << t0) - 1;
    const std::uint64_t type_lim = std::uint64_t{1} << t1;
    const std::uint64_t state_lim = std::uint64_t{1} << s1;
    // Going from 5 + 3 to 4 + 4 channels, 75 splits into type 11 and state 2 and becomes 11 | (2
    // << 4) = 43. A type of 16 would need a fifth bit, so it fails the whole pass instead of being
    // cut.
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
    using namespace gdm_detail;
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    const unsigned t = type_bits;
    // Requiring 2^t entries keeps every masked pixel index inside the table.
    if (t < 1 || t > pass->header.num_channels || t > 24 || table.size() < (std::size_t{1} << t))
        return fail(gdm_error(fmt::format(gdm_texts.renumber, type_bits, pass->header.num_channels)));
    const std::uint64_t limit = std::uint64_t{1} << t;
    // A larger value would spill into the state bits when it is merged below.
    if (std::any_of(table.begin(), table.end(), [&](std::uint32_t v) { return v >= limit; }))
        return fail(gdm_error(std::string(gdm_texts.new_type_too_large)));
    const std::uint32_t mask = static_cast<std::uint32_t>(limit - 1);
    auto map = [=](std::uint32_t& v) -> std::optional<CoreError> {
        const std::uint32_t i = v & mask;
        // Pixels of type 0 keep their state bits whatever table[0] says.
        if (i == 0) return std::nullopt;
        // With t = 4 and table[5] = 9, 0x35 becomes 0x39. If table[5] is 0, the state is dropped
        // too and the pixel becomes 0.
        v = table[i] == 0 ? 0 : (table[i] | (v & ~mask));
        return std::nullopt;
    };
    return map_pixels(*pass, pass->header, map);
}

}  // namespace vrn
