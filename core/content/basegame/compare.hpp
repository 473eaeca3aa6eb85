#pragma once
// The routines with which a map's own copies of game lists are compared with the game's files:
// an element flattened into a sorted map of attribute paths, values compared with tolerance for
// letter case, number formatting and path separators, the list element of a map file, the game's
// entries by name, game files read from the game's data folder, and readable names.
//
// All of them only read. None reports an error: an absent result means there is nothing to compare.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/xml/xml.hpp"

namespace vrn {

// Attribute path -> value, in ascending byte order of the paths. A path is the chain of child
// segments joined by "." (empty for the element itself), "#" and the attribute's name. A segment
// is a child's tag; a tag repeated among its siblings is told apart by its first identifying
// attribute ("tag[period=3]") or, lacking one, by its place ("tag", "tag(2)", "tag(3)").
using FlatMap = std::map<std::string, std::string, std::less<>>;

// Adds every attribute of the element and of the elements below it to `out`, under `prefix`.
// Attributes with a namespace prefix and "xmlns" declarations are left out; so is text content.
// A later value under the same path replaces an earlier one.
void flatten_element(const XmlNode& element, std::string_view prefix, FlatMap& out);

// Whether two setting values mean the same: equal ignoring ASCII case once trimmed, else equal as
// lists of numbers (to within 1e-9), else equal as paths with either slash, ignoring ASCII case.
bool values_equal(std::string_view a, std::string_view b);

// The numbers of a text split at white space; none when a piece is not a decimal number. A blank
// text gives the empty list.
std::optional<std::vector<double>> parse_number_list(std::string_view text);

// The list element (e.g. "fillTypes") under the document's root element. In the map XML a child
// carrying "filename" only points at the list's own file and is passed over.
XmlNode find_list_element(const XmlDocument& doc, std::string_view list_tag, bool in_map_xml);

// The entries of a game list by their trimmed, upper-cased "name"; a later entry of the same name
// wins. An empty node gives the empty map.
std::map<std::string, XmlNode, std::less<>> index_by_name(const XmlNode& list, std::string_view entry_tag);

// The text of the file at `relative` below the game's data folder; none when it cannot be read.
std::optional<std::string> read_game_file(const std::filesystem::path& data_dir, std::string_view relative);

// Where a "$data/..." reference lies below the game's data folder; none for any other reference.
std::optional<std::filesystem::path> game_data_path(const std::filesystem::path& data_dir, std::string_view reference);

// SPRING_OATS -> "Spring oats".
std::string display_name(std::string_view identifier);

// A crop's readable name: a few crops have their own words (MAIZE -> "Corn"), the rest display_name.
std::string crop_display_name(std::string_view name);

// The file name of a reference, lower-cased: "$data\\fillTypes\\Wheat\\Wheat.i3d" -> "wheat.i3d".
std::string ref_file_name(std::string_view reference);

}  // namespace vrn
