/*
 * Turns an edited collectible list into new texts for the list file, map.xml and the map i3d, and
 * applies them together. save_collectibles trims and validates the edit, reads the list as it
 * stands, and compares the two to learn which names were changed or dropped; those changes then
 * drive the edits of the i3d. Planning steps only add to a SavePlan, so an error in one of them
 * returns before apply_collectible_writes is called. use_unnamed_list_file is a separate, shorter
 * route that changes map.xml alone, so that it names a list file it had left out.
 */
#include "core/world/collectibles/save.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace {

constexpr struct {
    std::string_view game_copied =
        "The game's list ({}) is copied into the map as {}; map.xml uses the copy from now on.";
    std::string_view renamed = "{} in the map i3d renamed with {}.";
    std::string_view still_in_i3d =
        "{} of the list but still in the map i3d: the game logs \"Collectible with name .. is unknown\" for {}.";
    // Filled by taken_out_names_text with the names, an ellipsis or nothing, and the verb. The
    // result becomes the first half of still_in_i3d, so it must read on into "of the list but
    // still in the map i3d".
    std::string_view names = "{}{} {} taken out";
    std::string_view no_unnamed = "The map has no collectibles list that map.xml leaves out.";
    std::string_view used = "map.xml names {} from now on, so the game loads it.";
} collectible_save_texts;

constexpr std::size_t kNamesShown = 6;

// Runs before validation and comparison, because names are matched exactly and " Coin" would count
// as a different name from "Coin". The old name in was stays as given, since it is looked up among
// the stored names.
CollectibleList trimmed_copy(const CollectibleList& edited) {
    CollectibleList list = edited;
    for (ListGroup& group : list.groups) group.name = std::string(trim_white_space(group.name));
    for (ListItem& item : list.items) {
        item.name = std::string(trim_white_space(item.name));
        item.group = std::string(trim_white_space(item.group));
    }
    return list;
}

// The renames lead from old name to new. No name is both a rename key and taken out, because
// name_changes keeps the old name of every saved item.
struct NameChanges {
    CollectibleRenames renames;
    TakenOutNames taken_out;
};

// Example: the current list has A, B and C, the saved one has A and D, where D was B. Then B is
// renamed to D, the kept names are A, B and D, and only C is taken out.
NameChanges name_changes(const CollectibleList& saved, const CollectibleList& current) {
    NameChanges changes;
    TakenOutNames kept;
    for (const ListItem& item : saved.items) {
        // A new item that reuses the name of a deleted one keeps that name alive, so the nodes
        // bearing it stay and belong to the new item.
        kept.insert(item.name);
        if (!item.was) continue;
        // Without this a renamed item would also count as deleted under its old name.
        kept.insert(*item.was);
        if (*item.was != item.name) changes.renames[*item.was] = item.name;
    }
    for (const ListItem& item : current.items)
        if (!kept.contains(item.name)) changes.taken_out.insert(item.name);
    return changes;
}

// True if a child attribute ties the onCreate callback to the collectible one. Target nodes have a
// callback of their own and do not match. A missing name or value is an empty optional, which
// compares unequal.
bool is_collectible_user_attribute(const XmlNode& user_attribute) {
    for (const XmlNode child : user_attribute.child_elements()) {
        if (child.name() == "Attribute" && child.attribute("name") == std::string_view("onCreate") &&
            child.attribute("value") == kCollectibleCallback)
            return true;
    }
    return false;
}

struct SavePlan {
    CollectiblesReport report;
    std::vector<PlannedWrite> writes;
};

// The list file, and map.xml when the list file is new.
Status plan_list_file(const MapFiles& files, const GameEnv& env, const CollectibleList& list,
                      const CollectibleList& current, SavePlan& plan) {
    auto where = locate_collectibles_file(files, env);
    if (!where) return fail(std::move(where.error()));
    // The text is written afresh from the list, with the line ending determined for that path.
    const std::string text = write_collectibles_xml(list, list_file_line_ending(where->path));
    // Parses the generated text before planning it, so a malformed list file is never written.
    if (auto check = parse_xml(text, "collectibles"); !check) return fail(std::move(check.error()));
    plan.writes.push_back(planned_text(where->path, text));
    const std::string list_rel = rel_path(files.mod_dir, where->path);
    // A list file that already exists needs no change in map.xml; only a new one has to be entered
    // there.
    if (!where->is_new) {
        plan.report.changed_files.push_back(list_rel);
        return {};
    }
    plan.report.created_files.push_back(list_rel);
    auto map_xml = read_text(files.map_xml);
    if (!map_xml) return fail(std::move(map_xml.error()));
    auto entry = add_list_entry(*map_xml, list_rel);
    if (!entry) return fail(std::move(entry.error()));
    plan.writes.push_back(planned_text(files.map_xml, std::move(*entry)));
    plan.report.changed_files.push_back(rel_path(files.mod_dir, files.map_xml));
    // Only when the list came from the game does the user need telling that the map now works with
    // a copy.
    if (current.kind == "game")
        plan.report.notes.push_back(fmt::format(collectible_save_texts.game_copied, current.reference, list_rel));
    return {};
}

// Replaces i3d only on success; on an error, or when no node matches, it keeps its text. It
// expects the text after renaming, and parses it anew because the renaming may have shifted
// positions.
Status take_out_deleted(const TakenOutNames& taken_out, const std::string& i3d_rel, std::string& i3d, SavePlan& plan) {
    auto doc = parse_xml(i3d, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const NodeIdSet ids = collect_taken_out_ids(scan_collectible_nodes(*doc), taken_out);
    if (ids.empty()) return {};
    auto taken = take_out_nodes(i3d, ids);
    if (!taken) return fail(std::move(taken.error()));
    i3d = std::move(*taken);
    // The target count is 0 because collect_taken_out_ids never picks target nodes.
    plan.report.nodes.emplace_back(i3d_rel, ids.size(), 0);
    return {};
}

// Renames and, when asked, takes out nodes of the map i3d; plans it when its text changed.
Status plan_map_i3d(const MapFiles& files, const NameChanges& changes, bool drop_nodes, SavePlan& plan) {
    // Kept unchanged to the end, as the comparison below decides whether the i3d is written at
    // all.
    auto original = read_text(files.map_i3d);
    if (!original) return fail(std::move(original.error()));
    auto renamed = rename_collectible_nodes(*original, changes.renames);
    if (!renamed) return fail(std::move(renamed.error()));
    if (renamed->count == 1)
        plan.report.notes.push_back(fmt::format(collectible_save_texts.renamed, "1 node", "its collectible"));
    if (renamed->count > 1)
        plan.report.notes.push_back(
            fmt::format(collectible_save_texts.renamed, fmt::format("{} nodes", renamed->count), "their collectibles"));
    std::string text = std::move(renamed->text);
    const std::string i3d_rel = rel_path(files.mod_dir, files.map_i3d);
    if (drop_nodes && !changes.taken_out.empty()) {
        if (Status taken = take_out_deleted(changes.taken_out, i3d_rel, text, plan); !taken) return taken;
    }
    // An i3d that neither step altered is neither written nor reported as changed.
    if (text != *original) {
        plan.report.changed_files.push_back(i3d_rel);
        plan.writes.push_back(planned_text(files.map_i3d, std::move(text)));
    }
    return {};
}

}  // namespace

Result<RenamedText> rename_collectible_nodes(std::string_view text, const CollectibleRenames& renames) {
    // Nothing to rename means no parsing either, so an i3d with broken XML does not fail this
    // step.
    if (renames.empty()) return RenamedText{std::string(text), 0};
    auto doc = parse_xml(text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    std::vector<AttrEdit> edits;
    for (const XmlNode element : elements_in_order(*doc)) {
        if (element.name() != "UserAttribute" || !is_collectible_user_attribute(element)) continue;
        for (const XmlNode child : element.child_elements()) {
            if (child.name() != "Attribute" || child.attribute("name") != std::string_view("name")) continue;
            const auto value = child.attribute("value");
            // An attribute without a value is treated like a name that is not being renamed.
            const auto rename = value ? renames.find(std::string(*value)) : renames.end();
            if (rename != renames.end()) edits.push_back({child.start(), rename->second});
        }
    }
    const std::size_t count = edits.size();
    // All edits are collected first and applied in one call, because their positions refer to the
    // original text. Each node is looked up once by its old name, so swapping A and B works: A
    // becomes B and B becomes A, with no node renamed twice.
    return RenamedText{set_attribute_many(text, edits, "value"), count};
}

// Every collectible node with a listed name is picked, however many share it. Targets and nodes
// without a name are passed over.
NodeIdSet collect_taken_out_ids(const std::vector<CollectibleNode>& nodes, const TakenOutNames& names) {
    NodeIdSet ids;
    for (const CollectibleNode& node : nodes)
        if (!node.is_target && node.name && names.contains(*node.name)) ids.insert(node.node_id);
    return ids;
}

// Sorted, so that the message does not depend on the order of the set. Eight names give the first
// six, an ellipsis and "are taken out"; a single one gives "A is taken out".
std::string taken_out_names_text(const TakenOutNames& names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::ranges::sort(sorted);
    const std::size_t shown = std::min(sorted.size(), kNamesShown);
    const std::string joined =
        fmt::format("{}", fmt::join(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(shown), ", "));
    return fmt::format(collectible_save_texts.names, joined, sorted.size() > kNamesShown ? "\u2026" : "",
                       sorted.size() == 1 ? "is" : "are");
}

Result<CollectiblesReport> save_collectibles(const MapFiles& files, const GameEnv& env, Backup& backup,
                                             const CollectibleList& edited, bool drop_nodes) {
    const CollectibleList list = trimmed_copy(edited);
    if (Status valid = validate_collectible_list(list); !valid) return fail(std::move(valid.error()));
    SavePlan plan{start_report(files), {}};
    // Read before any write, since it supplies the old names for the comparison and tells where
    // the list came from.
    auto current = read_collectible_list(files, env);
    if (!current) return fail(std::move(current.error()));
    if (Status planned = plan_list_file(files, env, list, *current, plan); !planned)
        return fail(std::move(planned.error()));
    // Takes the trimmed list, not the raw edit, so that stray blanks do not show up as renames.
    const NameChanges changes = name_changes(list, *current);
    if (Status planned = plan_map_i3d(files, changes, drop_nodes, plan); !planned)
        return fail(std::move(planned.error()));
    // Nodes left in place on request no longer have an entry in the list, hence a warning instead
    // of a failure.
    if (!drop_nodes && !changes.taken_out.empty())
        plan.report.warnings.push_back(fmt::format(collectible_save_texts.still_in_i3d,
                                                   taken_out_names_text(changes.taken_out),
                                                   changes.taken_out.size() == 1 ? "it" : "them"));
    if (Status applied = apply_collectible_writes(files, plan.report, &backup, plan.writes); !applied)
        return fail(std::move(applied.error()));
    return std::move(plan.report);
}

Result<CollectiblesReport> use_unnamed_list_file(const MapFiles& files, const GameEnv& env, Backup& backup) {
    auto current = read_collectible_list(files, env);
    if (!current) return fail(std::move(current.error()));
    // Without such a file there is nothing to enter, and the call fails before map.xml is read.
    if (!current->unnamed_file) return fail_msg(std::string(collectible_save_texts.no_unnamed));
    auto map_xml = read_text(files.map_xml);
    if (!map_xml) return fail(std::move(map_xml.error()));
    // Only the reference is added; the list file itself is neither rewritten nor checked here.
    auto entry = add_list_entry(*map_xml, *current->unnamed_file);
    if (!entry) return fail(std::move(entry.error()));
    CollectiblesReport report = start_report(files);
    report.changed_files.push_back(rel_path(files.mod_dir, files.map_xml));
    report.notes.push_back(fmt::format(collectible_save_texts.used, *current->unnamed_file));
    const PlannedWrite writes[] = {planned_text(files.map_xml, std::move(*entry))};
    if (Status applied = apply_collectible_writes(files, report, &backup, writes); !applied)
        return fail(std::move(applied.error()));
    return report;
}

}  // namespace vrn
