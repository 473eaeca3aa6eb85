/*
 * Builds the page of one library item from packs written to a temporary folder, and compares it as
 * a struct and as JSON. The fixture's two packs are made to depend on each other: a category found
 * only in Hills must show up among the options of an item in Valley. Pages are assembled from the
 * saved pack and its files, so a test can overwrite a file and build the page again to see the
 * effect. The last test skips the pack and reads recipes straight from parsed XML.
 */
#include "core/content/items/page.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/formats/xml/xml.hpp"
#include "support/content/edited_items.hpp"
#include "support/content/library_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;
using test::TempDir;

// Covers the odd cases of a recipe list in one file: a lower-case fill type that must be shown as
// QUARK, an input without a fill type that is shown as "?", and a production without an id that
// gives no recipe. The recipe's name is a text key, resolved through the pack's own texts.
constexpr std::string_view kPageMillXml = R"(<placeable>
  <storeData><name>Grain mill</name><price>12000</price></storeData>
  <productionPoint><productions>
    <production id="flour" name="$l10n_recipe_flour" cyclesPerHour="2" costsPerActiveHour="5">
      <inputs><input fillType="quark" amount="10"/><input amount="3"/></inputs>
      <outputs><output fillType="FLOUR" amount="8"/></outputs>
    </production>
    <production name="no id at all"/>
  </productions></productionPoint>
</placeable>)";

// A crop's foliage file: planted in early spring, ready after early autumn, moved on in late autumn.
constexpr std::string_view kQuinoaFoliage =
    R"(<foliageType><foliageLayer><foliageState name="grow"/><foliageState name="ready" isHarvestReady="true"/>
</foliageLayer><growth><seasonal><period plantingAllowed="true"/><period/><period/><period/><period/><period/>
<period><update endState="ready"/></period><period/><period><update startState="ready" endState="grow"/></period>
</seasonal></growth></foliageType>)";

// Records a list edit that addresses its entry by the name attribute, for example
// fillTypeCategories, then the fillTypeCategory named "bulk". The item is taken by value and
// handed back, so calls can be nested to stack several categories on one item.
Item with_category(Item item, DocKind doc, std::string list_tag, std::string entry_tag, std::string name) {
    edit::List entry;
    entry.doc = doc;
    entry.path = {Step(std::move(list_tag)), Step(std::move(entry_tag), "name", std::move(name))};
    entry.create = true;
    item.edits.emplace_back(std::move(entry));
    return item;
}

// Puts a fill type into a category; the name is stored in the letter case given, so reading it
// back shows whether it is normalised.
Item fill_in(Item item, std::string name) {
    return with_category(std::move(item), DocKind::Fill, "fillTypeCategories", "fillTypeCategory", std::move(name));
}

// The foliage registration and the file list must name the same path: the calendar is read from
// that file.
Item crop_item() {
    Item crop = test::library_item("crop", "QUINOA", {"crop/quinoa.xml"});
    crop.foliage = FoliageReg{"cropLayer", "crop/quinoa.xml", std::nullopt, true};
    return with_category(std::move(crop), DocKind::Fruit, "fruitTypeCategories", "fruitTypeCategory", "sowable");
}

// A library of two packs: "Valley" with a mill, a crop and a fill type, "Hills" with a fill type
// in its own category.
class ItemPageTest : public ::testing::Test {
protected:
    TempDir root;

    void SetUp() override {
        Item mill = test::saved_store_item("mill", "mill/mill.xml", {"mill/store_mill.png"});
        // fill:FLOUR is entered both as a dependency and as a companion, so that a test can see
        // whether repeats survive in the links.
        mill.deps = {"fill:FLOUR"};
        mill.companions = {"crop:QUINOA", "fill:FLOUR"};
        // Nested on purpose: the item ends up with two category edits that differ only in letter
        // case.
        Item flour =
            fill_in(fill_in(test::fill_definition_item("FLOUR", R"(<fillType name="FLOUR"/>)"), "bulk"), "BULK");
        Pack valley = test::saved_pack("Valley", "Valley map", {mill, crop_item(), flour});
        valley.l10n = {{"en", {{"recipe_flour", "Flour from quark"}}}};
        // The page reads the mill and foliage files as XML, while the picture is only measured, so
        // five plain characters will do for it.
        test::write_saved_pack(root / "Valley", valley,
                               {{"mill/mill.xml", std::string(kPageMillXml)},
                                {"mill/store_mill.png", "12345"},
                                {"crop/quinoa.xml", std::string(kQuinoaFoliage)}});
        // Hills supplies the category "grain", which no item of Valley has.
        Pack hills = test::saved_pack("Hills", "Hills", {fill_in(test::saved_fill_item("OATS"), "grain")});
        test::write_saved_pack(root / "Hills", hills);
    }

    // Reports a failed build as a test failure and then returns an empty page, so the caller keeps
    // running. Tests that index into a list therefore check its size with ASSERT first.
    ItemPage page(std::string_view pack, std::string_view key, std::optional<fs::path> game = std::nullopt) {
        auto built = build_item_page(root.path(), pack, key, game);
        EXPECT_TRUE(built) << built.error().message();
        return built ? *built : ItemPage{};
    }
};

TEST_F(ItemPageTest, ShowsAShopItemWithItsFilesRecipesAndLinks) {
    const ItemPage mill = page("Valley", "store:mill");
    EXPECT_EQ(mill.pack_id, "Valley");
    EXPECT_EQ(mill.pack_title, "Valley map");
    EXPECT_EQ(mill.item.key, "store:mill");
    EXPECT_EQ(mill.item.icon, "mill/store_mill.png");
    EXPECT_EQ(mill.files,
              (std::vector<ItemFileSize>{{"mill/mill.xml", kPageMillXml.size()}, {"mill/store_mill.png", 5}}));
    // Dependencies come first, then companions, and the repeated fill:FLOUR is kept.
    EXPECT_EQ(mill.links, (Texts{"fill:FLOUR", "crop:QUINOA", "fill:FLOUR"}));
    ASSERT_EQ(mill.recipes.size(), 1u);
    // The fields are id, name, cycles and cost, then inputs and outputs. The numbers stay text
    // exactly as written in the file, and the second production is absent because it has no id.
    EXPECT_EQ(
        mill.recipes[0],
        (ProductionRecipe{"flour", "Flour from quark", "2", "5", {{"QUARK", "10"}, {"?", "3"}}, {{"FLOUR", "8"}}}));
    ASSERT_FALSE(mill.parts.empty());
    // File parts follow the edit parts, and the picture is not XML, so the shop file comes last.
    EXPECT_EQ(mill.parts.back().id, "file:mill/mill.xml");
    ASSERT_FALSE(mill.fields.empty());
    EXPECT_EQ(mill.fields.front().value, "Grain mill");
    // A mill has no growth calendar, which shows as empty lists, not as twelve false entries.
    EXPECT_TRUE(mill.planting.empty());
    EXPECT_TRUE(mill.harvest.empty());
    EXPECT_FALSE(mill.facts.empty());
    EXPECT_FALSE(mill.registrations.empty());
    // The fill uses of its shop file: quark known nowhere (no game folder), flour from its own pack.
    ASSERT_EQ(mill.item.fills.size(), 2u);
    EXPECT_EQ(mill.item.fills[0].name, "QUARK");
    EXPECT_EQ(mill.item.fills[0].status, "unknown");
    EXPECT_EQ(mill.item.fills[1].status, "pack");
}

TEST_F(ItemPageTest, SendsEveryKeyInOrderWithPairsAsArrays) {
    const Json json = page("Valley", "store:mill");
    Texts keys;
    // This check needs an ordered JSON type; a sorting one would hide a change in the order of the
    // keys.
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (Texts{"pack_id", "pack_title", "item", "fields", "parts", "fill_categories", "fruit_categories",
                           "fill_category_options", "fruit_category_options", "links", "images", "files", "planting",
                           "harvest", "facts", "registrations", "recipes"}));
    EXPECT_EQ(json["files"][1], Json::parse(R"(["mill/store_mill.png", 5])"));
    // An empty list is sent as [] and a missing value, such as "blocked" below, as null, so a
    // reader of the JSON finds every key present.
    EXPECT_EQ(json["planting"], Json::array());
    EXPECT_EQ(json["recipes"][0].dump(),
              R"({"id":"flour","name":"Flour from quark","cycles_per_hour":"2","cost_per_hour":"5",)"
              R"("inputs":[["QUARK","10"],["?","3"]],"outputs":[["FLOUR","8"]]})");
    EXPECT_TRUE(json["item"]["blocked"].is_null());
    EXPECT_EQ(json["fields"][0].size(), 6u);
}

TEST_F(ItemPageTest, ReadsACropsCalendarFromItsFoliageFileOnlyWhenItParses) {
    // Each list has twelve entries, although the foliage file writes out just nine periods; the
    // rest are false. The first period allows planting, giving index 0. The seventh period's
    // update ends in "ready", so harvest starts one period later, at index 7. The ninth period's
    // update leaves that state, and its own index 8 still counts.
    const ItemPage crop = page("Valley", "crop:QUINOA");
    const std::vector<bool> early_spring = {true,  false, false, false, false, false,
                                            false, false, false, false, false, false};
    EXPECT_EQ(crop.planting, early_spring);
    EXPECT_EQ(crop.harvest,
              (std::vector<bool>{false, false, false, false, false, false, false, true, true, false, false, false}));
    EXPECT_EQ(crop.fruit_categories, Texts{"SOWABLE"});

    // Replaces the saved foliage file with XML that is cut off. The page must still build, since
    // page() fails the test otherwise; it merely loses the calendar.
    test::write_bytes(root / "Valley/files/crop/quinoa.xml", "<foliageType><growth>");
    const ItemPage broken = page("Valley", "crop:QUINOA");
    EXPECT_TRUE(broken.planting.empty());
    EXPECT_TRUE(broken.harvest.empty());
}

TEST_F(ItemPageTest, CategoriesKeepRepeatsAndOptionsComeFromTheLibraryAndTheGame) {
    const ItemPage flour = page("Valley", "fill:FLOUR");
    // The item's own categories are upper-cased but not merged, so "bulk" and "BULK" appear twice.
    // The options below are merged and sorted across both packs.
    EXPECT_EQ(flour.fill_categories, (Texts{"BULK", "BULK"}));
    EXPECT_EQ(flour.fill_category_options, (Texts{"BULK", "GRAIN"}));
    EXPECT_EQ(flour.fruit_category_options, Texts{"SOWABLE"});

    TempDir game;
    // The game's file has two category lists and an entry without a name. Both lists count and the
    // nameless entry is skipped: ANIMAL comes from the first, and BULK from the second merges with
    // the library's.
    game.write("data/maps/maps_fillTypes.xml",
               R"(<map><fillTypeCategories><fillTypeCategory name="animal"/><fillTypeCategory/>
                  </fillTypeCategories><fillTypeCategories><fillTypeCategory name="BULK"/></fillTypeCategories></map>)");
    // Cut off on purpose: an unreadable game file adds no options and does not fail the page, so
    // SOWABLE from the library remains.
    game.write("data/maps/maps_fruitTypes.xml", "<map><fruitTypeCategories>");
    const ItemPage with_game = page("Valley", "fill:FLOUR", game.path());
    EXPECT_EQ(with_game.fill_category_options, (Texts{"ANIMAL", "BULK", "GRAIN"}));
    EXPECT_EQ(with_game.fruit_category_options, Texts{"SOWABLE"});
}

TEST_F(ItemPageTest, FailsForAPackOrItemThatIsGoneAndShowsTheFirstOfTwoEqualKeys) {
    // A badly formed pack name is told apart from one that does not exist. Item keys are compared
    // with their letter case, so store:MILL does not find store:mill.
    const struct {
        std::string pack;
        std::string key;
        std::string text;
    } cases[] = {
        {"Gone", "store:mill", "That library entry no longer exists."},
        {"a.b", "store:mill", "Invalid library entry."},
        {"Valley", "store:MILL", "That item is no longer in the library."},
    };
    for (const auto& c : cases) {
        const auto built = build_item_page(root.path(), c.pack, c.key, std::nullopt);
        ASSERT_FALSE(built) << c.key;
        EXPECT_EQ(built.error().message(), c.text);
    }

    // Two items with one key differ in their title alone, which tells which of them the page was
    // built from.
    Item first = test::saved_fill_item("OATS");
    first.title = "first";
    Item second = first;
    second.title = "second";
    test::write_saved_pack(root / "Twice", test::saved_pack("Twice", "Twice", {first, second}));
    EXPECT_EQ(page("Twice", "fill:OATS").item.title, "first");
}

TEST(ReadRecipes, NamesEachProductionWithAnIdForPeople) {
    const std::map<std::string, std::string> english = {{"bread", "Bread"}, {"mill", "Mill"}};
    // The production's id "p" is the fallback whenever no readable name results: an unknown key, a
    // dollar sign without the l10n_ prefix, or no name at all. Both %s take the first parameter,
    // hence "Mill (Mill)" and not "Mill (Bread)". That case uses the delimiter x because its text
    // contains the characters that would end a plain raw string.
    const struct {
        std::string attributes;
        std::string name;
    } cases[] = {
        {R"(name="$l10n_bread")", "Bread"},
        {R"(name="$l10n_cake")", "p"},
        {R"(name="Plain bakery")", "Plain bakery"},
        {R"(name="$plain")", "p"},
        {"", "p"},
        {R"x(name="%s (%s)" params="$l10n_mill|$l10n_bread")x", "Mill (Mill)"},
        {R"(name="%s line" params="mill")", "p"},
        {R"(name="%s line" params="$l10n_cake")", "p"},
    };
    for (const auto& c : cases) {
        const auto doc = parse_xml("<p><production id=\"p\" " + c.attributes + "/></p>", "shop");
        ASSERT_TRUE(doc);
        const auto recipes = read_recipes(*doc, &english);
        ASSERT_EQ(recipes.size(), 1u) << c.attributes;
        EXPECT_EQ(recipes[0].name, c.name) << c.attributes;
        EXPECT_TRUE(recipes[0].inputs.empty());
    }
    // Two edge cases in one: the production is the document's root element, and a null text table
    // is allowed. The key cannot be resolved, so the id is used.
    const auto no_texts = parse_xml(R"(<production id="root" name="$l10n_bread"/>)", "shop");
    ASSERT_TRUE(no_texts);
    EXPECT_EQ(read_recipes(*no_texts, nullptr).at(0).name, "root");
}

}  // namespace
}  // namespace vrn
