#pragma once
// Target maps, pack items and opened sync states for the sync tests: a generated map whose crop
// layer has a matching density map, crop, tree and bale items as a saved pack holds them, and the
// state of a sync into a generated map as the sync opens it.
//
//   ContentMap parts = sync_target_map(4, 14);  // 4 type-index channels, 14 foliage types
//   write_content_map(dir.path(), parts);
//   Pack pack = saved_pack("FS25_Source", "Source crops", {crop_item("rye")});

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/sync/state.hpp"
#include "support/content/content_scan_maps.hpp"

namespace vrn::test {

// Where the crop layer's density map lies in a sync target map.
inline constexpr std::string_view kSyncLayerGdm = "maps/data/density1.gdm";

// A map with fill type WHEAT, tree type OAK, its own square bale, the store item SILO and one
// foliage layer of `type_bits` type-index and 10 state channels holding `types` foliage types
// ("wheat", then "type1", "type2"...), with a density map of as many channels.
ContentMap sync_target_map(int type_bits = 5, int types = 2);

// A crop item (kind "crop") whose registration names the layer type `name` and the definition
// "crops/<name>/<name>.xml", which is its only file.
Item crop_item(std::string_view name, std::optional<std::uint8_t> state_channels = std::nullopt,
               std::vector<std::string> deps = {});

// An item of any other kind, with its key "<kind>:<name>" and the given needs.
Item plain_item(std::string_view kind, std::string_view name, std::vector<std::string> deps = {});

// Writes a stand-in for every file the pack's items name below `pack_dir`'s "files" folder,
// leaving files that are there already, so that a sync can copy what it adds.
void write_pack_files(const std::filesystem::path& pack_dir, const Pack& pack);

// A game folder with these fill types and tree types in its data/maps lists.
void write_sync_game(const std::filesystem::path& game_dir, const std::vector<std::string_view>& fills,
                     const std::vector<std::string_view>& trees);

// The sync's own opening on a generated map (tests/support/contentfix); aborts when the map's
// documents cannot be read.
SyncState open_sync_state(const std::filesystem::path& map_dir, Pack pack = {},
                          const std::optional<std::filesystem::path>& game_dir = std::nullopt);

}  // namespace vrn::test
