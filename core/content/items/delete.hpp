#pragma once
// Taking an item out of the content library without touching any map: the item leaves its pack
// and the other items' dependencies, its saved files go unless another item of the pack still
// uses them, and the pack is stored again; the last item takes the whole pack with it. Also the
// writer of a changed pack's "pack.json".

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"

namespace vrn {

// Removes every item with that key; the others keep their order.
void remove_item_by_key(std::vector<Item>& items, std::string_view key);

// Removes every entry equal to the key; the others keep their order.
void remove_key(std::vector<std::string>& keys, std::string_view key);

// Replaces "pack.json" in the pack's existing folder (library root / id) through a temporary file
// renamed into place, so a failed write leaves the old file whole. The folder is never created:
// a pack that is gone stays gone. Fails with "Invalid library entry." for an id that cannot name
// a folder, or with the input/output error naming "pack.json".
Status write_pack_json(const std::filesystem::path& library_root, const Pack& pack);

// Removes the first item with that key (and any other with the same key) from the pack, and the
// key from the other items' `deps` and `companions`. The pack is stored first; only then are the
// item's saved files that no remaining item uses deleted, so a pack that could not be stored
// still has every file it lists, and a file that cannot be deleted merely stays unlisted. The last
// item deletes the pack with delete_pack. Fails with load_pack's errors, "That item is no longer
// in the library." (nothing changed), the write error of "pack.json" (nothing changed) or
// delete_pack's error.
Status delete_library_item(const std::filesystem::path& library_root, std::string_view pack_id, std::string_view key);

}  // namespace vrn
