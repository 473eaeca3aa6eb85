#pragma once
// Generated maps for the content scan's tests: a map folder whose lists are written from parts,
// and a fake game folder with the game's name lists.
//
//   ContentMap parts = sample_content_map();
//   parts.files.push_back({"maps/config/fillTypes.xml", "<broken"});  // replaces the generated list
//   write_content_map(dir.path(), parts);
//   auto located = locate_content_map(dir.path());

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

// The parts of a generated map. Each list is written (and named in map.xml) only when one of its
// parts is not empty; the parts are the children of the list's elements, as XML text.
struct ContentMap {
    std::string title = "Content Map";
    std::string fill_types;                     // <fillTypes> of maps/config/fillTypes.xml
    std::string fill_categories;                // <fillTypeCategories> of the same file
    std::string fruit_types;                    // <fruitTypes> of maps/config/fruitTypes.xml
    std::string fruit_categories;               // <fruitTypeCategories> of the same file
    std::string store_list;                     // <storeItems> of maps/config/storeItems.xml
    std::string bales;                          // <bales> of maps/config/bales.xml
    std::string tree_types;                     // <treeTypes> of maps/config/treeTypes.xml
    std::string moddesc_store_items;            // <storeItems> of modDesc.xml
    std::string l10n;                           // <l10n> of modDesc.xml (inline texts, or filenamePrefix)
    std::string map_xml_extra;                  // further children of map.xml's <map>
    std::string i3d_body = "<Files/><Scene/>";  // children of maps/map.i3d's <i3D>
    // Further files (path, bytes), written last: they replace generated files of the same path.
    std::vector<std::pair<std::string, std::string>> files;
};

// Writes the map below `dir` (modDesc.xml, maps/map.xml, maps/map.i3d, the lists, the files).
void write_content_map(const std::filesystem::path& dir, const ContentMap& map);

// A map with new fill types (a product on its own pallet, a redefined base fill type, repeats),
// fill-type categories, a fruit type with its category, store items in the store-items list and
// in modDesc.xml (one in both), and inline texts.
ContentMap sample_content_map();

// A game folder with data/maps/maps_fillTypes.xml declaring these fill types and the category
// PRODUCT, and data/maps/maps_fruitTypes.xml with the category GRAINHARVEST.
void write_fake_game(const std::filesystem::path& game_dir, const std::vector<std::string_view>& fill_names);

struct LocatedContentMap {
    MapFiles files;
    GameEnv env;
};

// The located files of a written map and its game side (mod name `mod_name`).
LocatedContentMap locate_content_map(const std::filesystem::path& dir,
                                     const std::optional<std::filesystem::path>& game_dir = std::nullopt,
                                     std::string mod_name = "FS25_ContentMap");

}  // namespace vrn::test
