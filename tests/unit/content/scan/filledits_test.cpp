/*
 * Builds one map whose lists name the same fill types in many spellings and places, then checks
 * which edits each new fill item receives. The fixture writes that map to a temporary folder,
 * opens a scan context, loads the lists and passes them all to scan_fill_items. The expected edits
 * are built by small helpers from the same XML constants that the map is made of, so a row and its
 * expectation cannot drift apart. Further tests call the category, converter and precision farming
 * routines directly on parsed text. The last one runs the whole scan against the same expectations
 * and stores and reloads the pack.
 */
#include "core/content/scan/filledits.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/scan/pfedits.hpp"
#include "core/content/scan/scan.hpp"
#include "core/content/scan/storeentries.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

// Edits as pack.json shows them, so a failure reads as text.
std::string shown(const std::vector<Edit>& edits) {
    // The serializer takes a whole pack, so the edits are hung on a single otherwise default item.
    Pack pack;
    pack.items.emplace_back().edits = edits;
    return serialize_pack(pack);
}

// As a macro it reports a failure at the line of the calling test. The arguments are evaluated a
// second time when the comparison fails, so pass plain variables or fields rather than calls with
// side effects.
#define EXPECT_EDITS(actual, expected) \
    EXPECT_TRUE((actual) == (expected)) << "actual:\n" << shown(actual) << "\nexpected:\n" << shown(expected)

// The ids are the attribute names by which the row is recognised, not their values. The parent
// path leaves out the document's root element, so an empty path means a row directly in the list,
// as for the store item below.
edit::Child child(DocKind doc, std::vector<Step> parent, std::string_view xml, std::vector<std::string> ids,
                  std::optional<std::string> requires_tag = std::nullopt) {
    return {doc, std::move(parent), std::string(xml), std::move(ids), std::move(requires_tag)};
}

// Matches an element by its tag alone; the overload with an attribute and a value picks one among
// siblings of the same tag.
Step step(std::string tag) { return Step(std::move(tag)); }
Step step(std::string tag, std::string attr, std::string value) {
    return Step(std::move(tag), std::move(attr), std::move(value));
}

// ---- a map whose lists name its fill types in every way they can be named -------------------

constexpr std::string_view kCheese =
    R"(<fillType name="CHEESE" title="Cheese"><pallet filename="items/cheesePallet/../cheesePallet/CheesePallet.xml"/></fillType>)";
// The lower-case name must still give the key fill:HONEY. The item counts as having its own
// pallet, yet no store item lists this pallet file, so it must not appear among the claimed
// pallets.
constexpr std::string_view kHoney =
    R"(<fillType name="honey"><economy pricePerLiter="2"/><pallet filename="items/honeyPallet/honeyPallet.xml"/></fillType>)";
// MILK has neither price nor pallet, so its group can come only from a category.
constexpr std::string_view kMilk = R"(<fillType name="MILK"/>)";
constexpr std::string_view kSalt = R"(<fillType name="SALT"/>)";
// Both ends are new fill types of this map. The row goes to the source, MILK, which then depends
// on fill:CHEESE; CHEESE does not get the row a second time.
constexpr std::string_view kMilkToCheese = R"(<converter from="MILK" to="CHEESE" factor="1"/>)";
// Here the source is a crop the map does not list, so the row goes to the target, CHEESE, and adds
// no dependency. The blanks and lower case check that names are normalised before comparison while
// the stored row keeps its spelling.
constexpr std::string_view kBarleyToCheese = R"(<converter from=" barley " to="cheese"/>)";
// WHEAT gets no item in this scan, but HONEY still records fill:WHEAT as a dependency.
constexpr std::string_view kHoneyToWheat = R"(<converter from="HONEY" to="WHEAT"/>)";
// A conversion to itself must give one edit, not one for each end, and no dependency of the item
// on itself.
constexpr std::string_view kHoneyToHoney = R"(<converter from="HONEY" to="HONEY"/>)";
// The height list names CHEESE twice, with angles 30 and 40. Only this first row is expected as an
// edit.
constexpr std::string_view kCheeseHeap = R"(<densityMapHeightType fillTypeName=" cheese " maxSurfaceAngle="30"/>)";
// A row in the spray list also adds "can be spread on fields" to the item's detail.
constexpr std::string_view kHoneySpray = R"(<sprayType name="HONEY" litersPerSecond="0.1"/>)";
constexpr std::string_view kMilkSpray = R"(<sprayType name="milk"/>)";
// This row and the next stand in map.xml itself, so their edits address the map document and
// require a precisionFarming element.
constexpr std::string_view kApplicationRate = R"(<applicationRate fillType="honey" rate="2"/>)";
constexpr std::string_view kNAmount = R"(<nAmount fillType=" HONEY " amount="1"/>)";
// The path differs from the one in kCheese by letter case and by the "../cheesePallet" detour.
// Both must reduce to items/cheesepallet/cheesepallet.xml, or the pallet would not be claimed.
constexpr std::string_view kPalletStoreItem = R"(<storeItem xmlFilename="items/cheesePallet/cheesePallet.xml"/>)";

// Holds near misses beside the rows that count. "Product" makes MILK a product whatever its case,
// but "products" leaves SALT a material. The category and the converter group without a name give
// no edit, since no step could address them. The <other> element is not a converter row, and a
// sound entry without a template gives nothing. FOOD spreads its names over lines, so any white
// space must separate them.
std::string fill_types_file() {
    return std::string(
               "<map>\n"
               "    <fillTypeCategories>\n"
               "        <fillTypeCategory name=\"BULK\">WHEAT CHEESE</fillTypeCategory>\n"
               "        <fillTypeCategory name=\"Product\">milk</fillTypeCategory>\n"
               "        <fillTypeCategory name=\"products\">SALT</fillTypeCategory>\n"
               "        <fillTypeCategory>CHEESE</fillTypeCategory>\n"
               "        <fillTypeCategory name=\"EMPTY\"/>\n"
               "        <fillTypeCategory name=\"FOOD\">\n  salt cheese honey\n</fillTypeCategory>\n"
               "    </fillTypeCategories>\n"
               "    <fillTypes>\n        ") +
           std::string(kCheese) + "\n        " + std::string(kHoney) + "\n        " + std::string(kMilk) +
           "\n        " + std::string(kSalt) +
           "\n        <fillType name=\"WHEAT\"/>\n"
           "    </fillTypes>\n"
           "    <fillTypeConverters>\n"
           "        <fillTypeConverter name=\"TOCHEESE\">\n            " +
           std::string(kMilkToCheese) + "\n            " + std::string(kBarleyToCheese) +
           "\n        </fillTypeConverter>\n"
           "        <fillTypeConverter><converter from=\"CHEESE\" to=\"SALT\"/></fillTypeConverter>\n"
           "        <fillTypeConverter name=\"FROMHONEY\">" +
           std::string(kHoneyToWheat) + std::string(kHoneyToHoney) +
           "<other from=\"HONEY\" to=\"SALT\"/></fillTypeConverter>\n"
           "    </fillTypeConverters>\n"
           "    <fillTypeSounds>\n"
           "        <fillTypeSound fillTypes=\"cheese honey\"><sound template=\"sndFood\"/></fillTypeSound>\n"
           "        <fillTypeSound fillTypes=\"CHEESE\"/>\n"
           "        <fillTypeSound fillTypes=\"HONEY\"><sound/></fillTypeSound>\n"
           "    </fillTypeSounds>\n"
           "</map>\n";
}

// Spreads the fill types over the separate list files, the map.xml and the store list, so that one
// scan meets every kind of edit that expected_fills describes.
test::ContentMap fill_edits_map() {
    test::ContentMap map;
    // The lists are reached through the filename attributes here, which must agree with the paths
    // in the files table below.
    map.map_xml_extra = std::string(
                            "    <fillTypes filename=\"maps/config/fillTypes.xml\"/>\n"
                            "    <densityMapHeightTypes filename=\"maps/config/heightTypes.xml\"/>\n"
                            "    <sprayTypes filename=\"maps/config/sprayTypes.xml\"/>\n"
                            "    <animals><food filename=\"maps/config/animalFood.xml\"/></animals>\n"
                            "    <precisionFarming>\n"
                            "        <applicationRates>") +
                        std::string(kApplicationRate) + "</applicationRates>\n        <fertilizerUsage>" +
                        std::string(kNAmount) +
                        "</fertilizerUsage>\n"
                        "    </precisionFarming>\n";
    map.store_list = "    " + std::string(kPalletStoreItem);
    // In the animal food, the fillTypes on the root element must give no edit, as it belongs to no
    // entry. The foodGroup names barley twice and mixes map fill types with others, which fixes
    // what a feed edit keeps of its neighbours. The last entry has no attribute to identify it or
    // its parent.
    map.files = {
        {"maps/config/fillTypes.xml", fill_types_file()},
        {"maps/config/heightTypes.xml", "<map><densityMapHeightTypes>" + std::string(kCheeseHeap) +
                                            "<densityMapHeightType fillTypeName=\"CHEESE\" maxSurfaceAngle=\"40\"/>"
                                            "</densityMapHeightTypes></map>"},
        {"maps/config/sprayTypes.xml",
         "<map><sprayTypes>" + std::string(kHoneySpray) + std::string(kMilkSpray) + "</sprayTypes></map>"},
        {"maps/config/animalFood.xml",
         "<animalFood fillTypes=\"CHEESE\">\n"
         "    <animal animalType=\"COW\" name=\"cow\">\n"
         "        <foodGroup title=\"Hay\" name=\"hay\" fillTypes=\"cheese WHEAT barley MILK grass barley\"/>\n"
         "    </animal>\n"
         "    <mixture name=\"mix\" fillType=\"FORAGE\"><ingredient name=\"i\" fillTypes=\"CHEESE HONEY\"/></mixture>\n"
         "    <group><entry fillTypes=\"HONEY\"/></group>\n"
         "</animalFood>\n"},
    };
    return map;
}

// The fill items of a written map with every input the scan hands their edits.
class FillEditsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::LocatedContentMap located;
    // Empty until scan has written the map, because a context can only be opened on files that
    // exist.
    std::optional<ScanContext> ctx;
    FillDocs docs;
    NameSet map_names;
    std::optional<LoadedList> food;
    MapXml map_xml;
    StoreEntries entries;
    // Filled by scan_fill_items as an output argument. Each test gets a fresh fixture and so
    // starts with an empty list.
    std::vector<ClaimedPallet> claimed;

    // The order matters: the map must be on disk before it is located, and the fill lists must be
    // loaded before their names are collected. The checks are EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    std::vector<Item> scan(const test::ContentMap& parts) {
        test::write_content_map(dir.path(), parts);
        located = test::locate_content_map(dir.path());
        auto opened = open_scan_context(located.files, located.env);
        EXPECT_TRUE(opened) << opened.error().message();
        ctx.emplace(std::move(*opened));
        auto loaded = load_fill_docs(*ctx);
        EXPECT_TRUE(loaded) << loaded.error().message();
        docs = std::move(*loaded);
        // Taken from docs after the move, so these names include types like WHEAT that the map
        // lists but that give no item.
        map_names = map_fill_names(docs);
        map_xml = read_list("maps/map.xml", located.files.map_xml);
        // The food list is optional: without one in the map, food stays empty and the scan gives
        // no feed edits.
        if (ctx->docs.animal_food) food = LoadedList{{"animalFood", test::read_bytes(*ctx->docs.animal_food)}, {}};
        if (food) food->tree = std::move(*parse_xml(food->doc.text, food->doc.name));
        entries = read_store_list_entries(*ctx);
        // Aggregate initialisation goes by position, so this order must follow the fields of
        // FillEditInputs.
        const FillEditInputs inputs{docs, food, map_xml, map_names, entries};
        return scan_fill_items(*ctx, base_fill_names(located.env), inputs, claimed);
    }

    // The name is what the parser is given to label the document; the path only says where the
    // bytes are read. The text is stored beside the tree because edits quote rows as they were
    // written.
    static MapXml read_list(std::string name, const std::filesystem::path& path) {
        MapXml out{std::move(name), test::read_bytes(path), {}};
        out.tree = std::move(*parse_xml(out.text, out.name));
        return out;
    }
};

// The pointer refers into the given vector, so it is valid only while that vector lives and is not
// resized. A missing key gives null.
const Item* find_item(const std::vector<Item>& items, std::string_view key) {
    const auto hit = std::ranges::find(items, key, &Item::key);
    return hit == items.end() ? nullptr : &*hit;
}

// The title and files are left out because fillitems_test.cpp checks them.
struct ExpectedFill {
    std::string key;
    std::string group;
    std::string detail;
    std::vector<std::string> deps;
    std::vector<Edit> edits;
};

// Both the items and their edits are compared in order. Items follow the fillTypes list, with
// WHEAT left out as a base crop. Within an item the fill type row comes first, then categories and
// converters, then the sound; feed edits come near the end, followed by the store item.
std::vector<ExpectedFill> expected_fills() {
    const std::vector<Step> fill_list = {step("fillTypes")};
    // The step selects the category by the name as written, so "Product" and "products" stay
    // distinct. No attribute is given because the names stand in the element's text.
    const auto category = [](std::string name) {
        return edit::List{DocKind::Fill,
                          {step("fillTypeCategories"), step("fillTypeCategory", "name", std::move(name))},
                          std::nullopt,
                          true,
                          std::nullopt};
    };
    // Both attributes identify a row, since a group may hold several with the same source:
    // FROMHONEY has HONEY to WHEAT and HONEY to HONEY.
    const auto converter = [](std::string group, std::string_view xml) {
        return child(DocKind::Fill, {step("fillTypeConverters"), step("fillTypeConverter", "name", std::move(group))},
                     xml, {"from", "to"});
    };
    // The last argument marks the edit as needing a precisionFarming element.
    const auto pf = [](std::string table, std::string_view xml) {
        return child(DocKind::Map, {step("precisionFarming"), step(std::move(table))}, xml, {"fillType"},
                     "precisionFarming");
    };
    // co holds the neighbours that the map's own list does not name. Of "cheese WHEAT barley MILK
    // grass barley", CHEESE, WHEAT and MILK are listed by the map, which leaves BARLEY, GRASS,
    // BARLEY in order and with the repeat. "CHEESE HONEY" leaves none.
    const auto feed = [](std::string tag, std::string parent_tag, std::optional<AttrPair> parent_key,
                         std::optional<AttrPair> own_key, std::vector<std::string> co) {
        return edit::Feed{std::move(tag), std::move(parent_tag), std::move(parent_key), std::move(own_key),
                          std::move(co)};
    };
    // The feed keys show which attribute wins when an element has several: the foodGroup is known
    // by its title and not its name, and the mixture by its fillType and not its name. CHEESE has
    // no dependency although TOCHEESE names MILK, because that row belongs to MILK.
    return {
        {"fill:CHEESE",
         "product",
         "own pallet",
         {},
         {child(DocKind::Fill, fill_list, kCheese, {"name"}), category("BULK"), category("FOOD"),
          converter("TOCHEESE", kBarleyToCheese), edit::Sound{"sndFood"}, edit::Height{std::string(kCheeseHeap)},
          feed("foodGroup", "animal", AttrPair{"animalType", "COW"}, AttrPair{"title", "Hay"},
               {"BARLEY", "GRASS", "BARLEY"}),
          feed("ingredient", "mixture", AttrPair{"fillType", "FORAGE"}, AttrPair{"name", "i"}, {}),
          child(DocKind::Store, {}, kPalletStoreItem, {"xmlFilename"})}},
        {"fill:HONEY",
         "product",
         "price 2/l, own pallet, can be spread on fields",
         {"fill:WHEAT"},
         {child(DocKind::Fill, fill_list, kHoney, {"name"}), category("FOOD"), converter("FROMHONEY", kHoneyToWheat),
          converter("FROMHONEY", kHoneyToHoney), edit::Sound{"sndFood"}, pf("applicationRates", kApplicationRate),
          pf("fertilizerUsage", kNAmount), child(DocKind::Spray, {step("sprayTypes")}, kHoneySpray, {"name"}),
          feed("ingredient", "mixture", AttrPair{"fillType", "FORAGE"}, AttrPair{"name", "i"}, {}),
          feed("entry", "group", std::nullopt, std::nullopt, {})}},
        {"fill:MILK",
         "product",
         "can be spread on fields",
         {"fill:CHEESE"},
         {child(DocKind::Fill, fill_list, kMilk, {"name"}), category("Product"), converter("TOCHEESE", kMilkToCheese),
          child(DocKind::Spray, {step("sprayTypes")}, kMilkSpray, {"name"}),
          feed("foodGroup", "animal", AttrPair{"animalType", "COW"}, AttrPair{"title", "Hay"},
               {"BARLEY", "GRASS", "BARLEY"})}},
        {"fill:SALT",
         "material",
         "",
         {},
         {child(DocKind::Fill, fill_list, kSalt, {"name"}), category("products"), category("FOOD")}},
    };
}

TEST_F(FillEditsTest, EachFillItemGetsTheEditsOfEveryListThatNamesIt) {
    const std::vector<Item> items = scan(fill_edits_map());
    const std::vector<ExpectedFill> expected = expected_fills();
    // Stops here on a different count, since the loop indexes both vectors with the same i.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(items[i].key, expected[i].key);
        EXPECT_EQ(items[i].group, expected[i].group);
        EXPECT_EQ(items[i].detail, expected[i].detail);
        EXPECT_EQ(items[i].deps, expected[i].deps);
        EXPECT_EDITS(items[i].edits, expected[i].edits);
    }
    // Only the pallet that the map's store items declare is claimed.
    EXPECT_EQ(claimed, (std::vector<ClaimedPallet>{{"fill:CHEESE", "items/cheesepallet/cheesepallet.xml"}}));
}

// Covers a map with no height, spray, sound or food entries for the type. The two edits are the
// fill type row and its category, and the category alone makes the item a product.
TEST_F(FillEditsTest, WithoutTheOptionalListsOnlyTheFillTypesListGivesEdits) {
    test::ContentMap parts;
    parts.fill_types = std::string(kMilk);
    parts.fill_categories = "<fillTypeCategory name=\"PRODUCT\">MILK</fillTypeCategory>";
    const std::vector<Item> items = scan(parts);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].group, "product");
    EXPECT_EQ(items[0].detail, "");
    EXPECT_EQ(items[0].edits.size(), 2u);
    EXPECT_TRUE(claimed.empty());
}

// The routines take the document kind and the tag names as arguments, so nothing in them may be
// tied to the fill types list.
TEST(FillEditRoutines, FruitTypeListsUseTheSameCategoryAndConverterRoutines) {
    const std::string text =
        "<map><fruitTypeCategories><fruitTypeCategory name=\"GRAINHARVEST\">ELDERBERRY</fruitTypeCategory>"
        "</fruitTypeCategories><fruitTypeConverters><fruitTypeConverter name=\"TOFLOUR\">"
        "<converter from=\"elderberry\" to=\"JUICE\"/><converter from=\"OAT\" to=\"ELDERBERRY\"/>"
        "</fruitTypeConverter></fruitTypeConverters></map>";
    const auto tree = parse_xml(text, "fruitTypes.xml");
    ASSERT_TRUE(tree);
    std::vector<Edit> edits;
    std::vector<std::string> deps;
    category_list_edits(tree->root(), DocKind::Fruit, "fruitTypeCategories", "fruitTypeCategory", "ELDERBERRY", edits);
    // The name set holds sources that carry their own rows. OAT is in it, so the row from OAT to
    // ELDERBERRY is passed over, while elderberry to JUICE is taken and yields the dependency
    // fill:JUICE. The text goes in beside the tree because the edit must hold the row exactly as
    // written, lower case included.
    converter_edits(text, tree->root(), DocKind::Fruit, "fruitTypeConverters", "fruitTypeConverter", "ELDERBERRY",
                    NameSet{"OAT"}, edits, deps);
    const std::vector<Edit> expected = {
        edit::List{DocKind::Fruit,
                   {step("fruitTypeCategories"), step("fruitTypeCategory", "name", "GRAINHARVEST")},
                   std::nullopt,
                   true,
                   std::nullopt},
        child(DocKind::Fruit, {step("fruitTypeConverters"), step("fruitTypeConverter", "name", "TOFLOUR")},
              R"(<converter from="elderberry" to="JUICE"/>)", {"from", "to"}),
    };
    EXPECT_EDITS(edits, expected);
    EXPECT_EQ(deps, (std::vector<std::string>{"fill:JUICE"}));  // always the fill kind
}

// ---- precision farming -----------------------------------------------------------------------

constexpr std::string_view kPrecisionMap = R"(<map>
    <precisionFarming>
        <cropSensor fruitTypes="wheat Corn barley"/>
        <npcTramlines/>
        <fruitRequirements>
            <fruitRequirement fruitTypeName="corn" minPh="5"/>
            <fruitRequirement fruitTypeName="WHEAT"/>
            <fruitRequirement/>
            <fruitRequirement fruitTypeName=" CORN " minPh="6"/>
        </fruitRequirements>
        <seedRateMap>
            <fruitType name="CORN" direct="yes"/>
            <fruitTypes><fruitType name="Corn" rate="1"/></fruitTypes>
        </seedRateMap>
        <subsidies><coverCropBonus><fruitType name="CORN"/></coverCropBonus></subsidies>
        <applicationRates><applicationRate fillType="CORN"/><applicationRate fillType="LIME"/></applicationRates>
        <fertilizerUsage><nAmount fillType="lime" amount="1"/></fertilizerUsage>
    </precisionFarming>
</map>)";

// An empty expected list means that the item must get no edits at all from this map text.
struct PrecisionCase {
    const char* what;
    std::string_view map_text;
    std::string name;
    PrecisionFarmingFor flavour;
    std::vector<Edit> expected;
};

// All but the last case share one map text and vary the name and the flavour, which shows that the
// flavour alone decides which tables are searched.
std::vector<PrecisionCase> precision_cases() {
    // Puts precisionFarming in front of the given tags, so {"seedRateMap", "fruitTypes"} becomes a
    // path of three steps.
    const auto in = [](std::vector<std::string> tags, std::string_view xml, std::string id) {
        std::vector<Step> parent = {step("precisionFarming")};
        for (std::string& tag : tags) parent.push_back(step(std::move(tag)));
        return child(DocKind::Map, std::move(parent), xml, {std::move(id)}, "precisionFarming");
    };
    // The crop sensor is a list inside an attribute, so CORN gives a list edit there and row edits
    // elsewhere. Both CORN requirements are kept, each with its own spelling, and the one without
    // a name is skipped. The seed rate row directly under seedRateMap does not count because the
    // rows belong in fruitTypes. In the last case a cropSensor outside precisionFarming must be
    // ignored.
    return {
        {"a crop's rows, the misplaced seed rate passed over",
         kPrecisionMap,
         "CORN",
         PrecisionFarmingFor::FruitType,
         {edit::List{
              DocKind::Map, {step("precisionFarming"), step("cropSensor")}, "fruitTypes", false, "precisionFarming"},
          in({"fruitRequirements"}, R"(<fruitRequirement fruitTypeName="corn" minPh="5"/>)", "fruitTypeName"),
          in({"fruitRequirements"}, R"(<fruitRequirement fruitTypeName=" CORN " minPh="6"/>)", "fruitTypeName"),
          in({"seedRateMap", "fruitTypes"}, R"(<fruitType name="Corn" rate="1"/>)", "name"),
          in({"subsidies", "coverCropBonus"}, R"(<fruitType name="CORN"/>)", "name")}},
        {"a fill type looks only at the fill-type rows",
         kPrecisionMap,
         "CORN",
         PrecisionFarmingFor::FillType,
         {in({"applicationRates"}, R"(<applicationRate fillType="CORN"/>)", "fillType")}},
        {"a fill type's rows",
         kPrecisionMap,
         "LIME",
         PrecisionFarmingFor::FillType,
         {in({"applicationRates"}, R"(<applicationRate fillType="LIME"/>)", "fillType"),
          in({"fertilizerUsage"}, R"(<nAmount fillType="lime" amount="1"/>)", "fillType")}},
        {"a crop looks only at the crop rows", kPrecisionMap, "LIME", PrecisionFarmingFor::FruitType, {}},
        {"no precisionFarming element",
         "<map><cropSensor fruitTypes=\"CORN\"/></map>",
         "CORN",
         PrecisionFarmingFor::FruitType,
         {}},
    };
}

TEST(PrecisionFarmingEdits, TheEntriesThatNameTheItemInTableOrder) {
    for (const PrecisionCase& c : precision_cases()) {
        SCOPED_TRACE(c.what);
        const auto tree = parse_xml(c.map_text, "maps/map.xml");
        ASSERT_TRUE(tree);
        // Declared inside the loop because the routine adds to the vector; a shared one would
        // carry edits over from the case before.
        std::vector<Edit> edits;
        precision_farming_edits(c.map_text, tree->root(), c.name, c.flavour, edits);
        EXPECT_EDITS(edits, c.expected);
    }
}

// ---- the whole scan ----------------------------------------------------------------------------

TEST(FillEditsInTheScan, LandInThePackAndSurviveItsStoredForm) {
    test::TempDir dir;
    test::write_content_map(dir.path(), fill_edits_map());
    const test::LocatedContentMap located = test::locate_content_map(dir.path());
    auto pack = scan_map_content(located.files, located.env);
    ASSERT_TRUE(pack) << pack.error().message();

    const std::vector<ExpectedFill> expected = expected_fills();
    for (const ExpectedFill& fill : expected) {
        SCOPED_TRACE(fill.key);
        // Looked up by key and not by index, since the pack comes from the whole scan and this
        // test does not fix the place of fill items in it. Details and dependencies are left to
        // the fixture test.
        const Item* item = find_item(pack->items, fill.key);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->group, fill.group);
        EXPECT_EDITS(item->edits, fill.edits);
    }

    // Two checks complement each other: equal packs show that reading restores what was written,
    // and equal text shows that writing the restored pack changes nothing in the stored form.
    const std::string stored = serialize_pack(*pack);
    auto read_back = deserialize_pack(stored);
    ASSERT_TRUE(read_back) << read_back.error().message();
    EXPECT_TRUE(*read_back == *pack);
    EXPECT_EQ(serialize_pack(*read_back), stored);
}

}  // namespace
}  // namespace vrn
