/*
 * Tests own_list_file, which finds or makes the list file a map may edit, and add_child_entry,
 * which puts an XML entry into such a list. A test writes a map into a temporary folder, opens a
 * SyncState on it, makes its calls and then inspects the state. Changed texts sit in
 * state.cache.texts, beside the first_reads that record what each document held when it was first
 * read, while notes and own_copies record what was done for the map. Expected texts are compared
 * down to the blanks, so a change in indentation or wording fails here.
 */
#include "core/content/sync/ownlists.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/content/content_scan_maps.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/sync_reads.hpp"
#include "support/system/hostpaths.hpp"

namespace vrn {
namespace {

using test::ContentMap;
using test::TempDir;

constexpr std::string_view kOwnListsHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n";
constexpr std::string_view kOwnListsMapStart =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map>\n    <filename>maps/map.i3d</filename>\n";

// Builds the whole expected map.xml. The children must bring their own four-space indentation and
// final newline, since nothing is added between them and the closing tag.
std::string map_xml_with(std::string_view children) {
    return std::string(kOwnListsMapStart) + std::string(children) + "</map>\n";
}

// Writes the files first, because the state is opened on what is in the folder. Without game_dir
// the state has no game folder, which decides whether spray types can be copied at all and which
// bales a copy starts with.
SyncState open_map(const TempDir& dir, const ContentMap& parts, Pack pack = {},
                   const std::optional<std::filesystem::path>& game_dir = std::nullopt) {
    test::write_content_map(dir.path(), parts);
    return test::open_sync_state(dir.path(), std::move(pack), game_dir);
}

using test::cached;

using test::error_text;

// map_xml_extra is what map.xml holds before the call, and map_xml_element is the full line that
// must stand there afterwards.
struct CopyCase {
    DocKind kind;
    const char* map_xml_extra;
    const char* file;  // map-relative
    std::string content;
    const char* map_xml_element;
};

TEST(OwnListFile, MakesTheMapsOwnCopyAndPointsMapXmlAtIt) {
    // Fruit and height copies start with a bare root, whereas the tree copy already has its
    // treeTypes element and the shop copy has storeItems as its root.
    const std::string empty_map = std::string(kOwnListsHeader) + "<map>\n</map>\n";
    // Covers three ways of pointing map.xml at the copy: a new element where there was none
    // (fruit, trees, store), a $data reference replaced (height), and an attribute added to an
    // element that keeps its others (missions gains vehicleFilename beside missionFile).
    const CopyCase cases[] = {
        {DocKind::Fruit, "", "maps/fruitTypes.xml", empty_map, "    <fruitTypes filename=\"maps/fruitTypes.xml\"/>\n"},
        {DocKind::Trees, "", "maps/treeTypes.xml",
         std::string(kOwnListsHeader) + "<map>\n    <treeTypes>\n    </treeTypes>\n</map>\n",
         "    <treeTypes filename=\"maps/treeTypes.xml\"/>\n"},
        {DocKind::Store, "", "maps/storeItems.xml", std::string(kOwnListsHeader) + "<storeItems>\n</storeItems>\n",
         "    <storeItems filename=\"maps/storeItems.xml\"/>\n"},
        {DocKind::Height, "    <densityMapHeightTypes filename=\"$data/maps/maps_densityMapHeightTypes.xml\"/>\n",
         "maps/densityMapHeightTypes.xml", empty_map,
         "    <densityMapHeightTypes filename=\"maps/densityMapHeightTypes.xml\"/>\n"},
        {DocKind::Missions, "    <missions missionFile=\"x.xml\"/>\n", "maps/missionVehicles.xml",
         "<missionVehicles>\n</missionVehicles>\n",
         "    <missions missionFile=\"x.xml\" vehicleFilename=\"maps/missionVehicles.xml\"/>\n"},
    };
    for (const CopyCase& c : cases) {
        TempDir dir;
        ContentMap parts;
        parts.map_xml_extra = c.map_xml_extra;
        Pack pack;
        // The contract vehicle copy is this text unchanged, which is why its expected content has
        // no XML declaration.
        pack.mission_base = "<missionVehicles>\n</missionVehicles>\n";
        SyncState state = open_map(dir, parts, pack);

        auto path = own_list_file(state, c.kind);
        ASSERT_TRUE(path) << c.file << ": " << error_text(path);
        EXPECT_EQ(*path, dir / c.file);
        EXPECT_EQ(cached(state, *path), c.content) << c.file;
        // An empty first read marks a document that did not exist before, as opposed to one that
        // was read and then changed.
        EXPECT_EQ(state.cache.first_reads.at(*path), std::nullopt) << c.file;
        EXPECT_EQ(cached(state, state.docs.map_xml), map_xml_with(c.map_xml_element)) << c.file;
        // The whole set is compared, so any additional note fails too.
        EXPECT_EQ(state.notes,
                  std::set<std::string>{fmt::format("Created {} for the map's own {} and pointed map.xml at it.",
                                                    c.file, doc_kind_label(c.kind))});
        EXPECT_EQ(state.own_copies.at(c.kind), *path);
        EXPECT_FALSE(std::filesystem::exists(*path)) << "nothing is written";
    }
}

TEST(OwnListFile, RefusesListsItCannotStartFromAndChangesNothing) {
    struct Case {
        DocKind kind;
        const char* map_xml_extra;
        const char* message;
    };
    // The refusals fall into three groups. A $data reference is refused for fill, fruit, store and
    // damage lists, although a height list with such a reference gets an empty copy. Missions and
    // spray have nothing to start from, as the pack is empty and no game folder is set. The last
    // two references leave the map folder: maps\..\..\outside goes up from maps to the map and
    // once more to its parent, and the message shows it with forward slashes.
    const Case cases[] = {
        {DocKind::Fill, "    <fillTypes filename=\"$data/maps/maps_fillTypes.xml\"/>\n",
         "the map takes its fill types from a base-game file"},
        {DocKind::Fruit, "    <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n",
         "the map takes its fruit types from a base-game file"},
        {DocKind::Store, "    <storeItems filename=\"$data/storeItems.xml\"/>\n",
         "the map takes its store items from a base-game file"},
        {DocKind::Damage, "    <foliageDamage filename=\"$data/maps/foliageDamage.xml\"/>\n",
         "the map takes its foliage damage from a base-game file"},
        {DocKind::Missions, "",
         "contract vehicles for the new crops were not added - the map uses the game's built-in list and the library "
         "copy has no list to start from"},
        {DocKind::Spray, "",
         "the new spray type was not added - the map uses the game's spray types and the game folder is not set in "
         "Settings"},
        {DocKind::Trees, "    <treeTypes filename=\"../outside/treeTypes.xml\"/>\n",
         "the map's tree types were not changed - map.xml names ../outside/treeTypes.xml for them, which lies outside "
         "the map folder"},
        {DocKind::Bales, "    <bales filename=\"maps\\..\\..\\outside\\bales.xml\"/>\n",
         "the map's bales were not changed - map.xml names maps/../../outside/bales.xml for them, which lies outside "
         "the map folder"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The map sits one level down so that ../outside still lies within the temporary folder.
        // The files there exist, so the refusal comes from their place and not from a failed read.
        const auto map_dir = dir / "map";
        test::write_bytes(dir / "outside/treeTypes.xml", "<map><treeTypes/></map>");
        test::write_bytes(dir / "outside/bales.xml", "<map><bales/></map>");
        ContentMap parts;
        parts.map_xml_extra = c.map_xml_extra;
        test::write_content_map(map_dir, parts);
        SyncState state = test::open_sync_state(map_dir);

        auto path = own_list_file(state, c.kind);
        EXPECT_EQ(error_text(path), c.message);
        // Documents may have been read on the way to the refusal, but each must still equal its
        // first read. A newly created document would fail too, since its first read is empty.
        for (const auto& [doc, text] : state.cache.texts) {
            EXPECT_EQ(state.cache.first_reads.at(doc), text) << c.message << ": " << doc;
        }
        EXPECT_TRUE(state.notes.empty());
        EXPECT_TRUE(state.own_copies.empty());
    }
}

// Kept apart from the table above because the absolute path is known only once the temporary
// folder exists.
TEST(OwnListFile, RefusesAnAbsoluteListReference) {
    TempDir dir;
    const auto outside = dir.write("outside/treeTypes.xml", "<map><treeTypes/></map>");
    ContentMap parts;
    parts.map_xml_extra = "    <treeTypes filename=\"" + outside.string() + "\"/>\n";
    test::write_content_map(dir / "map", parts);
    SyncState state = test::open_sync_state(dir / "map");
    EXPECT_EQ(error_text(own_list_file(state, DocKind::Trees)),
              "the map's tree types were not changed - map.xml names " + test::slashed(outside) +
                  " for them, which lies outside the map folder");
}

TEST(OwnListFile, RefusesToChangeAMapXmlOutsideTheMapFolder) {
    TempDir dir;
    test::write_content_map(dir / "map", ContentMap{});
    const auto shared = dir.write("shared/map.xml", "<map>\n    <filename>../map/maps/map.i3d</filename>\n</map>\n");
    std::string desc = test::read_bytes(dir / "map/modDesc.xml");
    // 12 is the length of maps/map.xml. If modDesc.xml did not contain that text, find would
    // return npos and replace would throw.
    desc.replace(desc.find("maps/map.xml"), 12, "../shared/map.xml");
    test::write_bytes(dir / "map/modDesc.xml", desc);
    SyncState state = test::open_sync_state(dir / "map");
    // Makes sure the state really took the map.xml outside the folder, otherwise the refusals
    // below would prove nothing. The path is normalised because the reference goes through "..".
    ASSERT_EQ(state.docs.map_xml.lexically_normal(), shared);

    const std::string refused = "../shared/map.xml lies outside the map folder, so nothing was written there";
    EXPECT_EQ(error_text(own_list_file(state, DocKind::Trees)), refused);
    // A direct edit of map.xml is refused with the same message as a copy that would need map.xml
    // changed.
    EXPECT_EQ(error_text(add_child_entry(state, DocKind::Map, {}, "<a/>", {}, std::nullopt)), refused);
    // Unlike the refusals above, these leave no text in the cache at all.
    EXPECT_TRUE(state.cache.texts.empty());
}

TEST(OwnListFile, UsesTheMapsOwnListAndReusesACopyMadeEarlier) {
    TempDir dir;
    ContentMap parts = test::sample_content_map();
    // The height list is written inside map.xml itself, so map.xml is the file to edit for it and
    // no copy is made.
    parts.map_xml_extra = "    <densityMapHeightTypes>\n    </densityMapHeightTypes>\n";
    SyncState state = open_map(dir, parts);
    EXPECT_EQ(own_list_file(state, DocKind::Fill).value(), dir / "maps/config/fillTypes.xml");
    EXPECT_EQ(own_list_file(state, DocKind::Height).value(), dir / "maps/map.xml");
    EXPECT_EQ(own_list_file(state, DocKind::Desc).value(), dir / "modDesc.xml");
    // Finding a list the map already owns caches no text; that starts with the copy below.
    EXPECT_TRUE(state.cache.texts.empty());

    const auto copy = own_list_file(state, DocKind::Damage).value();
    // Taken after the first call, which already pointed map.xml at the copy. The second call must
    // return the same path and leave this text alone.
    const std::string map_xml = cached(state, state.docs.map_xml);
    EXPECT_EQ(own_list_file(state, DocKind::Damage).value(), copy);
    EXPECT_EQ(cached(state, state.docs.map_xml), map_xml);
    EXPECT_EQ(state.notes.size(), 1U);
}

TEST(OwnListFile, PutsCopiesInTheFarmlandsFolderUnderAFreeName) {
    struct Case {
        const char* farmlands;
        std::vector<const char*> existing;
        const char* expected;
    };
    // The copy goes beside the farmlands file only if that file exists; a reference to a missing
    // one falls back to maps. A taken name gets _added, and if that is taken as well, _added_2.
    const Case cases[] = {
        {"    <farmlands filename=\"maps/data/farmlands.xml\"/>\n",
         {"maps/data/farmlands.xml"},
         "maps/data/treeTypes.xml"},
        {"    <farmlands filename=\"maps/data/farmlands.xml\"/>\n", {}, "maps/treeTypes.xml"},
        {"", {"maps/treeTypes.xml"}, "maps/treeTypes_added.xml"},
        {"", {"maps/treeTypes.xml", "maps/treeTypes_added.xml"}, "maps/treeTypes_added_2.xml"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ContentMap parts;
        parts.map_xml_extra = c.farmlands;
        for (const char* file : c.existing) parts.files.emplace_back(file, "<map/>");
        SyncState state = open_map(dir, parts);
        EXPECT_EQ(own_list_file(state, DocKind::Trees).value(), dir / c.expected);
        // The files that held the wanted names must keep their content.
        for (const char* file : c.existing) EXPECT_EQ(dir.read(file), "<map/>");
    }
}

// Bales and spray types are seeded from the game, so here a $data reference to the bales is not
// refused as it is for fill types.
TEST(OwnListFile, SeedsBalesAndSprayTypesFromTheGame) {
    TempDir game;
    game.write("data/maps/maps_bales.xml",
               "<map>\n  <bales>\n    <bale filename=\"$data/a.xml\"/>\n"
               "    <bale filename=\"$data/b.xml\">\n      <x/>\n    </bale>\n"
               "  </bales>\n</map>\n");
    game.write("data/maps/maps_sprayTypes.xml",
               "<map>\n<sprayTypes>\n<sprayType name=\"LIME\"/>\n"
               "<other/>\n<sprayType name=\"MANURE\">\n  <x/>\n</sprayType>\n"
               "</sprayTypes>\n</map>\n");
    ContentMap parts;
    parts.map_xml_extra = "    <bales filename=\"$data/maps/maps_bales.xml\"/>\n";

    TempDir with_game;
    SyncState state = open_map(with_game, parts, {}, game.path());
    // Only the first line of each bale is indented anew. Its inner lines keep the blanks of the
    // game file, hence the shallower x element and closing tag.
    EXPECT_EQ(cached(state, own_list_file(state, DocKind::Bales).value()),
              std::string(kOwnListsHeader) +
                  "<map>\n    <bales>\n        <bale filename=\"$data/a.xml\"/>\n"
                  "        <bale filename=\"$data/b.xml\">\n      <x/>\n    </bale>\n"
                  "    </bales>\n</map>\n");
    // Checked before the spray copy is made, because that copy changes map.xml as well.
    EXPECT_EQ(cached(state, state.docs.map_xml), map_xml_with("    <bales filename=\"maps/bales.xml\"/>\n"));
    // The unrelated element between the two spray types is left out of the copy.
    EXPECT_EQ(cached(state, own_list_file(state, DocKind::Spray).value()),
              std::string(kOwnListsHeader) +
                  "<map>\n    <sprayTypes>\n        <sprayType name=\"LIME\"/>\n"
                  "        <sprayType name=\"MANURE\">\n  <x/>\n</sprayType>\n"
                  "    </sprayTypes>\n</map>\n");

    TempDir without_game;
    SyncState plain = open_map(without_game, parts);
    // Without a game folder the bales come from a built-in list, where spray types would be
    // refused.
    const std::string bales = cached(plain, own_list_file(plain, DocKind::Bales).value());
    EXPECT_TRUE(bales.starts_with(std::string(kOwnListsHeader) +
                                  "<map>\n    <bales>\n        <bale filename=\"$data/objects/"
                                  "bales/roundbales/roundbale125/roundbale125.xml\"/>\n"));
    EXPECT_TRUE(
        bales.ends_with("        <bale filename=\"$data/objects/bales/squarebales/cotton/"
                        "cottonSquarebale488.xml\"/>\n    </bales>\n</map>\n"));
    // The declaration, the opening map and bales tags and their two closing tags take 5 of the 16
    // lines, which leaves 11 for the bales.
    EXPECT_EQ(std::ranges::count(bales, '\n'), 16);
}

Pack silo_pack() {
    Pack pack;
    // This id turns into the folder silo_pack in the moved paths: the prefix goes, letters become
    // small and the blank becomes an underscore.
    pack.id = "FS25_Silo Pack";
    Item silo;
    silo.key = "store:silo";
    silo.files = {"items/silo/silo.xml", "items/silo/silo.i3d"};
    pack.items.push_back(silo);
    return pack;
}

TEST(AddChildEntry, AddsAnEntryOnceWithItsReferencesMoved) {
    TempDir dir;
    ContentMap parts;
    parts.store_list = "    <storeItem xmlFilename=\"items/tractor/tractor.xml\"/>";
    SyncState state = open_map(dir, parts, silo_pack());
    // An empty parent path means the entry goes directly under the root element.
    const std::vector<Step> parent;
    const std::vector<std::string> ids = {"xmlFilename"};
    const std::string entry = "<storeItem xmlFilename=\"items/silo/silo.xml\"/>";

    EXPECT_TRUE(add_child_entry(state, DocKind::Store, parent, entry, ids, std::nullopt).value());
    // The same entry is passed with its unmoved path, while the list now holds the moved one. It
    // still counts as present, so identity has to take the move into account.
    EXPECT_FALSE(add_child_entry(state, DocKind::Store, parent, entry, ids, std::nullopt).value());
    EXPECT_EQ(cached(state, dir / "maps/config/storeItems.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<storeItems>\n"
              "    <storeItem xmlFilename=\"items/tractor/tractor.xml\"/>\n"
              "    <storeItem xmlFilename=\"maps/synced/silo_pack/items/silo/silo.xml\"/>\n"
              "</storeItems>\n");
    EXPECT_TRUE(state.notes.empty());
}

TEST(AddChildEntry, MatchesIdentityIgnoringCaseBlanksAndBackslashesOfTheList) {
    struct Case {
        const char* entry;
        std::vector<std::string> ids;
        bool added;
    };
    // Each case is compared with the one listed entry, name " Wheat " and hud "A\B.png". All named
    // attributes must match: wheat equals " Wheat " once case and outer blanks are ignored, but
    // adding title to the identity makes the entry new, because the listed one has no title.
    // Backslashes are evened out on the list's side only, so a/b.png matches and a\b.png does not.
    const Case cases[] = {
        {"<fillType name=\"wheat\"/>", {"name"}, false},
        {"<fillType name=\"OATS\"/>", {"name"}, true},
        {"<fillType name=\"WHEAT\"/>", {}, true},  // no identity: always added
        {"<fillType name=\"WHEAT\" title=\"x\"/>", {"name", "title"}, true},
        {"<fillType name=\"WHEAT\" hud=\"a/b.png\"/>", {"name", "hud"}, false},
        {"<fillType name=\"WHEAT\" hud=\"a\\b.png\"/>", {"name", "hud"}, true},  // the entry's own "\" stay
        {"<fruitType name=\"WHEAT\"/>", {"name"}, true},                         // another tag
    };
    for (const Case& c : cases) {
        TempDir dir;
        ContentMap parts;
        parts.fill_types = "        <fillType name=\" Wheat \" hud=\"A\\B.png\"/>";
        SyncState state = open_map(dir, parts);
        const auto list = dir / "maps/config/fillTypes.xml";
        const std::string before = test::read_bytes(list);
        auto added = add_child_entry(state, DocKind::Fill, {Step("fillTypes")}, c.entry, c.ids, std::nullopt);
        // The result is tested for success first; the bool inside it then tells whether an entry
        // was added. False is a normal outcome, not an error.
        ASSERT_TRUE(added) << c.entry << ": " << error_text(added);
        EXPECT_EQ(*added, c.added) << c.entry;
        // An added entry stands on its own line just before the closing fillTypes tag, with the
        // rest of the file unchanged. Otherwise the text must equal the file as written.
        const std::string expected = c.added ? fmt::format("{}        {}\n    </fillTypes>\n</map>\n",
                                                           before.substr(0, before.find("    </fillTypes>")), c.entry)
                                             : before;
        EXPECT_EQ(cached(state, list), expected) << c.entry;
    }
}

TEST(AddChildEntry, CreatesMissingLevelsOfTheParentPath) {
    TempDir dir;
    SyncState state = open_map(dir, ContentMap{});
    // The new tree copy already has treeTypes but no group, so the second step is created with
    // name="fir" as its attribute. Each level adds four blanks, which puts the entry at twelve.
    EXPECT_TRUE(add_child_entry(state, DocKind::Trees, {Step("treeTypes"), Step("group", "name", "fir")},
                                "<treeType name=\"FIR2\"/>", {"name"}, std::nullopt)
                    .value());
    EXPECT_EQ(cached(state, dir / "maps/treeTypes.xml"), std::string(kOwnListsHeader) +
                                                             "<map>\n    <treeTypes>\n        <group name=\"fir\">\n"
                                                             "            <treeType name=\"FIR2\"/>\n        </group>\n"
                                                             "    </treeTypes>\n</map>\n");
}

// Differs from calling own_list_file for the shop list, which would make maps/storeItems.xml and
// point map.xml at it.
TEST(AddChildEntry, StoreItemsOfAMapWithoutAShopListGoIntoModDesc) {
    TempDir dir;
    ContentMap parts;
    SyncState state = open_map(dir, parts, silo_pack());
    const std::vector<std::string> ids = {"xmlFilename"};
    EXPECT_TRUE(add_child_entry(state, DocKind::Store, {}, "<storeItem xmlFilename=\"items/silo/silo.xml\"/>", ids,
                                std::nullopt)
                    .value());
    // The repeated call must look in modDesc.xml too, or the item would be listed twice.
    EXPECT_FALSE(add_child_entry(state, DocKind::Store, {}, "<storeItem xmlFilename=\"items/silo/silo.xml\"/>", ids,
                                 std::nullopt)
                     .value());
    const std::string desc = cached(state, dir / "modDesc.xml");
    EXPECT_NE(
        desc.find("    <storeItems>\n        <storeItem xmlFilename=\"maps/synced/silo_pack/items/silo/silo.xml\"/>\n"
                  "    </storeItems>\n</modDesc>\n"),
        std::string::npos)
        << desc;
    EXPECT_EQ(state.notes, std::set<std::string>{
                               "The map uses the game's shop list, so the new shop items were listed in modDesc.xml."});
    // Because modDesc.xml takes the items, map.xml needs no new reference and never enters the
    // cache.
    EXPECT_FALSE(state.cache.texts.contains(state.docs.map_xml));
}

// The last argument names a list that must already exist. If it is missing the call returns false
// without an error, where nullopt would let copies and parent levels be created, as in the tests
// above.
TEST(AddChildEntry, AddsNothingWhereTheRequiredListIsMissing) {
    TempDir dir;
    ContentMap parts;
    parts.fill_types = "        <fillType name=\"WHEAT\"/>";
    SyncState state = open_map(dir, parts);
    // No fruit list of its own: no copy is made for it.
    EXPECT_FALSE(add_child_entry(state, DocKind::Fruit, {Step("fruitTypes")}, "<fruitType name=\"OATS\"/>", {"name"},
                                 "fruitTypes")
                     .value());
    // A fill list without fill-type categories.
    EXPECT_FALSE(add_child_entry(state, DocKind::Fill, {Step("fillTypeCategories")}, "<fillTypeCategory name=\"X\"/>",
                                 {"name"}, "fillTypeCategories")
                     .value());
    EXPECT_TRUE(state.own_copies.empty());
    EXPECT_TRUE(state.notes.empty());
    for (const auto& [path, text] : state.cache.texts) EXPECT_EQ(state.cache.first_reads.at(path), text) << path;
}

TEST(AddChildEntry, PassesOnParseFailuresNamingTheDocument) {
    TempDir dir;
    ContentMap parts;
    parts.fill_types = "        <fillType name=\"WHEAT\"/>";
    // Puts text with unclosed tags where the fill list is expected, so reading that list fails.
    parts.files.emplace_back("maps/config/fillTypes.xml", "<map><fillTypes>");
    SyncState state = open_map(dir, parts);
    EXPECT_TRUE(error_text(add_child_entry(state, DocKind::Fill, {}, "<fillType name=\"OATS\"/>", {}, std::nullopt))
                    .starts_with("XML: maps/config/fillTypes.xml: "));
    // Here the list and the entry are both malformed, and the error names the snippet, so a bad
    // entry is reported ahead of a bad list.
    EXPECT_TRUE(error_text(add_child_entry(state, DocKind::Fill, {}, "<fillType", {}, std::nullopt))
                    .starts_with("XML: snippet: "));
}

}  // namespace
}  // namespace vrn
