#pragma once
// Saving what the user changed on a library item's page: new texts of its XML parts, new values
// of its form fields and the fill and fruit type categories it puts itself in. Everything is
// checked and applied in memory first; only a save that is whole writes. The item's changed files
// go to temporaries beside them, then pack.json is replaced, then the temporaries are renamed into
// place, so that a write that fails leaves the item's files and pack.json as they were. The item
// is marked as edited; maps that already have it keep what they have.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/items/page.hpp"
#include "core/content/records.hpp"

namespace vrn {

// A part or field id and its new text or value.
struct ItemChange {
    std::string id;
    std::string value;
    bool operator==(const ItemChange&) const = default;
};

struct ItemChanges {
    std::vector<ItemChange> fields = {};
    std::vector<ItemChange> parts = {};
    // None leaves the categories as they are; an empty list removes them all.
    std::optional<std::vector<std::string>> fill_categories = std::nullopt;
    std::optional<std::vector<std::string>> fruit_categories = std::nullopt;
    bool operator==(const ItemChanges&) const = default;
};

// Applies the changes to the first item of the pack with that key and answers the page as saved.
// The first change that is refused ends the save with its text and nothing written: load_pack's
// error, "That item is no longer in the library.", "Unknown part {}.", "Unknown field {}.", a
// value the field's kind does not take, an element that is gone, a part that does not parse
// (under its label) or whose outermost element would change, a category name that is not
// letters, digits and underscores, or the error of a file or pack.json that cannot be written.
Result<ItemPage> save_library_item(const std::filesystem::path& library_root, std::string_view pack_id,
                                   std::string_view key, const ItemChanges& changes,
                                   const std::optional<std::filesystem::path>& game_dir);

// Replaces the item's category list edits of that document with one per name: each trimmed
// (empty ones passed over), in ASCII upper case, each once, in order. A name that is not ASCII
// letters, digits and underscores fails the call with the item unchanged.
Status set_item_categories(Item& item, const CategoryList& list, const std::vector<std::string>& names);

}  // namespace vrn
