/*
 * Reads the foliage layers of the map i3d, compares each declared channel layout with the header
 * of its density map, and re-packs layers to another layout. Reading collects problems and the
 * layouts on offer; expanding, reducing and repairing read the layer afresh and accept only what
 * that reading offers. All three then share one path that prepares the new GDM and the patched i3d
 * in memory before anything is written. The two files describe one layout and have to change
 * together. Savegame copies are converted on their own, judged by their header alone.
 */
#include "core/layers/foliage.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view too_many_types = "{} foliage types but only {} fit in {} type-index channels.";
    std::string_view beyond_fruit_limit =
        "{} type-index channels is more than the {} the game's fruit type limit ({}) can use.";
    std::string_view needs_state_channels = "{} needs {} state channels but the layer only has {}.";
    std::string_view gdm_not_found = "Density map file not found: {}";
    std::string_view no_file_entry =
        "The map i3d's <Files> has no file with the layer's densityMapId \"{}\", so the layer has no density map. "
        "Point the layer at its density map in GIANTS Editor.";
    std::string_view gdm_unreadable = "{}: {}";
    std::string_view channel_mismatch =
        "MISMATCH: the i3d declares {} channels but the GDM file is packed with {}. The game mis-reads every pixel "
        "like this (crops appear in the wrong places). {}";
    std::string_view repair_hint = "Use Repair to re-pack the GDM to match the i3d.";
    std::string_view no_repair_hint =
        "This combination cannot be repaired automatically - restore the original i3d values or the original GDM.";
    std::string_view no_foliage_layers = "No <FoliageMultiLayer> found in the map i3d.";
    std::string_view no_such_layer = "No foliage layer with densityMapId {}";
    std::string_view layout_not_live =
        "The edited i3d does not show the new layout on FoliageMultiLayer {}. Nothing was written.";
    std::string_view not_allowed = "{} type-index channels is not an allowed target for this layer (allowed: {}).";
    std::string_view no_wider_layout = "none - it is already at the game's limit or needs repair";
    std::string_view no_narrower_layout = "none - its foliage types need the channels it has, or it needs repair";
    std::string_view pixel_does_not_fit =
        "{}. Pixels point at a type index the smaller layout cannot store; \"Scan pixels\" lists them. Nothing was "
        "written.";
    std::string_view nothing_to_repair = "This layer has nothing the app can repair.";
    std::string_view unsupported_target = "Unsupported target layout.";
    std::string_view already_converted = "{} is already in the new layout - skipped.";
    std::string_view converted = "Converted {}";
    std::string_view not_a_copy =
        "it is not a copy of this map's layer (it has {} channels / {} type channels, expected {} / {}).";
    std::string_view no_separate_type_channels = "no separate";
} foliage_texts;

// Type indexes start at 1, so 0 is not counted as a place: 4 bits hold 15 types and 6 bits hold
// 63. Without type channels there is room for a single type. Shifting a 32-bit value by 32 or more
// is undefined, hence the separate answer for that range.
std::uint32_t capacity_of(std::uint8_t type_bits) {
    if (type_bits == 0) return 1;
    if (type_bits >= 32) return 0xFFFFFFFFu;
    return (1u << type_bits) - 1;
}

std::optional<std::string_view> attr(const XmlNode& node, std::string_view name) { return node.attribute(name); }

// Up to 64 bytes of the file's start; none when it is not a readable file.
std::optional<std::string> read_head(const fs::path& path, std::size_t limit) { return read_head_of_file(path, limit); }

// The layer's start tag and its FoliageType children, each with the state channels its
// definition needs.
FoliageLayer read_layer_element(const MapFiles& files, const XmlNode& el, const I3dFileTable& table) {
    FoliageLayer layer;
    layer.density_map_id = std::string(attr(el, "densityMapId").value_or(""));
    // A missing or unusable count becomes 0 here, while compressionChannels stays empty so that
    // its absence can still be told apart.
    layer.num_channels = parse_u8_attr(attr(el, "numChannels")).value_or(0);
    layer.type_bits = parse_u8_attr(attr(el, "numTypeIndexChannels")).value_or(0);
    layer.compression_channels = parse_u8_attr(attr(el, "compressionChannels"));
    std::uint32_t index = 0;
    for (XmlNode child : el.child_elements()) {
        if (child.name() != "FoliageType") continue;
        FoliageTypeInfo type;
        // Numbered from 1 in document order. Other child elements were skipped before this and do
        // not use up an index.
        type.type_index = ++index;
        type.name = std::string(attr(child, "name").value_or(""));
        if (auto xml_id = attr(child, "foliageXmlId")) {
            if (auto it = table.find(*xml_id); it != table.end()) type.xml = it->second;
        }
        // Empty when the definition cannot be found or read; check_layer_types then makes no claim
        // about that type.
        type.state_channels = foliage_state_channels(files, type.xml);
        layer.types.push_back(std::move(type));
    }
    // With 10 channels of which 4 are type channels, 6 remain for the state. More type channels
    // than channels would take the unsigned result below zero and wrap it to a large number, so
    // that case counts as no state channels.
    layer.state_bits = layer.type_bits > layer.num_channels ? 0 : layer.num_channels - layer.type_bits;
    layer.capacity = capacity_of(layer.type_bits);
    if (auto it = table.find(layer.density_map_id); it != table.end()) layer.file_ref = it->second;
    return layer;
}

// Adds messages to the layer and stops nothing; one layer can collect several. With 4 type
// channels, a 16th type brings the first message, since the capacity is 15. The later checks do
// not depend on the earlier ones.
void check_layer_types(FoliageLayer& layer) {
    if (layer.types.size() > layer.capacity)
        layer.problems.push_back(
            fmt::format(foliage_texts.too_many_types, layer.types.size(), layer.capacity, layer.type_bits));
    if (layer.type_bits > 6)
        layer.problems.push_back(fmt::format(foliage_texts.beyond_fruit_limit, layer.type_bits, 6, 63));
    for (const FoliageTypeInfo& t : layer.types)
        if (t.state_channels && *t.state_channels > layer.state_bits)
            layer.problems.push_back(
                fmt::format(foliage_texts.needs_state_channels, t.name, *t.state_channels, layer.state_bits));
}

// The GDM's facts from its header; none (with the problem noted) when it cannot be read.
std::optional<GdmHeader> read_layer_gdm(const MapFiles& files, FoliageLayer& layer) {
    // Without a file entry the lookup would only name the i3d's folder.
    if (layer.file_ref.empty()) {
        // The GDM fields stay empty in each case that returns early, and read_layer then offers no
        // layouts, since there is no file to re-pack.
        layer.problems.push_back(fmt::format(foliage_texts.no_file_entry, layer.density_map_id));
        return std::nullopt;
    }
    const fs::path gdm_path = density_map_path(files, layer.file_ref);
    const std::string rel = rel_path(files.mod_dir, gdm_path);
    // The header lies at the start of the file, so listing layers does not load whole density
    // maps.
    const auto head = read_head(gdm_path, 64);
    if (!head) {
        layer.problems.push_back(fmt::format(foliage_texts.gdm_not_found, rel));
        return std::nullopt;
    }
    auto header = parse_gdm_header(*head);
    if (!header) {
        layer.problems.push_back(fmt::format(foliage_texts.gdm_unreadable, rel, header.error().message()));
        return std::nullopt;
    }
    // A failed size query shows as 0 and does not make the layer unreadable, because the header
    // has been parsed by now.
    std::error_code ec;
    const auto size = fs::file_size(gdm_path, ec);
    GdmFileInfo info;
    info.path = rel;
    info.file_size = ec ? 0 : size;
    info.dimension = header->side();
    info.num_channels = header->num_channels;
    // With two or more boundaries, the first is the number of type channels. A single one means
    // the file keeps no separate type channels, so the field stays empty.
    if (header->boundaries.size() >= 2) info.compression_channels = header->boundaries[0];
    layer.gdm = info;
    return std::move(*header);
}

// A GDM packed with another channel count than the i3d declares: a repair when only the type
// channels differ and the i3d's layout is one the game can use.
void note_channel_mismatch(FoliageLayer& layer, const GdmHeader& header) {
    const std::uint8_t b = header.boundaries[0];
    const unsigned s = header.num_channels - b;
    // Example: the i3d declares 6 type and 4 state channels, the GDM has 9 channels with its first
    // boundary at 5. That leaves 4 state channels in the file, equal to the i3d, and 5 is below 6,
    // so the GDM can be widened. A file with more type channels than the i3d, or other state
    // channels, gets the message without a repair.
    const bool repairable =
        header.boundaries.size() >= 2 && s == layer.state_bits && b < layer.type_bits && layer.type_bits <= 6;
    // This is the layout the file has now. repair_foliage_layer uses it as the source and the
    // i3d's own layout as the target.
    if (repairable) layer.repair_from = Layout{b, static_cast<std::uint8_t>(s)};
    const std::string_view hint = repairable ? foliage_texts.repair_hint : foliage_texts.no_repair_hint;
    layer.problems.push_back(
        fmt::format(foliage_texts.channel_mismatch, layer.num_channels, header.num_channels, hint));
}

// Wider layouts up to the game's limit of 6 type channels; narrower ones that still hold every type.
void offer_layouts(FoliageLayer& layer) {
    // Without type channels there is nothing to widen or narrow.
    if (layer.type_bits == 0) return;
    // The state channels keep their number: 4 type and 4 state channels offer 5 (9 in all, 31
    // types) and 6 (10 in all, 63 types). A layer at 6 or more gets no wider option.
    for (unsigned t = layer.type_bits + 1u; t <= 6; ++t)
        layer.expand_options.push_back(
            {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t + layer.state_bits), (1u << t) - 1});
    // Starting at 15 at most keeps the shift within 32 bits whatever the i3d declares. With 5 type
    // channels and 10 types, 4 is offered because it holds 15, and 3 is not because it holds 7.
    // Only the number of types is looked at here; a pixel with a higher index shows up when the
    // file is re-packed.
    for (int t = std::min<int>(layer.type_bits, 16) - 1; t >= 1; --t)
        if ((1u << t) - 1 >= layer.types.size())
            layer.reduce_options.push_back(
                {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t + layer.state_bits), (1u << t) - 1});
}

// Layouts are offered only when the GDM was read and its channel count agrees with the i3d. A
// mismatched layer can have a repair but no other target, so expanding or reducing it is refused
// until the two agree.
FoliageLayer read_layer(const MapFiles& files, const XmlNode& el, const I3dFileTable& table) {
    FoliageLayer layer = read_layer_element(files, el, table);
    check_layer_types(layer);
    const auto header = read_layer_gdm(files, layer);
    if (!header) return layer;
    if (header->num_channels != layer.num_channels) {
        note_channel_mismatch(layer, *header);
        return layer;
    }
    offer_layouts(layer);
    return layer;
}

Result<fs::path> write_target(const MapFiles& files, const fs::path& path) { return layer_write_path(files, path); }

}  // namespace

void to_json(nlohmann::ordered_json& json, const FoliageTypeInfo& t) {
    json = nlohmann::ordered_json::object();
    json["type_index"] = t.type_index;
    json["name"] = t.name;
    json["xml"] = t.xml;
    json["state_channels"] = json_or_null(t.state_channels);
}

void to_json(nlohmann::ordered_json& json, const GdmFileInfo& g) {
    json = nlohmann::ordered_json::object();
    json["path"] = g.path;
    json["file_size"] = g.file_size;
    json["dimension"] = g.dimension;
    json["num_channels"] = g.num_channels;
    json["compression_channels"] = json_or_null(g.compression_channels);
}

// The optional values go through json_or_null, so their keys are present even when there is
// nothing to report.
void to_json(nlohmann::ordered_json& json, const FoliageLayer& l) {
    json = nlohmann::ordered_json::object();
    json["density_map_id"] = l.density_map_id;
    json["file_ref"] = l.file_ref;
    json["num_channels"] = l.num_channels;
    json["type_bits"] = l.type_bits;
    json["state_bits"] = l.state_bits;
    json["compression_channels"] = json_or_null(l.compression_channels);
    json["types"] = nlohmann::ordered_json::array();
    for (const auto& t : l.types) json["types"].push_back(t);
    json["capacity"] = l.capacity;
    json["gdm"] = json_or_null(l.gdm);
    json["expand_options"] = nlohmann::ordered_json::array();
    for (const auto& o : l.expand_options) json["expand_options"].push_back(o);
    json["reduce_options"] = nlohmann::ordered_json::array();
    for (const auto& o : l.reduce_options) json["reduce_options"].push_back(o);
    json["repair_from"] = json_or_null(l.repair_from);
    json["problems"] = l.problems;
}

void to_json(nlohmann::ordered_json& json, const MapInfo& m) {
    json = nlohmann::ordered_json::object();
    json["root"] = m.root;
    json["title"] = m.title;
    json["map_id"] = m.map_id;
    json["map_xml"] = m.map_xml;
    json["i3d"] = m.i3d;
    json["layers"] = nlohmann::ordered_json::array();
    for (const auto& l : m.layers) json["layers"].push_back(l);
    json["heaps"] = json_or_null(m.heaps);
    json["problems"] = m.problems;
}

Result<MapInfo> read_foliage_layers(const MapFiles& files) {
    // Read and parsed once in a command's scope (a paint's save reads the map i3d for its layer list too).
    auto text = read_text_once(files.map_i3d);
    if (!text) return fail(std::move(text.error()));
    auto parsed = read_xml_once(files.map_i3d, path_display(files.map_i3d));
    if (!parsed) return fail(std::move(parsed.error()));
    const XmlDocument* doc = parsed->get();
    // Built once for the document and shared by its layers, which look up both their density map
    // and their foliage definitions in it.
    const I3dFileTable table = i3d_file_table(*doc);
    MapInfo info;
    for (std::uint32_t id = 0; id < doc->nodes.size(); ++id) {
        const XmlNode node = doc->node(id);
        if (node.is_element() && node.name() == "FoliageMultiLayer")
            info.layers.push_back(read_layer(files, node, table));
    }
    // A map without foliage layers is still a successful read; the message goes into the result
    // instead of failing it.
    if (info.layers.empty()) info.problems.emplace_back(foliage_texts.no_foliage_layers);
    info.root = path_display(files.mod_dir);
    info.title = files.title;
    info.map_id = files.map_id;
    info.map_xml = rel_path(files.mod_dir, files.map_xml);
    info.i3d = rel_path(files.mod_dir, files.map_i3d);
    // Heaps are extra information: an error while reading them is dropped and leaves the field
    // empty, and the foliage layers are still returned.
    if (auto heaps = read_heap_layer(files, **text, *doc); heaps && *heaps) info.heaps = std::move(**heaps);
    return info;
}

namespace {

// Gives none for a reference that does not resolve, a file that is not there, and text that cannot
// be read or parsed. Callers cannot tell these apart and treat the definition as unknown.
std::optional<XmlDocument> read_foliage_definition(const MapFiles& files, std::string_view xml_ref) {
    const auto path = resolve_file_ref(xml_ref, files.map_i3d.parent_path(), files.game_dir);
    if (!path || !path_is_file(*path)) return std::nullopt;
    auto text = read_text(*path);
    if (!text) return std::nullopt;
    auto doc = parse_xml_checked(*text, *path);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

}  // namespace

// Gives an empty list when the definition cannot be read, the same as for one without states.
std::vector<std::string> foliage_state_names(const MapFiles& files, std::string_view xml_ref) {
    std::vector<std::string> names;
    const auto doc = read_foliage_definition(files, xml_ref);
    if (!doc) return names;
    for (std::uint32_t id = 0; id < doc->nodes.size(); ++id) {
        const XmlNode node = doc->node(id);
        if (!node.is_element() || node.name() != "foliageLayer") continue;
        // A state without a name adds an empty string, so the names after it keep their positions.
        for (XmlNode state : node.child_elements())
            if (state.name() == "foliageState") names.emplace_back(state.attribute("name").value_or(""));
        // Only the first foliageLayer in document order supplies the names.
        break;
    }
    return names;
}

// A type needs as many channels as its furthest-reaching foliageLayer. One with offset 0 and 4
// channels and another with offset 4 and 3 channels end at 4 and 7, so the answer is 7. A
// definition without any foliageLayer gives none rather than 0.
std::optional<std::uint8_t> foliage_state_channels(const MapFiles& files, std::string_view xml_ref) {
    const auto doc = read_foliage_definition(files, xml_ref);
    if (!doc) return std::nullopt;
    std::optional<unsigned> need;
    for (std::uint32_t id = 0; id < doc->nodes.size(); ++id) {
        const XmlNode node = doc->node(id);
        if (!node.is_element() || node.name() != "foliageLayer") continue;
        const unsigned offset = parse_u8_attr(node.attribute("densityMapChannelOffset")).value_or(0);
        const unsigned count = parse_u8_attr(node.attribute("numDensityMapChannels")).value_or(4);
        need = std::max(need.value_or(0), offset + count);
    }
    if (!need) return std::nullopt;
    // Offset and count can be 255 each, so the sum is capped before it is narrowed to 8 bits; a
    // plain cast would turn 256 into 0.
    return static_cast<std::uint8_t>(std::min(*need, 255u));
}

// ---- statistics and re-packing ----

Result<FoliageLayer> find_foliage_layer(const MapFiles& files, std::string_view density_map_id) {
    auto info = read_foliage_layers(files);
    if (!info) return fail(std::move(info.error()));
    // The first layer in document order wins if two carry the same id, as it does in
    // find_foliage_layer_element.
    for (FoliageLayer& layer : info->layers)
        if (layer.density_map_id == density_map_id) return std::move(layer);
    return fail_msg(fmt::format(foliage_texts.no_such_layer, density_map_id));
}

// Counting pixels takes the whole GDM, unlike listing the layers. The split between type and state
// comes from the type channels the i3d declares.
Result<GdmStats> layer_pixel_stats(const MapFiles& files, std::string_view density_map_id) {
    auto layer = find_foliage_layer(files, density_map_id);
    if (!layer) return fail(std::move(layer.error()));
    auto bytes = read_file(density_map_path(files, layer->file_ref), ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    return gdm_stats(*bytes, layer->type_bits);
}

// Returns an empty node when nothing matches, which callers test for. An element without
// densityMapId never matches, not even an empty id, because an absent attribute is not equal to
// any text.
XmlNode find_foliage_layer_element(const XmlDocument& doc, std::string_view density_map_id) {
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (node.is_element() && node.name() == "FoliageMultiLayer" && node.attribute("densityMapId") == density_map_id)
            return node;
    }
    return {};
}

Result<std::string> patch_foliage_layer_attrs(std::string_view text, std::string_view density_map_id,
                                              std::uint8_t type_bits, std::uint8_t state_bits) {
    auto doc = parse_xml(text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode el = find_foliage_layer_element(*doc, density_map_id);
    if (!el) return fail_msg(fmt::format(foliage_layer_not_found_text, density_map_id));
    // The edits below all fall inside the start tag, behind this offset, so it stays valid
    // although the text grows and shrinks between them.
    const std::size_t at = el.start();
    const std::uint8_t total = static_cast<std::uint8_t>(type_bits + state_bits);
    // Removed first, then added: the three attributes end up last, in this order.
    std::string out(text);
    out = remove_attribute(out, at, "numChannels");
    out = set_attribute(out, at, "numChannels", std::to_string(total));
    out = remove_attribute(out, at, "numTypeIndexChannels");
    out = set_attribute(out, at, "numTypeIndexChannels", std::to_string(type_bits));
    out = remove_attribute(out, at, "compressionChannels");
    // A layer without type channels carries no compressionChannels at all. For 6 type and 4 state
    // channels the attributes become 10, 6 and 6.
    if (type_bits > 0) out = set_attribute(out, at, "compressionChannels", std::to_string(type_bits));

    // The edit must have landed on the live element: read it back.
    auto check = parse_xml(out, "map i3d");
    if (!check) return fail(std::move(check.error()));
    const XmlNode live = find_foliage_layer_element(*check, density_map_id);
    // Each comparison is with an optional value, so a missing attribute counts as a failed edit.
    // Without type channels the test is turned round, and compressionChannels must be absent.
    const bool ok = live && parse_u8_attr(live.attribute("numChannels")) == total &&
                    parse_u8_attr(live.attribute("numTypeIndexChannels")) == type_bits &&
                    (type_bits > 0 ? parse_u8_attr(live.attribute("compressionChannels")) == type_bits
                                   : !live.has_attribute("compressionChannels"));
    if (!ok) return fail_msg(fmt::format(foliage_texts.layout_not_live, density_map_id));
    return out;
}

Result<std::size_t> find_foliage_layer_span(std::string_view text, std::string_view density_map_id) {
    auto doc = parse_xml(text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    return find_foliage_layer_span(*doc, text, density_map_id);
}

// Gives the offset of the "</" that closes the layer, which is where text can be inserted behind
// its last child. The document must have been parsed from this same text, as its offsets are used
// directly.
Result<std::size_t> find_foliage_layer_span(const XmlDocument& doc, std::string_view text,
                                            std::string_view density_map_id) {
    const XmlNode el = find_foliage_layer_element(doc, density_map_id);
    if (!el) return fail_msg(fmt::format(foliage_layer_not_found_text, density_map_id));
    const std::size_t tag_end = static_cast<std::size_t>(el.start_tag_end());
    // A self-closing element ends with its start tag and has no closing tag to find. An end beyond
    // the text means the offsets do not fit it.
    if (el.end() <= tag_end || el.end() > text.size()) return fail_msg(std::string(unterminated_foliage_layer_text));
    // The search runs backwards from the element's last character, so it meets the layer's own
    // closing tag before those of its children.
    const std::size_t close = text.rfind("</", el.end() - 1);
    // A match before the end of the start tag belongs to something earlier in the document.
    if (close == std::string_view::npos || close < tag_end) {
        return fail_msg(std::string(unterminated_foliage_layer_text));
    }
    return close;
}

// Prepares both files without writing either. The write targets are settled before the GDM is
// read, so a refused target costs no re-packing, and an error at any step leaves the map as it
// was.
Result<FoliageRepackPlan> plan_foliage_repack(const MapFiles& files, const FoliageLayer& layer, Layout from,
                                              Layout to) {
    const fs::path path = density_map_path(files, layer.file_ref);
    auto gdm_target = write_target(files, path);
    if (!gdm_target) return fail(std::move(gdm_target.error()));
    auto i3d_target = write_target(files, files.map_i3d);
    if (!i3d_target) return fail(std::move(i3d_target.error()));

    auto bytes = read_file(path, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto repacked = verified_relayout(*bytes, from, to, repack_verification_failed_text);
    if (!repacked) return fail(std::move(repacked.error()));

    // The layer is patched to the new layout in the same plan as its GDM. If only one of them
    // changed, the declared channels would no longer match the packed ones.
    auto doc = read_text_doc(files.map_i3d);
    if (!doc) return fail(std::move(doc.error()));
    auto text = patch_foliage_layer_attrs(doc->text, layer.density_map_id, to.type_bits, to.state_bits);
    if (!text) return fail(std::move(text.error()));
    // The complete text must still parse before it may become a planned write.
    if (auto parsed = parse_xml_checked(*text, files.map_i3d); !parsed) return fail(std::move(parsed.error()));
    auto i3d_bytes = encode_text_doc(*doc, *text, path_display(files.map_i3d));
    if (!i3d_bytes) return fail(std::move(i3d_bytes.error()));

    FoliageRepackPlan plan;
    plan.result.gdm = rel_path(files.mod_dir, path);
    plan.result.old_size = bytes->size();
    // The size and the statistics are taken before the bytes are moved into the plan below; after
    // that move the buffer's content can no longer be relied on.
    plan.result.new_size = repacked->bytes.size();
    plan.result.from = from;
    plan.result.to = to;
    plan.result.types_verified = repacked->after.types.size();
    for (const TypeStat& t : repacked->after.types) plan.result.pixels_verified += t.pixels;
    plan.writes.push_back({path, std::move(repacked->bytes)});
    plan.writes.push_back({files.map_i3d, std::move(*i3d_bytes)});
    return plan;
}

// Both files go to apply_planned_writes in one call together with the backup, and the result is
// handed out only when that call succeeds.
Result<RepackResult> repack_foliage_layer(const MapFiles& files, Backup& backup, const FoliageLayer& layer, Layout from,
                                          Layout to) {
    auto plan = plan_foliage_repack(files, layer, from, to);
    if (!plan) return fail(std::move(plan.error()));
    if (Status written = apply_planned_writes(backup, plan->writes); !written) return fail(std::move(written.error()));
    return std::move(plan->result);
}

namespace {

// Two wider options give "5, 6"; with no options the caller's own explanation takes the place of
// the list.
std::string allowed_list(const std::vector<LayerOption>& options, std::string_view none) {
    if (options.empty()) return std::string(none);
    std::vector<unsigned> bits;
    for (const auto& o : options) bits.push_back(o.type_bits);
    return fmt::format("{}", fmt::join(bits, ", "));
}

bool offers(const std::vector<LayerOption>& options, std::uint8_t type_bits) {
    return std::any_of(options.begin(), options.end(), [&](const LayerOption& o) { return o.type_bits == type_bits; });
}

}  // namespace

// The layer is read from disk again, so the request is checked against the files as they are now
// and not against an earlier listing. Only the type channels change; the state channels are passed
// on with the same count.
Result<RepackResult> expand_foliage_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                          std::uint8_t type_bits) {
    auto layer = find_foliage_layer(files, density_map_id);
    if (!layer) return fail(std::move(layer.error()));
    if (!offers(layer->expand_options, type_bits))
        return fail_msg(fmt::format(foliage_texts.not_allowed, type_bits,
                                    allowed_list(layer->expand_options, foliage_texts.no_wider_layout)));
    return repack_foliage_layer(files, backup, *layer, {layer->type_bits, layer->state_bits},
                                {type_bits, layer->state_bits});
}

// The options guarantee room for the declared types but not for the pixels, so re-packing can
// still fail on a pixel whose type index is too large.
Result<RepackResult> reduce_foliage_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                          std::uint8_t type_bits) {
    auto layer = find_foliage_layer(files, density_map_id);
    if (!layer) return fail(std::move(layer.error()));
    if (!offers(layer->reduce_options, type_bits))
        return fail_msg(fmt::format(foliage_texts.not_allowed, type_bits,
                                    allowed_list(layer->reduce_options, foliage_texts.no_narrower_layout)));
    auto result = repack_foliage_layer(files, backup, *layer, {layer->type_bits, layer->state_bits},
                                       {type_bits, layer->state_bits});
    // This failure comes from the planning step, before any write, which is why the message can
    // say that nothing was written. Other errors pass through unchanged.
    if (!result && result.error().code == ErrorCode::PixelDoesNotFit)
        return fail_msg(fmt::format(foliage_texts.pixel_does_not_fit, result.error().text));
    return result;
}

// The direction is from the file to the i3d: the GDM is re-packed to the layout the i3d already
// declares, so the channel counts written back there are the same ones.
Result<RepackResult> repair_foliage_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id) {
    auto layer = find_foliage_layer(files, density_map_id);
    if (!layer) return fail(std::move(layer.error()));
    if (!layer->repair_from) return fail_msg(std::string(foliage_texts.nothing_to_repair));
    return repack_foliage_layer(files, backup, *layer, *layer->repair_from, {layer->type_bits, layer->state_bits});
}

// ---- savegame copies ----

Result<std::string> convert_savegame_gdm(Backup& backup, const fs::path& path, Layout from, Layout to) {
    // A conversion changes the number of type channels and nothing else; equal type counts or
    // different state channels are refused before the file is read.
    if (to.type_bits > 8 || to.type_bits == from.type_bits || to.state_bits != from.state_bits)
        return fail_msg(std::string(foliage_texts.unsupported_target));
    auto bytes = read_file(path, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto header = parse_gdm_header(*bytes);
    if (!header) return fail(std::move(header.error()));
    // Stays empty when the file has no separate type channels, and then equals neither layout's
    // count below.
    const std::optional<unsigned> type_channels =
        header->boundaries.size() >= 2 ? std::optional<unsigned>(header->boundaries[0]) : std::nullopt;
    const std::string shown = path_display(path);
    // Tested before the conversion and reported as success, so going over the same savegames twice
    // does no harm. From 5+4 to 6+4, a file with 10 channels and 6 type channels is skipped, one
    // with 9 and 5 is converted, and one with 9 and 4 is refused.
    if (header->num_channels == to.type_bits + to.state_bits && type_channels == to.type_bits)
        return fmt::format(foliage_texts.already_converted, shown);
    if (header->num_channels == from.type_bits + from.state_bits && type_channels == from.type_bits) {
        auto repacked = relayout_gdm(*bytes, from.type_bits, from.state_bits, to.type_bits, to.state_bits);
        if (!repacked) return fail(std::move(repacked.error()));
        // The span passed on refers to this local, which has to live until the write has finished.
        const PlannedWrite write{path, std::move(*repacked)};
        if (Status written = apply_planned_writes(backup, {&write, 1}); !written)
            return fail(std::move(written.error()));
        return fmt::format(foliage_texts.converted, shown);
    }
    const std::string shown_types =
        type_channels ? std::to_string(*type_channels) : std::string(foliage_texts.no_separate_type_channels);
    // Nothing has been written here. The message sets the counts found in the header against those
    // expected, so that a file from another map or layer can be recognised.
    return fail_msg(fmt::format(foliage_texts.not_a_copy, header->num_channels, shown_types,
                                from.type_bits + from.state_bits, from.type_bits));
}

}  // namespace vrn
