// The log fixes of the map's layers: an empty field layer of the ground's size in place of one the
// game could not load, and a heap layer widened for the heap types the game could not register.

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/scratch.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/layer/list.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/fixes/gamelog/fixes.hpp"
#include "core/layers/heaps.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The largest width for type channels. heap_target searches the widths below it in a loop and
// tests this one by itself.
constexpr std::uint8_t kMostTypeBits = 8;

std::string joined_lower(const std::vector<std::string>& kinds) {
    std::string joined;
    // The separator goes before every entry but the first: "Lime" and "Plow" give "lime, plow". An
    // empty list gives an empty text.
    for (const std::string& kind : kinds) joined += (joined.empty() ? "" : ", ") + kind;
    return to_lower_unicode(joined);
}

bool is_grle_name(std::string_view rel) {
    // Without a '/' rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string_view name = rel.substr(rel.rfind('/') + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && iequals_ascii(name.substr(dot + 1), "grle");
}

// The empty layer's bytes: the picture itself, or the GRLE the converter makes of it.
Result<std::string> empty_layer_bytes(const LogFixContext& context, const LayerFileMatch& layer, bool grle) {
    // The caller must have made sure that ground_size is set; it is read here without a test.
    const auto [width, height] = *layer.ground_size;
    // Up to 8 channels fit an 8-bit picture; 9 or more take a 16-bit one.
    auto png = blank_grey_png(width, height, layer.channels <= 8 ? 8 : 16);
    if (!png) return fail_msg(fmt::format("Could not write the empty layer: {}", png.error().message()));
    if (!grle) return png;
    // Asked only for a .grle, so a layer stored as a picture can be made without the converter.
    if (context.converter.empty() || !path_is_file(context.converter))
        return fail_msg("The built-in grleconvert is missing, so a .grle cannot be written. Reinstall the app.");
    // The folder object has to live until the conversion is done, as the picture the converter
    // reads lies in it. It is under the scratch path, not in the map.
    const auto work = ScratchFolder::at(context.scratch / "empty-layer");
    if (!work) return fail(std::move(work.error()));
    const fs::path picture = work->file("empty-layer.png");
    if (Status written = write_file(picture, *png); !written) return fail(std::move(written.error()));
    auto bytes = resave_png_plain(context.converter, picture, std::min<std::uint32_t>(layer.channels, 8));
    if (!bytes) return fail_msg(bytes.error().message());
    return bytes;
}

// The smallest width of type channels that holds `wanted` heap types; none when the layer cannot go
// there, with the note saying why.
std::variant<std::uint8_t, std::string> heap_target(const HeapLayer& heap, std::uint64_t wanted) {
    // Starting from the wider of the two widths means that neither the layer nor the list is ever
    // narrowed.
    const std::uint8_t widest = std::max(heap.type_bits, heap.list_bits);
    if (widest < kMostTypeBits) {
        for (std::uint8_t bits = widest; bits < kMostTypeBits; ++bits)
            if ((1ull << bits) - 1 >= wanted && heap.height_bits + bits <= 16) return bits;
    }
    const bool eight_fit = widest <= 8 && wanted <= 255 && heap.height_bits + 8 <= 16;
    // When 8 bits do not fit the need, the last offered width is taken although it may hold fewer
    // types than wanted; plan_heap_layer then tells the user about the rest.
    if (!heap.expand_options.empty()) return eight_fit ? kMostTypeBits : heap.expand_options.back().type_bits;
    if (eight_fit) return kMostTypeBits;
    return heap.problems.empty() ? fmt::format("The heap layer is at the app's limit of {} type channels.", 8)
                                 : heap.problems.front();
}

}  // namespace

// Looks up the layer the log's path belongs to and plans an empty one in its place. A missing
// layer, one that can be read and an unknown ground size each end in a success with a note and no
// writes; only failures to locate the file or make the bytes are errors.
Result<LogFixPlan> plan_empty_field_layer(const LogFixContext& context, const log_request::DensityMap& request) {
    auto file = locate_log_file(context, request.file);
    if (!file) return fail(std::move(file.error()));
    LogFixPlan plan;
    auto& notes = plan.result.notes;
    const auto layer = layer_for_file(context.files, context.converter, context.scratch, file->path);
    if (!layer) {
        notes.push_back(fmt::format("No field ground or weed layer of the map names {} now.", file->rel));
        return plan;
    }
    const std::string names = joined_lower(layer->kinds);
    if (layer->readable) {
        notes.push_back(
            fmt::format("{} is there and can be read now. If the game still cannot load it, Map check "
                        "(Terrain) says what is wrong with it.",
                        layer->path ? rel_path(context.files.mod_dir, *layer->path) : file->rel));
        return plan;
    }
    // This test is what lets empty_layer_bytes and the size text below read ground_size directly.
    if (!layer->ground_size) {
        notes.push_back(
            fmt::format("The size of the ground density map is not known, so an empty {} cannot be made "
                        "to match it.",
                        names));
        return plan;
    }
    // Made before anything enters the plan, so a failed conversion cannot leave a deletion without
    // its new layer.
    auto bytes = empty_layer_bytes(context, *layer, is_grle_name(file->rel));
    if (!bytes) return fail(std::move(bytes.error()));
    // The layer in use may be another file than the one the log names. Ignoring case keeps a path
    // that differs only in case from being planned for deletion and then written again.
    if (layer->path && !iequals_ascii(path_utf8(*layer->path), path_utf8(file->path))) {
        plan.result.changes.push_back({rel_path(context.files.mod_dir, *layer->path),
                                       "removed: the game cannot read it, and would take it instead of the new layer"});
        // Queued ahead of the new layer's write, as the plan's writes are kept in order.
        plan.writes.push_back(PlannedWrite::deletion(*layer->path));
    }
    // Only chooses the wording of the note; the write is the same whether or not the file exists.
    const bool replaced = path_entry_exists(file->path);
    plan.result.changes.push_back(
        {file->rel, fmt::format("{} as an empty layer of {} px (the ground density map's size), for the {}. "
                                "Fields start without lime, plowing, mulching and rolling, as on a new map",
                                replaced ? "replaced: the game cannot read it" : "written",
                                sides_text(layer->ground_size->first, layer->ground_size->second), names)});
    plan.writes.push_back({file->path, std::move(*bytes)});
    return plan;
}

Result<LogFixPlan> plan_heap_layer(const LogFixContext& context, const log_request::HeapTypes& request) {
    auto read = read_heap_layer(context.files);
    if (!read) return fail(std::move(read.error()));
    LogFixPlan plan;
    auto& notes = plan.result.notes;
    // There are two levels here: the outer result holds a failed read, handled above, and the
    // inner value is empty when the map has no such layer.
    if (!*read) {
        notes.push_back(
            "The map's i3d has no terrainDetailHeight layer (the heap layer), so there is nothing to widen.");
        return plan;
    }
    const HeapLayer& heap = **read;
    // The larger of the log's count and the map's own is the base, and each distinct name adds
    // one: 30 registered, 28 in the map and 2 names give 32, one more than 5 bits hold.
    const std::uint64_t wanted =
        std::max(request.registered, heap.types) + normalise_fill_type_names(request.names).size();
    // Room alone is not enough: when the layer and the list have different widths the plan goes
    // on, even with capacity to spare.
    if (wanted <= heap.capacity && heap.type_bits == heap.list_bits) {
        notes.push_back(
            fmt::format("The map has room for {} heap types now ({} type channels), enough for the {} "
                        "the log asks for. Start the game again.",
                        heap.capacity, heap.type_bits, wanted));
        return plan;
    }
    const auto target = heap_target(heap, wanted);
    if (const auto* why = std::get_if<std::string>(&target)) {
        notes.push_back(*why);
        return plan;
    }
    const std::uint8_t bits = std::get<std::uint8_t>(target);
    // heap_target can return 8 from its own arithmetic without looking at the options, so the
    // width must be among them before expand_heap_layer is called.
    const bool offered = std::any_of(heap.expand_options.begin(), heap.expand_options.end(),
                                     [bits](const LayerOption& option) { return option.type_bits == bits; });
    if (!offered) {
        notes.push_back(heap.problems.empty() ? std::string("The heap layer cannot be widened.")
                                              : heap.problems.front());
        return plan;
    }
    auto expansion = expand_heap_layer(context.files, bits);
    if (!expansion) return fail(std::move(expansion.error()));
    for (auto& [file, note] : expansion->changes) plan.result.changes.push_back({file, note});
    // Happens when heap_target fell back to a width too small for the need; the widening is still
    // planned, with this note beside it.
    if (wanted > expansion->capacity)
        notes.push_back(
            fmt::format("{} heap types were asked for and {} is the most the app makes room for; the rest "
                        "still cannot be tipped.",
                        wanted, expansion->capacity));
    notes.insert(notes.end(), expansion->notes.begin(), expansion->notes.end());
    // The writes are moved out last, after the changes, capacity and notes of the expansion have
    // been used.
    plan.writes = std::move(expansion->writes);
    return plan;
}

}  // namespace vrn
