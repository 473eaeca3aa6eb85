#pragma once
// Taking every collectible out of a map: the collectible and target nodes of the map i3d and of
// the mod's other i3d files that are not map i3ds, map.xml's <collectibles> element, and the list
// file it names unless another file of the mod still uses it. Without a backup it only plans.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/store/backup.hpp"
#include "core/world/collectibles/write.hpp"

namespace vrn {

// Every file below the folder, folder by folder (a folder's own entries first, then its
// sub-folders, the one listed last first); what cannot be listed is skipped.
std::vector<std::filesystem::path> mod_files_in_search_order(const std::filesystem::path& folder);

// The map-relative path of the first other XML file of the mod that still uses the list.
std::optional<std::string> find_list_user(const MapFiles& files, std::string_view reference,
                                          const std::filesystem::path& list_path);

std::size_t count_config_filenames(std::string_view text);

std::vector<std::string> other_node_files(const std::vector<NodeCount>& nodes, const MapFiles& files);

Result<CollectiblesReport> remove_all_collectibles(const MapFiles& files, const GameEnv& env, Backup* backup);

}  // namespace vrn
