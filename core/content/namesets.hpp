#pragma once
// Name sets read from XML lists (the game's fill types, tree types and categories, a target
// map's own lists), and where the library's packs get their fill types from.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/content/records.hpp"

namespace vrn {

// Names in byte order, looked up by any text without a copy.
using SortedNameSet = std::set<std::string, std::less<>>;

// A fill-type or crop name as compared: trimmed of white space, ASCII letters upper-cased.
std::string upper_name(std::string_view value);

// Where fill types can come from: the packs that provide each name (pack id, pack title; in the
// packs' order) and the base game's names, absent when they cannot be told.
struct LibraryFillTypes {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> providers;
    std::optional<std::unordered_set<std::string>> base;
};

// The game's own fill-type list below a game folder.
inline constexpr std::string_view game_fill_types_path = "data/maps/maps_fillTypes.xml";

// Fill and crop items of every pack (a crop brings the fill type of its name), and the game's
// fill types when a game folder is given.
LibraryFillTypes library_fill_types(const std::vector<std::pair<std::filesystem::path, Pack>>& packs,
                                    const std::optional<std::filesystem::path>& game_dir);

// The `attr` values (as upper_name) of the `item_tag` children of the first `list_tag` child of
// the document element. Text that is not XML, or has no such list, gives the empty set.
std::unordered_set<std::string> collect_xml_names(std::string_view xml_text, std::string_view list_tag,
                                                  std::string_view item_tag, std::string_view attr);

// collect_xml_names of a file; empty when it cannot be read.
std::unordered_set<std::string> read_xml_name_set(const std::filesystem::path& file, std::string_view list_tag,
                                                  std::string_view item_tag, std::string_view attr);

}  // namespace vrn
