#pragma once
// Maps for the row-crop tests: a map i3d with a crop layer (its foliage types naming foliage
// files of the map or of the base game), a weed layer and the ground detail layer, their density
// maps, a field ground file with info layers, and a game folder holding base-game crops.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/mapfiles.hpp"

namespace vrn::test {

// A crop foliage file: one foliageLayer per entry, the first with a foliageStateDefaults child,
// the second (if any) without plantOffset; each line ending in `line_break`.
std::string rowcrop_foliage_xml(std::string_view name, int layers = 2, std::string_view line_break = "\n");

struct RowcropCropFix {
    std::string name;
    std::string reference;            // as the i3d names it, relative to maps/ or "$data/..."
    std::optional<std::string> text;  // written at maps/<reference> when set
};

struct RowcropMapSpec {
    std::string width = "2048";
    std::vector<RowcropCropFix> crops;
    // log2 of the chunks a side and of the chunk side of the fruit, weed and ground density maps
    // (0 chunk: that density map is not written).
    std::uint8_t dim_log2 = 5;
    std::uint8_t chunk_log2 = 5;
    bool weed = true;
    bool ground = true;
    std::string map_body = "  <fruitTypes filename=\"maps/fruitTypes.xml\"/>\n";
    std::vector<std::string> fruit_types;                    // the filenames maps/fruitTypes.xml lists
    std::vector<std::pair<std::string, std::string>> files;  // further files: path below the mod, bytes
};

// Writes modDesc.xml, maps/map.xml, maps/map.i3d, the crops' files, maps/fruitTypes.xml, the
// density maps under maps/data and the further files; the map's files with `dir` as mod folder.
MapFiles write_rowcrop_map(const std::filesystem::path& dir, const RowcropMapSpec& spec);

// A game folder holding data/foliage/<name>/<name>.xml and a texture in a subfolder of it, for
// each name.
std::filesystem::path write_rowcrop_game(const std::filesystem::path& dir, const std::vector<std::string>& crops);

// Every file below the folder with its bytes, by path relative to it.
std::vector<std::pair<std::string, std::string>> rowcrop_tree(const std::filesystem::path& dir);

}  // namespace vrn::test
