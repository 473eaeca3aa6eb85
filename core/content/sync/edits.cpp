#include "core/content/sync/edits.hpp"

#include <algorithm>
#include <filesystem>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/content/sync/ownlists.hpp"
#include "core/content/sync/effects.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// A list element made for the name when the path ends short of it: tag, filter, name, tag.
constexpr std::string_view kNewListElement = "<{0}{1}>{2}</{0}>";
constexpr std::string_view kFilterAttr = " {}=\"{}\"";
constexpr std::string_view kNewFillTypeSound =
    "<fillTypeSound fillTypes=\"{}\">\n    <sound template=\"{}\" />\n</fillTypeSound>";

bool is_set(const std::optional<std::string>& value) { return value && !value->empty(); }

// One of the map's list documents as it stands in the cache, parsed.
struct ListDoc {
    fs::path path;
    std::string text;
    XmlDocument tree;
};

// The map's own file for the list (made from the game's when needed), parsed under its
// mod-folder-relative path.
Result<ListDoc> open_own_list(SyncState& state, DocKind kind) {
    auto path = own_list_file(state, kind);
    if (!path) return fail(std::move(path.error()));
    auto text = doc_text(state.cache, *path);
    if (!text) return fail(std::move(text.error()));
    auto tree = parse_xml(*text, rel_path(state.map.mod_dir, *path));
    if (!tree) return fail(std::move(tree.error()));
    return ListDoc{std::move(*path), std::move(*text), std::move(*tree)};
}

// Adds the name to the element's token list (its attribute, or its text without one) and keeps
// the new text; a list that holds the name already stays as it is. The name is written escaped,
// as every name this file writes into a list.
void add_name_to_element(SyncState& state, const ListDoc& list, const XmlNode& element,
                         std::optional<std::string_view> attr, std::string_view name) {
    auto added = add_list_token(list.text, element.start(), element.end(), element.qname(), attr, escape_attr(name));
    if (added) put_doc(state.cache, list.path, std::move(*added));
}

// ---- child and height ----

Status apply_edit(SyncState& state, const EditInputs&, EditTally&, const Item&, const edit::Child& edit) {
    auto added = add_child_entry(state, edit.doc, edit.parent, edit.xml, edit.ids, edit.requires_tag);
    if (!added) return fail(std::move(added.error()));
    return {};
}

Status apply_edit(SyncState& state, const EditInputs& inputs, EditTally&, const Item& item, const edit::Height& edit) {
    if (!inputs.new_tips.contains(item.name)) return {};
    auto added = add_child_entry(state, DocKind::Height, {Step("densityMapHeightTypes")}, edit.xml, {"fillTypeName"},
                                 std::nullopt);
    if (!added) return fail(std::move(added.error()));
    return {};
}

// ---- list ----

// The last step of the path made into an element that lists the name, inserted under the steps
// before it (missing levels are created).
Status insert_list_element(SyncState& state, const ListDoc& list, const std::vector<Step>& path,
                           std::string_view name) {
    const Step& last = path.back();
    const std::string filter =
        last.attr ? fmt::format(kFilterAttr, last.attr->first, escape_attr(last.attr->second)) : "";
    const std::string element = fmt::format(kNewListElement, last.tag, filter, escape_attr(name));
    const std::vector<Step> parents(path.begin(), path.end() - 1);
    auto inserted = insert_at_path(list.text, parents, element);
    if (!inserted) return fail(std::move(inserted.error()));
    put_doc(state.cache, list.path, std::move(*inserted));
    return {};
}

Status apply_edit(SyncState& state, const EditInputs&, EditTally&, const Item& item, const edit::List& edit) {
    const bool may_make_copy = edit.create && !is_set(edit.requires_tag);
    if (!may_make_copy && !map_doc_path(state.docs, edit.doc)) return {};
    auto list = open_own_list(state, edit.doc);
    if (!list) return fail(std::move(list.error()));
    if (is_set(edit.requires_tag) && !child_element(list->tree.root(), *edit.requires_tag)) return {};

    const PathMatch found = find_path(list->tree, edit.path);
    if (found.count == edit.path.size()) {
        const auto attr = is_set(edit.attr) ? std::optional<std::string_view>(*edit.attr) : std::nullopt;
        add_name_to_element(state, *list, found.element, attr, item.name);
        return {};
    }
    if (is_set(edit.attr) || !edit.create) return {};
    return insert_list_element(state, *list, edit.path, item.name);
}

// ---- sound ----

Status apply_edit(SyncState& state, const EditInputs&, EditTally&, const Item& item, const edit::Sound& edit) {
    auto list = open_own_list(state, DocKind::Fill);
    if (!list) return fail(std::move(list.error()));
    const XmlNode sounds = child_element(list->tree.root(), "fillTypeSounds");
    if (const XmlNode sound = sounds ? find_fill_type_sound(sounds, edit.sound_template) : XmlNode{}) {
        add_name_to_element(state, *list, sound, "fillTypes", item.name);
        return {};
    }
    const std::string entry = fmt::format(kNewFillTypeSound, escape_attr(item.name), escape_attr(edit.sound_template));
    auto inserted = insert_at_path(list->text, {Step("fillTypeSounds")}, entry);
    if (!inserted) return fail(std::move(inserted.error()));
    put_doc(state.cache, list->path, std::move(*inserted));
    return {};
}

// ---- mission ----

bool needs_are_available(const SyncPlan& plan, const std::vector<std::string>& needs) {
    return std::ranges::all_of(needs, [&](const std::string& need) {
        return std::ranges::any_of(
            plan.entries, [&](const SyncPlanItem& entry) { return entry.key == need && entry.action != "blocked"; });
    });
}

// The (mission type, variant) of every vehicle group the map's contract-vehicle list holds on
// disk; empty when the map uses the game's list or its file cannot be read or parsed.
std::set<MissionPair> read_mission_pairs(const SyncState& state) {
    std::set<MissionPair> pairs;
    const auto path = map_doc_path(state.docs, DocKind::Missions);
    if (!path) return pairs;
    auto text = read_text(*path);
    if (!text) return pairs;
    auto doc = parse_xml(*text, "missionVehicles");
    if (!doc) return pairs;
    for (XmlNode mission : doc->root().descendants()) {
        if (!mission.is_element() || mission.name() != "mission") continue;
        const std::string type = ascii_lower(mission.attribute("type").value_or(""));
        for (XmlNode group : mission.descendants()) {
            if (group.is_element() && group.name() == "group") {
                pairs.emplace(type, upper_name(group.attribute("variant").value_or("")));
            }
        }
    }
    return pairs;
}

Status apply_edit(SyncState& state, const EditInputs& inputs, EditTally& tally, const Item&,
                  const edit::Mission& edit) {
    if (!edit.needs.empty() && !needs_are_available(inputs.plan, edit.needs)) return {};
    if (!tally.mission_pairs) tally.mission_pairs = read_mission_pairs(state);
    if (tally.mission_pairs->contains(MissionPair{ascii_lower(edit.mission), edit.variant})) return {};
    auto added =
        add_child_entry(state, DocKind::Missions, {Step("mission", "type", edit.mission)}, edit.xml, {}, std::nullopt);
    if (!added) return fail(std::move(added.error()));
    return {};
}

// ---- effects ----

Status apply_edit(SyncState& state, const EditInputs&, EditTally&, const Item&, const edit::Effect& edit) {
    return apply_effect_edit(state, edit);
}

Status apply_edit(SyncState& state, const EditInputs&, EditTally& tally, const Item& item,
                  const edit::EffectList& edit) {
    auto settled = apply_effect_list_edit(state, edit, item.name);
    if (!settled) return fail(std::move(settled.error()));
    if (!*settled) ++tally.unplaced_effect_lists;
    return {};
}

// ---- feed ----

bool key_matches(const XmlNode& element, const std::optional<AttrPair>& key) {
    if (!key) return true;
    const auto value = element.attribute(key->first);
    return value && iequals_ascii(*value, key->second);
}

// A feed group that takes the name: the edit's tag below a parent of the edit's parent tag, both
// with their keys, whose fill types lack the name but hold one of the names it goes with.
bool takes_feed(const XmlNode& element, const edit::Feed& edit, std::string_view name) {
    if (element.qname() != edit.tag) return false;
    const XmlNode parent = element.parent();
    if (!parent || parent.qname() != edit.parent_tag || !key_matches(parent, edit.parent_key)) return false;
    const auto fill_types = element.attribute("fillTypes");
    if (!fill_types || list_has_token(*fill_types, name)) return false;
    const bool goes_with =
        std::ranges::any_of(edit.co, [&](const std::string& co) { return list_has_token(*fill_types, co); });
    return goes_with && key_matches(element, edit.own_key);
}

// True when a feed group took the name; false when the map has no food file of its own or no
// group fits.
Result<bool> add_feed(SyncState& state, const edit::Feed& edit, std::string_view name) {
    if (!state.docs.animal_food) return false;
    const fs::path& path = *state.docs.animal_food;
    auto text = doc_text(state.cache, path);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "animalFood");
    if (!doc) return fail(std::move(doc.error()));
    for (XmlNode element : doc->root().descendants()) {
        if (!element.is_element() || !takes_feed(element, edit, name)) continue;
        auto added =
            add_list_token(*text, element.start(), element.end(), element.qname(), "fillTypes", escape_attr(name));
        if (added) put_doc(state.cache, path, std::move(*added));
        return true;
    }
    return false;
}

Status apply_edit(SyncState& state, const EditInputs&, EditTally& tally, const Item& item, const edit::Feed& edit) {
    auto placed = add_feed(state, edit, item.name);
    if (!placed) return fail(std::move(placed.error()));
    if (!*placed) ++tally.unplaced_feeds;
    return {};
}

}  // namespace

XmlNode find_fill_type_sound(const XmlNode& sounds, std::string_view sound_template) {
    for (XmlNode entry : child_elements_named(sounds, "fillTypeSound")) {
        if (!entry.has_attribute("fillTypes")) continue;
        const XmlNode sound = child_element(entry, "sound");
        if (sound && sound.attribute("template") == sound_template) return entry;
    }
    return {};
}

void apply_item_edit(SyncState& state, const EditInputs& inputs, EditTally& tally, const Item& item, const Edit& edit) {
    const Status done =
        std::visit([&](const auto& variant) { return apply_edit(state, inputs, tally, item, variant); }, edit);
    if (!done) tally.left_out.insert(done.error().message());
}

}  // namespace vrn
