// The map setup summary as a whole: the map's size, the blocks read from its config files, and
// where every other list map.xml names comes from.

#include "core/world/setup/setup.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

// Equal to the default of MapSetupSummary::size, so a side that cannot be read gives the same
// value as one that was never filled in. Change the two together.
constexpr std::uint32_t kFallbackSide = 2048;

// The views point at string literals, which live as long as the program; other_configs copies them
// into strings of the summary's own.
struct OtherConfigRow {
    std::string_view key;
    std::string_view title;
    std::string_view what;
    std::string_view without;
};

// The order of the rows is the order of the list in the summary, and a new row is enough for
// other_configs to report one more config. The key is handed to locate_map_config as it stands,
// dots included. The last text tells what the player gets when the map has no such config.
constexpr OtherConfigRow kOtherConfigs[] = {
    {"sounds", "Ambient sounds", "Background sounds: birds, wind, water, towns.", "The map has no ambient sounds."},
    {"licensePlates", "License plates", "How vehicle license plates look and what they say.",
     "Vehicles get no license plates."},
    {"gameplayHints", "Gameplay hints", "The tips shown on the loading screen.", "The loading screen shows no hints."},
    {"helpline", "Help pages", "The pages of the in-game Help menu.", "The Help menu is empty."},
    {"npcs", "NPCs", "The people who own the farmland and hand out contracts.", "The map has no NPCs."},
    {"helpers", "Helpers", "The AI workers that can be hired.", "There are no helpers to hire."},
    {"wildlife", "Wildlife", "Wild animals that roam the map.", "The map has no wildlife."},
    {"animals", "Farm animals", "The animal types husbandries can keep.", "The map has no animals."},
    {"animals.food", "Animal food", "What each animal eats.", "Animals have nothing to eat."},
    {"animals.names", "Animal names", "The names animals are given.", "Animals get no names."},
    {"storeItems", "Store items", "Things the map adds to the shop.", "The shop only has the game's items."},
    {"shop", "Shop layout", "How the shop's categories are arranged.",
     "The game's own layout ($data/store/ui/shop.xml)."},
    {"farmlands", "Farmlands", "The plots of land that can be bought (see the Farms tab).", "No land can be bought."},
    {"fields", "Fields", "What grows on each field when a savegame starts.", "Fields start empty."},
    {"fieldGround", "Field ground", "The ground of worked fields: ploughed, cultivated, sown.",
     "Fields cannot be worked."},
    {"weed", "Weeds", "How weeds grow on fields.", "Weeds do not work."},
    {"stones", "Stones", "Stones that come up on fields.", "Stones do not work."},
    {"bales", "Bales", "The bale sizes and types balers make.", "Balers cannot make bales."},
    {"fillTypes", "Fill types", "Goods the map adds (crops, products).", "Only the game's fill types exist."},
    {"sprayTypes", "Spray types", "Fertilisers and sprays the map adds.", "Only the game's spray types exist."},
    {"densityMapHeightTypes", "Heap types", "What can be tipped as a heap on the ground.",
     "Only the game's heap types exist."},
    {"treeTypes", "Tree types", "Trees the map adds, and how many trees it allows.", "Only the game's trees exist."},
    {"treeMarkerTypes", "Tree markers", "The marks forestry contracts paint on trees.", "Tree markers are missing."},
    {"motionPathEffects", "Motion effects", "Animated crops and effects (swaying grass, threshing).",
     "Those animations are missing."},
};

// A size attribute: a decimal number above 0, else the fallback.
std::uint32_t map_side(const XmlNode& root, std::string_view name) {
    // A missing attribute is read as empty text. The finite test comes first, so an infinite value
    // takes the fallback and is not capped as a large number would be; zero and negative numbers
    // take the fallback too.
    const auto value = read_game_decimal(root.attribute(name).value_or(""));
    if (!value || !std::isfinite(*value) || !(*value > 0)) return kFallbackSide;
    // Converting a double beyond the range of the integer type is undefined in C++, so large
    // values are capped before the cast: 5000000000 gives 4294967295, while 4096.9 is cut to 4096.
    return *value >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(*value);
}

// Fixed rows come first, then one entry for each guided tour in document order. The raw text
// travels with the parsed root because an element knows just its byte offset, which text_line_at
// turns into a line number.
std::vector<OtherConfig> other_configs(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                       const XmlNode& root) {
    std::vector<OtherConfig> others;
    for (const OtherConfigRow& row : kOtherConfigs)
        others.push_back({std::string(row.title), std::string(row.what), std::string(row.without),
                          locate_map_config(files, env, map_xml_text, root, row.key)});
    // Counts tours from 0 whether or not they name a file, so the first is
    // guidedTours.guidedTour#0 and a tour without a filename does not shift the numbers of those
    // after it.
    std::size_t index = 0;
    for (const XmlNode& tour : select_elements(root, "guidedTours.guidedTour")) {
        ConfigFileRef source;
        source.key = fmt::format("guidedTours.guidedTour#{}", index++);
        source.map_line = static_cast<std::uint32_t>(text_line_at(map_xml_text, tour.start()));
        // A tour without a filename is still listed; its source then carries just the key and the
        // line in map.xml.
        if (const auto filename = tour.attribute("filename")) config_file_source(files, env, *filename, source);
        others.push_back({fmt::format("Guided tour \"{}\"", tour.attribute("name").value_or("?")),
                          "A step-by-step tour that shows new players around.", "", std::move(source)});
    }
    return others;
}

}  // namespace

// An unreadable or malformed map.xml ends the whole summary, since all blocks start from its root.
// Trouble in a config file it names stays inside that block, as the weather block does with its
// problem text.
Result<MapSetupSummary> summarize_map_setup(const MapFiles& files, const GameEnv& env) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    // Scanned once here and shared, because both the collectibles and the AI block need facts from
    // the scene.
    const SetupI3dFacts facts = scan_map_i3d(files);

    MapSetupSummary summary;
    summary.others = other_configs(files, env, *text, root);
    summary.size = {map_side(root, "width"), map_side(root, "height")};
    summary.map_xml = rel_path(files.mod_dir, files.map_xml);
    summary.weather = summarize_weather(files, env, *text, root);
    summary.collectibles = summarize_collectibles(files, env, *text, root, facts);
    summary.hotspots = summarize_hotspots(files, *text, root);
    summary.ai = summarize_ai(files, env, *text, root, facts);
    summary.ground = ground_angle_summary(files, env, *text, root);
    return summary;
}

}  // namespace vrn
