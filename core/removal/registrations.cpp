#include "core/removal/registrations.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/removal/listplan.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr struct {
    std::string_view one_unfound =
        "1 registration of the removed items was no longer in the map's config files; nothing to undo there.";
    std::string_view many_unfound =
        "{} registrations of the removed items were no longer in the map's config files; nothing to undo there.";
} registrations_texts;

// The names the registrations' own element texts and the missions list are parsed under.
constexpr std::string_view kSnippetName = "snippet";
constexpr std::string_view kMissionsName = "missionVehicles";

// An element of `tree` marked for cutting.
struct Cut {
    std::size_t end = 0;
    XmlNode element;
};

// One file the step edits. Elements found for removal are only marked (`cuts`, by start, never
// overlapping) and cut together when the file is flushed, so a file is parsed once for any
// number of removed elements rather than once per element.
struct OpenDoc {
    std::string text;                 // the text `tree` was parsed from
    std::optional<XmlDocument> tree;  // none: parse `text` again before use
    std::string parse_name;
    std::map<std::size_t, Cut> cuts;
};

struct UndoState {
    const MapDocs& docs;
    const FileIndex& index;
    TextStore& store;
    std::map<fs::path, OpenDoc> open;
    std::set<std::string> kept_identities;
    std::set<std::string> removed_identities;
    RemovalSets sets;
};

// ---- identities ----

// One text per identity, equal exactly when the identities are (step_text keeps steps apart,
// and no part of an XML text holds a NUL).
std::string identity_key(const ChildIdentity& identity) {
    std::string key(doc_kind_value(identity.doc));
    for (const Step& step : identity.parent) (key += '\0') += step_text(step);
    (key += '\0') += identity.tag;
    for (const std::string& id : identity.ids) (key += '\1') += id;
    return key;
}

void collect_kept_identities(UndoState& state, const std::vector<Item>& kept) {
    for (const Item& item : kept) {
        for (const Edit& edit : item.edits) {
            const auto* child = std::get_if<edit::Child>(&edit);
            if (!child) continue;
            if (auto identity = child_identity(*child)) state.kept_identities.insert(identity_key(*identity));
        }
    }
}

// ---- open files and their marked cuts ----

Result<OpenDoc*> open_doc(UndoState& state, const fs::path& path, std::string_view parse_name) {
    if (auto held = state.open.find(path); held != state.open.end()) return &held->second;
    auto text = state.store.text(path);
    if (!text) return fail(std::move(text.error()));
    OpenDoc doc{std::move(*text), std::nullopt, std::string(parse_name), {}};
    return &state.open.emplace(path, std::move(doc)).first->second;
}

Result<const XmlDocument*> parsed(OpenDoc& doc) {
    if (!doc.tree) {
        auto tree = parse_xml(doc.text, doc.parse_name);
        if (!tree) return fail(std::move(tree.error()));
        doc.tree = std::move(*tree);
    }
    return &*doc.tree;
}

bool is_cut(const OpenDoc& doc, std::size_t offset) {
    auto after = doc.cuts.upper_bound(offset);
    if (after == doc.cuts.begin()) return false;
    --after;
    return offset < after->second.end;
}

// Marks the element for cutting; cuts already marked inside it are taken into it.
void mark_cut(OpenDoc& doc, const XmlNode& element) {
    const std::size_t start = element.start();
    const std::size_t end = element.end();
    doc.cuts.erase(doc.cuts.lower_bound(start), doc.cuts.lower_bound(end));
    doc.cuts.emplace(start, Cut{end, element});
}

// Cuts the marked elements and hands the text to the store.
void flush(UndoState& state, const fs::path& path, OpenDoc& doc) {
    if (doc.cuts.empty()) return;
    ListChanges changes;
    for (const auto& [start, cut] : doc.cuts) changes.remove(cut.element);
    doc.text = changes.apply(doc.text).text;
    doc.cuts.clear();
    doc.tree.reset();
    state.store.put(path, doc.text);
}

}  // namespace

// ---- public helpers ----

std::string normalize_id_value(std::string_view text) {
    std::string out(trim_white_space(text));
    std::ranges::replace(out, '\\', '/');
    return to_lower_unicode(out);
}

std::vector<std::string> child_id_values(const std::vector<std::string>& id_names, const XmlNode& element) {
    std::vector<std::string> values;
    values.reserve(id_names.size());
    for (const std::string& name : id_names) values.push_back(normalize_id_value(element.attribute(name).value_or("")));
    return values;
}

std::optional<ChildIdentity> child_identity(const edit::Child& child) {
    auto snippet = parse_xml(child.xml, kSnippetName);
    if (!snippet) return std::nullopt;
    const XmlNode root = snippet->root();
    return ChildIdentity{child.doc, child.parent, std::string(root.qname()), child_id_values(child.ids, root)};
}

std::optional<std::string> unfound_registrations_note(std::uint32_t unfound) {
    if (unfound == 0) return std::nullopt;
    if (unfound == 1) return std::string(registrations_texts.one_unfound);
    return fmt::format(fmt::runtime(registrations_texts.many_unfound), unfound);
}

namespace {

// Every group `find_mission_group` would find, one after the other, were each cut out before the
// next search: all matching groups, in document order.
std::vector<XmlNode> mission_groups(const XmlDocument& doc, std::string_view mission_type, std::string_view variant) {
    std::vector<XmlNode> out;
    for (XmlNode mission : doc.root().child_elements()) {
        if (mission.name() != "mission") continue;
        const auto type = mission.attribute("type");
        if (!type || !iequals_ascii(*type, mission_type)) continue;
        for (XmlNode group : mission.child_elements()) {
            if (group.name() != "group") continue;
            const auto value = group.attribute("variant");
            if (value && upper_name(*value) == variant) out.push_back(group);
        }
    }
    return out;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_mission_group(const XmlDocument& doc,
                                                                      std::string_view mission_type,
                                                                      std::string_view variant) {
    const auto groups = mission_groups(doc, mission_type, variant);
    if (groups.empty()) return std::nullopt;
    return std::pair{groups.front().start(), groups.front().end()};
}

namespace {

// ---- child registrations ----

struct ChildTarget {
    fs::path path;
    std::vector<Step> steps;
};

std::vector<ChildTarget> child_targets(const MapDocs& docs, const edit::Child& child) {
    std::vector<ChildTarget> targets;
    if (auto path = map_doc_path(docs, child.doc)) targets.push_back({*path, child.parent});
    if (child.doc == DocKind::Store) targets.push_back({docs.mod_desc, {Step("storeItems")}});
    return targets;
}

// The first child of `parent` that is not marked for cutting, has the tag and matches the ids.
XmlNode matching_child(const OpenDoc& doc, const XmlNode& parent, std::string_view tag,
                       const std::vector<std::string>& id_names, const std::vector<std::string>& values) {
    for (XmlNode child : parent.child_elements()) {
        if (child.qname() != tag || is_cut(doc, child.start())) continue;
        if (child_id_values(id_names, child) == values) return child;
    }
    return {};
}

// The list element the steps lead to; none when the path ends short. A path that runs into an
// element already marked for cutting is looked up again in the text with the marks cut, as the
// element would be gone by then.
Result<std::optional<XmlNode>> reach_parent(UndoState& state, const fs::path& path, OpenDoc& doc,
                                            const std::vector<Step>& steps) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto tree = parsed(doc);
        if (!tree) return fail(std::move(tree.error()));
        const PathMatch found = find_path(**tree, steps);
        if (found.count < steps.size()) return std::optional<XmlNode>{};
        if (!is_cut(doc, found.element.start())) return std::optional<XmlNode>{found.element};
        flush(state, path, doc);
    }
    return std::optional<XmlNode>{};
}

// Marks the registration's element in the first target that holds it; whether one did.
Result<bool> remove_child_element(UndoState& state, const edit::Child& child, const XmlNode& element) {
    const std::vector<std::string> values = child_id_values(child.ids, element);
    for (const ChildTarget& target : child_targets(state.docs, child)) {
        auto doc = open_doc(state, target.path, path_display(target.path));
        if (!doc) return fail(std::move(doc.error()));
        auto parent = reach_parent(state, target.path, **doc, target.steps);
        if (!parent) return fail(std::move(parent.error()));
        if (!*parent) continue;
        const XmlNode match = matching_child(**doc, **parent, element.qname(), child.ids, values);
        if (!match) continue;
        mark_cut(**doc, match);
        return true;
    }
    return false;
}

Status undo_child(UndoState& state, const edit::Child& child) {
    if (auto identity = child_identity(child)) {
        const std::string key = identity_key(*identity);
        if (state.kept_identities.contains(key)) return {};
        if (!state.removed_identities.insert(key).second) return {};
    }
    if (child.ids.empty()) {
        ++state.sets.unfound;
        return {};
    }
    auto snippet = parse_xml(child.xml, kSnippetName);
    if (!snippet) return fail(std::move(snippet.error()));
    auto removed = remove_child_element(state, child, snippet->root());
    if (!removed) return fail(std::move(removed.error()));
    if (!*removed) ++state.sets.unfound;
    return {};
}

// ---- list, height and mission registrations ----

Status undo_list(UndoState& state, const Item& item, const edit::List& list) {
    const auto path = map_doc_path(state.docs, list.doc);
    if (!path) return {};
    auto doc = open_doc(state, *path, path_display(*path));
    if (!doc) return fail(std::move(doc.error()));
    flush(state, *path, **doc);
    auto tree = parsed(**doc);
    if (!tree) return fail(std::move(tree.error()));
    const PathMatch found = find_path(**tree, list.path);
    if (found.count < list.path.size()) return {};
    const std::optional<std::string_view> attr = list.attr ? std::optional<std::string_view>(*list.attr) : std::nullopt;
    auto removed = remove_list_token((*doc)->text, found.element.start(), found.element.end(), attr, item.name);
    if (!removed) return {};
    (*doc)->text = std::move(removed->text);
    (*doc)->tree.reset();
    state.store.put(*path, (*doc)->text);
    return {};
}

void undo_height(UndoState& state, const Item& item) {
    std::string name = upper_name(item.name);
    auto& names = state.sets.height_names;
    if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
}

Status undo_mission(UndoState& state, const edit::Mission& mission) {
    const auto path = map_doc_path(state.docs, DocKind::Missions);
    if (!path) return {};
    auto doc = open_doc(state, *path, kMissionsName);
    if (!doc) return fail(std::move(doc.error()));
    auto tree = parsed(**doc);
    if (!tree) return fail(std::move(tree.error()));
    for (const XmlNode& group : mission_groups(**tree, mission.mission, mission.variant)) {
        if (!is_cut(**doc, group.start())) mark_cut(**doc, group);
    }
    return {};
}

Status undo_edit(UndoState& state, const Item& item, const Edit& edit) {
    if (const auto* child = std::get_if<edit::Child>(&edit)) return undo_child(state, *child);
    if (const auto* list = std::get_if<edit::List>(&edit)) return undo_list(state, item, *list);
    if (std::holds_alternative<edit::Height>(edit)) undo_height(state, item);
    if (const auto* mission = std::get_if<edit::Mission>(&edit)) return undo_mission(state, *mission);
    return {};  // sounds, effects and feeds are the list edits' business
}

// ---- the sets ----

void add_listed(std::set<std::size_t>& files, const FileIndex& index, std::string_view reference) {
    if (auto found = find_listed_file(index, reference)) files.insert(found->index);
}

void gather_item_sets(UndoState& state, const Item& item) {
    if (item.foliage) {
        state.sets.layer_names.push_back(to_lower_unicode(item.foliage->layer_name));
        if (item.foliage->fruit) add_listed(state.sets.fruit_files, state.index, item.foliage->xml);
    }
    if (auto store_xml = item_store_xml(item)) add_listed(state.sets.store_files, state.index, *store_xml);
}

void gather_names(RemovalSets& sets, const std::vector<Item>& removed) {
    for (const Item& item : removed) {
        if (item.kind == "crop") sets.crop_names.insert(upper_name(item.name));
        if (item.kind == "fill") sets.fill_names.insert(upper_name(item.name));
    }
}

}  // namespace

Result<RemovalSets> undo_registrations(const std::vector<Item>& removed, const std::vector<Item>& kept,
                                       const MapDocs& docs, const FileIndex& index, TextStore& store) {
    UndoState state{docs, index, store, {}, {}, {}, {}};
    gather_names(state.sets, removed);
    collect_kept_identities(state, kept);
    for (const Item& item : removed) {
        gather_item_sets(state, item);
        for (const Edit& edit : item.edits) {
            if (Status undone = undo_edit(state, item, edit); !undone) return fail(std::move(undone.error()));
        }
    }
    for (auto& [path, doc] : state.open) flush(state, path, doc);
    return std::move(state.sets);
}

}  // namespace vrn
