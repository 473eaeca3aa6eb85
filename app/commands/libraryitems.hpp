#pragma once
// Bodies of the library item commands and their rows: one item's page, saving changes to it,
// removing one item or many, and a picture saved with an item. They change only the library,
// never a map; all but the picture run under the work lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/content/items/page.hpp"
#include "core/content/items/save.hpp"
#include "core/content/packs/list.hpp"
#include "core/formats/picture/picture.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// {"fields": [[id, value]], "parts": [[id, text]], "fill_categories": [..] or null,
// "fruit_categories": [..] or null}; every key may be missing, others are ignored.
Status decode_json(const nlohmann::ordered_json& json, ItemChanges& out);
// [id, value] or {"id", "value"}.
Status decode_json(const nlohmann::ordered_json& json, ItemChange& out);

// One item to remove.
struct ItemRef {
    std::string pack_id;
    std::string key;
};

// {"pack_id", "key"}, both required.
Status decode_json(const nlohmann::ordered_json& json, ItemRef& out);

// What removing many items did: the library afterwards, how many went, and one line per item
// that could not be removed ("{key}: {error}"), in the order asked.
struct ItemsRemoved {
    std::vector<PackSummary> packs;
    std::uint64_t removed = 0;
    std::vector<std::string> failed;
};

// {"packs", "removed", "failed"}
void to_json(nlohmann::ordered_json& json, const ItemsRemoved& result);

}  // namespace vrn

namespace vrn::commands {

Result<ItemPage> library_item(const WorkLock& lock, const std::string& pack_id, const std::string& key);

Result<ItemPage> library_item_save(const WorkLock& lock, const std::string& pack_id, const std::string& key,
                                   const ItemChanges& changes);

// Removes the item, then answers the whole library.
Result<std::vector<PackSummary>> library_item_delete(const WorkLock& lock, const std::string& pack_id,
                                                     const std::string& key);

// Removes each item in turn; one that fails is reported and the rest go on.
Result<ItemsRemoved> library_items_delete(const WorkLock& lock, const std::vector<ItemRef>& items);

// Takes no lock: it only reads files the pack lists.
Result<PictureData> library_image(const std::string& pack_id, const std::string& path, std::uint64_t size);

std::span<const CommandRow> library_item_commands();

}  // namespace vrn::commands
