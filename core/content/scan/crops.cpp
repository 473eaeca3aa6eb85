/*
 * Turns the foliage types of the map's crop layer into library items. scan_crop_items reads each
 * type's XML from the map, names the type by its fruitType or its layer name, drops base-game
 * types and repeats, and has make_crop_item gather files, dependencies and edits. The fill types
 * those items depend on collect in crops.crop_fills, which group_crop_fills reads, so this scan
 * has to come first. The crop rows use the same lookup helpers, which keeps both views of what a
 * crop is alike.
 */
#include "core/content/scan/crops.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/cropedits.hpp"
#include "core/content/scan/filledits.hpp"
#include "core/content/scan/fillitems.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/pfedits.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// Put in front of a fill type's name in an item's deps, and cut off again by add_fill_deps_to_set.
constexpr std::string_view fill_dep_prefix = "fill:";

// The foliage XML of a type as the map lists it: its position, read and parsed.
struct FoliageXml {
    // Index into ctx.index.files, handed to new_item as the item's starting file.
    std::size_t pos = 0;
    std::string path;
    std::string text;
    XmlDocument doc;
};

// Game files ("$...") and files the map does not list are not the map's own.
std::optional<FoliageXml> read_own_foliage_xml(const ScanContext& ctx, const FoliageSetup& foliage,
                                               const FoliageTypeInfo& type) {
    std::string reference(trim_white_space(type.xml));
    std::ranges::replace(reference, '\\', '/');
    if (reference.empty() || reference.starts_with('$')) return std::nullopt;
    // The reference is relative to the i3d's folder: with "maps/data", "../fol/rye.xml" becomes
    // "maps/fol/rye.xml", which is then looked up in the map's file list.
    const auto collapsed = collapse_dot_segments(foliage.i3d_folder + "/" + reference);
    if (!collapsed) return std::nullopt;
    const auto hit = find_listed_file(ctx.index, *collapsed);
    if (!hit) return std::nullopt;
    FoliageXml out;
    out.pos = hit->index;
    out.path = ctx.index.files[hit->index].path;
    auto text = read_text(ctx.map_dir / utf8_path(out.path));
    if (!text) return std::nullopt;
    out.text = std::move(*text);
    auto doc = parse_xml(out.text, out.path);
    if (!doc) return std::nullopt;
    out.doc = std::move(*doc);
    return out;
}

// What the foliage XML makes of a type: a crop named by its fruit type, or other foliage named
// as the i3d writes it.
struct TypeIdentity {
    std::string kind;
    std::string name;
    XmlNode fruit_type;  // empty when the XML has no fruitType element
};

// A fruitType without a name attribute gives kind "foliage" yet still comes back in fruit_type, so
// make_crop_item adds its fruit parts all the same.
TypeIdentity identify_type(const FoliageXml& xml, const FoliageTypeInfo& type) {
    const XmlNode fruit_type = first_fruit_type_element(xml.doc);
    if (fruit_type) {
        if (auto name = fruit_type.attribute("name")) return {"crop", upper_name(*name), fruit_type};
    }
    return {"foliage", type.name, fruit_type};
}

// The base foliage list counts just for kind "foliage": a crop named STONE is not dropped for
// sharing its name with the base foliage "stone".
bool is_base_type(const TypeIdentity& identity) {
    if (is_base_crop_name(identity.name)) return true;
    return identity.kind == "foliage" && is_base_foliage_name(identity.name);
}

std::string join_detail(const std::vector<std::string>& parts) {
    std::string detail;
    for (const std::string& part : parts) detail += (detail.empty() ? "" : ", ") + part;
    return detail;
}

// What a foliage XML with a fruitType element adds: fill dependencies, detail parts and the
// edits of the fruit types list, precision farming and foliage damage.
void add_fruit_type_parts(const TypeIdentity& identity, const FoliageXml& xml, const MapXml& map_xml,
                          const FillDocs& fill_docs, const NameSet& map_fill_names, const CropSetup& crops, Item& item,
                          std::vector<std::string>& detail) {
    const std::string& name = identity.name;
    // The crop's own fill type becomes a dependency if map_fill_names has it; the windrow's is
    // taken from the XML without that test.
    if (map_fill_names.contains(name)) item.deps.push_back(std::string(fill_dep_prefix) + name);
    if (const XmlNode windrow = first_child_named(identity.fruit_type, "windrow")) {
        if (auto fill = windrow.attribute("fillType")) {
            const std::string windrow_fill = upper_name(*fill);
            item.deps.push_back(std::string(fill_dep_prefix) + windrow_fill);
            detail.push_back("windrow " + windrow_fill);
        }
    }
    if (has_seasonal_element(xml.doc)) detail.emplace_back("growth calendar");
    // With no fruit types list loaded, the category and converter edits are left out.
    // converter_edits is handed item.deps as well, so the dependencies should not be read before
    // it has run.
    if (crops.fruit) {
        const XmlNode fruit_root = crops.fruit->tree.root();
        category_list_edits(fruit_root, DocKind::Fruit, "fruitTypeCategories", "fruitTypeCategory", name, item.edits);
        converter_edits(crops.fruit->doc.text, fruit_root, DocKind::Fruit, "fruitTypeConverters", "fruitTypeConverter",
                        name, crops.converter_names, item.edits, item.deps);
    }
    precision_farming_edits(map_xml.text, map_xml.tree.root(), name, PrecisionFarmingFor::FruitType, item.edits);
    if (fill_docs.damage) foliage_damage_edits(*fill_docs.damage, name, item.edits);
}

// The map's additional files whose path names the type: their files join the item's, and the
// entry becomes an edit.
void add_additional_files(ScanContext& ctx, const MapXml& map_xml, std::string_view layer_name, Item& item) {
    const XmlNode list = first_child_named(map_xml.tree.root(), "additionalFiles");
    if (!list) return;
    const std::string lower_name = ascii_lower(layer_name);
    for (XmlNode entry : list.child_elements()) {
        if (entry.qname() != "additionalFile") continue;
        const auto filename = entry.attribute("filename");
        if (!filename) continue;
        std::string value(trim_white_space(*filename));
        std::ranges::replace(value, '\\', '/');
        if (value.empty() || value.starts_with('$')) continue;
        // The path is lower-cased here because name_in_path_segments folds just the name.
        if (!name_in_path_segments(ascii_lower(value), lower_name)) continue;
        const std::string_view xml = element_span_text(map_xml.text, entry);
        const FileClosure closure = collect_item_files(ctx, referenced_files(ctx, xml, map_xml.name));
        for (std::size_t pos : closure.files) {
            const ListedFile& file = ctx.index.files[pos];
            // A file the item already has is not stored again, nor is its size added to item.bytes
            // a second time.
            if (std::ranges::find(item.files, file.path) != item.files.end()) continue;
            item.files.push_back(file.path);
            item.bytes += file.size;
        }
        // The edit is added even when the entry's files were all in the item already.
        edit::Child child;
        child.doc = DocKind::Map;
        child.parent = {Step("additionalFiles")};
        child.xml = std::string(xml);
        child.ids = {"filename"};
        item.edits.emplace_back(std::move(child));
    }
}

// Holds references to scan_crop_items' arguments, so it must not outlive that call.
struct CropStepInputs {
    const MapXml& map_xml;
    const FillDocs& fill_docs;
    const NameSet& map_fill_names;
};

Item make_crop_item(ScanContext& ctx, const CropStepInputs& in, const CropSetup& crops, const FoliageTypeInfo& type,
                    const FoliageXml& xml, const TypeIdentity& identity) {
    Item item = new_item(ctx, identity.kind, identity.name, {xml.pos});
    item.group = identity.kind;
    // Keeps the layer's spelling of the type name, by which the crop rows find this item again.
    item.foliage = FoliageReg{type.name, xml.path, type.state_channels, identity.kind == "crop"};
    // to_string widens the 8-bit count and prints it as digits. The joined text may read "4 state
    // channels, windrow STRAW, growth calendar", and starts with "?" when the count is absent.
    std::vector<std::string> detail{(type.state_channels ? std::to_string(*type.state_channels) : std::string("?")) +
                                    " state channels"};
    if (identity.fruit_type) {
        add_fruit_type_parts(identity, xml, in.map_xml, in.fill_docs, in.map_fill_names, crops, item, detail);
    }
    item.detail = join_detail(detail);
    layer_foliage_edits(in.map_xml, type.name, item.edits);
    // Runs after new_item has set up the item, because repeated files are judged against
    // item.files.
    add_additional_files(ctx, in.map_xml, type.name, item);
    return item;
}

}  // namespace

// Letter case is not folded here, unlike in is_base_foliage_name, so a crop name has to come in
// upper case.
bool is_base_crop_name(std::string_view upper) {
    return std::ranges::find(base_crop_names, upper) != std::end(base_crop_names);
}

bool is_base_foliage_name(std::string_view name) {
    return std::ranges::find(base_foliage_names, ascii_lower(name)) != std::end(base_foliage_names);
}

const FoliageLayer* crop_layer(const MapInfo& info) {
    const FoliageLayer* best = nullptr;
    for (const FoliageLayer& layer : info.layers) {
        if (layer.type_bits == 0) continue;
        // The >= lets a later layer replace an equal one: with 12, 30 and 30 types the third layer
        // wins.
        if (!best || layer.types.size() >= best->types.size()) best = &layer;
    }
    return best;
}

XmlNode first_fruit_type_element(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    if (!root) return {};
    if (root.qname() == "fruitType") return root;
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.qname() == "fruitType") return node;
    }
    return {};
}

bool has_seasonal_element(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    if (!root) return false;
    if (root.qname() == "seasonal") return true;
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.qname() == "seasonal") return true;
    }
    return false;
}

std::vector<Step> ancestor_steps(const XmlDocument& doc, const XmlNode& element) {
    std::vector<Step> steps;
    // Climbs from the parent outwards, hence the reversal at the end: for c inside b inside a the
    // result is a, b. The document element has no element above it and gets an empty list.
    for (XmlNode node = element.parent(); node && node.is_element(); node = node.parent()) {
        steps.emplace_back(std::string(node.qname()));
        if (node == doc.root()) break;
    }
    std::ranges::reverse(steps);
    return steps;
}

bool name_in_path_segments(std::string_view path, std::string_view name) {
    const std::string lower_name = ascii_lower(name);
    std::size_t start = 0;
    while (start <= path.size()) {
        // Whole pieces are compared: "maps/rye/rye.xml" splits into maps, rye, rye and xml, so
        // "rye" matches and "ry" does not. The last piece has no separator after it and ends at
        // path.size().
        const std::size_t stop = std::min(path.find_first_of("/.", start), path.size());
        if (path.substr(start, stop - start) == lower_name) return true;
        start = stop + 1;
    }
    return false;
}

void add_fill_deps_to_set(const std::vector<std::string>& deps, NameSet& set) {
    for (const std::string& dep : deps) {
        // "fill:STRAW" adds STRAW; other kinds of dependency are passed over, and the set absorbs
        // repeats.
        if (dep.starts_with(fill_dep_prefix)) set.insert(dep.substr(fill_dep_prefix.size()));
    }
}

void scan_crop_items(ScanContext& ctx, const MapXml& map_xml, const FoliageSetup& foliage, const FillDocs& fill_docs,
                     const NameSet& map_fill_names, CropSetup& crops, std::vector<Item>& items) {
    const FoliageLayer* layer = crop_layer(foliage.layers);
    if (!layer) return;
    const CropStepInputs inputs{map_xml, fill_docs, map_fill_names};
    for (const FoliageTypeInfo& type : layer->types) {
        const auto xml = read_own_foliage_xml(ctx, foliage, type);
        if (!xml) continue;
        const TypeIdentity identity = identify_type(*xml, type);
        // Kind and name must be new to `items`: of two types with the same fruit name the first is
        // kept.
        if (is_base_type(identity) || has_item_key(items, identity.kind, identity.name)) continue;
        Item item = make_crop_item(ctx, inputs, crops, type, *xml, identity);
        // Must come before the next line, which moves the item and its deps away.
        add_fill_deps_to_set(item.deps, crops.crop_fills);
        items.push_back(std::move(item));
    }
}

}  // namespace vrn
