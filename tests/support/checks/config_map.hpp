#pragma once
// A map mod and a fake game folder for the config check's tests: the game's lists in data/maps
// (fill types, crops with their crop files under data/foliage, heap types, spray types) and a mod
// whose map.xml, modDesc.xml and further files each test writes. ConfigRun parses the map.xml and
// holds the context a section runs on.
//
//   TempDir dir;
//   ConfigGame game = sample_config_game();
//   game.spray_types.clear();
//   write_config_game(dir / "game", game);
//   ConfigRun run(write_config_map(dir / "MyMap", {.map_xml = "<fillTypes filename=\"maps/fillTypes.xml\"/>",
//                                                  .files = {{"maps/fillTypes.xml", fill_types_xml({"CARROT"})}}}),
//                 config_env(dir / "game"));
//   check_fill_types(run.context);

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/config/check.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

using ConfigFile = std::pair<std::string, std::string>;  // relative path, text (empty: no such file)

struct ConfigGame {
    std::vector<std::string> fill_types;   // names of data/maps/maps_fillTypes.xml
    std::vector<std::string> crops;        // each one crop file data/foliage/<name>.xml, listed in order
    std::vector<std::string> heap_types;   // fillTypeName of each heap type of the game
    std::string heap_channels;             // numChannels of the game's heap list; empty leaves it out
    std::vector<std::string> spray_types;  // names of data/maps/maps_sprayTypes.xml
    // Further files below the game folder, written last: they replace generated ones, and an empty
    // text removes the file.
    std::vector<ConfigFile> files;
};

// Fill types WHEAT, BARLEY, OAT, GRASS_WINDROW, STRAW, FERTILIZER, LIQUIDFERTILIZER, HERBICIDE,
// LIME; crops WHEAT and BARLEY; heap types WHEAT, BARLEY and STRAW without numChannels; spray types
// FERTILIZER, LIQUIDFERTILIZER, HERBICIDE and LIME.
ConfigGame sample_config_game();
void write_config_game(const std::filesystem::path& game_dir, const ConfigGame& game);

struct ConfigMap {
    std::string map_xml = {};            // children of <map> in maps/map.xml
    std::string moddesc = {};            // further children of <modDesc>
    std::vector<ConfigFile> files = {};  // below the mod folder, written last (an empty text removes the file)
};

// modDesc.xml with <map id="MyMap" configFilename="maps/map.xml">, maps/map.xml and the files.
MapFiles write_config_map(const std::filesystem::path& mod_dir, const ConfigMap& map);

// The game folder (none: not set), mod name "MyMap" and the given mods folders.
GameEnv config_env(std::optional<std::filesystem::path> game_dir, std::vector<std::filesystem::path> mods_dirs = {});

// <map><fillTypes> with one <fillType name="..."/> per name and the further children of <map>.
std::string fill_types_xml(const std::vector<std::string>& names, std::string_view more = "");
// A crop file: <foliageType><fruitType name="..."> (none: no name attribute) with a <windrow> of
// the given attributes when they are not empty.
std::string crop_xml(std::optional<std::string_view> name, std::string_view windrow_attributes = "");

// map.xml parsed, and the context a section of the config check runs on.
struct ConfigRun {
    ConfigRun(MapFiles map_files, GameEnv game_env);
    ConfigRun(const ConfigRun&) = delete;
    ConfigRun& operator=(const ConfigRun&) = delete;

    MapFiles files;
    GameEnv env;
    XmlDocument doc;
    ConfigCheckContext context;
};

// "severity|file|text" of each finding, for comparing whole lists.
std::vector<std::string> finding_lines(const std::vector<MapCheckFinding>& findings);
// The same for the findings of one area only.
std::vector<std::string> finding_lines(const std::vector<MapCheckFinding>& findings, std::string_view area);

}  // namespace vrn::test
