// Scaling layer files down to the size of the layer they go with. Only shrinking by 2, 4 or 8 is
// done: a density map by its majority value, a weight map by the average of each block, a
// collision layer by OR-ing each block's bits, anything else by keeping every n-th pixel.

#include <fmt/format.h>

#include <algorithm>

#include "core/checks/checkhelpers.hpp"
#include "core/checks/store/refs.hpp"
#include "core/formats/picture/spng_glue.hpp"
#include "core/map/fixids.hpp"

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/plural.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/picture/pngbands.hpp"
#include "core/layers/layerio.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The texts with {} slots are filled by say; lod_cache_suffix and scratch are parts of paths, so
// changing either changes which file or folder is used, not what the user reads.
constexpr struct {
    std::string_view log_resize = "  {}: {} px to {} px ({})";
    std::string_view log_cache = "  {}: removed, the game makes it again from the new weight maps";
    std::string_view failed = "{}: {}";
    std::string_view wrong_gdm_size =
        "{}: the scaled density map does not have the size asked for. Nothing was written.";
    std::string_view unreadable_picture = "the picture could not be read: {}";
    std::string_view lod_cache_suffix = ".terrain.lod.type.cache";
    std::string_view scratch = kFixLayerSizes;
} resize_texts;

// ---- shrinking a picture ----

struct GreyPicture {
    std::uint32_t side = 0;
    // Row by row from the top with no padding, side * side bytes; shrink_blocks finds row r at
    // offset r * side.
    std::vector<std::uint8_t> pixels;
};

// An 8-bit grey square picture whose side `target` divides; none for any other picture.
Result<std::optional<GreyPicture>> square_grey_picture(std::string_view png, std::uint32_t target) {
    // There are three outcomes: an error for a picture that cannot be opened or decoded, an empty
    // optional for one of another shape or pixel format, and the pixels. shrink_layer_png stops on
    // the first and falls back to rescale_layer_png on the second.
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return fail_msg(say(resize_texts.unreadable_picture, opened.error().message()));
    const spng_ihdr ihdr = opened->second;
    // The zero test comes before the modulo, which would divide by zero otherwise. A 2048 px
    // picture passes for target 512, as 2048 % 512 is 0, and fails for 768.
    if (ihdr.bit_depth != 8 || ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE || ihdr.width != ihdr.height ||
        target == 0 || ihdr.width % target != 0)
        return std::optional<GreyPicture>();
    // Widened to 64 bits before multiplying, since two large 32-bit sides would wrap and slip
    // under the limit. It has to come before the vector below, which allocates that many bytes.
    if (std::uint64_t{ihdr.width} * ihdr.height > kDecoderMemoryLimit)
        return fail_msg(say(resize_texts.unreadable_picture, out_of_memory_text));
    GreyPicture picture{ihdr.width, std::vector<std::uint8_t>(std::size_t{ihdr.width} * ihdr.height)};
    // SPNG_FMT_PNG keeps the picture's own pixel format, which is one byte a pixel after the test
    // above, so the output fits the buffer exactly. Any result but 0 is an error.
    if (int r = spng_decode_image(opened->first.get(), picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG, 0))
        return fail_msg(say(resize_texts.unreadable_picture, spng_strerror(r)));
    return std::optional(std::move(picture));
}

// Each new pixel from its n x n block: the OR of its bits, or its average rounded half up.
std::vector<std::uint8_t> shrink_blocks(const GreyPicture& picture, std::uint32_t target, SizeProblemKind purpose) {
    // Relies on target dividing the side, which square_grey_picture has checked; a remainder would
    // make x / n run past the end of sums.
    const std::uint32_t n = picture.side / target;
    std::vector<std::uint8_t> out(std::size_t{target} * target);
    // One running value for each new pixel of the current output row, so the source is read row by
    // row in memory order. 32 bits are ample: a block of 8 x 8 white pixels sums to 64 * 255 =
    // 16320.
    std::vector<std::uint32_t> sums(target);
    for (std::uint32_t y = 0; y < target; ++y) {
        std::ranges::fill(sums, 0u);
        for (std::uint32_t row = y * n; row < (y + 1) * n; ++row) {
            const std::uint8_t* source = picture.pixels.data() + std::size_t{row} * picture.side;
            for (std::uint32_t x = 0; x < picture.side; ++x)
                sums[x / n] =
                    purpose == SizeProblemKind::Collision ? (sums[x / n] | source[x]) : sums[x / n] + source[x];
        }
        // Adding half the area before dividing rounds half up: a 2 x 2 block of 1, 1, 2, 2 sums to
        // 6, and (6 + 2) / 4 gives 2. For a collision layer the block 1, 0, 4, 0 gives 5, so a bit
        // set in a single pixel survives.
        const std::uint32_t area = n * n;
        for (std::uint32_t x = 0; x < target; ++x)
            out[std::size_t{y} * target + x] = static_cast<std::uint8_t>(
                purpose == SizeProblemKind::Collision ? sums[x] : (sums[x] + area / 2) / area);
    }
    return out;
}

// Expects side * side pixels. The encoder asks for a band of rows at a time, and the callback
// copies it straight out of the finished picture, so the pixels have to outlive the call.
Result<std::string> encode_grey(const std::vector<std::uint8_t>& pixels, std::uint32_t side) {
    const PngBandsLayout layout{.width = side, .height = side, .channels = 1};
    auto png = encode_png_in_bands(
        layout, [&](std::uint32_t first, std::uint32_t rows, std::span<std::uint8_t> samples) -> Status {
            std::copy_n(pixels.data() + std::size_t{first} * side, std::size_t{rows} * side, samples.data());
            return {};
        });
    if (!png) return fail_msg(say(resize_texts.unreadable_picture, png.error().message()));
    return png;
}

// ---- scaling the files ----

std::optional<std::uint32_t> png_width(std::string_view png) {
    // A PNG has an 8-byte signature, then the length and type of its IHDR chunk at 4 bytes each,
    // so the width is the big-endian number at bytes 16 to 19. The bytes 00 00 08 00 give 2048.
    // The signature itself is not tested here.
    if (png.size() < 24) return std::nullopt;
    std::uint32_t width = 0;
    for (std::size_t i = 16; i < 20; ++i) width = (width << 8) | static_cast<unsigned char>(png[i]);
    return width;
}

// A GRLE is scaled by way of a PNG: the callback gets the layer as PNG bytes and hands back the
// smaller picture with its side, read from the new header rather than taken from the plan. Errors
// inside the callback come out through png_to_grle.
Result<std::string> scaled_grle(const SizeProblem& problem, const fs::path& converter, const fs::path& scratch) {
    const PngTransform shrink = [&](const std::string& png) -> Result<std::pair<std::string, std::uint64_t>> {
        auto smaller = shrink_layer_png(png, problem.current, problem.target, problem.purpose);
        if (!smaller) return fail(std::move(smaller.error()));
        const std::uint64_t side = png_width(*smaller).value_or(0);
        return std::pair{std::move(*smaller), side};
    };
    auto grle = png_to_grle(problem.path, converter, scratch / utf8_path(resize_texts.scratch), shrink);
    if (!grle) return fail(std::move(grle.error()));
    return std::move(grle->first);
}

// The scaled density map, its header read back (a header error is the conversion's error).
Result<std::string> scaled_gdm(const SizeProblem& problem, std::string_view bytes) {
    // The header is parsed here although its value is dropped: a result that does not parse fails
    // now, which is what lets scaled_file dereference the parsed header without a test of its own.
    auto resized = resize_gdm(bytes, problem.target);
    if (!resized) return fail(std::move(resized.error()));
    if (auto header = parse_gdm_header(*resized); !header) return fail(std::move(header.error()));
    return resized;
}

// Whatever is neither GRLE nor PNG goes to the density map scaler, so the caller has to sort out
// other formats first, as scaled_file does. The GRLE branch works from the path and does not use
// bytes.
Result<std::string> converted(const SizeProblem& problem, std::string_view bytes, const fs::path& converter,
                              const fs::path& scratch) {
    if (problem.format == LayerFormat::Grle) return scaled_grle(problem, converter, scratch);
    if (problem.format == LayerFormat::Png)
        return shrink_layer_png(bytes, problem.current, problem.target, problem.purpose);
    return scaled_gdm(problem, bytes);
}

// The file's new bytes; none for a format that is passed over (DDS).
Result<std::optional<std::string>> scaled_file(const SizeProblem& problem, const fs::path& converter,
                                               const fs::path& scratch) {
    if (problem.format != LayerFormat::Grle && problem.format != LayerFormat::Png && problem.format != LayerFormat::Gdm)
        return std::optional<std::string>();
    auto bytes = read_file(problem.path, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto scaled = converted(problem, *bytes, converter, scratch);
    // The conversion errors do not say which file they belong to, so its name is put in front
    // here.
    if (!scaled) return fail_msg(say(resize_texts.failed, problem.file, scaled.error().message()));
    // Refuses a density map that parses but has another side than the target, before resize_layers
    // has written anything.
    if (problem.format == LayerFormat::Gdm && parse_gdm_header(*scaled)->side() != problem.target)
        return fail_msg(say(resize_texts.wrong_gdm_size, problem.file));
    return std::optional(std::move(*scaled));
}

// A finished file waiting in memory. resize_layers collects these so that no write begins until
// every file has been scaled.
struct ScaledFile {
    fs::path path;
    std::string bytes;
};

// The suffix follows the whole file name, extension included: map.i3d gives
// map.i3d.terrain.lod.type.cache. Joining native strings keeps the path in the platform's own
// character type.
fs::path lod_type_cache(const MapFiles& files) {
    return fs::path(files.map_i3d.native() + utf8_path(resize_texts.lod_cache_suffix).native());
}

// New weight maps make the terrain's LOD type cache stale; the game makes it again when it is gone.
Status remove_lod_type_cache(const MapFiles& files, Backup& backup) {
    // A map without the cache is a success with nothing to do. The removal goes through
    // apply_planned_write with the backup, like the layer writes.
    const fs::path cache = lod_type_cache(files);
    if (!path_is_plain_file(cache)) return {};
    job_log("", say(resize_texts.log_cache, rel_path(files.mod_dir, cache)));
    return apply_planned_write(backup, PlannedWrite::deletion(cache));
}

// Plans again from the files as they are now, so a fix that ran earlier is taken into account.
// weight_maps picks one of two separate halves of the problems; without an inventory the list
// stays empty and the result is 0.
Result<std::size_t> resize_problems_of(const MapFiles& files, Backup& backup, const fs::path& converter,
                                       const fs::path& scratch, bool weight_maps) {
    std::vector<SizeProblem> chosen;
    if (const auto inventory = map_layer_inventory(files, converter, scratch))
        for (SizeProblem& problem : layer_size_problems(files, *inventory))
            if ((problem.purpose == SizeProblemKind::WeightMap) == weight_maps) chosen.push_back(std::move(problem));
    return resize_layers(files, backup, converter, scratch, chosen);
}

}  // namespace

Result<std::string> shrink_layer_png(std::string_view png, std::uint32_t current, std::uint32_t target,
                                     SizeProblemKind purpose) {
    // Weight maps and collision layers need their blocks combined, which works on 8-bit grey
    // squares. Any other picture of theirs drops through to rescale_layer_png, the path that plain
    // layers take directly.
    if (purpose != SizeProblemKind::Layer) {
        auto grey = square_grey_picture(png, target);
        if (!grey) return fail(std::move(grey.error()));
        if (*grey) return encode_grey(shrink_blocks(**grey, target, purpose), target);
    }
    auto scaled = rescale_layer_png(png, current, target);
    if (!scaled) return fail(std::move(scaled.error()));
    return std::move(scaled->first);
}

// Works in three passes: scale everything in memory, check each path, then write. A failure in the
// first two leaves the map untouched; one in the last can leave earlier files already replaced.
// Returns the number of layer files written, without the cache or formats passed over.
Result<std::size_t> resize_layers(const MapFiles& files, Backup& backup, const fs::path& converter,
                                  const fs::path& scratch, std::span<const SizeProblem> problems) {
    std::vector<ScaledFile> scaled;
    for (const SizeProblem& problem : problems) {
        // Logged before the work starts, so when a file fails it is the last one named in the log.
        job_log("", say(resize_texts.log_resize, problem.file, grouped(problem.current), grouped(problem.target),
                        problem.kind));
        auto bytes = scaled_file(problem, converter, scratch);
        if (!bytes) return fail(std::move(bytes.error()));
        if (*bytes) scaled.push_back({problem.path, std::move(**bytes)});
    }
    const bool weight_maps =
        std::ranges::any_of(problems, [](const SizeProblem& p) { return p.purpose == SizeProblemKind::WeightMap; });
    for (const ScaledFile& file : scaled)
        if (auto st = require_inside_map(files, file.path); !st) return fail(std::move(st.error()));
    // The cache is checked along with the layers, before the first write; a refusal after that
    // would leave new weight maps beside a stale cache.
    if (weight_maps && !scaled.empty() && path_is_plain_file(lod_type_cache(files)))
        if (auto st = require_inside_map(files, lod_type_cache(files)); !st) return fail(std::move(st.error()));

    for (const ScaledFile& file : scaled) {
        if (auto st = apply_planned_write(backup, {file.path, file.bytes}); !st) return fail(std::move(st.error()));
    }
    // Comes after the writes, because the old cache still fits the old weight maps until they are
    // replaced. Nothing scaled means nothing went stale.
    if (weight_maps && !scaled.empty())
        if (auto st = remove_lod_type_cache(files, backup); !st) return fail(std::move(st.error()));
    return scaled.size();
}

// With false no weight map is chosen, so this fix does not touch the LOD type cache.
Result<std::size_t> apply_layer_sizes_fix(const MapFiles& files, Backup& backup, const fs::path& converter,
                                          const fs::path& scratch) {
    return resize_problems_of(files, backup, converter, scratch, false);
}

Result<std::size_t> apply_weight_map_sizes_fix(const MapFiles& files, Backup& backup, const fs::path& converter,
                                               const fs::path& scratch) {
    return resize_problems_of(files, backup, converter, scratch, true);
}

namespace {

// Filters layer_size_problems just as resize_problems_of does, so the plan names the files the run
// would take; change both together. The reason text completes the phrase "the size of", as in "the
// size of the terrain".
FixPlanStep plan_layer_sizes(std::string_view id, const MapFiles& files, const MapcheckScratch& paths,
                             bool weight_maps) {
    auto inventory = map_layer_inventory(files, paths.converter, paths.scratch);
    if (!inventory) return fix_plan_step(id);
    std::vector<FixNote> items;
    for (const auto& problem : layer_size_problems(files, *inventory)) {
        if ((problem.purpose == SizeProblemKind::WeightMap) != weight_maps) continue;
        items.push_back({problem.file, fmt::format("{}: {} px to {} px, the size of {}", problem.kind,
                                                   grouped(problem.current), grouped(problem.target), problem.reason)});
    }
    return fix_plan_step(id, std::move(items));
}

}  // namespace

FixPlanStep plan_step_layer_sizes(const MapFiles& files, const FixPlanning& planning) {
    return plan_layer_sizes(kFixLayerSizes, files, mapcheck_scratch_paths(planning.options), false);
}

FixPlanStep plan_step_weight_map_sizes(const MapFiles& files, const FixPlanning& planning) {
    return plan_layer_sizes(kFixWeightMapSizes, files, mapcheck_scratch_paths(planning.options), true);
}

Result<FixDone> run_step_layer_sizes(const MapRun& run) {
    return run_layer_apply(run, apply_layer_sizes_fix, "layer", "scaled down");
}

Result<FixDone> run_step_weight_map_sizes(const MapRun& run) {
    return run_layer_apply(run, apply_weight_map_sizes_fix, "weight map", "scaled down");
}

}  // namespace vrn
