/*
 * Turns the entries of the map's tree list into items, passing over names the game already has and
 * entries that refer to no listed file of the map. scan_tree_items drives the work: it loads the
 * game's names and the map's list, lets new_item gather the files reached from each entry, then
 * adds the detail text and the edit that declares the tree elsewhere. The list's text has to stay
 * alive through the loop, because the entries' source text is cut out of it.
 */
#include "core/content/scan/trees.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr struct {
    std::string_view file = "data/maps/maps_treeTypes.xml";
    std::string_view list = "treeTypes";
    std::string_view entry = "treeType";
    std::string_view attr = "name";
} kGameTreeList;

// References in the entry resolve as if written in the descriptor, i.e. from the map folder.
constexpr std::string_view kReferencingFile = "modDesc.xml";

// The list text must be the one the element was parsed from, since the element's exact source is
// cut out of it.
edit::Child tree_list_edit(std::string_view list_text, const XmlNode& tree_type) {
    edit::Child child;
    child.doc = DocKind::Trees;
    child.parent = {Step("treeTypes")};
    child.xml = std::string(element_span_text(list_text, tree_type));
    child.ids = {"name"};
    return child;
}

}  // namespace

std::size_t count_named_children(const XmlNode& element, std::string_view tag) {
    std::size_t count = 0;
    for (XmlNode child : element.child_elements()) {
        if (child.name() == tag) ++count;
    }
    return count;
}

std::unordered_set<std::string> base_tree_names(const GameEnv& env) {
    if (!env.game_dir) return {};
    return read_xml_name_set(*env.game_dir / utf8_path(kGameTreeList.file), kGameTreeList.list, kGameTreeList.entry,
                             kGameTreeList.attr);
}

std::string tree_detail(const XmlNode& tree_type) {
    const std::size_t children = count_named_children(tree_type, "stage");
    // One stage child is not counted as growth: five children give 4 stages and one gives 0. The
    // zero case is split off because the unsigned subtraction would wrap round to a huge number.
    const std::size_t stages = children == 0 ? 0 : children - 1;
    std::string growth;
    if (auto hours = tree_type.attribute("growthTimeHours")) {
        const std::string_view trimmed = trim_white_space(*hours);
        // The hours are inserted as written, without being read as a number; a blank value leaves
        // the growth part out.
        if (!trimmed.empty()) growth = fmt::format(fmt::runtime(tree_growth_time_template), trimmed);
    }
    return fmt::format(fmt::runtime(tree_detail_template), stages, stages == 1 ? "" : "s", growth);
}

Status scan_tree_items(ScanContext& ctx, std::vector<Item>& items) {
    const std::unordered_set<std::string> base_names = base_tree_names(ctx.env);
    const auto list = read_list_doc(ctx, DocKind::Trees);
    // A map without a readable tree list is a success with no items; a list that is there but
    // malformed fails below.
    if (!list) return {};
    auto doc = parse_xml(list->text, list->name);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode tree_types = child_element(doc->root(), "treeTypes");
    if (!tree_types) return {};
    for (XmlNode tree_type : child_elements_named(tree_types, "treeType")) {
        const auto attr = tree_type.attribute("name");
        if (!attr) continue;
        const std::string name(trim_white_space(*attr));
        // Names are upper-cased for the comparison with the game's set. Items appended earlier in
        // this loop are checked too, so the first of two entries with the same name is kept.
        if (name.empty() || base_names.contains(upper_name(name)) || has_item_key(items, "tree", name)) continue;
        const std::string_view source = element_span_text(list->text, tree_type);
        const std::vector<std::size_t> start = referenced_files(ctx, source, kReferencingFile);
        // An entry that reaches no listed file brings nothing of the map's own to move.
        if (start.empty()) continue;
        Item item = new_item(ctx, "tree", name, start);
        item.group = "tree";
        item.title = std::string(trim_white_space(tree_type.attribute("title").value_or("")));
        item.detail = tree_detail(tree_type);
        item.edits.emplace_back(tree_list_edit(list->text, tree_type));
        items.push_back(std::move(item));
    }
    return {};
}

}  // namespace vrn
