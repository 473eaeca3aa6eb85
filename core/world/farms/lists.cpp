/*
 * Reads the lists, guards them against changes the user has not seen, and supplies the text edits
 * for changing them. A command goes from find_list_path to read_list_text and check_entries_seen,
 * works out a new text and ends in write_list_file. ListText ties together the stamp of the raw
 * bytes, the text without its byte-order mark, and the parsed nodes, whose start offsets are
 * positions in that text. find_attr_value and attr_insert_point scan the text from such an offset
 * to get the byte positions that a FarmListEdit needs.
 */
#include "core/world/farms/lists.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/unicode.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/textedit.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The two "outside" texts differ only in the refused use; find_list_path picks one by its ListUse.
constexpr struct {
    std::string_view no_list = "modDesc.xml names no default {} file.";
    std::string_view outside = "The default {} list lies outside the map's folder, so the app does not change it.";
    std::string_view outside_read = "The default {} list lies outside the map's folder, so the app does not read it.";
    std::string_view overlap = "Two changes of the same entry text were asked for at once.";
} farm_list_texts;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// An empty uniqueId counts as none: uniqueId="" with filename="a.xml" gives "a.xml". With neither
// attribute the key is empty.
std::string entry_key(const XmlNode& entry) {
    const std::string_view id = entry.attribute("uniqueId").value_or("");
    return std::string(id.empty() ? entry.attribute("filename").value_or("") : id);
}

std::vector<FarmListFile> read_farm_lists(const MapFiles& files) {
    std::vector<FarmListFile> out;
    for (DefaultListFile& list : list_default_xml_entries(files.default_lists, files)) {
        FarmListFile item{std::move(list), {}};
        // A list that is absent, has an error or cannot be read stays in the result with an empty
        // stamp, so the caller still sees it.
        if (item.list.exists && !item.list.error) {
            if (auto bytes = read_file(files.mod_dir / utf8_path(item.list.path))) item.stamp = content_stamp(*bytes);
        }
        out.push_back(std::move(item));
    }
    return out;
}

Result<fs::path> find_list_path(const MapFiles& files, std::string_view kind, ListUse use) {
    const auto found = std::ranges::find_if(files.default_lists, [&](const auto& pair) { return pair.first == kind; });
    if (found == files.default_lists.end()) return fail_msg(fmt::format(fmt::runtime(farm_list_texts.no_list), kind));
    // The ".." parts are collapsed before the folder test, and this collapsed path is also the one
    // returned, so what was tested is what gets read or written.
    fs::path path = found->second.lexically_normal();
    if (!inside_mod_dir(files, path)) {
        const std::string_view text = use == ListUse::Change ? farm_list_texts.outside : farm_list_texts.outside_read;
        return fail_msg(fmt::format(fmt::runtime(text), kind));
    }
    return path;
}

Result<ListText> list_text_from_bytes(std::string bytes, std::string_view kind) {
    ListText list;
    // Must come before the next line, which may move `bytes` away. The stamp covers the byte-order
    // mark too, as read_farm_lists also stamps the bytes as read; stamping the stripped text would
    // make the two differ for a file with a mark.
    list.stamp = content_stamp(bytes);
    list.text = bytes.starts_with(kByteOrderMark) ? bytes.substr(kByteOrderMark.size()) : std::move(bytes);
    auto doc = parse_xml(list.text, kind);
    if (!doc) return fail(std::move(doc.error()));
    list.doc = std::move(*doc);
    // An entry's index is its place among the root's element children, so comments and text
    // between entries do not shift it.
    for (XmlNode el : list.doc.root().child_elements()) list.entry_ids.push_back(el.id());
    return list;
}

// Only the LfsPointer error gets a new text. Any other comes back as it was, so a read error can
// be passed through here whatever its code.
CoreError named_in_map(CoreError error, const MapFiles& files, const fs::path& path) {
    if (error.code != ErrorCode::LfsPointer) return error;
    return CoreError::coded(ErrorCode::LfsPointer, lfs_pointer_text(rel_path(files.mod_dir, path)));
}

Result<ListText> read_list_text(const MapFiles& files, const fs::path& path, std::string_view kind) {
    auto bytes = read_file(path, ReadKind::Text);
    if (!bytes) return fail(named_in_map(std::move(bytes.error()), files, path));
    return list_text_from_bytes(std::move(*bytes), kind);
}

Status check_entries_seen(const ListText& list, const ListSeen& seen, const std::vector<std::uint64_t>& indices) {
    // All indices are tested before anything else, so list.entry below stays in bounds, and an
    // index past the end gives its own message even when the stamp differs too.
    for (std::uint64_t index : indices)
        if (index >= list.size()) return fail_msg(std::string(kIndexGoneText));
    // Runs even when no indices are given, so a stale stamp refuses an empty request as well.
    if (seen.stamp != list.stamp) return fail_msg(std::string(kListChangedText));
    for (std::uint64_t index : indices) {
        const auto mark = std::ranges::find(seen.entries, index, &EntrySeen::index);
        const XmlNode entry = list.entry(index);
        // The test for a missing record must stand first, since the others read through `mark`.
        // Tag and key are compared although the stamps match: a record for index 2 that carries
        // the key of entry 1 is refused.
        if (mark == seen.entries.end() || mark->tag != entry.name() || mark->key != entry_key(entry))
            return fail_msg(std::string(kListChangedText));
    }
    return {};
}

// `text` is the whole list without a byte-order mark, as ListText holds it.
Status write_list_file(Backup& backup, const fs::path& path, std::string_view text) {
    return apply_planned_write(backup, {path, bom_kept_bytes(path, text)});
}

Result<std::string> apply_list_edits(std::string_view text, std::vector<FarmListEdit> edits) {
    // Later starts come first, so a replacement does not shift the edits still to come. At the
    // same start the longer edit goes first: with [5, 8) and an insertion at 5, the insertion then
    // ends at the limit 5 and passes, while the other way round 8 would exceed it.
    std::ranges::sort(edits, [](const FarmListEdit& a, const FarmListEdit& b) {
        return a.start != b.start ? a.start > b.start : a.end > b.end;
    });
    std::string out(text);
    // The limit is the start of the edit applied last, and at first the text's end, so an edit
    // past the end is refused too. After [10, 12), an edit [4, 10) passes and [4, 11) does not.
    std::size_t limit = text.size();
    for (const FarmListEdit& edit : edits) {
        if (edit.end > limit || edit.start > edit.end) return fail_msg(std::string(farm_list_texts.overlap));
        out.replace(edit.start, edit.end - edit.start, edit.text);
        // An insertion may share its position with the end of an earlier-placed edit only.
        limit = edit.start;
    }
    return out;
}

namespace {

// Walks the attributes of the start tag beginning at `start`, calling `visit(name, span)`;
// returns the position after the tag name.
template <class Visit>
std::size_t walk_start_tag(std::string_view text, std::size_t start, Visit&& visit) {
    // `start` is the position of "<". The scan relies on text that parse_xml has accepted, where
    // each attribute has a quoted value.
    std::size_t at = start + 1;
    while (at < text.size() && !is_space(text[at]) && text[at] != '>' && text[at] != '/') ++at;
    const std::size_t name_end = at;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        // Only a ">" or "/" between attributes ends the tag. Those inside a value are never looked
        // at, because the scan jumps from the opening quote to the closing one.
        if (at >= text.size() || text[at] == '>' || text[at] == '/') break;
        const std::size_t name_start = at;
        while (at < text.size() && text[at] != '=' && !is_space(text[at])) ++at;
        const std::string_view name = text.substr(name_start, at - name_start);
        while (at < text.size() && (is_space(text[at]) || text[at] == '=')) ++at;
        if (at >= text.size()) break;
        const char quote = text[at];
        // Looks for the same character that opened the value, so an apostrophe inside double
        // quotes does not end it.
        const std::size_t close = text.find(quote, at + 1);
        if (close == std::string_view::npos) break;
        // For <v a="1"> the span has name_start 3, value_start 6 and value_end 7, the position of
        // the closing quote.
        visit(name, AttrValueSpan{name_start, at + 1, close, quote});
        at = close + 1;
    }
    return name_end;
}

}  // namespace

// The name is compared as written in the tag, with any prefix, and the first match is kept.
std::optional<AttrValueSpan> find_attr_value(std::string_view text, const XmlNode& element, std::string_view name) {
    std::optional<AttrValueSpan> found;
    walk_start_tag(text, element.start(), [&](std::string_view attr, const AttrValueSpan& span) {
        if (!found && attr == name) found = span;
    });
    return found;
}

// Each visited attribute overwrites after_last, so the last one remains. <v a="1"/> gives 8, just
// behind the quote; <v/> has no attribute and gives 2, the end of the name.
std::size_t attr_insert_point(std::string_view text, const XmlNode& element) {
    std::optional<std::size_t> after_last;
    const std::size_t name_end = walk_start_tag(
        text, element.start(), [&](std::string_view, const AttrValueSpan& span) { after_last = span.value_end + 1; });
    return after_last.value_or(name_end);
}

void follow_nested_farm_ids(std::string_view text, const XmlNode& entry, std::string_view old_value,
                            std::string_view new_value, std::vector<FarmListEdit>& edits) {
    // Both sides are trimmed before comparing, so a nested farmId=" 1 " follows an entry that
    // moves from 1 to 3 and becomes "3", while a nested "2" stays.
    const std::string_view old_trimmed = trim_white_space(old_value);
    for (XmlNode node : entry.descendants()) {
        if (!node.is_element()) continue;
        const auto value = node.attribute("farmId");
        if (!value || trim_white_space(*value) != old_trimmed) continue;
        // The positions are in the same text as the entry's own edit, so both go into one vector
        // and are applied together.
        if (const auto span = find_attr_value(text, node, "farmId"))
            edits.push_back({span->value_start, span->value_end, std::string(new_value)});
    }
}

void to_json(nlohmann::ordered_json& json, const FarmListFile& list) {
    to_json(json, list.list);
    // Set after the list's own fields: a to_json that begins with a new object, as the one for
    // EntryView does, would drop a key set earlier.
    json["stamp"] = list.stamp;
}

Status decode_json(const nlohmann::ordered_json& json, EntrySeen& out) {
    JsonRecord record(json, "EntrySeen");
    record.required("index", out.index).required("tag", out.tag).required("key", out.key);
    return record.done();
}

// The stamp is compared as plain text in check_entries_seen, so it must come back exactly as
// to_json gave it out.
Status decode_json(const nlohmann::ordered_json& json, ListSeen& out) {
    JsonRecord record(json, "ListSeen");
    record.required("stamp", out.stamp).required("entries", out.entries);
    return record.done();
}

}  // namespace vrn
