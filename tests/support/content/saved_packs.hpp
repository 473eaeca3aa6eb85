#pragma once
// Saved packs for the pack store's tests: items as the library keeps them and pack folders with
// their "pack.json" and copied files.
//
//   Pack pack = saved_pack("Mine", "Mill pack", {saved_store_item("mill", "placeables/mill.xml")});
//   write_saved_pack(root / "Mine", pack, {{"placeables/mill.xml", "<placeable/>"}});

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/records.hpp"

namespace vrn::test {

// A store item (kind "store") whose store declaration names `store_xml`, the first of its files.
Item saved_store_item(std::string_view name, std::string_view store_xml, std::vector<std::string> more_files = {});

// A fill type item of that name with these files and no edits.
Item saved_fill_item(std::string_view name, std::vector<std::string> files = {});

Pack saved_pack(std::string id, std::string title, std::vector<Item> items);

// Writes the pack's "pack.json" into `dir` and each file (map-relative path, bytes) below its
// "files" folder.
void write_saved_pack(const std::filesystem::path& dir, const Pack& pack,
                      const std::vector<std::pair<std::string, std::string>>& files = {});

}  // namespace vrn::test
