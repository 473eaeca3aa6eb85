/*
 * Runs check_animals over small maps written to temporary folders and compares the findings, row
 * for row and in order, with the expected texts. Small helpers build the XML; run_animals links it
 * to the map, fills in the context and returns the findings together with the animal types the
 * check left behind. Tests that need a different context build the SectionMap themselves. Fill
 * types and the dependency note must be in the context before check_animals runs. The later tests
 * cover the food file, whose entries are compared with both the known fill types and the animal
 * types from the list.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_section_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::SectionMap;
using test::TempDir;
using Lines = std::vector<std::string>;

// The check puts this text directly after "does not exist" or "do not exist", so it starts with a
// space and has no full stop. Expected rows append the same constant.
constexpr std::string_view kNote = " (unless Extra, which the map depends on, adds it)";

// A whole animal the game reads: type, clusterClass, configFilename, then the breeds.
std::string animal(std::string_view type, std::string_view breeds = "") {
    // The type goes in twice, as the attribute and in the config path: animal("COW") gives
    // type="COW" and animals/COW.xml. Both clusterClass and configFilename are filled in, so a
    // finding about such an animal has to come from its type or its breeds.
    return fmt::format(
        "<animal type=\"{}\" clusterClass=\"AnimalCluster\"><configFilename>animals/{}.xml"
        "</configFilename>{}</animal>",
        type, type, breeds);
}

// Both attributes are always written, even when empty: breed("Grey", "") gives fillTypeName="",
// which tests an empty name and not a missing attribute.
std::string breed(std::string_view name, std::string_view fill_type) {
    return fmt::format("<subType subType=\"{}\" fillTypeName=\"{}\"/>", name, fill_type);
}

// The animals list at maps/animals.xml and, when given, the food file at maps/food.xml.
struct AnimalsRun {
    // One row per finding in the form severity|section|file|message, in the order the check
    // reported them.
    Lines findings;
    // No value means the types are unknown, which differs from an empty set: with unknown types
    // the food file is not compared with animal types at all.
    std::optional<ConfigNameSet> animal_types;
};

// An argument left as nullopt means the map does not name that file, while an empty string would
// still name it. The list text goes inside <animals>, but the food text is taken as the whole
// file, so callers wrap it with food_file.
AnimalsRun run_animals(const std::filesystem::path& dir, std::optional<std::string_view> list,
                       std::optional<std::string_view> food = std::nullopt) {
    // With both files this becomes <animals filename="maps/animals.xml"><food
    // filename="maps/food.xml"/></animals>; with food alone the opening tag has no filename. With
    // neither it stays empty, and the map gets no <animals> element.
    std::string element;
    if (list)
        element = "<animals filename=\"maps/animals.xml\">";
    else if (food)
        element = "<animals>";
    // The food element has to go in before the closing tag is added, because it is read as a child
    // of <animals>.
    if (food) element += "<food filename=\"maps/food.xml\"/>";
    if (!element.empty()) element += "</animals>";
    // Both paths are passed every time, with empty text for a file that was not given. The element
    // built above decides which of them the map refers to.
    SectionMap map(dir, element,
                   {{"maps/animals.xml", list ? fmt::format("<animals>{}</animals>", *list) : ""},
                    {"maps/food.xml", food ? std::string(*food) : ""}});
    ConfigCheckContext& ctx = map.context();
    // The names that count as existing in these tests. Names such as WOOL, MASH, CLOVER, NOPE and
    // LATE are left out on purpose of this set, so they turn up in a finding whenever the check
    // reads them; adding one here would break the expected rows.
    ctx.fill_types = ConfigNameSet{"COW_MILK", "GRASS_WINDROW", "HAY", "SILAGE", "STRAW", "WATER", "FORAGE"};
    ctx.dependency_note = kNote;
    check_animals(ctx);
    return {test::finding_rows(ctx.findings), ctx.animal_types};
}

// The filename has spaces around it, a backslash and unusual letter case, and must still be
// recognised as the game's own list. The test supplies no text for that file, so the five types do
// not come from XML written here.
TEST(ConfigAnimalsTest, TheGamesAnimalsFileGivesItsFiveTypes) {
    TempDir dir;
    SectionMap map(dir.path(), "<animals filename=\" $DATAS\\Character\\animals.XML \"/>");
    ConfigCheckContext& ctx = map.context();
    check_animals(ctx);
    EXPECT_TRUE(ctx.findings.empty());
    EXPECT_EQ(ctx.animal_types, (ConfigNameSet{"CHICKEN", "COW", "HORSE", "PIG", "SHEEP"}));
}

// A broken animal ends the whole list, unlike a broken breed, which ends just its own animal's
// breeds. The types collected up to that point are kept.
TEST(ConfigAnimalsTest, TheListStopsAtTheFirstBrokenAnimal) {
    struct Case {
        std::string broken;
        std::string finding;
        ConfigNameSet types;  // after the run
    };
    const std::string file = "error|Animals|maps/animals.xml|";
    // The cases differ in whether the broken animal's type is kept. A missing type or a repeated
    // one leaves just COW, and "cow" repeats "COW" because case is ignored. An animal without
    // configFilename or clusterClass still counts as a type, so PIG stays in the set. The fourth
    // case has text after a child element, <x/>pig.xml, and that counts as no configFilename.
    const Case cases[] = {
        {"<animal clusterClass=\"C\"/>",
         "An <animal> has no type: the game stops reading the animals there (\"Missing animal type\").",
         {"COW"}},
        {animal("cow"), "Animal type cow is defined twice: the game stops reading the animals there.", {"COW"}},
        {"<animal type=\"PIG\" clusterClass=\"C\"><configFilename> </configFilename></animal>",
         "Animal type PIG has no <configFilename>: the game stops reading the animals there (\"Missing config file "
         "for animal type\").",
         {"COW", "PIG"}},
        {"<animal type=\"PIG\" clusterClass=\"C\"><configFilename><x/>pig.xml</configFilename></animal>",
         "Animal type PIG has no <configFilename>: the game stops reading the animals there (\"Missing config file "
         "for animal type\").",
         {"COW", "PIG"}},
        {"<animal type=\"PIG\"><configFilename>pig.xml</configFilename></animal>",
         "Animal type PIG has no clusterClass: the game stops reading the animals there (\"Missing animal "
         "clusterClass\").",
         {"COW", "PIG"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The animal after the broken one is never read.
        const AnimalsRun run = run_animals(dir.path(), animal("COW") + c.broken + "<animal/>");
        // The trailing <animal/> has no type and would bring a second finding, as in the first
        // case. Exactly one row therefore proves that reading stopped.
        EXPECT_EQ(run.findings, Lines{file + c.finding}) << c.broken;
        EXPECT_EQ(run.animal_types, c.types) << c.broken;
    }
}

TEST(ConfigAnimalsTest, ABrokenBreedEndsOnlyItsAnimalsBreeds) {
    TempDir dir;
    // Each animal tests one way its breeds can end. COW's first subtype has neither a name nor a
    // known fill type, but its requiredDLC makes the check pass over it; the second has no name
    // and ends the list before LATE. SHEEP and PIG end at their first breed, so SHEEP_LATE and the
    // repeated LANDRACE bring no finding. GOAT is good: cow_milk matches COW_MILK whatever the
    // case.
    const AnimalsRun run = run_animals(
        dir.path(),
        animal("COW",
               "<subType fillTypeName=\"NOPE\" requiredDLC=\"pumpsAndHoses\"/><subType fillTypeName=\"COW_MILK\"/>"
               "<subType subType=\"LATE\" fillTypeName=\"NOPE\"/>") +
            animal("SHEEP", breed("Merino", "WOOL") + breed("SHEEP_LATE", "NOPE")) +
            animal("HORSE", breed("Grey", "")) + animal("PIG", breed("landrace", "pig") + breed("LANDRACE", "PIG")) +
            animal("GOAT", breed("alpine", "cow_milk")));
    const std::string file = "error|Animals|maps/animals.xml|";
    // Four findings for five animals, in file order. Breed and fill type names are quoted as the
    // file spells them, so "pig" stays in lower case.
    EXPECT_EQ(run.findings,
              (Lines{file + "A COW subtype has no subType name: the game skips the rest of COW's breeds.",
                     file + "Animal breed Merino names fill type \"WOOL\", which does not exist" + std::string(kNote) +
                         ": the game skips it and the rest of SHEEP's breeds (\"FillType ... for animal subtype ... "
                         "not defined\").",
                     file + "Animal breed Grey names fill type \"\", which does not exist" + std::string(kNote) +
                         ": the game skips it and the rest of HORSE's breeds (\"FillType ... for animal subtype ... "
                         "not defined\").",
                     file + "Animal breed landrace names fill type \"pig\", which does not exist" + std::string(kNote) +
                         ": the game skips it and the rest of PIG's breeds (\"FillType ... for animal subtype ... not "
                         "defined\")."}));
    // A broken breed does not cost the animal its type: all five animals remain known.
    EXPECT_EQ(run.animal_types, (ConfigNameSet{"COW", "GOAT", "HORSE", "PIG", "SHEEP"}));
}

TEST(ConfigAnimalsTest, BreedNamesAreSharedAcrossAnimalsInUpperCase) {
    TempDir dir;
    // Holstein under COW and HOLSTEIN under BULL clash, although they belong to different animals.
    // The finding uses the second spelling and names BULL, where the repeat was found.
    const AnimalsRun run = run_animals(
        dir.path(), animal("COW", breed("Holstein", "COW_MILK")) + animal("BULL", breed("HOLSTEIN", "COW_MILK")));
    EXPECT_EQ(run.findings, Lines{"error|Animals|maps/animals.xml|Animal breed HOLSTEIN is defined twice: the game "
                                  "skips the rest of BULL's breeds."});
}

TEST(ConfigAnimalsTest, AListThatCannotBeReadLeavesTheTypesUnknown) {
    TempDir dir;
    // The file exists but its <animals> tag is never closed, so it does not parse.
    SectionMap map(dir.path(), "<animals filename=\"maps/broken.xml\"/>", {{"maps/broken.xml", "<animals>"}});
    ConfigCheckContext& ctx = map.context();
    check_animals(ctx);
    EXPECT_TRUE(ctx.findings.empty());
    // The set must stay without a value. An empty set would mean that the map has no animals, and
    // every animal type named in the food file would then be reported.
    EXPECT_FALSE(ctx.animal_types.has_value());
}

// A food file with the given food groups, mixtures and recipes.
std::string food_file(std::string_view animals, std::string_view mixtures = "", std::string_view recipes = "") {
    // The three sections are always present, so a test that leaves out mixtures or recipes gets an
    // empty section, not a missing one.
    return fmt::format("<animalFood><animals>{}</animals><mixtures>{}</mixtures><recipes>{}</recipes></animalFood>",
                       animals, mixtures, recipes);
}

TEST(ConfigAnimalsTest, FoodGroupsNeedAKnownAnimalATitleAndAKnownFillType) {
    TempDir dir;
    // The first animal's groups run through the cases in turn. Grass has two spaces between names
    // and keeps HAY, so just CLOVER is noted as unknown; the group without a title ends the list
    // before LATE. GOAT is not in the map, so its groups are skipped and NOPE goes unreported. The
    // second COW entry is still read, although cow's groups ended early.
    const std::string food = food_file(
        "<animal animalType=\"cow\"><foodGroup title=\"Grass\" fillTypes=\"GRASS_WINDROW  HAY CLOVER\"/>"
        "<foodGroup title=\"Blank\" fillTypes=\" \"/><foodGroup title=\"None\"/><foodGroup fillTypes=\"HAY\"/>"
        "<foodGroup title=\"Late\" fillTypes=\"LATE\"/></animal>"
        "<animal animalType=\"GOAT\"><foodGroup title=\"x\" fillTypes=\"NOPE\"/></animal>"
        "<animal><foodGroup/></animal>"
        "<animal animalType=\"COW\"><foodGroup title=\"Mash\" fillTypes=\"MASH CLOVER\"/></animal>");
    const AnimalsRun run = run_animals(dir.path(), animal("COW"), food);
    const std::string file = "|Animals|maps/food.xml|";
    // Findings about groups and animals come in file order, and the unknown fill types follow in a
    // single warning. CLOVER occurs in two groups but is listed once. That LATE and NOPE are not
    // listed shows that their groups were not read.
    EXPECT_EQ(
        run.findings,
        (Lines{"error" + file +
                   "A cow food group has none of its fill types ( ): the game leaves it out (\"No "
                   "fillTypes defined\").",
               "error" + file + "A cow food group has no fillTypes (\"Missing fillTypes for ingredient\").",
               "error" + file + "A cow food group has no title: the game skips it and the rest of cow's food groups.",
               "warning" + file +
                   "The animal food names animal type \"GOAT\", which the map's animals do not have "
                   "(\"Animal type ... not defined for foodgroup\").",
               "warning" + file +
                   "The animal food names animal type \"\", which the map's animals do not have "
                   "(\"Animal type ... not defined for foodgroup\").",
               "error" + file +
                   "A COW food group has none of its fill types (MASH CLOVER): the game leaves it out "
                   "(\"No fillTypes defined\").",
               "warning" + file + "The animal food names fill types that do not exist" + std::string(kNote) +
                   ": CLOVER, MASH. The game ignores them (\"FillType ... not defined. Ignoring it\")."}));
}

// Mixtures and recipes are two separate lists: a broken entry ends its own list, and the other one
// is still read.
TEST(ConfigAnimalsTest, MixturesAndRecipesStopAtTheFirstBrokenOne) {
    struct Case {
        std::string mixtures;
        std::string recipes;
        // Just the start of the message; the loop adds the file in front and the "stops reading"
        // ending, which depends on the list.
        std::string finding;
    };
    // In each case one of the two texts is empty, and the loop uses this to tell which list is
    // broken. Repeats are found without regard to case, so "hay" repeats "HAY" and "Forage"
    // repeats "FORAGE", and the message has the second spelling.
    const Case cases[] = {
        {"<mixture animalType=\"COW\"/>", "", "A food mixture has no fillType"},
        {"<mixture fillType=\"MASH\" animalType=\"COW\"/>", "",
         "A food mixture names fill type MASH, which does not exist" + std::string(kNote)},
        {"<mixture fillType=\"HAY\" animalType=\"COW\"/><mixture fillType=\"hay\" animalType=\"COW\"/>", "",
         "A food mixture hay is defined twice"},
        {"<mixture fillType=\"HAY\"/>", "", "A food mixture has no animalType"},
        {"<mixture fillType=\"HAY\" animalType=\"GOAT\"/>", "",
         "A food mixture names animal type GOAT, which the map's animals do not have"},
        {"", "<recipe/>", "A feed recipe has no fillType"},
        {"", "<recipe fillType=\"NOPE\"/>",
         "A feed recipe names fill type NOPE, which does not exist" + std::string(kNote)},
        {"", "<recipe fillType=\"FORAGE\"/><recipe fillType=\"Forage\"/>", "A feed recipe Forage is defined twice"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The entries after the broken one and their ingredients are not read.
        const std::string later = "<ingredient fillTypes=\"LATER\"/>";
        // A NEXT entry follows in both lists. NEXT is not a known fill type, so it gives a finding
        // if it is reached: it must be missing from the broken list and present in the other. Its
        // ingredient LATER must not show up in either case. The NEXT mixture has no animalType
        // either, but the fill type is checked first.
        const std::string food = food_file("", c.mixtures + "<mixture fillType=\"NEXT\">" + later + "</mixture>",
                                           c.recipes + "<recipe fillType=\"NEXT\">" + later + "</recipe>");
        const AnimalsRun run = run_animals(dir.path(), animal("COW"), food);
        const std::string broken_text =
            c.mixtures.empty() ? ": the game stops reading the recipes there, so the rest are missing too."
                               : ": the game stops reading the mixtures there, so the rest are missing too.";
        // Mixtures are read before recipes, so the order depends on the case. For a broken mixture
        // its finding comes first and the NEXT recipe is added at the end; for a broken recipe the
        // NEXT mixture is inserted in front.
        Lines expected = {"error|Animals|maps/food.xml|" + c.finding + broken_text};
        // The mixture without a finding runs on to the recipes, whose first entry names NEXT.
        if (!c.mixtures.empty())
            expected.push_back("error|Animals|maps/food.xml|A feed recipe names fill type NEXT, which does not exist" +
                               std::string(kNote) +
                               ": the game stops reading the recipes there, so the rest are missing too.");
        else
            expected.insert(expected.begin(),
                            "error|Animals|maps/food.xml|A food mixture names fill type NEXT, which does not exist" +
                                std::string(kNote) +
                                ": the game stops reading the mixtures there, so the rest are missing too.");
        EXPECT_EQ(run.findings, expected) << c.mixtures << c.recipes;
    }
}

TEST(ConfigAnimalsTest, IngredientsOfGoodEntriesAreChecked) {
    TempDir dir;
    // "STRAW MASH" has one known name, so the ingredient stays and MASH is merely noted. The
    // recipe's ingredient has MASH alone, so nothing is left of it and it becomes an error. The
    // empty <ingredient/> does not end the mixture's list or the recipes.
    const std::string food =
        food_file("",
                  "<mixture fillType=\"HAY\" animalType=\"cow\"><ingredient fillTypes=\"STRAW MASH\"/>"
                  "<ingredient/></mixture>",
                  "<recipe fillType=\"FORAGE\"><ingredient fillTypes=\"MASH\"/></recipe>");
    const AnimalsRun run = run_animals(dir.path(), animal("COW"), food);
    const std::string file = "|Animals|maps/food.xml|";
    // MASH is met in a mixture and in a recipe, yet the closing warning names it once.
    EXPECT_EQ(run.findings,
              (Lines{"error" + file + "A mixture ingredient has no fillTypes (\"Missing fillTypes for ingredient\").",
                     "error" + file +
                         "A recipe ingredient has none of its fill types (MASH): the game leaves it out "
                         "(\"No fillTypes defined\").",
                     "warning" + file + "The animal food names fill types that do not exist" + std::string(kNote) +
                         ": MASH. The game ignores them (\"FillType ... not defined. Ignoring it\")."}));
}

TEST(ConfigAnimalsTest, WithoutAnAnimalsListFoodIsNotComparedWithAnimalTypes) {
    TempDir dir;
    // GOAT stands in a food group and in a mixture, and either would be reported if the animal
    // types were known. The fill type HAY is known, so it cannot bring a finding of its own.
    const std::string food =
        food_file("<animal animalType=\"GOAT\"><foodGroup title=\"x\" fillTypes=\"HAY\"/></animal>",
                  "<mixture fillType=\"HAY\" animalType=\"GOAT\"/>");
    const AnimalsRun run = run_animals(dir.path(), std::nullopt, food);
    EXPECT_TRUE(run.findings.empty());
    EXPECT_FALSE(run.animal_types.has_value());
}

TEST(ConfigAnimalsTest, WithoutKnownFillTypesOnlyTheStructureIsChecked) {
    TempDir dir;
    // run_animals always sets fill types, so this test builds its map directly and leaves them
    // unset. The empty fillTypes="" and the unknown ANY then pass, while the group that has no
    // fillTypes attribute is still an error.
    SectionMap map(dir.path(), "<animals><food filename=\"maps/food.xml\"/></animals>",
                   {{"maps/food.xml", food_file("<animal animalType=\"COW\"><foodGroup title=\"x\" fillTypes=\"\"/>"
                                                "<foodGroup title=\"y\"/></animal>",
                                                "<mixture fillType=\"ANY\" animalType=\"COW\"/>")}});
    ConfigCheckContext& ctx = map.context();
    check_animals(ctx);
    EXPECT_EQ(test::finding_rows(ctx.findings),
              Lines{"error|Animals|maps/food.xml|A COW food group has no fillTypes (\"Missing fillTypes for "
                    "ingredient\")."});
}

}  // namespace
}  // namespace vrn
