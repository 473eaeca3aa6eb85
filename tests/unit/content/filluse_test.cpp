/*
 * Checks how the fill types a store item uses are gathered from its store XML and given a status
 * against the pack, the base game and the library. store_xml_fill_uses yields names with their
 * direction, fill_use_status places one name, and item_store_xml picks the item's store file.
 * store_item_fill_types gives the joined result for a pack saved on disk, so its test is the one
 * that needs a TempDir.
 */
#include "core/content/filluse.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::saved_pack;
using test::saved_store_item;
using test::TempDir;

// The two flags are takes and gives, in that order. A use with neither, as named builds it, is
// mentioned without a direction, for example by a storage capacity.
RawFillUse takes(std::string name) { return {std::move(name), true, false}; }
RawFillUse gives(std::string name) { return {std::move(name), false, true}; }
RawFillUse both(std::string name) { return {std::move(name), true, true}; }
RawFillUse named(std::string name) { return {std::move(name), false, false}; }

TEST(StoreXmlFillUses, FindsWhatEachKindOfStoreItemTakesGivesAndHandles) {
    // The direction comes from the surrounding element or the attribute name: inputs, unloading
    // and selling stations take, while outputs, loading and buying stations and pallet spawners
    // give. A name seen on both sides is merged where it first appeared, so FLOUR, first an output
    // and then an input, stands before BREAD as both. A later mention without direction, such as
    // the silo's storage, leaves WHEAT as taken.
    const struct Case {
        std::string_view label;
        std::string xml;
        // Names and categories are upper-cased and listed once, in order of first mention, so
        // "GRAIN grain" leaves one entry. The no-break space in the first case separates names
        // like a plain blank. The words false, UNKNOWN and True are not taken as names. Text that
        // is not XML gives an empty result.
        StoreXmlFills expected;
    } cases[] = {
        {"production: recipe inputs and outputs, one fill type on both sides, a storage capacity",
         R"(<placeable type="productionPoint"><productionPoints><productionPoint><productions>
              <production id="flour">
                <inputs><input fillType="WHEAT&#160;barley  " amount="1"/></inputs>
                <outputs><output fillType="FLOUR" amount="1"/></outputs>
              </production>
              <production id="bread">
                <inputs><input fillType="flour" amount="1"/></inputs>
                <outputs><output fillType="BREAD"/></outputs>
              </production></productions>
              <storage><capacity fillType="WATER" capacity="100"/></storage>
            </productionPoint></productionPoints></placeable>)",
         {{takes("WHEAT"), takes("BARLEY"), both("FLOUR"), gives("BREAD"), named("WATER")}, {}}},
        {"silo: triggers inside stations, categories once each, \"supports\" attributes ignored",
         R"(<placeable type="silo"><silo>
              <unloadingStation><unloadTrigger fillTypes="WHEAT OAT"/></unloadingStation>
              <loadingStation><loadTrigger fillTypeCategories="GRAIN grain" fillTypes="OAT"/></loadingStation>
              <storages><storage fillTypeCategory="BULK" supportsFillTypes="SUNFLOWER"
                                 fillTypes="WHEAT OAT CANOLA"/></storages>
            </silo></placeable>)",
         {{takes("WHEAT"), both("OAT"), named("CANOLA")}, {"GRAIN", "BULK"}}},
        {"selling station: fillType elements by name, pieces that cannot be names dropped",
         R"(<placeable type="sellingStation">
              <fillType name="DIESEL"/>
              <sellingStation>
                <fillType name="Potato" priceScale="1.2"/>
                <fillTypes><fillType name="SUGAR-BEET"/><fillType name="milk.raw"/></fillTypes>
                <fillType name="Café"/>
              </sellingStation>
              <trigger acceptedFillTypes="false UNKNOWN True sugarBeet"/>
            </placeable>)",
         {{named("DIESEL"), takes("POTATO"), takes("SUGARBEET")}, {}}},
        {"pallet spawner: output side by element and by attribute name",
         R"(<placeable type="greenhouse">
              <palletSpawner><pallets><pallet FILLTYPE="TOMATO"/></pallets></palletSpawner>
              <feeding inputFillTypes="WATER"/>
              <husbandry outputFillType="MANURE" fillTypeCategory="ANIMAL"/>
              <buyingStation><fillType name="seeds"/></buyingStation>
            </placeable>)",
         {{gives("TOMATO"), takes("WATER"), gives("MANURE"), gives("SEEDS")}, {"ANIMAL"}}},
        {"not XML", "<placeable><input fillType=\"WHEAT\">", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store_xml_fill_uses(c.xml), c.expected) << c.label;
    }
}

TEST(FillUseStatus, PackThenBaseThenLibraryThenMissing) {
    LibraryFillTypes library;
    // A provider is a pack id with its display name, filed under the upper-case fill type.
    library.providers["FLOUR"] = {{"mine", "Mine"}};
    library.providers["WHEAT"] = {{"other", "Other"}, {"mine", "Mine"}};
    library.providers["SUGAR"] = {{"other", "Other"}};
    library.providers["CAKE"] = {{"other", "Other"}, {"third", "Third"}};
    // The copy has to be taken before base is set, so that the two libraries differ in nothing but
    // the game's list.
    LibraryFillTypes without_game = library;
    library.base = std::unordered_set<std::string>{"WHEAT", "DIESEL", "SUGAR"};
    // The pack holds no items, so the status "pack" comes from its id "mine" among the providers.
    // That is enough for WHEAT, which the base game and another pack have too.
    const Pack pack = saved_pack("mine", "Mine", {});

    using From = std::vector<std::pair<std::string, std::string>>;
    const struct Case {
        // A reference is enough here because both libraries outlive the table.
        const LibraryFillTypes& library;
        RawFillUse use;
        std::string_view status;
        // Providers are reported for the status "library" alone; SUGAR has one as well, but as a
        // base game type its list stays empty.
        From from;
    } cases[] = {
        {library, takes("WHEAT"), "pack", {}},
        {library, gives("DIESEL"), "base", {}},
        {library, named("SUGAR"), "base", {}},
        {library, both("CAKE"), "library", {{"other", "Other"}, {"third", "Third"}}},
        {library, takes("NOPE"), "missing", {}},
        // Without the game's list only the crops are known to be the base game's.
        {without_game, takes("DIESEL"), "unknown", {}},
        {without_game, gives("BARLEY"), "base", {}},
        {without_game, named("SUGAR"), "library", {{"other", "Other"}}},
        {without_game, takes("FLOUR"), "pack", {}},
        {without_game, takes("NOPE"), "unknown", {}},
    };
    for (const Case& c : cases) {
        const FillUse use = fill_use_status(c.library, pack, c.use);
        EXPECT_EQ(use, (FillUse{c.use.name, std::string(c.status), c.from, c.use.takes, c.use.gives})) << c.use.name;
    }
}

TEST(ItemStoreXml, TheFirstStoreDeclarationThatNamesOneOfTheItemsFiles) {
    Item item = saved_store_item("mill", "placeables/Mill/mill.xml", {"placeables/Mill/other.xml"});
    // This must be a copy, because the assignment to item.edits below destroys the element it was
    // read from.
    const edit::Child declared = std::get<edit::Child>(item.edits.front());
    auto store_edit = [](std::string xml) {
        return edit::Child{DocKind::Store, {}, std::move(xml), {"xmlFilename"}, std::nullopt};
    };
    item.edits = {
        // A declaration in another document, a broken one, one without a file and one naming a
        // file the item does not hold are all passed over.
        edit::Child{DocKind::Desc, {}, R"(<storeItem xmlFilename="placeables/Mill/other.xml"/>)", {}, std::nullopt},
        store_edit("<storeItem xmlFilename=\"placeables/Mill/other.xml\""),
        store_edit(R"(<storeItem rootNode="x"/>)"),
        store_edit(R"(<storeItem xmlFilename="placeables/elsewhere.xml"/>)"),
        store_edit(R"(<storeItem xmlFilename=" placeables\mill\MILL.xml"/>)"),
        declared,
    };
    // The declaration with a leading blank, backslashes and other letter case matches first, and
    // the answer is the item's own spelling of the file.
    EXPECT_EQ(item_store_xml(item), "placeables/Mill/mill.xml");

    // Dropping the last two edits removes both matching declarations and leaves the four that are
    // passed over.
    item.edits.pop_back();
    item.edits.pop_back();
    EXPECT_EQ(item_store_xml(item), std::nullopt);
}

TEST(StoreItemFillTypes, ReadsTheSavedStoreXmlOfTheItem) {
    TempDir dir;
    const std::string mill_xml = R"(<placeable><productionPoint fillTypeCategories="GRAIN">
        <input fillType="WHEAT CAKE"/><output fillType="FLOUR"/></productionPoint></placeable>)";
    test::write_saved_pack(dir.path(), saved_pack("mine", "Mine", {}), {{"placeables/mill/mill.xml", mill_xml}});
    // The base list stays unset, so WHEAT below is "base" because it is one of the crops known
    // without that list.
    LibraryFillTypes library;
    library.providers["FLOUR"] = {{"mine", "Mine"}};
    library.providers["CAKE"] = {{"other", "Other"}};
    const Pack pack = saved_pack("mine", "Mine", {});

    const ItemFillTypes mill =
        store_item_fill_types(library, dir.path(), pack, saved_store_item("mill", "placeables/mill/mill.xml"));
    const ItemFillTypes expected{
        {FillUse{"WHEAT", "base", {}, true, false}, FillUse{"CAKE", "library", {{"other", "Other"}}, true, false},
         FillUse{"FLOUR", "pack", {}, false, true}},
        {"GRAIN"}};
    EXPECT_EQ(mill, expected);

    // The file must be one of the item's, and be there.
    Item not_its_file = saved_store_item("mill", "placeables/mill/mill.xml");
    // mill.xml is still declared and still on disk, but the item no longer lists it, so nothing is
    // read from it.
    not_its_file.files = {"placeables/other.xml"};
    EXPECT_EQ(store_item_fill_types(library, dir.path(), pack, not_its_file), ItemFillTypes{});
    // Nothing was saved under gone.xml, and the result is empty instead of an error.
    EXPECT_EQ(store_item_fill_types(library, dir.path(), pack, saved_store_item("gone", "placeables/gone.xml")),
              ItemFillTypes{});
}

}  // namespace
}  // namespace vrn
