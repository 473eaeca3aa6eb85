// The animals of the base-game comparison: the map's own animals, animal food and animal names
// files against the game's.

#include "core/content/basegame/basegame.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/basegame/compare.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The game keeps its animal files in its character data, which is never read: its kinds, breeds
// and food are these lists.
constexpr std::string_view GAME_ANIMAL_TYPES[] = {"COW", "PIG", "SHEEP", "HORSE", "CHICKEN"};

// read_map_animals compares the map's breeds with this list letter for letter after upper_name, so
// entries have to be in capitals. A breed that is not listed counts as the map's own: the animals
// row then carries a caution, or is blocked when one of the map's default placeables names that
// breed.
constexpr std::string_view GAME_BREEDS[] = {
    "COW_SWISS_BROWN",
    "COW_ANGUS",
    "COW_HOLSTEIN",
    "COW_LIMOUSIN",
    "COW_WATERBUFFALO",
    "COW_HIGHLAND_CATTLE",
    "PIG_BERKSHIRE",
    "PIG_BLACK_PIED",
    "PIG_LANDRACE",
    "SHEEP_LANDRACE",
    "SHEEP_STEINSCHAF",
    "SHEEP_BLACK_WELSH",
    "SHEEP_SWISS_MOUNTAIN",
    "GOAT",
    "HORSE_PINTO",
    "HORSE_GRAY",
    "HORSE_PALOMINO",
    "HORSE_CHESTNUT",
    "HORSE_BAY",
    "HORSE_BLACK",
    "HORSE_SEAL_BROWN",
    "HORSE_DUN",
    "CHICKEN",
    "CHICKEN_ROOSTER",
};
// The size of the list is shown in the animals row as the game's figure, "5 kinds, 24 breeds", so
// an entry added or lost by accident stops the build instead of changing that text.
static_assert(std::size(GAME_BREEDS) == 24);

struct AnimalFood {
    std::string_view kind;
    std::string_view food;  // fill type names separated by single blanks
};

// Each kind in GAME_ANIMAL_TYPES has its entry here. food_changes walks this table rather than the
// map's file, so the table sets the order of the changes shown, and a kind left out of it would
// not be compared.
constexpr AnimalFood GAME_ANIMAL_FOOD[] = {
    {"COW", "FORAGE DRYGRASS_WINDROW SILAGE GRASS_WINDROW"},
    {"SHEEP", "GRASS_WINDROW DRYGRASS_WINDROW"},
    {"PIG", "MAIZE SORGHUM WHEAT BARLEY SOYBEAN CANOLA SUNFLOWER POTATO SUGARBEET CARROT PARSNIP BEETROOT"},
    {"HORSE", "OAT SORGHUM DRYGRASS_WINDROW CARROT PARSNIP BEETROOT"},
    {"CHICKEN", "WHEAT BARLEY SORGHUM"},
};

// The mixture and the recipe of the game's food file; any other is the map's own.
constexpr std::string_view kGameMixture = "PIGFOOD";
constexpr std::string_view kGameRecipe = "FORAGE";

// The three rows: the map XML element (below <map>), the row's key and title, and the game's file.
struct AnimalFileRow {
    std::string_view element;
    // The key ties rows together: one row names another's key in its needs, and applying looks the
    // row up by it. All three keys begin with "file:animals", the prefix by which apply.cpp
    // decides to add its note about savegames, so a renamed key must keep it.
    std::string_view key;
    std::string_view title;
    std::string_view game_file;
    // Joined on without a separator, so a note brings its own leading blank, as " (prices,
    // breeding, output)" does; an empty note leaves the action ending with the game's file.
    std::string_view action_note;  // after the game's file in the action text
};

constexpr AnimalFileRow kAnimalsRow{"animals", "file:animals", "Farm animals", "$dataS/character/animals.xml",
                                    " (prices, breeding, output)"};
constexpr AnimalFileRow kFoodRow{"food", "file:animals.food", "Animal food", "$dataS/character/animalFood.xml", ""};
constexpr AnimalFileRow kNamesRow{"names", "file:animals.names", "Animal names", "$dataS/character/animalNames.xml",
                                  ""};

// RE2's \s knows ASCII only, so white space is spelled out as Unicode White_Space.
#define VRN_ANIMALS_WS VRN_UNICODE_SPACE_CLASS
// The single capture group is the value between the quotes, which placed_own_breeds receives as
// the breed: subType = "COW_ANGUS" gives COW_ANGUS. An empty value does not match, since the group
// needs at least one character.
constexpr std::string_view kSubTypePattern = "subType" VRN_ANIMALS_WS "*=" VRN_ANIMALS_WS R"re(*"([^"]+)")re";
#undef VRN_ANIMALS_WS

// An exact comparison that does not fold case; callers pass names that have been through
// upper_name, as the lists are in capitals.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// One of the map's own animal files and the element of the map XML that names it.
struct OwnFile {
    XmlNode element;
    // Without a path compare_animals neither reads the file nor makes a row for it.
    std::optional<fs::path> path;
};

// What the map's animals file defines.
struct MapAnimals {
    std::vector<std::string> kinds;  // in document order, repeats kept
    std::vector<std::string> breeds;
    std::vector<std::string> own_kinds;  // those the game does not have
    std::vector<std::string> own_breeds;
};

// What the map's food file gives.
struct MapFood {
    // The transparent comparison lets food_change look a kind up by string_view without building a
    // string.
    std::map<std::string, SortedNameSet, std::less<>> food;  // kind -> fill types
    std::vector<std::string> extras;                         // "mixture X", "recipe Y"
    std::vector<std::string> own_kinds;                      // food kinds the game does not have
};

// The compared files of one map.
struct AnimalScan {
    // Held by reference, so the scan must not outlive the MapFiles it was made from.
    const MapFiles& files;
    std::string map_xml_rel;
    OwnFile animals;
    OwnFile food;
    OwnFile names;
};

// ---- reading the map's files ----

std::optional<XmlDocument> read_document(const fs::path& path, std::string_view name) {
    // A file that cannot be read and one that does not parse end the same way, as no document;
    // both callers then return their empty result, and the error's message goes no further.
    const auto text = read_text(path);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, name);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// Every element "animal" anywhere gives its kind, and its "subType" children their breeds.
MapAnimals read_map_animals(const fs::path& path) {
    MapAnimals animals;
    const auto doc = read_document(path, "animals");
    if (!doc) return animals;
    auto read_animal = [&](const XmlNode& animal) {
        if (const auto type = animal.attribute("type")) animals.kinds.push_back(upper_name(*type));
        for (XmlNode sub : child_elements_named(animal, "subType")) {
            if (const auto breed = sub.attribute("subType")) animals.breeds.push_back(upper_name(*breed));
        }
    };
    // The root is tested apart from its descendants, so a file whose root is itself an animal
    // element is counted too.
    if (doc->root().qname() == "animal") read_animal(doc->root());
    for (XmlNode node : doc->root().descendants()) {
        if (node.is_element() && node.qname() == "animal") read_animal(node);
    }
    // The game's names are sifted out only after the whole document has been read. The lists of
    // own names keep document order and repeats, like the lists they are taken from.
    for (const std::string& kind : animals.kinds) {
        if (!listed(GAME_ANIMAL_TYPES, kind)) animals.own_kinds.push_back(kind);
    }
    for (const std::string& breed : animals.breeds) {
        if (!listed(GAME_BREEDS, breed)) animals.own_breeds.push_back(breed);
    }
    return animals;
}

// Serves both the map's fillTypes attributes and the table's food strings, so the two sides of the
// comparison are cut and folded by the same rule. `piece` is the start of the name being read, or
// npos between names. In "WHEAT  BARLEY" the first blank closes WHEAT, the second finds no open
// piece and adds nothing, and BARLEY is closed after the loop. Empty or blank text gives an empty
// set.
SortedNameSet split_names(std::string_view text) {
    SortedNameSet names;
    std::size_t pos = 0;
    std::size_t piece = std::string_view::npos;
    auto close_piece = [&](std::size_t end) {
        if (piece != std::string_view::npos) names.insert(upper_name(text.substr(piece, end - piece)));
        piece = std::string_view::npos;
    };
    while (pos < text.size()) {
        std::size_t len = 1;
        if (is_white_space(decode_utf8(text, pos, len))) {
            close_piece(pos);
        } else if (piece == std::string_view::npos) {
            piece = pos;
        }
        // Steps over the whole decoded character, so that white space longer than one byte is
        // recognised and no name is cut inside a character.
        pos += len;
    }
    close_piece(text.size());
    return names;
}

// The "fillType" of each child `tag` of the root's `list`, except the game's own one, as extras.
void add_extras(const XmlNode& root, std::string_view list, std::string_view tag, std::string_view game_one,
                std::vector<std::string>& extras) {
    for (XmlNode entry : child_elements_named(walk_xml_path(root, list), tag)) {
        const auto fill_type = entry.attribute("fillType");
        if (!fill_type) continue;
        const std::string name = upper_name(*fill_type);
        // A mixture for PIGFOOD is passed over, while one for COWMIX is recorded as "mixture
        // COWMIX". Comparing after upper_name keeps the game's own entry out however the file
        // spells its case.
        if (name != game_one) extras.push_back(fmt::format("{} {}", tag, name));
    }
}

MapFood read_map_food(const fs::path& path) {
    MapFood food;
    const auto doc = read_document(path, "animalFood");
    if (!doc) return food;
    const XmlNode root = doc->root();
    for (XmlNode animal : child_elements_named(walk_xml_path(root, "animals"), "animal")) {
        // The entry is created as soon as the kind is seen, so a kind listed without food groups
        // has an empty set, which food_change reports differently from a missing kind. Two animal
        // elements of one kind add to the same set.
        SortedNameSet& eaten = food.food[upper_name(animal.attribute("animalType").value_or(""))];
        for (XmlNode group : child_elements_named(animal, "foodGroup")) {
            eaten.merge(split_names(group.attribute("fillTypes").value_or("")));
        }
    }
    add_extras(root, "mixtures", "mixture", kGameMixture, food.extras);
    add_extras(root, "recipes", "recipe", kGameRecipe, food.extras);
    for (const auto& [kind, eaten] : food.food) {
        if (!listed(GAME_ANIMAL_TYPES, kind)) food.own_kinds.push_back(kind);
    }
    return food;
}

// The breeds that the map's default placeables put on the map at the start and that only the
// map's own animals file defines.
SortedNameSet placed_own_breeds(const MapFiles& files, const MapAnimals& animals) {
    // Compiled once, on the first call, and shared by later ones.
    static const RE2 pattern(re2::StringPiece(kSubTypePattern.data(), kSubTypePattern.size()));
    SortedNameSet placed;
    for (const auto& [kind, path] : files.default_lists) {
        if (kind != "placeables") continue;
        const auto text = read_text(path);
        if (!text) continue;
        re2::StringPiece input(text->data(), text->size());
        std::string breed;
        // Each match moves `input` past itself, so the loop goes through every subType value in
        // the text and ends when none is left. The file is searched as plain text, so it does not
        // matter which element carries the attribute.
        while (RE2::FindAndConsume(&input, pattern, &breed)) {
            std::string name = upper_name(breed);
            // Only breeds that the game lacks matter here: a placed COW_ANGUS still exists after
            // the switch, whereas a breed known only to the map's animals file would not. The set
            // names each such breed once, however many are placed.
            if (std::find(animals.own_breeds.begin(), animals.own_breeds.end(), name) != animals.own_breeds.end()) {
                placed.insert(std::move(name));
            }
        }
    }
    return placed;
}

// ---- the rows ----

BaseGameChoice animal_row(const AnimalScan& scan, const AnimalFileRow& row, std::vector<BaseGameChange> changes) {
    return {.key = std::string(row.key),
            .group = "animals",
            .title = std::string(row.title),
            .action =
                fmt::format("Point <{}> in {} at {}{}", row.element, scan.map_xml_rel, row.game_file, row.action_note),
            .changes = std::move(changes),
            .file = scan.map_xml_rel};
}

// The offset comes from the parsed map XML, and the edit only sets the filename attribute of the
// element that starts there. The three rows edit three different elements, so they can be applied
// in one go.
void add_animal_row(BaseGamePlan& plan, const AnimalScan& scan, const AnimalFileRow& row, const XmlNode& element,
                    BaseGameChoice choice) {
    FileEdit edit{scan.files.map_xml, SetAttribute{element.start(), "filename", std::string(row.game_file)}};
    add_choice(plan, std::move(choice), {std::move(edit)});
}

// Being blocked outranks the caution, so a breed that is both the map's own and already placed
// gives the blocked reason. A blocked row also stops any selection that reaches it through another
// row's needs, since resolve_keys refuses it there as well.
BaseGameChoice farm_animals_row(const AnimalScan& scan, const MapAnimals& animals, bool food_needed) {
    std::vector<BaseGameChange> changes = {
        {"Animal kinds", fmt::format("{} kinds, {} breeds", animals.kinds.size(), animals.breeds.size()),
         fmt::format("{} kinds, {} breeds", std::size(GAME_ANIMAL_TYPES), std::size(GAME_BREEDS))}};
    const std::string own_breeds = fmt::format("{}", fmt::join(animals.own_breeds, ", "));
    if (!animals.own_breeds.empty()) changes.push_back({"The map's own breeds", own_breeds, "none"});

    BaseGameChoice choice = animal_row(scan, kAnimalsRow, std::move(changes));
    const SortedNameSet placed = placed_own_breeds(scan.files, animals);
    if (!placed.empty()) {
        choice.status = "blocked";
        choice.reason = fmt::format(
            "Animals placed on the map at the start ({}) are breeds only the map's own animals "
            "file has.",
            fmt::join(placed, ", "));
    } else if (!animals.own_breeds.empty()) {
        choice.status = "caution";
        choice.reason = fmt::format(
            "The map's own breeds go: {}. Husbandries and dealers only offer the game's animals then.", own_breeds);
    }
    // The food file gives food to kinds the game does not have, so the two files are switched
    // together. The caller sets this only when a food row was made; otherwise the need would name
    // a key that is not in the plan.
    if (food_needed) choice.needs.push_back(std::string(kFoodRow.key));
    return choice;
}

// How the map's food for one of the game's kinds differs from the game's; none when it does not.
std::optional<BaseGameChange> food_change(const MapFood& food, const AnimalFood& game) {
    const std::string what = display_name(game.kind);
    const auto eaten = food.food.find(game.kind);
    // A kind the map's food file leaves out is reported with the game's full food list, instead of
    // as a difference of two sets.
    if (eaten == food.food.end()) return BaseGameChange{what, "no food", ascii_lower(game.food)};
    const SortedNameSet game_food = split_names(game.food);
    std::vector<std::string> only_map;
    std::vector<std::string> only_game;
    // Both ranges must be sorted the same way for this, which is why the game's string goes
    // through split_names too. If the map gives COW "FORAGE SILAGE WHEAT", the result reads "also
    // wheat; not drygrass_windrow grass_windrow".
    std::set_difference(eaten->second.begin(), eaten->second.end(), game_food.begin(), game_food.end(),
                        std::back_inserter(only_map));
    std::set_difference(game_food.begin(), game_food.end(), eaten->second.begin(), eaten->second.end(),
                        std::back_inserter(only_game));
    std::vector<std::string> parts;
    if (!only_map.empty()) parts.push_back(fmt::format("also {}", fmt::join(only_map, " ")));
    if (!only_game.empty()) parts.push_back(fmt::format("not {}", fmt::join(only_game, " ")));
    if (parts.empty()) return std::nullopt;
    return BaseGameChange{what, ascii_lower(fmt::format("{}", fmt::join(parts, "; "))), "the game's food"};
}

std::vector<BaseGameChange> food_changes(const MapFood& food) {
    std::vector<BaseGameChange> changes;
    for (const AnimalFood& game : GAME_ANIMAL_FOOD) {
        if (auto change = food_change(food, game)) changes.push_back(std::move(*change));
    }
    for (const std::string& extra : food.extras) changes.push_back({"Extra", ascii_lower(extra), "none"});
    return changes;
}

// Fill types the map's animals eat that the game's fill type list does not declare.
SortedNameSet own_goods(const MapFood& food, const SortedNameSet& game_fill_names) {
    SortedNameSet goods;
    // With no list of the game's fill types every name would look like the map's own, so an empty
    // list yields no goods and thus no caution on their account.
    if (game_fill_names.empty()) return goods;
    for (const auto& [kind, eaten] : food.food) {
        for (const std::string& name : eaten) {
            if (!game_fill_names.contains(name)) goods.insert(name);
        }
    }
    return goods;
}

BaseGameChoice animal_food_row(const AnimalScan& scan, const MapFood& food, std::vector<BaseGameChange> changes,
                               const SortedNameSet& goods, const std::vector<std::string>& animals_going) {
    BaseGameChoice choice = animal_row(scan, kFoodRow, std::move(changes));
    std::vector<std::string> reasons;
    if (!goods.empty()) {
        reasons.push_back(fmt::format("The map's own goods are no longer animal feed: {}.", fmt::join(goods, ", ")));
    }
    if (!animals_going.empty()) {
        reasons.push_back(
            fmt::format("The map's own animals ({}) eat only what its food file gives them, so the animals "
                        "file goes back to the game's too.",
                        fmt::join(animals_going, ", ")));
        // The counterpart of the need set in farm_animals_row: each row can need the other, and
        // resolve_keys copes with that circle by following a key's needs only once.
        choice.needs.push_back(std::string(kAnimalsRow.key));
    }
    choice.reason = fmt::format("{}", fmt::join(reasons, " "));
    // Food for kinds the game lacks calls for a caution of its own only when no animals of the
    // map's own have to go back with this row; otherwise the need added above already brings the
    // animals row along.
    const bool own_kinds_stay = !food.own_kinds.empty() && animals_going.empty();
    if (!goods.empty() || own_kinds_stay) choice.status = "caution";
    return choice;
}

}  // namespace

// `map_xml_text` has to be the current text of files.map_xml: the offsets of the recorded edits
// are taken from it and later applied to that file. A map XML without an animals element is no
// error and simply adds no rows.
Status compare_animals(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                       const std::set<std::string, std::less<>>& game_fill_names, BaseGamePlan& plan) {
    auto map_doc = parse_xml(map_xml_text, "map.xml");
    if (!map_doc) return fail(std::move(map_doc.error()));
    const XmlNode animals_element = child_element(map_doc->root(), "animals");
    if (!animals_element) return {};
    const XmlNode food_element = child_element(animals_element, "food");
    const XmlNode names_element = child_element(animals_element, "names");
    const AnimalScan scan{files,
                          rel_path(files.mod_dir, files.map_xml),
                          {animals_element, own_map_file(files, env, animals_element)},
                          {food_element, own_map_file(files, env, food_element)},
                          {names_element, own_map_file(files, env, names_element)}};

    const MapAnimals animals = scan.animals.path ? read_map_animals(*scan.animals.path) : MapAnimals();
    // The food row is worked out first: whether it is made decides what the animals row needs.
    std::optional<BaseGameChoice> food_row;
    bool food_needed = false;
    if (scan.food.path) {
        const MapFood food = read_map_food(*scan.food.path);
        std::vector<BaseGameChange> changes = food_changes(food);
        if (changes.empty()) {
            // Food that matches the game's makes no row but is listed as the same. food_needed
            // then stays false, even if the file also feeds kinds the game does not have.
            plan.same.push_back(fmt::format("Animal food ({})", rel_path(files.mod_dir, *scan.food.path)));
        } else {
            const std::vector<std::string> no_kinds;
            const auto& animals_going = scan.animals.path ? animals.own_kinds : no_kinds;
            food_row = animal_food_row(scan, food, std::move(changes), own_goods(food, game_fill_names), animals_going);
            food_needed = !food.own_kinds.empty();
        }
    }
    if (scan.animals.path) {
        add_animal_row(plan, scan, kAnimalsRow, scan.animals.element, farm_animals_row(scan, animals, food_needed));
    }
    // Added after the animals row although it was worked out before it, so the plan lists animals,
    // food and names in that order.
    if (food_row) add_animal_row(plan, scan, kFoodRow, scan.food.element, std::move(*food_row));
    if (scan.names.path) {
        BaseGameChoice names =
            animal_row(scan, kNamesRow, {{"Names", rel_path(files.mod_dir, *scan.names.path), "the game's names"}});
        add_animal_row(plan, scan, kNamesRow, scan.names.element, std::move(names));
    }
    return {};
}

}  // namespace vrn
