// One placeable file of the map, read the way the game reads it when it builds the placeable: its
// animal pen and its production points.

#include "core/checks/config/placeables.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

// Reads one placeable XML and reports, as findings in the shared context, what would keep its
// animal pen or its productions from loading. A file that cannot be read or parsed, or whose root
// is not a placeable, ends the check without a finding. The pen's type is compared with the
// context's animal types, then each production point in the tree is walked with a PointRead of its
// own, which gathers ids, unknown fill types and a usable count. The sections that set
// animal_types and fill_types have to run first, since judgements that rest on an absent set are
// skipped.
constexpr std::string_view kPenWithoutType =
    "The animal pen has no animal type (husbandry.animals#type): the game does not load it (\"Missing animal "
    "type\").";
constexpr std::string_view kPenTypeUnknown =
    "The animal pen is for animal type {}, which the map's animals do not have: the game does not load it "
    "(\"Animal type ... not found\").";
constexpr std::string_view kProductionWithoutId =
    "A production has no id: the game stops reading the productions there (\"missing id for production\").";
constexpr std::string_view kProductionIdTwice =
    "Production id {} is used twice: the game stops reading the productions there (\"production id ... already "
    "in use\").";
constexpr std::string_view kNoUsableInput =
    "Production {} has no inputs the game can use (\"No inputs for production\"): it never runs.";
constexpr std::string_view kNoUsableOutput =
    "Production {} has no outputs the game can use (\"No outputs for production\").";
constexpr std::string_view kProductionUnknownFillTypes =
    "The productions use fill types that do not exist{}: {} (\"Unable to load fillType\"). Those inputs and "
    "outputs are left out.";
constexpr std::string_view kNoUsableProduction =
    "The production point has no production the game can use (\"No valid productions defined\").";

// One production point being read.
struct PointRead {
    ConfigCheckContext& context;
    const std::string& file;
    // Ids met in this one point, compared as written; the same id in another point is no
    // duplicate.
    std::set<std::string> ids;
    std::set<std::string> unknown_fill_types;  // byte order, each once
    XmlNode first_unknown;                     // the element of the first unknown fill type met
    std::size_t usable = 0;

    void error(std::string text, const XmlNode& where) {
        context.add("error", "Productions", std::move(text), file, where);
    }
};

// Whether any of the elements names a fill type the game knows; the others are noted as unknown.
bool any_known_fill_type(PointRead& read, const std::vector<XmlNode>& elements) {
    // The loop goes on after a known fill type so that later unknown ones are still gathered:
    // WHEAT, FOO, BAR with only WHEAT known gives true, two unknown names and FOO's element as the
    // first.
    bool usable = false;
    for (const XmlNode& element : elements) {
        const std::string_view fill_type = element.attribute("fillType").value_or("");
        // The emplace has to stand before the first_unknown test: the other way round, the &&
        // would stop names from being added after the first one.
        if (is_known_fill_type(read.context, fill_type))
            usable = true;
        else if (read.unknown_fill_types.emplace(fill_type).second && !read.first_unknown)
            read.first_unknown = element;
    }
    return usable;
}

// False when the game stops reading the point's productions here.
bool read_production(PointRead& read, const XmlNode& production) {
    const auto id = production.attribute("id");
    if (!id) {
        read.error(std::string(kProductionWithoutId), production);
        return false;
    }
    if (!read.ids.emplace(*id).second) {
        read.error(fmt::format(kProductionIdTwice, *id), production);
        return false;
    }
    // Without fill_types every name passes as known, so a false result then means an empty list,
    // and that is not reported.
    const bool checked = read.context.fill_types.has_value();
    // Returning true here lets the next production be read; this one's outputs are not looked at,
    // so their unknown fill types stay out of the list.
    if (!any_known_fill_type(read, select_elements(production, "inputs.input"))) {
        if (checked) read.error(fmt::format(kNoUsableInput, *id), production);
        return true;
    }
    if (!any_known_fill_type(read, select_elements(production, "outputs.output")) && checked)
        read.error(fmt::format(kNoUsableOutput, *id), production);
    // A production with usable inputs counts even when its outputs were just reported, so such a
    // point does not also get the finding about having no usable production.
    ++read.usable;
    return true;
}

void check_production_point(ConfigCheckContext& context, const std::string& file, const XmlNode& point) {
    const std::vector<XmlNode> productions = select_elements(point, "productions.production");
    if (productions.empty()) return;
    PointRead read{context, file, {}, {}, {}, 0};
    // With three productions of which the second has no id, the first is judged and the third is
    // never read, so neither its fill types nor its usability count.
    for (const XmlNode& production : productions)
        if (!read_production(read, production)) break;
    if (!read.unknown_fill_types.empty()) {
        const std::vector<std::string> names(read.unknown_fill_types.begin(), read.unknown_fill_types.end());
        read.error(fmt::format(kProductionUnknownFillTypes, context.dependency_note, list_names(names)),
                   read.first_unknown);
    }
    // This comes on top of the finding that caused it: a single production without an id gives
    // both the missing id and this one.
    if (read.usable == 0 && context.fill_types) read.error(std::string(kNoUsableProduction), point);
}

void check_animal_pen(ConfigCheckContext& context, const std::string& file, const XmlNode& root) {
    if (!context.animal_types) return;
    const XmlNode animals = follow_element_path(root, "husbandry.animals");
    if (!animals) return;
    // The lookup is in upper case, so "cow" matches COW, while the message shows the type as
    // written.
    const auto type = animals.attribute("type");
    if (!type)
        context.add("error", "Placeables", std::string(kPenWithoutType), file, animals);
    else if (!context.animal_types->contains(to_upper_unicode(*type)))
        context.add("error", "Placeables", fmt::format(kPenTypeUnknown, *type), file, animals);
}

}  // namespace

bool is_production_point(const XmlNode& element) {
    if (!element || !element.is_element() || element.name() != "productionPoint") return false;
    const XmlNode parent = element.parent();
    return parent && parent.is_element() &&
           (parent.name() == "productionPointConfiguration" || parent.name() == "placeable");
}

void check_placeable_file(ConfigCheckContext& context, const std::filesystem::path& path, std::string_view reference) {
    const auto text = read_text(path);
    if (!text) return;
    const auto doc = parse_xml(*text, reference);
    if (!doc) return;
    const XmlNode root = doc->root();
    if (root.name() != "placeable") return;
    // A named local, because PointRead keeps a reference to it while a point is read.
    const std::string file = rel_path(context.files.mod_dir, path);

    check_animal_pen(context, file, root);
    for (const XmlNode node : root.descendants())
        if (is_production_point(node)) check_production_point(context, file, node);
}

}  // namespace vrn
