#pragma once
// A small map with store items and a fake game folder whose SDK lists name the types, categories,
// brands, specializations and build-menu brushes the store check compares against.
//
//   TempDir dir;
//   write_store_sdk(dir / "game", sample_store_sdk());
//   const MapFiles files = write_store_map(dir / "MyMap", "<storeItems><storeItem xmlFilename=\"a.xml\"/></storeItems>",
//                                          {{"a.xml", store_item_xml("placeable", "simplePlaceable", "...")}});
//   const auto findings = check_store(files, store_env("MyMap", dir / "game"));

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

using StoreFile = std::pair<std::string, std::string>;  // relative path, text

// The SDK's lists below sdk/xmlDoku: vehicle types tractor and trailer, placeable types
// simplePlaceable and silo, hand-tool type chainsaw; store categories SHEDS, SILOS, placeableMisc;
// brands LIZARD, NONE, Fendt; specializations motorized and wheels; brush types placeable and
// fence; construction categories buildings (tabs sheds, silos) and production (tab factories).
std::vector<StoreFile> sample_store_sdk();
// Writes the files below the game folder, each under "sdk/xmlDoku/" (an empty text leaves it out),
// and the game files data/vehicles/tractor.xml and data/placeables/shed.xml.
void write_store_sdk(const std::filesystem::path& game_dir, const std::vector<StoreFile>& files);
// The sample with one file replaced (an empty text removes it).
std::vector<StoreFile> store_sdk_with(std::string_view file, std::string text);

// <root type="..."> with <storeData> holding the given children; an empty type leaves it out.
std::string store_item_xml(std::string_view root, std::string_view type, std::string_view store_data);
// Store data of a placeable that passes every rule of the sample game: name, image (store.png,
// which write_store_map writes), category sheds, brand LIZARD, price and species.
std::string good_placeable_data();

// A map mod: modDesc.xml with <map id="MyMap" configFilename="maps/map.xml"> and the given further
// children of <modDesc>, maps/map.xml (children given), maps/map.i3d, store.png and the files.
MapFiles write_store_map(const std::filesystem::path& mod_dir, std::string_view moddesc_children,
                         const std::vector<StoreFile>& files, std::string_view map_xml_children = "");

GameEnv store_env(std::string mod_name, std::optional<std::filesystem::path> game_dir);

}  // namespace vrn::test
