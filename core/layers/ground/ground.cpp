/*
 * Builds a picture of a map's ground layer from three sources, the terrainDetail layer in the map
 * i3d, the field-ground parts and the ground GDM's header, then checks that they agree.
 * read_ground_layer fills one GroundLayer in order: the config location, the i3d's channels and
 * groups, the parts, and then the checks, which need all of these. A source that stops the read
 * comes back as an error, while disagreements collect in the layer's problems and warnings.
 * ground_angle_summary turns the result, or the error, into a GroundSummary, and to_json writes
 * that out.
 */
#include "core/layers/ground/ground.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/map_layers.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/layers/ground/groundshared.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What reading the ground layer says to the user.
constexpr struct {
    // The parts of the ground layer.
    std::string_view water_part = "Watered";
    // part_label finds these labels through kPartLabels; a part without a row there is shown under
    // its own name.
    std::string_view spray_part = "Spray type (fertiliser, lime, manure…)";
    std::string_view ground_type_part = "Ground type (ploughed, cultivated, sown…)";
    std::string_view angle_part = "Direction the ground was worked in";

    // Problems and warnings of the layer as it is.
    std::string_view config_unreadable = "{} could not be read.";
    std::string_view config_of_other_mod = "map.xml uses {} from another mod: copy it into the map first.";
    std::string_view config_packed =
        "map.xml uses {}, which is packed in the game's archives, so the app cannot read or copy it. Set the game "
        "folder in Settings if it is unpacked.";
    std::string_view config_missing = "map.xml names {}, which does not exist: the game cannot load it.";
    // This text and the three after it end the read as errors, because without them there is no
    // channel count or ground map to check against. Most of the other texts are collected in the
    // layer, so several can be reported at once.
    std::string_view no_terrain_detail = "The map i3d has no terrainDetail layer.";
    std::string_view no_channel_count = "The terrainDetail layer of the map i3d has no numDensityMapChannels.";
    std::string_view no_density_map = "The terrainDetail layer names no density map.";
    std::string_view density_map_not_listed = "The terrainDetail layer's density map is not in the i3d's file list.";
    std::string_view parts_overlap = "Two parts of the ground layer share channels (channels {}).";
    std::string_view parts_beyond_layer =
        "fieldGround uses channels up to {}, but the terrainDetail layer of the map i3d has {} channels.";
    // The slots are filled in order: the i3d's ranges first, then those of fieldGround. Swapping
    // the two in the sentence would blame the wrong file.
    std::string_view split_disagrees =
        "The map i3d splits the ground layer as channels {} (combinedValuesChannels), but fieldGround reads it "
        "as {}: the ground already shows the wrong thing in places. Fix one of them first.";
    // Takes the group's name as the i3d spells it, the group's range, the part it was matched to
    // and that part's range.
    std::string_view paint_group_disagrees =
        "GIANTS Editor's paint group \"{}\" uses channels {}, but the game reads {} from channels {}: painting it in "
        "the editor writes to the wrong channels.";
    // Stands in for a paint group's range when its firstChannel or numChannels is absent or not a
    // number from 0 to 255.
    std::string_view unknown_range = "?";
    std::string_view ground_map_missing = "{} was not found.";
    std::string_view ground_map_unreadable = "{}: {}";
    std::string_view ground_map_channels = "{} has {} channels, but the map i3d says {}.";
    std::string_view ground_shared = "{} is also the ground of {}; changing it here would break that map.";
    std::string_view no_angle_part_named = "No fieldGround file names a groundAngle part.";
    std::string_view angle_part_elsewhere = "groundAngle is kept in a file of its own, not in the terrainDetail layer.";
    std::string_view compression_differs =
        "compressionChannels is {} while the layer has {} channels; a change sets it to the new number of channels.";
} ground_texts;

// One part's run of channels: first is counted from 0 and count is how many follow on, so
// {"groundAngle", 4, 3} covers channels 4, 5 and 6. The four rows below adjoin without gaps and
// fill channels 0 to 10.
struct BuiltInPart {
    std::string_view name;
    std::uint8_t first;
    std::uint8_t count;
};
// The game's own layout, used when its field-ground file cannot be read.
constexpr BuiltInPart kBuiltInParts[] = {
    {"groundTypes", 0, 4}, {"groundAngle", 4, 3}, {"sprayTypes", 7, 3}, {"water", 10, 1}};

// Pairs a part's element name in the field-ground file with the text shown to the user. The match
// is exact, including case.
struct PartLabel {
    std::string_view part;
    std::string_view label;
};
constexpr PartLabel kPartLabels[] = {
    {"water", ground_texts.water_part},
    {"sprayTypes", ground_texts.spray_part},
    {"groundTypes", ground_texts.ground_type_part},
    {"groundAngle", ground_texts.angle_part},
};

// Maps a paint group's name to a part. The normalised side must be lower case without spaces,
// hyphens or underscores, since normalize_group_name strips those before comparing; a row written
// any other way would never match.
struct GroupName {
    std::string_view normalised;
    std::string_view part;
};
constexpr GroupName kGroupNames[] = {
    {"angle", "groundAngle"},       {"angles", "groundAngle"},
    {"groundangle", "groundAngle"}, {"groundtype", "groundTypes"},
    {"groundtypes", "groundTypes"}, {"spraytype", "sprayTypes"},
    {"spraytypes", "sprayTypes"},   {"water", "water"},
};

// Gives the inclusive range as text: first 4 and count 3 become "4-6", while first 10 and count 1
// become just "10". The sum is done in int so that it cannot wrap at 255.
std::string range_text(std::uint8_t first, std::uint8_t count) {
    if (count == 1) return std::to_string(first);
    return fmt::format("{}-{}", first, int(first) + int(count) - 1);
}

}  // namespace

// Turns absent text and text that is not a plain number up to 255 into the same empty result, so
// callers treat a bad channel attribute like a missing one. The cast relies on the limit of 255
// passed to the reader.
std::optional<std::uint8_t> strict_u8(std::optional<std::string_view> text) {
    const auto value = text ? read_plain_unsigned(*text, 255) : std::nullopt;
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::string map_rel(const MapFiles& files, const fs::path& path) { return rel_path(files.mod_dir, path); }

// The terrainDetail layer of a parsed i3d: its DetailLayer element, found through the tree so
// that nothing inside a comment is ever taken for it.
XmlNode find_terrain_detail(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    if (!root) return {};
    // The root is tested separately so that a document whose outermost element is the layer itself
    // is also recognised.
    if (root.name() == "DetailLayer" && root.attribute("name") == std::optional<std::string_view>("terrainDetail"))
        return root;
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.name() == "DetailLayer" &&
            node.attribute("name") == std::optional<std::string_view>("terrainDetail")) {
            return node;
        }
    }
    return {};
}

namespace {

// Resolves a densityMapId to its File entry. The ids are compared as text, not as numbers, so "07"
// does not match "7". The result is an empty node when there is no such entry.
XmlNode find_file_element(const XmlDocument& doc, std::string_view file_id) {
    const XmlNode root = doc.root();
    if (!root) return {};
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.name() == "File" && node.attribute("fileId") == std::optional(file_id))
            return node;
    }
    return {};
}

// Cuts out the element's opening tag alone, so a later attribute search cannot pick up a
// firstChannel that belongs to a child. The node's offsets count into the text it was parsed from,
// so that same text must be passed in.
std::string_view start_tag_of(std::string_view text, const XmlNode& node) {
    return text.substr(node.start(), node.start_tag_end() - node.start());
}

// Reads ranges separated by semicolons, each "first count" with an optional third token. "0 4 0;4
// 3 1" gives {0, 4, "0"} and {4, 3, "1"}; a missing third token becomes "0". Pieces with fewer
// than two tokens, or whose first two are not numbers up to 255, are dropped without an error.
std::vector<CombinedRange> parse_combined(std::string_view text) {
    std::vector<CombinedRange> out;
    std::size_t pos = 0;
    // The comparison includes pos == text.size(), which occurs after a trailing semicolon. The
    // last piece is then empty, yields no tokens, and the loop leaves through the break.
    while (pos <= text.size()) {
        const std::size_t semi = text.find(';', pos);
        const std::string_view piece =
            text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        std::vector<std::string_view> tokens;
        std::size_t i = 0;
        while (i < piece.size()) {
            while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t' || piece[i] == '\r' || piece[i] == '\n'))
                ++i;
            std::size_t j = i;
            while (j < piece.size() && !(piece[j] == ' ' || piece[j] == '\t' || piece[j] == '\r' || piece[j] == '\n'))
                ++j;
            if (j > i) tokens.push_back(piece.substr(i, j - i));
            i = j;
        }
        if (tokens.size() >= 2) {
            const auto first = strict_u8(tokens[0]);
            const auto count = strict_u8(tokens[1]);
            if (first && count) out.push_back({*first, *count, tokens.size() >= 3 ? std::string(tokens[2]) : "0"});
        }
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    return out;
}

// The ground GDM a terrainDetail layer names, from a parsed i3d: none when anything is missing.
std::optional<std::string> terrain_detail_file(const XmlDocument& doc) {
    // Follows the same path from layer to File entry as read_terrain_detail, but a gap here merely
    // rules the i3d out as a sharer of the ground map instead of being reported.
    const XmlNode layer = find_terrain_detail(doc);
    if (!layer) return std::nullopt;
    const auto id = layer.attribute("densityMapId");
    if (!id) return std::nullopt;
    const XmlNode file = find_file_element(doc, *id);
    if (!file) return std::nullopt;
    const auto name = file.attribute("filename");
    if (!name) return std::nullopt;
    return std::string(*name);
}

// Gives a path in a form that can be compared: links and ".." are resolved and case is folded, so
// two spellings of one file come out equal. fs::canonical fails for a path that does not exist,
// which gives an empty result.
std::optional<std::string> canonical_lower(const fs::path& path) {
    std::error_code ec;
    const fs::path c = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return to_lower_unicode(generic_path_utf8(c));
}

// Replaces whatever parts held with the starting layout. The game's own file is used when the game
// folder is set and the file reads, parses and names groundAngle; in every other case the built-in
// table is used.
void load_base_parts(const GameEnv& env, GroundParts& parts) {
    parts.clear();
    if (env.game_dir) {
        const fs::path base = *env.game_dir / "data" / "maps" / "maps_fieldGround.xml";
        if (path_is_file(base)) {
            if (auto text = read_text(base)) {
                // Parsed into a local first, so that a file which is then rejected leaves none of
                // its entries mixed in with the built-in ones.
                GroundParts read;
                if (parse_field_ground_parts(*text, "maps_fieldGround.xml", read) && read.contains("groundAngle")) {
                    parts = std::move(read);
                    return;
                }
            }
        }
    }
    for (const BuiltInPart& p : kBuiltInParts) parts[std::string(p.name)] = {true, p.first, p.count};
}

// Drops the names but keeps the order, so the result can be compared directly with the ranges from
// combinedValuesChannels.
std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs_of(
    const std::vector<std::pair<std::string, FieldGroundPart>>& parts) {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
    for (const auto& [name, p] : parts) out.emplace_back(p.first_channel, p.num_channels);
    return out;
}

}  // namespace

std::string part_label(std::string_view part) {
    for (const PartLabel& l : kPartLabels)
        if (l.part == part) return std::string(l.label);
    return std::string(part);
}

// Folds case and removes spaces, hyphens and underscores before the lookup: "Ground Angle",
// "ground_angle" and "groundAngle" all become "groundangle" and give the part groundAngle. An
// unknown name gives nothing, and check_paint_groups then leaves that group alone.
std::optional<std::string> normalize_group_name(std::string_view name) {
    std::string n;
    for (const char c : to_lower_unicode(name))
        if (c != ' ' && c != '-' && c != '_') n += c;
    for (const GroupName& g : kGroupNames)
        if (g.normalised == n) return std::string(g.part);
    return std::nullopt;
}

std::optional<std::uint8_t> tag_attr_u8(std::string_view start_tag, std::string_view name) {
    const auto value = start_tag_attr(start_tag, name);
    if (!value) return std::nullopt;
    return strict_u8(std::string_view(*value));
}

// Lays the file's densityMaps entries over what parts already holds, so the base layout must be
// loaded first. Parts the file does not mention stay as they were, and a file without a root or a
// densityMaps element changes nothing and still counts as success.
Status parse_field_ground_parts(std::string_view text, std::string_view label, GroundParts& parts) {
    auto doc = parse_xml(text, label);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    if (!root) return {};
    const XmlNode maps = root.child("densityMaps");
    if (!maps) return {};
    for (XmlNode el : maps.child_elements()) {
        const std::string name(el.qname());
        const auto earlier = parts.find(name);
        // The earlier entry supplies what this element leaves out. It may come from the base
        // layout or from an element of the same name higher up in this file.
        const FieldGroundPart* prev = earlier == parts.end() ? nullptr : &earlier->second;
        FieldGroundPart part;
        const auto use_default = el.attribute("useDefaultTerrainDetail");
        // Where the part lives is decided in steps: an explicit "true" puts it in terrainDetail;
        // without the attribute, a part already there stays there, even if a filename is given;
        // otherwise it is there exactly when it has no filename.
        if (use_default && iequals_ascii(*use_default, "true")) {
            part.in_terrain_detail = true;
        } else if (!use_default && prev && prev->in_terrain_detail) {
            part.in_terrain_detail = true;
        } else {
            part.in_terrain_detail = !el.has_attribute("filename");
        }
        // Each number is inherited separately. If the base has sprayTypes at 7 with 3 channels and
        // the element says only firstChannel="8", the part becomes 8 with 3. An unreadable value
        // inherits too, and with nothing to inherit the result is 0.
        auto number = [&](std::string_view attr, std::uint8_t FieldGroundPart::*member) {
            if (const auto v = strict_u8(el.attribute(attr))) return *v;
            return prev ? prev->*member : std::uint8_t{0};
        };
        part.first_channel = number("firstChannel", &FieldGroundPart::first_channel);
        part.num_channels = number("numChannels", &FieldGroundPart::num_channels);
        parts[name] = part;
    }
    return {};
}

// Selects the parts that really take up channels of the layer, in ascending order of first
// channel. check_part_channels depends on this order; parts kept in their own file or with no
// channels are left out.
std::vector<std::pair<std::string, FieldGroundPart>> terrain_detail_parts(const GroundLayer& layer) {
    std::vector<std::pair<std::string, FieldGroundPart>> out;
    for (const auto& [name, p] : layer.parts)
        if (p.in_terrain_detail && p.num_channels > 0) out.emplace_back(name, p);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.first_channel < b.second.first_channel; });
    return out;
}

// Gives the channel just past the highest one used, not the highest itself: for the built-in parts
// the largest sum is 10 + 1, so the result is 11. Nothing is returned for an empty list, which
// keeps that case apart from 0.
std::optional<std::uint8_t> parts_top(const std::vector<std::pair<std::string, FieldGroundPart>>& parts) {
    if (parts.empty()) return std::nullopt;
    std::uint8_t top = 0;
    for (const auto& [name, p] : parts)
        top = std::max<std::uint8_t>(top, static_cast<std::uint8_t>(p.first_channel + p.num_channels));
    return top;
}

// Joins ranges for messages: {0, 4}, {4, 3}, {10, 1} becomes "0-3, 4-6, 10". The order is that of
// the caller, and an empty list gives empty text.
std::string format_channel_ranges(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& ranges) {
    std::string out;
    for (const auto& [first, count] : ranges) {
        if (!out.empty()) out += ", ";
        out += range_text(first, count);
    }
    return out;
}

namespace {

// The terrainDetail layer of the map i3d: its channels, split, density map and paint groups.
Status read_terrain_detail(const MapFiles& files, GroundLayer& layer) {
    // Said as the ground map's absence is: the system's words would name the machine's folders.
    if (!path_is_file(files.map_i3d))
        return fail_msg(fmt::format(ground_texts.ground_map_missing, map_rel(files, files.map_i3d)));
    auto i3d = read_text_doc(files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    // The text is moved into the layer before it is parsed, because the tag and group offsets
    // stored below are positions in layer.i3d_text. Changing that text later makes them stale.
    layer.i3d_text = std::move(i3d->text);
    auto doc = parse_xml(layer.i3d_text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode detail = find_terrain_detail(*doc);
    if (!detail) return fail_msg(std::string(ground_texts.no_terrain_detail));
    layer.tag_offset = detail.start();
    const std::string_view tag = start_tag_of(layer.i3d_text, detail);
    const auto channels = tag_attr_u8(tag, "numDensityMapChannels");
    if (!channels) return fail_msg(std::string(ground_texts.no_channel_count));
    layer.num_channels = *channels;
    // Optional, unlike numDensityMapChannels: when it is absent, check_ground_layer skips the
    // comparison.
    layer.compression_channels = tag_attr_u8(tag, "compressionChannels");
    if (const auto combined = detail.attribute("combinedValuesChannels")) layer.combined = parse_combined(*combined);
    const auto id = detail.attribute("densityMapId");
    if (!id) return fail_msg(std::string(ground_texts.no_density_map));
    const XmlNode file = find_file_element(*doc, *id);
    if (!file) return fail_msg(std::string(ground_texts.density_map_not_listed));
    layer.density_map_file = std::string(file.attribute("filename").value_or(""));
    layer.density_map_path = density_map_path(files, layer.density_map_file);
    // Walks the whole subtree, so groups are found at whatever depth they are nested. A group with
    // missing channel numbers is still kept, with empty values, so that check_paint_groups can
    // report it.
    for (XmlNode node : detail.descendants()) {
        if (!node.is_element() || node.name() != "Group") continue;
        const std::string_view group_tag = start_tag_of(layer.i3d_text, node);
        layer.groups.push_back({std::string(node.attribute("name").value_or("")), node.start(), node.end(),
                                tag_attr_u8(group_tag, "firstChannel"), tag_attr_u8(group_tag, "numChannels")});
    }
    return {};
}

// The parts: the game's layout, then the field-ground file map.xml names read over it.
Status read_field_ground_config(const MapFiles& files, const GameEnv& env, GroundLayer& layer) {
    // Must come first: the map's file may override only some parts or attributes, and the rest are
    // taken from this layout.
    load_base_parts(env, layer.parts);
    const std::string& ref = layer.config.reference;
    const std::string& kind = layer.config.kind;
    if (kind == "map" || kind == "game") {
        const RefTarget target = resolve_reference(files.mod_dir, env, ref);
        // An unresolved reference is noted as a problem but is not an error, so the checks still
        // run on the base layout. A resolved file that cannot be read or parsed does fail the
        // whole read.
        if (target.kind == RefTarget::Kind::Unresolved) {
            layer.problems.push_back(fmt::format(ground_texts.config_unreadable, ref));
            return {};
        }
        auto text = read_text_doc(target.path);
        if (!text) return fail(std::move(text.error()));
        if (auto parsed = parse_field_ground_parts(text->text, ref, layer.parts); !parsed) return parsed;
        // Only the map's own file is kept with its path and text; for the game's file just the
        // parsed parts remain. The move has to follow the parse, which still needs the text.
        if (kind == "map") layer.field_ground = std::pair{target.path, std::move(text->text)};
    } else if (kind == "mod") {
        layer.problems.push_back(fmt::format(ground_texts.config_of_other_mod, ref));
    } else if (kind == "packed") {
        layer.problems.push_back(fmt::format(ground_texts.config_packed, ref));
    } else if (kind != "mapxml" && kind != "none") {
        // Reached for any kind not handled above. "mapxml" and "none" are excluded because they
        // leave the base layout standing without a complaint.
        layer.problems.push_back(fmt::format(ground_texts.config_missing, ref));
    }
    return {};
}

}  // namespace

// The order matters: the config location decides which field-ground file is read, and the checks
// compare the parts with the channel count and density map path taken from the i3d. A returned
// layer may still hold problems, so success here does not mean that the sources agree.
Result<GroundLayer> read_ground_layer(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                      const XmlNode& map_xml_root) {
    GroundLayer layer;
    layer.config = locate_map_config(files, env, map_xml_text, map_xml_root, "fieldGround");
    if (Status read = read_terrain_detail(files, layer); !read) return fail(std::move(read.error()));
    if (Status read = read_field_ground_config(files, env, layer); !read) return fail(std::move(read.error()));
    check_ground_layer(files, layer);
    return layer;
}

namespace {

// The parts must not overlap, must fit in the layer and must split it as the i3d does.
void check_part_channels(GroundLayer& layer, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs) {
    // Comparing neighbours is enough because the pairs are sorted by first channel: a part that
    // reaches into a later one also reaches into the next. With 0-3 followed by a part at 3, 3 < 0
    // + 4 reports an overlap. One message lists all the ranges, hence the break.
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (int(pairs[i].first) < int(pairs[i - 1].first) + int(pairs[i - 1].second)) {
            layer.problems.push_back(fmt::format(ground_texts.parts_overlap, format_channel_ranges(pairs)));
            break;
        }
    }
    if (!pairs.empty()) {
        // end is one past the last part's final channel. A part at 10 with 1 channel gives 11,
        // which fits a layer of 11; the message shows end - 1, the channel number itself.
        const int end = int(pairs.back().first) + int(pairs.back().second);
        if (end > layer.num_channels) {
            layer.problems.push_back(fmt::format(ground_texts.parts_beyond_layer, end - 1, layer.num_channels));
        }
    }
    // An i3d without a usable combinedValuesChannels has no split to compare. Otherwise the ranges
    // must match the parts exactly once sorted, so a missing or extra range counts as a
    // disagreement too; the third token plays no part.
    if (!layer.combined.empty()) {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> combined;
        for (const CombinedRange& c : layer.combined) combined.emplace_back(c.first, c.count);
        std::sort(combined.begin(), combined.end());
        if (combined != pairs) {
            layer.problems.push_back(fmt::format(ground_texts.split_disagrees, format_channel_ranges(combined),
                                                 format_channel_ranges(pairs)));
        }
    }
}

// Compares each recognised paint group with the part of the same meaning. Differences are
// warnings, not problems, and also set groups_disagree so the caller need not search the texts.
void check_paint_groups(GroundLayer& layer) {
    for (const GroundGroup& g : layer.groups) {
        const auto part_name = normalize_group_name(g.name);
        if (!part_name) continue;
        const auto part = layer.parts.find(*part_name);
        if (part == layer.parts.end()) continue;
        const FieldGroundPart& p = part->second;
        // The group's numbers are optionals, and an empty one never equals a value, so a group
        // lacking either attribute falls through to the warning.
        if (g.first_channel == p.first_channel && g.num_channels == p.num_channels) continue;
        layer.groups_disagree = true;
        const std::string group_range = g.first_channel && g.num_channels
                                            ? range_text(*g.first_channel, *g.num_channels)
                                            : std::string(ground_texts.unknown_range);
        layer.warnings.push_back(fmt::format(ground_texts.paint_group_disagrees, g.name, group_range, *part_name,
                                             range_text(p.first_channel, p.num_channels)));
    }
}

// The GDM's header must be there and hold as many channels as the i3d says. False when the
// file is missing, which ends the checks.
bool check_ground_map_header(const MapFiles& files, GroundLayer& layer) {
    const std::string gdm_rel = map_rel(files, layer.density_map_path);
    // Only the start of the file is read, as the header is all that is needed for the channel
    // count.
    const auto head = read_head_of_file(layer.density_map_path, 64);
    if (!head) {
        layer.problems.push_back(fmt::format(ground_texts.ground_map_missing, gdm_rel));
        return false;
    }
    auto header = parse_gdm_header(*head);
    if (!header) {
        // An unreadable header or a wrong channel count still returns true at the end: the file
        // exists, so the search for another map sharing it can go ahead.
        layer.problems.push_back(fmt::format(ground_texts.ground_map_unreadable, gdm_rel, header.error().message()));
    } else if (header->num_channels != layer.num_channels) {
        layer.problems.push_back(
            fmt::format(ground_texts.ground_map_channels, gdm_rel, header->num_channels, layer.num_channels));
    }
    return true;
}

// Another i3d of the mod whose terrain reads the same ground map; the last one found.
std::optional<fs::path> other_map_sharing_ground(const MapFiles& files, const GroundLayer& layer) {
    const auto ours = canonical_lower(layer.density_map_path);
    if (!ours) return std::nullopt;
    // Used to leave out the map's own i3d, which would otherwise be found as sharing the ground
    // map with itself.
    const auto own_i3d = canonical_lower(files.map_i3d);
    std::optional<fs::path> sharer;
    for (const platform::FolderEntry& entry : entries_below(files.mod_dir)) {
        if (entry.type != fs::file_type::regular) continue;
        if (!iequals_ascii(path_utf8(entry.path.extension()), ".i3d")) continue;
        if (canonical_lower(entry.path) == own_i3d) continue;
        auto text = read_text(entry.path);
        // A cheap text search that spares a full XML parse for i3d files without a terrain.
        if (!text || text->find("<TerrainTransformGroup") == std::string::npos) continue;
        auto doc = parse_xml(*text, "i3d");
        if (!doc) continue;
        auto name = terrain_detail_file(*doc);
        if (!name) continue;
        // A backslash separates folders only on Windows, so it is turned into a slash before the
        // name becomes a path relative to that i3d's own folder.
        std::replace(name->begin(), name->end(), '\\', '/');
        fs::path other = entry.path.parent_path() / utf8_path(*name);
        // The i3d may name the map with another extension, so the GDM beside it is what gets
        // compared: "ground.png" is looked up as "ground.gdm".
        other.replace_extension("gdm");
        if (canonical_lower(other) == ours) sharer = entry.path;
    }
    return sharer;
}

}  // namespace

// Appends to the layer's problems and warnings without clearing them, so running it twice on one
// layer repeats the messages. Without a groundAngle part it stops at once, and the remaining
// checks are not made.
void check_ground_layer(const MapFiles& files, GroundLayer& layer) {
    const auto angle = layer.parts.find("groundAngle");
    if (angle == layer.parts.end()) {
        layer.problems.emplace_back(ground_texts.no_angle_part_named);
        return;
    }
    if (!angle->second.in_terrain_detail) layer.problems.emplace_back(ground_texts.angle_part_elsewhere);
    check_part_channels(layer, pairs_of(terrain_detail_parts(layer)));
    if (layer.compression_channels && *layer.compression_channels != layer.num_channels) {
        layer.warnings.push_back(
            fmt::format(ground_texts.compression_differs, *layer.compression_channels, layer.num_channels));
    }
    check_paint_groups(layer);
    if (!check_ground_map_header(files, layer)) return;
    // Another map of the mod whose ground is the same file would break with ours.
    if (const auto sharer = other_map_sharing_ground(files, layer)) {
        layer.problems.push_back(
            fmt::format(ground_texts.ground_shared, map_rel(files, layer.density_map_path), map_rel(files, *sharer)));
    }
}

// Does not fail: when the layer cannot be read, the error's text becomes the single problem, and
// the other fields apart from source keep their defaults.
GroundSummary ground_angle_summary(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                   const XmlNode& map_xml_root) {
    GroundSummary s;
    // Located before the read so that source is filled in even when read_ground_layer fails.
    s.source = locate_map_config(files, env, map_xml_text, map_xml_root, "fieldGround");
    auto layer = read_ground_layer(files, env, map_xml_text, map_xml_root);
    if (!layer) {
        s.problems.push_back(layer.error().message());
        return s;
    }
    s.source = layer->config;
    s.file = map_rel(files, layer->density_map_path);
    s.total = layer->num_channels;
    std::vector<bool> covered(layer->num_channels, false);
    for (const auto& [name, p] : terrain_detail_parts(*layer)) {
        s.parts.push_back({name, part_label(name), p.first_channel, p.num_channels});
        // The second bound keeps a part that reaches beyond the layer from writing past the end of
        // covered; check_part_channels has already reported such a part.
        for (int c = p.first_channel; c < int(p.first_channel) + int(p.num_channels) && c < int(covered.size()); ++c)
            covered[c] = true;
    }
    // Channels that no part claims: with the built-in parts, a layer of 12 channels leaves channel
    // 11 unused.
    for (std::size_t c = 0; c < covered.size(); ++c)
        if (!covered[c]) s.unused.push_back(static_cast<std::uint8_t>(c));
    if (const auto angle = layer->parts.find("groundAngle"); angle != layer->parts.end()) {
        const std::uint8_t b = angle->second.num_channels;
        s.angle_bits = b;
        // With 3 bits there are 1 << 3 = 8 directions, and the step below is 180 / 8 = 22.5
        // degrees. Shifting a 32-bit value by 32 or more is undefined, so such widths give 0; the
        // cap of 63 guards the 64-bit shift in the same way.
        s.directions = b < 32 ? std::uint32_t{1} << b : 0;
        s.step = 180.0 / static_cast<double>(std::uint64_t{1} << std::min<std::uint8_t>(b, 63));
        // Offers the angle widths from 2 to 7 bits that fit once the present angle bits are
        // swapped out. In a layer of 11 with 3 angle bits, choosing 5 needs 11 - 3 + 5 = 13
        // channels, which must not exceed kMaxGroundChannels.
        for (int c = 2; c <= 7; ++c)
            if (int(layer->num_channels) - int(b) + c <= kMaxGroundChannels)
                s.choices.push_back(static_cast<std::uint8_t>(c));
    }
    s.problems = layer->problems;
    s.warnings = layer->warnings;
    s.groups_disagree = layer->groups_disagree;
    return s;
}

void to_json(Json& json, const GroundSummary& s) {
    // An absent value is written as null instead of being left out, so the keys are the same
    // whether or not the layer could be read.
    auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
    json = Json::object();
    json["source"] = s.source;
    json["angle_bits"] = opt(s.angle_bits);
    json["directions"] = opt(s.directions);
    json["step"] = opt(s.step);
    Json parts = Json::array();
    for (const GroundPartRow& r : s.parts)
        parts.push_back({{"key", r.key}, {"label", r.label}, {"first", r.first}, {"count", r.count}});
    json["parts"] = std::move(parts);
    json["total"] = opt(s.total);
    json["unused"] = s.unused;
    json["file"] = opt(s.file);
    json["choices"] = s.choices;
    json["problems"] = s.problems;
    json["warnings"] = s.warnings;
    json["groups_disagree"] = s.groups_disagree;
}

}  // namespace vrn
