#pragma once
// Library items for the item editor's tests: fill type and tree type items with their definition
// snippets, and the XML parts of an item read back from a pack written to disk.
//
//   Pack pack = saved_pack("Mine", "Mine", {fill_definition_item("flour", R"(<fillType name="FLOUR"/>)")});
//   std::vector<ItemPart> parts = saved_item_parts(dir.path(), pack, {{"fills/flour.xml", "<x/>"}});

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/items/parts.hpp"
#include "core/content/records.hpp"

namespace vrn::test {

// A fill type item (kind "fill") whose one edit puts `definition` under the fill types list.
Item fill_definition_item(std::string_view name, std::string definition);

// A tree type item (kind "tree") whose one edit puts `definition` under the tree types list.
Item tree_definition_item(std::string_view name, std::string definition);

// Writes the pack below `library_root` (pack.json and each (stored path, bytes) file), loads it
// back and lists the parts of its item at `index` as the item editor reads them.
std::vector<ItemPart> saved_item_parts(const std::filesystem::path& library_root, const Pack& pack,
                                       const std::vector<std::pair<std::string, std::string>>& files,
                                       std::size_t index = 0);

}  // namespace vrn::test
