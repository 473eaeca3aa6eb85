// The map's bales list: each bale file, its i3d and its size the way the game loads them, and the
// fill types the bales hold.

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

constexpr std::string_view kBalesArea = "Bales";

constexpr std::string_view kNoBalesList =
    "map.xml names no bales list (<bales filename=\"...\">): the map has no bales, so balers cannot make any (\"No "
    "bales xml defined in map\"). Add <bales filename=\"$data/maps/maps_bales.xml\"/>.";
constexpr std::string_view kBalesWrongRoot =
    "{} starts with <{}> instead of <map>: the game reads the bales under <map><bales>, so the map has none. Rename "
    "the root element to <map>.";
constexpr std::string_view kNotLoaded = "{} the game cannot load (\"Failed to load bale\"): {}. Balers cannot make {}.";
constexpr std::string_view kBaleUnknownFillTypes =
    "Bales name fill types that do not exist{}: {} (\"Unknown fill type ... for bale\"). Those bales cannot hold "
    "them.";

constexpr std::string_view kNoFilename = "a <bale> without filename";
constexpr std::string_view kBaleMissing = "{} (does not exist)";
constexpr std::string_view kNoI3d = "{} (names no i3d in <filename>)";
constexpr std::string_view kI3dMissing = "{} (its i3d {} does not exist)";
constexpr std::string_view kRoundSize = "{} (a round bale needs width and diameter)";
constexpr std::string_view kSquareSize = "{} (a square bale needs width, height and length)";

constexpr std::string_view kRoundDimensions[] = {"diameter", "width"};
constexpr std::string_view kSquareDimensions[] = {"width", "height", "length"};

// What the bales of one list come to: the texts of the bales the game cannot load, in list order,
// and "NAME (bale)" for every fill type a bale of the mod names that does not exist.
struct BaleReport {
    std::vector<std::string> problems;
    std::set<std::string> unknown_fill_types;
    // The list's <bale> elements behind the first problem and the first unknown fill type.
    XmlNode first_problem;
    XmlNode first_unknown;
};

// The game takes a size that reads and is not zero; not-a-number and negative sizes pass.
bool dimension_is_good(const XmlNode& size, std::string_view name) {
    const auto value = size.attribute(name);
    if (!value) return false;
    const auto number = read_game_decimal(*value);
    return number && *number != 0.0;
}

bool all_dimensions_good(const XmlNode& size, std::span<const std::string_view> names) {
    for (const std::string_view name : names)
        if (!dimension_is_good(size, name)) return false;
    return true;
}

// The bale files write isRoundbale, a few isRoundBale: the flag is taken in any letter case.
std::optional<std::string_view> bale_round_flag(const XmlNode& size) {
    for (const XmlAttribute& attribute : size.attributes())
        if (iequals_ascii(attribute.name, "isRoundbale")) return attribute.value;
    return std::nullopt;
}

// The size problem of a bale file's root, if any. Without the round flag a bale counts as round.
std::optional<std::string_view> size_problem(const XmlNode& bale_root) {
    const XmlNode size = bale_root.child("size");
    if (!size) return kRoundSize;
    const auto is_round = bale_round_flag(size);
    if (is_round && !iequals_ascii(trim_white_space(*is_round), "true"))
        return all_dimensions_good(size, kSquareDimensions) ? std::nullopt : std::optional(kSquareSize);
    return all_dimensions_good(size, kRoundDimensions) ? std::nullopt : std::optional(kRoundSize);
}

// The i3d problem of a bale file's root, if any. An i3d the map cannot resolve is not looked at.
std::optional<std::string> i3d_problem(const ConfigCheckContext& context, const XmlNode& bale_root,
                                       std::string_view reference) {
    const XmlNode filename = bale_root.child("filename");
    const auto text = filename ? filename.text() : std::nullopt;
    const std::string_view i3d = text ? trim_white_space(*text) : std::string_view();
    if (i3d.empty()) return fmt::format(kNoI3d, reference);
    const RefTarget target = resolve_reference(context.files.mod_dir, context.env, i3d);
    if (target.kind != RefTarget::Kind::Unresolved && !path_is_file(target.path))
        return fmt::format(kI3dMissing, reference, i3d);
    return std::nullopt;
}

void note_unknown_fill_types(const ConfigCheckContext& context, const XmlNode& bale_root, std::string_view reference,
                             BaleReport& report) {
    for (const XmlNode& fill_type : select_elements(bale_root, "fillTypes.fillType")) {
        const std::string_view name = fill_type.attribute("name").value_or("");
        if (!is_known_fill_type(context, name))
            report.unknown_fill_types.insert(fmt::format("{} ({})", name, reference));
    }
}

// One bale of the list: a problem when the game cannot load it; its fill types when it can.
void check_bale(const ConfigCheckContext& context, const XmlNode& bale, BaleReport& report) {
    const auto reference = bale.attribute("filename");
    if (!reference) {
        report.problems.emplace_back(kNoFilename);
        return;
    }
    const RefTarget target = resolve_reference(context.files.mod_dir, context.env, *reference);
    const auto file = load_config_file(context.files, target, *reference);
    if (!file) {
        if (target.kind != RefTarget::Kind::Unresolved && !path_is_file(target.path))
            report.problems.push_back(fmt::format(kBaleMissing, *reference));
        return;
    }
    const auto doc = config_xml(*file, *reference);
    if (!doc) return;
    const XmlNode bale_root = doc->root();
    if (auto problem = i3d_problem(context, bale_root, *reference)) {
        report.problems.push_back(std::move(*problem));
        return;
    }
    if (const auto problem = size_problem(bale_root)) {
        report.problems.push_back(fmt::format(fmt::runtime(*problem), *reference));
        return;
    }
    if (file->in_mod) note_unknown_fill_types(context, bale_root, *reference, report);
}

void report_bales(ConfigCheckContext& context, const BaleReport& report, const std::string& list_file) {
    if (!report.problems.empty()) {
        const bool one = report.problems.size() == 1;
        context.add("error", kBalesArea,
                    fmt::format(kNotLoaded, one ? "A bale is one" : "These bales are ones", list_names(report.problems),
                                one ? "it" : "them"),
                    list_file, report.first_problem);
    }
    if (!report.unknown_fill_types.empty()) {
        const std::vector<std::string> names(report.unknown_fill_types.begin(), report.unknown_fill_types.end());
        context.add("warning", kBalesArea,
                    fmt::format(kBaleUnknownFillTypes, context.dependency_note, list_names(names)), list_file,
                    report.first_unknown);
    }
}

}  // namespace

void check_bales(ConfigCheckContext& context) {
    const XmlNode bales = context.root.child("bales");
    const auto filename = bales ? bales.attribute("filename") : std::nullopt;
    if (!filename) {
        context.add("warning", kBalesArea, std::string(kNoBalesList), context.map_xml_file, context.root);
        return;
    }
    const auto list =
        load_config_file(context.files, resolve_reference(context.files.mod_dir, context.env, *filename), *filename);
    if (!list || !list->in_mod) return;
    const auto doc = config_xml(*list);
    if (!doc) return;
    const XmlNode root = doc->root();
    if (root.name() != "map") {
        if (root.child("bales"))
            context.add("error", kBalesArea, fmt::format(kBalesWrongRoot, list->display_name, root.qname()),
                        list->display_name, root);
        return;
    }
    BaleReport report;
    for (const XmlNode& bale : select_elements(root, "bales.bale")) {
        const std::size_t problems = report.problems.size();
        const std::size_t unknown = report.unknown_fill_types.size();
        check_bale(context, bale, report);
        if (!report.first_problem && report.problems.size() > problems) report.first_problem = bale;
        if (!report.first_unknown && report.unknown_fill_types.size() > unknown) report.first_unknown = bale;
    }
    report_bales(context, report, list->display_name);
}

}  // namespace vrn
