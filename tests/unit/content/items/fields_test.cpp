/*
 * Checks the table of editable values offered for an item, and the writing of a changed value back
 * into its XML. The helpers save a small pack, read its item's parts back and pass both to
 * build_field_table, so the expected rows depend on real part ids such as edit:0 or
 * file:mill/mill.xml. Each field carries a target, from which field_id makes the id and by which
 * write_field_value finds the place to change. The last test closes the circle: it writes through
 * each target of a table and expects a rebuilt table to show the new value.
 */
#include "core/content/items/fields.hpp"

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/content/edited_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::crop_item;
using test::fill_definition_item;
using test::saved_item_parts;
using test::saved_pack;
using test::saved_store_item;
using test::TempDir;
using test::tree_definition_item;

// One field as "id | label | group | kind | value | hint".
std::string shown(const ItemField& field) {
    // The hint comes last, so a field without one ends in a bar and a space. Expected strings must
    // keep that ending.
    return fmt::format("{} | {} | {} | {} | {} | {}", field.id, field.label, field.group, field_kind_name(field.kind),
                       field.value, field.hint);
}

std::vector<std::string> shown(const std::vector<ItemField>& fields) {
    std::vector<std::string> out;
    for (const ItemField& field : fields) out.push_back(shown(field));
    return out;
}

// Ids alone, for tests that ask which fields are offered and not how they look.
std::vector<std::string> ids_of(const std::vector<ItemField>& fields) {
    std::vector<std::string> ids;
    for (const ItemField& field : fields) ids.push_back(field.id);
    return ids;
}

// The table of the pack's first item, its parts read back from the saved pack.
std::vector<ItemField> saved_table(const Pack& pack,
                                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
    // The folder only has to last until the parts are read and the table is built. The returned
    // fields outlive it, so tests can rely on them but not on the files. The pack must hold at
    // least one item.
    TempDir dir;
    return build_field_table(pack, pack.items.front(), saved_item_parts(dir.path(), pack, files));
}

std::vector<ItemField> fill_table(std::string definition, PackTexts texts = {}) {
    // The definition is the item's first edit, which is why the ids of these tables start with
    // edit:0. The texts are set before the table is built, as the name field is looked up in them.
    Pack pack = saved_pack("Mine", "Mine", {fill_definition_item("flour", std::move(definition))});
    pack.l10n = std::move(texts);
    return saved_table(pack);
}

// The spaces in " true " and " 1.5 " are deliberate: the table must show the values trimmed. The
// factors rise by 0.1 a period so that a swapped month would show.
constexpr std::string_view kFieldsFlourDefinition =
    R"(<fillType name="FLOUR" title="$l10n_fillType_flour" showOnPriceTable=" true ">
    <economy pricePerLiter=" 1.5 ">
        <factors>
            <factor period="1" value="1.0"/>  <factor period="2" value="1.1"/>  <factor period="3" value="1.2"/>
            <factor period="4" value="1.3"/>  <factor period="5" value="1.4"/>  <factor period="6" value="1.5"/>
            <factor period="7" value="1.6"/>  <factor period="8" value="1.7"/>  <factor period="9" value="1.8"/>
            <factor period="10" value="1.9"/> <factor period="11" value="2.0"/> <factor period="12" value="2.1"/>
        </factors>
    </economy>
    <physics massPerLiter="0.6" maxPhysicalSurfaceAngle="30"/>
</fillType>)";

TEST(FieldTable, OffersAFillTypesNamePriceMonthlyFactorsAndHandling) {
    const auto fields = fill_table(std::string(kFieldsFlourDefinition), {{"en", {{"fillType_flour", "Flour"}}}});
    // Periods count from March, so period 1 is months[0] and period 12 is February.
    const std::string months[] = {"March",     "April",   "May",      "June",     "July",    "August",
                                  "September", "October", "November", "December", "January", "February"};
    std::vector<std::string> expected = {
        "l10n|fillType_flour | Name shown in game (English) | Name | text | Flour | ",
        "attr|edit:0|economy|pricePerLiter | Price per liter | Sale price | number | 1.5 | "
        "Base selling price before the monthly factor",
    };
    // Rebuilds the factors of the definition: period 1 gives 0.9 + 0.1 = 1.0 and period 12 gives
    // 0.9 + 1.2 = 2.1. One decimal is printed because the table shows the text as the XML has it,
    // "1.0" and not "1".
    for (int period = 1; period <= 12; ++period) {
        expected.push_back(
            fmt::format("attr|edit:0|economy/factors/factor[period={}]|value | {} | Monthly price factor "
                        "| number | {:.1f} | ",
                        period, months[period - 1], 0.9 + 0.1 * period));
    }
    // The attribute sits on the root element, so the path between the two bars is empty.
    expected.push_back("attr|edit:0||showOnPriceTable | Show on the price table | Sale price | bool | true | ");
    expected.push_back("attr|edit:0|physics|massPerLiter | Mass per liter (kg) | Handling | number | 0.6 | ");
    expected.push_back(
        "attr|edit:0|physics|maxPhysicalSurfaceAngle | Heap angle (degrees) | Handling | number | 30 | ");
    EXPECT_EQ(shown(fields), expected);
}

TEST(FieldTable, ReadsOnlyTheFillTypeSettingsItsDefinitionHas) {
    // An element that exists offers its settings even if the attribute is missing: economy without
    // pricePerLiter gives a blank number, and physics without an angle does too. Without the
    // element there is no row, so the second case has no price, and its factors do not count
    // outside economy. showOnPriceTable is the exception: it belongs to the root and reads false
    // when absent. A name needs a text key that the English texts hold, so neither a plain title
    // nor a key found only in German gives one.
    const struct Case {
        std::string_view what;
        std::string definition;
        PackTexts texts;
        std::vector<std::string> expected;
    } cases[] = {
        {"factors for the first six periods only, no show attribute, a price without its value",
         R"(<fillType><economy><factors><factor period="1" value="1"/><factor period="2" value="1"/>
              <factor period="3" value="1"/><factor period="4" value="1"/><factor period="5" value="1"/>
              <factor period="6" value="1"/></factors></economy></fillType>)",
         {},
         {"attr|edit:0|economy|pricePerLiter | Price per liter | Sale price | number |  | "
          "Base selling price before the monthly factor",
          "attr|edit:0|economy/factors/factor[period=1]|value | March | Monthly price factor | number | 1 | ",
          "attr|edit:0|economy/factors/factor[period=2]|value | April | Monthly price factor | number | 1 | ",
          "attr|edit:0|economy/factors/factor[period=3]|value | May | Monthly price factor | number | 1 | ",
          "attr|edit:0|economy/factors/factor[period=4]|value | June | Monthly price factor | number | 1 | ",
          "attr|edit:0|economy/factors/factor[period=5]|value | July | Monthly price factor | number | 1 | ",
          "attr|edit:0|economy/factors/factor[period=6]|value | August | Monthly price factor | number | 1 | ",
          "attr|edit:0||showOnPriceTable | Show on the price table | Sale price | bool | false | "}},
        {"factors outside an economy element, a plain title",
         R"(<fillType title="Flour" showOnPriceTable="false"><factors><factor period="1"/></factors>
              <physics massPerLiter=" 0.5"/></fillType>)",
         {},
         {"attr|edit:0||showOnPriceTable | Show on the price table | Sale price | bool | false | ",
          "attr|edit:0|physics|massPerLiter | Mass per liter (kg) | Handling | number | 0.5 | ",
          "attr|edit:0|physics|maxPhysicalSurfaceAngle | Heap angle (degrees) | Handling | number |  | "}},
        {"a text key the pack's English texts lack",
         R"(<fillType title="$l10n_fillType_flour" showOnPriceTable="true"/>)",
         {{"en", {{"fillType_wheat", "Wheat"}}}, {"de", {{"fillType_flour", "Mehl"}}}},
         {"attr|edit:0||showOnPriceTable | Show on the price table | Sale price | bool | true | "}},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(fill_table(c.definition, c.texts)), c.expected) << c.what;
}

TEST(FieldTable, OffersATreeTypesNameAndGrowth) {
    // The empty saplingPrice still gives a field with a blank value, so a price can be filled in.
    Pack pack = saved_pack("Mine", "Mine", {tree_definition_item("oak", R"(<treeType name="OAK" title="$l10n_tree_oak"
                                                               growthTimeHours="48" saplingPrice=""/>)")});
    pack.l10n = {{"en", {{"tree_oak", "Oak"}}}};
    EXPECT_EQ(shown(saved_table(pack)),
              (std::vector<std::string>{"l10n|tree_oak | Name shown in game (English) | Name | text | Oak | ",
                                        "attr|edit:0||growthTimeHours | Growth time (hours) | Growth | number | 48 | "
                                        "In-game hours from sapling to fully grown",
                                        "attr|edit:0||saplingPrice | Sapling price | Growth | number |  | "}));
}

TEST(FieldTable, IsEmptyForAFillOrTreeItemWithoutAReadableDefinitionWhateverElseItHas) {
    const std::string shop_xml = "<placeable><storeData><price>100</price></storeData></placeable>";
    // The start tag is never closed, so the definition does not parse. The tree then also gets the
    // shop item's file and store entry, to show that a readable shop file does not stand in for
    // the broken definition.
    Item tree = tree_definition_item("oak", "<treeType name=\"OAK\"");
    Item shop = saved_store_item("oak", "trees/oak.xml");
    tree.files = shop.files;
    tree.edits.push_back(shop.edits.front());
    EXPECT_TRUE(saved_table(saved_pack("Mine", "Mine", {tree}), {{"trees/oak.xml", shop_xml}}).empty());

    Item fill = shop;
    fill.kind = "fill";  // a fill item whose only snippet is its store entry
    EXPECT_TRUE(saved_table(saved_pack("Mine", "Mine", {fill}), {{"trees/oak.xml", shop_xml}}).empty());

    // Control case: it proves that the file and the store entry do yield a field, so the two empty
    // tables above come from the item's kind and definition and not from a bad fixture.
    Item plain = shop;  // the same file on a shop item gives its field
    EXPECT_EQ(ids_of(saved_table(saved_pack("Mine", "Mine", {plain}), {{"trees/oak.xml", shop_xml}})),
              (std::vector<std::string>{"text|file:trees/oak.xml|storeData/price"}));
}

// Table of a shop item whose only file holds the given XML. The path here is the one in the
// expected ids, file:mill/mill.xml, so the two must change together.
std::vector<ItemField> shop_table(std::string shop_xml, PackTexts texts = {}) {
    Pack pack = saved_pack("Mine", "Mine", {saved_store_item("mill", "mill/mill.xml")});
    pack.l10n = std::move(texts);
    return saved_table(pack, {{"mill/mill.xml", std::move(shop_xml)}});
}

TEST(FieldTable, OffersTheShopNamePriceUpkeepAndLifetime) {
    // The price has line breaks and a comment around its number, and only the trimmed text 12000
    // is shown. An empty dailyUpkeep is still offered with a blank value, since the element is
    // there to take one.
    EXPECT_EQ(shown(shop_table(R"(<placeable><storeData>
        <name> Grain mill </name><price>
            12000 <!-- before taxes --></price>
        <dailyUpkeep></dailyUpkeep><lifetime>600</lifetime></storeData></placeable>)")),
              (std::vector<std::string>{
                  "text|file:mill/mill.xml|storeData/name | Name shown in the shop | Shop | text | Grain mill | ",
                  "text|file:mill/mill.xml|storeData/price | Price | Shop | number | 12000 | What it costs to buy",
                  "text|file:mill/mill.xml|storeData/dailyUpkeep | Daily upkeep | Shop | number |  | ",
                  "text|file:mill/mill.xml|storeData/lifetime | Lifetime | Shop | number | 600 | "}));
}

TEST(FieldTable, LeavesOutShopValuesThatAreNotOneText) {
    const PackTexts texts = {{"en", {{"shop_mill", "Mill"}}}};
    // A value is offered only if the element holds plain text or nothing. Child elements rule it
    // out, as with a name per language or a price with a value element inside. A blank name is
    // left out although an empty lifetime is offered. A name that is a text key leads to the
    // pack's text, and without such a text there is no field.
    const struct Case {
        std::string_view what;
        std::string store_data;
        std::vector<std::string> expected_ids;
    } cases[] = {
        {"a name per language, a price holding an element, no upkeep",
         "<name><en>Mill</en><de>Muehle</de></name><price><value>1</value></price>",
         {}},
        {"a blank name", "<name>  </name><lifetime/>", {"text|file:mill/mill.xml|storeData/lifetime"}},
        {"a name from the pack's texts", "<name>$l10n_shop_mill</name>", {"l10n|shop_mill"}},
        {"a name from a text the pack lacks", "<name>$l10n_shop_other</name>", {}},
    };
    for (const Case& c : cases) {
        const auto fields =
            shop_table(fmt::format("<placeable><storeData>{}</storeData></placeable>", c.store_data), texts);
        EXPECT_EQ(ids_of(fields), c.expected_ids) << c.what;
    }
    // The label gains "(English)" and the id starts with l10n, because editing this name changes
    // the pack's English text and not the shop file.
    const auto named = shop_table("<placeable><storeData><name>$l10n_shop_mill</name></storeData></placeable>", texts);
    EXPECT_EQ(shown(named.front()), "l10n|shop_mill | Name shown in the shop (English) | Shop | text | Mill | ");
}

TEST(FieldTable, OffersEachProductionRecipeOnceWithItsAmounts) {
    // Elements are told apart by id or fillType, so the ones without either are skipped, and so
    // are repeats: wheat keeps the 10 of its first input, not 99, and the second flour recipe is
    // dropped. The first flour recipe has no costsPerActiveHour and still offers it blank.
    const auto fields = shop_table(R"(<placeable><productionPoint><productions>
        <production id="flour" cyclesPerHour=" 2 ">
            <inputs>
                <input fillType="wheat" amount="10"/>
                <input fillType="wheat" amount="99"/>
                <input amount="5"/>
                <input fillType="BARLEY" amount="8"/>
            </inputs>
            <outputs><output fillType="FLOUR" amount="7"/></outputs>
        </production>
        <production id="flour" cyclesPerHour="9"/>
        <production cyclesPerHour="9"/>
        <production id="bran" costsPerActiveHour="3"/>
    </productions></productionPoint></placeable>)");
    // The key keeps the spelling of the file, as in fillType=wheat, while the label shows WHEAT in
    // capitals.
    const std::string flour = "attr|file:mill/mill.xml|productionPoint/productions/production[id=flour]";
    const std::string bran = "attr|file:mill/mill.xml|productionPoint/productions/production[id=bran]";
    EXPECT_EQ(
        shown(fields),
        (std::vector<std::string>{
            flour + "|cyclesPerHour | Cycles per hour | Recipe: flour | number | 2 | "
                    "How often the recipe runs in an hour",
            flour + "|costsPerActiveHour | Cost per active hour | Recipe: flour | number |  | ",
            flour + "/inputs/input[fillType=wheat]|amount | In: WHEAT per cycle | Recipe: flour | number | 10 | ",
            flour + "/inputs/input[fillType=BARLEY]|amount | In: BARLEY per cycle | Recipe: flour | number | 8 | ",
            flour + "/outputs/output[fillType=FLOUR]|amount | Out: FLOUR per cycle | Recipe: flour | number | 7 | ",
            bran + "|cyclesPerHour | Cycles per hour | Recipe: bran | number |  | "
                   "How often the recipe runs in an hour",
            bran + "|costsPerActiveHour | Cost per active hour | Recipe: bran | number | 3 | ",
        }));
}

// Paths pick the first element that fits, so a field whose path leads to another element would
// show that element's value and change it when saved.
TEST(FieldTable, OffersNoRecipeFieldWhosePathLeadsToAnotherElement) {
    // Case and outer spaces do not make a key different, so " wheat " and " mill " lead to the
    // first WHEAT and the first Mill and get no fields. OAT sits in a second inputs element, but
    // inputs/input looks into the first, which has no OAT. The product element is not named
    // output, so an outputs/output path would not reach it.
    const auto fields = shop_table(R"(<placeable><productionPoint><productions>
        <production id="Mill">
            <inputs><input fillType="WHEAT" amount="1"/><input fillType=" wheat " amount="2"/></inputs>
            <inputs><input fillType="OAT" amount="3"/></inputs>
            <outputs><product fillType="FLOUR" amount="4"/></outputs>
        </production>
        <production id=" mill " cyclesPerHour="5"/>
    </productions></productionPoint></placeable>)");
    const std::string mill = "attr|file:mill/mill.xml|productionPoint/productions/production[id=Mill]";
    EXPECT_EQ(ids_of(fields), (std::vector<std::string>{mill + "|cyclesPerHour", mill + "|costsPerActiveHour",
                                                        mill + "/inputs/input[fillType=WHEAT]|amount"}));
    // The one amount offered must be that of the first input; 2 would mean that the field had
    // taken its value from the second WHEAT.
    EXPECT_EQ(fields.back().value, "1");
}

// There are two growth elements: the one in fruitType is for the lime setting, the one under the
// root holds the calendar. Missing on purpose are needsRolling and growthRequiresLime, and one
// period is named in lower case.
constexpr std::string_view kRyeFoliage = R"(<foliageType>
    <fruitType useForFieldMissions="true">
        <harvest litersPerSqm="1.2"/>
        <seeding litersPerSqm=" 0.1 "/>
        <windrow litersPerSqm="3" fillType="STRAW"/>
        <growth/>
    </fruitType>
    <growth><seasonal>
        <period name="EARLY_SPRING" plantingAllowed="true"/>
        <period name="late_summer"/>
        <period name="MID_WINTER" plantingAllowed="false"/>
    </seasonal></growth>
</foliageType>)";

TEST(FieldTable, OffersACropsYieldsFieldWorkAndTheMonthsItsCalendarNames) {
    const Pack pack = saved_pack("Mine", "Mine", {crop_item("rye")});
    const std::string file = "attr|file:crops/rye/rye.xml|";
    // Missing yes or no settings read as false, which covers rolling, lime and the period without
    // plantingAllowed. late_summer appears in its id as LATE_SUMMER, so a lookup by that id has to
    // ignore case. Only the three periods named in the file give months, which makes ten fields:
    // four for yield and seed, three for field work and three months.
    EXPECT_EQ(
        shown(saved_table(pack, {{"crops/rye/rye.xml", std::string(kRyeFoliage)}})),
        (std::vector<std::string>{
            file + "fruitType/harvest|litersPerSqm | Yield (liters per m²) | Yield and seed | number | 1.2 | ",
            file + "fruitType/seeding|litersPerSqm | Seed use (liters per m²) | Yield and seed | number | 0.1 | ",
            file + "fruitType/windrow|litersPerSqm | Straw / windrow (liters per m²) | Yield and seed | number | 3 | ",
            file + "fruitType/windrow|fillType | Windrow fill type | Yield and seed | text | STRAW | ",
            file + "fruitType|useForFieldMissions | Offered as field contracts | Field work | bool | true | ",
            file + "fruitType/seeding|needsRolling | Needs rolling after seeding | Field work | bool | false | ",
            file + "fruitType/growth|growthRequiresLime | Needs lime to grow fully | Field work | bool | false | ",
            file +
                "growth/seasonal/period[name=EARLY_SPRING]|plantingAllowed | March | Planting months | bool | true | ",
            file +
                "growth/seasonal/period[name=LATE_SUMMER]|plantingAllowed | August | Planting months | bool | false | ",
            file +
                "growth/seasonal/period[name=MID_WINTER]|plantingAllowed | January | Planting months | bool | false | ",
        }));
}

TEST(FieldTable, OffersCropFieldsOnlyFromAReadableFoliageFileAfterAReadableShopFile) {
    Item crop = crop_item("rye");
    const Item shop = saved_store_item("rye", "crops/rye/store.xml");
    // The crop now has two files, its foliage file and a shop file, and the store entry as its
    // edit. This lets each case below drop or break one of them on its own.
    crop.files.push_back("crops/rye/store.xml");
    crop.edits = shop.edits;
    const std::string foliage(kRyeFoliage);
    // The shop file <crop/> has no shop values, so the count is either the ten crop fields or
    // none. A shop file that is missing changes nothing, but one that does not parse empties the
    // table even though the foliage could be read. Without a readable foliage file there is
    // nothing to offer.
    const struct Case {
        std::string_view what;
        std::vector<std::pair<std::string, std::string>> files;
        std::size_t fields;
    } cases[] = {
        {"both files", {{"crops/rye/rye.xml", foliage}, {"crops/rye/store.xml", "<crop/>"}}, 10},
        {"a shop file that does not parse ends the table",
         {{"crops/rye/rye.xml", foliage}, {"crops/rye/store.xml", "<crop"}},
         0},
        {"a missing shop file is passed over", {{"crops/rye/rye.xml", foliage}}, 10},
        {"a foliage file that does not parse", {{"crops/rye/rye.xml", "<foliageType>"}}, 0},
        {"no foliage file", {{"crops/rye/store.xml", "<crop/>"}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saved_table(saved_pack("Mine", "Mine", {crop}), c.files).size(), c.fields) << c.what;
    }
    // Both files are readable here, so the empty table shows that the foliage file is used only
    // when the item has a foliage registration.
    Item unregistered = crop;
    unregistered.foliage.reset();
    EXPECT_TRUE(saved_table(saved_pack("Mine", "Mine", {unregistered}), cases[0].files).empty());
}

TEST(FieldTable, FindsTheFirstFieldOfAnIdAndSendsTheShownMembersInOrder) {
    // Two fields share an id and differ in label and value, so only a search from the front
    // returns the first.
    const std::vector<ItemField> fields = {
        {"l10n|a", "A", "Name", FieldKind::Text, "x", "", target::EnglishText{"a"}},
        {"l10n|a", "B", "Name", FieldKind::Text, "y", "", target::EnglishText{"a"}},
    };
    // The result points into the vector, so it is valid only as long as the vector lives and is
    // not changed. An unknown id gives nullptr.
    EXPECT_EQ(find_field(fields, "l10n|a"), &fields[0]);
    EXPECT_EQ(find_field(fields, "l10n|b"), nullptr);
    // The ordered JSON type keeps members in the order they were added, which lets the dump be
    // compared as text. The target is not sent; the id stands for it.
    const nlohmann::ordered_json json = ItemField{
        "attr|edit:0||x", "Shown", "Sale price", FieldKind::Bool, "true", "Tip", target::Attribute{"edit:0", {}, "x"}};
    EXPECT_EQ(
        json.dump(),
        R"({"id":"attr|edit:0||x","label":"Shown","group":"Sale price","kind":"bool","value":"true","hint":"Tip"})");
}

TEST(FieldId, NamesThePartThePathAndTheAttribute) {
    // The second step has a key, which is written in brackets with its space kept as it is.
    const std::vector<Step> path = {Step("a"), Step("b", "name", "X Y")};
    EXPECT_EQ(field_id(target::Attribute{"file:a/b.xml", path, "v"}), "attr|file:a/b.xml|a/b[name=X Y]|v");
    EXPECT_EQ(field_id(target::ElementText{"edit:3", path}), "text|edit:3|a/b");
    // An empty path means the root element. The bar before it stays, so the id keeps its three
    // sections.
    EXPECT_EQ(field_id(target::ElementText{"edit:3", {}}), "text|edit:3|");
    EXPECT_EQ(field_id(target::EnglishText{"key"}), "l10n|key");
}

TEST(WriteFieldValue, ChangesOnlyTheValueAndKeepsEveryOtherByte) {
    // Made to catch a write that formats the XML anew: it has CRLF line ends, tabs, doubled
    // spaces, single quotes, and a comment with an economy element of its own. The 9 in that
    // comment must stay, as it is not an element.
    const std::string text =
        "<fillType name=\"FLOUR\"><!-- <economy pricePerLiter=\"9\"/> -->\r\n"
        "\t<economy  pricePerLiter = '1.5' >\r\n\t\t<factors><factor period=\"3\" value=\"1\"/></factors>\r\n"
        "\t</economy>\r\n</fillType>";
    const target::Attribute price{"edit:0", {Step("economy")}, "pricePerLiter"};
    EXPECT_EQ(write_field_value(text, "Fill type definition", price, "Price per liter", "0.6"),
              "<fillType name=\"FLOUR\"><!-- <economy pricePerLiter=\"9\"/> -->\r\n"
              "\t<economy  pricePerLiter = '0.6' >\r\n\t\t<factors><factor period=\"3\" value=\"1\"/></factors>\r\n"
              "\t</economy>\r\n</fillType>");
    // The root has no such attribute yet, so the write adds it at the end of the start tag.
    const target::Attribute shown{"edit:0", {}, "showOnPriceTable"};
    // Cutting the old start tag off by its length leaves the rest of the text, which must follow
    // the new tag unchanged.
    const std::string_view start_tag = "<fillType name=\"FLOUR\">";
    EXPECT_EQ(write_field_value(text, "Fill type definition", shown, "Show on the price table", "true"),
              "<fillType name=\"FLOUR\" showOnPriceTable=\"true\">" + text.substr(start_tag.size()));

    const std::string shop =
        "<placeable><storeData><name> Mill <!-- old --> shop </name><price/></storeData></placeable>";
    const target::ElementText name{"file:mill.xml", {Step("storeData"), Step("name")}};
    // The comment splits the name into two text nodes, and only the first is replaced, along with
    // the spaces around it. The comment and " shop " stay behind it. The new value is escaped for
    // XML: & becomes &amp; and each quote becomes &quot;.
    EXPECT_EQ(write_field_value(shop, "Main file: mill.xml", name, "Name shown in the shop", "Mill & \"Co\""),
              "<placeable><storeData><name>Mill &amp; &quot;Co&quot;<!-- old --> shop </name><price/></storeData>"
              "</placeable>");
}

TEST(WriteFieldValue, FailsWhenTheValueHasNoPlaceInThePartAnyMore) {
    // The price holds a comment but no text, so the element is found and there is still no text
    // node to replace.
    const std::string shop = "<placeable><storeData><price><!-- none --></price></storeData></placeable>";
    // The first three cases share a message that starts with the field's label, Price. The last
    // fails before any lookup and names the part instead, as the whole text cannot be parsed.
    const struct Case {
        std::string_view what;
        std::string text;
        std::variant<target::Attribute, target::ElementText> where;
        std::string message;
    } cases[] = {
        {"an element text without a text node", shop,
         target::ElementText{"file:a.xml", {Step("storeData"), Step("price")}},
         "Price: the element it belongs to is no longer in the XML."},
        {"an element that is gone", shop, target::ElementText{"file:a.xml", {Step("storeData"), Step("lifetime")}},
         "Price: the element it belongs to is no longer in the XML."},
        {"an attribute of an element that is gone", shop,
         target::Attribute{"file:a.xml", {Step("storeData"), Step("price", "id", "x")}, "amount"},
         "Price: the element it belongs to is no longer in the XML."},
        {"a text that does not parse", "<placeable>", target::Attribute{"file:a.xml", {}, "x"},
         "XML: Main file: a.xml: "},
    };
    for (const Case& c : cases) {
        // The variant lets one table hold both kinds of target; std::visit passes the one it holds
        // to the matching write_field_value.
        const auto written = std::visit(
            [&](const auto& where) { return write_field_value(c.text, "Main file: a.xml", where, "Price", "5"); },
            c.where);
        ASSERT_FALSE(written.has_value()) << c.what;
        // Only the beginning is compared, because a parse error goes on after the part's label
        // with details the case does not fix.
        EXPECT_TRUE(written.error().message().starts_with(c.message)) << c.what << ": " << written.error().message();
    }
}

// What the table reads is what a write of its target changes.
TEST(WriteFieldValue, WritesWhereTheTableReadsTheValue) {
    TempDir dir;
    // The pack has no texts, so the definition's title key gives no name field. An l10n field has
    // an EnglishText target, which is not written into a part and would fail the first check in
    // the loop.
    Pack pack = saved_pack("Mine", "Mine", {fill_definition_item("flour", std::string(kFieldsFlourDefinition))});
    auto parts = saved_item_parts(dir.path(), pack, {});
    for (const ItemField& field : build_field_table(pack, pack.items.front(), parts)) {
        const auto* where = std::get_if<target::Attribute>(&field.target);
        ASSERT_NE(where, nullptr) << field.id;
        // Each round starts from the unchanged text, so a field is tested alone and not on top of
        // earlier writes. The value goes in as given whatever the field's kind, which is why 7.25
        // also works for the yes or no field.
        auto written = write_field_value(parts.front().text, parts.front().label, *where, field.label, "7.25");
        ASSERT_TRUE(written.has_value()) << field.id;
        // A copy, because parts must keep the original text for the next round.
        std::vector<ItemPart> changed = parts;
        changed.front().text = *written;
        // The table needs a name of its own: find_field returns a pointer into it, which would
        // dangle if the table were a temporary.
        const auto table = build_field_table(pack, pack.items.front(), changed);
        const ItemField* again = find_field(table, field.id);
        ASSERT_NE(again, nullptr) << field.id;
        EXPECT_EQ(again->value, "7.25") << field.id;
    }
}

}  // namespace
}  // namespace vrn
