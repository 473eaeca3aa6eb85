/*
 * Scans the fill types of small generated maps and checks which become items and what their
 * titles, groups, details and files are. A type is new when the base names do not hold it; those
 * come from the game's own list if there is one, else from a built-in set of crops. The fixture's
 * scan writes the map, opens a context, loads the lists and calls scan_fill_items with empty food,
 * map.xml and store inputs, since edits are tested elsewhere. The last tests cover damaged lists
 * and the built-in set.
 */
#include "core/content/scan/fillitems.hpp"

#include <gtest/gtest.h>

#include "support/content/content_scan_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ContentMap;

// Scans the fill types of a generated map, with or without a game folder.
class FillItemsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Kept apart from the map folder. It stays empty until a test calls write_fake_game, so a game
    // folder without a list can be tested as well.
    test::TempDir game;
    test::LocatedContentMap located;
    std::optional<ScanContext> ctx;
    FillDocs docs;
    NameSet map_names;
    std::vector<ClaimedPallet> claimed;

    // May be called more than once in a test: it writes the map again and replaces the context,
    // lists and names, so a change in the game folder between two calls takes effect.
    std::vector<Item> scan(const ContentMap& parts, bool with_game = false) {
        test::write_content_map(dir.path(), parts);
        located = test::locate_content_map(dir.path(), with_game ? std::optional(game.path()) : std::nullopt);
        auto opened = open_scan_context(located.files, located.env);
        EXPECT_TRUE(opened) << opened.error().message();
        ctx.emplace(std::move(*opened));
        auto loaded = load_fill_docs(*ctx);
        EXPECT_TRUE(loaded) << loaded.error().message();
        docs = std::move(*loaded);
        map_names = map_fill_names(docs);
        // Stand for a map without animal food, map.xml entries or store items. Being static, they
        // outlive each call.
        static const std::optional<LoadedList> no_food;
        static const MapXml no_map_xml{};
        static const StoreEntries no_entries;
        const FillEditInputs inputs{docs, no_food, no_map_xml, map_names, no_entries};
        return scan_fill_items(*ctx, base_fill_names(located.env), inputs, claimed);
    }
};

// The kind is not a field because it must be "fill" for each item here.
struct Expected {
    std::string key;
    std::string title;
    std::string group;
    std::string detail;
    std::vector<std::string> files;
};

// The groups show the rule at work: CHEESE has a price and a pallet, MILKPOWDER has neither but is
// in the PRODUCT category, and ELDERBERRY has none of these and stays a material.
TEST_F(FillItemsTest, NewFillTypesBecomeItemsWithTitlesGroupsDetailsAndFiles) {
    const std::vector<Item> items = scan(test::sample_content_map());
    const std::vector<Expected> expected = {
        {"fill:CHEESE",
         "$l10n_fillType_cheese",
         "product",
         "price 1.5/l, own pallet",
         {"items/cheesePallet/cheesePallet.xml", "items/cheesePallet/pallet.i3d", "maps/fillTypes/hud_cheese.dds"}},
        {"fill:MILKPOWDER", "Milk powder", "product", "", {}},  // listed in the PRODUCT category
        {"fill:ELDERBERRY", "$l10n_fillType_elderberry", "material", "", {"maps/fillTypes/hud_elderberry.png"}},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(items[i].key, expected[i].key);
        EXPECT_EQ(items[i].kind, "fill");
        EXPECT_EQ(items[i].title, expected[i].title);
        EXPECT_EQ(items[i].group, expected[i].group);
        EXPECT_EQ(items[i].detail, expected[i].detail);
        EXPECT_EQ(items[i].files, expected[i].files);
    }
    // WHEAT is among the map's names although it gives no item: this set holds what the map lists,
    // before base names are taken out.
    EXPECT_EQ(map_names, (NameSet{"WHEAT", "CHEESE", "MILKPOWDER", "ELDERBERRY"}));
}

// The game list has "wheat" in lower case, so its names must be normalised too. MILKPOWDER, an
// item in the test above, now drops out.
TEST_F(FillItemsTest, TheGamesFillTypesAreNotNewContent) {
    test::write_fake_game(game.path(), {"wheat", "MILKPOWDER"});
    const std::vector<Item> items = scan(test::sample_content_map(), true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].key, "fill:CHEESE");
    EXPECT_EQ(items[1].key, "fill:ELDERBERRY");
}

// The game's list replaces the built-in crops and does not add to them. Without it "oat" is a base
// crop and DIESEL is new; with a list of just DIESEL the two swap. The blank name is trimmed to
// nothing and gives the key "fill:" both times.
TEST_F(FillItemsTest, WithoutTheGamesListOnlyTheBaseCropsCount) {
    ContentMap parts;
    parts.fill_types = "<fillType name=\"DIESEL\"/><fillType name=\"oat\"/><fillType name=\"  \"/>";
    const auto keys = [](const std::vector<Item>& items) {
        std::vector<std::string> out;
        for (const Item& item : items) out.push_back(item.key);
        return out;
    };
    EXPECT_EQ(keys(scan(parts, true)), (std::vector<std::string>{"fill:DIESEL", "fill:"}));  // no game list
    test::write_fake_game(game.path(), {"DIESEL"});
    EXPECT_EQ(keys(scan(parts, true)), (std::vector<std::string>{"fill:OAT", "fill:"}));
}

// The spray list is broken from the start and merely comes back empty, while a broken fill list
// makes the whole load fail.
TEST_F(FillItemsTest, AMalformedFillListFailsButTheOptionalListsOnlyGoMissing) {
    ContentMap parts;
    parts.map_xml_extra = "    <sprayTypes filename=\"maps/config/sprayTypes.xml\"/>\n";
    parts.files = {{"maps/config/sprayTypes.xml", "<map><sprayTypes>"}};
    parts.fill_types = "<fillType name=\"X\"/>";
    test::write_content_map(dir.path(), parts);
    located = test::locate_content_map(dir.path());
    auto opened = open_scan_context(located.files, located.env);
    ASSERT_TRUE(opened);
    auto loaded = load_fill_docs(*opened);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->fill.has_value());
    EXPECT_FALSE(loaded->spray.has_value());

    // Overwrites the list under the context already opened. The second load must notice, so the
    // files are read on each load and not when the context is opened. The error names the file
    // relative to the map.
    test::write_bytes(dir / "maps/config/fillTypes.xml", "<map><fillTypes>");
    loaded = load_fill_docs(*opened);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("XML: maps/config/fillTypes.xml: ")) << loaded.error().message();
}

// A default GameEnv names no game folder, which selects the built-in set.
TEST(BaseFillNames, AreTheBaseCropsWithoutAGameFolder) {
    const NameSet names = base_fill_names(GameEnv{});
    EXPECT_EQ(names.size(), 26u);
    EXPECT_TRUE(names.contains("RICELONGGRAIN"));
    EXPECT_FALSE(names.contains("DIESEL"));
}

}  // namespace
}  // namespace vrn
