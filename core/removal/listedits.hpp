#pragma once
// Taking removed names out of the map's list files. Each edit is a pure function of one file's
// text: it parses only to find what to change and cuts or rewrites the text itself, so comments,
// indentation, quoting and line endings stay as they were.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"

namespace vrn {

struct ListEdit {
    std::string text;
    std::uint32_t tokens_removed = 0;
    std::uint32_t elements_removed = 0;
};

using NameSet = std::set<std::string>;  // upper-case names
using FileSet = std::set<std::size_t>;  // FileIndex positions

// `list_path` is the file's map-relative path ('/'): the parse context and the referencing file.
Result<ListEdit> remove_height_types(std::string text, const std::vector<std::string>& names);
Result<ListEdit> remove_fruit_types(std::string text, std::string_view list_path, const FileIndex& index,
                                    const GameEnv& env, const FileSet& fruit_files);
Result<ListEdit> remove_fill_type_sounds(std::string text, const NameSet& fill_names);
Result<ListEdit> remove_animal_food_types(std::string text, const NameSet& fill_names);
Result<ListEdit> remove_motion_path_effect_types(std::string text, std::string_view context, const NameSet& crop_names,
                                                 const NameSet& fill_names);
Result<ListEdit> remove_placed_entries(std::string text, std::string_view list_path, const FileIndex& index,
                                       const GameEnv& env, const FileSet& placed_files);

// The first token of the element's white-space separated `attribute` list, as the file spells it,
// whose upper-case form is in the names; none without the attribute or such a token.
std::optional<std::string> first_listed_token(const XmlNode& element, std::string_view attribute, const NameSet& names);
// How many tokens of the list are not in the names once upper-cased (repeats count each time);
// 0 without the attribute.
std::size_t count_kept_tokens(const XmlNode& element, std::string_view attribute, const NameSet& names);

// The fillTypeName values (trimmed, upper case) of a parsed height-type list, in file order.
std::vector<std::string> height_type_names(const XmlDocument& doc);
// The same for the game's own list; empty when it cannot be read or parsed.
std::vector<std::string> base_height_type_names(const std::filesystem::path& game_dir);
// The effect files inside the map that a parsed motion-path-effects list names, in file order.
std::vector<std::size_t> motion_path_effect_files(const XmlDocument& doc, const FileIndex& index, const GameEnv& env,
                                                  std::string_view list_path);
// The map file a reference written in the map file `from` names; none outside the map.
std::optional<std::size_t> map_file_index(const FileIndex& index, const GameEnv& env, std::string_view from,
                                          std::string_view reference);

}  // namespace vrn
