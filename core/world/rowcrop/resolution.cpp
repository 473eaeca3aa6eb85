/*
 * Works out which side the fruit density map is to have and converts the layers that go with it.
 * resolution_plan checks the request against the grids in the state and gives the old side, the
 * new side and the pitch. resize_grids turns the two sides into one Factor and sends each layer it
 * may write through resized_layer, which picks the method by file kind. The new bytes go back to
 * the caller, and an error on one layer gives up the whole set.
 */
#include "core/world/rowcrop/resolution.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/layerio.hpp"
#include "core/base/plural.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view game_fruit_map_text =
    "The fruit density map is the base game's, so its resolution cannot be changed. Copy it into the map first (Data "
    "layers).";
constexpr std::string_view unreadable_fruit_map_text =
    "The map's fruit density map could not be read, so its resolution cannot be changed.";
constexpr std::string_view unknown_pitch_text = "The map's fruit density map could not be read.";
// The patterns with {} are filled through fmt::runtime, so the compiler does not check them: one
// that asks for more values than its call passes throws when it is used.
constexpr std::string_view bad_resolution_text = "{} px is not a resolution the density maps can be given.";
constexpr std::string_view game_layer_note = "{} ({}) is the base game's and keeps its size.";
constexpr std::string_view out_of_range_note = "{} keeps its {} px: {} px is outside what the game takes.";
constexpr std::string_view outside_layer_text = "{} lies outside the mod folder, so it cannot be changed.";
constexpr std::string_view resized_line = "{}: {} px to {} px ({} to {})";
constexpr std::string_view resize_check_text =
    "{}: the resized density map does not hold what the old one did. Nothing was written.";
constexpr std::string_view savegame_note =
    "Savegames started before this change hold density maps of the old size. Start a new savegame with this map.";

constexpr std::uint64_t smallest_fruit_side = 1024;
constexpr std::uint64_t largest_side = 16384;
constexpr std::uint64_t smallest_layer_side = 256;
constexpr std::uint64_t largest_factor = 8;

// The side must be a power of two from 1024 to 16384 and at most 8 times larger or smaller than
// the current one. From 2048, 16384 passes (factor 8); from 1024 it is refused (factor 16). The
// lower bound of 1 on low keeps a current side of 0 from dividing by zero.
bool acceptable_fruit_side(std::uint64_t side, std::uint64_t current) {
    if (side < smallest_fruit_side || side > largest_side || !std::has_single_bit(side)) return false;
    const std::uint64_t low = std::max<std::uint64_t>(std::min(side, current), 1);
    return std::max(side, current) / low <= largest_factor;
}

// Multiplies by `up` or divides by `down` (one of them is 1).
struct Factor {
    std::uint64_t up = 1;
    std::uint64_t down = 1;
    std::uint64_t apply(std::uint64_t side) const { return side * up / down; }
};

// Growing must multiply the pixel count of each type by up squared: with up 2, 1000 pixels become
// 4000, while types and highest states stay the same. Shrinking drops pixels, so the counts cannot
// be foretold and only the new side and the absence of trailing bytes are checked.
Status check_resized_gdm(const GridEntry& grid, std::string_view old_bytes, std::string_view new_bytes,
                         std::uint64_t new_side, Factor factor) {
    // The cap comes before the narrowing: 256 cut to eight bits would be 0 and be taken for an
    // unknown count.
    std::uint8_t type_bits = static_cast<std::uint8_t>(std::min<std::uint32_t>(grid.type_bits, 16));
    // The ground grid comes with 0 type bits, so the channel count in the file's own header is
    // used instead, at most 6.
    if (type_bits == 0) {
        auto header = parse_gdm_header(old_bytes);
        if (!header) return fail(std::move(header.error()));
        type_bits = std::min<std::uint8_t>(header->num_channels, 6);
    }
    auto before = gdm_stats(old_bytes, type_bits);
    if (!before) return fail(std::move(before.error()));
    auto after = gdm_stats(new_bytes, type_bits);
    if (!after) return fail(std::move(after.error()));
    bool same = after->dimension == new_side && after->trailing_bytes == 0;
    if (same && factor.up > 1) {
        same = before->types.size() == after->types.size();
        for (std::size_t i = 0; same && i < before->types.size(); ++i) {
            const TypeStat& a = before->types[i];
            const TypeStat& b = after->types[i];
            same = a.type_index == b.type_index && a.max_state == b.max_state &&
                   b.pixels == a.pixels * factor.up * factor.up;
        }
    }
    if (!same) return fail_msg(fmt::format(fmt::runtime(resize_check_text), grid.path));
    return {};
}

CoreError layer_error(const GridEntry& grid, const CoreError& error) {
    return CoreError::msg(fmt::format("{}: {}", grid.path, error.message()));
}

// Both sides of the plan must be set, which resize_grids checks. A density map is given its new
// side directly; the other kinds are scaled by the fruit density map's old and new side.
Result<std::string> resized_layer(const GridEntry& grid, const std::string& old_bytes, std::uint64_t new_side,
                                  const ResolutionPlan& plan, Factor factor, const fs::path& converter,
                                  const fs::path& scratch) {
    const std::uint64_t from = *plan.current;
    const std::uint64_t to = *plan.target;
    if (grid.kind == "gdm") {
        auto bytes = resize_gdm(old_bytes, new_side);
        if (!bytes) return fail(layer_error(grid, bytes.error()));
        if (Status checked = check_resized_gdm(grid, old_bytes, *bytes, new_side, factor); !checked)
            return fail(std::move(checked.error()));
        return bytes;
    }
    if (grid.kind == "grle") {
        auto made = png_to_grle(*grid.file, converter, scratch,
                                [&](const std::string& png) { return rescale_layer_png(png, from, to); });
        if (!made) return fail(layer_error(grid, made.error()));
        return std::move(made->first);
    }
    auto picture = rescale_layer_png(old_bytes, from, to);
    if (!picture) return fail(layer_error(grid, picture.error()));
    return std::move(picture->first);
}

}  // namespace

Result<ResolutionPlan> resolution_plan(const RowcropState& state, const RowcropRequest& request) {
    auto fruits = std::find_if(state.grids.begin(), state.grids.end(),
                               [](const GridEntry& grid) { return grid.role == "fruits"; });
    ResolutionPlan plan;
    if (fruits != state.grids.end()) plan.current = fruits->dimension;
    if (request.dimension) {
        const std::uint64_t d = *request.dimension;
        // Tested before plan.current: density_grid never reads the side of a base-game file, so
        // the user would otherwise be told that the file could not be read.
        if (fruits != state.grids.end() && fruits->source == RowcropSource::Game)
            return fail_msg(std::string(game_fruit_map_text));
        if (!plan.current) return fail_msg(std::string(unreadable_fruit_map_text));
        if (!acceptable_fruit_side(d, *plan.current))
            return fail_msg(fmt::format(fmt::runtime(bad_resolution_text), d));
        plan.target = d;
        plan.resize = d != *plan.current;
    } else if (plan.current) {
        plan.target = plan.current;
    } else if (request.enable) {
        // Planting needs a pitch. Taking the rows out can go on with a plan that has neither
        // target nor pitch.
        return fail_msg(std::string(unknown_pitch_text));
    }
    // Map size over pixels per side: 2048 over 4096 gives 0.5. Without the casts the whole-number
    // division would give 0.
    if (plan.target) plan.pitch = static_cast<double>(state.map_size) / static_cast<double>(*plan.target);
    return plan;
}

Result<ResizedGrids> resize_grids(const std::vector<GridEntry>& grids, const ResolutionPlan& plan,
                                  const fs::path& converter, const fs::path& scratch) {
    if (!plan.current || !plan.target || *plan.current == 0 || *plan.target == 0)
        return fail_msg(std::string(unreadable_fruit_map_text));
    Factor factor;
    // 4096 to 8192 gives up 2, 8192 to 2048 gives down 4. The test above keeps both divisors from
    // being 0.
    if (*plan.target > *plan.current)
        factor.up = *plan.target / *plan.current;
    else
        factor.down = *plan.current / *plan.target;

    // How far the resize is, told to the running job: each layer counts by the pixels it gets.
    std::uint64_t total = 0;
    // Uses the same tests as the loop below, so that done ends equal to total. A layer that will
    // be skipped gets side 0 or falls outside the limits and adds nothing.
    for (const GridEntry& grid : grids) {
        const std::uint64_t side = grid.file && grid.dimension ? factor.apply(*grid.dimension) : 0;
        if (side >= smallest_layer_side && side <= largest_side) total += side * side;
    }
    std::uint64_t done = 0;

    ResizedGrids out;
    for (const GridEntry& grid : grids) {
        // A layer the map names outside its own folder must not be written through.
        if (grid.source == RowcropSource::Outside)
            return fail_msg(fmt::format(fmt::runtime(outside_layer_text), grid.path));
        if (!grid.file || !grid.dimension) {
            if (grid.source == RowcropSource::Game)
                out.notes.push_back(fmt::format(fmt::runtime(game_layer_note), grid.name, grid.path));
            continue;
        }
        const std::uint64_t new_side = factor.apply(*grid.dimension);
        // A layer of 1024 with down 8 would come to 128, under the 256 allowed, so it keeps its
        // size and a note says so.
        if (new_side < smallest_layer_side || new_side > largest_side) {
            out.notes.push_back(fmt::format(fmt::runtime(out_of_range_note), grid.path, *grid.dimension, new_side));
            continue;
        }
        job_step(done, total, grid.path);
        auto old_bytes = read_file(*grid.file, ReadKind::Layer);
        if (!old_bytes) return fail(std::move(old_bytes.error()));
        auto bytes = resized_layer(grid, *old_bytes, new_side, plan, factor, converter, scratch);
        if (!bytes) return fail(std::move(bytes.error()));
        done += new_side * new_side;
        job_step(done, total, grid.path);
        out.done.push_back(fmt::format(fmt::runtime(resized_line), grid.path, grouped(*grid.dimension),
                                       grouped(new_side), bytes_text(old_bytes->size()), bytes_text(bytes->size())));
        // The bytes are moved away here, so the line that reports their size has to be made first.
        out.rewrites.push_back({*grid.file, std::move(*bytes)});
    }
    out.notes.emplace_back(savegame_note);
    return out;
}

}  // namespace vrn
