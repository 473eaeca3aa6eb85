// The map's animals list and animal food file. The game stops reading the animals, the food
// mixtures and the feed recipes at the first broken entry, so each is reported where the game
// meets it. The map's animal types stay in the context for the animal pens.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

constexpr std::string_view kAnimalsArea = "Animals";

constexpr std::string_view kGameAnimals = "$dataS/character/animals.xml";
constexpr std::string_view kGameAnimalTypes[] = {"COW", "PIG", "SHEEP", "HORSE", "CHICKEN"};

constexpr std::string_view kAnimalNoType =
    "An <animal> has no type: the game stops reading the animals there (\"Missing animal type\").";
constexpr std::string_view kAnimalTypeTwice =
    "Animal type {} is defined twice: the game stops reading the animals there.";
constexpr std::string_view kNoAnimalConfigFile =
    "Animal type {} has no <configFilename>: the game stops reading the animals there (\"Missing config file for "
    "animal type\").";
constexpr std::string_view kNoClusterClass =
    "Animal type {} has no clusterClass: the game stops reading the animals there (\"Missing animal "
    "clusterClass\").";
constexpr std::string_view kSubTypeWithoutName =
    "A {0} subtype has no subType name: the game skips the rest of {0}'s breeds.";
constexpr std::string_view kBreedTwice = "Animal breed {} is defined twice: the game skips the rest of {}'s breeds.";
constexpr std::string_view kBreedFillType =
    "Animal breed {} names fill type \"{}\", which does not exist{}: the game skips it and the rest of {}'s breeds "
    "(\"FillType ... for animal subtype ... not defined\").";

constexpr std::string_view kFoodForUnknownAnimal =
    "The animal food names animal type \"{}\", which the map's animals do not have (\"Animal type ... not defined "
    "for foodgroup\").";
constexpr std::string_view kFoodGroupWithoutTitle =
    "A {0} food group has no title: the game skips it and the rest of {0}'s food groups.";
constexpr std::string_view kBrokenMixture =
    "A food mixture {}: the game stops reading the mixtures there, so the rest are missing too.";
constexpr std::string_view kBrokenRecipe =
    "A feed recipe {}: the game stops reading the recipes there, so the rest are missing too.";
constexpr std::string_view kUnknownFoodFillTypes =
    "The animal food names fill types that do not exist{}: {}. The game ignores them (\"FillType ... not defined. "
    "Ignoring it\").";
constexpr std::string_view kNoFillTypes = "A {} has no fillTypes (\"Missing fillTypes for ingredient\").";
constexpr std::string_view kNoKnownFillType =
    "A {} has none of its fill types ({}): the game leaves it out (\"No fillTypes defined\").";

constexpr std::string_view kReasonNoFillType = "has no fillType";
constexpr std::string_view kReasonUnknownFillType = "names fill type {}, which does not exist{}";
constexpr std::string_view kReasonTwice = "{} is defined twice";
constexpr std::string_view kReasonNoAnimalType = "has no animalType";
constexpr std::string_view kReasonUnknownAnimalType = "names animal type {}, which the map's animals do not have";

// ---- The animals list ----

// Whether map.xml points at the game's own animals, however the path is spelled.
bool names_game_animals(std::string_view filename) {
    std::string path(trim_white_space(filename));
    std::replace(path.begin(), path.end(), '\\', '/');
    return iequals_ascii(path, kGameAnimals);
}

// The breeds of one animal, up to the first one the game gives up at (the next animal is read then).
void check_breeds(ConfigCheckContext& context, const XmlNode& animal, std::string_view type, ConfigNameSet& breeds,
                  const std::string& file) {
    for (const XmlNode& sub_type : select_elements(animal, "subType")) {
        if (sub_type.has_attribute("requiredDLC")) continue;
        const auto name = sub_type.attribute("subType");
        if (!name) {
            context.add("error", kAnimalsArea, fmt::format(kSubTypeWithoutName, type), file, sub_type);
            return;
        }
        if (!breeds.insert(to_upper_unicode(*name)).second) {
            context.add("error", kAnimalsArea, fmt::format(kBreedTwice, *name, type), file, sub_type);
            return;
        }
        const std::string_view fill_type = sub_type.attribute("fillTypeName").value_or("");
        if (!is_known_fill_type(context, fill_type)) {
            context.add("error", kAnimalsArea,
                        fmt::format(kBreedFillType, *name, fill_type, context.dependency_note, type), file, sub_type);
            return;
        }
    }
}

bool has_config_filename(const XmlNode& animal) {
    const XmlNode config = animal.child("configFilename");
    const auto text = config ? config.text() : std::nullopt;
    return text && !trim_white_space(*text).empty();
}

// One animal of the list; false when the game stops reading the list at it.
bool check_animal(ConfigCheckContext& context, const XmlNode& animal, ConfigNameSet& types, ConfigNameSet& breeds,
                  const std::string& file) {
    const auto type = animal.attribute("type");
    if (!type) {
        context.add("error", kAnimalsArea, std::string(kAnimalNoType), file, animal);
        return false;
    }
    if (!types.insert(to_upper_unicode(*type)).second) {
        context.add("error", kAnimalsArea, fmt::format(kAnimalTypeTwice, *type), file, animal);
        return false;
    }
    if (!has_config_filename(animal)) {
        context.add("error", kAnimalsArea, fmt::format(kNoAnimalConfigFile, *type), file, animal);
        return false;
    }
    if (!animal.has_attribute("clusterClass")) {
        context.add("error", kAnimalsArea, fmt::format(kNoClusterClass, *type), file, animal);
        return false;
    }
    check_breeds(context, animal, *type, breeds, file);
    return true;
}

void check_animals_list(ConfigCheckContext& context) {
    const XmlNode animals = context.root.child("animals");
    const auto filename = animals ? animals.attribute("filename") : std::nullopt;
    if (!filename) return;
    if (names_game_animals(*filename)) {
        context.animal_types = ConfigNameSet(std::begin(kGameAnimalTypes), std::end(kGameAnimalTypes));
        return;
    }
    const auto list =
        load_config_file(context.files, resolve_reference(context.files.mod_dir, context.env, *filename), *filename);
    if (!list || !list->in_mod) return;
    const auto doc = config_xml(*list);
    if (!doc) return;
    ConfigNameSet types;
    ConfigNameSet breeds;
    for (const XmlNode& animal : select_elements(doc->root(), "animal"))
        if (!check_animal(context, animal, types, breeds, list->display_name)) break;
    // The types met so far, the one the list stopped at included.
    context.animal_types = std::move(types);
}

// ---- The animal food ----

// One run over the food file: the animal types it may name (none: not compared) and the fill
// types it names that do not exist, as written.
struct FoodCheck {
    ConfigCheckContext& context;
    const std::string& file;
    std::optional<ConfigNameSet> animal_types;
    std::set<std::string> unknown_fill_types;
    XmlNode first_unknown;  // the element that names the first of them

    void error(std::string text, const XmlNode& where) {
        context.add("error", kAnimalsArea, std::move(text), file, where);
    }
};

// The fillTypes of a food group or ingredient: unknown names are gathered, and one that names
// no known fill type at all is left out by the game.
void check_food_fill_types(FoodCheck& food, const XmlNode& element, std::string_view label) {
    const auto fill_types = element.attribute("fillTypes");
    if (!fill_types) {
        food.error(fmt::format(kNoFillTypes, label), element);
        return;
    }
    bool any_known = false;
    for (const std::string_view word : split_config_words(*fill_types)) {
        if (is_known_fill_type(food.context, word))
            any_known = true;
        else if (food.unknown_fill_types.emplace(word).second && !food.first_unknown)
            food.first_unknown = element;
    }
    if (food.context.fill_types && !any_known) food.error(fmt::format(kNoKnownFillType, label, *fill_types), element);
}

void check_food_groups(FoodCheck& food, const XmlNode& root) {
    for (const XmlNode& animal : select_elements(root, "animals.animal")) {
        const std::string_view type = animal.attribute("animalType").value_or("");
        if (food.animal_types && !food.animal_types->contains(to_upper_unicode(type))) {
            food.context.add("warning", kAnimalsArea, fmt::format(kFoodForUnknownAnimal, type), food.file, animal);
            continue;
        }
        const std::string label = fmt::format("{} food group", type);
        for (const XmlNode& group : select_elements(animal, "foodGroup")) {
            if (!group.has_attribute("title")) {
                food.error(fmt::format(kFoodGroupWithoutTitle, type), group);
                break;
            }
            check_food_fill_types(food, group, label);
        }
    }
}

// Why the game stops at a mixture or recipe, if it does. `seen` gathers the fill types defined so
// far; the animal type is looked at for mixtures only.
std::optional<std::string> broken_entry_reason(FoodCheck& food, const XmlNode& entry, ConfigNameSet& seen,
                                               bool with_animal_type) {
    const auto fill_type = entry.attribute("fillType");
    if (!fill_type) return std::string(kReasonNoFillType);
    if (!is_known_fill_type(food.context, *fill_type))
        return fmt::format(kReasonUnknownFillType, *fill_type, food.context.dependency_note);
    if (!seen.insert(to_upper_unicode(*fill_type)).second) return fmt::format(kReasonTwice, *fill_type);
    if (!with_animal_type) return std::nullopt;
    const auto animal_type = entry.attribute("animalType");
    if (!animal_type) return std::string(kReasonNoAnimalType);
    if (food.animal_types && !food.animal_types->contains(to_upper_unicode(*animal_type)))
        return fmt::format(kReasonUnknownAnimalType, *animal_type);
    return std::nullopt;
}

// Mixtures or recipes: read in order until the first broken one.
struct FoodEntryKind {
    std::string_view path;
    std::string_view broken_text;
    std::string_view ingredient_label;
    bool with_animal_type;
};
constexpr FoodEntryKind kMixtures = {"mixtures.mixture", kBrokenMixture, "mixture ingredient", true};
constexpr FoodEntryKind kRecipes = {"recipes.recipe", kBrokenRecipe, "recipe ingredient", false};

void check_food_entries(FoodCheck& food, const XmlNode& root, const FoodEntryKind& kind) {
    ConfigNameSet seen;
    for (const XmlNode& entry : select_elements(root, kind.path)) {
        if (const auto reason = broken_entry_reason(food, entry, seen, kind.with_animal_type)) {
            food.error(fmt::format(fmt::runtime(kind.broken_text), *reason), entry);
            return;
        }
        for (const XmlNode& ingredient : select_elements(entry, "ingredient"))
            check_food_fill_types(food, ingredient, kind.ingredient_label);
    }
}

void check_animal_food(ConfigCheckContext& context) {
    const auto file = find_config_file(context.root, context.files, context.env, "animals.food");
    if (!file || !file->in_mod) return;
    const auto doc = config_xml(*file);
    if (!doc) return;
    FoodCheck food{context, file->display_name, context.animal_types, {}, {}};
    check_food_groups(food, doc->root());
    check_food_entries(food, doc->root(), kMixtures);
    check_food_entries(food, doc->root(), kRecipes);
    if (food.unknown_fill_types.empty()) return;
    const std::vector<std::string> names(food.unknown_fill_types.begin(), food.unknown_fill_types.end());
    context.add("warning", kAnimalsArea, fmt::format(kUnknownFoodFillTypes, context.dependency_note, list_names(names)),
                file->display_name, food.first_unknown);
}

}  // namespace

void check_animals(ConfigCheckContext& context) {
    check_animals_list(context);
    check_animal_food(context);
}

}  // namespace vrn
