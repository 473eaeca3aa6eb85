#pragma once
// Maps for the map check and its fixes: a mod descriptor with one map entry naming its title,
// icon, map XML and four default lists, a map XML stating the terrain's size and naming its
// overview picture, and a map i3d whose height map (only a PNG head) gives the terrain's size.
// The sound map has nothing to find; a test changes one piece to break one rule.
//
//   CheckMapSpec spec = sound_check_map();
//   spec.entry_attrs = replace_attr(...)  or  spec.map_attrs = R"(width="4096")";
//   const MapFiles files = write_check_map(dir.path(), spec);

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

struct CheckMapSpec {
    std::string moddesc_attrs;  // of <modDesc>
    std::string mod_children;   // title, description, iconFilename, ...
    std::string maps_children;  // the <map> entries inside <maps>; entry() builds one
    std::string map_attrs;      // of the map XML's root
    std::string map_children;
    std::uint32_t height_map_px = 2049;  // the terrain is one less in metres (at one unit a pixel)
    std::string units_per_pixel = "1";
    std::string line_ending = "\n";   // of modDesc.xml
    std::uint32_t first_file_id = 1;  // of the map i3d's files, numbered on from it
    std::string i3d_files;            // more <File> lines of the map i3d ("{N}": first_file_id + N)
    std::string i3d_terrain;          // more lines inside its terrain group (ids as in i3d_files)
    std::string i3d_shapes;           // its externalShapesFile (none when empty)
    std::vector<std::pair<std::string, std::string>> files;  // more files (mod-relative path, bytes)
};

// One <map> entry: `attrs` inside its start tag, `children` as its content.
std::string map_entry_xml(const std::string& attrs, const std::string& children);

// The attributes of a sound entry "MapA": className, configFilename and the four default lists,
// each naming an existing file in maps/.
std::string sound_entry_attrs(const std::string& id = "MapA");
// Its title (en and de) and icon.
std::string sound_entry_children();

// descVersion, an English title, a description and an icon that exist; a 2048 m terrain and a
// map XML that says so and names an overview picture that exists (as its .dds twin).
CheckMapSpec sound_check_map();

// The sound map with the parts a real map has and every check reads: farmlands.xml naming the
// farmland info layer of the map i3d (a PNG layer, so no converter is needed), a foliage layer
// with its crop file, a placed placeable with its XML, i3d and shapes file, and the map i3d's own
// shapes file.
CheckMapSpec real_shaped_check_map();
// The real-shaped map with what else real maps hold: translations (l10n files), terrain weight
// pictures named by the map i3d, one of them a Git LFS pointer, and a placeable list entry naming a
// missing file (a finding with its line).
CheckMapSpec complete_check_map();

// The map i3d's <File> lines and its terrain group as write_check_map writes them, for a test that
// writes a map i3d of its own around them.
std::string map_i3d_files(const CheckMapSpec& spec);
std::string map_i3d_terrain(const CheckMapSpec& spec);

// Writes modDesc.xml, maps/map.xml, maps/map.i3d, the height map's head, the icons, the overview
// picture and the default lists the sound map names, then `spec.files`; the map's files with
// `dir` as its folder.
MapFiles write_check_map(const std::filesystem::path& dir, const CheckMapSpec& spec);

// The default lists of the sound map's entry, as write_check_map writes them.
std::vector<std::filesystem::path> sound_default_lists(const MapFiles& files);

// Every XML and i3d file below the map's folder, in a fixed order.
std::vector<std::filesystem::path> map_xml_files(const MapFiles& files);

// A game env with the mod name "MyMap" and the game folder when given.
GameEnv check_env(const std::optional<std::filesystem::path>& game_dir = std::nullopt);

}  // namespace vrn::test
