/*
 * Turns requested changes of list entries into a new list text and writes it, or reads one entry
 * for display. The three change steps each hand change_list a plan function; change_list finds,
 * reads and checks the list, runs the plan on it and writes the planned text. Edit positions refer
 * to the text as read, so a plan gathers its edits first, and they are applied from the end of the
 * text backwards. The plan functions work on the ListText they are given and leave the file alone.
 * An index is checked against the list before its entry is fetched.
 */
#include "core/world/farms/edit.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/formats/xml/xmledit.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonread.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Members with {} are format strings and go through fmt::runtime where they are used; the others
// are sent as they stand.
constexpr struct {
    std::string_view bad_name = "\"{}\" is not a valid attribute name.";
    std::string_view farm_id = "Farm id must be 0 (common ground) to {}.";
    std::string_view entry_twice = "An entry is named twice in one edit.";
    std::string_view attr_twice = "The attribute \"{}\" is changed twice in one edit.";
    std::string_view farm_id_number = "A farm id is a number: \"{}\" is not one.";
} farm_edit_texts;

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':'; }
// The name is written into the start tag without escaping, so each character must be allowed here.
// The empty check comes first because front() needs a character. "a:b" passes; "1a" and "a b" do
// not.
bool valid_attr_name(std::string_view name) {
    return !name.empty() && is_name_start(name.front()) && std::ranges::all_of(name.substr(1), is_name_char);
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Farm ids are whole numbers; anything else in farmId is not an id the game can give a farm.
bool is_farm_id_number(std::string_view value) {
    // all_of is true for an empty range, so the empty value needs its own test. "12" passes; "-1",
    // "1.5" and " 1" are refused.
    return !value.empty() && std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
}

// Must come before list.entry(index), which looks the index up in entry_ids without a bounds
// check.
Status entry_in_range(const ListText& list, std::uint64_t index) {
    if (index >= list.size()) return fail_msg(std::string(kIndexGoneText));
    return {};
}

// The changed text must still be XML; the plan is refused otherwise.
Result<ListPlan> finish_plan(const ListText& list, std::string_view kind, std::vector<FarmListEdit> edits,
                             std::uint64_t count) {
    // The edits may come in any order, since apply_list_edits sorts them, but each must hold
    // positions in list.text.
    auto text = apply_list_edits(list.text, std::move(edits));
    if (!text) return fail(std::move(text.error()));
    if (auto reparsed = parse_xml(*text, kind); !reparsed) return fail(std::move(reparsed.error()));
    return ListPlan{std::move(*text), count};
}

// The edits of one attribute change; true when it changed something.
bool plan_attr_change(const ListText& list, const XmlNode& entry, const AttrChange& change,
                      std::vector<FarmListEdit>& edits, std::string& insertion) {
    // The span gives the raw bytes to replace, `current` the parsed value to compare with. Both
    // are needed: a value written with entities differs in the text from what it means.
    const auto span = find_attr_value(list.text, entry, change.name);
    const auto current = entry.attribute(change.name);
    if (!span || !current) {
        // Removing an attribute the entry does not have is no change and adds nothing to the
        // count.
        if (!change.value) return false;
        // New attributes are collected in one string instead of one edit each. They all belong at
        // the same position, where the order of separate insertions would not be fixed; this way
        // they keep the order of the request.
        insertion += fmt::format(" {}=\"{}\"", change.name, escape_attr_value(*change.value, '"'));
        return true;
    }
    if (!change.value) {
        // The blanks before the name go too, so no gap stays behind. In <a x="1" y="2"/> the name
        // y is at 9 and its closing quote at 13: `from` moves back to 8, bytes 8 to 13 are cut,
        // and <a x="1"/> is left.
        std::size_t from = span->name_start;
        while (from > entry.start() && is_blank(list.text[from - 1])) --from;
        edits.push_back({from, span->value_end + 1, {}});
        return true;
    }
    // An equal value makes no edit, so an entry whose changes all end here is not counted as
    // touched.
    if (*current == *change.value) return false;
    // Only the bytes between the quotes are replaced. The value is escaped for the quote character
    // the file already uses there, which may be a single quote.
    edits.push_back({span->value_start, span->value_end, escape_attr_value(*change.value, span->quote)});
    // Nested elements that held the entry's old farm id move along with it. This is reached only
    // when an existing farmId gets a different value, not when the attribute is added or removed.
    if (change.name == "farmId")
        follow_nested_farm_ids(list.text, entry, *current, escape_attr_value(*change.value, '"'), edits);
    return true;
}

// Refuses a bad request before any edit is planned. Two changes of one attribute would aim at the
// same bytes, so the request is turned down by name here instead of failing later as an overlap.
Status check_edit_request(const std::vector<EntryEdit>& edits) {
    std::set<std::uint64_t> entries;
    for (const EntryEdit& edit : edits) {
        if (!entries.insert(edit.index).second) return fail_msg(std::string(farm_edit_texts.entry_twice));
        // The views point into `edits`, which outlives the set. The set is new for each entry, so
        // two entries may both change the same attribute.
        std::set<std::string_view> names;
        for (const AttrChange& change : edit.changes) {
            if (!valid_attr_name(change.name))
                return fail_msg(fmt::format(fmt::runtime(farm_edit_texts.bad_name), change.name));
            if (!names.insert(change.name).second)
                return fail_msg(fmt::format(fmt::runtime(farm_edit_texts.attr_twice), change.name));
            // A missing value means removal and has no number to check.
            if (change.name == "farmId" && change.value && !is_farm_id_number(*change.value))
                return fail_msg(fmt::format(fmt::runtime(farm_edit_texts.farm_id_number), *change.value));
        }
    }
    return {};
}

}  // namespace

// The id is unsigned, so only the upper end needs a test: 8 passes, 9 is refused.
Status check_farm_id(std::uint32_t farm_id) {
    if (farm_id > kMaxFarmId) return fail_msg(fmt::format(fmt::runtime(farm_edit_texts.farm_id), kMaxFarmId));
    return {};
}

// Takes no ListSeen: the index is only checked against the list as it is on disk now.
Result<EntryView> read_entry_view(const MapFiles& files, std::string_view kind, std::uint64_t index) {
    auto path = find_list_path(files, kind, ListUse::Read);
    if (!path) return fail(std::move(path.error()));
    auto list = read_list_text(files, *path, kind);
    if (!list) return fail(std::move(list.error()));
    if (Status ok = entry_in_range(*list, index); !ok) return fail(std::move(ok.error()));
    const XmlNode entry = list->entry(index);
    EntryView view{std::string(kind), rel_path(files.mod_dir, *path), 1, std::string(entry.name()), {}, 0};
    view.line += static_cast<std::uint64_t>(std::count(list->text.begin(), list->text.begin() + entry.start(), '\n'));
    for (const XmlAttribute& attr : entry.attributes()) view.attrs.emplace_back(attr.name, attr.value);
    // Counts element children only, by walking them; text and comments between them do not count.
    for ([[maybe_unused]] XmlNode child : entry.child_elements()) ++view.children;
    return view;
}

// All edits of all entries go into one vector and are applied together. Applying them entry by
// entry would shift the positions that the parsed nodes still refer to.
Result<ListPlan> plan_entry_edits(const ListText& list, std::string_view kind, const std::vector<EntryEdit>& edits) {
    if (Status ok = check_edit_request(edits); !ok) return fail(std::move(ok.error()));
    std::vector<FarmListEdit> text_edits;
    std::uint64_t changed = 0;
    for (const EntryEdit& edit : edits) {
        if (Status ok = entry_in_range(list, edit.index); !ok) return fail(std::move(ok.error()));
        const XmlNode entry = list.entry(edit.index);
        std::string insertion;
        bool touched = false;
        // plan_attr_change stands to the left of || so that it runs for each change. With
        // `touched` first, the changes after the first effective one would be skipped.
        for (const AttrChange& change : edit.changes)
            touched = plan_attr_change(list, entry, change, text_edits, insertion) || touched;
        if (!insertion.empty()) {
            // The point is taken from the unchanged text, so it may lie right behind an attribute
            // that this edit removes. The two edits then touch without overlapping, which
            // apply_list_edits accepts.
            const std::size_t at = attr_insert_point(list.text, entry);
            text_edits.push_back({at, at, std::move(insertion)});
        }
        // Counts entries, not attributes: three changes in one entry add 1.
        if (touched) ++changed;
    }
    return finish_plan(list, kind, std::move(text_edits), changed);
}

namespace {

// The bytes an entry's removal takes: its whole line when it stands alone on it.
FarmListEdit removal_of(std::string_view text, std::size_t start, std::size_t end) {
    // With start at 0, start - 1 would wrap to the largest size, so that case is taken out first.
    // No line break found means the entry is on the first line.
    const std::size_t newline = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const bool alone =
        std::ranges::all_of(text.substr(line_start, start - line_start), [](char c) { return is_blank(c); });
    // Only spaces and tabs are skipped, so at most one line break is taken and blank lines after
    // the entry stay.
    std::size_t after = end;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    std::size_t stop = end;
    if (text.substr(after).starts_with("\r\n"))
        stop = after + 2;
    else if (after < text.size() && text[after] == '\n')
        stop = after + 1;
    // In "<r>\n  <a/>\n</r>" the entry spans 6 to 10, its line starts at 4 and the line break ends
    // at 11. Cutting [4, 11) leaves "<r>\n</r>".
    return {alone ? line_start : start, stop, {}};
}

}  // namespace

// Cuts the entries out of a copy of the text one after another, instead of going through
// apply_list_edits.
Result<ListPlan> plan_entry_removal(const ListText& list, std::string_view kind,
                                    const std::vector<std::uint64_t>& indices) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::uint64_t index : indices) {
        if (Status ok = entry_in_range(list, index); !ok) return fail(std::move(ok.error()));
        spans.emplace_back(list.entry(index).start(), list.entry(index).end());
    }
    // Last entry first, so that a cut does not move the entries still to be cut. Sorting also puts
    // equal spans side by side, which unique needs to drop an index given twice.
    std::ranges::sort(spans, std::greater<>{});
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    std::string text = list.text;
    for (const auto& [start, end] : spans) {
        // Looks at the text as already cut, not at list.text, so later entries removed from the
        // same line are gone by now.
        const FarmListEdit cut = removal_of(text, start, end);
        text.erase(cut.start, cut.end - cut.start);
    }
    if (auto reparsed = parse_xml(text, kind); !reparsed) return fail(std::move(reparsed.error()));
    // Counts distinct entries: the indices 3, 3, 5 give 2.
    return ListPlan{std::move(text), spans.size()};
}

Result<ListPlan> plan_farm_set(const ListText& list, std::string_view kind, std::vector<std::uint64_t> indices,
                               std::uint32_t farm_id) {
    if (Status ok = check_farm_id(farm_id); !ok) return fail(std::move(ok.error()));
    // A repeated index would plan two edits of the same bytes, and apply_list_edits would refuse
    // the whole change.
    std::ranges::sort(indices);
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    const std::string value = std::to_string(farm_id);
    std::vector<FarmListEdit> edits;
    for (std::uint64_t index : indices) {
        if (Status ok = entry_in_range(list, index); !ok) return fail(std::move(ok.error()));
        const XmlNode entry = list.entry(index);
        const auto span = find_attr_value(list.text, entry, "farmId");
        // An entry without farmId has no old id for nested elements to match, so only the
        // attribute is added.
        if (!span) {
            const std::size_t at = attr_insert_point(list.text, entry);
            edits.push_back({at, at, fmt::format(" farmId=\"{}\"", value)});
            continue;
        }
        // Replaced even when the id is already the wanted one, so the count is the number of
        // distinct entries asked for, not of those that differed. The value is all digits and
        // needs no escaping.
        edits.push_back({span->value_start, span->value_end, value});
        follow_nested_farm_ids(list.text, entry, entry.attribute("farmId").value_or(""), value, edits);
    }
    return finish_plan(list, kind, std::move(edits), indices.size());
}

namespace {

// Finds, reads and checks the list, plans the change and writes it through the backup.
template <class Plan>
Result<std::uint64_t> change_list(const MapFiles& files, Backup& backup, std::string_view kind,
                                  const std::vector<std::uint64_t>& indices, const ListSeen& seen, bool write_unchanged,
                                  Plan&& plan) {
    auto path = find_list_path(files, kind, ListUse::Change);
    if (!path) return fail(std::move(path.error()));
    auto list = read_list_text(files, *path, kind);
    if (!list) return fail(std::move(list.error()));
    // Checked on the list just read, before planning, so a plan never runs on entries other than
    // those the user saw.
    if (Status ok = check_entries_seen(*list, seen, indices); !ok) return fail(std::move(ok.error()));
    Result<ListPlan> planned = plan(*list);
    if (!planned) return fail(std::move(planned.error()));
    // Only edit_entries passes false for write_unchanged. The other two steps write the planned
    // text whatever the count.
    if (!write_unchanged && planned->count == 0) return std::uint64_t{0};
    if (Status ok = write_list_file(backup, *path, planned->text); !ok) return fail(std::move(ok.error()));
    return planned->count;
}

}  // namespace

Result<std::uint64_t> edit_entries(const MapFiles& files, Backup& backup, std::string_view kind,
                                   const std::vector<EntryEdit>& edits, const ListSeen& seen) {
    // The seen check needs the bare indices. An index given twice passes it and is refused in
    // check_edit_request.
    std::vector<std::uint64_t> indices;
    for (const EntryEdit& edit : edits) indices.push_back(edit.index);
    return change_list(files, backup, kind, indices, seen, false,
                       [&](const ListText& list) { return plan_entry_edits(list, kind, edits); });
}

Result<std::uint64_t> remove_entries(const MapFiles& files, Backup& backup, std::string_view kind,
                                     const std::vector<std::uint64_t>& indices, const ListSeen& seen) {
    return change_list(files, backup, kind, indices, seen, true,
                       [&](const ListText& list) { return plan_entry_removal(list, kind, indices); });
}

Result<std::uint64_t> set_entries_farm(const MapFiles& files, Backup& backup, std::string_view kind,
                                       const std::vector<std::uint64_t>& indices, std::uint32_t farm_id,
                                       const ListSeen& seen) {
    // plan_farm_set checks the id as well; here it is refused before the list is looked for or
    // read.
    if (Status ok = check_farm_id(farm_id); !ok) return fail(std::move(ok.error()));
    return change_list(files, backup, kind, indices, seen, true,
                       [&](const ListText& list) { return plan_farm_set(list, kind, indices, farm_id); });
}

void to_json(nlohmann::ordered_json& json, const EntryView& view) {
    json = nlohmann::ordered_json::object();
    json["kind"] = view.kind;
    json["file"] = view.file;
    json["line"] = view.line;
    json["tag"] = view.tag;
    // Made an array first, so an entry without attributes gives [] and not null. On an array,
    // push_back({name, value}) appends a two-element array, which keeps the attributes in file
    // order.
    json["attrs"] = nlohmann::ordered_json::array();
    for (const auto& [name, value] : view.attrs) json["attrs"].push_back({name, value});
    json["children"] = view.children;
}

// Takes the shape only; check_edit_request judges the name and the farm id.
Status decode_json(const nlohmann::ordered_json& json, AttrChange& out) {
    JsonRecord record(json, "AttrChange");
    record.required("name", out.name).required("value", out.value);
    return record.done();
}

Status decode_json(const nlohmann::ordered_json& json, EntryEdit& out) {
    JsonRecord record(json, "EntryEdit");
    record.required("index", out.index).required("changes", out.changes);
    return record.done();
}

}  // namespace vrn
