/*
 * Checks how store entries become items. scan_store_items opens the file behind each entry,
 * derives key, group, detail, title, icon and deps from it, and also returns which file belongs to
 * which item and what fruits and fill types each vehicle names. Its helpers are tested by
 * themselves: attribute_value_tokens reads words out of raw text, placeable_category picks a
 * group, and check_store_type decides whether a type defined by the map can be carried along or
 * blocks the item. The last test runs the whole scan to see the parts work together.
 */
#include "core/content/scan/storeitems.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/content/scan/scan.hpp"
#include "core/content/scan/storetypes.hpp"
#include "support/content/content_step_maps.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;
using Strings = std::vector<std::string>;

// The text is searched as plain characters and not parsed as XML, so a value inside a comment
// counts too. The words are split at white space, including the Unicode kinds, then upper-cased,
// sorted and freed of repeats: "wheat  barley" and "WHEAT" give BARLEY and WHEAT. Only ASCII
// letters change case, which is why "é" stays small.
TEST(AttributeValueTokens, FindsOnlyThatAttributeAnywhereInTheText) {
    const struct {
        const char* text;
        const char* name;
        Strings tokens;
    } cases[] = {
        {R"(<a fillTypes="wheat  barley"/><b fillTypes="WHEAT"/>)", "fillTypes", {"BARLEY", "WHEAT"}},
        {R"(<a fillTypes="X" fillTypeCategories="Y" fillType="z"/>)", "fillType", {"Z"}},
        {R"(<a fillType  =	"oat"/><!-- <b fillType="rye"/> -->)", "fillType", {"OAT", "RYE"}},
        {"<a fillType\u00A0=\u3000\"corn\u2003rice\"/>", "fillType", {"CORN", "RICE"}},
        {R"(<a myfillType="no" x_fillType="no" éfillType="no" -fillType="yes"/>)", "fillType", {"YES"}},
        {R"(<a fillType="é a"/>)", "fillType", {"A", "é"}},
        // A letter number and the joiners are word characters too.
        {"<a \u2160fillType=\"no\" \u200DfillType=\"no\" \u200CfillType=\"no\" \u00BDfillType=\"yes\"/>",
         "fillType",
         {"YES"}},
        {R"(<a fillType='single' fillType="" fillType= "unclosed/>)", "fillType", {}},
        {R"(<a fillType="a" fillType="b"/>)", "FillType", {}},
    };
    for (const auto& c : cases) {
        // The attribute's name must match in case and must not follow a word character, so
        // "myfillType" does not count but "-fillType" does. Values in single quotes, empty ones
        // and unclosed ones give no words.
        EXPECT_EQ(attribute_value_tokens(c.text, c.name), c.tokens) << c.text;
    }
}

// The order of the rules decides when several fit. "sellingStationBarn" is an animal building
// although it also contains "sellingStation", and having recipes makes even a "silo" a production.
// Only the part after the last dot is looked at, so "storage.fence" is decoration and "silo.shed"
// a plain building.
TEST(PlaceableCategory, TakesTheFirstRuleThatMatchesTheLastDottedPart) {
    const struct {
        const char* type;
        bool recipes;
        const char* category;
    } cases[] = {
        {"silo", true, "production"},
        {"myMap.fancyGreenhouse", false, "production"},
        {"FS25_x.ProductionPoint", false, "production"},
        {"cowHusbandry", false, "animal"},
        {"BEEHIVE", false, "animal"},
        {"sellingStationBarn", false, "animal"},
        {"sellingStation", false, "trade"},
        {"siloExtension", false, "storage"},
        {"manureHeap", false, "storage"},
        {"treeSaplingFarm", false, "decoration"},
        {"storage.fence", false, "decoration"},
        {"silo.shed", false, "building"},
        {"", false, "building"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeable_category(c.type, c.recipes), c.category) << c.type;
    }
}

// A map with store items of every kind; the store entries as the entries step would give them.
const std::vector<test::TreeFile> kStoreFiles = {
    {"items/tractor/tractor.xml",
     "<vehicle type=\"tractor\">\n"
     "  <storeData><name>  My Tractor </name><image>items/tractor/store_tractor.png</image></storeData>\n"
     "  <base><filename>items/tractor/tractor.i3d</filename></base>\n"
     "  <fillUnit fillTypes=\"wheat myGrain\"/> <!-- fillType=\"SPELT\" -->\n"
     "  <unloading fillType = \"MYGRAIN\"/>\n"
     "  <cutter fruitTypes=\"SPELT chia\" fruitType=\"spelt\" fruitTypeCategories=\"MYCAT\" fillTypeCategory=\"x y\"/>\n"
     "</vehicle>"},
    {"items/tractor/tractor.i3d", "<i3D/>"},
    {"items/tractor/store_tractor.dds", "dds"},
    {"items/pallet/myPallet.xml",
     "<vehicle type=\"FS25_myMap.PalletSpawner\"><storeData><name>%s pallet</name></storeData>"
     "<fillUnit fillTypes=\"MYGRAIN\"/></vehicle>"},
    {"items/silo/silo.xml", "<placeable type=\"silo\"><storeData><name>$l10n_silo</name></storeData></placeable>"},
    {"items/green/house.xml", "<placeable type=\"myMap.fancyGreenhouse\"/>"},
    {"items/shed/shed.xml",
     "<placeable type=\"shed\"><productions><production id=\"a\"/><production/><x><production id=\"b\"/></x>"
     "</productions></placeable>"},
    {"items/mill/Mill.xml.xml", "<placeable type=\"mill\"><production id=\"flour\"/></placeable>"},
    {"items/plain/plain.xml", "<placeable><storeData><name><en>Plain</en></name><image/></storeData></placeable>"},
    {"items/broken/broken.xml", "<placeable type=\"silo\" fillTypes=\"MYGRAIN\">"},
    {"items/other/silo.xml", "<placeable type=\"silo\"/>"},
};

// The element's text is built first because key is moved into the entry afterwards.
StoreEntry entry(std::string key) {
    std::string xml = "<storeItem xmlFilename=\"" + key + "\"/>";
    return StoreEntry{std::move(key), std::move(xml)};
}

// The tests refer to these entries by index, so their order matters. The third has no file, and
// the last has the same file name as the silo before it, so both lead to the key "store:silo". The
// pallet's key is in lower case although its file is not.
const StoreEntries kEntries = {
    entry("items/tractor/tractor.xml"), entry("items/pallet/mypallet.xml"), entry("items/missing.xml"),
    entry("items/silo/silo.xml"),       entry("items/green/house.xml"),     entry("items/shed/shed.xml"),
    entry("items/mill/mill.xml.xml"),   entry("items/plain/plain.xml"),     entry("items/broken/broken.xml"),
    entry("items/other/silo.xml"),
};

// Ten entries give eight items: the one without a file and the second silo are left out, and the
// rest keep their order.
TEST(StoreItems, EachListedStoreEntryBecomesOneItem) {
    TempDir dir;
    test::StepMap map(dir.path(), "", kStoreFiles);
    ScanContext ctx = map.context();
    std::vector<Item> items;
    // The set holds the map's new fill types, and only those become deps. The tractor also names
    // SPELT, which is not in the set and so gives no dep.
    auto result = scan_store_items(ctx, kEntries, {"MYGRAIN", "WHEAT"}, items);
    ASSERT_TRUE(result) << result.error().message();

    // The tractor's icon is named as png, but the dds file next to it is what exists and is used.
    // A title with a "%s" placeholder, or whose name element holds just another element, stays
    // empty. The shed has three productions but two recipes, as the one without an id does not
    // count. "Mill.xml.xml" loses both extensions. The malformed file still gives an item, with a
    // general group and no further details.
    const struct {
        const char* key;
        const char* group;
        const char* detail;
        const char* title;
        std::optional<std::string> icon;
        Strings deps;
    } expected[] = {
        {"vehicle:tractor",
         "vehicle",
         "tractor",
         "My Tractor",
         "items/tractor/store_tractor.dds",
         {"fill:MYGRAIN", "fill:WHEAT"}},
        {"vehicle:myPallet", "pallet", "FS25_myMap.PalletSpawner", "", std::nullopt, {"fill:MYGRAIN"}},
        {"store:silo", "storage", "placeable (silo)", "$l10n_silo", std::nullopt, {}},
        {"store:house", "production", "placeable (myMap.fancyGreenhouse)", "", std::nullopt, {}},
        {"store:shed", "production", "placeable (shed), 2 recipes", "", std::nullopt, {}},
        {"store:Mill", "production", "placeable (mill), 1 recipe", "", std::nullopt, {}},
        {"store:plain", "building", "placeable ()", "", std::nullopt, {}},
        {"store:broken", "placeable", "", "", std::nullopt, {}},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE(item.key);
        EXPECT_EQ(item.key, expected[i].key);
        EXPECT_EQ(item.group, expected[i].group);
        EXPECT_EQ(item.detail, expected[i].detail);
        EXPECT_EQ(item.title, expected[i].title);
        EXPECT_EQ(item.icon, expected[i].icon);
        EXPECT_EQ(item.deps, expected[i].deps);
        // A new store item carries a single edit, which is the entry for the store list.
        ASSERT_EQ(item.edits.size(), 1u);
        const auto& store = std::get<edit::Child>(item.edits[0]);
        EXPECT_EQ(store.doc, DocKind::Store);
        EXPECT_TRUE(store.parent.empty());
        EXPECT_EQ(store.ids, Strings{"xmlFilename"});
    }
    // The files are sorted and include the icon that was found, not the one that was named.
    EXPECT_EQ(items[0].files,
              (Strings{"items/tractor/store_tractor.dds", "items/tractor/tractor.i3d", "items/tractor/tractor.xml"}));
    // The item index is one behind the entry index because the entry without a file, at index 2,
    // made no item.
    EXPECT_EQ(std::get<edit::Child>(items[7].edits[0]).xml, kEntries[8].xml);

    std::unordered_map<std::string, std::string> files;
    // Indexes 2 and 9 are skipped because these entries made no item of their own. From there on
    // the items lag by one: entry 3 belongs to items[2], entry 8 to items[7].
    for (std::size_t i : {0, 1, 3, 4, 5, 6, 7, 8}) {
        files[kEntries[i].key] = items[i < 2 ? i : i - 1].key;
    }
    EXPECT_EQ(result->vehicle_files, files);
    // Words are sorted within one attribute name and the lists are then joined, so repeats remain.
    // fruitTypes gives CHIA and SPELT, and fruitType adds SPELT again. The last SPELT among the
    // fill types comes from the commented-out attribute.
    const VehicleLink tractor{
        "vehicle:tractor", {"CHIA", "SPELT", "SPELT"}, {"MYGRAIN", "WHEAT", "MYGRAIN", "SPELT"}, {"MYCAT"}, {"X", "Y"}};
    // The tractor alone has a link. The pallet names a fill type too, but gets none.
    EXPECT_EQ(result->vehicle_links, std::vector<VehicleLink>{tractor});
}

// The item that holds the key first wins. The later entry adds neither a vehicle link nor a file
// mapping, so nothing points from its file to a foreign item.
TEST(StoreItems, AKeyAlreadyListedMakesNoSecondItem) {
    TempDir dir;
    test::StepMap map(dir.path(), "", kStoreFiles);
    ScanContext ctx = map.context();
    Item taken;
    taken.key = "vehicle:tractor";
    std::vector<Item> items{taken};
    auto result = scan_store_items(ctx, {kEntries[0], kEntries[3]}, {}, items);
    ASSERT_TRUE(result);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].key, "store:silo");
    EXPECT_TRUE(result->vehicle_links.empty());
    EXPECT_FALSE(result->vehicle_files.contains(kEntries[0].key));
}

// The step reads modDesc.xml itself, so it can fail even when the entries are already collected.
// It must do so before it adds an item.
TEST(StoreItems, AnUnreadableOrMalformedModDescFailsTheStep) {
    const struct {
        const char* what;
        std::optional<std::string> moddesc;  // none: removed
        const char* message_start;
    } cases[] = {
        {"missing", std::nullopt, ""},
        {"malformed", "<modDesc>", "XML: modDesc.xml: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::StepMap map(dir.path(), "", kStoreFiles);
        ScanContext ctx = map.context();
        // The descriptor is spoiled after the context is made, so the error comes from the step
        // under test.
        if (c.moddesc)
            test::write_bytes(dir / "modDesc.xml", *c.moddesc);
        else
            std::filesystem::remove(dir / "modDesc.xml");
        std::vector<Item> items;
        auto result = scan_store_items(ctx, kEntries, {}, items);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with(c.message_start)) << result.error().message();
        EXPECT_TRUE(items.empty());
    }
}

// Each type stands for one case of the test below. Names are compared without regard to case,
// across the placeable and the vehicle section. A filename that starts with a dollar sign belongs
// to the game, so it does not count as a script of the map.
constexpr std::string_view kTypesDesc = R"(<modDesc>
    <placeableSpecializations>
        <specialization name="myAnimator" filename="scripts/MyAnimator.lua"/>
    </placeableSpecializations>
    <placeableTypes>
        <type name="mySilo" parent="silo" filename="$dataS/scripts/placeables/Placeable.lua">
            <specialization name="animatedObjects"/>
        </type>
        <type name="scriptSilo" parent="silo" filename="scripts/MySilo.lua"/>
        <type name="blankFile" parent="silo" filename="  "/>
        <type name="animated" parent="silo" filename="$x"><specialization name="FS25_myMap.myAnimator"/></type>
        <type name="child" parent="MYSILO" filename="$x"/>
        <type name="noFile" parent="silo"/>
        <type name="both" filename="$x"/>
        <type parent="silo"/>
    </placeableTypes>
    <vehicleTypes>
        <type name="Both" parent="tractor" filename="scripts/Both.lua"/>
        <type name="myTrailer" parent="trailer" filename="$dataS/scripts/vehicles/Vehicle.lua"/>
    </vehicleTypes>
</modDesc>
)";

// The type element that begins with `start`, as the descriptor spells it.
std::string element_text(std::string_view text, std::string_view start) {
    const std::string_view from = text.substr(text.find(start));
    // The first ">" ends the opening tag, which holds because no attribute value in the descriptor
    // contains that character.
    const std::string_view tag = from.substr(0, from.find('>') + 1);
    // A self-closing element is complete with its tag. Otherwise the text runs to the closing tag,
    // and 7 is the length of "</type>".
    return std::string(tag.ends_with("/>") ? tag : from.substr(0, from.find("</type>") + 7));
}

TEST(StoreTypes, CarriesATypeWithoutOwnScriptsAndBlocksTheOthers) {
    auto desc = parse_xml(kTypesDesc, "modDesc.xml");
    ASSERT_TRUE(desc);
    const MapTypeDefs defs = read_map_type_defs(*desc, kTypesDesc);
    // Specialization names are kept in lower case, which lets "FS25_myMap.myAnimator" be matched
    // once its prefix is taken off.
    EXPECT_EQ(defs.specializations, ModSpecializations{"myanimator"});
    const std::string scripts = std::string(item_runs_scripts_text);
    const auto own_scripts = [](std::string type) {
        return "It uses the type \"" + type + "\" that its original map builds from its own scripts in modDesc.xml.";
    };
    // A missing filename is fine, but a blank one blocks the item. "animated" is blocked by a
    // specialization of the map and "child" by having another of the map's types as its parent. A
    // type written with the mod's prefix gets a message of its own, even though "mySilo" itself
    // could be carried.
    const struct {
        const char* type;
        const char* section;  // of the edit; none: no edit
        std::string blocked;
        std::string definition = {};  // start of the carried element
    } cases[] = {
        {"mySilo", "placeableTypes", scripts, "<type name=\"mySilo\""},
        {"MYSILO", "placeableTypes", scripts, "<type name=\"mySilo\""},
        {"noFile", "placeableTypes", scripts, "<type name=\"noFile\""},
        {"myTrailer", "vehicleTypes", scripts, "<type name=\"myTrailer\""},
        {"scriptSilo", nullptr, own_scripts("scriptSilo")},
        {"blankFile", nullptr, own_scripts("blankFile")},
        {"animated", nullptr, own_scripts("animated")},
        {"child", nullptr, own_scripts("child")},
        {"both", nullptr, own_scripts("both")},
        {"FS25_myMap.MySilo", nullptr,
         "It uses the type \"FS25_myMap.MySilo\" that its original map defines in modDesc.xml."},
        {"silo", nullptr, scripts},
        {"", nullptr, scripts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Item item;
        // The item already has a reason to be blocked. A type that can be carried, or that the map
        // does not define, must leave it alone, while a blocking type replaces it.
        item.blocked = scripts;
        check_store_type(item, c.type, defs);
        EXPECT_EQ(item.blocked, c.blocked);
        if (!c.section) {
            EXPECT_TRUE(item.edits.empty());
            continue;
        }
        // A carried type is added to modDesc.xml under the section it came from, with its element
        // copied as spelled there. That is why asking for "MYSILO" still gives the text with
        // "mySilo".
        edit::Child expected;
        expected.doc = DocKind::Desc;
        expected.parent = {Step(c.section)};
        expected.xml = element_text(kTypesDesc, c.definition);
        expected.ids = {"name"};
        EXPECT_EQ(item.edits, std::vector<Edit>{expected});
    }
}

// The descriptor that write_content_map made, with the map's own placeable types added.
void add_placeable_types(const std::filesystem::path& dir, std::string_view types) {
    // Read in binary mode so that line endings survive and the rest of the descriptor stays as it
    // was written.
    std::ifstream in(dir / "modDesc.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Inserting before the last closing tag makes the section a direct child of the root, which is
    // where the type definitions are expected.
    text.insert(text.rfind("</modDesc>"), "    <placeableTypes>\n" + std::string(types) + "\n    </placeableTypes>\n");
    test::write_bytes(dir / "modDesc.xml", text);
}

// The fill type comes first, then the items of the map's own store list, then the one from the
// descriptor.
TEST(StoreItemsInTheScan, TheMapsStoreItemsFollowItsOtherItems) {
    TempDir dir;
    test::ContentMap parts;
    parts.fill_types = "<fillType name=\"MYGRAIN\"/>";
    parts.store_list = "<storeItem xmlFilename=\"items/harvester.xml\"/>\n<storeItem xmlFilename=\"items/shed.xml\"/>";
    parts.moddesc_store_items = "<storeItem xmlFilename=\"items/silo.xml\"/>";
    parts.files = {
        {"items/harvester.xml",
         "<vehicle type=\"combineDrivable\"><storeData><name>Harvester</name></storeData>"
         "<fillUnit fillTypes=\"MYGRAIN WHEAT\"/></vehicle>"},
        {"items/shed.xml", "<placeable type=\"myShed\"/>"},
        {"items/silo.xml", "<placeable type=\"FS25_ContentMap.mySilo\"/>"},
    };
    test::write_content_map(dir.path(), parts);
    // Kept as a constant because the shed's edit is later compared with exactly this text.
    constexpr std::string_view shed_type = R"(<type name="myShed" parent="shed" filename="$dataS/Placeable.lua"/>)";
    // The types are added before the map is located and scanned, so both see the finished
    // descriptor.
    add_placeable_types(dir.path(), std::string(shed_type) + "\n<type name=\"mySilo\" filename=\"scripts/Silo.lua\"/>");
    const auto located = test::locate_content_map(dir.path());
    auto pack = scan_map_content(located.files, located.env);
    ASSERT_TRUE(pack) << pack.error().message();

    ASSERT_EQ(pack->items.size(), 4u);
    EXPECT_EQ(pack->items[0].key, "fill:MYGRAIN");
    const Item& harvester = pack->items[1];
    EXPECT_EQ(harvester.key, "vehicle:harvester");
    EXPECT_EQ(harvester.title, "Harvester");
    EXPECT_EQ(harvester.group, "vehicle");
    // WHEAT is not one of the fill types this map adds, so the harvester does not depend on it.
    EXPECT_EQ(harvester.deps, Strings{"fill:MYGRAIN"});
    EXPECT_FALSE(harvester.blocked);

    const Item& shed = pack->items[2];
    EXPECT_EQ(shed.key, "store:shed");
    EXPECT_FALSE(shed.blocked);
    // The edit for the type comes before the one for the store entry, whose file makes use of that
    // type.
    ASSERT_EQ(shed.edits.size(), 2u);
    EXPECT_EQ(std::get<edit::Child>(shed.edits[0]).xml, shed_type);
    EXPECT_EQ(std::get<edit::Child>(shed.edits[1]).xml, "<storeItem xmlFilename=\"items/shed.xml\"/>");

    const Item& silo = pack->items[3];
    EXPECT_EQ(silo.key, "store:silo");
    EXPECT_EQ(silo.blocked,
              "It uses the type \"FS25_ContentMap.mySilo\" that its original map defines in modDesc.xml.");
    // A blocked type is not carried along, which leaves the store entry as the only edit.
    EXPECT_EQ(silo.edits.size(), 1u);
}

}  // namespace
}  // namespace vrn
