#pragma once
// The patterns the file fixes pick references and elements out of map texts with: references to
// the game's XML files, the pictures store items name, and the tags of a text. Each is compiled
// once per thread, the first time it is used there.

#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace vrn {

const re2::RE2& game_xml_reference_pattern();  // "$data/....xml", any case
const re2::RE2& store_image_pattern();         // <image> path </image>, group 1 the path
const re2::RE2& tag_pattern();                 // "<" to the next ">", neither inside

// Every "$data/....xml" reference of the text, in text order, as written.
std::vector<std::string_view> game_xml_references(std::string_view text);
// The content of every <image> element, the white space around it left out.
std::vector<std::string_view> store_image_paths(std::string_view text);
// Every tag of the text, in text order.
std::vector<std::string_view> tags_of(std::string_view text);

}  // namespace vrn
