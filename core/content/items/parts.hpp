#pragma once
// The XML of a library item that the item editor shows as text: the snippets its edits insert
// into a map's lists and the XML files saved with it. Each part has an id that finds it again
// for as long as the item's edits and files stay as they are ("edit:" and the edit's position
// among all of the item's edits, or "file:" and the file's stored path), a title for people and
// its current text. Listing the parts only reads.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/content/records.hpp"

namespace vrn {

struct ItemPart {
    std::string id;
    std::string label;
    std::string text;
    bool operator==(const ItemPart&) const = default;
};

// {"id", "label", "text"}
void to_json(nlohmann::ordered_json& json, const ItemPart& part);

// The label of the part that holds a fill type's own definition.
inline constexpr std::string_view fill_definition_label = "Fill type definition";

inline constexpr std::string_view edit_part_prefix = "edit:";
inline constexpr std::string_view file_part_prefix = "file:";

std::string edit_part_id(std::size_t position);
std::string file_part_id(std::string_view stored_path);

// The part of the edit at that position among the item's edits: the snippet of a child, height,
// mission or effect edit under a title saying what it adds; none for the other edits.
std::optional<ItemPart> edit_part(std::size_t position, const Edit& edit);

// The parts of the item's edits, in edit order; an edit without a snippet still counts a position.
std::vector<ItemPart> edit_parts(const Item& item);

// The item's files whose stored path ends in ".xml" (any letter case), in stored order.
std::vector<std::string> xml_files_of(const Item& item);

// The file the editor lists first: a crop's or foliage's foliage file, else the shop item file.
std::optional<std::string> item_main_file(const Item& item);

// The edit parts, then a part for each XML file of the item as saved in the pack, the main file
// first. A file that cannot be read, or whose stored path leads out of the pack, gives no part.
std::vector<ItemPart> item_parts(const std::filesystem::path& library_root, std::string_view pack_id, const Item& item);

// The first part with that id, or null.
const ItemPart* find_part(const std::vector<ItemPart>& parts, std::string_view id);

}  // namespace vrn
