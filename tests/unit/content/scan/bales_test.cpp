/*
 * Checks how the bale list named by a map's bales element is turned into items. Each test writes a
 * small map to a temporary folder, takes a scan context from it and passes that to
 * scan_bale_items, which appends to the caller's vector. An entry that cannot be used is passed
 * over without an error, and so is a map with no list of its own. A list that is not well-formed
 * XML fails the scan.
 */
#include "core/content/scan/bales.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/content/content_step_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

// Only five of the entries become new items besides the spelling variants they cover: the rest are
// nested in a wrapper, point to game data, repeat myBale, name an absent or outside file, have a
// blank or no filename, or give a key already in use.
constexpr std::string_view kBalesList = R"(<map>
    <bales>
        <wrapper><bale filename="maps/bales/wrapped.xml"/></wrapper>
        <bale filename="$data/objects/squareBale/squareBale120.xml"/>
        <bale filename=" maps\bales\myBale.xml ">
            <extra/>
        </bale>
        <bale filename="maps/bales/./sub/../plain.xml"/>
        <bale filename="maps/bales/a.xml.xml"/>
        <bale filename="maps/bales/A.XML"/>
        <bale filename="maps/bales/myBale.xml"/>
        <bale filename="maps/bales/missing.xml"/>
        <bale filename="../outside.xml"/>
        <bale filename="   "/>
        <bale/>
        <bale filename="maps/bales/broken.xml"/>
        <bale filename="maps/bales/scripted.xml"/>
        <bale filename="maps/bales/taken.xml"/>
    </bales>
</map>
)";

// In myBale.xml the names are trimmed and put in upper case, so " straw " counts as STRAW. OAT
// sits inside a group and the last fillType has no name, so neither is read.
const std::vector<test::TreeFile> kBaleFiles = {
    {"maps/bales.xml", kBalesList},
    {"maps/bales/wrapped.xml", "<bale/>"},
    {"maps/bales/myBale.xml",
     "<bale><filename>myBale.i3d</filename><fillTypes><fillType name=\" straw \"/><group><fillType name=\"OAT\"/></group>"
     "<fillType name=\"hay\"/><fillType/></fillTypes></bale>"},
    {"maps/bales/myBale.i3d", "<i3D/>"},
    {"maps/bales/plain.xml", "<bale><fillTypes/></bale>"},
    {"maps/bales/a.xml.xml", "<bale><fillTypes><fillType name=\"HAY\"/><fillType name=\"HAY\"/></fillTypes></bale>"},
    {"maps/bales/A.XML", "<bale/>"},
    {"maps/bales/broken.xml", "<bale><fillTypes>"},
    {"maps/bales/scripted.xml", "<bale><script file=\"bale.lua\"/></bale>"},
    {"maps/bales/bale.lua", "x = 1"},
    {"maps/bales/taken.xml", "<bale/>"},
};

TEST(BaleItems, OwnBalesOfTheListBecomeItems) {
    TempDir dir;
    test::StepMap map(dir.path(), R"(<bales filename="maps/bales.xml"/>)", kBaleFiles);
    ScanContext ctx = map.context();
    Item taken;
    taken.key = "bale:taken";
    std::vector<Item> items{taken};
    // The set lists the fill types that can become dependencies: STRAW is not in it, so myBale
    // shows it in the detail but depends on fill:HAY alone.
    ASSERT_TRUE(scan_bale_items(ctx, {"HAY", "WHEAT"}, items));

    struct Expected {
        std::string_view key, detail;
        std::vector<std::string> files, deps;
        bool blocked;
    };
    // Items follow the order of the list. Every lower-case ".xml" ending is cut from the key, so
    // a.xml.xml gives "a", while A.XML keeps its ending. A bale file that cannot be parsed still
    // gives an item with just that file, repeated fill types stay repeated, and a script joins the
    // files but blocks the item.
    const Expected expected[] = {
        {"bale:taken", "", {}, {}, false},
        {"bale:myBale", "for STRAW, HAY", {"maps/bales/myBale.i3d", "maps/bales/myBale.xml"}, {"fill:HAY"}, false},
        {"bale:plain", "", {"maps/bales/plain.xml"}, {}, false},
        {"bale:a", "for HAY, HAY", {"maps/bales/a.xml.xml"}, {"fill:HAY", "fill:HAY"}, false},
        {"bale:A.XML", "", {"maps/bales/A.XML"}, {}, false},
        {"bale:broken", "", {"maps/bales/broken.xml"}, {}, false},
        {"bale:scripted", "", {"maps/bales/bale.lua", "maps/bales/scripted.xml"}, {}, true},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    // Starts at 1 because the seeded item has no kind, group or edit to compare.
    for (std::size_t i = 1; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE(item.key);
        EXPECT_EQ(item.key, expected[i].key);
        EXPECT_EQ(item.kind, "bale");
        EXPECT_EQ(item.group, "bale");
        EXPECT_EQ(item.title, "");
        EXPECT_EQ(item.detail, expected[i].detail);
        EXPECT_EQ(item.files, expected[i].files);
        EXPECT_EQ(item.deps, expected[i].deps);
        EXPECT_EQ(item.blocked.has_value(), expected[i].blocked);
        ASSERT_EQ(item.edits.size(), 1u);
    }
    // The edit carries the entry exactly as the list writes it, nested content included.
    const auto& edit = std::get<edit::Child>(items[1].edits[0]);
    EXPECT_EQ(edit, (edit::Child{DocKind::Bales,
                                 {Step("bales")},
                                 "<bale filename=\" maps\\bales\\myBale.xml \">\n            <extra/>\n        </bale>",
                                 {"filename"},
                                 std::nullopt}));
    // The path is normalized for the item's files, but the edit keeps the "./sub/../" spelling of
    // the list.
    EXPECT_EQ(std::get<edit::Child>(items[2].edits[0]).xml, R"(<bale filename="maps/bales/./sub/../plain.xml"/>)");
}

TEST(BaleItems, MapsWithoutAnOwnListGiveNothing) {
    // The last two cases supply a bale file that exists, so an empty result can only come from
    // where the entry stands: inline in the map, or under map/x/bales where map/bales is expected.
    const struct {
        std::string_view name, map_body;
        std::vector<test::TreeFile> files;
    } cases[] = {
        {"no bales element", "", {}},
        {"game list", R"(<bales filename="$data/maps/maps_bales.xml"/>)", {}},
        {"inline element without a list",
         R"(<bales><bale filename="maps/b.xml"/></bales>)",
         {{"maps/b.xml", "<bale/>"}}},
        {"bales not under the root",
         R"(<bales filename="maps/bales.xml"/>)",
         {{"maps/bales.xml", R"(<map><x><bales><bale filename="maps/b.xml"/></bales></x></map>)"},
          {"maps/b.xml", "<bale/>"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::StepMap map(dir.path(), c.map_body, c.files);
        ScanContext ctx = map.context();
        std::vector<Item> items;
        EXPECT_TRUE(scan_bale_items(ctx, {}, items));
        EXPECT_TRUE(items.empty());
    }
}

TEST(BaleItems, AMalformedListFailsWithItsName) {
    TempDir dir;
    test::StepMap map(
        dir.path(), R"(<bales filename="maps/bales.xml"/>)",
        {{"maps/bales.xml", "<map><bales><bale filename=\"maps/b.xml\"></bales></map>"}, {"maps/b.xml", "<bale/>"}});
    ScanContext ctx = map.context();
    std::vector<Item> items;
    // Unlike a damaged bale file, a damaged list stops the scan, and the message names the list by
    // its path inside the map.
    auto done = scan_bale_items(ctx, {}, items);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message().starts_with("XML: maps/bales.xml: ")) << done.error().message();
    EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace vrn
