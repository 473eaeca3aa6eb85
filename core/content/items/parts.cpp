/*
 * Turns the edits and saved XML files of an item into one flat list of texts, each with an id and
 * a title. item_parts drives it: it takes the snippets from the edits, picks the main file, orders
 * the files around it and reads them from the pack. An entry that yields no text is left out, so
 * the list can be shorter than the edits and files together. find_part matches ids as whole
 * strings, and no state is kept between calls.
 */
#include "core/content/items/parts.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/packs/folders.hpp"

namespace vrn {

namespace {

// What a child edit adds, by the list it goes into; a fill type's own definition is told apart by
// its parent path (fill_definition_label) and lists not named here are titled by that path.
struct ChildDocLabel {
    DocKind doc;
    std::string_view label;
};

constexpr std::string_view fill_definition_parent = "fillTypes";

// child_edit_label takes the first row with the edit's document kind. A kind without a row is no
// error: its title falls back to the parent path.
constexpr ChildDocLabel kChildDocLabels[] = {
    {DocKind::Bales, "Bale entry"},
    {DocKind::Store, "Store entry"},
    {DocKind::Desc, "Type declaration (modDesc.xml)"},
    {DocKind::Spray, "Spray type (spreading on fields)"},
    {DocKind::Damage, "Growth damage stages"},
    {DocKind::Trees, "Tree type definition"},
};

constexpr std::string_view height_label = "Tip-on-ground type";
// The templates here go through fmt::runtime, so a placeholder without an argument is not caught
// at build time but throws when the label is made.
constexpr std::string_view mission_label_template = "Contract vehicles ({})";
constexpr std::string_view effect_label = "Harvest effect";

constexpr std::string_view foliage_file_label_template = "Foliage file with growth calendar: {}";
constexpr std::string_view main_file_label_template = "Main file: {}";
constexpr std::string_view other_file_label_template = "File: {}";

constexpr std::string_view xml_extension = ".xml";

// Exactly one parent step is required, so a snippet that goes deeper into the fill document is
// titled by its path instead.
bool is_fill_definition(const edit::Child& e) {
    // The tag is compared exactly: the game's list element is spelled this way.
    return e.doc == DocKind::Fill && e.parent.size() == 1 && e.parent.front().tag == fill_definition_parent;
}

// Each step shown as the value that selects it, else as its tag.
std::string parent_path_label(const std::vector<Step>& parent) {
    // A step "map" without an attribute followed by a step "fruitType" chosen by name "WHEAT"
    // gives "map / WHEAT". An empty parent gives an empty label.
    std::string label;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        if (i > 0) label += " / ";
        label += parent[i].attr ? parent[i].attr->second : parent[i].tag;
    }
    return label;
}

std::string child_edit_label(const edit::Child& e) {
    if (is_fill_definition(e)) return std::string(fill_definition_label);
    const auto row = std::ranges::find(kChildDocLabels, e.doc, &ChildDocLabel::doc);
    if (row != std::end(kChildDocLabels)) return std::string(row->label);
    return parent_path_label(e.parent);
}

struct LabelledSnippet {
    std::string label;
    std::string text;
};

std::optional<LabelledSnippet> edit_snippet(const Edit& edit) {
    // The branches are if constexpr because they name members that the other edit types need not
    // have; with a plain if, each branch would have to compile for every type.
    return std::visit(
        [](const auto& e) -> std::optional<LabelledSnippet> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, edit::Child>) return LabelledSnippet{child_edit_label(e), e.xml};
            if constexpr (std::is_same_v<E, edit::Height>) return LabelledSnippet{std::string(height_label), e.xml};
            if constexpr (std::is_same_v<E, edit::Mission>) {
                return LabelledSnippet{fmt::format(fmt::runtime(mission_label_template), e.mission), e.xml};
            }
            if constexpr (std::is_same_v<E, edit::Effect>) return LabelledSnippet{std::string(effect_label), e.xml};
            return std::nullopt;
        },
        edit);
}

// The XML files, the main file moved to the front and the others in stored order.
std::vector<std::string> files_main_first(const Item& item, const std::optional<std::string>& main) {
    std::vector<std::string> files = xml_files_of(item);
    // The partition has to be stable, or the other files would lose their stored order. A main
    // file that is not among the XML files changes nothing.
    if (main) std::ranges::stable_partition(files, [&](const std::string& file) { return file == *main; });
    return files;
}

std::string file_label(const Item& item, const std::optional<std::string>& main, const std::string& file) {
    if (main && file == *main) {
        // When the item has foliage, item_main_file took the main file from it, so the same test
        // picks the matching title here.
        return fmt::format(fmt::runtime(item.foliage ? foliage_file_label_template : main_file_label_template), file);
    }
    return fmt::format(fmt::runtime(other_file_label_template), file);
}

// The file's text as saved in the pack; none when its path leads out of the pack or it cannot be read.
std::optional<std::string> saved_file_text(const std::filesystem::path& library_root, std::string_view pack_id,
                                           std::string_view stored) {
    const auto path = pack_file_path(library_root, pack_id, stored);
    if (!path) return std::nullopt;
    auto text = read_text(*path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ItemPart& part) {
    json = nlohmann::ordered_json::object();
    json["id"] = part.id;
    json["label"] = part.label;
    json["text"] = part.text;
}

// Position 3 gives "edit:3". Saving cuts the prefix off and uses the digits as an index into
// item.edits, so the number must be the edit's place there and not its place in the list of parts.
std::string edit_part_id(std::size_t position) { return fmt::format("{}{}", edit_part_prefix, position); }

std::string file_part_id(std::string_view stored_path) { return fmt::format("{}{}", file_part_prefix, stored_path); }

std::optional<ItemPart> edit_part(std::size_t position, const Edit& edit) {
    auto snippet = edit_snippet(edit);
    if (!snippet) return std::nullopt;
    return ItemPart{edit_part_id(position), std::move(snippet->label), std::move(snippet->text)};
}

std::vector<ItemPart> edit_parts(const Item& item) {
    std::vector<ItemPart> parts;
    for (std::size_t position = 0; position < item.edits.size(); ++position) {
        // With snippets in edits 0 and 2 but not in 1, the ids are "edit:0" and "edit:2": the gap
        // stays.
        if (auto part = edit_part(position, item.edits[position])) parts.push_back(std::move(*part));
    }
    return parts;
}

std::vector<std::string> xml_files_of(const Item& item) {
    std::vector<std::string> files;
    std::ranges::copy_if(item.files, std::back_inserter(files),
                         [](const std::string& file) { return ends_with_ascii_ci(file, xml_extension); });
    return files;
}

std::optional<std::string> item_main_file(const Item& item) {
    if (item.foliage) return item.foliage->xml;
    return item_store_xml(item);
}

std::vector<ItemPart> item_parts(const std::filesystem::path& library_root, std::string_view pack_id,
                                 const Item& item) {
    std::vector<ItemPart> parts = edit_parts(item);
    const std::optional<std::string> main = item_main_file(item);
    // A path listed twice would give two parts under one id, the second never found again.
    std::unordered_set<std::string> listed;
    for (const std::string& file : files_main_first(item, main)) {
        // The path is noted before the file is read, so a repeated path is passed over even when
        // its first reading failed.
        if (!listed.insert(file).second) continue;
        auto text = saved_file_text(library_root, pack_id, file);
        if (!text) continue;
        parts.push_back({file_part_id(file), file_label(item, main, file), std::move(*text)});
    }
    return parts;
}

// The pointer leads into the given vector and is valid only as long as that vector lives and is
// not resized.
const ItemPart* find_part(const std::vector<ItemPart>& parts, std::string_view id) {
    const auto found = std::ranges::find(parts, id, &ItemPart::id);
    return found == parts.end() ? nullptr : &*found;
}

}  // namespace vrn
