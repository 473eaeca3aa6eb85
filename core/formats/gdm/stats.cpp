// Pixel statistics: how many pixels each type index covers and its largest state.

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/gdm/shared.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const TypeStat& s) {
    // An ordered object keeps insertion order, so the assignments below fix the order of the keys
    // in the output.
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
    // Created before the loop so that an empty list is still written as an array.
    json["types"] = nlohmann::ordered_json::array();
    for (const TypeStat& t : s.types) json["types"].push_back(t);
    json["nonzero_pixels"] = s.nonzero_pixels;
}

namespace gdm_detail {
namespace {

// One worker's private tally, indexed by type; gdm_stats merges the tallies once the pass is over,
// so no locking is needed.
struct StatsState {
    unsigned t = 0;
    std::uint32_t mask = 0;
    std::vector<std::uint64_t> counts;
    std::vector<std::uint32_t> max_state;
    std::uint64_t nonzero = 0;

    // With t = 4, the value 0x35 adds its weight to counts[5] and offers 3 as the largest state.
    void add(std::uint32_t v, std::uint64_t weight) {
        const std::uint32_t idx = v & mask;
        const std::uint32_t state = static_cast<std::uint32_t>(std::uint64_t{v} >> t);
        counts[idx] += weight;
        max_state[idx] = std::max(max_state[idx], state);
        // Tests the whole value, so a pixel of type 0 with a state above 0 still counts as
        // nonzero.
        if (v != 0) nonzero += weight;
    }
    void begin_row(std::uint64_t) {}
    void end_row(std::uint64_t) {}
    std::optional<CoreError> chunk(std::uint64_t, std::span<std::uint32_t> px) {
        const std::uint32_t first = px[0];
        // A chunk of one value is tallied in a single step, with the same result as adding its
        // pixels one by one.
        if (std::all_of(px.begin(), px.end(), [first](std::uint32_t v) { return v == first; })) {
            add(first, px.size());
        } else {
            for (std::uint32_t v : px) add(v, 1);
        }
        return std::nullopt;
    }
};

}  // namespace
}  // namespace gdm_detail

Result<GdmStats> gdm_stats(std::string_view bytes, std::uint8_t type_bits) {
    using namespace gdm_detail;
    auto pass = open_pass(bytes);
    if (!pass) return fail(std::move(pass.error()));
    if (type_bits > 16) return fail(gdm_error(fmt::format(gdm_texts.count_types, type_bits)));
    // With type_bits 0 the table has one entry and the mask is 0, so every pixel falls under type
    // 0 and its whole value is the state.
    const std::size_t table = std::size_t{1} << type_bits;
    auto states = make_states<StatsState>(*pass, [&] {
        return StatsState{type_bits, static_cast<std::uint32_t>(table - 1), std::vector<std::uint64_t>(table, 0),
                          std::vector<std::uint32_t>(table, 0), 0};
    });
    if (Status st = run_pass(*pass, states); !st) return fail(std::move(st.error()));
    // There is always a first state, since worker_count returns at least 1.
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
    // The index sets its end only when it has no error, which the successful run_pass above
    // guarantees.
    stats.trailing_bytes = bytes.size() - pass->index.end;
    // Types come out in rising order, and those without pixels are left out.
    for (std::size_t i = 0; i < table; ++i)
        if (total.counts[i] > 0)
            stats.types.push_back({static_cast<std::uint32_t>(i), total.counts[i], total.max_state[i]});
    stats.nonzero_pixels = total.nonzero;
    // Moved last, because the dimension above is still read from this header.
    stats.header = std::move(pass->header);
    return stats;
}

}  // namespace vrn
