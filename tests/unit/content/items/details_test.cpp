/*
 * Checks the two views that make up an item's details: label and value rows from item_facts, and
 * one-line registrations from item_registrations. For a shop item the rows mix what the pack holds
 * in memory with what is read from the item's XML below the given root, so those tests save the
 * pack to a temporary folder first. Crop rows and registrations need no files. The main
 * comparisons take whole vectors, which fixes row order and left-out rows as well as the values.
 */
#include "core/content/items/details.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/content/library_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using Facts = std::vector<ItemFact>;
using Lines = std::vector<std::string>;
using test::library_item;
using test::TempDir;

constexpr std::string_view mill_xml = "placeables/mill/mill.xml";

// A mill that needs fill types, a crop, its pallet and a tractor, that two items of its pack
// need, with texts in two of the pack's three languages.
Pack mill_pack() {
    Item mill = test::saved_store_item("MILL", mill_xml);
    // The prefix decides the row an entry lands in: fill and crop entries have rows of their own,
    // and vehicle:PALLET_FLOUR becomes the pallet. production:x shows up in no row, and of the
    // companions only the vehicle does.
    mill.deps = {"fill:FLOUR", "fill:WHEAT", "crop:OATS", "vehicle:PALLET_FLOUR", "production:x"};
    mill.companions = {"vehicle:TRACTOR", "fill:BRAN"};
    mill.needs_mods = {"FS25_a", "FS25_b"};
    mill.l10n = {"shop_mill", "mill_unknown"};
    Item bale = library_item("bale", "FLOUR_BALE");
    // The bale refers to the mill through deps and BRAN through companions. Both count as a use,
    // so "Used by" reads FLOUR_BALE, BRAN, in the order of the pack's items.
    bale.deps = {"fill:FLOUR", "store:MILL"};
    Item bran = library_item("fill", "BRAN");
    bran.companions = {"store:MILL"};
    // The mill must stay second, because the first test picks it as pack.items[1].
    Pack pack = test::saved_pack("Valley", "Valley", {bale, mill, library_item("fill", "FLOUR"), bran});
    pack.version = "1.2";
    pack.created = "2026-01-31 12:00:00 UTC";
    // fr has no shop_mill, so the Translations row names only de and en.
    pack.l10n = {
        {"de", {{"shop_mill", "Mühle"}}},
        {"en", {{"other", "x"}, {"shop_mill", "Mill"}}},
        {"fr", {{"other", "y"}}},
    };
    return pack;
}

TEST(ItemFacts, AShopItemShowsWhatItIsNeedsAndWhereItCameFrom) {
    TempDir root;
    const Pack pack = mill_pack();
    test::write_saved_pack(root / "Valley", pack, {{std::string(mill_xml), R"(<placeable type="productionPoint">
    <storeData>
        <category> productionPoints </category>
        <brand>NONE</brand>
        <price>40000</price>
    </storeData>
    <storeData><brand>LIZARD</brand></storeData>
    <productionPoint><storage><fillUnit capacity="1000"/></storage></productionPoint>
    <fillUnits><fillUnit capacity="5000"/><fillUnit/><fillUnit capacity="1000"/></fillUnits>
</placeable>)"}});

    // Brand is absent because NONE counts as no brand and the LIZARD of the second storeData is
    // not taken instead. Capacities are gathered in document order from the storage and from
    // fillUnits; the fillUnit without a capacity is skipped and the repeated 1000 is kept.
    EXPECT_EQ(item_facts(root.path(), pack, pack.items[1]), (Facts{
                                                                {"Name in the game files", "MILL"},
                                                                {"Type", "productionPoint"},
                                                                {"Shop category", "productionPoints"},
                                                                {"Price", "40000"},
                                                                {"Capacity (liters)", "1000, 5000, 1000"},
                                                                {"Fill types it needs", "FLOUR, WHEAT"},
                                                                {"Crops it needs", "OATS"},
                                                                {"Pallet", "PALLET_FLOUR"},
                                                                {"Special vehicles", "TRACTOR"},
                                                                {"Used by", "FLOUR_BALE, BRAN"},
                                                                {"Other mods it needs", "FS25_a, FS25_b"},
                                                                {"Translations", "2 texts in de, en"},
                                                                {"Saved from", "Valley v1.2"},
                                                                {"Saved on", "2026-01-31 12:00:00 UTC"},
                                                            }));
}

TEST(ItemFacts, ShopItemRowsComeOnlyFromAShopItemFileThatReads) {
    // In the first case an empty type still gives a row, lower-case none is kept as a brand, and a
    // blank first price hides the row instead of letting the 5 after it through. The next three
    // show each value being read on its own: a fillUnit right under the root, a file without
    // storeData, and storeData as the root. XML that breaks off gives the same result as no file.
    const struct {
        std::optional<std::string> xml;  // none: the file is not saved
        Facts rows;                      // between the name and the origin
    } cases[] = {
        {R"(<placeable type=""><storeData><brand>none</brand><price> </price><price>5</price></storeData></placeable>)",
         {{"Type", ""}, {"Brand", "none"}}},
        {R"(<vehicle><fillUnit capacity="10"/><storeData/></vehicle>)", {{"Capacity (liters)", "10"}}},
        {R"(<vehicle type="trailer"><fillUnits><fillUnit capacity="750"/></fillUnits></vehicle>)",
         {{"Type", "trailer"}, {"Capacity (liters)", "750"}}},
        {R"(<storeData><price>12</price></storeData>)", {{"Price", "12"}}},
        {R"(<placeable type="x"><storeData>)", {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        TempDir root;
        Pack pack = test::saved_pack("Valley", "Valley", {test::saved_store_item("SHED", mill_xml)});
        // Without a version the origin is plain "Valley" with no " v" part, and without a creation
        // time the "Saved on" row drops out.
        pack.version.clear();
        pack.created.clear();
        test::write_saved_pack(root / "Valley", pack);
        // The XML goes to the item's path below the pack's files folder. With nullopt nothing is
        // written, so there is no file to read.
        if (c.xml) test::write_bytes(root / "Valley" / "files" / mill_xml, *c.xml);

        Facts expected{{"Name in the game files", "SHED"}};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        expected.emplace_back("Saved from", "Valley");
        EXPECT_EQ(item_facts(root.path(), pack, pack.items[0]), expected) << c.xml.value_or("(no file)");
    }
}

TEST(ItemFacts, ACropShowsItsFoliageAndLeavesOutEmptyRows) {
    // The name row stays even when the name is empty.
    Item crop = library_item("crop", "");
    crop.foliage = FoliageReg{"quinoa", "maps/foliage/quinoa/quinoa.xml", 0, true};
    crop.l10n = {"fillType_quinoa"};
    // With an empty second argument there is no origin to show, so "Saved from" is left out too.
    Pack pack = test::saved_pack("Valley", "", {crop});
    pack.version.clear();
    pack.created.clear();
    pack.l10n = {{"en", {{"fillType_oats", "Oats"}}}};

    // A crop's rows come from the pack in memory, so the root need not lead to a saved pack. Zero
    // state channels is a known number and is shown.
    EXPECT_EQ(item_facts("/nowhere", pack, pack.items[0]), (Facts{
                                                               {"Name in the game files", ""},
                                                               {"Foliage type in the i3d", "quinoa"},
                                                               {"State channels needed", "0"},
                                                               {"Foliage file", "maps/foliage/quinoa/quinoa.xml"},
                                                           }));
    // An empty optional means the number is unknown, so its row goes and four rows become three.
    pack.items[0].foliage->state_channels.reset();
    EXPECT_EQ(item_facts("/nowhere", pack, pack.items[0]).size(), 3u);
}

TEST(ItemRegistrations, OneLinePerEditAfterTheFoliage) {
    Item item = library_item("crop", "QUINOA");
    item.foliage = FoliageReg{"quinoa", "maps/foliage/quinoa.xml", std::nullopt, true};
    const auto child = [](DocKind doc, std::vector<Step> parent, std::string xml = "<x/>") {
        return edit::Child{doc, std::move(parent), std::move(xml), {}, std::nullopt};
    };
    // A step with a key is shown by the key's value: these two read fillTypeCategories / GRAIN.
    const std::vector<Step> grain_category{Step("fillTypeCategories"), Step("fillTypeCategory", "name", "GRAIN")};
    // The 22 edits match the expected lines after the foliage one to one. A Fill child under
    // fillTypes is the definition, under another parent just its path. A converter adds its
    // conversion, with ? for a missing fill type and 1 for a missing factor; XML that does not
    // parse leaves only the path.
    item.edits = {
        child(DocKind::Fill, {Step("fillTypes")}),
        child(DocKind::Fill, grain_category),
        child(DocKind::Bales, {Step("bales")}),
        child(DocKind::Store, {}),
        child(DocKind::Desc, {Step("modDesc"), Step("placeableTypes")}),
        child(DocKind::Spray, {}),
        child(DocKind::Damage, {}),
        child(DocKind::Trees, {}),
        child(DocKind::Map, {Step("map"), Step("productions")}, R"(<converter from="WHEAT" to="FLOUR" factor="0.8"/>)"),
        child(DocKind::Fruit, {Step("fruitTypes")}, "<converter/>"),
        child(DocKind::Height, {Step("heights")}, "<converter from='A'"),
        edit::List{DocKind::Fill, grain_category, std::nullopt, false, std::nullopt},
        edit::List{DocKind::Map, {Step("map"), Step("sellingStation", "id", "grain")}, "fillTypes", true, std::nullopt},
        edit::Sound{"GRAIN"},
        edit::Height{"<heightType/>"},
        edit::Mission{"harvestMission", "small", "<group/>", {}},
        edit::Effect{R"(<effect effectType="COMBINE_Chopper"/>)"},
        edit::Effect{"<effect"},
        edit::EffectList{"STRAW_BLOWER", "file.xml", "effectMaterial", "fillTypes", std::nullopt, {}},
        edit::EffectList{"WINDROW", "file.xml", "effectNode", "fillTypes", std::nullopt, {}},
        edit::Feed{"food", "animal", AttrPair{"animalType", "COW"}, AttrPair{"title", "$l10n_$l10n_food_grain"}, {}},
        edit::Feed{"food", "animal", std::nullopt, std::nullopt, {}},
    };

    // The first two lines come from item.foliage. Names are made readable: STRAW_BLOWER becomes
    // straw blower, and both $l10n_ prefixes before food_grain are removed. An effect that does
    // not parse, or a feed without animal and title, keeps its line and loses only the detail.
    EXPECT_EQ(item_registrations(item), (Lines{
                                            "Foliage type \"quinoa\" appended to the map's crop layer (i3d), from "
                                            "maps/foliage/quinoa.xml",
                                            "Listed as a fruit type of the map",
                                            "Fill type definition (price, physics, textures, pallet)",
                                            "fillTypeCategories / GRAIN",
                                            "Entry in the map's bale list",
                                            "Entry in the map's store items",
                                            "Its type declared in modDesc.xml (modDesc / placeableTypes)",
                                            "Spray type, so it can be spread on fields",
                                            "Growth damage stages (only on maps that configure growth damage)",
                                            "Tree type, so it can be planted and grows through its stages",
                                            "map / productions: WHEAT → FLOUR ×0.8",
                                            "fruitTypes: ? → ? ×1",
                                            "heights",
                                            "Member of fillTypeCategories / GRAIN",
                                            "Added to map / grain (fillTypes)",
                                            "Fill sound: GRAIN",
                                            "Can be tipped on the ground",
                                            "Contract vehicles for harvestMission",
                                            "Harvest effect of its own (combine_chopper)",
                                            "Harvest effect of its own",
                                            "Listed in the straw blower effect (material)",
                                            "Listed in the windrow effect",
                                            "Animal feed for COW (food_grain)",
                                            "Animal feed",
                                        }));

    // With fruit off, the foliage gives its layer line but no fruit type line.
    item.foliage->fruit = false;
    item.edits.clear();
    EXPECT_EQ(item_registrations(item).size(), 1u);
}

}  // namespace
}  // namespace vrn
