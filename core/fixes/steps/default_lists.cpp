// Default-list entries that name the map through a mod name, and default placeables without
// their farmland flag, fixed as attribute edits of the list files.

#include "core/fixes/steps/default_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The order here is the order in which lists are collected from each map element, and so the order
// in which they are scanned.
constexpr std::string_view kDefaultListAttributes[] = {"defaultVehiclesXMLFilename", "defaultHandToolsXMLFilename",
                                                       "defaultPlaceablesXMLFilename", "defaultItemsXMLFilename"};
constexpr std::string_view kPlaceablesAttribute[] = {"defaultPlaceablesXMLFilename"};

// Backslashes become slashes so that the prefix tests and the search for "/" work for both path
// styles. The case is left alone.
std::string slashed_trimmed(std::string_view value) {
    std::string text(trim_white_space(value));
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Both prefixes are nine characters long, so one length serves either. "$moddir$/" with no mod
// name after it is taken as the map's own folder. Only one prefix is removed, and its case must
// match.
std::string_view without_dir_prefix(std::string_view value) {
    if (value.starts_with("$mapdir$/") || value.starts_with("$moddir$/")) value.remove_prefix(9);
    return value;
}

// The map's mod name as the lists compare it: ".zip" endings dropped, lower case.
std::string map_mod_key(std::string_view mod_name) {
    // Repeated endings are dropped too: "FS_Map.zip.ZIP" gives "fs_map". Names compared with this
    // key must be lowered by the same function.
    std::string_view name = mod_name;
    while (ends_with_ascii_ci(name, ".zip")) name.remove_suffix(4);
    return to_lower_unicode(name);
}

// The root is tested separately and placed first, so a document whose root has the wanted name is
// found as well.
std::vector<XmlNode> elements_named(const XmlDocument& doc, std::string_view name) {
    std::vector<XmlNode> found;
    const XmlNode root = doc.root();
    if (root.qname() == name) found.push_back(root);
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.qname() == name) found.push_back(node);
    return found;
}

// The list files the descriptor's map elements name, each once, inside the map folder.
std::vector<fs::path> default_lists(const fs::path& map_dir, const XmlDocument& descriptor,
                                    std::span<const std::string_view> attributes) {
    std::vector<fs::path> lists;
    for (const XmlNode& map : elements_named(descriptor, "map"))
        for (const std::string_view attribute : attributes) {
            const auto value = map.attribute(attribute);
            if (!value) continue;
            const std::string text = slashed_trimmed(*value);
            const std::string_view rest = without_dir_prefix(text);
            // A value that still starts with "$" after the prefix is removed points to some other
            // place, such as another mod, so it is not a list of this map.
            if (rest.empty() || rest.front() == '$') continue;
            const auto path = inside_map_path(map_dir, rest);
            // Several attributes or map elements may name the same list. Keeping each path once
            // stops its entries from being scanned, and its edits collected, twice.
            if (path && path_is_plain_file(*path) && std::find(lists.begin(), lists.end(), *path) == lists.end())
                lists.push_back(*path);
        }
    return lists;
}

// Null stands for a descriptor that could not be read. Both planners then return an empty result,
// so nothing is reported or edited.
SharedXml parse_descriptor(const fs::path& map_dir) {
    auto doc = read_xml_for_editing_once(moddesc_path(map_dir), kModDescFile);
    return doc ? std::move(*doc) : nullptr;
}

// ---- mod_refs ----

struct SplitName {
    // Both parts keep the spelling of the entry. rest has no leading slash, so "$mapdir$/" can be
    // put straight in front of it.
    std::string mod;
    std::string rest;
};

// "$moddir$<mod>/<rest>" with a mod name of at least one character.
std::optional<SplitName> split_moddir(std::string_view filename) {
    if (!filename.starts_with(kModDirMarker)) return std::nullopt;
    // The search starts one character past the marker, which leaves room for a mod name.
    // "$moddir$FS_Mod/a/b.xml" gives "FS_Mod" and "a/b.xml". For text shorter than that, find
    // returns npos, so the order of the checks below does not matter.
    const std::size_t slash = filename.find('/', kModDirMarker.size() + 1);
    if (filename.size() <= kModDirMarker.size() || filename[kModDirMarker.size()] == '/' ||
        slash == std::string_view::npos)
        return std::nullopt;
    return SplitName{std::string(filename.substr(kModDirMarker.size(), slash - kModDirMarker.size())),
                     std::string(filename.substr(slash + 1))};
}

// The state for scanning one list. The references point at values owned by scan_mod_refs and must
// outlive it. out is shared by all lists, so a missing mod is noted once overall, while rel and
// file belong to this list.
struct ListScan {
    const fs::path& map_dir;
    const std::string& mod_key;
    const std::vector<std::string>& declared;
    ModRefScan& out;
    std::string rel;
    ListFileEdits file;
};

// Skips mods the descriptor already declares and mods noted before. The spelling and list of the
// first entry that needs the mod are the ones kept.
void note_missing_mod(ListScan& scan, const std::string& mod) {
    const std::string lower = to_lower_unicode(mod);
    if (std::find(scan.declared.begin(), scan.declared.end(), lower) != scan.declared.end()) return;
    auto& deps = scan.out.dependencies_to_add;
    if (std::any_of(deps.begin(), deps.end(), [&](const auto& d) { return iequals_ascii(d.first, mod); })) return;
    deps.emplace_back(mod, scan.rel);
}

// An entry ends in one of three ways: left alone when it names no mod, noted as needing a
// dependency, or pointed at the map's own file. Only the last adds edits and a note.
void scan_entry(ListScan& scan, const XmlNode& entry) {
    const std::string filename = slashed_trimmed(entry.attribute("filename").value_or(""));
    const auto split = split_moddir(filename);
    const auto mod_attr = entry.attribute("modName");
    std::string mod(trim_white_space(mod_attr.value_or("")));
    // modName takes precedence; the mod in the path is used only when modName is missing or blank.
    if (mod.empty() && split) mod = split->mod;
    if (mod.empty()) return;
    std::string_view reason = "names the map by its mod name";
    if (to_lower_unicode(mod) != scan.mod_key) {
        // An entry naming another mod is redirected only if the same relative path is a file
        // inside the map. Without a "$moddir$" path there is nothing to look up, so the mod counts
        // as missing.
        const auto own = split ? inside_map_path(scan.map_dir, split->rest) : std::nullopt;
        if (!own || !path_is_file(*own)) return note_missing_mod(scan, mod);
        reason = "names another mod, whose file the map has";
    }
    // entry.start() ties the edit to the element's place in the text that was scanned, so edits
    // must be applied to that same text. With the map's mod named FS_Map, "$moddir$FS_Map/a.xml"
    // becomes "$mapdir$/a.xml".
    if (split) scan.file.edits.push_back({"filename", entry.start(), "$mapdir$/" + split->rest});
    // An edit without a value removes the attribute. It has to go along with the new path, because
    // the entry no longer belongs to a named mod.
    if (mod_attr) scan.file.edits.push_back({"modName", entry.start(), std::nullopt});
    // One note per entry, even when both attributes change. apply_mod_refs counts these notes to
    // get the number of corrected entries.
    scan.file.notes.push_back(
        {scan.rel, fmt::format("{} {}: {}", entry.qname(), reason,
                               split ? "$mapdir$/" + split->rest : std::string("modName removed"))});
}

void scan_custom_image(ListScan& scan, const XmlNode& image) {
    const std::string filename = slashed_trimmed(image.attribute("filename").value_or(""));
    const std::string prefix = std::string(kModDirMarker) + scan.mod_key + "/";
    // The path must be longer than the prefix so that something is left after "$mapdir$/". The
    // comparison ignores ASCII case because mod_key is lower case while the entry may be written
    // in any case.
    if (filename.size() <= prefix.size() || !starts_with_ascii_ci(filename, prefix)) return;
    const std::string value = "$mapdir$/" + filename.substr(prefix.size());
    scan.file.edits.push_back({"filename", image.start(), value});
    scan.file.notes.push_back({scan.rel, fmt::format("customImage names the map by its mod name: {}", value)});
}

// The names are lowered here because note_missing_mod looks them up in lower case. A dependency
// element whose first child is not text adds nothing.
std::vector<std::string> declared_dependencies(const XmlDocument& descriptor) {
    std::vector<std::string> declared;
    for (const XmlNode& dependency : elements_named(descriptor, "dependency"))
        if (const XmlNode first = dependency.first_child(); first && first.is_text())
            declared.push_back(to_lower_unicode(trim_white_space(first.value())));
    return declared;
}

Status add_dependencies(const fs::path& map_dir, const ModRefScan& scan, Backup& backup) {
    const fs::path path = moddesc_path(map_dir);
    auto read = read_text_doc(path);
    if (!read) return fail(std::move(read.error()));
    std::string text = read->text;
    for (const auto& [mod, list] : scan.dependencies_to_add) {
        const std::string fragment = fmt::format("<dependency>{}</dependency>", escape_attr(mod));
        // The text is parsed again for each mod, since an insertion shifts the positions taken
        // from the earlier parse. It also lets the second mod find the dependencies element that
        // the first one may have created.
        auto doc = parse_xml(text, kModDescFile);
        if (!doc) return fail(std::move(doc.error()));
        const XmlNode deps = child_element(doc->root(), "dependencies");
        text = deps ? insert_child(text, element_span(deps), fragment)
                    : insert_child(text, element_span(doc->root()), "<dependencies>" + fragment + "</dependencies>");
    }
    // The file is written once, after all insertions. If a parse fails midway, the descriptor on
    // disk stays as it was.
    return write_fixed_file(backup, path, *read, text);
}

// ---- bought_flags ----

enum class Farmland { Yes, No, Unreadable };

std::optional<std::string> placeable_text_in_mods(const GameEnv& env, std::string_view reference) {
    // Relies on the caller having checked that the reference starts with the marker and has a
    // slash after the mod name. Without that slash the two parts would not be split.
    const std::string_view after = reference.substr(kModDirMarker.size());
    const std::size_t slash = after.find('/');
    const std::string mod(after.substr(0, slash));
    const fs::path inner = utf8_path(std::string(after.substr(slash + 1)));
    // The first mods folder that holds the file unpacked decides the answer, even if reading it
    // then fails. open_mod_file is asked only when no folder has it as a plain file.
    for (const fs::path& mods : env.mods_dirs)
        if (const fs::path path = mods / utf8_path(mod) / inner; path_is_plain_file(path)) {
            auto text = read_text(path);
            return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
        }
    return open_mod_file(env.mods_dirs, reference);
}

// A missing path, something that is not a plain file and a failed read all become none, so callers
// have a single case to handle.
std::optional<std::string> read_plain(const std::optional<fs::path>& path) {
    if (!path || !path_is_plain_file(*path)) return std::nullopt;
    auto text = read_text(*path);
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

std::optional<std::string> placeable_text(const fs::path& map_dir, const GameEnv& env, std::string_view reference) {
    const std::string lower = ascii_lower(reference);
    // This test must stay ahead of the one for the bare marker: "$moddir$/a.xml" also starts with
    // the marker and would otherwise be read as a mod with an empty name.
    if (reference.size() >= 9 && (reference.starts_with("$mapdir$/") || reference.starts_with("$moddir$/")))
        return read_plain(inside_map_path(map_dir, reference.substr(9)));
    if (lower.starts_with("$data/") || lower.starts_with("data/")) {
        if (!env.game_dir) return std::nullopt;
        // Drops the leading "$" but keeps the data folder in the path, so "$data/x.xml" is read
        // from data/x.xml under the game folder. The lowered copy serves only for the test; the
        // path keeps its own case.
        const std::size_t first = reference.find_first_not_of('$');
        return read_plain(*env.game_dir / utf8_path(reference.substr(first)));
    }
    if (reference.size() >= 8 && reference.starts_with(kModDirMarker)) {
        const std::size_t slash = reference.find('/', kModDirMarker.size());
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string mod(reference.substr(kModDirMarker.size(), slash - kModDirMarker.size()));
        // A reference through the map's own mod name is read from the map folder being worked on,
        // not from a copy in a mods folder.
        if (to_lower_unicode(mod) == map_mod_key(env.mod_name))
            return read_plain(inside_map_path(map_dir, reference.substr(slash + 1)));
        return placeable_text_in_mods(env, reference);
    }
    // Any other "$" prefix has no known place, so the text counts as unreadable instead of being
    // tried as a path in the map.
    if (reference.starts_with('$')) return std::nullopt;
    return read_plain(inside_map_path(map_dir, reference));
}

// Keeps "the XML says no" apart from "the XML could not be read". A readable placeable without the
// setting answers No and gets a flag, while Unreadable leads to a note and no edit.
Farmland farmland_answer(const fs::path& map_dir, const GameEnv& env, std::string_view filename) {
    const auto text = placeable_text(map_dir, env, slashed_trimmed(filename));
    if (!text) return Farmland::Unreadable;
    const auto doc = parse_xml(*text, "placeable");
    if (!doc) return Farmland::Unreadable;
    const XmlNode base = child_element(doc->root(), "base");
    const XmlNode setting = base ? child_element(base, "boughtWithFarmland") : XmlNode();
    if (!setting) return Farmland::No;
    return to_lower_unicode(trim_white_space(own_text(setting))) == "true" ? Farmland::Yes : Farmland::No;
}

// An existing overwrite attribute is respected whatever its value, and preplaced entries are left
// out. Passing the last test means filename is present, which plan_list_flags relies on when it
// dereferences the attribute.
bool wants_flag(const XmlNode& entry) {
    if (entry.has_attribute("boughtWithFarmlandOverwrite")) return false;
    if (trim_white_space(entry.attribute("isPreplaced").value_or("")) == "true") return false;
    return !trim_white_space(entry.attribute("filename").value_or("")).empty();
}

void plan_list_flags(const fs::path& map_dir, const GameEnv& env, const fs::path& list, BoughtFlagsPlan& plan) {
    const auto doc = read_xml_for_editing_once(list, "placeables");
    if (!doc) return;
    const std::string rel = rel_slash_path(map_dir, list);
    // Answers are kept per list under the lowered filename, so a placeable listed many times is
    // looked up and parsed once.
    std::unordered_map<std::string, Farmland> answers;
    std::vector<std::string> unreadable;
    std::size_t yes = 0;
    std::size_t no = 0;
    for (const XmlNode entry : child_elements_named((*doc)->root(), "placeable")) {
        if (!wants_flag(entry)) continue;
        const std::string_view filename = *entry.attribute("filename");
        const std::string key = to_lower_unicode(filename);
        auto known = answers.find(key);
        if (known == answers.end()) known = answers.emplace(key, farmland_answer(map_dir, env, filename)).first;
        if (known->second == Farmland::Unreadable) {
            if (std::find(unreadable.begin(), unreadable.end(), filename) == unreadable.end())
                unreadable.emplace_back(filename);
            continue;
        }
        const bool flag = known->second == Farmland::Yes;
        // The conditional picks one of the two counters, and that one is incremented. Their sum is
        // the number of edits made for this list.
        ++(flag ? yes : no);
        // The map entry for the list is created by its first edit, so a list that needs no flags
        // stays out of plan.edits and is not rewritten.
        plan.edits[list].push_back({"boughtWithFarmlandOverwrite", entry.start(), flag ? "true" : "false"});
    }
    if (yes + no > 0)
        plan.items.push_back({rel, fmt::format("boughtWithFarmlandOverwrite set on {} ({} true, {} false), as "
                                               "their placeable XML says",
                                               plural_count(yes + no, "entry"), yes, no)});
    for (const std::string& reference : unreadable)
        plan.notes.push_back(
            {rel, fmt::format("{}: its XML could not be read, so whether it goes with its farmland is "
                              "not known. Put that mod in the mods folder set in Settings and fix again",
                              reference)});
}

}  // namespace

ModRefScan scan_mod_refs(const fs::path& map_dir, std::string_view mod_name) {
    ModRefScan out;
    const auto descriptor = parse_descriptor(map_dir);
    if (!descriptor) return out;
    const std::vector<std::string> declared = declared_dependencies(*descriptor);
    const std::string mod_key = map_mod_key(mod_name);
    for (const fs::path& list : default_lists(map_dir, *descriptor, kDefaultListAttributes)) {
        const auto doc = read_xml_for_editing_once(list, "list");
        if (!doc) continue;
        // The last member starts empty and collects the edits of this list alone; out is passed by
        // reference and gathers the missing mods across lists.
        ListScan scan{map_dir, mod_key, declared, out, rel_slash_path(map_dir, list), {}};
        // Only direct children of the root are treated as entries, while customImage elements are
        // searched for at any depth.
        for (const XmlNode entry : (*doc)->root().child_elements()) scan_entry(scan, entry);
        for (const XmlNode& image : elements_named(**doc, "customImage")) scan_custom_image(scan, image);
        // A list without edits is left out even if it named a missing mod; that mod is already
        // recorded in out. The scan's edits are moved, so scan.file must not be used afterwards.
        if (!scan.file.edits.empty()) out.files.emplace(list, std::move(scan.file));
    }
    return out;
}

std::vector<FixNote> plan_mod_refs(const fs::path& map_dir, const GameEnv& env) {
    const ModRefScan scan = scan_mod_refs(map_dir, env.mod_name);
    std::vector<FixNote> items;
    // The files come from a std::map, so the items are in path order, followed by the added
    // dependencies.
    for (const auto& [list, file] : scan.files) items.insert(items.end(), file.notes.begin(), file.notes.end());
    for (const auto& [mod, list] : scan.dependencies_to_add)
        items.push_back({std::string(kModDescFile),
                         fmt::format("<dependency>{}</dependency> added: {} loads a file of that mod", mod, list)});
    return items;
}

Result<std::uint64_t> apply_mod_refs(const fs::path& map_dir, const GameEnv& env, Backup& backup) {
    // Scans again instead of taking over the planned notes, so the edits fit the lists as they are
    // when the fix runs.
    const ModRefScan scan = scan_mod_refs(map_dir, env.mod_name);
    std::uint64_t count = 0;
    for (const auto& [list, file] : scan.files) {
        auto read = read_text_doc(list);
        if (!read) return fail(std::move(read.error()));
        // The edit positions come from the scan, so the list must not be changed between the scan
        // and this read.
        const std::string text = apply_attribute_edits(read->text, file.edits);
        if (Status written = write_fixed_file(backup, list, *read, text); !written)
            return fail(std::move(written.error()));
        // Counts entries, not attributes: an entry that changes filename and loses modName has two
        // edits but one note.
        count += file.notes.size();
    }
    if (scan.dependencies_to_add.empty()) return count;
    // The descriptor is changed only after all lists were written. An error in a list returns
    // before this, leaving the descriptor untouched and the lists already handled as rewritten.
    if (Status added = add_dependencies(map_dir, scan, backup); !added) return fail(std::move(added.error()));
    return count + scan.dependencies_to_add.size();
}

BoughtFlagsPlan plan_bought_flags(const fs::path& map_dir, const GameEnv& env) {
    BoughtFlagsPlan plan;
    const auto descriptor = parse_descriptor(map_dir);
    if (!descriptor) return plan;
    for (const fs::path& list : default_lists(map_dir, *descriptor, kPlaceablesAttribute))
        plan_list_flags(map_dir, env, list, plan);
    return plan;
}

Result<std::uint64_t> apply_bought_flags(const fs::path& map_dir, const GameEnv& env, Backup& backup) {
    std::uint64_t count = 0;
    // The loop binds to a member of the returned plan, which keeps the whole temporary plan alive
    // until the loop ends.
    for (const auto& [list, edits] : plan_bought_flags(map_dir, env).edits) {
        auto read = read_text_doc(list);
        if (!read) return fail(std::move(read.error()));
        const std::string text = apply_attribute_edits(read->text, edits);
        if (Status written = write_fixed_file(backup, list, *read, text); !written)
            return fail(std::move(written.error()));
        // Each entry gets exactly one edit here, so the number of edits is also the number of
        // placeables set.
        count += edits.size();
    }
    return count;
}

FolderPlanned plan_step_mod_refs(FixPlanning& planning) {
    return folder_step_planned(fix_plan_step(kFixModRefs, plan_mod_refs(planning.work_dir, planning.env)));
}

FolderPlanned plan_step_bought_flags(FixPlanning& planning) {
    // Without this fact from the test run, no step is planned and the lists are not read.
    // run_step_bought_flags has the same condition, and the two must stay equal or the plan and
    // the run would disagree.
    if (!planning.result.facts.placeables_missing_bought_flag) return std::optional<FixPlanStep>();
    BoughtFlagsPlan bought = plan_bought_flags(planning.work_dir, planning.env);
    return folder_step_planned(fix_plan_step(kFixBoughtFlags, std::move(bought.items), std::move(bought.notes)));
}

Result<FixDone> run_step_mod_refs(const FixRunInputs& in) {
    // The count covers rewritten entries and map icons plus the dependencies added to the
    // descriptor.
    return counted_direct(apply_mod_refs(in.work_dir, in.env, in.backup), "entry", "{} corrected");
}

Result<FixDone> run_step_bought_flags(const FixRunInputs& in) {
    if (!in.result.facts.placeables_missing_bought_flag) return FixDone{};
    return counted_direct(apply_bought_flags(in.work_dir, in.env, in.backup), "placeable", "set on {}");
}

}  // namespace vrn
