#pragma once
// A small fake game folder for the base-game comparison's tests: the game's lists in data/maps
// (fill types, spray types, fruit types), crop files under data/foliage (each base map's meadow
// among them), and the three base maps with their map XML and the config files it names.
//
//   GameFolder game = sample_game_folder();
//   game.fill_types += game_fill_type("CANOLA", "0.9");          // one more entry
//   game.files.push_back({"data/maps/mapUS/config/npcs.xml", "<npcs/>"});  // replaces a file
//   write_game_folder(dir / "game", game);
//
// Each part is plain XML text or a small record, so a test changes one piece and keeps the rest.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrn::test {

// A crop file as the game keeps it: <foliageType> with the <fruitType>, the <foliageLayer> of its
// growth stages and the <growth> section.
struct GameCrop {
    std::string name;
    // Children of <fruitType> (yields, straw, seeding); its attributes come first.
    std::string fruit_attributes = "shownOnMap=\"true\" useForFieldMissions=\"true\"";
    std::string fruit_children =
        "<harvest litersPerSqm=\"1.2\" cutHeight=\"0.15\"/><windrow litersPerSqm=\"2.5\"/>"
        "<seeding litersPerSqm=\"0.03\" isAvailable=\"true\"/>";
    std::vector<std::string> stages = {"green small", "green middle", "green big", "ripe", "withered", "cut"};
    std::string channels = "10";  // numDensityMapChannels; empty leaves the attribute out
    std::string growth;           // the whole <growth> element; empty: the file has none
};

// A <growth> element whose seasonal periods allow planting in the given periods (0 = early spring)
// and make the crop ripe (its harvest-ready stage "ripe") in `ripe_period`.
std::string growth_section(const std::vector<int>& planting_periods, int ripe_period);

// The crop file's text.
std::string game_crop_xml(const GameCrop& crop);

struct GameCropFile {
    std::string path;  // below the game's data folder, e.g. "foliage/wheat/wheat.xml"
    GameCrop crop;
    bool listed = true;  // named in maps_fruitTypes.xml (the meadows are not)
};

// data/maps/{id}/{id}.xml: the children of its <map>.
struct GameBaseMap {
    std::string id;
    std::string map_children;
};

struct GameFolder {
    std::string fill_types;   // children of <fillTypes> in data/maps/maps_fillTypes.xml
    std::string spray_types;  // children of <sprayTypes> in data/maps/maps_sprayTypes.xml
    std::vector<GameCropFile> crops;
    std::vector<GameBaseMap> base_maps;
    // Further files (path below the game folder, bytes), written last: they replace generated ones.
    std::vector<std::pair<std::string, std::string>> files;
};

// A fill type entry of the game's list: physics, an economy with a monthly price curve (factor 1.0
// in every period unless `factors` gives 12 values) and the usual flags.
std::string game_fill_type(std::string_view name, std::string_view price_per_liter,
                           const std::vector<std::string>& factors = {});

// <factors> with twelve <factor period="1..12" value="..."/>.
std::string economy_factors(const std::vector<std::string>& values);

// The game's WHEAT, BARLEY, OAT, MAIZE, SUGARBEET, POTATO, grass, silage, animal goods and
// sprayables; spray types FERTILIZER, LIQUIDFERTILIZER, HERBICIDE, LIME, MANURE, LIQUIDMANURE,
// DIGESTATE; crops WHEAT, BARLEY, MAIZE and the three meadows; the base maps mapUS, mapEU and
// mapAS, each naming its config files under data/maps/{id}/config (environment, NPCs, wildlife,
// license plates, help, hints, shop, bales, crop animations, farmlands) and the game's lists.
GameFolder sample_game_folder();

// Writes the game folder below `game_dir` ("data" inside it).
void write_game_folder(const std::filesystem::path& game_dir, const GameFolder& game);

}  // namespace vrn::test
