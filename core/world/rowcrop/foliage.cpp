/*
 * Edits the text of a foliage XML to plant in rows and to take the rows out again. Parsing serves
 * to find elements and their offsets; changes are made in the text itself, so the rest of the file
 * keeps its form. Applying rows stores the layers' former attributes as a JSON mark in a comment
 * next to the row element, and restoring reads that mark before removing both. Offsets hold only
 * for the text they were parsed from, so edits run from back to front or the text is parsed again
 * in between.
 */
#include "core/world/rowcrop/foliage.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

std::optional<std::string> attr_text(const XmlNode& element, std::string_view name) {
    auto value = element.attribute(name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// Either of the two element names counts as an existing row setup, both when looking for one and
// when removing it.
bool is_row_element(const XmlNode& node) {
    return node.is_element() && (node.name() == row_element_name || node.name() == row_ready_element_name);
}

// Every node of the document in document order, the ones around the root element included.
template <class Visit>
void for_each_node(const XmlDocument& doc, Visit&& visit) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) visit(doc.node(id));
}

// Attribute edits of one layer, in the order they are made: the defaults child first (behind the
// layer's start tag), then the layer's own attributes from the last one written to the first.
std::string edit_layer(std::string text, const FoliageLayerSite& site, const LayerAttrs& want) {
    // An empty optional removes the attribute, which differs from writing it with an empty value.
    // The layer's offset is the start of its tag, so it stays valid while attributes behind it
    // change.
    auto put = [&](std::size_t offset, std::string_view name, const std::optional<std::string>& value) {
        text = value ? set_attribute(text, offset, name, *value) : remove_attribute(text, offset, name);
    };
    if (site.has_defaults) put(site.defaults_offset, "horizontalPositionVariance", want.horizontal_position_variance);
    put(site.layer_offset, "numBlocksPerUnit", want.num_blocks_per_unit);
    put(site.layer_offset, "plantLayoutRotation", want.plant_layout_rotation);
    put(site.layer_offset, "plantOffset", want.plant_offset);
    put(site.layer_offset, "plantSeparation", want.plant_separation);
    return text;
}

// Null records that the attribute was absent, so that a restore removes it again; an empty string
// records one that was present but empty.
Json optional_text_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// These keys are stored in users' map files and read back by decode_layer_attrs, so renaming one
// would make existing marks lose their values.
Json layer_attrs_json(const LayerAttrs& attrs) {
    return Json{{"plant_separation", optional_text_json(attrs.plant_separation)},
                {"plant_offset", optional_text_json(attrs.plant_offset)},
                {"plant_layout_rotation", optional_text_json(attrs.plant_layout_rotation)},
                {"num_blocks_per_unit", optional_text_json(attrs.num_blocks_per_unit)},
                {"horizontal_position_variance", optional_text_json(attrs.horizontal_position_variance)}};
}

Status decode_layer_attrs(const Json& value, LayerAttrs& out) {
    if (!value.is_object()) return fail(invalid_json_type(value, "struct LayerAttrs"));
    JsonRecord record(value, "LayerAttrs");
    record.optional("plant_separation", out.plant_separation)
        .optional("plant_offset", out.plant_offset)
        .optional("plant_layout_rotation", out.plant_layout_rotation)
        .optional("num_blocks_per_unit", out.num_blocks_per_unit)
        .optional("horizontal_position_variance", out.horizontal_position_variance);
    return record.done();
}

// One unreadable part discards the whole mark, since a dropped layer would shift the positions of
// those after it. The contains checks come first because operator[] on a const JSON object must
// not be given a missing key.
std::optional<Mark> decode_mark(const Json& value) {
    if (!value.is_object() || !value.contains("layers") || !value["layers"].is_array()) return std::nullopt;
    Mark mark;
    for (const Json& layer : value["layers"]) {
        if (!decode_layer_attrs(layer, mark.layers.emplace_back())) return std::nullopt;
    }
    if (value.contains("from") && !decode_json(value["from"], mark.from)) return std::nullopt;
    if (value.contains("listed") && !value["listed"].is_null()) {
        if (!value["listed"].is_boolean()) return std::nullopt;
        mark.listed = value["listed"].get<bool>();
    }
    return mark;
}

// Just past the first fruitType child of the root (with its line's indent), else just past the
// root's start tag with four spaces.
std::pair<std::size_t, std::string> mark_insertion(const XmlDocument& doc, std::string_view text) {
    const XmlNode root = doc.root();
    for (XmlNode child : root.child_elements()) {
        if (child.name() == "fruitType") return {child.end(), std::string(line_indent(text, child.start()))};
    }
    return {start_tag_end(text, root.start()) + 1, "    "};
}

std::vector<LayerAttrs> rowed_layer_attrs(const std::vector<FoliageLayerSite>& sites, double pitch) {
    std::vector<LayerAttrs> wanted;
    wanted.reserve(sites.size());
    for (const FoliageLayerSite& site : sites) {
        LayerAttrs next = row_layer_attrs(site.attrs, pitch);
        next.plant_layout_rotation = "false";
        // A layer without a defaults child has nowhere to put this attribute. Leaving it unset
        // also matches what foliage_layer_sites reads there, so the layer does not look changed on
        // that account.
        next.horizontal_position_variance = site.has_defaults ? std::optional<std::string>("0") : std::nullopt;
        wanted.push_back(std::move(next));
    }
    return wanted;
}

// The document must be parsed from `edited` itself, or the insertion offset would point to the
// wrong place. If the text has a Windows line break anywhere, the new lines use it too.
std::string with_mark(std::string_view edited, const XmlDocument& doc, std::string_view json, double row_width) {
    const auto [at, indent] = mark_insertion(doc, edited);
    const std::string_view line_break = edited.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string out(edited.substr(0, at));
    out += line_break;
    out += indent;
    out += "<!-- ";
    out += row_mark_prefix;
    out += json;
    out += " -->";
    out += line_break;
    out += indent;
    out += "<";
    out += row_element_name;
    out += " spacingWidth=\"" + rounded_number_text(row_width) + "\"/>";
    out += edited.substr(at);
    return out;
}

}  // namespace

XmlNode find_row_element(const XmlDocument& doc) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        if (is_row_element(doc.node(id))) return doc.node(id);
    }
    return {};
}

// The position in this list is the layer's identity: marks, wanted attributes and base-game
// attributes are all matched to it by index, in document order. defaults_offset means something
// only when has_defaults is set.
std::vector<FoliageLayerSite> foliage_layer_sites(const XmlDocument& doc) {
    std::vector<FoliageLayerSite> sites;
    for_each_node(doc, [&](const XmlNode& node) {
        if (!node.is_element() || node.name() != "foliageLayer") return;
        FoliageLayerSite site;
        site.attrs.plant_separation = attr_text(node, "plantSeparation");
        site.attrs.plant_offset = attr_text(node, "plantOffset");
        site.attrs.plant_layout_rotation = attr_text(node, "plantLayoutRotation");
        site.attrs.num_blocks_per_unit = attr_text(node, "numBlocksPerUnit");
        if (XmlNode defaults = node.child("foliageStateDefaults")) {
            site.has_defaults = true;
            site.defaults_offset = defaults.start();
            site.attrs.horizontal_position_variance = attr_text(defaults, "horizontalPositionVariance");
        }
        site.layer_offset = node.start();
        sites.push_back(std::move(site));
    });
    return sites;
}

// Four decimals at most, with trailing zeros and then a bare point removed: 0.75 stays "0.75" and
// 2.0 becomes "2". The point stops the first loop, so 10.0 gives "10" and not "1".
std::string rounded_number_text(double value) {
    // printf rounds the exact binary value, ties to even.
    char buffer[400];
    // The buffer holds even the largest double: 309 digits before the point, a sign, the point,
    // four decimals and the terminator come to 316 characters.
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

LayerAttrs row_layer_attrs(const LayerAttrs& attrs, double pitch) {
    const std::string s = rounded_number_text(pitch);
    const std::string h = rounded_number_text(pitch * 0.5);
    LayerAttrs out = attrs;
    out.plant_separation = s + " " + s;
    out.plant_offset = h + " " + h;
    return out;
}

Result<std::string> write_layer_attrs(std::string_view text, const std::vector<LayerAttrs>& wanted) {
    auto doc = parse_xml(text, "foliage xml");
    if (!doc) return fail(std::move(doc.error()));
    const std::vector<FoliageLayerSite> sites = foliage_layer_sites(*doc);
    const std::size_t n = std::min(sites.size(), wanted.size());
    std::string out(text);
    // All offsets come from the one parse above, so the last layer is edited first and those
    // before it stay where they were. Layers that already have the wanted values are skipped, and
    // so are layers beyond the shorter of the two lists.
    for (std::size_t i = n; i-- > 0;) {
        if (sites[i].attrs == wanted[i]) continue;
        out = edit_layer(std::move(out), sites[i], wanted[i]);
    }
    return out;
}

Result<std::string> apply_rows_to_foliage_xml(std::string_view text, double row_width, double pitch,
                                              const std::optional<CopyOrigin>& origin) {
    auto doc = parse_xml(text, "foliage xml");
    if (!doc) return fail(std::move(doc.error()));
    // With rows already present only the width changes; pitch and origin are not used. Writing a
    // new mark here would record the row values as the crop's former ones and lose the real ones.
    if (XmlNode row = find_row_element(*doc))
        return set_attribute(text, row.start(), "spacingWidth", rounded_number_text(row_width));

    const std::vector<FoliageLayerSite> sites = foliage_layer_sites(*doc);
    if (sites.empty()) return fail_msg(std::string(no_foliage_layer_text));
    Mark mark;
    for (const FoliageLayerSite& site : sites) mark.layers.push_back(site.attrs);
    if (origin) {
        mark.from = origin->from;
        mark.listed = origin->listed;
    }
    const std::string json = mark_json(mark);
    // XML does not allow two hyphens in a row inside a comment, so an attribute value or origin
    // path containing them cannot be stored. This is checked before editing, as rows without a
    // mark could not be undone exactly.
    if (json.find("--") != std::string::npos) return fail_msg(std::string(mark_not_storable_text));

    auto edited = write_layer_attrs(text, rowed_layer_attrs(sites, pitch));
    if (!edited) return edited;
    // The attribute edits have moved the offsets, so the place for the mark is looked up in a
    // fresh parse.
    auto edited_doc = parse_xml(*edited, "foliage xml");
    if (!edited_doc) return fail(std::move(edited_doc.error()));
    return with_mark(*edited, *edited_doc, json, row_width);
}

std::string mark_json(const Mark& mark) {
    Json layers = Json::array();
    for (const LayerAttrs& layer : mark.layers) layers.push_back(layer_attrs_json(layer));
    Json json{{"layers", std::move(layers)}};
    if (mark.from) json["from"] = *mark.from;
    if (mark.listed) json["listed"] = true;
    // Written on one line with non-ASCII characters kept as they are. Invalid UTF-8 is replaced
    // instead of making dump throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

XmlNode find_mark_comment(const XmlDocument& doc) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (node.kind() == XmlNodeKind::Comment && trim_start_white_space(node.value()).starts_with(row_mark_prefix))
            return node;
    }
    return {};
}

// A missing comment and an unreadable one give the same empty result, so plan_restore turns to its
// next source in both cases.
std::optional<Mark> read_row_mark(const XmlDocument& doc) {
    const XmlNode comment = find_mark_comment(doc);
    if (!comment) return std::nullopt;
    const std::string_view body = trim_white_space(comment.value()).substr(row_mark_prefix.size());
    auto json = parse_json_strict(body);
    if (!json) return std::nullopt;
    return decode_mark(*json);
}

std::vector<LayerAttrs> restored_layer_attrs(const std::vector<FoliageLayerSite>& sites, RestoreSource source,
                                             const std::optional<Mark>& mark,
                                             const std::optional<std::vector<LayerAttrs>>& base,
                                             std::optional<double> pitch) {
    std::vector<LayerAttrs> out;
    out.reserve(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const FoliageLayerSite& site = sites[i];
        if (source == RestoreSource::FromMark && mark && i < mark->layers.size()) {
            out.push_back(mark->layers[i]);
        } else if (source == RestoreSource::FromBaseGame && base && !base->empty()) {
            // When the base game has fewer layers, its first one stands in: with 2 there and 3
            // here, the third layer takes the values of the first. The variance is dropped where
            // no defaults child can hold it, and the present value stays where the base game gives
            // none, as it would otherwise be removed.
            LayerAttrs b = i < base->size() ? (*base)[i] : (*base)[0];
            if (!site.has_defaults)
                b.horizontal_position_variance.reset();
            else if (!b.horizontal_position_variance)
                b.horizontal_position_variance = site.attrs.horizontal_position_variance;
            out.push_back(std::move(b));
        } else if (source == RestoreSource::FromPitch && pitch) {
            out.push_back(row_layer_attrs(site.attrs, *pitch));
        } else {
            // Reached when the chosen source has nothing for this layer, such as FromPitch without
            // a pitch; the layer then stays as it is.
            out.push_back(site.attrs);
        }
    }
    return out;
}

Result<std::string> remove_row_setup(std::string_view text) {
    auto doc = parse_xml(text, "foliage xml");
    if (!doc) return fail(std::move(doc.error()));
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    if (XmlNode comment = find_mark_comment(*doc)) cuts.emplace_back(comment.start(), comment.end());
    for_each_node(*doc, [&](const XmlNode& node) {
        if (is_row_element(node)) cuts.emplace_back(node.start(), node.end());
    });
    // A row element inside another cut goes with it.
    std::vector<std::pair<std::size_t, std::size_t>> outer;
    // With cuts 100 to 200 and 120 to 140, removing the inner one first would shorten the outer by
    // 20 characters, and cutting up to 200 would then take 20 that follow it. Only the outer cut
    // is kept.
    for (const auto& cut : cuts) {
        const bool inside = std::any_of(cuts.begin(), cuts.end(), [&](const auto& other) {
            return other != cut && other.first <= cut.first && cut.second <= other.second;
        });
        if (!inside) outer.push_back(cut);
    }
    cuts = std::move(outer);
    // Removing from the back keeps the offsets of the remaining cuts valid.
    std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out(text);
    for (const auto& [start, end] : cuts) out = remove_span(out, start, end);
    return out;
}

}  // namespace vrn
