/*
 * Builds a fake game folder in memory and writes it out in a separate step, so a test can change
 * the GameFolder in between. sample_game_folder fills the lists, then the crops, then the base
 * maps from the tables below; the map config files become ordinary entries of GameFolder::files.
 * write_game_folder turns the records into XML and derives the fruit type list from the crops.
 * Values such as prices and factors stay text throughout and are neither parsed nor escaped.
 */
#include "support/content/game_folder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace {

constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n";

// The config files each base map names, as (element, file name, text with {id} for the map id).
struct BaseMapConfig {
    std::string_view element;
    std::string_view file;
    // A format string, filled in by add_base_map with the named fields id and lat only. Any other
    // field name throws when the folder is built, and a literal brace has to be doubled.
    std::string_view text;
};

// Each row yields both a file and the map XML element that names it, so a new config file needs
// only a new row here. A text need not use both fields; only environment.xml takes the latitude.
constexpr BaseMapConfig kBaseMapConfigs[] = {
    {"environment", "environment.xml", "<environment>\n    <latitude>{lat}</latitude>\n</environment>\n"},
    {"npcs", "npcs.xml",
     "<npcs>\n    <npc name=\"FORESTER\" title=\"$l10n_npc_forester\"/>\n    <npc name=\"ALEX\"/>\n"
     "    <npc name=\"MAYOR\"/>\n</npcs>\n"},
    {"wildlife", "wildlife.xml",
     "<wildlife>\n    <species filename=\"$data/animals/wildlife/deer/deer.xml\"/>\n"
     "    <species filename=\"$data/animals/wildlife/rabbit/rabbit.xml\"/>\n</wildlife>\n"},
    {"licensePlates", "licensePlates.xml", "<licensePlates>\n    <licensePlate type=\"{id}\"/>\n</licensePlates>\n"},
    {"helpline", "helpline.xml", "<helpLines>\n    <category title=\"$l10n_helpLine_basics\"/>\n</helpLines>\n"},
    {"gameplayHints", "gameplayHints.xml",
     "<gameplayHints>\n    <gameplayHint>Hint of {id}</gameplayHint>\n</gameplayHints>\n"},
    {"shop", "shop.xml", "<shop>\n    <category name=\"TRACTORS\"/>\n</shop>\n"},
    {"bales", "bales.xml",
     "<map>\n    <bales>\n        <bale filename=\"$data/objects/bales/roundbales/roundbale125.xml\"/>\n"
     "        <bale filename=\"$data/objects/bales/squarebales/squarebale120.xml\"/>\n    </bales>\n</map>\n"},
    {"motionPathEffects", "motionPathEffects.xml",
     "<motionPathEffects>\n    <motionPathEffect filename=\"$data/effects/motionPathEffects/wheat.xml\"/>\n"
     "    <motionPathEffect filename=\"$data/effects/motionPathEffects/grass.xml\"/>\n</motionPathEffects>\n"},
    {"farmlands", "farmlands.xml",
     "<map>\n    <farmlands infoLayer=\"farmlands\">\n        <farmland id=\"1\" npcName=\"FORESTER\"/>\n"
     "        <farmland id=\"2\" npcName=\"ALEX\"/>\n    </farmlands>\n</map>\n"},
};

struct BaseMapSample {
    std::string_view id;
    std::string_view latitude;
};

// Each id needs its three-letter prefix: add_crops cuts it off to get the meadow's region, so
// "mapUS" gives "US".
constexpr BaseMapSample kBaseMapSamples[] = {{"mapUS", "42.5"}, {"mapEU", "52.3"}, {"mapAS", "3.1"}};

// Only the attributes, without the tag, so that full entries with children and short self-closing
// ones share the same flags. The name keeps its case in the title key: WHEAT gives
// $l10n_fillType_WHEAT.
std::string fill_entry_flags(std::string_view name) {
    return fmt::format("name=\"{}\" title=\"$l10n_fillType_{}\" showOnPriceTable=\"true\" isBulkType=\"true\"", name,
                       name);
}

std::string stage_list(const GameCrop& crop) {
    std::string stages;
    for (std::size_t i = 0; i < crop.stages.size(); ++i) {
        // Only the exact name "ripe" marks a stage as ready for harvest. growth_section ends its
        // update in the same name, so a crop using it needs a stage called "ripe".
        const bool ripe = crop.stages[i] == "ripe";
        stages += fmt::format("        <foliageState name=\"{}\"{}/>\n", crop.stages[i],
                              ripe ? " isHarvestReady=\"true\"" : "");
    }
    return stages;
}

// The children must bring their own indentation and final newline, or the closing tag ends up on
// their last line. With no children the list element is still written, empty.
std::string list_file(std::string_view root, std::string_view list, std::string_view children) {
    return fmt::format("{}<{}>\n    <{}>\n{}    </{}>\n</{}>\n", kXmlHeader, root, list, children, list, root);
}

void add_base_map(GameFolder& game, const BaseMapSample& sample) {
    const std::string id(sample.id);
    std::string children = fmt::format("    <filename>$data/maps/{0}/{0}.i3d</filename>\n", id);
    for (const BaseMapConfig& config : kBaseMapConfigs) {
        // For mapUS and npcs.xml this is data/maps/mapUS/config/npcs.xml. The same path serves as
        // the file's place below the game folder and, with a "$" in front, as the reference
        // $data/maps/mapUS/config/npcs.xml.
        const std::string path = fmt::format("data/maps/{}/config/{}", id, config.file);
        children += fmt::format("    <{} filename=\"${}\"/>\n", config.element, path);
        // The text is only known at run time, so fmt::runtime is needed to get past fmt's
        // compile-time check of format strings. The header is joined on outside the formatting.
        game.files.emplace_back(
            path, std::string(kXmlHeader) +
                      fmt::format(fmt::runtime(config.text), fmt::arg("id", id), fmt::arg("lat", sample.latitude)));
    }
    // These lists are shared by all three base maps. The fill, spray and fruit type files are
    // written by write_game_folder; for the $dataS files only the references exist in the sample.
    children +=
        "    <fillTypes filename=\"$data/maps/maps_fillTypes.xml\"/>\n"
        "    <sprayTypes filename=\"$data/maps/maps_sprayTypes.xml\"/>\n"
        "    <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n"
        "    <animals filename=\"$dataS/character/animals.xml\">\n"
        "        <food filename=\"$dataS/character/animalFood.xml\"/>\n"
        "        <names filename=\"$dataS/character/animalNames.xml\"/>\n"
        "    </animals>\n";
    game.base_maps.push_back({id, std::move(children)});
}

void add_crops(GameFolder& game) {
    // Periods count from 0 here but from 1 in the XML: wheat may be planted in periods 7 and 8 and
    // ripens in period 11. Fields not named keep GameCrop's defaults, among them the six stages
    // with "ripe" as the fourth.
    game.crops.push_back({"foliage/wheat/wheat.xml", {.name = "WHEAT", .growth = growth_section({6, 7}, 10)}});
    game.crops.push_back({"foliage/barley/barley.xml", {.name = "BARLEY", .growth = growth_section({6}, 9)}});
    GameCrop maize{.name = "MAIZE", .growth = growth_section({1, 2}, 6)};
    // One green stage more than the default, so "ripe" is the fifth stage here.
    maize.stages = {"green small", "green middle", "green big", "green huge", "ripe", "withered", "cut"};
    game.crops.push_back({"foliage/maize/maize.xml", std::move(maize)});
    for (const BaseMapSample& sample : kBaseMapSamples) {
        const std::string region(sample.id.substr(3));
        GameCrop meadow{.name = "MEADOW", .growth = growth_section({0, 1, 2, 3, 4, 5}, 3)};
        meadow.stages = {"green small", "ripe", "cut"};
        // The three meadows share the name MEADOW and differ only in path, such as
        // foliage/meadow/meadowUS/meadowUS.xml. The final false keeps them out of
        // maps_fruitTypes.xml, though their files are still written.
        game.crops.push_back({fmt::format("foliage/meadow/meadow{0}/meadow{0}.xml", region), std::move(meadow), false});
    }
}

}  // namespace

std::string economy_factors(const std::vector<std::string>& values) {
    std::string out = "<factors>";
    for (std::size_t period = 1; period <= 12; ++period) {
        // A short list is padded with 1.0 and values after the twelfth are ignored. For example,
        // {"1.2", "0.9"} sets periods 1 and 2 and leaves 3 to 12 at 1.0.
        const std::string value = period <= values.size() ? values[period - 1] : "1.0";
        out += fmt::format("<factor period=\"{}\" value=\"{}\"/>", period, value);
    }
    return out + "</factors>";
}

// Returns a complete entry with its final newline, so several can be joined with + or appended to
// fill_types directly.
std::string game_fill_type(std::string_view name, std::string_view price_per_liter,
                           const std::vector<std::string>& factors) {
    return fmt::format(
        "        <fillType {}>\n"
        "            <physics massPerLiter=\"0.78\" maxPhysicalSurfaceAngle=\"30\"/>\n"
        "            <economy pricePerLiter=\"{}\">{}</economy>\n"
        "            <image hud=\"$data/fillTypes/{}/hud.png\"/>\n"
        "        </fillType>\n",
        fill_entry_flags(name), price_per_liter, economy_factors(factors), name);
}

std::string growth_section(const std::vector<int>& planting_periods, int ripe_period) {
    std::string periods;
    // Walks all twelve periods, so numbers outside 0 to 11 match nothing: such a ripe_period gives
    // a section without any update. One period can be both, as for the meadows, where 3 allows
    // planting and ripens, giving index 4 with the attribute and the update.
    for (int period = 0; period < 12; ++period) {
        const bool planting =
            std::find(planting_periods.begin(), planting_periods.end(), period) != planting_periods.end();
        const std::string update = period == ripe_period ? "<update startState=\"3\" endState=\"ripe\"/>" : "";
        periods += fmt::format("            <period index=\"{}\"{}>{}</period>\n", period + 1,
                               planting ? " plantingAllowed=\"true\"" : "", update);
    }
    // No newline at the end, because game_crop_xml adds it together with the first line's
    // indentation.
    return fmt::format(
        "<growth>\n        <seasonal witheredState=\"withered\" cutState=\"cut\">\n{}        </seasonal>\n    </growth>",
        periods);
}

std::string game_crop_xml(const GameCrop& crop) {
    // The leading space belongs to the attribute, so leaving it out gives a plain foliageLayer
    // tag.
    const std::string channels =
        crop.channels.empty() ? "" : fmt::format(" numDensityMapChannels=\"{}\"", crop.channels);
    // An empty growth text also drops its indentation and newline, so no blank line is left
    // behind.
    return fmt::format(
        "{}<foliageType>\n    <fruitType name=\"{}\" {}>{}</fruitType>\n"
        "    <foliageLayer{}>\n{}    </foliageLayer>\n{}{}</foliageType>\n",
        kXmlHeader, crop.name, crop.fruit_attributes, crop.fruit_children, channels, stage_list(crop),
        crop.growth.empty() ? "" : "    ", crop.growth.empty() ? "" : crop.growth + "\n");
}

GameFolder sample_game_folder() {
    GameFolder game;
    // Only these six have a price, physics and an icon. OAT, SUGARBEET and POTATO are fill types
    // without a crop file in the sample.
    game.fill_types = game_fill_type("WHEAT", "0.32") + game_fill_type("BARLEY", "0.30") +
                      game_fill_type("OAT", "0.45") + game_fill_type("MAIZE", "0.36") +
                      game_fill_type("SUGARBEET", "0.12") + game_fill_type("POTATO", "0.2");
    // These get the flags alone, with no economy element, so they stand for entries without a
    // price.
    for (std::string_view name :
         {"GRASS_WINDROW", "DRYGRASS_WINDROW", "SILAGE", "FORAGE", "PIGFOOD", "MILK", "SEEDS", "FERTILIZER",
          "LIQUIDFERTILIZER", "HERBICIDE", "LIME", "MANURE", "LIQUIDMANURE", "DIGESTATE"}) {
        game.fill_types += fmt::format("        <fillType {}/>\n", fill_entry_flags(name));
    }
    // Each name is also a fill type above. Names, types and ground types do not map one to one:
    // DIGESTATE has type FERTILIZER and shares the ground type of LIQUIDMANURE.
    game.spray_types =
        "        <sprayType name=\"FERTILIZER\" litersPerSecond=\"0.0060\" type=\"FERTILIZER\" sprayGroundType=\"FERTILIZER\"/>\n"
        "        <sprayType name=\"LIQUIDFERTILIZER\" litersPerSecond=\"0.0081\" type=\"FERTILIZER\" sprayGroundType=\"FERTILIZER\"/>\n"
        "        <sprayType name=\"HERBICIDE\" litersPerSecond=\"0.0081\" type=\"HERBICIDE\" sprayGroundType=\"HERBICIDE\"/>\n"
        "        <sprayType name=\"LIME\" litersPerSecond=\"0.0900\" type=\"LIME\" sprayGroundType=\"LIME\"/>\n"
        "        <sprayType name=\"MANURE\" litersPerSecond=\"0.1800\" type=\"FERTILIZER\" sprayGroundType=\"MANURE\"/>\n"
        "        <sprayType name=\"LIQUIDMANURE\" litersPerSecond=\"0.1500\" type=\"FERTILIZER\" sprayGroundType=\"LIQUIDMANURE\"/>\n"
        "        <sprayType name=\"DIGESTATE\" litersPerSecond=\"0.1500\" type=\"FERTILIZER\" sprayGroundType=\"LIQUIDMANURE\"/>\n";
    add_crops(game);
    for (const BaseMapSample& sample : kBaseMapSamples) add_base_map(game, sample);
    return game;
}

void write_game_folder(const std::filesystem::path& game_dir, const GameFolder& game) {
    const std::filesystem::path data = game_dir / "data";
    write_bytes(data / "maps/maps_fillTypes.xml", list_file("map", "fillTypes", game.fill_types));
    write_bytes(data / "maps/maps_sprayTypes.xml", list_file("map", "sprayTypes", game.spray_types));
    std::string fruit_list;
    // One pass writes the crop files and collects the list, so maps_fruitTypes.xml can only be
    // written afterwards. Clearing listed removes a crop from the list but not from the disk.
    for (const GameCropFile& file : game.crops) {
        write_bytes(data / file.path, game_crop_xml(file.crop));
        if (file.listed) fruit_list += fmt::format("        <fruitType filename=\"$data/{}\"/>\n", file.path);
    }
    write_bytes(data / "maps/maps_fruitTypes.xml", list_file("map", "fruitTypes", fruit_list));
    for (const GameBaseMap& map : game.base_maps) {
        // The id names both the folder and the file, as in data/maps/mapEU/mapEU.xml.
        write_bytes(data / "maps" / map.id / (map.id + ".xml"),
                    fmt::format("{}<map>\n{}</map>\n", kXmlHeader, map.map_children));
    }
    // These paths start at the game folder and so include "data/", unlike crop paths, which start
    // inside it. Entries are written in order, so one pushed later under the same path replaces
    // the sample's, and all of them come after the generated files.
    for (const auto& [path, bytes] : game.files) write_bytes(game_dir / path, bytes);
}

}  // namespace vrn::test
