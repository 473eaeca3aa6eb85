/*
 * Turns the entries of a map's bales list into library items. Each entry's file reference is
 * resolved against the map's file index, the bale XML found there supplies the fill types, and the
 * entry's own text becomes the edit that adds the bale to another map. Entries that do not resolve
 * are passed over without an error.
 */
#include "core/content/scan/bales.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// A bale entry's file as the map lists it: position, and the collapsed reference the name and
// the document name come from.
struct BaleFile {
    // Index into ctx.index.files, from which the path to read is taken.
    std::size_t pos = 0;
    std::string reference;
};

// Game bales and placeholders ("$...") are never resolved here; only files the map holds count.
std::optional<BaleFile> own_bale_file(const ScanContext& ctx, const XmlNode& bale) {
    const auto value = bale.attribute("filename");
    if (!value) return std::nullopt;
    const auto reference = own_reference(*value);
    if (!reference) return std::nullopt;
    auto collapsed = collapse_dot_segments(*reference);
    if (!collapsed) return std::nullopt;
    const auto hit = find_listed_file(ctx.index, *collapsed);
    if (!hit) return std::nullopt;
    return BaleFile{hit->index, std::move(*collapsed)};
}

// Only the last path part counts: "objects/bales/round.xml" gives "round".
std::string bale_name(std::string_view reference) {
    std::string_view name = last_path_part(reference);
    while (name.ends_with(".xml")) name.remove_suffix(4);
    return std::string(name);
}

// An unreadable or malformed bale XML still makes its item, only without fill types.
std::vector<std::string> read_bale_fill_types(const ScanContext& ctx, const BaleFile& file) {
    auto text = read_text(ctx.map_dir / utf8_path(ctx.index.files[file.pos].path));
    auto doc = parse_xml(text ? *text : std::string(), file.reference);
    if (!doc) return {};
    return bale_fill_types(*doc);
}

// `bale` must come from the document parsed from `list_text`, because the edit carries that
// element's text as the list has it.
edit::Child bale_list_edit(std::string_view list_text, const XmlNode& bale) {
    edit::Child child;
    child.doc = DocKind::Bales;
    child.parent = {Step("bales")};
    child.xml = std::string(element_span_text(list_text, bale));
    child.ids = {"filename"};
    return child;
}

Item make_bale_item(ScanContext& ctx, const BaleFile& file, std::string name,
                    const std::unordered_set<std::string>& map_fill_names) {
    Item item = new_item(ctx, "bale", name, {file.pos});
    item.group = "bale";
    const std::vector<std::string> fills = read_bale_fill_types(ctx, file);
    // Dependencies cover only the fill types the map defines, while the detail names them all.
    // With STRAW and WHEAT read and only STRAW in the map's set, deps holds "fill:STRAW" and
    // detail reads "for STRAW, WHEAT".
    item.deps = fill_dep_keys(fills, map_fill_names);
    if (!fills.empty()) item.detail = fmt::format(fmt::runtime(bale_detail_template), fmt::join(fills, ", "));
    return item;
}

}  // namespace

std::vector<std::string> bale_fill_types(const XmlDocument& bale) {
    std::vector<std::string> out;
    const XmlNode list = child_element(bale.root(), "fillTypes");
    // A bale without a fillTypes element is valid and simply has no fill types.
    if (!list) return out;
    for (XmlNode fill : child_elements_named(list, "fillType")) {
        if (auto name = fill.attribute("name")) out.push_back(upper_name(*name));
    }
    return out;
}

std::vector<std::string> fill_dep_keys(const std::vector<std::string>& names,
                                       const std::unordered_set<std::string>& map_fill_names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        // The match is exact, so the set must hold upper-cased names to meet those bale_fill_types
        // returns.
        if (map_fill_names.contains(name)) out.push_back("fill:" + name);
    }
    return out;
}

Status scan_bale_items(ScanContext& ctx, const std::unordered_set<std::string>& map_fill_names,
                       std::vector<Item>& items) {
    const auto list = read_list_doc(ctx, DocKind::Bales);
    // A map without a bales list is no failure; `items` stays as it was.
    if (!list) return {};
    auto doc = parse_xml(list->text, list->name);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode bales = child_element(doc->root(), "bales");
    if (!bales) return {};
    for (XmlNode bale : child_elements_named(bales, "bale")) {
        const auto file = own_bale_file(ctx, bale);
        if (!file) continue;
        std::string name = bale_name(file->reference);
        // The key uses the bare file name, so a later entry with the same file name in another
        // folder is skipped and the first one stands. This test has to come before the name is
        // moved into the item.
        if (has_item_key(items, "bale", name)) continue;
        Item item = make_bale_item(ctx, *file, std::move(name), map_fill_names);
        item.edits.emplace_back(bale_list_edit(list->text, bale));
        items.push_back(std::move(item));
    }
    return {};
}

}  // namespace vrn
