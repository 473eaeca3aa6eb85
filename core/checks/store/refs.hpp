#pragma once
// The vocabulary of the store check: how a path written in a store file or in a default placement
// list is classified and looked for, and the names the game and the mod know, gathered once per
// run into two read-only records.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"

namespace vrn {

enum class StoreRefKind : std::uint8_t { Mod, Game, Internal, Invalid };

// One classified store path. `path` is mod-relative and collapsed for Mod, the collapsed text after
// the data prefix for Game, and empty otherwise.
struct StoreRef {
    StoreRefKind kind = StoreRefKind::Invalid;
    std::string path;
    bool operator==(const StoreRef&) const = default;
};

// The three kinds of item type, in the order the lists are read and the declarations walked.
struct TypeKind {
    std::string_view name;           // "vehicle", "placeable", "handTool"
    std::string_view game_file;      // the game's reference file in sdk/xmlDoku
    std::string_view types_element;  // modDesc element listing the mod's types
    std::string_view specs_element;  // modDesc element listing the mod's specializations
};

inline constexpr std::array<TypeKind, 3> kTypeKinds = {{
    {"vehicle", "vehicleTypes.xml", "vehicleTypes", "specializations"},
    {"placeable", "placeableTypes.xml", "placeableTypes", "placeableSpecializations"},
    {"handTool", "handToolTypes.xml", "handToolTypes", "handToolSpecializations"},
}};

using StoreNameSet = std::set<std::string>;
using CategoryTabs = std::map<std::string, StoreNameSet>;

// The names the game knows. An absent list switches its rule off; a kind whose type file could not
// be read has no entry in `item_types`.
struct StoreGameLists {
    std::map<std::string, StoreNameSet, std::less<>> item_types;
    std::optional<StoreNameSet> store_categories;  // upper case
    std::optional<StoreNameSet> brands;            // upper case
    std::optional<StoreNameSet> specializations;
    std::optional<StoreNameSet> brush_types;
    std::optional<CategoryTabs> construction_categories;  // upper-case category -> upper-case tabs
};

// What the mod declares for itself in modDesc.xml. The type elements point into the modDesc
// document, which the store check keeps for the whole run.
struct StoreModLists {
    std::string mod_name;
    StoreNameSet brands;  // upper case
    CategoryTabs construction_tabs;
    std::map<std::string, std::vector<XmlNode>, std::less<>> declared_types;
    std::map<std::string, StoreNameSet, std::less<>> declared_specializations;
    bool has_extra_source_files = false;
};

StoreRef classify_store_ref(std::string_view text);
// None for a bare relative path, which the game does not find in a placement list.
std::optional<StoreRef> classify_placement_ref(std::string_view text, std::string_view mod_name);

// Whether the referenced file can be found; true whenever the place cannot be looked into.
bool store_ref_exists(const std::filesystem::path& mod_dir, const GameEnv& env, const StoreRef& ref,
                      bool with_alternatives);

// For a mod path (Mod kind) that is not there as written: the text that it names the file found
// in another letter case, when the mod has it in another letter case (with the game's other
// extensions too, when those count); none otherwise.
std::optional<std::string> other_case_text(ModFileCase& files, const StoreRef& ref, std::string_view written,
                                           bool with_alternatives);

// The trimmed "name" attributes of every element of that name in the file, in document order;
// none when the file cannot be read or is not XML.
std::optional<std::vector<std::string>> read_game_list(const std::filesystem::path& file,
                                                       std::string_view element_name);
StoreNameSet uppercase_name_set(const std::vector<std::string>& names);
CategoryTabs construction_category_tabs(const XmlDocument& doc);
StoreNameSet collect_mod_brands(const std::vector<XmlNode>& brand_lists);
StoreNameSet collect_mod_specializations(const std::vector<XmlNode>& spec_lists);
std::vector<XmlNode> collect_declared_types(const std::vector<XmlNode>& type_lists);
// The rest of a name written as the mod name (ASCII case ignored), a '.' and more.
std::optional<std::string> strip_own_mod_prefix(std::string_view mod_name, std::string_view name);

StoreGameLists load_store_game_lists(const GameEnv& env);
StoreModLists collect_store_mod_lists(const XmlNode& moddesc_root, const GameEnv& env);

}  // namespace vrn
