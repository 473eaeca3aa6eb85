// Spray types (fertilizer, herbicide, lime) come from the game and may be added by the map. The
// map's own spray type list is checked the way the game loads it.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/content/namesets.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kSprayTypesArea = "Spray types";
constexpr std::string_view kGameSprayList = "data/maps/maps_sprayTypes.xml";
constexpr std::string_view kRootName = "map";
// The kinds of spray type the game's loading script knows.
constexpr std::string_view kSprayKinds[] = {"FERTILIZER", "HERBICIDE", "LIME"};

constexpr std::string_view kWrongRootText =
    "{} starts with <{}> instead of <map>: the game reads the spray types under <map><sprayTypes>, so it finds "
    "none of them. Rename the root element to <map>.";
constexpr std::string_view kInvalidSprayNameText = "Spray type \"{}\" is not a valid name: the game ignores it.";
constexpr std::string_view kSprayNoFillTypeText =
    "Spray type {} has no fill type of that name{}: the game ignores it (\"Missing fillType ... for sprayType "
    "definition\").";
constexpr std::string_view kNoTypeText =
    "Spray type {} has no type: the game's loading script fails on it. Add type=\"FERTILIZER\", \"HERBICIDE\" or "
    "\"LIME\".";
constexpr std::string_view kUnknownTypeText =
    "Spray type {} has type \"{}\": the game only knows FERTILIZER, HERBICIDE and LIME and ignores it.";

bool is_spray_kind(std::string_view type) {
    for (const std::string_view kind : kSprayKinds)
        if (type == kind) return true;
    return false;
}

// One spray type of the map, as the game registers it: a name, a fill type of that name, and for a
// spray type the game does not have already, a kind it knows.
void check_spray_type(ConfigCheckContext& context, const XmlNode& spray,
                      const std::unordered_set<std::string>& game_names, const std::string& file) {
    const std::string_view name = spray.attribute("name").value_or("");
    if (!is_valid_config_name(name)) {
        context.add("warning", kSprayTypesArea, fmt::format(kInvalidSprayNameText, name), file, spray);
        return;
    }
    if (!is_known_fill_type(context, name)) {
        context.add("warning", kSprayTypesArea, fmt::format(kSprayNoFillTypeText, name, context.dependency_note), file,
                    spray);
        return;
    }
    if (game_names.contains(to_upper_unicode(name))) return;  // the map redefines one of the game's
    const auto type = spray.attribute("type");
    if (!type) {
        context.add("error", kSprayTypesArea, fmt::format(kNoTypeText, name), file, spray);
        return;
    }
    const std::string kind = to_upper_unicode(*type);
    if (!is_spray_kind(kind))
        context.add("warning", kSprayTypesArea, fmt::format(kUnknownTypeText, name, kind), file, spray);
}

}  // namespace

void check_spray_types(ConfigCheckContext& context) {
    if (!context.env.game_dir) return;
    const auto game_names =
        read_xml_name_set(*context.env.game_dir / utf8_path(kGameSprayList), "sprayTypes", "sprayType", "name");
    if (game_names.empty()) return;
    const auto list =
        find_config_or_map_xml(context.root, context.files, context.env, context.map_xml_file, "sprayTypes");
    if (!list || !list->in_mod) return;
    const auto doc = config_xml(*list);
    if (!doc) return;

    const XmlNode root = doc->root();
    if (root.name() != kRootName) {
        if (root.child("sprayTypes"))
            context.add("warning", kSprayTypesArea, fmt::format(kWrongRootText, list->display_name, root.qname()),
                        list->display_name, root);
        return;
    }
    for (const XmlNode& spray : select_elements(root, "sprayTypes.sprayType"))
        check_spray_type(context, spray, game_names, list->display_name);
}

}  // namespace vrn
