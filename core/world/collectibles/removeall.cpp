/*
 * Plans the removal of collectibles from a map step by step and writes only at the end.
 * remove_all_collectibles passes one RemovalPlan through the i3d files, then map.xml with the list
 * it names, then the notes, which need the node counts gathered before. The steps read from disk
 * and append new file texts to the plan, so a failing step returns before apply_collectible_writes
 * is called. As the disk still holds the old state while planning, the search for other users of
 * the list has to pass over map.xml itself.
 */
#include "core/world/collectibles/removeall.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/collectibles/nodes.hpp"
#include "core/world/collectibles/takeout.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The object is constexpr because fmt checks a format string against its arguments at compile
// time. The placeholders are filled by position, so a reworded text must keep their order.
constexpr struct {
    std::string_view list_stays = "{} stays: {} still uses it.";
    std::string_view list_not_in_map = "The list ({}) is not a file of the map: only map.xml's mention of it goes.";
    std::string_view nothing = "This map has no collectibles to take out.";
    std::string_view other_files =
        "This mod holds {} maps, and {} {} not the map's own i3d: other maps of the mod that use {} lose these "
        "collectibles too.";
    std::string_view other_maps = "Other maps of this mod keep theirs: {}. Open each to take them out there too.";
    std::string_view closing =
        "Players no longer see collectibles or the collectibles page in the game. Translations of their texts stay "
        "in the map's l10n files; they do no harm.";
} remove_all_texts;

// Left open after the name so that it matches whatever attributes follow. An i3d that holds this
// tag counts as a map of its own, and its nodes are left alone unless it is the map being edited.
constexpr std::string_view kTerrainTag = "<TerrainTransformGroup";

// The extension is passed without its dot and compared without regard to ASCII case: "map.I3D" has
// "i3d", while "map.i3d.bak" has only "bak".
bool has_extension(const fs::path& path, std::string_view extension) {
    const std::string name = path_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    // A name that is all extension (".i3d") has none.
    return dot != std::string::npos && dot > 0 && iequals_ascii(std::string_view(name).substr(dot + 1), extension);
}

// Compares spelling only, without asking the disk: "maps/./a.i3d" equals "maps/a.i3d".
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// The text travels with the path so that plan_i3d edits the very text the test accepted, without a
// second read.
struct ModI3d {
    fs::path path;
    std::string text;
};

// The mod's i3d files other than the map i3d whose text passes the test, sorted by path.
std::vector<ModI3d> other_i3d_files(const MapFiles& files, auto&& wanted) {
    std::vector<ModI3d> found;
    for (const fs::path& path : mod_files_in_search_order(files.mod_dir)) {
        if (!has_extension(path, "i3d") || same_path(path, files.map_i3d)) continue;
        // An i3d that cannot be read is passed over here, whereas plan_i3d_files fails when the
        // map's own i3d cannot be read.
        auto text = read_text(path);
        if (text && wanted(*text)) found.push_back({path, std::move(*text)});
    }
    // Makes the order of planned writes and report entries independent of the order in which
    // folders are listed.
    std::ranges::sort(found, {}, &ModI3d::path);
    return found;
}

// A plain text search that spares parsing i3d files without collectibles. It may accept too much,
// for instance a name inside an XML comment; plan_i3d then leaves the file out when its scan finds
// no nodes.
bool mentions_collectibles(std::string_view text) {
    return text.find(kCollectibleCallback) != std::string_view::npos ||
           text.find(kCollectibleTargetCallback) != std::string_view::npos;
}

// The deletion is kept apart from the writes so that it can be appended after all of them.
struct RemovalPlan {
    CollectiblesReport report;
    std::vector<PlannedWrite> writes;
    std::optional<fs::path> deletion;
};

Status plan_i3d(const MapFiles& files, const fs::path& path, const std::string& text, RemovalPlan& plan) {
    const std::string rel = rel_path(files.mod_dir, path);
    auto doc = parse_xml(text, rel);
    if (!doc) return fail(std::move(doc.error()));
    const std::vector<CollectibleNode> nodes = scan_collectible_nodes(*doc);
    NodeIdSet ids;
    for (const CollectibleNode& node : nodes) ids.insert(node.node_id);
    // A file without collectible nodes leaves no trace in the plan, which is how
    // remove_all_collectibles can later tell from report.nodes whether there were any.
    if (ids.empty()) return {};
    auto taken = take_out_nodes(text, ids);
    if (!taken) return fail(std::move(taken.error()));
    // The shortened text is parsed once more, so a cut that broke the XML ends the whole removal
    // before anything is written.
    if (auto check = parse_xml(*taken, rel); !check) return fail(std::move(check.error()));
    // Targets are counted apart from collectibles: 12 nodes with 2 targets among them are reported
    // as 10 and 2.
    const auto targets = static_cast<std::uint64_t>(std::ranges::count_if(nodes, &CollectibleNode::is_target));
    plan.report.nodes.emplace_back(rel, nodes.size() - targets, targets);
    plan.report.changed_files.push_back(rel);
    plan.writes.push_back(planned_text(path, std::move(*taken)));
    return {};
}

Status plan_i3d_files(const MapFiles& files, RemovalPlan& plan) {
    auto map_i3d = read_text(files.map_i3d);
    if (!map_i3d) return fail(std::move(map_i3d.error()));
    // The map's own i3d is planned without the text test and comes first, so its entry leads the
    // report.
    if (Status planned = plan_i3d(files, files.map_i3d, *map_i3d, plan); !planned) return planned;
    const auto others = other_i3d_files(files, [](std::string_view text) {
        return mentions_collectibles(text) && text.find(kTerrainTag) == std::string_view::npos;
    });
    for (const ModI3d& other : others) {
        if (Status planned = plan_i3d(files, other.path, other.text, plan); !planned) return planned;
    }
    return {};
}

// Deletes the list only if the reference leads to a regular file inside the mod folder that no
// other XML file uses. In the other cases a note says why it stays, and the caller's edit of
// map.xml goes ahead regardless.
void plan_list_deletion(const MapFiles& files, const GameEnv& env, std::string_view reference, RemovalPlan& plan) {
    const RefTarget target = resolve_reference(files.mod_dir, env, reference);
    if (target.kind != RefTarget::Kind::Mod || !inside_mod_dir(files, target.path) ||
        !path_is_regular_file(target.path)) {
        plan.report.notes.push_back(fmt::format(remove_all_texts.list_not_in_map, reference));
        return;
    }
    const std::string rel = rel_path(files.mod_dir, target.path);
    if (const auto user = find_list_user(files, reference, target.path)) {
        plan.report.notes.push_back(fmt::format(remove_all_texts.list_stays, rel, *user));
        return;
    }
    plan.deletion = target.path;
    plan.report.deleted_files.push_back(rel);
}

// Returns whether map.xml had a <collectibles> element.
Result<bool> plan_map_xml(const MapFiles& files, const GameEnv& env, RemovalPlan& plan) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode entry = doc->root().child("collectibles");
    // Without the element map.xml is not rewritten. This is no error yet, since the i3d files may
    // still have held nodes.
    if (!entry) return false;
    // A missing filename gives an empty reference: the element is still cut out, but no list is
    // looked up.
    const std::string reference(trim_white_space(entry.attribute("filename").value_or("")));
    // The start and end offsets belong to the text that was parsed, so the cut must be made in
    // that same text.
    plan.writes.push_back(planned_text(files.map_xml, remove_span(*text, entry.start(), entry.end())));
    plan.report.changed_files.push_back(rel_path(files.mod_dir, files.map_xml));
    if (!reference.empty()) plan_list_deletion(files, env, reference, plan);
    return true;
}

void add_mod_notes(const MapFiles& files, RemovalPlan& plan) {
    const auto moddesc = read_text(moddesc_path(files.mod_dir));
    // An unreadable mod description counts as one map, which suppresses the warning about shared
    // i3d files below.
    const std::size_t maps = moddesc ? count_config_filenames(*moddesc) : 1;
    // Relies on report.nodes, so plan_i3d_files must have run before.
    const std::vector<std::string> others = other_node_files(plan.report.nodes, files);
    if (maps >= 2 && !others.empty()) {
        const bool one = others.size() == 1;
        plan.report.warnings.push_back(fmt::format(remove_all_texts.other_files, maps, fmt::join(others, ", "),
                                                   one ? "is" : "are", one ? "it" : "them"));
    }
    std::vector<std::string> other_maps;
    // The opposite choice to plan_i3d_files: i3d files with a terrain, which were left untouched.
    // A target callback alone is not enough here.
    for (const ModI3d& map : other_i3d_files(files, [](std::string_view text) {
             return text.find(kCollectibleCallback) != std::string_view::npos &&
                    text.find(kTerrainTag) != std::string_view::npos;
         }))
        other_maps.push_back(rel_path(files.mod_dir, map.path));
    // Path order and text order differ: "a/b.i3d" comes before "a-b.i3d" as a path, but after it
    // as text.
    std::ranges::sort(other_maps);
    if (!other_maps.empty())
        plan.report.notes.push_back(fmt::format(remove_all_texts.other_maps, fmt::join(other_maps, ", ")));
    plan.report.notes.push_back(std::string(remove_all_texts.closing));
}

}  // namespace

// Walks with a stack instead of recursion. The result holds regular files only, and is empty if
// the starting folder itself cannot be listed.
std::vector<fs::path> mod_files_in_search_order(const fs::path& folder) {
    std::vector<fs::path> files;
    std::vector<fs::path> folders{folder};
    while (!folders.empty()) {
        const fs::path current = folders.back();
        folders.pop_back();
        std::vector<fs::directory_entry> entries;
        if (file_ops().list_folder(current, entries)) continue;
        for (const fs::directory_entry& entry : entries) {
            if (path_is_folder(entry.path()))
                folders.push_back(entry.path());
            else if (path_is_regular_file(entry.path()))
                files.push_back(entry.path());
        }
    }
    return files;
}

// Both the reference and each file's text are lowered and given forward slashes, so
// "Maps\List.xml" is found as "maps/list.xml". The reference must not be blank, because an empty
// string is found in every text; plan_map_xml sees to that.
std::optional<std::string> find_list_user(const MapFiles& files, std::string_view reference,
                                          const fs::path& list_path) {
    std::string by_reference = ascii_lower(trim_white_space(reference));
    std::ranges::replace(by_reference, '\\', '/');
    const std::string file_name = ascii_lower(path_utf8(list_path.filename()));
    for (const fs::path& path : mod_files_in_search_order(files.mod_dir)) {
        // map.xml still names the list on disk at this point and would otherwise always count as a
        // user.
        if (!has_extension(path, "xml") || same_path(path, files.map_xml) || same_path(path, list_path)) continue;
        auto text = read_text(path);
        if (!text) continue;
        std::string lowered = ascii_lower(*text);
        std::ranges::replace(lowered, '\\', '/');
        // Either the full reference appears, or a <collectibles element and the bare file name
        // both do, anywhere in the file. The second test catches other spellings of the path, such
        // as "../list.xml" for "maps/list.xml", and in doubt keeps the list.
        const bool uses =
            lowered.find(by_reference) != std::string::npos ||
            (lowered.find("<collectibles") != std::string::npos && lowered.find(file_name) != std::string::npos);
        if (uses) return rel_path(files.mod_dir, path);
    }
    return std::nullopt;
}

// Counts occurrences of the word, case-sensitively and without parsing: two map entries with one
// such attribute each give 2.
std::size_t count_config_filenames(std::string_view text) {
    constexpr std::string_view word = "configFilename";
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

// Comparing texts works because plan_i3d builds the file names in the report with the same
// rel_path call.
std::vector<std::string> other_node_files(const std::vector<NodeCount>& nodes, const MapFiles& files) {
    const std::string own = rel_path(files.mod_dir, files.map_i3d);
    std::vector<std::string> others;
    for (const auto& [file, collectibles, targets] : nodes)
        if (file != own) others.push_back(file);
    return others;
}

Result<CollectiblesReport> remove_all_collectibles(const MapFiles& files, const GameEnv& env, Backup* backup) {
    RemovalPlan plan{start_report(files), {}, std::nullopt};
    if (Status planned = plan_i3d_files(files, plan); !planned) return fail(std::move(planned.error()));
    auto had_entry = plan_map_xml(files, env, plan);
    if (!had_entry) return fail(std::move(had_entry.error()));
    // Either find is enough to go on: a <collectibles> element without nodes, or nodes without the
    // element.
    if (!*had_entry && plan.report.nodes.empty()) return fail_msg(std::string(remove_all_texts.nothing));
    add_mod_notes(files, plan);
    // Added last, so that the deletion follows the map.xml text that no longer names the list.
    if (plan.deletion) plan.writes.push_back(PlannedWrite::deletion(*plan.deletion));
    if (Status applied = apply_collectible_writes(files, plan.report, backup, plan.writes); !applied)
        return fail(std::move(applied.error()));
    return std::move(plan.report);
}

}  // namespace vrn
