// The map's own tree types: the attributes the game requires and the split types it knows.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

// Finds the treeTypes list through the map's configuration and checks its entries one by one,
// giving each tree type at most one warning. A list outside the mod, one that cannot be parsed and
// one whose root is not map are passed over without a finding. The required attributes are tested
// before the split type is looked up, because the lookup reads an attribute that the first step
// has shown to be there.
constexpr std::string_view kTreesArea = "Trees";

// The placeholders are numbered because the attribute name appears twice, and fmt does not allow
// numbered and automatic ones in the same string.
constexpr std::string_view kMissingAttribute =
    "{0} has no {1}: the game ignores it (\"Missing '{1}' attribute for treeType\").";
constexpr std::string_view kUnknownSplitType =
    "{} has split type \"{}\", which the game does not know: it ignores the tree type (\"SplitType ... not defined "
    "for treeType\").";

// Checked in this order; the game gives up at the first one missing.
constexpr std::string_view kRequiredAttributes[] = {"name", "title", "growthTimeHours", "splitType"};

// The split types the game knows.
constexpr std::string_view tree_split_types[] = {
    "SPRUCE",
    "PINE",
    "LARCH",
    "BIRCH",
    "BEECH",
    "MAPLE",
    "OAK",
    "ASH",
    "LOCUST",
    "MAHOGANY",
    "POPLAR",
    "AMERICANELM",
    "CYPRESS",
    "DOWNYSERVICEBERRY",
    "PAGODADOGWOOD",
    "SHAGBARKHICKORY",
    "STONEPINE",
    "WILLOW",
    "OLIVETREE",
    "GIANTSEQUOIA",
    "LODGEPOLEPINE",
    "PONDEROSAPINE",
    "DEADWOOD",
    "TRANSPORT",
    "ASPEN",
    "APPLE",
    "BETULAERMANII",
    "BOXELDER",
    "CHERRY",
    "CHINESEELM",
    "GOLDENRAIN",
    "JAPANESEZELKOVA",
    "NORTHERNCATALPA",
    "TILIAAMURENSIS",
    "RAVAGED",
    "PINUSTABULIFORMIS",
    "PINUSSYLVESTRIS",
    "CHESTNUT",
};

// Only the argument is upper-cased, so "Oak" is found as OAK; an entry added to the table in lower
// case would never match.
bool is_known_split_type(std::string_view split_type) {
    const std::string upper = to_upper_unicode(split_type);
    return std::find(std::begin(tree_split_types), std::end(tree_split_types), upper) != std::end(tree_split_types);
}

void check_tree_type(ConfigCheckContext& context, const XmlNode& tree_type, const std::string& file) {
    const auto name = tree_type.attribute("name");
    const std::string label = name ? fmt::format("Tree type {}", *name) : std::string("A tree type");
    // A tree type lacking both title and splitType is reported for title alone. The return also
    // protects the dereference of splitType after the loop, so splitType has to stay in the
    // required list.
    for (const std::string_view attribute : kRequiredAttributes) {
        if (tree_type.has_attribute(attribute)) continue;
        context.add("warning", kTreesArea, fmt::format(kMissingAttribute, label, attribute), file, tree_type);
        return;
    }
    // The game upper-cases the value as written, blanks included.
    const std::string_view split_type = *tree_type.attribute("splitType");
    if (!is_known_split_type(split_type))
        context.add("warning", kTreesArea, fmt::format(kUnknownSplitType, label, split_type), file, tree_type);
}

}  // namespace

void check_tree_types(ConfigCheckContext& context) {
    const auto list =
        find_config_or_map_xml(context.root, context.files, context.env, context.map_xml_file, "treeTypes");
    if (!list || !list->in_mod) return;
    const auto doc = config_xml(*list);
    if (!doc || doc->root().name() != "map") return;
    for (const XmlNode& tree_type : select_elements(doc->root(), "treeTypes.treeType"))
        check_tree_type(context, tree_type, list->display_name);
}

}  // namespace vrn
