#pragma once
// A small map with trees and objects for the clip distance tests: a map i3d with tree groups,
// trees placed from the map's own tree file, a game tree file, an unreadable one, a tree built
// into the i3d and a growth-stage shape, a second i3d of the map (Latin-1) that leads back to the
// first, a tree file saved with a byte-order mark, and a game folder beside the map.

#include <filesystem>
#include <string>
#include <string_view>

namespace vrn::test {

// The texts as written (clip_forest_i3d holds one Latin-1 byte, 0xEA).
extern const std::string_view clip_map_i3d;
extern const std::string_view clip_forest_i3d;
extern const std::string_view clip_oak_i3d;  // without its byte-order mark
extern const std::string_view clip_pine_i3d;
inline constexpr std::string_view clip_bom = "\xEF\xBB\xBF";

// Writes the map below `map_dir` (modDesc.xml, maps/...) and the game folder's tree below
// `game_dir` (data/maps/trees/pine/pine.i3d).
void write_clip_map(const std::filesystem::path& map_dir, const std::filesystem::path& game_dir);

// The map's objects below `map_dir`: a placeables list, placeables of the map and of the game,
// and object i3d files placed from the map i3d (replaces maps/map.i3d with clip_objects_i3d).
extern const std::string_view clip_objects_i3d;
extern const std::string_view clip_shed_i3d;  // placeables/shed/shed.i3d
void write_clip_objects(const std::filesystem::path& map_dir, const std::filesystem::path& game_dir);

// The byte offset of the first occurrence of `needle` in `text` (the test fails when absent).
std::size_t clip_offset(std::string_view text, std::string_view needle);

}  // namespace vrn::test
