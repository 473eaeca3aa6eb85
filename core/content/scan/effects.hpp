#pragma once
// Motion path effects of the map's own crops and fill types: entries of the map's effect files
// that serve the map's new names travel with those items, rewritten to serve the item alone; an
// entry of a game effect shared with base-game names becomes a request to add the item's name to
// the matching entry of the target map.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/content/scan/effecttext.hpp"
#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// One name of an entry's type lists: the attribute ("fruitTypes" or "fillTypes") and the token
// in upper case.
using EffectTypeName = std::pair<std::string, std::string>;

// Listed paths of the effect files a motion path effects list names, in order, repeats kept.
std::vector<std::string> effect_file_list(const ScanContext& ctx, const XmlDocument& list, std::string_view list_path);

// The crop or fill item key a new name denotes; a name that is both goes by the attribute.
std::optional<std::string> effect_name_key(const EffectRewriter& rw, std::string_view attr, std::string_view name);

Item* find_item_by_key(std::vector<Item>& items, std::string_view key);

// The (key, name) pairs of the type names that denote items of the scan, sorted, each once.
std::set<std::pair<std::string, std::string>> key_name_pairs(const EffectRewriter& rw,
                                                             const std::vector<EffectTypeName>& names);

// Adds effect edits and files to the crop and fill items. `map_xml`: the parsed map XML;
// `crop_names`: the names of the crop items. Never fails.
void scan_motion_path_effects(ScanContext& ctx, const XmlDocument& map_xml, std::vector<Item>& items,
                              const std::unordered_set<std::string>& crop_names);

}  // namespace vrn
