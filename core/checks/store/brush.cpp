// The build-menu brush of a placeable sold in the shop: its brush type, category and tab.

#include <fmt/format.h>

#include "core/base/quoted.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/store/check.hpp"
#include "core/mods/mapoptions.hpp"

namespace vrn {

namespace {

constexpr std::string_view kUnknownBrushType =
    "The build-menu brush type \"{}\" does not exist (\"Unknown brush type\"): the item cannot be placed from "
    "the build menu. The usual one is placeable.";
constexpr std::string_view kNoBrushCategory =
    "The build-menu brush has no <category>, so the item is not in the build menu. Add one, such as buildings or "
    "production.";
constexpr std::string_view kUnknownBrushCategory =
    "The build-menu category \"{}\" does not exist (\"Missing brush category\"), so the item is not in the build "
    "menu. The game's are {}.";
// The first placeholder takes a whole phrase, either "no <tab>" or the tab with its name, so one
// text serves both a missing and an unknown tab.
constexpr std::string_view kUnknownTab =
    "The build-menu brush has {}, which category {} does not have (\"Missing brush tab\"), so the item is not in "
    "the build menu. Its tabs are {}, or add one under <constructionCategories> in modDesc.xml.";

// Names in lower case, sorted by their bytes, joined with ", ".
template <typename Names, typename NameOf>
std::string lower_sorted_list(const Names& names, NameOf name_of) {
    std::vector<std::string> lower;
    for (const auto& entry : names) lower.push_back(to_lower_unicode(name_of(entry)));
    // Sorting comes after lowering, so the order in the message depends neither on case nor on the
    // container.
    std::sort(lower.begin(), lower.end());
    return fmt::format("{}", fmt::join(lower, ", "));
}

// Looks both names up as given; the caller passes them in upper case. A category without an entry
// in construction_tabs gives false.
bool mod_adds_tab(const StoreModLists& mod, const std::string& category, const std::string& tab) {
    const auto tabs = mod.construction_tabs.find(category);
    return tabs != mod.construction_tabs.end() && tabs->second.contains(tab);
}

void check_category_and_tab(const CategoryTabs& categories, const StoreModLists& mod, const XmlNode& brush,
                            const std::string& item_path, Findings& findings) {
    // A missing <category> and a blank one both arrive as empty text and get the same finding. The
    // check stops there, because a tab can only be judged within a category.
    const std::string category = trimmed_child_text(brush, "category");
    if (category.empty()) {
        findings.push_back(store_finding("warning", std::string(kNoBrushCategory), item_path, brush));
        return;
    }
    // Upper case is for the lookup only: "Buildings" is searched as "BUILDINGS", while the message
    // quotes it as written.
    const std::string upper_category = to_upper_unicode(category);
    const auto game_category = categories.find(upper_category);
    if (game_category == categories.end()) {
        const std::string known = lower_sorted_list(categories, [](const auto& entry) { return entry.first; });
        findings.push_back(store_finding("warning", fmt::format(kUnknownBrushCategory, quoted_value(category), known),
                                         item_path, brush));
        return;
    }
    const std::string tab = trimmed_child_text(brush, "tab");
    const std::string upper_tab = to_upper_unicode(tab);
    // It is enough that the game or the mod has the tab in this category. An absent tab goes
    // through the same lookup as an empty name.
    if (game_category->second.contains(upper_tab) || mod_adds_tab(mod, upper_category, upper_tab)) return;
    const std::string which = tab.empty() ? std::string("no <tab>") : fmt::format("the tab \"{}\"", quoted_value(tab));
    const std::string tabs = lower_sorted_list(game_category->second, [](const std::string& name) { return name; });
    findings.push_back(
        store_finding("warning", fmt::format(kUnknownTab, which, quoted_value(category), tabs), item_path, brush));
}

}  // namespace

void check_build_menu(const StoreGameLists& game, const StoreModLists& mod, std::string_view item_path,
                      const XmlNode& store_data, Findings& findings) {
    const XmlNode brush = find_child(store_data, "brush");
    // A store item without a brush, or with a brush that has no <type>, gets no finding here;
    // neither does a blank type or "none".
    if (!brush || !find_child(brush, "type")) return;
    const std::string type = trimmed_child_text(brush, "type");
    if (type.empty() || type == "none") return;
    const std::string path(item_path);
    // Without a list of brush types there is nothing to compare with, so the pointer-like test
    // must come first. Extra source files in the mod also hold the error back.
    if (game.brush_types && !game.brush_types->contains(type) && !mod.has_extra_source_files)
        findings.push_back(store_finding("error", fmt::format(kUnknownBrushType, quoted_value(type)), path, brush));
    // Runs even after an unknown type was reported, so one brush can give two findings.
    if (game.construction_categories) check_category_and_tab(*game.construction_categories, mod, brush, path, findings);
}

}  // namespace vrn
