/*
 * Checks how a map's animals, animal food and animal names files are compared with the game's, and
 * which rows of choices come out. Small builders write the food and animals files as text,
 * name_files puts them into the generated map and its map XML, and run writes both folders to
 * disk, locates them and calls compare_animals. What comes back is a plan: rows with their
 * changes, status, reason and needs, the edits stored under the row's key, and a list of what is
 * the same. Because name_files adds to the fixture's map, a test that builds a second map has to
 * reset it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/content/basegame/basegame.hpp"
#include "core/content/namesets.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/game_folder.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/base_game_rows.hpp"

namespace vrn {
namespace {

using Changes = std::vector<BaseGameChange>;

// The game's food, kind by kind, as the map's food file would write it.
const std::vector<std::pair<std::string, std::string>> kGameFood = {
    {"COW", "FORAGE DRYGRASS_WINDROW SILAGE GRASS_WINDROW"},
    {"SHEEP", "GRASS_WINDROW DRYGRASS_WINDROW"},
    {"PIG", "MAIZE SORGHUM WHEAT BARLEY SOYBEAN CANOLA SUNFLOWER POTATO SUGARBEET CARROT PARSNIP BEETROOT"},
    {"HORSE", "OAT SORGHUM DRYGRASS_WINDROW CARROT PARSNIP BEETROOT"},
    {"CHICKEN", "WHEAT BARLEY SORGHUM"},
};

// An animal food file: each kind's food split into two food groups (an empty kind is written
// without animalType), and the mixtures and recipes given (by fill type).
std::string food_xml(const std::vector<std::pair<std::string, std::string>>& food,
                     const std::vector<std::string>& mixtures = {"PIGFOOD"},
                     const std::vector<std::string>& recipes = {"FORAGE"}) {
    // Each kind's names are split at the first blank: "WHEAT BARLEY SORGHUM" becomes a group
    // "WHEAT" and a group " BARLEY SORGHUM ". The comparison has to join the groups of a kind
    // again and cope with the blanks around the second list.
    std::string out = "<animalFood>\n    <animals>\n";
    for (const auto& [kind, names] : food) {
        const std::size_t split = names.find(' ');
        const std::string first = names.substr(0, split);
        // A single name has no blank to split at, so the second group is then written with nothing
        // but blanks in it.
        const std::string rest = split == std::string::npos ? "" : names.substr(split + 1);
        const std::string type = kind.empty() ? "" : fmt::format(" animalType=\"{}\"", kind);
        out += fmt::format("        <animal{}><foodGroup fillTypes=\"{}\"/><foodGroup fillTypes=\" {} \"/></animal>\n",
                           type, first, rest);
    }
    out += "    </animals>\n    <mixtures>\n";
    for (const std::string& m : mixtures) out += fmt::format("        <mixture fillType=\"{}\"/>\n", m);
    out += "    </mixtures>\n    <recipes>\n";
    for (const std::string& r : recipes) out += fmt::format("        <recipe fillType=\"{}\"/>\n", r);
    return out + "    </recipes>\n</animalFood>\n";
}

// The game's food with some kinds replaced (an empty text leaves the kind out) or added.
std::vector<std::pair<std::string, std::string>> food_with(const std::map<std::string, std::string>& changed) {
    // Game kinds keep the order of kGameFood, and added kinds follow in the sorted order of the
    // std::map. An empty text drops only a game kind; an added kind is written whatever its text.
    std::vector<std::pair<std::string, std::string>> food;
    for (const auto& [kind, names] : kGameFood) {
        const auto it = changed.find(kind);
        if (it == changed.end()) {
            food.emplace_back(kind, names);
        } else if (!it->second.empty()) {
            food.emplace_back(kind, it->second);
        }
    }
    for (const auto& [kind, names] : changed) {
        const bool game_kind =
            std::any_of(kGameFood.begin(), kGameFood.end(), [&](const auto& g) { return g.first == kind; });
        if (!game_kind) food.emplace_back(kind, names);
    }
    return food;
}

// An animals file with one <animal> per kind and the breeds as its subTypes (all on the first).
std::string animals_xml(const std::vector<std::string>& kinds, const std::vector<std::string>& breeds) {
    std::string out = "<animals>\n";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        out += fmt::format("    <animal type=\"{}\">\n", kinds[i]);
        // Without kinds there is no <animal> to hold the breeds, so they are not written at all.
        if (i == 0) {
            for (const std::string& breed : breeds) out += fmt::format("        <subType subType=\"{}\"/>\n", breed);
        }
        out += "    </animal>\n";
    }
    return out + "</animals>\n";
}

// The map's <animals> element with its children, naming own files where a text is given.
struct AnimalFiles {
    // A member left unset makes the map XML name the game's file: no file is added to the map for
    // it, and the comparison makes no row for it.
    std::optional<std::string> animals{};
    std::optional<std::string> food{};
    std::optional<std::string> names{};
};

// Tests fill map and placeables first and then call run, directly or through plan_of, because
// locating the map needs both folders on disk.
class AnimalsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ContentMap map;
    std::optional<std::string> placeables;  // the map's default placeables list
    // The fill types the game has. Food outside this set counts as the map's own goods, as
    // MILKSHAKE and CHEESE do below, so a name used in kGameFood has to be here too.
    SortedNameSet game_fill_names = {"WHEAT",    "BARLEY",    "OAT",    "MAIZE",         "SORGHUM",          "SOYBEAN",
                                     "CANOLA",   "SUNFLOWER", "POTATO", "SUGARBEET",     "CARROT",           "PARSNIP",
                                     "BEETROOT", "FORAGE",    "SILAGE", "GRASS_WINDROW", "DRYGRASS_WINDROW", "PIGFOOD"};

    void name_files(const AnimalFiles& files) {
        // Returns the path to write into the map XML and, when there is a text, also adds the file
        // to the map. The three calls below are arguments of one call, whose order C++ leaves
        // open, so nothing may depend on the order in which map.files grows.
        auto reference = [&](const std::optional<std::string>& text, std::string_view path, std::string_view game) {
            if (!text) return std::string(game);
            map.files.emplace_back(std::string(path), *text);
            return std::string(path);
        };
        map.map_xml_extra += fmt::format(
            "    <animals filename=\"{}\">\n        <food filename=\"{}\"/>\n        <names filename=\"{}\"/>\n"
            "    </animals>\n",
            reference(files.animals, "maps/animals/animals.xml", "$dataS/character/animals.xml"),
            reference(files.food, "maps/animals/animalFood.xml", "$dataS/character/animalFood.xml"),
            reference(files.names, "maps/animals/animalNames.xml", "$dataS/character/animalNames.xml"));
    }

    // A given map_xml_text replaces only the text passed to compare_animals; the folders on disk
    // are still written from the fixture's map. That lets a test pass a map XML that does not
    // parse.
    Result<BaseGamePlan> run(std::optional<std::string> map_xml_text = std::nullopt) {
        test::write_game_folder(dir / "game", test::sample_game_folder());
        test::write_content_map(dir / "map", map);
        auto located = test::locate_content_map(dir / "map", dir / "game");
        if (placeables) {
            test::write_bytes(dir / "map/maps/placeables.xml", *placeables);
            // The items list and a placeables entry for missing.xml, which is not written here,
            // come before the real file. The placed ducks are found only if the comparison goes on
            // past both.
            located.files.default_lists.emplace_back("items", dir / "map/maps/items.xml");
            located.files.default_lists.emplace_back("placeables", dir / "map/maps/missing.xml");
            located.files.default_lists.emplace_back("placeables", dir / "map/maps/placeables.xml");
        }
        const std::string text = map_xml_text.value_or(read_text(located.files.map_xml).value_or(""));
        BaseGamePlan plan;
        // The plan is filled through the last argument and the status carries only an error, so a
        // failed comparison hands back the error and drops the plan.
        auto status = compare_animals(located.files, located.env, text, game_fill_names, plan);
        if (!status) return fail(std::move(status.error()));
        return plan;
    }

    // On an error the test is marked as failed but goes on with an empty plan, which has no rows
    // to index.
    BaseGamePlan plan_of(const AnimalFiles& files) {
        name_files(files);
        auto plan = run();
        EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().message());
        return plan ? std::move(*plan) : BaseGamePlan();
    }
};

using test::keys_of;

// Returns a reference into plan, so the plan has to outlive it. When the key is missing the shared
// empty row comes back, and a test can go on to its other checks without reading past the list.
const BaseGameChoice& row_or_none(const BaseGamePlan& plan, std::string_view key) {
    for (const BaseGameChoice& row : plan.choices) {
        if (row.key == key) return row;
    }
    static const BaseGameChoice none{.key = "(no such row)"};
    return none;
}

TEST_F(AnimalsTest, EachOwnFileGetsARowThatPointsItAtTheGamesFile) {
    const BaseGamePlan plan = plan_of({.animals = animals_xml({"COW"}, {"COW_HOLSTEIN"}),
                                       .food = food_xml(food_with({{"CHICKEN", ""}})),
                                       .names = "<animalNames/>"});
    ASSERT_EQ(keys_of(plan), (std::vector<std::string>{"file:animals", "file:animals.food", "file:animals.names"}));
    // The first count is taken from the map's own file, with its one kind and one breed, the
    // second from the sample game's animals file.
    const BaseGameChoice animals{
        .key = "file:animals",
        .group = "animals",
        .title = "Farm animals",
        .action = "Point <animals> in maps/map.xml at $dataS/character/animals.xml (prices, breeding, output)",
        .changes = {{"Animal kinds", "1 kinds, 1 breeds", "5 kinds, 24 breeds"}},
        .file = "maps/map.xml"};
    EXPECT_EQ(plan.choices[0], animals);
    // Chicken is the only kind left out of the food file, so the row has a single change; kinds
    // that eat the same are not listed.
    const BaseGameChoice food{.key = "file:animals.food",
                              .group = "animals",
                              .title = "Animal food",
                              .action = "Point <food> in maps/map.xml at $dataS/character/animalFood.xml",
                              .changes = {{"Chicken", "no food", "wheat barley sorghum"}},
                              .file = "maps/map.xml"};
    EXPECT_EQ(plan.choices[1], food);
    const BaseGameChoice names{.key = "file:animals.names",
                               .group = "animals",
                               .title = "Animal names",
                               .action = "Point <names> in maps/map.xml at $dataS/character/animalNames.xml",
                               .changes = {{"Names", "maps/animals/animalNames.xml", "the game's names"}},
                               .file = "maps/map.xml"};
    EXPECT_EQ(plan.choices[2], names);
    EXPECT_TRUE(plan.same.empty());

    // Each edit sets the filename of its own element of the map XML.
    const auto located = test::locate_content_map(dir / "map", dir / "game");
    // The offsets in the edits count from the start of this text. It has to be read the same way
    // as in run, or they would point elsewhere.
    const std::string text = read_text(located.files.map_xml).value_or("");
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"file:animals", "<animals filename=\"maps/animals/animals.xml\""},
        {"file:animals.food", "<food filename=\"maps/animals/animalFood.xml\""},
        {"file:animals.names", "<names filename=\"maps/animals/animalNames.xml\""}};
    for (const auto& [key, start] : expected) {
        const auto& edits = plan.edits.at(std::string(key));
        ASSERT_EQ(edits.size(), 1u) << key;
        EXPECT_EQ(edits[0].path, located.files.map_xml) << key;
        const auto* set = std::get_if<SetAttribute>(&edits[0].edit);
        ASSERT_NE(set, nullptr) << key;
        EXPECT_EQ(set->name, "filename");
        // The offset is that of the element's opening bracket, so the text from there on has to
        // begin with the element's name and its old filename.
        EXPECT_EQ(text.substr(set->offset, start.size()), start) << key;
    }
    EXPECT_EQ(std::get<SetAttribute>(plan.edits.at("file:animals.names")[0].edit).value,
              "$dataS/character/animalNames.xml");
}

TEST_F(AnimalsTest, OwnBreedsGoWithTheAnimalsFileUnlessAnimalsOnTheMapAreOfThem) {
    // The kinds come in mixed case and one with a leading blank, and still count as 3. Breeds are
    // reported in capitals: Duck_White becomes DUCK_WHITE, while COW_HOLSTEIN, which the game has
    // too, is not listed as the map's own.
    const std::string own = animals_xml({"cow", " Pig", "Duck"}, {"COW_HOLSTEIN", "Duck_White"});
    const Changes changes = {{"Animal kinds", "3 kinds, 2 breeds", "5 kinds, 24 breeds"},
                             {"The map's own breeds", "DUCK_WHITE", "none"}};
    {
        const BaseGamePlan plan = plan_of({.animals = own});
        ASSERT_EQ(keys_of(plan), std::vector<std::string>{"file:animals"});
        EXPECT_EQ(plan.choices[0].changes, changes);
        EXPECT_EQ(plan.choices[0].status, "caution");
        EXPECT_EQ(plan.choices[0].reason,
                  "The map's own breeds go: DUCK_WHITE. Husbandries and dealers only offer the game's animals then.");
    }
    // A default placeables list that puts ducks on the map; game breeds placed there do not count.
    map = {};
    // The blanks around the equals sign and the small letters of duck_white must not hide the
    // placed breed. The changes stay as they were above; status and reason go from caution to
    // blocked, because animals already placed would lose their breed.
    placeables =
        "<placeables><placeable><animal subType = \"duck_white\"/><animal subType=\"COW_HOLSTEIN\"/>"
        "</placeable></placeables>";
    const BaseGamePlan plan = plan_of({.animals = own});
    ASSERT_EQ(keys_of(plan), std::vector<std::string>{"file:animals"});
    EXPECT_EQ(plan.choices[0].changes, changes);
    EXPECT_EQ(plan.choices[0].status, "blocked");
    EXPECT_EQ(plan.choices[0].reason,
              "Animals placed on the map at the start (DUCK_WHITE) are breeds only the map's own animals file has.");
}

TEST_F(AnimalsTest, AnAnimalsFileThatDoesNotParseStillGivesASafeRow) {
    // The elements are not closed, so the file counts as having no kinds and no breeds although a
    // DUCK is written in it. With no breed of the map's own known, the row stays safe.
    const BaseGamePlan plan = plan_of({.animals = "<animals><animal type=\"DUCK\">"});
    ASSERT_EQ(keys_of(plan), std::vector<std::string>{"file:animals"});
    EXPECT_EQ(plan.choices[0].changes, (Changes{{"Animal kinds", "0 kinds, 0 breeds", "5 kinds, 24 breeds"}}));
    EXPECT_EQ(plan.choices[0].status, "safe");
    EXPECT_EQ(plan.choices[0].reason, "");
}

TEST_F(AnimalsTest, FoodLikeTheGamesIsListedAsTheSame) {
    // Letter case, the order of the names and a kind of the map's own make no difference.
    auto food = food_with({{"COW", "grass_windrow silage DRYGRASS_WINDROW Forage"}, {"DUCK", "WHEAT"}});
    // The file is listed in same by title and path and gets no row. DUCK, a kind the game lacks,
    // does not make a row by itself; it matters only once other food differs, as in the status
    // cases below.
    const BaseGamePlan plan = plan_of({.food = food_xml(food, {"pigfood"}, {"FORAGE"})});
    EXPECT_TRUE(plan.choices.empty());
    EXPECT_EQ(plan.same, std::vector<std::string>{"Animal food (maps/animals/animalFood.xml)"});
}

TEST_F(AnimalsTest, FoodChangesNameWhatEachKindEatsOtherwise) {
    // Cow loses SILAGE and gains SUGARBEET and BEETROOT, which the row gives in alphabetical order
    // and small letters. Chicken is left out and so has no food.
    auto food = food_with({{"COW", "FORAGE DRYGRASS_WINDROW GRASS_WINDROW SUGARBEET BEETROOT"}, {"CHICKEN", ""}});
    const BaseGamePlan plan =
        plan_of({.food = food_xml(food, {"PIGFOOD", "Cheese", "HORSEFOOD"}, {"FORAGE", "SALAD"})});
    ASSERT_EQ(keys_of(plan), std::vector<std::string>{"file:animals.food"});
    const BaseGameChoice& row = plan.choices[0];
    // Kinds come in the game's order, then an Extra line for each mixture or recipe the game does
    // not have; PIGFOOD and FORAGE are the game's and give none. Cheese is not among the game's
    // fill types, yet the row stays safe: only what the animal kinds eat counts as own goods.
    EXPECT_EQ(row.changes, (Changes{{"Cow", "also beetroot sugarbeet; not silage", "the game's food"},
                                    {"Chicken", "no food", "wheat barley sorghum"},
                                    {"Extra", "mixture cheese", "none"},
                                    {"Extra", "mixture horsefood", "none"},
                                    {"Extra", "recipe salad", "none"}}));
    EXPECT_EQ(row.status, "safe");
    EXPECT_EQ(row.reason, "");
    EXPECT_TRUE(row.needs.empty());
}

// One comparison and what it should give. The food goes through food_with, so kinds not named keep
// the game's food. animals_needs is checked only when animals is set, because without an own
// animals file there is no animals row to look at.
struct FoodStatusCase {
    const char* what;
    std::optional<std::string> animals;  // the map's own animals file
    std::map<std::string, std::string> food;
    bool without_game_fill_names;
    std::string status;
    std::string reason;
    std::vector<std::string> food_needs;
    std::vector<std::string> animals_needs;
};

TEST_F(AnimalsTest, FoodOfTheMapsOwnGoodsOrKindsIsACaution) {
    const std::string own_kind = animals_xml({"COW", "DUCK", "GOOSE"}, {});
    // The goods are listed sorted and once each, though the first case feeds MILKSHAKE to two
    // kinds.
    const std::string goods = "The map's own goods are no longer animal feed: CHEESE, MILKSHAKE.";
    const std::string animals_go =
        "The map's own animals (DUCK, GOOSE) eat only what its food file gives them, so the animals file goes back "
        "to the game's too.";
    // Own kinds tie the two rows together. When the animals file has kinds the game lacks, the
    // food row needs the animals row; when the food file has such kinds, the animals row needs the
    // food row. Own goods make a caution. So does a food kind of the map's own, unless the map's
    // animals file has own kinds too, since both files then go back together.
    const FoodStatusCase cases[] = {
        {"own goods",
         std::nullopt,
         {{"COW", "MILKSHAKE FORAGE"}, {"PIG", "WHEAT CHEESE MILKSHAKE"}},
         false,
         "caution",
         goods,
         {},
         {}},
        {"without the game's fill types there are no own goods",
         std::nullopt,
         {{"COW", "MILKSHAKE"}},
         true,
         "safe",
         "",
         {},
         {}},
        {"an own food kind stays while the animals are the game's",
         std::nullopt,
         {{"COW", "FORAGE"}, {"DUCK", "WHEAT"}},
         false,
         "caution",
         "",
         {},
         {}},
        {"an own food kind while the animals file has no own kinds",
         animals_xml({"COW"}, {}),
         {{"COW", "FORAGE"}, {"DUCK", "WHEAT"}},
         false,
         "caution",
         "",
         {},
         {"file:animals.food"}},
        {"own animals eating own food go together",
         own_kind,
         {{"COW", "FORAGE"}, {"DUCK", "WHEAT"}},
         false,
         "safe",
         animals_go,
         {"file:animals"},
         {"file:animals.food"}},
        // The kind "" is written without animalType: a kind of the map's own, with an empty name.
        {"own goods and own animals",
         own_kind,
         {{"COW", "MILKSHAKE"}, {"", "CHEESE"}},
         false,
         "caution",
         goods + " " + animals_go,
         {"file:animals"},
         {"file:animals.food"}},
        {"own animals, the food's kinds the game's",
         own_kind,
         {{"COW", "FORAGE"}},
         false,
         "safe",
         animals_go,
         {"file:animals"},
         {}},
    };
    for (const FoodStatusCase& c : cases) {
        // Each case gets folders of its own, so a file written for one case cannot turn up in the
        // next.
        test::TempDir case_dir;
        // name_files appends, so without this reset the map XML would hold an <animals> element
        // for each earlier case as well.
        map = {};
        name_files({.animals = c.animals, .food = food_xml(food_with(c.food))});
        // With an empty set there is nothing to tell the map's own goods by, so MILKSHAKE brings
        // no caution.
        SortedNameSet fill_names = c.without_game_fill_names ? SortedNameSet() : game_fill_names;
        test::write_game_folder(case_dir / "game", test::sample_game_folder());
        test::write_content_map(case_dir / "map", map);
        const auto located = test::locate_content_map(case_dir / "map", case_dir / "game");
        BaseGamePlan plan;
        ASSERT_TRUE(compare_animals(located.files, located.env, read_text(located.files.map_xml).value_or(""),
                                    fill_names, plan))
            << c.what;
        const BaseGameChoice& food = row_or_none(plan, "file:animals.food");
        EXPECT_EQ(food.status, c.status) << c.what;
        EXPECT_EQ(food.reason, c.reason) << c.what;
        EXPECT_EQ(food.needs, c.food_needs) << c.what;
        if (c.animals) {
            EXPECT_EQ(row_or_none(plan, "file:animals").needs, c.animals_needs) << c.what;
        }
    }
}

TEST_F(AnimalsTest, TheGamesAnimalsFileWithTheMapsOwnFoodAndNames) {
    // The <animals> element names the game's file here, but its children are still compared. Sheep
    // only lose a food, so the text has no "also" part.
    const BaseGamePlan plan = plan_of({.food = food_xml(food_with({{"SHEEP", "GRASS_WINDROW"}})), .names = "<names/>"});
    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"file:animals.food", "file:animals.names"}));
    EXPECT_EQ(plan.choices[0].changes, (Changes{{"Sheep", "not drygrass_windrow", "the game's food"}}));
}

TEST_F(AnimalsTest, NothingWithoutAnimalsAndAnErrorWhenTheMapXmlDoesNotParse) {
    // Without an <animals> element there is nothing to compare, which gives an empty plan and not
    // an error.
    auto none = run();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->choices.empty());
    EXPECT_TRUE(none->same.empty());

    // A map XML that does not parse fails the whole comparison, unlike a broken animals file,
    // which only counts as empty.
    auto broken = run("<map><animals filename=\"maps/animals/animals.xml\">");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, CoreError::Kind::Xml);
}

// Through the whole comparison the animal rows come before the config file rows.
TEST_F(AnimalsTest, TheComparisonListsAnimalsBeforeConfigFiles) {
    name_files({.names = "<names/>"});
    map.map_xml_extra += "    <shop filename=\"maps/config/shop.xml\"/>\n";
    map.files.emplace_back("maps/config/shop.xml", "<shop/>");
    test::write_game_folder(dir / "game", test::sample_game_folder());
    test::write_content_map(dir / "map", map);
    const auto located = test::locate_content_map(dir / "map", dir / "game");
    // The map name given here ends up in the path of the shop row, while the animal rows in the
    // tests above point below $dataS without one.
    auto plan = compare_with_base_game(located.files, located.env, "mapAS");
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(keys_of(*plan), (std::vector<std::string>{"file:animals.names", "file:shop"}));
    EXPECT_EQ(plan->choices[1].action, "Point <shop> in maps/map.xml at $data/maps/mapAS/config/shop.xml");
}

}  // namespace
}  // namespace vrn
