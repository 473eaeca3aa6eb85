// The frame of the layer rules and the advice sentences of size findings.

#include "core/checks/layer/rules.hpp"

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace {

// The texts with placeholders go through fmt::runtime, so the compiler does not check them: the
// number and order of the {} must agree with the arguments at each call, and a missing argument
// throws fmt::format_error at run time. The texts without placeholders are inserted into others as
// they are.
constexpr struct {
    std::string_view more = "{} and {} more";
    std::string_view size = "{} px";
    std::string_view base_game =
        "It is a base game file and is never changed: put a copy of {} into the map and point {} at it.";
    std::string_view scale = "Scale it to {} without smoothing, so every pixel keeps its value.";
    std::string_view resize = "Resize it to {} (GIANTS Editor, or the GDM tools of your choice).";
    // Filled by scale_down_advice in this order: file, target size, reason, and the effect on the
    // pixels.
    std::string_view scale_down =
        "This is usually left over from a row crop setup. The fix below scales {} down to {}, the size of {}; {}.";
    std::string_view keeps_most = "each new pixel keeps the value most of the pixels it replaces had";
    std::string_view keeps_nth =
        "it keeps every {} pixel across and down, so each new pixel has the value of one of the pixels it replaces";
    std::string_view keeps_average = "each new pixel is the average of the ones it replaces";
    std::string_view keeps_blocked = "a pixel stays blocked when any of the pixels it replaces was";
    std::string_view uses_own = "uses the map's own {}";
    std::string_view gives_blank = "gives the map a blank layer of {} (the game's is blank too)";
    std::string_view gives_copy = "gives the map a copy of it scaled to {}";
    std::string_view own_entry =
        "It is a base game file and is never changed: the fix below {} and points the entry at it.";
    std::string_view own_config =
        "It is a base game file and is never changed: the fix below {}, and a copy of the game's field ground file, {}, "
        "that names it.";
} rule_texts;

}  // namespace

std::string join_capped(const std::vector<std::string>& items) {
    constexpr std::size_t kShown = 6;
    std::string joined;
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) joined += (i ? ", " : "") + items[i];
    // Exactly six items still return here, so the subtraction below cannot wrap; eight items end
    // in "and 2 more".
    if (items.size() <= kShown) return joined;
    return fmt::format(fmt::runtime(rule_texts.more), joined, items.size() - kShown);
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return fmt::format(fmt::runtime(rule_texts.size), sides_text(width, height));
}

// Bytes outside A to Z must match exactly, so two names that differ only in the case of an
// accented letter count as different files. The length test comes first and keeps std::equal from
// reading past the end of b.
bool same_layer_file(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

MapCheckFinding terrain_finding(std::string severity, std::string text, std::string file,
                                std::optional<std::string> fix) {
    return MapCheckFinding{std::move(severity), "Terrain", std::move(text), std::move(file), std::move(fix)};
}

// The result points into facts.size_problems, so it is valid only while that vector lives and is
// not changed.
const SizeProblemView* size_problem_of(const LayerFixFacts& facts, std::string_view file) {
    for (const SizeProblemView& problem : facts.size_problems)
        if (same_layer_file(problem.file, file)) return &problem;
    return nullptr;
}

// The '$' test has to come first: such a layer gets the advice to make a copy whatever its format
// is. Only then does the format decide, with the smoothing warning for everything but GDM.
std::string resize_advice(const InventoryLayer& layer, std::uint32_t width, std::uint32_t height) {
    const std::string size = size_text(width, height);
    if (layer.file.starts_with('$')) return fmt::format(fmt::runtime(rule_texts.base_game), size, layer.source);
    if (layer.format != LayerFormat::Gdm) return fmt::format(fmt::runtime(rule_texts.scale), size);
    return fmt::format(fmt::runtime(rule_texts.resize), size);
}

namespace {

// What becomes of the pixels, as the fix shrinks a layer of that format and purpose.
std::string shrink_effect(const SizeProblemView& problem) {
    // Format is tested before purpose, so a GDM weight map is described by the majority text and
    // not by the average.
    if (problem.format == LayerFormat::Gdm) return std::string(rule_texts.keeps_most);
    if (problem.purpose == SizeProblemKind::WeightMap) return std::string(rule_texts.keeps_average);
    if (problem.purpose == SizeProblemKind::Collision) return std::string(rule_texts.keeps_blocked);
    // A target of 0 would divide by zero, so it gives factor 0 and the wording "n-th". Going from
    // 4096 to 1024 gives 4 and "fourth"; factors other than 2, 4 and 8 also read "n-th".
    const std::uint32_t factor = problem.target ? problem.current / problem.target : 0;
    const std::string_view nth = factor == 2 ? "second" : factor == 4 ? "fourth" : factor == 8 ? "eighth" : "n-th";
    return fmt::format(fmt::runtime(rule_texts.keeps_nth), nth);
}

}  // namespace

std::string scale_down_advice(const SizeProblemView& problem) {
    return fmt::format(fmt::runtime(rule_texts.scale_down), problem.file, size_text(problem.target, problem.target),
                       problem.reason, shrink_effect(problem));
}

// Tries the size problems first, then the map's own field layers, and falls back to plain resize
// advice. The first two texts speak of "the fix below", so ground_size_fix must test the same
// lists in the same order, or a finding would promise one fix and carry another. Width and height
// matter only in the fallback; the other texts take their sizes from the facts.
std::string ground_size_advice(const LayerFixFacts& facts, const InventoryLayer& layer, std::uint32_t width,
                               std::uint32_t height) {
    if (const SizeProblemView* problem = size_problem_of(facts, layer.file)) return scale_down_advice(*problem);
    for (const OwnFieldLayerView& entry : facts.own_field_layers) {
        if (!same_layer_file(entry.file, layer.file)) continue;
        const std::string size = size_text(entry.size, entry.size);
        // An own file outranks the other two cases, so `blank` counts only when the map has none.
        const std::string action = entry.has_own ? fmt::format(fmt::runtime(rule_texts.uses_own), entry.target_file)
                                   : entry.blank ? fmt::format(fmt::runtime(rule_texts.gives_blank), size)
                                                 : fmt::format(fmt::runtime(rule_texts.gives_copy), size);
        // With a config copy in the facts, the sentence must also name that copy; without one,
        // only the entry is said to change.
        if (!facts.own_config_copy) return fmt::format(fmt::runtime(rule_texts.own_entry), action);
        return fmt::format(fmt::runtime(rule_texts.own_config), action, *facts.own_config_copy);
    }
    return resize_advice(layer, width, height);
}

// Returns nothing exactly where ground_size_advice falls back to resize_advice, whose texts
// mention no fix.
std::optional<std::string> ground_size_fix(const LayerFixFacts& facts, std::string_view layer_file) {
    if (size_problem_of(facts, layer_file)) return std::string(kFixLayerSizes);
    for (const OwnFieldLayerView& entry : facts.own_field_layers)
        if (same_layer_file(entry.file, layer_file)) return std::string(kFixOwnFieldLayers);
    return std::nullopt;
}

std::vector<MapCheckFinding> check_layer_inventory(const LayerInventory& inventory, std::string_view i3d_file,
                                                   const LayerFixFacts& facts) {
    // Holds references and a view, not copies, so `in` must not outlive the arguments of this
    // call.
    const LayerRuleInput in{inventory, i3d_file, facts};
    std::vector<MapCheckFinding> findings;
    // The four steps share one list. As the sort is stable, their order here decides the order of
    // findings with equal severity.
    check_layer_files(in, findings);
    check_height_and_weight_maps(in, findings);
    check_ground_layers(in, findings);
    check_collision_layers(in, findings);
    sort_by_severity(findings);
    return findings;
}

std::vector<MapCheckFinding> check_map_layers(const MapFiles& files, const std::filesystem::path& converter,
                                              const std::filesystem::path& scratch, LayerFixFactsFn fix_facts) {
    // The inventory has to exist before fix_facts runs, because it is one of its inputs; without
    // an inventory neither the facts nor the rules are evaluated.
    const auto inventory = map_layer_inventory(files, converter, scratch);
    if (!inventory) return {};
    const std::string i3d_file = rel_path(files.mod_dir, files.map_i3d);
    return check_layer_inventory(*inventory, i3d_file, fix_facts(files, *inventory));
}

}  // namespace vrn
