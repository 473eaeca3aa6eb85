#pragma once
// The last pass of the content scan over its finished item list: dependencies and companions kept
// to items of the same scan, the map's texts ("$l10n_" references) that each item uses so a pack
// carries them along, and titles in English.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.hpp"

namespace vrn {

// Adds the name of every text reference ("$l10n_" and a run of ASCII letters, digits and
// underscores) in the text to `names`. The pattern is compiled once per thread.
void content_regex_scan(std::string_view text, std::set<std::string>& names);

// The English ("en") text of that name; none when there is none.
std::optional<std::string> english_text(const PackTexts& texts, std::string_view name);

// Changes the items in place: `deps` and `companions` keep only other items of the list (`deps`
// also sorted without repeats); `l10n` becomes the defined texts that the title, the Child,
// Height and Effect edits and the item's XML files (read below `map_dir`) refer to; a title that
// refers to a text becomes its English text (empty without one), any other "$" title empty; a
// crop without a title takes the title of the fill item of the same name. Returns every name
// that some item's `l10n` holds. Unreadable files are passed over; nothing fails.
std::set<std::string> finish_items(std::vector<Item>& items, const std::filesystem::path& map_dir,
                                   const PackTexts& texts);

}  // namespace vrn
