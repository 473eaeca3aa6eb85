#include "core/removal/listedits.hpp"

#include <algorithm>
#include <iterator>

#include "core/base/files.hpp"
#include "core/content/namesets.hpp"
#include "core/map/refs.hpp"
#include "core/removal/listplan.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// The names the reader's error texts go by, so the user can tell which list did not parse.
constexpr struct {
    std::string_view height_types = "height types";
    std::string_view fill_types = "fillTypes";
    std::string_view animal_food = "animalFood";
    std::string_view base_height_types = "base height types";
} contexts;

// The tags and attributes of the game's list files that the edits look at.
constexpr struct {
    std::string_view height_list = "densityMapHeightTypes";
    std::string_view height_entry = "densityMapHeightType";
    std::string_view fruit_list = "fruitTypes";
    std::string_view fruit_entry = "fruitType";
    std::string_view sound_list = "fillTypeSounds";
    std::string_view sound_entry = "fillTypeSound";
    std::string_view effect = "motionPathEffect";
    std::string_view effect_definition = "typeDefinition";
    std::string_view effect_material = "effectMaterial";
} tags;

constexpr struct {
    std::string_view fill_types = "fillTypes";
    std::string_view fruit_types = "fruitTypes";
    std::string_view fill_type_name = "fillTypeName";
    std::string_view filename = "filename";
} attrs;

constexpr std::string_view kBaseHeightTypesFile = "data/maps/maps_densityMapHeightTypes.xml";
constexpr std::string_view kPlacementListTags[] = {"items", "vehicles", "handTools", "placeables"};

// Parses the text once, lets `plan` note every change and makes them all in one pass.
template <typename Plan>
Result<ListEdit> edit_list(std::string_view text, std::string_view context, Plan plan) {
    auto doc = parse_xml(text, context);
    if (!doc) return fail(std::move(doc.error()));
    ListChanges changes;
    plan(*doc, changes);
    return changes.apply(text);
}

// The root element's first direct child named `tag` (the root itself never counts).
XmlNode root_child(const XmlDocument& doc, std::string_view tag) {
    const XmlNode root = doc.root();
    return root ? root.child(tag) : XmlNode{};
}

// Calls visit(child) for every child element of `parent` named `tag`, in document order.
template <typename Visit>
void for_each_child_named(const XmlNode& parent, std::string_view tag, Visit visit) {
    if (!parent) return;
    for (XmlNode child : parent.child_elements()) {
        if (child.name() == tag) visit(child);
    }
}

// Whether the element's filename, read from the map file `from`, is one of the given map files.
bool names_one_of(const XmlNode& element, const FileIndex& index, const GameEnv& env, std::string_view from,
                  const FileSet& files) {
    const auto filename = element.attribute(attrs.filename);
    if (!filename) return false;
    const auto file = map_file_index(index, env, from, *filename);
    return file && files.contains(*file);
}

// Takes the removed tokens out of the element's start tag, counting them.
void rewrite_without_tokens(std::string_view text, const XmlNode& element, std::string_view attribute,
                            const NameSet& names, ListChanges& changes) {
    auto edit = remove_listed_tokens(std::string(start_tag_text(text, element)), element, attribute, names);
    if (edit.tokens_removed == 0) return;
    changes.count_tokens(edit.tokens_removed);
    changes.rewrite_start_tag(element, std::move(edit.tag));
}

// An element whose fillTypes lists removed names goes whole when nothing else is listed (and it
// may go), otherwise it loses those names. Tells whether it went.
bool take_out_fill_names(std::string_view text, const XmlNode& element, const NameSet& fill_names, bool may_go,
                         ListChanges& changes) {
    if (!first_listed_token(element, attrs.fill_types, fill_names)) return false;
    if (may_go && count_kept_tokens(element, attrs.fill_types, fill_names) == 0) {
        changes.remove(element);
        return true;
    }
    rewrite_without_tokens(text, element, attrs.fill_types, fill_names, changes);
    return false;
}

enum class EffectPart { Untouched, Gone, EffectGone };

// A typeDefinition or effectMaterial that lists removed crops or fill types: without any name
// left, a typeDefinition takes its whole effect with it and an effectMaterial goes alone;
// otherwise the names are taken out of its lists.
EffectPart take_out_effect_names(std::string_view text, const XmlNode& element, const NameSet& crop_names,
                                 const NameSet& fill_names, ListChanges& changes) {
    if (!element.is_element()) return EffectPart::Untouched;
    const bool definition = element.name() == tags.effect_definition;
    if (!definition && element.name() != tags.effect_material) return EffectPart::Untouched;
    if (!first_listed_token(element, attrs.fruit_types, crop_names) &&
        !first_listed_token(element, attrs.fill_types, fill_names)) {
        return EffectPart::Untouched;
    }
    const std::size_t kept = count_kept_tokens(element, attrs.fruit_types, crop_names) +
                             count_kept_tokens(element, attrs.fill_types, fill_names);
    if (kept == 0 && definition) return EffectPart::EffectGone;
    if (kept == 0) {
        changes.remove(element);
        return EffectPart::Gone;
    }
    auto crops =
        remove_listed_tokens(std::string(start_tag_text(text, element)), element, attrs.fruit_types, crop_names);
    auto fills = remove_listed_tokens(std::move(crops.tag), element, attrs.fill_types, fill_names);
    const std::uint32_t removed = crops.tokens_removed + fills.tokens_removed;
    if (removed == 0) return EffectPart::Untouched;
    changes.count_tokens(removed);
    changes.rewrite_start_tag(element, std::move(fills.tag));
    return EffectPart::Untouched;
}

void take_out_of_effect(std::string_view text, const XmlNode& effect, const NameSet& crop_names,
                        const NameSet& fill_names, ListChanges& changes) {
    const XmlDocument& doc = *effect.document();
    const std::uint32_t stop = effect.subtree_end();
    for (std::uint32_t id = effect.id() + 1; id < stop;) {
        const XmlNode node = doc.node(id);
        switch (take_out_effect_names(text, node, crop_names, fill_names, changes)) {
            case EffectPart::Untouched: ++id; break;
            case EffectPart::Gone: id = node.subtree_end(); break;
            case EffectPart::EffectGone:
                changes.drop_inside(effect);
                changes.remove(effect);
                return;
        }
    }
}

}  // namespace

Result<ListEdit> remove_height_types(std::string text, const std::vector<std::string>& names) {
    const NameSet removed(names.begin(), names.end());
    return edit_list(text, contexts.height_types, [&](const XmlDocument& doc, ListChanges& changes) {
        for_each_child_named(root_child(doc, tags.height_list), tags.height_entry, [&](const XmlNode& entry) {
            const auto name = entry.attribute(attrs.fill_type_name);
            if (name && removed.contains(upper_name(*name))) changes.remove(entry);
        });
    });
}

Result<ListEdit> remove_fruit_types(std::string text, std::string_view list_path, const FileIndex& index,
                                    const GameEnv& env, const FileSet& fruit_files) {
    return edit_list(text, list_path, [&](const XmlDocument& doc, ListChanges& changes) {
        for_each_child_named(root_child(doc, tags.fruit_list), tags.fruit_entry, [&](const XmlNode& entry) {
            if (names_one_of(entry, index, env, list_path, fruit_files)) changes.remove(entry);
        });
    });
}

Result<ListEdit> remove_fill_type_sounds(std::string text, const NameSet& fill_names) {
    return edit_list(text, contexts.fill_types, [&](const XmlDocument& doc, ListChanges& changes) {
        for_each_child_named(root_child(doc, tags.sound_list), tags.sound_entry, [&](const XmlNode& sound) {
            take_out_fill_names(text, sound, fill_names, true, changes);
        });
    });
}

// Every element of the file, at any depth, with the root: an element left feeding nothing goes
// whole with everything in it. The root only loses the names, so the file stays a document.
Result<ListEdit> remove_animal_food_types(std::string text, const NameSet& fill_names) {
    return edit_list(text, contexts.animal_food, [&](const XmlDocument& doc, ListChanges& changes) {
        const XmlNode root = doc.root();
        if (!root) return;
        for (std::uint32_t id = root.id(); id < root.subtree_end();) {
            const XmlNode node = doc.node(id);
            const bool gone = node.is_element() && take_out_fill_names(text, node, fill_names, node != root, changes);
            id = gone ? node.subtree_end() : id + 1;
        }
    });
}

Result<ListEdit> remove_motion_path_effect_types(std::string text, std::string_view context, const NameSet& crop_names,
                                                 const NameSet& fill_names) {
    return edit_list(text, context, [&](const XmlDocument& doc, ListChanges& changes) {
        const XmlNode root = doc.root();
        for_each_child_named(root, tags.effect, [&](const XmlNode& effect) {
            take_out_of_effect(text, effect, crop_names, fill_names, changes);
        });
    });
}

Result<ListEdit> remove_placed_entries(std::string text, std::string_view list_path, const FileIndex& index,
                                       const GameEnv& env, const FileSet& placed_files) {
    return edit_list(text, list_path, [&](const XmlDocument& doc, ListChanges& changes) {
        const XmlNode root = doc.root();
        if (!root || std::ranges::find(kPlacementListTags, root.name()) == std::end(kPlacementListTags)) return;
        for (XmlNode entry : root.child_elements()) {
            if (names_one_of(entry, index, env, list_path, placed_files)) changes.remove(entry);
        }
    });
}

std::vector<std::string> height_type_names(const XmlDocument& doc) {
    std::vector<std::string> names;
    for_each_child_named(root_child(doc, tags.height_list), tags.height_entry, [&](const XmlNode& entry) {
        if (const auto name = entry.attribute(attrs.fill_type_name)) names.push_back(upper_name(*name));
    });
    return names;
}

std::vector<std::string> base_height_type_names(const std::filesystem::path& game_dir) {
    const auto text = read_text(game_dir / utf8_path(kBaseHeightTypesFile));
    if (!text) return {};
    const auto doc = parse_xml(*text, contexts.base_height_types);
    if (!doc) return {};
    return height_type_names(*doc);
}

std::vector<std::size_t> motion_path_effect_files(const XmlDocument& doc, const FileIndex& index, const GameEnv& env,
                                                  std::string_view list_path) {
    std::vector<std::size_t> files;
    for_each_child_named(doc.root(), tags.effect, [&](const XmlNode& effect) {
        const auto filename = effect.attribute(attrs.filename);
        if (!filename) return;
        if (const auto file = map_file_index(index, env, list_path, *filename)) files.push_back(*file);
    });
    return files;
}

std::optional<std::size_t> map_file_index(const FileIndex& index, const GameEnv& env, std::string_view from,
                                          std::string_view reference) {
    const RefLookup lookup = normalize_reference(index, env, reference, from);
    if (lookup.kind != RefLookup::Kind::Found) return std::nullopt;
    return lookup.index;
}

}  // namespace vrn
