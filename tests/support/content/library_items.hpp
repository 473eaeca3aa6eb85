#pragma once
// Library items for the item page's tests: items of a kind with their files, a fill type's
// definition edit, and the size of a picture handed to the front end as a PNG data URL.
//
//   Item fill = library_item("fill", "QUINOA", {"fill/hud_quinoa.dds"});
//   fill.edits.push_back(fill_type_definition(R"(<fillType name="QUINOA">...</fillType>)"));

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/records.hpp"

namespace vrn::test {

// An item of that kind and name (key "kind:name") with these files and nothing else.
Item library_item(std::string_view kind, std::string_view name, std::vector<std::string> files = {});

// The edit that inserts a fill type's own element under the map's <fillTypes>.
Edit fill_type_definition(std::string xml);

// Width and height of the PNG inside a "data:image/png;base64," URL; (0, 0) when it is not one.
std::pair<std::uint32_t, std::uint32_t> data_url_picture_size(std::string_view url);

}  // namespace vrn::test
