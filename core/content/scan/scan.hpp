#pragma once
// The map content scan: one map read the way the game reads its lists, and what it adds on top of
// the base game listed as library items in one pack. The scan writes nothing.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/content/records.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// The title of the job a scan runs as when no other job runs.
inline constexpr std::string_view content_scan_job_title = "Reading the map's content";

// The map's pack: crops and foliage, then fill items, bales, tree types and store items. Fails
// with the error of the first step that must stop it (the file listing, the map docs, the map
// XML, "modDesc.xml", the foliage layers, a malformed fill types, fruit types, bales or tree types
// list); anything else missing only leaves items, files or edits out.
Result<Pack> scan_map_content(const MapFiles& map, const GameEnv& env);

// The texts whose names are used, languages without one left out.
PackTexts used_texts(const PackTexts& texts, const std::set<std::string>& used_names);

// The scan's pack: the map's identity, the items in scan order, the texts they use and what stays
// of the contract-vehicle list; no creation time, nothing skipped.
Pack build_scan_pack(const MapFiles& map, const GameEnv& env, std::vector<Item> items, const PackTexts& texts,
                     const std::set<std::string>& used_names, std::optional<std::string> mission_base);

}  // namespace vrn
