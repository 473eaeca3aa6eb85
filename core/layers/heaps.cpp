/*
 * Works out how many heap types a map can tip on the ground and widens the heap layer when more
 * are needed. A pixel of the layer's density map holds the type in its low channels and the height
 * in the channels after them, so the i3d tag, the density map and the heap type list have to agree
 * on the type width. Reading finds the layer, counts the types, and collects problems and the
 * widths on offer. A widening starts from that same reading, refuses a width that was not offered,
 * and gathers each new file content in a HeapExpansion. The files are written through the backup
 * once the whole plan has succeeded.
 */
#include "core/layers/heaps.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/base/nametaken.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/layers/repack.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/backup.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    // Problems of the heap layer as it is.
    std::string_view gdm_channels_differ =
        "{} has {} channels but the i3d's terrainDetailHeight says {}. Open the map in GIANTS Editor and save it, or "
        "put back the density map that goes with this i3d.";
    std::string_view gdm_unreadable = "{} could not be read as a density map.";
    std::string_view gdm_missing = "{} was not found, so the heap layer cannot be widened.";
    std::string_view channels_do_not_add_up =
        "terrainDetailHeight has {} channels, but {} type and {} height channels.";
    // The positional {0} appears twice, so the list's width is passed once; the second argument is
    // the layer's type width.
    std::string_view list_wider =
        "The heap type list says numChannels=\"{0}\" but terrainDetailHeight in the i3d has only {1} type channels, "
        "so heap types run into the heap height channels (the game warns that they overlap). Widen the layer to {0}.";
    std::string_view list_narrower =
        "terrainDetailHeight has {} type channels, but the heap type list says numChannels=\"{}\", so the game "
        "registers only {} heap types.";
    std::string_view too_many_types =
        "The game and the map have {} heap types together, but only {} fit. The rest cannot be tipped on the ground.";

    // Refusing and failing a widening.
    std::string_view not_allowed = "{} heap type channels is not an allowed target (allowed: {}).";
    std::string_view cannot_widen = "The heap layer cannot be widened: {}";
    // Shown when no width is on offer and the layer has no problem to name instead.
    std::string_view at_limit = "it is at the app's limit of {} type channels.";
    std::string_view no_heap_layer = "The map's i3d has no terrainDetailHeight layer (the heap layer).";
    std::string_view layer_unreadable = "The terrainDetailHeight layer could not be read from the i3d.";
    std::string_view verification_failed =
        "Verification failed while widening the heap layer: pixel statistics changed. Nothing was written.";
    std::string_view edit_not_live =
        "The edited i3d does not show the new terrainDetailHeight channels. Nothing was written.";
    std::string_view list_not_found = "The map's heap type list could not be located.";

    // The changes of a widening, by file, and its note.
    std::string_view i3d_change =
        "terrainDetailHeight: {} heap type channels instead of {}, the {} height channels after them ({} channels "
        "instead of {}).";
    std::string_view gdm_change = "Re-packed for {} + {} channels; every heap keeps its type and height.";
    std::string_view room = "densityMapHeightTypes numChannels=\"{}\": room for {} heap types.";
    std::string_view new_list = "New heap type list of the map's own: {}";
    std::string_view map_xml_names_new_list =
        "<{}> names {} instead of the game's {} (the game loads its own heap types first either way).";
    std::string_view map_xml_list_added = "<{} filename=\"{}\"/> added.";
    std::string_view savegames_keep_layout =
        "Savegames started on the map keep their own copy of the heap density map (densityMap_height.gdm) in the old "
        "layout: convert those copies or start a new savegame.";
} heaps_texts;

// The same element name serves in a list file, where it holds the types, and in map.xml, where it
// can name the list file.
constexpr std::string_view kListElement = "densityMapHeightTypes";
// A heap type list's name in the reader's errors.
constexpr std::string_view kListName = "heap types";

// How many heap types fit in a number of type channels: one less than the count of values, so 6
// channels give 63, 7 give 127 and 8 give 255. The 32 case is split off because shifting a 32-bit
// value by 32 is undefined.
std::uint32_t pow2_minus1(unsigned bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// An absent attribute and one that is no valid number both come back as none, so callers handle
// the two alike.
std::optional<std::uint8_t> tag_u8(std::string_view tag, std::string_view name) {
    const auto v = start_tag_attr(tag, name);
    return v ? parse_u8_attr(std::string_view(*v)) : std::nullopt;
}

// Looks among the direct children of the root, and gives an empty node when there is no root or no
// such child.
XmlNode first_list_element(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    return root ? root.child(kListElement) : XmlNode{};
}

// The header of the file's first 256 bytes and the file's size; none when unreadable.
std::optional<std::pair<GdmHeader, std::uint64_t>> gdm_head(const fs::path& path) {
    // Reading the head is enough for side and channel count, so a large density map is not loaded
    // just to show its facts. The size has to come from the file system for the same reason.
    auto buf = read_head_of_file(path, 256);
    if (!buf) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    auto header = parse_gdm_header(*buf);
    if (!header) return std::nullopt;
    return std::pair{std::move(*header), static_cast<std::uint64_t>(size)};
}

}  // namespace

// Optional values go through json_or_null, so their keys stay in the answer even when nothing was
// read.
void to_json(nlohmann::ordered_json& json, const HeapLayer& h) {
    json = nlohmann::ordered_json::object();
    json["gdm"] = h.gdm;
    json["gdm_found"] = h.gdm_found;
    json["dimension"] = json_or_null(h.dimension);
    json["file_size"] = json_or_null(h.file_size);
    json["num_channels"] = h.num_channels;
    json["type_bits"] = h.type_bits;
    json["height_bits"] = h.height_bits;
    json["list_bits"] = h.list_bits;
    json["list_file"] = json_or_null(h.list_file);
    json["capacity"] = h.capacity;
    json["types"] = h.types;
    json["map_types"] = h.map_types;
    json["types_known"] = h.types_known;
    // Created as an array before the loop, so that a layer without options answers with [] and not
    // null.
    json["expand_options"] = nlohmann::ordered_json::array();
    for (const auto& o : h.expand_options) json["expand_options"].push_back(o);
    json["problems"] = h.problems;
}

void to_json(nlohmann::ordered_json& json, const HeapExpandReport& r) {
    json = nlohmann::ordered_json::object();
    json["type_bits"] = r.type_bits;
    json["capacity"] = r.capacity;
    json["changes"] = nlohmann::ordered_json::array();
    // Each change becomes a two-element array, file first and then its text, in the order the plan
    // recorded them.
    for (const auto& [file, text] : r.changes) json["changes"].push_back(nlohmann::ordered_json::array({file, text}));
    json["notes"] = r.notes;
    json["convert"] = json_or_null(r.convert);
}

// For callers that hold just the text. Text that does not parse gives none, the same answer as an
// i3d without the layer.
std::optional<HeapDetailLayer> find_heap_detail_layer(const MapFiles& files, std::string_view i3d_text) {
    auto doc = parse_xml(i3d_text, "map i3d");
    if (!doc) return std::nullopt;
    return find_heap_detail_layer(files, i3d_text, *doc);
}

// `parsed` must come from exactly this `i3d_text`: the element's offsets are used to cut its start
// tag out of the text, and tag_offset is later where the edits are made. None is returned when the
// layer, its channel count, its type width or its density map file cannot be determined.
std::optional<HeapDetailLayer> find_heap_detail_layer(const MapFiles& files, std::string_view i3d_text,
                                                      const XmlDocument& parsed) {
    const XmlDocument* doc = &parsed;
    XmlNode layer_el;
    // The condition on layer_el ends the walk at the first match, so a second layer of that name
    // is not looked at.
    for (std::uint32_t id = 0; id < doc->nodes.size() && !layer_el; ++id) {
        const XmlNode n = doc->node(id);
        if (n.is_element() && n.name() == "DetailLayer" && n.attribute("name") == "terrainDetailHeight") layer_el = n;
    }
    if (!layer_el) return std::nullopt;
    HeapDetailLayer layer;
    layer.tag_offset = layer_el.start();
    const std::string_view tag =
        i3d_text.substr(layer.tag_offset, static_cast<std::size_t>(layer_el.start_tag_end()) - layer.tag_offset);
    const auto channels = tag_u8(tag, "numDensityMapChannels");
    if (!channels) return std::nullopt;
    layer.num_channels = *channels;
    // The heights begin right after the types, so the first height channel equals the number of
    // type channels: heightFirstChannel="6" means channels 0 to 5 hold the type.
    // compressionChannels stands in when that attribute is missing or unreadable.
    auto type_bits = tag_u8(tag, "heightFirstChannel");
    if (!type_bits) type_bits = tag_u8(tag, "compressionChannels");
    if (!type_bits) return std::nullopt;
    layer.type_bits = *type_bits;
    // Without a stated height width the remaining channels count as height: 12 channels with 6 for
    // the type leave 6. The guard gives 0 where the type width exceeds the total, since 7 - 8
    // would otherwise turn into 255 in eight bits. A stated width is taken as it is, and
    // read_heap_layer checks the sum.
    layer.height_bits = tag_u8(tag, "heightNumChannels")
                            .value_or(layer.type_bits > layer.num_channels ? 0 : layer.num_channels - layer.type_bits);
    const auto map_id = start_tag_attr(tag, "densityMapId");
    if (!map_id) return std::nullopt;
    // densityMapId refers to a File element by its fileId. The first File with that id decides: if
    // it has no filename the layer counts as not found, and no later one is tried.
    for (std::uint32_t id = 0; id < doc->nodes.size(); ++id) {
        const XmlNode n = doc->node(id);
        if (!n.is_element() || n.name() != "File" || n.attribute("fileId") != std::string_view(*map_id)) continue;
        const auto filename = n.attribute("filename");
        if (!filename) return std::nullopt;
        layer.density_map = density_map_path(files, *filename);
        return layer;
    }
    return std::nullopt;
}

// Names are trimmed and their ASCII letters upper-cased, so the game's and the map's lists compare
// without regard to case, and the set drops repeats. Text that does not parse or has no list gives
// an empty set, not an error.
std::set<std::string> read_heap_type_names(std::string_view list_text) {
    std::set<std::string> names;
    auto doc = parse_xml(list_text, kListName);
    if (!doc) return names;
    const XmlNode list = first_list_element(*doc);
    if (!list) return names;
    for (XmlNode el : list.child_elements()) {
        if (el.name() != "densityMapHeightType") continue;
        if (auto name = el.attribute("fillTypeName")) {
            std::string upper(trim_white_space(*name));
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            names.insert(std::move(upper));
        }
    }
    return names;
}

// None covers text that does not parse, a missing list element and an unusable numChannels;
// count_heap_types then falls back to its own default or to the game's width.
std::optional<std::uint8_t> read_heap_list_channels(std::string_view list_text) {
    auto doc = parse_xml(list_text, kListName);
    if (!doc) return std::nullopt;
    const XmlNode list = first_list_element(*doc);
    if (!list) return std::nullopt;
    return parse_u8_attr(list.attribute("numChannels"));
}

// The widths a user may choose, from the wider of layer and list up to 8 type channels, so neither
// is ever narrowed. With 6 type channels, 6 height channels, a list of 6 and a good density map, 7
// and 8 are offered, making 13 and 14 channels in all.
std::vector<LayerOption> heap_expand_options(std::uint8_t type_bits, std::uint8_t height_bits, std::uint8_t list_bits,
                                             bool gdm_ok) {
    std::vector<LayerOption> options;
    for (unsigned n = std::max(type_bits, list_bits); n <= 8; ++n) {
        // Heights keep their width, so the two parts together must still fit in 16 channels.
        if (n + height_bits > 16) continue;
        // Drops a width that layer and list both have already, as it would change nothing.
        if (!(n > type_bits || n > list_bits)) continue;
        // A width the layer already has needs the list edited and no re-pack, so it stays on offer
        // with a missing or mismatched density map. A layer of 8 with a list of 6 can thus still
        // have its list raised to 8.
        if (!(n == type_bits || gdm_ok)) continue;
        options.push_back({static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n + height_bits), pow2_minus1(n)});
    }
    return options;
}

namespace {

// The heap types the game and the map register, and the channels their lists ask for: the
// type count and list bits of the layer.
Status count_heap_types(const MapFiles& files, HeapLayer& h) {
    std::set<std::string> game_names;
    // The width assumed for the game's list when there is no game folder, the file cannot be read
    // or it states no usable count.
    std::uint8_t game_bits = 6;
    if (files.game_dir) {
        if (auto game = read_text(*files.game_dir / "data/maps/maps_densityMapHeightTypes.xml")) {
            game_names = read_heap_type_names(*game);
            game_bits = read_heap_list_channels(*game).value_or(6);
        }
    }
    auto docs = read_map_docs(files);
    if (!docs) return fail(std::move(docs.error()));
    std::set<std::string> map_names;
    std::optional<std::uint8_t> map_bits;
    if (auto list = map_doc_path(*docs, DocKind::Height)) {
        h.list_file = rel_path(files.mod_dir, *list);
        if (auto list_text = read_text(*list)) {
            map_names = read_heap_type_names(*list_text);
            map_bits = read_heap_list_channels(*list_text);
        }
    }
    // An empty set of game names means the game's list was not available, which the answer reports
    // through types_known.
    h.types_known = !game_names.empty();
    // The map's list can raise the width but not lower it: with 6 from the game, a map list of 7
    // gives 7 and one of 5 still gives 6.
    h.list_bits = map_bits && *map_bits > game_bits ? *map_bits : game_bits;
    // A map entry whose name the game already has takes no extra slot, so just the names new to
    // the game are counted.
    for (const auto& n : map_names)
        if (!game_names.contains(n)) ++h.map_types;
    // 48 takes the place of the game's count when its names are unknown; 5 names in the map's list
    // then give 53 types.
    h.types = h.map_types + (h.types_known ? game_names.size() : 48);
    return {};
}

using GdmHead = std::optional<std::pair<GdmHeader, std::uint64_t>>;

// Adds at most one problem, and the order of the tests picks it: a header that was read but
// disagrees with the i3d, then a file that exists but has no readable header, then no file at all.
void check_heap_gdm(HeapLayer& h, const HeapDetailLayer& entry, const GdmHead& head) {
    if (head && head->first.num_channels != entry.num_channels)
        h.problems.push_back(
            fmt::format(heaps_texts.gdm_channels_differ, h.gdm, head->first.num_channels, entry.num_channels));
    else if (!head && h.gdm_found)
        h.problems.push_back(fmt::format(heaps_texts.gdm_unreadable, h.gdm));
    else if (!head)
        h.problems.push_back(fmt::format(heaps_texts.gdm_missing, h.gdm));
}

// The layer's own channels against each other, against the type list and against the types.
void check_heap_channels(HeapLayer& h, bool consistent) {
    if (!consistent)
        h.problems.push_back(
            fmt::format(heaps_texts.channels_do_not_add_up, h.num_channels, h.type_bits, h.height_bits));
    // Too wide a list lets type numbers reach into the height channels, while too narrow a list
    // leaves type channels unused. The remedies differ, hence the two texts.
    if (h.list_bits > h.type_bits)
        h.problems.push_back(fmt::format(heaps_texts.list_wider, h.list_bits, h.type_bits));
    else if (h.list_bits < h.type_bits)
        h.problems.push_back(
            fmt::format(heaps_texts.list_narrower, h.type_bits, h.list_bits, pow2_minus1(h.list_bits)));
    if (h.types > h.capacity) h.problems.push_back(fmt::format(heaps_texts.too_many_types, h.types, h.capacity));
}

}  // namespace

// An i3d file that cannot be read is an error; one that does not parse, or has no heap layer, is a
// successful empty answer.
Result<std::optional<HeapLayer>> read_heap_layer(const MapFiles& files) {
    auto text = read_text(files.map_i3d);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return std::optional<HeapLayer>{};
    return read_heap_layer(files, *text, *doc);
}

Result<std::optional<HeapLayer>> read_heap_layer(const MapFiles& files, std::string_view i3d_text,
                                                 const XmlDocument& doc) {
    const auto entry = find_heap_detail_layer(files, i3d_text, doc);
    if (!entry) return std::optional<HeapLayer>{};

    HeapLayer h;
    // Has to run before the capacity is worked out below, because it fills in list_bits.
    if (Status counted = count_heap_types(files, h); !counted) return fail(std::move(counted.error()));
    h.gdm = rel_path(files.mod_dir, entry->density_map);
    h.gdm_found = path_is_file(entry->density_map);
    const GdmHead head = gdm_head(entry->density_map);
    if (head) {
        h.dimension = head->first.side();
        h.file_size = head->second;
    }
    h.num_channels = entry->num_channels;
    h.type_bits = entry->type_bits;
    h.height_bits = entry->height_bits;
    // The narrower side sets the limit: a layer with 8 type channels and a list of 6 still holds
    // 63 types, not 255.
    h.capacity = pow2_minus1(std::min(h.list_bits, h.type_bits));

    // The density map's problem is added before the channel problems, and refuse_unoffered_target
    // shows the first one as the reason when nothing can be widened.
    check_heap_gdm(h, *entry, head);
    const bool consistent = unsigned{h.type_bits} + h.height_bits == h.num_channels;
    check_heap_channels(h, consistent);
    // Widths that do not add up to the total leave no reliable way to split a pixel into type and
    // height, so no widening is offered at all. The last argument tells whether a re-pack is
    // possible, which takes a readable header with the i3d's channel count.
    if (consistent)
        h.expand_options = heap_expand_options(h.type_bits, h.height_bits, h.list_bits,
                                               head && head->first.num_channels == entry->num_channels);
    return std::optional<HeapLayer>(std::move(h));
}

// ---- widening ----

Result<WidenedGdm> widen_heap_gdm(std::string_view bytes, const HeapDetailLayer& layer, std::uint8_t target) {
    // The layouts are part widths from the lowest channel up. Only the type part grows, so from 6
    // + 6 to 8 + 6 the height moves from channel 6 to channel 8 with its value kept.
    auto repacked = verified_relayout(bytes, {layer.type_bits, layer.height_bits}, {target, layer.height_bits},
                                      heaps_texts.verification_failed);
    if (!repacked) return fail(std::move(repacked.error()));
    return WidenedGdm{std::move(repacked->bytes), std::move(repacked->after)};
}

// The five attributes describe one layout and must change together. For 8 type and 6 height
// channels they become 14, 8, "0 8 0", 8 and 6. tag_offset stays right from one edit to the next
// because each changes text after the tag's '<'.
std::string heap_layer_attrs(std::string_view i3d_text, const HeapDetailLayer& layer, std::uint8_t target) {
    const unsigned h = layer.height_bits;
    std::string out(i3d_text);
    out = set_attribute(out, layer.tag_offset, "numDensityMapChannels", std::to_string(target + h));
    out = set_attribute(out, layer.tag_offset, "compressionChannels", std::to_string(target));
    out = set_attribute(out, layer.tag_offset, "combinedValuesChannels", fmt::format("0 {} 0", target));
    out = set_attribute(out, layer.tag_offset, "heightFirstChannel", std::to_string(target));
    out = set_attribute(out, layer.tag_offset, "heightNumChannels", std::to_string(h));
    return out;
}

// Returns the edited text and leaves the entries inside the list as they are. firstChannel is set
// to 0 as well, since the types start at the layer's lowest channel.
Result<std::string> set_heap_list_channels(std::string_view list_text, std::uint8_t target) {
    auto doc = parse_xml(list_text, kListName);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode list = first_list_element(*doc);
    if (list) {
        std::string out = set_attribute(list_text, list.start(), "firstChannel", "0");
        return set_attribute(out, list.start(), "numChannels", std::to_string(target));
    }
    // Without a list element an empty one is added, carrying the same two attributes.
    return insert_at_path(list_text, {},
                          fmt::format("<{0} firstChannel=\"0\" numChannels=\"{1}\">\n</{0}>", kListElement, target));
}

namespace {

// Keeps planning to the widths read_heap_layer offered. Asking for 9 where 7 and 8 are on offer
// names those two; with nothing on offer the layer's first problem is given, or else the limit of
// 8.
Status refuse_unoffered_target(const HeapLayer& heap, std::uint8_t target) {
    const bool allowed = std::any_of(heap.expand_options.begin(), heap.expand_options.end(),
                                     [&](const LayerOption& o) { return o.type_bits == target; });
    if (allowed) return {};
    if (!heap.expand_options.empty()) {
        std::vector<unsigned> bits;
        for (const auto& o : heap.expand_options) bits.push_back(o.type_bits);
        return fail_msg(fmt::format(heaps_texts.not_allowed, target, fmt::join(bits, ", ")));
    }
    return fail_msg(fmt::format(heaps_texts.cannot_widen,
                                heap.problems.empty() ? fmt::format(heaps_texts.at_limit, 8) : heap.problems.front()));
}

// The i3d's terrainDetailHeight start tag and the GDM re-packed for the wider type channels,
// the GDM verified and the edit found on the live element.
Status plan_wider_layer(const MapFiles& files, std::uint8_t target, HeapExpansion& plan) {
    auto i3d = read_text_doc(files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    const auto entry = find_heap_detail_layer(files, i3d->text);
    if (!entry) return fail_msg(std::string(heaps_texts.layer_unreadable));
    // The layer is wide enough already and just the list has to follow, so the plan gets no i3d or
    // density map write and `convert` stays unset.
    if (target <= entry->type_bits) return {};
    const std::string i3d_rel = rel_path(files.mod_dir, files.map_i3d);
    // Both destinations are checked before the density map is read and re-packed, so a file that
    // may not be written fails early.
    auto gdm_path = layer_write_path(files, entry->density_map);
    if (!gdm_path) return fail(std::move(gdm_path.error()));
    if (auto ok = layer_write_path(files, files.map_i3d); !ok) return fail(std::move(ok.error()));
    auto bytes = read_file(entry->density_map, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto widened = widen_heap_gdm(*bytes, *entry, target);
    if (!widened) return fail(std::move(widened.error()));
    const std::string text = heap_layer_attrs(i3d->text, *entry, target);
    if (auto parsed = parse_xml(text, i3d_rel); !parsed) return fail(std::move(parsed.error()));
    // The edit must have reached the live element.
    const auto live = find_heap_detail_layer(files, text);
    // Reads the layout back from the edited text the way a later reading would. Going from 6 + 6
    // to 8 it must find 8 type, 6 height and 14 total channels.
    if (!live || live->type_bits != target || live->height_bits != entry->height_bits ||
        live->num_channels != target + entry->height_bits)
        return fail_msg(std::string(heaps_texts.edit_not_live));
    auto i3d_bytes = encode_text_doc(*i3d, text, i3d_rel);
    if (!i3d_bytes) return fail(std::move(i3d_bytes.error()));

    // From here on nothing can be refused, so the plan gets both files of the layer or neither.
    const std::string gdm_rel = rel_path(files.mod_dir, entry->density_map);
    plan.changes.emplace_back(i3d_rel, fmt::format(heaps_texts.i3d_change, target, entry->type_bits, entry->height_bits,
                                                   target + entry->height_bits, entry->num_channels));
    plan.changes.emplace_back(gdm_rel, fmt::format(heaps_texts.gdm_change, target, entry->height_bits));
    RepackResult convert;
    convert.gdm = gdm_rel;
    convert.old_size = bytes->size();
    convert.new_size = widened->bytes.size();
    convert.from = {entry->type_bits, entry->height_bits};
    convert.to = {target, entry->height_bits};
    convert.types_verified = widened->stats.types.size();
    // Adds up the pixels of each type found after the re-pack, for the report.
    for (const TypeStat& t : widened->stats.types) convert.pixels_verified += t.pixels;
    plan.convert = convert;
    plan.writes.push_back({files.map_i3d, std::move(*i3d_bytes)});
    plan.writes.push_back({entry->density_map, std::move(widened->bytes)});
    plan.notes.emplace_back(heaps_texts.savegames_keep_layout);
    return {};
}

std::string room_text(std::uint8_t target) { return fmt::format(heaps_texts.room, target, pow2_minus1(target)); }

// The map's own heap type list (a file, or inline in map.xml) with the new channel count.
Status plan_own_list_channels(const MapFiles& files, const MapDocs& docs, std::uint8_t target, HeapExpansion& plan) {
    const auto list_path = map_doc_path(docs, DocKind::Height);
    if (!list_path) return fail_msg(std::string(heaps_texts.list_not_found));
    if (auto ok = layer_write_path(files, *list_path); !ok) return fail(std::move(ok.error()));
    auto list = read_text_doc(*list_path);
    if (!list) return fail(std::move(list.error()));
    auto text = set_heap_list_channels(list->text, target);
    if (!text) return fail(std::move(text.error()));
    // A list that already says this needs no write and gets no line among the changes.
    if (*text == list->text) return {};
    const std::string rel = rel_path(files.mod_dir, *list_path);
    auto out = encode_text_doc(*list, *text, rel);
    if (!out) return fail(std::move(out.error()));
    plan.changes.emplace_back(rel, room_text(target));
    plan.writes.push_back({*list_path, std::move(*out)});
    return {};
}

// map.xml naming the new list in its <densityMapHeightTypes> (added when missing).
Status plan_map_xml_naming_list(const MapFiles& files, const DocSource& source, const std::string& new_rel,
                                HeapExpansion& plan) {
    // Called when the map has no list of its own, which does not mean that map.xml lacks the
    // element: it may name the game's file there.
    auto map_xml = read_text_doc(files.map_xml);
    if (!map_xml) return fail(std::move(map_xml.error()));
    auto parsed = parse_xml(map_xml->text, "map.xml");
    if (!parsed) return fail(std::move(parsed.error()));
    const XmlNode element = parsed->root() ? parsed->root().child(kListElement) : XmlNode{};
    std::string map_text;
    std::optional<std::string> named;
    if (element) {
        // Taken before the attribute is replaced, so that the change text can say which file was
        // named until now.
        if (auto f = element.attribute("filename")) named = std::string(*f);
        map_text = set_attribute(map_xml->text, element.start(), "filename", new_rel);
    } else {
        // The path is escaped here because it is formatted straight into markup.
        auto inserted =
            insert_at_path(map_xml->text, {}, fmt::format("<{} filename=\"{}\"/>", kListElement, escape_attr(new_rel)));
        if (!inserted) return fail(std::move(inserted.error()));
        map_text = std::move(*inserted);
    }
    const std::string map_rel = rel_path(files.mod_dir, files.map_xml);
    // With the game's list in use until now, the text tells which reference was replaced, taken
    // from map.xml if it had one and from the lookup otherwise.
    if (source.kind == DocSource::Kind::Game)
        plan.changes.emplace_back(map_rel, fmt::format(heaps_texts.map_xml_names_new_list, kListElement, new_rel,
                                                       named.value_or(source.reference)));
    else
        plan.changes.emplace_back(map_rel, fmt::format(heaps_texts.map_xml_list_added, kListElement, new_rel));
    auto map_bytes = encode_text_doc(*map_xml, map_text, map_rel);
    if (!map_bytes) return fail(std::move(map_bytes.error()));
    plan.writes.push_back({files.map_xml, std::move(*map_bytes)});
    return {};
}

// A list of the map's own, in a file that does not exist yet, named in map.xml.
Status plan_new_list(const MapFiles& files, const MapDocs& docs, const DocSource& source, std::uint8_t target,
                     HeapExpansion& plan) {
    fs::path new_file = docs.config_dir / "densityMapHeightTypes.xml";
    // A name already in use gets another one, so the new list does not overwrite a file that lies
    // there without being the map's list.
    if (name_taken(new_file)) new_file = unused_file_path(docs.config_dir, "densityMapHeightTypes_heaps.xml");
    // Both files are checked before either enters the plan, as the list is of use only when
    // map.xml names it.
    if (auto ok = layer_write_path(files, new_file); !ok) return fail(std::move(ok.error()));
    if (auto ok = layer_write_path(files, files.map_xml); !ok) return fail(std::move(ok.error()));
    const std::string new_rel = rel_path(files.mod_dir, new_file);
    // The list holds the channel count and no types of its own, so the number of types in use does
    // not change.
    std::string list_text = fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<map>\n    <{0} firstChannel=\"0\" "
        "numChannels=\"{1}\">\n    </{0}>\n</map>\n",
        kListElement, target);
    plan.changes.emplace_back(new_rel, fmt::format(heaps_texts.new_list, room_text(target)));
    // Placed in the plan ahead of the map.xml that names it.
    plan.writes.push_back({new_file, std::move(list_text)});
    return plan_map_xml_naming_list(files, source, new_rel, plan);
}

}  // namespace

// Builds the complete plan and writes nothing. The layer is read afresh, so the target is judged
// against the files as they are now. The layer's part comes first and the list's second; a failure
// in either returns the error and drops the plan.
Result<HeapExpansion> expand_heap_layer(const MapFiles& files, std::uint8_t target) {
    auto layer = read_heap_layer(files);
    if (!layer) return fail(std::move(layer.error()));
    if (!*layer) return fail_msg(std::string(heaps_texts.no_heap_layer));
    if (Status refused = refuse_unoffered_target(**layer, target); !refused) return fail(std::move(refused.error()));
    HeapExpansion plan;
    plan.capacity = pow2_minus1(target);
    if (Status planned = plan_wider_layer(files, target, plan); !planned) return fail(std::move(planned.error()));

    auto docs = read_map_docs(files);
    if (!docs) return fail(std::move(docs.error()));
    const DocSource source = map_doc_lookup(*docs, DocKind::Height);
    // A file of the map's own or an inline list is edited in place. In the other cases the map
    // gets a new list, so the game's file is not touched.
    const bool own_list = source.kind == DocSource::Kind::File || source.kind == DocSource::Kind::Inline;
    Status planned = own_list ? plan_own_list_channels(files, *docs, target, plan)
                              : plan_new_list(files, *docs, source, target, plan);
    if (!planned) return fail(std::move(planned.error()));
    return plan;
}

// The plan is finished before the first write, so a refused target or a failed verification
// changes no file. The report takes over the plan's texts and conversion figures.
Result<HeapExpandReport> apply_expand_heaps(const MapFiles& files, Backup& backup, std::uint8_t target) {
    auto plan = expand_heap_layer(files, target);
    if (!plan) return fail(std::move(plan.error()));
    if (Status written = apply_planned_writes(backup, plan->writes); !written) return fail(std::move(written.error()));
    return HeapExpandReport{target, plan->capacity, std::move(plan->changes), std::move(plan->notes),
                            std::move(plan->convert)};
}

}  // namespace vrn
