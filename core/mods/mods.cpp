/*
 * Finds which other mods a map folder needs, from declared dependencies in the descriptor and from
 * references inside its .xml and .i3d files, and edits those files to drop or declare such mods.
 * Names are compared through one lower-case key throughout, and references are located by byte
 * offset, so an offset holds only for the exact text it was taken from. Edits are built in memory
 * as planned writes and parsed again; the two functions that take a Backup then apply them. A plan
 * that fails therefore leaves the folder untouched.
 */
#include "core/mods/mods.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view no_mods_selected_text = "No mods selected.";
constexpr std::string_view nothing_refers_text = "Nothing in the map refers to the selected mods any more.";
// Placeholders are the file's path and the counted references, in that order; references_left_text
// takes the same two.
constexpr std::string_view not_a_list_text =
    "{}: {} - not a list of placeables, vehicles, items or store items, so it was left alone";
constexpr std::string_view references_left_text = "{}: {} outside the entries that were removed";
constexpr std::string_view not_a_mod_name_text =
    "\"{}\" is not a mod name: a mod is named like its zip, without .zip (FS25_Something).";

// Root element names whose direct children may be removed as whole entries. The comparison is
// exact, letter case included, so a root named "Items" is not taken for a default list.
constexpr std::array<std::string_view, 6> kDefaultListRoots = {"items",      "vehicles",   "handTools",
                                                               "placeables", "storeItems", "careerVehicles"};

// Characters a declared mod name may not hold besides white space.
constexpr std::string_view kBadNameChars = "<>&\"'/\\";

// Unicode white space spelled out, since the engine's \s is ASCII only.
#define VRN_UNICODE_SPACE \
    "[\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

// Group 1 is the name after $moddir$, group 2 the value of modName; one match fills just one of
// them. The slash after $moddir$ is optional, and the name stops at the first character outside
// letters, digits, underscore and hyphen: "$moddir$FS25_A/x.xml" and "$moddir$/FS25_A/x.xml" both
// give FS25_A. Built once, on first use.
const RE2& reference_pattern() {
    // The word boundary before "modName" is checked by hand (Unicode word characters).
    static const RE2 re("\\$moddir\\$/?([A-Za-z0-9_\\-]+)|modName" VRN_UNICODE_SPACE "*=" VRN_UNICODE_SPACE
                        "*\"([A-Za-z0-9_\\-]+)\"");
    return re;
}

bool contains(std::string_view bytes, std::string_view what) { return bytes.find(what) != std::string_view::npos; }

bool is_default_list_root(std::string_view name) {
    return std::find(kDefaultListRoots.begin(), kDefaultListRoots.end(), name) != kDefaultListRoots.end();
}

// Counts mentions, not mods: a text that names one selected mod three times gives 3. The keys must
// come from mod_key, or nothing matches.
std::size_t count_selected(std::string_view text, const std::set<std::string>& keys) {
    std::size_t n = 0;
    for (const ModReference& r : mod_references(text)) {
        if (keys.contains(mod_key(r.name))) ++n;
    }
    return n;
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        if (is_white_space(decode_utf8(text, i, len))) return true;
        // A decoded length of zero still moves on by one byte, so the loop ends whatever the bytes
        // are.
        i += len == 0 ? 1 : len;
    }
    return false;
}

}  // namespace

// Splits a file into the blanks before its declaration, the text to edit, and the encoding facts
// needed to write it back. Offsets found later count from the start of `text`, not from the start
// of the file.
Result<EditText> read_edit_text(const fs::path& path) {
    auto doc = read_text_doc(path);
    if (!doc) return fail(std::move(doc.error()));
    EditText out;
    // The XML reader refuses blanks before the declaration; keep them aside, write them back.
    const std::size_t ws = leading_white_space(doc->text);
    // Blanks are set aside only when a declaration follows them; in front of any other content
    // they stay part of the text, and `lead` stays empty.
    if (ws > 0 && std::string_view(doc->text).substr(ws).starts_with("<?xml")) {
        out.lead = doc->text.substr(0, ws);
        doc->text.erase(0, ws);
    }
    out.text = std::move(doc->text);
    out.form.bom = doc->bom;
    out.form.latin1 = doc->latin1;
    return out;
}

// The counterpart of read_edit_text: puts the lead back in front and encodes with the byte order
// mark and Latin-1 flags the file was read with. It fails when the text can't be encoded in that
// form, and it only builds the bytes, it doesn't write them.
Result<PlannedWrite> planned_edit_write(const fs::path& path, const EditText& read, std::string_view text) {
    std::string whole = read.lead;
    whole += text;
    auto bytes = encode_text_doc(read.form, whole, path_display(path));
    if (!bytes) return fail(std::move(bytes.error()));
    return PlannedWrite{path, std::move(*bytes)};
}

// The one form in which mod names are compared, so "FS25_A" and "fs25_a" are the same mod. Sets
// and maps of mods here are keyed by it, while the spelling as found is kept for display.
std::string mod_key(std::string_view name) { return to_lower_unicode(name); }

// Lists each reference in text order, repeats included, ignoring those inside XML comments.
// Callers compare the offsets with element positions in the uncommented original, so
// strip_xml_comments has to keep the text's length: if it shortened the text, the wrong entries
// would be cut.
std::vector<ModReference> mod_references(std::string_view text) {
    std::vector<ModReference> out;
    const std::string blanked = strip_xml_comments(text);
    const RE2& re = reference_pattern();
    re2::StringPiece input(blanked);
    std::array<re2::StringPiece, 3> groups;
    std::size_t pos = 0;
    while (pos <= blanked.size() &&
           re.Match(input, pos, blanked.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
        const auto start = static_cast<std::size_t>(groups[0].data() - blanked.data());
        const std::size_t end = start + groups[0].size();
        // RE2 leaves the data pointer of a group that took no part in the match null, which tells
        // the two alternatives apart.
        if (groups[1].data() != nullptr) {
            out.push_back({start, std::string(groups[1].data(), groups[1].size())});
        } else if (!word_char_before(blanked, start)) {
            out.push_back({start, std::string(groups[2].data(), groups[2].size())});
        }
        // Goes on behind the whole match, also when it was rejected because modName was only the
        // tail of a longer word. The other branch keeps the loop moving should a match ever be
        // empty.
        pos = end > start ? end : start + 1;
    }
    return out;
}

// Gathers the .xml and .i3d files that may hold references, the extension taken in any letter
// case. Only a failed folder listing is an error; a single file that can't be read or decoded is
// passed over.
Result<std::vector<ModRefFile>> read_mod_reference_files(const fs::path& folder) {
    auto index = list_files(folder);
    if (!index) return fail(std::move(index.error()));
    std::vector<ModRefFile> out;
    for (const ListedFile& f : index->files) {
        const std::string lower = ascii_lower(f.path);
        if (!lower.ends_with(".xml") && !lower.ends_with(".i3d")) continue;
        const fs::path full = folder / utf8_path(f.path);
        auto bytes = read_file(full, ReadKind::Text);
        // Both markers searched for below are eight bytes long, so a shorter file can hold
        // neither.
        if (!bytes || bytes->size() < 8) continue;
        if (!contains(*bytes, "$moddir$") && !contains(*bytes, "modName=")) continue;
        // The cheap look at the raw bytes comes first; only files that pass are read again in the
        // decoded form that edits need.
        auto text = read_edit_text(full);
        if (!text) continue;
        out.push_back({f.path, std::move(*text)});
    }
    return out;
}

// Returns each <dependency> with its trimmed name and the span of the element, so a caller can cut
// it out. Duplicates are kept, each with its own span. A descriptor that doesn't parse gives an
// empty list, the same as one without dependencies, so callers that must tell the two apart have
// to parse it themselves.
std::vector<DeclaredDependency> read_declared_dependencies(std::string_view moddesc_text) {
    std::vector<DeclaredDependency> out;
    auto doc = parse_xml(moddesc_text, kModDescFileName);
    if (!doc) return out;
    for (XmlNode deps : child_elements_named(doc->root(), "dependencies")) {
        for (XmlNode dep : child_elements_named(deps, "dependency")) {
            const auto text = dep.text();
            if (!text) continue;
            const std::string_view name = trim_white_space(*text);
            if (name.empty()) continue;
            out.push_back({std::string(name), dep.start(), dep.end()});
        }
    }
    return out;
}

namespace {

std::vector<std::size_t> selected_offsets(std::string_view text, const std::set<std::string>& keys) {
    std::vector<std::size_t> offsets;
    for (const ModReference& r : mod_references(text)) {
        if (keys.contains(mod_key(r.name))) offsets.push_back(r.offset);
    }
    return offsets;
}

// The child elements of the list that hold one of the offsets, appended in document order.
void add_entries_holding(XmlNode list, const std::vector<std::size_t>& offsets, std::vector<EntrySpan>& spans) {
    for (XmlNode entry : list.child_elements()) {
        const std::size_t start = entry.start();
        const std::size_t end = entry.end();
        // The end is exclusive: an entry spanning 100 to 180 holds offsets 100 and 179, but not
        // 180. An entry with several selected references is still added once, which keeps the
        // spans free of overlaps.
        if (std::any_of(offsets.begin(), offsets.end(), [&](std::size_t o) { return start <= o && o < end; })) {
            spans.push_back({start, end});
        }
    }
}

}  // namespace

// No value means the text doesn't parse or its root is not a default list. An empty vector means
// it is such a list, but no direct child holds a selected reference, for instance because the
// reference sits on the root itself.
std::optional<std::vector<EntrySpan>> find_list_entries(std::string_view text, const std::set<std::string>& keys) {
    auto doc = parse_xml(text, "xml");
    if (!doc) return std::nullopt;
    const XmlNode root = doc->root();
    if (!is_default_list_root(root.name())) return std::nullopt;
    std::vector<EntrySpan> spans;
    add_entries_holding(root, selected_offsets(text, keys), spans);
    return spans;
}

// Does the same for the descriptor, looking only at the children of its <storeItems> elements.
// Here no value means just that the text doesn't parse.
std::optional<std::vector<EntrySpan>> find_descriptor_entries(std::string_view moddesc_text,
                                                              const std::set<std::string>& keys) {
    auto doc = parse_xml(moddesc_text, kModDescFileName);
    if (!doc) return std::nullopt;
    const std::vector<std::size_t> offsets = selected_offsets(moddesc_text, keys);
    std::vector<EntrySpan> spans;
    for (XmlNode list : child_elements_named(doc->root(), "storeItems")) add_entries_holding(list, offsets, spans);
    return spans;
}

// Returns the key under which the mod is recorded, adding the record if needed. An existing record
// is left as it is, so the first spelling met is the one shown and the mod folders are searched
// once per mod.
std::string ensure_mod_record(std::map<std::string, RequiredMod>& records, const std::vector<fs::path>& mods_dirs,
                              std::string_view name) {
    std::string key = mod_key(name);
    if (records.contains(key)) return key;
    std::optional<bool> installed;
    // Three outcomes: without any mods folder `installed` stays unset, meaning unknown; otherwise
    // it is false until a descriptor or a zip is found in one of them.
    if (!mods_dirs.empty()) {
        installed = false;
        // A declared name is outside input: one that is a path of its own names no mod.
        const bool plain = name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
                           name.find('\0') == std::string_view::npos;
        for (const fs::path& dir : mods_dirs) {
            if (!plain) break;
            // Found as Windows finds them, whatever the letter case of the folder, zip or descriptor.
            if (find_moddesc(path_as_found(dir, name)) ||
                path_is_file(path_as_found(dir, std::string(name) + ".zip"))) {
                installed = true;
                break;
            }
        }
    }
    RequiredMod mod;
    mod.name = std::string(name);
    mod.installed = installed;
    records.emplace(key, std::move(mod));
    return key;
}

Result<std::vector<RequiredMod>> list_required_mods(const fs::path& folder, std::string_view own_mod_name,
                                                    const std::vector<fs::path>& mods_dirs) {
    auto desc = read_text(moddesc_path(folder));
    if (!desc) return fail(std::move(desc.error()));
    std::map<std::string, RequiredMod> records;
    // Declared mods go in first, so their spelling in the descriptor wins over the one used in
    // references, and a mod that is declared but not referenced is listed too.
    for (const DeclaredDependency& dep : read_declared_dependencies(*desc)) {
        records[ensure_mod_record(records, mods_dirs, dep.name)].declared = true;
    }
    auto files = read_mod_reference_files(folder);
    if (!files) return fail(std::move(files.error()));
    for (const ModRefFile& file : *files) {
        // Grouped by key within the file, so a mod gets one line per file however often it is
        // mentioned. Three references spelled FS25_A, fs25_a and FS25_A become a single item with
        // the name FS25_A and the count 3.
        std::map<std::string, std::pair<std::string, std::uint64_t>> per_file;
        for (const ModReference& r : mod_references(file.text.text)) {
            if (iequals_ascii(r.name, own_mod_name)) continue;
            auto [it, added] = per_file.try_emplace(mod_key(r.name), r.name, 0);
            ++it->second.second;
        }
        // The descriptor's own store entries go with the mod, as the entries of a default list do.
        const bool descriptor = iequals_ascii(file.path, kModDescFileName);
        for (const auto& [key, found] : per_file) {
            // Searched with one key at a time, so an entry that refers to two mods counts for both
            // of them.
            const auto entries =
                descriptor ? find_descriptor_entries(file.text.text, {key}) : find_list_entries(file.text.text, {key});
            const std::uint64_t n_entries = entries ? entries->size() : 0;
            // For the descriptor a value only says that it parsed, so the number of entries
            // decides. For other files a value already says that the root is a default list.
            const bool removable = descriptor ? n_entries > 0 : entries.has_value();
            RequiredMod& mod = records[ensure_mod_record(records, mods_dirs, found.first)];
            mod.references += found.second;
            mod.entries += n_entries;
            mod.files.push_back({file.path, found.second, n_entries, removable});
        }
    }
    std::vector<RequiredMod> out;
    out.reserve(records.size());
    for (auto& [key, mod] : records) out.push_back(std::move(mod));
    std::stable_sort(out.begin(), out.end(),
                     [](const RequiredMod& a, const RequiredMod& b) { return mod_key(a.name) < mod_key(b.name); });
    return out;
}

// Counts distinct mods without building records or looking for installed ones. The caller supplies
// the files to search, and anything unreadable, the descriptor included, adds nothing. A mod
// declared as FS25_A and referenced as fs25_a counts once.
std::size_t count_required_mods(const fs::path& folder, std::string_view own_mod_name,
                                const std::vector<fs::path>& paths) {
    std::set<std::string> keys;
    if (auto desc = read_text(moddesc_path(folder))) {
        for (const DeclaredDependency& dep : read_declared_dependencies(*desc)) keys.insert(mod_key(dep.name));
    }
    for (const fs::path& path : paths) {
        auto text = read_text(path);
        if (!text) continue;
        for (const ModReference& r : mod_references(*text)) keys.insert(mod_key(r.name));
    }
    // Taken out after everything is gathered, so the map's own name doesn't count whether it was
    // declared or referenced.
    keys.erase(mod_key(own_mod_name));
    return keys.size();
}

namespace {

// Blank names drop out and spellings that differ only in case fall together, so the result can be
// empty even when names were given.
std::set<std::string> selected_mod_keys(const std::vector<std::string>& names) {
    std::set<std::string> selection;
    for (const std::string& name : names) {
        const std::string_view t = trim_white_space(name);
        if (!t.empty()) selection.insert(mod_key(t));
    }
    return selection;
}

// The default lists (every candidate file but the descriptor) without their entries that refer to
// the selected mods. Files that are no default list, or keep references outside those entries,
// are named in `removal.result.left`.
Status plan_list_edits(const fs::path& folder, const std::set<std::string>& selection, RequiredModsRemoval& removal) {
    auto files = read_mod_reference_files(folder);
    if (!files) return fail(std::move(files.error()));
    RemovedMods& result = removal.result;
    for (const ModRefFile& file : *files) {
        if (iequals_ascii(file.path, kModDescFileName)) continue;  // the descriptor is planned on its own
        const std::size_t n = count_selected(file.text.text, selection);
        if (n == 0) continue;
        const auto spans = find_list_entries(file.text.text, selection);
        if (!spans || spans->empty()) {
            result.left.push_back(fmt::format(not_a_list_text, file.path, plural_count(n, "reference")));
            continue;
        }
        std::string edited = file.text.text;
        // The spans are siblings in document order, so cutting from the back keeps the earlier
        // offsets valid. With spans 100 to 150 and 200 to 260, cutting the first one first would
        // move the second to 150.
        for (auto it = spans->rbegin(); it != spans->rend(); ++it) edited = remove_span(edited, it->start, it->end);
        // If the cut text no longer parses, the whole plan fails, not just this file.
        if (auto parsed = parse_xml(edited, file.path); !parsed) return fail(std::move(parsed.error()));
        if (const std::size_t m = count_selected(edited, selection); m > 0) {
            result.left.push_back(fmt::format(references_left_text, file.path, plural_count(m, "reference")));
        }
        auto write = planned_edit_write(folder / utf8_path(file.path), file.text, edited);
        if (!write) return fail(std::move(write.error()));
        result.entries += spans->size();
        result.files.push_back(file.path);
        removal.writes.push_back(std::move(*write));
    }
    return {};
}

// An emptied element that still holds a comment or text keeps it: that is the author's, not ours.
bool holds_only_white_space(XmlNode element) {
    // A comment child is not text, so it makes the answer false; an element without children gives
    // true.
    for (XmlNode child : element.children()) {
        if (!child.is_text() || !trim_white_space(child.value()).empty()) return false;
    }
    return true;
}

// The descriptor without the <dependency> elements and the store entries of the selected mods,
// and without the first <dependencies> element that is left with nothing but white space.
// References it keeps to them are named in `removal.result.left`.
Status plan_descriptor_edit(const fs::path& folder, const std::set<std::string>& selection,
                            RequiredModsRemoval& removal) {
    const fs::path desc_path = moddesc_path(folder);
    auto desc = read_edit_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    std::string text = desc->text;
    std::vector<EntrySpan> cuts = find_descriptor_entries(text, selection).value_or(std::vector<EntrySpan>{});
    // Taken before the dependencies join the list, so that the result reports store entries and
    // dependencies separately.
    const std::size_t entries = cuts.size();
    std::uint64_t removed = 0;
    for (const DeclaredDependency& dep : read_declared_dependencies(text)) {
        if (!selection.contains(mod_key(dep.name))) continue;
        cuts.push_back({dep.start, dep.end});
        ++removed;
    }
    // Cut from the last to the first, so that the earlier offsets stay valid.
    std::sort(cuts.begin(), cuts.end(), [](const EntrySpan& a, const EntrySpan& b) { return a.start > b.start; });
    for (const EntrySpan& cut : cuts) text = remove_span(text, cut.start, cut.end);
    // With nothing to cut the descriptor gets no write; references to the selected mods elsewhere
    // in it are only reported.
    if (cuts.empty()) {
        if (const std::size_t n = count_selected(text, selection); n > 0) {
            removal.result.left.push_back(fmt::format(not_a_list_text, kModDescFileName, plural_count(n, "reference")));
        }
        return {};
    }
    // Parsed anew because the cuts have moved everything behind them; this also proves that the
    // result is still well formed.
    auto doc = parse_xml(text, kModDescFileName);
    if (!doc) return fail(std::move(doc.error()));
    for (XmlNode deps_el : child_elements_named(doc->root(), "dependencies")) {
        // A <dependencies> element that was already empty stays when no dependency was removed.
        // After one removal the loop has to stop, since the positions in `doc` no longer fit the
        // shortened text.
        if (removed == 0) break;
        if (!holds_only_white_space(deps_el)) continue;
        text = remove_span(text, deps_el.start(), deps_el.end());
        if (auto again = parse_xml(text, kModDescFileName); !again) return fail(std::move(again.error()));
        break;
    }
    if (const std::size_t m = count_selected(text, selection); m > 0) {
        removal.result.left.push_back(
            fmt::format(references_left_text, kModDescFileName, plural_count(m, "reference")));
    }
    auto write = planned_edit_write(desc_path, *desc, text);
    if (!write) return fail(std::move(write.error()));
    removal.result.dependencies = removed;
    removal.result.entries += entries;
    removal.result.files.emplace_back(kModDescFileName);
    removal.writes.push_back(std::move(*write));
    return {};
}

}  // namespace

// Lists are planned before the descriptor, which gives the order of the writes. An error in either
// discards the whole plan, and a plan without writes is itself an error, so a successful result
// has at least one file to write.
Result<RequiredModsRemoval> plan_required_mods_removal(const fs::path& folder, const std::vector<std::string>& names) {
    const std::set<std::string> selection = selected_mod_keys(names);
    if (selection.empty()) return fail_msg(std::string(no_mods_selected_text));
    RequiredModsRemoval removal;
    if (Status lists = plan_list_edits(folder, selection, removal); !lists) return fail(std::move(lists.error()));
    if (Status desc = plan_descriptor_edit(folder, selection, removal); !desc) return fail(std::move(desc.error()));
    if (removal.writes.empty()) return fail_msg(std::string(nothing_refers_text));
    return removal;
}

// The summary is returned only after the planned writes succeeded; it was put together during
// planning.
Result<RemovedMods> remove_required_mods(const fs::path& folder, Backup& backup,
                                         const std::vector<std::string>& names) {
    auto removal = plan_required_mods_removal(folder, names);
    if (!removal) return fail(std::move(removal.error()));
    if (Status written = apply_planned_writes(backup, removal->writes); !written)
        return fail(std::move(written.error()));
    return std::move(removal->result);
}

// Adds a <dependency> for each name not declared yet. Blank names are skipped, but a malformed one
// fails the whole call, so no part of the list is declared.
Result<ModDeclaration> plan_mod_declaration(const fs::path& folder, const std::vector<std::string>& names) {
    const fs::path desc_path = moddesc_path(folder);
    auto desc = read_edit_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    std::string text = desc->text;
    std::set<std::string> known;
    for (const DeclaredDependency& dep : read_declared_dependencies(text)) known.insert(mod_key(dep.name));

    ModDeclaration plan;
    for (const std::string& given : names) {
        const std::string_view t = trim_white_space(given);
        if (t.empty()) continue;
        // The name is trimmed by now, so only white space inside it is refused here.
        if (has_white_space(t) || t.find_first_of(kBadNameChars) != std::string_view::npos) {
            return fail_msg(fmt::format(not_a_mod_name_text, t));
        }
        // Repeated endings go too: "FS25_A.zip.zip" becomes FS25_A, and a bare ".zip" becomes
        // empty and is skipped.
        std::string_view name = t;
        while (name.ends_with(".zip")) name.remove_suffix(4);
        if (name.empty()) continue;
        // One set covers both the mods declared before and those added in this call: given FS25_A
        // and fs25_a.zip, only the first is inserted.
        if (!known.insert(mod_key(name)).second) continue;
        const std::string element = "<dependency>" + escape_attr(name) + "</dependency>";
        // Each insertion shifts the text, so positions are taken from a fresh parse every time. It
        // also lets the second new name find the <dependencies> element that the first one may
        // have created.
        auto doc = parse_xml(text, kModDescFileName);
        if (!doc) return fail(std::move(doc.error()));
        if (XmlNode deps = child_element(doc->root(), "dependencies")) {
            text = insert_child_node(text, deps, element);
        } else {
            text = insert_child_node(text, doc->root(), "<dependencies>" + element + "</dependencies>");
        }
        ++plan.added;
    }
    // Everything was blank or already declared: a success with no writes, so the descriptor isn't
    // rewritten for nothing.
    if (plan.added == 0) return plan;
    if (auto doc = parse_xml(text, kModDescFileName); !doc) return fail(std::move(doc.error()));
    auto write = planned_edit_write(desc_path, *desc, text);
    if (!write) return fail(std::move(write.error()));
    plan.writes.push_back(std::move(*write));
    return plan;
}

// Returns how many mods were newly declared, which can be less than the number of names given,
// down to 0.
Result<std::uint64_t> declare_required_mods(const fs::path& folder, Backup& backup,
                                            const std::vector<std::string>& names) {
    auto plan = plan_mod_declaration(folder, names);
    if (!plan) return fail(std::move(plan.error()));
    if (Status written = apply_planned_writes(backup, plan->writes); !written) return fail(std::move(written.error()));
    return plan->added;
}

void to_json(nlohmann::ordered_json& json, const RequiredModFile& file) {
    json = nlohmann::ordered_json{
        {"file", file.file}, {"references", file.references}, {"entries", file.entries}, {"removable", file.removable}};
}

void to_json(nlohmann::ordered_json& json, const RequiredMod& mod) {
    json = nlohmann::ordered_json::object();
    json["name"] = mod.name;
    json["declared"] = mod.declared;
    json["references"] = mod.references;
    json["entries"] = mod.entries;
    json["files"] = nlohmann::ordered_json::array();
    for (const RequiredModFile& f : mod.files) json["files"].push_back(f);
    // Null stands for unknown, when no mods folder was given, and differs from false, which means
    // the mod was looked for and not found.
    json["installed"] = mod.installed ? nlohmann::ordered_json(*mod.installed) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& json, const RemovedMods& removed) {
    json = nlohmann::ordered_json::object();
    json["dependencies"] = removed.dependencies;
    json["entries"] = removed.entries;
    json["files"] = removed.files;
    json["left"] = removed.left;
}

}  // namespace vrn
