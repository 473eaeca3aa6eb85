/*
 * Rewrites the type numbers in a density map's bytes and returns the result only when its pixel
 * statistics match a prediction. Statistics are taken first and decide whether any rewrite is
 * needed; the codec, or the test override, then renumbers. The prediction comes from the old
 * statistics and the table alone, so it does not depend on the rewrite it checks. The path variant
 * only loads the bytes and hands them on.
 */
#include "core/removal/densityremap.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "core/base/files.hpp"

namespace vrn {

namespace {

RenumberFn renumber_override = nullptr;

// Pixel count and highest state of each type index present.
using TypeTotals = std::map<std::uint32_t, std::pair<std::uint64_t, std::uint32_t>>;

void add_pixels(TypeTotals& totals, std::uint32_t index, std::uint64_t pixels, std::uint32_t max_state) {
    auto& [count, state] = totals[index];
    count += pixels;
    state = std::max(state, max_state);
}

// An index past the end of the table keeps its number, so a short table is valid input.
std::uint32_t new_index(std::span<const std::uint32_t> remap, std::uint32_t old_index) {
    return old_index < remap.size() ? remap[old_index] : old_index;
}

// Index 0 is skipped because predict_stats keeps it at 0 whatever the table holds.
bool any_present_type_moves(const GdmStats& before, std::span<const std::uint32_t> remap) {
    return std::ranges::any_of(before.types, [&](const TypeStat& stat) {
        return stat.type_index > 0 && stat.type_index < remap.size() && remap[stat.type_index] != stat.type_index;
    });
}

// What the statistics after the rewrite must read: untouched pixels stay at 0, cleared ones
// join them with no state left, every other type adds up under its new index.
struct Prediction {
    TypeTotals totals;
    std::uint64_t cleared = 0;
};

// With 100 pixels of type 0, 40 of type 1 and 60 of type 2, the table {0, 0, 1} predicts 140
// pixels at 0 and 60 at 1, with 40 cleared.
Prediction predict_stats(const GdmStats& before, std::span<const std::uint32_t> remap) {
    Prediction out;
    for (const TypeStat& stat : before.types) {
        const std::uint32_t target = stat.type_index == 0 ? 0 : new_index(remap, stat.type_index);
        if (stat.type_index != 0 && target == 0) {
            add_pixels(out.totals, 0, stat.pixels, 0);
            out.cleared += stat.pixels;
            continue;
        }
        // Types sent to the same new index are summed and keep the higher of their top states.
        add_pixels(out.totals, target, stat.pixels, stat.max_state);
    }
    return out;
}

TypeTotals totals_of(const GdmStats& stats) {
    TypeTotals totals;
    for (const TypeStat& stat : stats.types) add_pixels(totals, stat.type_index, stat.pixels, stat.max_state);
    return totals;
}

}  // namespace

void set_renumber_for_tests(RenumberFn fn) { renumber_override = fn; }

RemapTable identity_remap(std::uint8_t type_bits) {
    // The cap bounds the shift and the allocation: 3 bits give 8 entries, 16 or more give 65536.
    RemapTable table(std::size_t{1} << std::min<unsigned>(type_bits, 16));
    std::iota(table.begin(), table.end(), std::uint32_t{0});
    return table;
}

Result<std::optional<RenumberedMap>> renumber_density_bytes(std::string_view bytes, std::uint8_t type_bits,
                                                            std::span<const std::uint32_t> remap) {
    auto before = gdm_stats(bytes, type_bits);
    if (!before) return fail(std::move(before.error()));
    if (!any_present_type_moves(*before, remap)) return std::nullopt;

    auto renumbered =
        renumber_override ? renumber_override(bytes, type_bits, remap) : renumber_gdm_types(bytes, type_bits, remap);
    if (!renumbered) return fail(std::move(renumbered.error()));
    auto after = gdm_stats(*renumbered, type_bits);
    if (!after) return fail(std::move(after.error()));

    Prediction expected = predict_stats(*before, remap);
    // Map equality also fails on an index present on one side only.
    if (expected.totals != totals_of(*after)) return fail_msg(std::string(renumber_verification_failed_text));
    return RenumberedMap{std::move(*renumbered), expected.cleared};
}

Result<std::optional<RenumberedMap>> renumber_density_map(const std::filesystem::path& path, std::uint8_t type_bits,
                                                          std::span<const std::uint32_t> remap) {
    auto bytes = read_file(path, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    return renumber_density_bytes(*bytes, type_bits, remap);
}

}  // namespace vrn
