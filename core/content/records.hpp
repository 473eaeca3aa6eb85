#pragma once
// The content library's records: a pack of one source map's content, its items, how a crop or
// foliage item is registered in a foliage layer, and the edits that add an item to another map.
// They are stored as "pack.json" (core/content/packjson). All are plain values.

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/formats/xml/xmledit.hpp"
#include "core/map/mapfacts.hpp"

namespace vrn {

// The stored value, the words messages use for the list, and the element that names its file
// (the root element for map and desc).
struct DocKindRow {
    DocKind kind;
    std::string_view value;
    std::string_view label;
    std::string_view element_name;
};

inline constexpr DocKindRow kDocKinds[] = {
    {DocKind::Map, "map", "map.xml", "map"},
    {DocKind::Fruit, "fruit", "fruit types", "fruitTypes"},
    {DocKind::Fill, "fill", "fill types", "fillTypes"},
    {DocKind::Height, "height", "tip-on-ground types", "densityMapHeightTypes"},
    {DocKind::Bales, "bales", "bales", "bales"},
    {DocKind::Store, "store", "store items", "storeItems"},
    {DocKind::Missions, "missions", "contract vehicles", "missions"},
    {DocKind::Desc, "desc", "modDesc.xml", "modDesc"},
    {DocKind::Spray, "spray", "spray types", "sprayTypes"},
    {DocKind::Damage, "damage", "foliage damage", "foliageDamage"},
    {DocKind::Trees, "trees", "tree types", "treeTypes"},
};

std::string_view doc_kind_value(DocKind kind);
std::string_view doc_kind_label(DocKind kind);
std::string_view doc_kind_element_name(DocKind kind);
std::optional<DocKind> doc_kind_from_value(std::string_view value);

// What a name begins with when it refers to one of the map's translated texts; the key follows.
inline constexpr std::string_view kTextKeyPrefix = "$l10n_";

using AttrPair = std::pair<std::string, std::string>;

// The changes an item makes to a target map's files, one record per operation.
namespace edit {

// One element inserted under a parent element of one of the map's documents.
struct Child {
    DocKind doc = DocKind::Map;
    std::vector<Step> parent;
    std::string xml;
    std::vector<std::string> ids;
    std::optional<std::string> requires_tag;  // stored as "requires"
    bool operator==(const Child&) const = default;
};

// The item's name added as one token of a whitespace-separated list.
struct List {
    DocKind doc = DocKind::Map;
    std::vector<Step> path;
    std::optional<std::string> attr;
    bool create = false;
    std::optional<std::string> requires_tag;  // stored as "requires"
    bool operator==(const List&) const = default;
};

// The item's name in the fill-type sound entry that uses a sound template.
struct Sound {
    std::string sound_template;  // stored as "template"
    bool operator==(const Sound&) const = default;
};

// The item's tip-on-ground type element.
struct Height {
    std::string xml;
    bool operator==(const Height&) const = default;
};

// A group of contract vehicles of one mission type.
struct Mission {
    std::string mission;
    std::string variant;
    std::string xml;
    std::vector<std::string> needs;
    bool operator==(const Mission&) const = default;
};

// One motion path effect element.
struct Effect {
    std::string xml;
    bool operator==(const Effect&) const = default;
};

// The item's name in a list inside one of the game's motion path effects.
struct EffectList {
    std::string effect_type;
    std::string file;
    std::string tag;
    std::string attr;
    std::optional<std::string> material;
    std::vector<std::string> co;
    bool operator==(const EffectList&) const = default;
};

// The item's name in a fill types list of the animal food document.
struct Feed {
    std::string tag;
    std::string parent_tag;
    std::optional<AttrPair> parent_key;
    std::optional<AttrPair> own_key;
    std::vector<std::string> co;
    bool operator==(const Feed&) const = default;
};

}  // namespace edit

// In the order of the stored "op" values (edit_op_names).
using Edit = std::variant<edit::Child, edit::List, edit::Sound, edit::Height, edit::Mission, edit::Effect,
                          edit::EffectList, edit::Feed>;

inline constexpr std::string_view edit_op_names[] = {"child",   "list",   "sound",      "height",
                                                     "mission", "effect", "effectlist", "feed"};
static_assert(std::size(edit_op_names) == std::variant_size_v<Edit>);

inline std::string_view edit_op_name(const Edit& e) { return edit_op_names[e.index()]; }

// How a crop or foliage item is registered in a multi-type foliage layer.
struct FoliageReg {
    std::string layer_name;
    std::string xml;
    std::optional<std::uint8_t> state_channels;
    bool fruit = false;
    bool operator==(const FoliageReg&) const = default;
};

// One piece of content. `key` is the kind, a colon and the name.
struct Item {
    std::string key;
    std::string kind;
    std::string name;
    std::string title;
    std::string group;
    std::string detail;
    std::vector<std::string> files;  // map-relative, '/' separators
    std::uint64_t bytes = 0;
    std::vector<std::string> deps;
    std::vector<std::string> companions;
    std::optional<FoliageReg> foliage;
    std::vector<Edit> edits;
    std::vector<std::string> l10n;
    std::optional<std::string> blocked;
    std::vector<std::string> needs_mods;
    bool edited = false;
    std::optional<std::string> icon;
    bool operator==(const Item&) const = default;
};

// Language code -> text name -> text; byte order at both levels, as stored.
using PackTexts = std::map<std::string, std::map<std::string, std::string>>;

// The content of one source map as the library keeps it.
struct Pack {
    std::string id;
    std::string title;
    std::string source;
    std::string version;
    std::string author;
    std::string created;
    std::vector<Item> items;
    PackTexts l10n;
    std::optional<std::string> mission_base;
    std::vector<std::string> skipped;
    bool operator==(const Pack&) const = default;
};

}  // namespace vrn
