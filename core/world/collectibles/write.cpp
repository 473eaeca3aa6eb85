/*
 * Checks an edited collectibles list, turns it into the text of the list file, points map.xml at
 * that file and carries out the planned writes. The checks and the text building work in memory
 * and are separate calls: write_collectibles_xml does not validate, so validate_collectible_list
 * has to come first. Files are changed solely through apply_collectible_writes, which also marks
 * the report as applied. The report is begun by start_report and turned into JSON by to_json.
 */
#include "core/world/collectibles/write.hpp"

#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace {

// Placeholders are filled in order, so a changed wording must keep it: unknown_group takes the
// collectible and then its group, too_many the limit and then the count.
constexpr struct {
    std::string_view bad_group = "\"{}\" cannot be a group name: use letters, digits and _ without spaces.";
    std::string_view double_group = "There are two groups called {}.";
    std::string_view need_group = "Collectibles need a group: add one.";
    std::string_view bad_item = "\"{}\" cannot be a collectible name: use letters, digits and _ without spaces.";
    std::string_view double_item = "Two collectibles are called {}: the game would only know one of them.";
    std::string_view unknown_group =
        "Collectible {} is in group \"{}\", which the list does not have: the game would stop reading the list there.";
    std::string_view too_many = "The game reads no more than {} collectibles; the list has {}.";
    std::string_view negative_threshold = "The number found before the rest show on the map cannot be below 0.";
    std::string_view outside = "{} lies outside the map's folder; nothing was written.";
} collectible_write_texts;

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8" standalone="no" ?>)";
constexpr std::string_view kIndent = "    ";

// Fills names with the group names as it goes; validate_items later looks up each collectible's
// group in that set. Names are compared exactly, so "Coin" and "coin" are two groups.
Status validate_groups(const CollectibleList& list, std::unordered_set<std::string>& names) {
    for (const ListGroup& group : list.groups) {
        if (!is_valid_collectible_name(group.name))
            return fail_msg(fmt::format(collectible_write_texts.bad_group, group.name));
        if (!names.insert(group.name).second)
            return fail_msg(fmt::format(collectible_write_texts.double_group, group.name));
    }
    return {};
}

Status validate_items(const CollectibleList& list, const std::unordered_set<std::string>& groups) {
    // A set of its own, so a collectible may carry the same name as a group.
    std::unordered_set<std::string> names;
    for (const ListItem& item : list.items) {
        if (!is_valid_collectible_name(item.name))
            return fail_msg(fmt::format(collectible_write_texts.bad_item, item.name));
        if (!names.insert(item.name).second)
            return fail_msg(fmt::format(collectible_write_texts.double_item, item.name));
        if (!groups.contains(item.group))
            return fail_msg(fmt::format(collectible_write_texts.unknown_group, item.name, item.group));
    }
    return {};
}

// Unlike append_attribute, this neither trims nor skips: an extra attribute with an empty value is
// still written. Names go out as they are, only values are escaped.
void append_pairs(std::string& out, const AttrPairs& pairs) {
    for (const auto& [name, value] : pairs) out += fmt::format(" {}=\"{}\"", name, escape_attr(value));
}

// Attributes come out in a fixed order with the extra ones last, and absent or blank ones are left
// out, so a group with just a name gives a single name attribute.
void append_group(std::string& out, const ListGroup& group, std::string_view eol) {
    out.append(kIndent).append("<group");
    append_attribute(out, "name", std::optional<std::string>(group.name));
    append_attribute(out, "target", group.target);
    append_attribute(out, "dialogTitle", group.dialog_title);
    append_attribute(out, "dialogIntroText", group.dialog_intro_text);
    append_attribute(out, "dialogText", group.dialog_text);
    append_attribute(out, "moneyReward", group.reward);
    append_pairs(out, group.extra);
    out.append(" />").append(eol);
}

void append_item(std::string& out, const ListItem& item, std::string_view eol) {
    out.append(kIndent).append("<collectible");
    append_attribute(out, "name", std::optional<std::string>(item.name));
    append_attribute(out, "group", std::optional<std::string>(item.group));
    append_attribute(out, "target", item.target);
    append_attribute(out, "dialogTitle", item.dialog_title);
    append_attribute(out, "dialogText", item.dialog_text);
    append_attribute(out, "moneyReward", item.reward);
    append_pairs(out, item.extra);
    out.append(" />").append(eol);
}

nlohmann::ordered_json node_counts_json(const std::vector<NodeCount>& nodes) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Each entry becomes an array of three, such as ["map.i3d", 4, 2] for four collectibles and
    // two targets.
    for (const auto& [file, collectibles, targets] : nodes) out.push_back({file, collectibles, targets});
    return out;
}

}  // namespace

CollectiblesReport start_report(const MapFiles& files) {
    CollectiblesReport report;
    report.map = files.title;
    return report;
}

bool is_valid_collectible_name(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        // Steps by whole code points, so white space that takes several bytes in UTF-8 is found
        // too.
        const char32_t cp = decode_utf8(text, pos, length);
        if (is_white_space(cp) || cp == '"' || cp == '<' || cp == '>' || cp == '&') return false;
        pos += length;
    }
    return true;
}

// Stops at the first problem and returns its message. The groups must be checked before the items,
// because that pass builds the set the items are tested against.
Status validate_collectible_list(const CollectibleList& list) {
    std::unordered_set<std::string> groups;
    if (Status checked = validate_groups(list, groups); !checked) return checked;
    // Asked before the items are checked; otherwise a list without groups would be reported as an
    // unknown group of its first collectible.
    if (!list.items.empty() && list.groups.empty()) return fail_msg(std::string(collectible_write_texts.need_group));
    if (Status checked = validate_items(list, groups); !checked) return checked;
    // The limit itself is allowed: 255 collectibles pass, 256 are refused.
    if (list.items.size() > kMaxCollectibles)
        return fail_msg(fmt::format(collectible_write_texts.too_many, kMaxCollectibles, list.items.size()));
    // An absent threshold passes, and so does 0.
    if (list.threshold && *list.threshold < 0) return fail_msg(std::string(collectible_write_texts.negative_threshold));
    return {};
}

void append_attribute(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    const std::string_view trimmed = trim_white_space(*value);
    if (trimmed.empty()) return;
    out += fmt::format(" {}=\"{}\"", name, escape_attr(trimmed));
}

// Zero is a value like the others and is written as "0"; only an absent number leaves the
// attribute out.
void append_attribute(std::string& out, std::string_view name, const std::optional<std::int64_t>& value) {
    if (value) out += fmt::format(" {}=\"{}\"", name, *value);
}

// Builds the whole file from the list, so anything to be kept from an earlier file must be in the
// list: unknown attributes in the extra pairs, other elements in other_xml. An empty list still
// gives a root element with its start and end tags.
std::string write_collectibles_xml(const CollectibleList& list, std::string_view eol) {
    std::string out;
    out.append(kDeclaration).append(eol).append("<collectibles");
    append_attribute(out, "achievementName", list.achievement);
    append_attribute(out, "hotspotThreshold", list.threshold);
    append_pairs(out, list.root_extra);
    out.append(">").append(eol);
    for (const ListGroup& group : list.groups) append_group(out, group, eol);
    // An empty line sets the collectibles apart from the groups, only when there are some.
    if (!list.items.empty()) out.append(eol);
    for (const ListItem& item : list.items) append_item(out, item, eol);
    // These pieces are XML already and go out unescaped, each after an empty line. Only their
    // outer white space is trimmed, so line breaks inside a piece stay as they were, whatever eol
    // is.
    for (const std::string& other : list.other_xml)
        out.append(eol).append(kIndent).append(trim_white_space(other)).append(eol);
    out.append("</collectibles>").append(eol);
    return out;
}

Result<std::string> add_list_entry(std::string_view map_xml_text, std::string_view list_path) {
    auto doc = parse_xml(map_xml_text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    // An entry directly below the root is reused and only its filename is set, so a second entry
    // is not added beside it.
    if (const XmlNode entry = doc->root().child("collectibles"))
        return set_attribute(map_xml_text, entry.start(), "filename", list_path);
    return insert_at_path(map_xml_text, {}, fmt::format("<collectibles filename=\"{}\" />", escape_attr(list_path)));
}

// Reads the file as it is on disk now, so ask before the file is replaced.
std::string list_file_line_ending(const std::filesystem::path& path) {
    const auto text = read_text(path);
    return text && text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

PlannedWrite planned_text(const std::filesystem::path& path, std::string text) {
    return PlannedWrite{path, std::move(text), PlannedWrite::Form::TextLike};
}

Status apply_collectible_writes(const MapFiles& files, CollectiblesReport& report, Backup* backup,
                                std::span<const PlannedWrite> writes) {
    if (!backup) return {};
    // All paths are checked before the first write: if the third of three files lies outside, the
    // first two are not written either.
    for (const PlannedWrite& write : writes) {
        if (!inside_mod_dir(files, write.path))
            return fail_msg(fmt::format(collectible_write_texts.outside, path_display(write.path)));
    }
    if (Status written = apply_planned_writes(*backup, writes); !written) return written;
    // Set only once the writes have succeeded, so a report that comes with an error still says it
    // was not applied.
    report.applied = true;
    return {};
}

void to_json(nlohmann::ordered_json& json, const CollectiblesReport& report) {
    // The ordered JSON type keeps the keys in the sequence given here. The lists are present even
    // when empty.
    json = nlohmann::ordered_json{{"map", report.map},
                                  {"applied", report.applied},
                                  {"nodes", node_counts_json(report.nodes)},
                                  {"changed_files", report.changed_files},
                                  {"created_files", report.created_files},
                                  {"deleted_files", report.deleted_files},
                                  {"notes", report.notes},
                                  {"warnings", report.warnings}};
}

}  // namespace vrn
