/*
 * Checks undo_registrations, which reverses the edits that once registered an item in the map's
 * config files. It gets the removed and the kept items, looks up the elements their edits
 * describe, and puts the texts without them into the TextStore. Elements a kept item also
 * registers stay. The returned sets hold the names and file positions that belong to the removed
 * items, plus a count of registrations that could not be found, from which
 * unfound_registrations_note makes its sentence. The tests set up RegMap, write the config files
 * they need and compare the stored texts exactly.
 */
#include "core/removal/registrations.hpp"

#include <gtest/gtest.h>

#include "core/formats/xml/xmledit.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// A map whose store list, fill types, missions and mod descriptor are files of their own.
struct RegMap {
    test::TempDir dir;
    MapDocs docs;
    FileIndex index;
    TextStore store;

    // Sets up paths only; no file is written, so a test has to write the config files it needs
    // before it calls undo_registrations.
    RegMap() {
        docs.map_xml = dir / "maps/map.xml";
        docs.mod_desc = dir / "modDesc.xml";
        docs.sources = {{DocKind::Store, {DocSource::Kind::File, dir / "maps/config/storeItems.xml", {}}},
                        {DocKind::Fill, {DocSource::Kind::File, dir / "maps/config/fillTypes.xml", {}}},
                        {DocKind::Missions, {DocSource::Kind::File, dir / "maps/config/missions.xml", {}}}};
        // The positions matter: wheat.xml is 0 and silo.xml is 1, which is what the file sets are
        // compared with further down.
        index = make_file_index({{"maps/fruits/wheat.xml", 10}, {"placeables/silo/silo.xml", 20}});
    }
    std::string changed(std::string_view rel) const {
        for (const auto& [path, text] : store.changed()) {
            if (path == dir / rel) return text;
        }
        // A marker instead of an empty text, so a file nobody touched cannot be mistaken for one
        // that was edited down to nothing.
        return "(unchanged)";
    }
};

// Splits the key at its first colon: "crop:WHEAT" gives the kind "crop" and the name "WHEAT".
// Blanks stay as they are, which a later test uses.
Item item_with(std::string key, std::vector<Edit> edits) {
    Item item;
    item.key = key;
    item.kind = key.substr(0, key.find(':'));
    item.name = key.substr(key.find(':') + 1);
    item.edits = std::move(edits);
    return item;
}

// The empty list of steps puts the entry directly below the root of the store list, and
// xmlFilename is the attribute it is recognised by.
Edit store_entry(std::string xml) { return edit::Child{DocKind::Store, {}, std::move(xml), {"xmlFilename"}, {}}; }

TEST(UndoRegistrations, RemovesEachChildOnceKeepsSharedOnesAndCountsTheUnfound) {
    RegMap map;
    map.dir.write("maps/config/storeItems.xml",
                  "<storeItems>\n"
                  "    <storeItem xmlFilename=\" Placeables\\Silo\\SILO.xml\"/>\n"
                  "    <storeItem xmlFilename=\"placeables/shed/shed.xml\"/>\n"
                  "    <storeItem xmlFilename=\"placeables/barn.xml\"/><storeItem xmlFilename=\"keep.xml\"/>\n"
                  "</storeItems>\n");
    map.dir.write("modDesc.xml",
                  "<modDesc>\n    <storeItems>\n        <storeItem xmlFilename=\"placeables/tower.xml\"/>\n"
                  "    </storeItems>\n</modDesc>\n");
    const std::vector<Item> removed = {
        // letter case, backslashes and a blank: still the same file
        item_with("placeable:silo", {store_entry("<storeItem xmlFilename=\"placeables/silo/silo.xml\"/>")}),
        // shared with a kept item: stays, not counted
        item_with("placeable:shed", {store_entry("<storeItem xmlFilename=\"placeables/shed/shed.xml\"/>")}),
        // two removed items, one element: cut once, counted never
        item_with("placeable:barn", {store_entry("<storeItem xmlFilename=\"placeables/barn.xml\"/>")}),
        item_with("placeable:barn2", {store_entry("<storeItem xmlFilename=\"placeables/barn.xml\"/>")}),
        // only in the descriptor's list
        item_with("placeable:tower", {store_entry("<storeItem xmlFilename=\"placeables/tower.xml\"/>")}),
        // not there at all, and a registration that cannot be located
        item_with("placeable:gone", {store_entry("<storeItem xmlFilename=\"gone.xml\"/>")}),
        item_with("placeable:noid", {edit::Child{DocKind::Store, {}, "<storeItem xmlFilename=\"keep.xml\"/>", {}, {}}}),
    };
    const std::vector<Item> kept = {
        item_with("placeable:shed2", {store_entry("<storeItem xmlFilename=\"placeables/shed/shed.xml\"/>")})};

    auto sets = undo_registrations(removed, kept, map.docs, map.index, map.store);
    ASSERT_TRUE(sets) << sets.error().message();
    // The barn shared its line with keep.xml, so its cut takes the element and leaves the line
    // with its indentation. The silo had a line of its own, which goes completely.
    EXPECT_EQ(map.changed("maps/config/storeItems.xml"),
              "<storeItems>\n"
              "    <storeItem xmlFilename=\"placeables/shed/shed.xml\"/>\n"
              "    <storeItem xmlFilename=\"keep.xml\"/>\n"
              "</storeItems>\n");
    // The tower is missing from the store list, so the descriptor's own storeItems are searched as
    // well.
    EXPECT_EQ(map.changed("modDesc.xml"), "<modDesc>\n    <storeItems>\n    </storeItems>\n</modDesc>\n");
    // The two are gone.xml, which is in neither list, and the entry without an identifying
    // attribute. The latter is not matched by its content, so keep.xml stays. The shared shed and
    // the second barn do not count as unfound.
    EXPECT_EQ(sets->unfound, 2u);
    EXPECT_EQ(unfound_registrations_note(sets->unfound),
              "2 registrations of the removed items were no longer in the map's config files; nothing to undo there.");
}

TEST(UndoRegistrations, CutsManyElementsExactlyAsCuttingThemOneByOne) {
    // Elements sharing lines, blank lines and lines of their own, CRLF endings.
    const std::string list =
        "<storeItems>\r\n  <storeItem xmlFilename=\"a\"/><storeItem xmlFilename=\"b\"/>\r\n"
        "  <storeItem xmlFilename=\"c\"/> <!-- c --> <storeItem xmlFilename=\"d\"/>\r\n\r\n"
        "\t<storeItem xmlFilename=\"e\">\r\n\t\t<x/>\r\n\t</storeItem>   \r\n"
        "<storeItem xmlFilename=\"f\"/><storeItem xmlFilename=\"g\"/></storeItems>";
    // The cases cover one or both elements of a shared line, an element spread over several lines,
    // elements on the line of the closing tag, and the whole list at once.
    const std::vector<std::vector<std::string>> cases = {
        {"a", "b"}, {"b"}, {"a"}, {"c", "d"}, {"d"}, {"e"}, {"f", "g"}, {"g"}, {"a", "b", "c", "d", "e", "f", "g"}};
    for (const auto& names : cases) {
        // Each case starts from a new map, since the store would otherwise carry the cuts of the
        // case before.
        RegMap map;
        map.dir.write("maps/config/storeItems.xml", list);
        std::vector<Item> removed;
        std::string expected = list;
        for (const std::string& name : names) {
            removed.push_back(
                item_with("placeable:" + name, {store_entry("<storeItem xmlFilename=\"" + name + "\"/>")}));
            // The text is parsed again for each name because every cut moves the positions of what
            // follows.
            auto doc = parse_xml(expected, "list");
            ASSERT_TRUE(doc);
            for (XmlNode child : doc->root().child_elements()) {
                if (child.attribute("xmlFilename") == name) {
                    expected = remove_span(expected, child.start(), child.end());
                    // The search has to stop here: the remaining children still have the positions
                    // of the text before the cut.
                    break;
                }
            }
        }
        ASSERT_TRUE(undo_registrations(removed, {}, map.docs, map.index, map.store));
        EXPECT_EQ(map.changed("maps/config/storeItems.xml"), expected) << names.size() << " " << names.front();
    }
}

TEST(UndoRegistrations, TakesEveryMissionGroupOfTheVariantAndListTokens) {
    RegMap map;
    map.dir.write("maps/config/missions.xml",
                  "<missionVehicles>\n"
                  "    <mission type=\"harvest\">\n"
                  "        <group variant=\" wheat \"><vehicle/></group>\n"
                  "        <group variant=\"BARLEY\"/>\n"
                  "        <group variant=\"WHEAT\"/>\n"
                  "        <group/>\n"
                  "    </mission>\n"
                  "    <mission type=\"sow\"><group variant=\"WHEAT\"/></mission>\n"
                  "</missionVehicles>\n");
    map.dir.write("maps/config/fillTypes.xml",
                  "<map><fillTypeCategories><fillTypeCategory name=\"GRAIN\">wheat BARLEY</fillTypeCategory>"
                  "</fillTypeCategories></map>");
    // Mission type, variant and the name in the list step are compared without regard to letter
    // case, so "HARVEST" finds "harvest" and "grain" finds "GRAIN". The list edit does not contain
    // the word to take out; WHEAT comes from the item.
    Item wheat =
        item_with("crop:WHEAT", {edit::Mission{"HARVEST", "WHEAT", "<group/>", {}},
                                 edit::List{DocKind::Fill,
                                            {Step("fillTypeCategories"), Step("fillTypeCategory", "name", "grain")},
                                            std::nullopt,
                                            false,
                                            std::nullopt}});
    auto sets = undo_registrations({wheat}, {}, map.docs, map.index, map.store);
    ASSERT_TRUE(sets) << sets.error().message();
    // One mission edit takes out both WHEAT groups of the harvest mission, the one with blanks
    // around its variant included. The group without a variant stays, and so does the WHEAT group
    // of the sow mission, which is another type.
    EXPECT_EQ(map.changed("maps/config/missions.xml"),
              "<missionVehicles>\n"
              "    <mission type=\"harvest\">\n"
              "        <group variant=\"BARLEY\"/>\n"
              "        <group/>\n"
              "    </mission>\n"
              "    <mission type=\"sow\"><group variant=\"WHEAT\"/></mission>\n"
              "</missionVehicles>\n");
    EXPECT_EQ(map.changed("maps/config/fillTypes.xml"),
              "<map><fillTypeCategories><fillTypeCategory name=\"GRAIN\">BARLEY</fillTypeCategory>"
              "</fillTypeCategories></map>");
    EXPECT_EQ(sets->unfound, 0u);
    // With nothing unfound there is no note at all, not one that says 0.
    EXPECT_EQ(unfound_registrations_note(0), std::nullopt);
    EXPECT_EQ(unfound_registrations_note(1),
              "1 registration of the removed items was no longer in the map's config files; nothing to undo there.");
}

TEST(UndoRegistrations, FindsEveryGroupOfALongMissionList) {
    RegMap map;
    std::string text = "<missionVehicles><mission type=\"harvest\">\n";
    // Each group is on a line of its own, so its newline goes with it and nothing of the 12000
    // lines remains. There is no limit on how many groups a single edit removes.
    for (int i = 0; i < 12000; ++i) text += "<group variant=\"WHEAT\"/>\n";
    map.dir.write("maps/config/missions.xml", text + "</mission></missionVehicles>");
    Item wheat = item_with("crop:WHEAT", {edit::Mission{"harvest", "WHEAT", "<group/>", {}}});
    ASSERT_TRUE(undo_registrations({wheat}, {}, map.docs, map.index, map.store));
    EXPECT_EQ(map.changed("maps/config/missions.xml"),
              "<missionVehicles><mission type=\"harvest\">\n</mission></missionVehicles>");
}

TEST(UndoRegistrations, GathersTheSetsTheLaterStepsUse) {
    RegMap map;
    // The name keeps its trailing blank here; the crop and height names below have it trimmed and
    // put in upper case.
    Item wheat = item_with("crop:wheat ", {edit::Height{"<densityMapHeightType/>"}});
    wheat.foliage = FoliageReg{"Wheat", "maps/fruits/WHEAT.xml", 8, true};
    Item grass = item_with("foliage:grass", {});
    grass.foliage = FoliageReg{"Wheat", "maps/fruits/wheat.xml", 4, false};
    // Two height edits on one item: the name CHAFF must still appear once in the height names.
    Item chaff = item_with("fill:chaff", {edit::Height{"<a/>"}, edit::Height{"<a/>"}});
    Item stone = item_with("fill:stone", {edit::Height{"<a/>"}});
    Item silo = item_with("placeable:silo", {store_entry("<storeItem xmlFilename=\"placeables/silo/silo.xml\"/>")});
    silo.files = {"placeables/silo/silo.xml"};
    // Both places a store entry can be found in exist but are empty, so the silo's registration
    // ends up as the one unfound.
    map.dir.write("maps/config/storeItems.xml", "<storeItems/>");
    map.dir.write("modDesc.xml", "<modDesc/>");

    auto sets = undo_registrations({wheat, grass, chaff, stone, silo}, {}, map.docs, map.index, map.store);
    ASSERT_TRUE(sets) << sets.error().message();
    EXPECT_EQ(sets->crop_names, std::set<std::string>{"WHEAT"});
    EXPECT_EQ(sets->fill_names, (std::set<std::string>{"CHAFF", "STONE"}));
    // Height names keep the order of the items and drop repeats. Layer names are put in lower case
    // and do keep repeats, so wheat and grass, which share the layer "Wheat", give it twice.
    EXPECT_EQ(sets->height_names, (std::vector<std::string>{"WHEAT", "CHAFF", "STONE"}));
    EXPECT_EQ(sets->layer_names, (std::vector<std::string>{"wheat", "wheat"}));
    // Both spellings of the foliage file lead to position 0, so the set holds it once. The silo's
    // own xml gives the store file at position 1.
    EXPECT_EQ(sets->fruit_files, std::set<std::size_t>{0});
    EXPECT_EQ(sets->store_files, std::set<std::size_t>{1});
    // Only the silo's store entry counts; the four height edits are gathered as names and add
    // nothing to the unfound ones.
    EXPECT_EQ(sets->unfound, 1u);
}

TEST(UndoRegistrations, FailsOnAListOrElementThatDoesNotParse) {
    RegMap map;
    map.dir.write("maps/config/storeItems.xml", "<storeItems><oops></storeItems>");
    auto broken_list = undo_registrations({item_with("placeable:a", {store_entry("<storeItem xmlFilename=\"a\"/>")})},
                                          {}, map.docs, map.index, map.store);
    ASSERT_FALSE(broken_list);
    EXPECT_NE(broken_list.error().message().find("storeItems.xml"), std::string::npos);

    // The list on disk is still the broken one, so an error about the snippet shows that the
    // item's own element is reported before the list is.
    auto broken_element =
        undo_registrations({item_with("placeable:a", {store_entry("<storeItem")})}, {}, map.docs, map.index, map.store);
    ASSERT_FALSE(broken_element);
    EXPECT_NE(broken_element.error().message().find("snippet"), std::string::npos);
    // Neither failure leaves an edited text in the store.
    EXPECT_TRUE(map.store.changed().empty());
}

TEST(ChildIdentity, NormalisesIdValuesAndNeedsAParsableElement) {
    // Trimming covers the no-break space and the tab as well as the blank; backslashes become
    // slashes and letters lower case.
    EXPECT_EQ(normalize_id_value(" \u00a0Maps\\Fruits\\WHEAT.xml\t"), "maps/fruits/wheat.xml");
    const edit::Child child{
        DocKind::Fill, {Step("fillTypes")}, "<fillType name=\" Wheat\" other=\"1\"/>", {"name", "missing"}, {}};
    const auto identity = child_identity(child);
    ASSERT_TRUE(identity);
    // The values follow the order of the identifying attributes. The name is trimmed and lowered
    // to "wheat", the absent attribute gives an empty value, and "other" is left out because it
    // does not identify the element.
    EXPECT_EQ(*identity, (ChildIdentity{DocKind::Fill, {Step("fillTypes")}, "fillType", {"wheat", ""}}));
    // An element that does not parse has no identity at all, which is different from one with
    // empty values.
    EXPECT_EQ(child_identity(edit::Child{DocKind::Fill, {}, "<fillType", {"name"}, {}}), std::nullopt);
}

}  // namespace
}  // namespace vrn
