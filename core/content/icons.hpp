#pragma once
// The picture of a saved item: its own icon, a fill type's HUD picture named by its fill-type
// edit, or a picture among its files chosen by name.

#include <optional>
#include <string>
#include <vector>

#include "core/content/records.hpp"

namespace vrn {

// A map-relative path as the item's `files` or `icon` stores it; none when it has no picture.
std::optional<std::string> item_icon(const Pack& pack, const Item& item);

// The "hud" picture of the <image> element of the item's fill-type element, when it is one of
// the item's files.
std::optional<std::string> fill_icon_from_edits(const Item& item);

// The first ".dds" or ".png" file whose name begins with "store_"; else the first whose name
// begins with "hud_" or contains "icon".
std::optional<std::string> icon_from_files(const std::vector<std::string>& files);

}  // namespace vrn
