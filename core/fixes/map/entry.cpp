#include "core/fixes/map/entry.hpp"

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "core/base/fileops.hpp"
#include "core/base/nametaken.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/map/desc.hpp"
#include "core/checks/map/refs.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/change.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListDeclaration = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)";
constexpr std::string_view kEntryOutsideMod = "{} lies outside the mod folder, so the app does not change it.";

constexpr std::string_view kClassNameLine = "className=\"Mission00\"";
constexpr std::string_view kTitleLine = "the mod's <title>";
constexpr std::string_view kIconLine = "the mod's <iconFilename>";
constexpr std::string_view kListAddedLine = "{} with an empty list of {}";
constexpr std::string_view kListCreatedLine = "{} created as an empty list of {}";

enum class WorkKind : std::uint8_t { ClassName, DefaultList, Title, Icon };

// One thing an entry needs, in the order the fix takes them.
struct EntryWork {
    std::size_t entry = 0;  // index among the map entries
    WorkKind kind = WorkKind::ClassName;
    std::size_t list = 0;  // DefaultList: row of kDefaultListKinds
    auto operator<=>(const EntryWork&) const = default;
};
using WorkSet = std::set<EntryWork>;
using ExistsTest = std::function<bool(const fs::path&)>;

// Where the question fails, something counts as there: no file is made over what could not be seen.
bool something_at(const fs::path& path) {
    fs::file_type type = fs::file_type::none;
    return file_ops().entry_type(path, type) || type != fs::file_type::not_found;
}

bool attribute_blank(const XmlNode& entry, std::string_view name) {
    return trim_white_space(entry.attribute(name).value_or("")).empty();
}

// Copying the mod's title or icon only cures an entry when the mod's own element holds text.
bool needs_copy_from_mod(const XmlNode& root, const XmlNode& entry, std::string_view name) {
    return !has_child_text(entry, name) && has_child_text(root, name);
}

void append_entry_work(const XmlNode& root, const XmlNode& entry, std::size_t index, std::vector<EntryWork>& work) {
    if (!has_valid_class_name(entry)) work.push_back({index, WorkKind::ClassName, 0});
    for (std::size_t row = 0; row < kDefaultListKinds.size(); ++row) {
        if (attribute_blank(entry, kDefaultListKinds[row].attribute))
            work.push_back({index, WorkKind::DefaultList, row});
    }
    if (needs_copy_from_mod(root, entry, "title")) work.push_back({index, WorkKind::Title, 0});
    if (needs_copy_from_mod(root, entry, "iconFilename")) work.push_back({index, WorkKind::Icon, 0});
}

// What is still to do in the document, entry by entry, leaving out the work already settled.
std::vector<EntryWork> pending_work(const XmlDocument& doc, const WorkSet& settled) {
    std::vector<EntryWork> all;
    const std::vector<XmlNode> entries = map_entries(doc.root());
    for (std::size_t i = 0; i < entries.size(); ++i) append_entry_work(doc.root(), entries[i], i, all);
    std::vector<EntryWork> pending;
    for (const EntryWork& work : all) {
        if (!settled.contains(work)) pending.push_back(work);
    }
    return pending;
}

// The file a default list attribute names when it is not there and may be created inside the mod.
// A file there in another letter case is the one meant: a new one beside it would leave two that
// Windows cannot tell apart.
std::optional<fs::path> missing_list_file(ModFileCase& case_files, const XmlNode& entry, const DefaultListKind& kind,
                                          const ExistsTest& exists) {
    const fs::path& mod_dir = case_files.mod_dir;
    const auto value = entry.attribute(kind.attribute);
    if (!value) return std::nullopt;
    const auto path = resolve_local_ref(mod_dir, *value);
    if (!path) return std::nullopt;
    const fs::path normal = path->lexically_normal();
    if (exists(normal) || other_case_file_at(case_files, normal, false)) return std::nullopt;
    return normal;
}

std::vector<MapEntryChange> plan_lines(const XmlNode& root, const fs::path& mod_dir, const ExistsTest& exists) {
    std::vector<MapEntryChange> lines;
    ModFileCase case_files{mod_dir, std::nullopt};
    for (const XmlNode& entry : map_entries(root)) {
        const std::string id(entry.attribute("id").value_or(""));
        const auto add = [&](std::string text) { lines.push_back({id, std::move(text)}); };
        if (!has_valid_class_name(entry)) add(std::string(kClassNameLine));
        if (needs_copy_from_mod(root, entry, "title")) add(std::string(kTitleLine));
        if (needs_copy_from_mod(root, entry, "iconFilename")) add(std::string(kIconLine));
        for (const DefaultListKind& kind : kDefaultListKinds) {
            if (attribute_blank(entry, kind.attribute))
                add(fmt::format(kListAddedLine, kind.attribute, kind.word));
            else if (const auto path = missing_list_file(case_files, entry, kind, exists))
                add(fmt::format(kListCreatedLine, rel_path(mod_dir, *path), kind.word));
        }
    }
    return lines;
}

std::string empty_list_text(std::string_view root_element, std::string_view line_ending) {
    return fmt::format("{}{}<{}>{}</{}>{}", kListDeclaration, line_ending, root_element, line_ending, root_element,
                       line_ending);
}

// ---- the fix, worked out in memory ----

struct EntryFix {
    const MapFiles& files;
    std::string text;  // modDesc.xml as it now stands
    XmlDocument doc;   // parsed from `text`
    std::string line_ending;
    WorkSet settled;                        // work dropped because its change did nothing or did not help
    std::vector<PlannedWrite> new_lists;    // list files the changes to modDesc.xml point at
    std::vector<PlannedWrite> named_lists;  // missing list files the entries name
    std::set<fs::path> planned;             // paths of both
    std::size_t edits = 0;

    bool taken(const fs::path& path) const { return planned.contains(path) || name_taken(path); }
};

struct Edit {
    std::string text;
    std::optional<PlannedWrite> new_list;
};

// A name for a new list file in the folder: "<root>.xml", else "<root>2.xml", "<root>3.xml", ...
fs::path free_list_path(const EntryFix& fix, const fs::path& folder, std::string_view root_element) {
    fs::path path = (folder / utf8_path(fmt::format("{}.xml", root_element))).lexically_normal();
    for (unsigned n = 2; fix.taken(path); ++n)
        path = (folder / utf8_path(fmt::format("{}{}.xml", root_element, n))).lexically_normal();
    return path;
}

// A new empty list beside the map XML, and the attribute pointing at it.
std::optional<Edit> new_list_edit(const EntryFix& fix, const XmlNode& entry, const DefaultListKind& kind) {
    const fs::path& map_xml = fix.files.map_xml;
    const fs::path folder = map_xml.has_parent_path() ? map_xml.parent_path() : fix.files.mod_dir;
    const fs::path path = free_list_path(fix, folder, kind.root_element);
    if (!inside_mod_dir(fix.files, path)) return std::nullopt;
    return Edit{set_attribute(fix.text, entry.start(), kind.attribute, rel_path(fix.files.mod_dir, path)),
                PlannedWrite{path, empty_list_text(kind.root_element, fix.line_ending)}};
}

// The mod's own element copied into the entry, in place of the entry's empty one when it has one.
Edit copy_from_mod_edit(const EntryFix& fix, const XmlNode& entry, std::string_view name) {
    const XmlNode source = child_named(fix.doc.root(), name);
    const std::string copy = fix.text.substr(source.start(), source.end() - source.start());
    const XmlNode own = child_named(entry, name);
    if (!own) return {insert_child_node(fix.text, entry, copy), std::nullopt};
    std::string text = fix.text;
    text.replace(own.start(), own.end() - own.start(), copy);
    return {std::move(text), std::nullopt};
}

std::optional<Edit> edit_for(const EntryFix& fix, const EntryWork& work) {
    const XmlNode entry = map_entries(fix.doc.root()).at(work.entry);
    switch (work.kind) {
        case WorkKind::ClassName:
            return Edit{set_attribute(fix.text, entry.start(), "className", kDefaultClassName), std::nullopt};
        case WorkKind::DefaultList: return new_list_edit(fix, entry, kDefaultListKinds.at(work.list));
        case WorkKind::Title: return copy_from_mod_edit(fix, entry, "title");
        case WorkKind::Icon: return copy_from_mod_edit(fix, entry, "iconFilename");
    }
    return std::nullopt;
}

// Takes the work's edit when it changes the text and leaves less to do than before.
bool try_edit(EntryFix& fix, const EntryWork& work, std::size_t pending_before) {
    auto edit = edit_for(fix, work);
    if (!edit || edit->text == fix.text) return false;
    auto doc = parse_xml(edit->text, kModDescFile);
    if (!doc || pending_work(*doc, fix.settled).size() >= pending_before) return false;
    fix.text = std::move(edit->text);
    fix.doc = std::move(*doc);
    if (edit->new_list) {
        fix.planned.insert(edit->new_list->path);
        fix.new_lists.push_back(std::move(*edit->new_list));
    }
    ++fix.edits;
    return true;
}

// One change at a time on the text as it stands. Each round either takes a change that leaves
// less to do or settles one piece of work, so the rounds end.
void make_entry_edits(EntryFix& fix) {
    for (;;) {
        const std::vector<EntryWork> pending = pending_work(fix.doc, fix.settled);
        if (pending.empty()) return;
        if (!try_edit(fix, pending.front(), pending.size())) fix.settled.insert(pending.front());
    }
}

void plan_named_lists(EntryFix& fix) {
    const ExistsTest taken = [&](const fs::path& path) { return fix.taken(path); };
    ModFileCase case_files{fix.files.mod_dir, std::nullopt};
    for (const XmlNode& entry : map_entries(fix.doc.root())) {
        for (const DefaultListKind& kind : kDefaultListKinds) {
            const auto path = missing_list_file(case_files, entry, kind, taken);
            if (!path || !inside_mod_dir(fix.files, *path)) continue;
            fix.planned.insert(*path);
            fix.named_lists.push_back({*path, empty_list_text(kind.root_element, fix.line_ending)});
        }
    }
}

}  // namespace

std::vector<MapEntryChange> plan_map_entry_fix(const MapFiles& files) {
    const auto doc = read_xml_once(moddesc_path(files.mod_dir), kModDescFile);
    if (!doc) return {};
    return plan_lines((*doc)->root(), files.mod_dir, something_at);
}

Result<MapEntryFixResult> apply_map_entry_fix(const MapFiles& files, Backup& backup) {
    const fs::path moddesc = moddesc_path(files.mod_dir);
    if (!inside_mod_dir(files, moddesc)) return fail_msg(fmt::format(kEntryOutsideMod, kModDescFile));
    auto read = read_text_doc(moddesc);
    if (!read) return fail(std::move(read.error()));
    auto doc = parse_xml(read->text, kModDescFile);
    if (!doc) return fail(std::move(doc.error()));

    // Plan: every change and every new file, before anything is recorded or written.
    EntryFix fix{files, read->text, std::move(*doc), std::string(text_line_ending(read->text)), {}, {}, {}, {}, 0};
    make_entry_edits(fix);
    plan_named_lists(fix);
    std::vector<PlannedWrite> writes = std::move(fix.new_lists);
    if (fix.edits > 0) {
        auto bytes = encode_text_doc(*read, fix.text, kModDescFile);
        if (!bytes) return fail(std::move(bytes.error()));
        writes.push_back({moddesc, std::move(*bytes)});
    }
    writes.insert(writes.end(), fix.named_lists.begin(), fix.named_lists.end());

    // Apply: each file recorded in the backup before it is written.
    if (Status written = apply_planned_writes(backup, writes); !written) return fail(std::move(written.error()));
    return MapEntryFixResult{fix.edits + fix.named_lists.size(),
                             plan_lines(fix.doc.root(), files.mod_dir, something_at)};
}

FixPlanStep plan_step_map_entry(const MapFiles& files, const FixPlanning&) {
    std::vector<FixNote> items;
    for (const auto& change : plan_map_entry_fix(files))
        items.push_back({"modDesc.xml", fmt::format("map {}: {}", change.id, change.text)});
    return fix_plan_step(kFixMapEntry, std::move(items));
}

Result<FixDone> run_step_map_entry(const MapRun& run) {
    auto fixed = apply_map_entry_fix(run.files, run.backup);
    if (!fixed) return fail(std::move(fixed.error()));
    return done_counting(fixed->changes,
                         fmt::format("{} added to modDesc.xml", plural_count(fixed->changes, "missing part")));
}

}  // namespace vrn
