/*
 * Checks what list_packs reports about a library: each test builds pack folders under a temporary
 * root, lists them and compares the summaries. The cases cover which folders count as packs, how
 * an unreadable pack is shown, the sort order, and the counts and fill types of each item. The
 * second argument is the game folder; without it the packs are listed on their own.
 */
#include "core/content/packs/list.hpp"

#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/content/packs/store.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/links.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::saved_fill_item;
using test::saved_pack;
using test::saved_store_item;
using test::TempDir;
using test::write_saved_pack;

// The folders of the root in the order the directory listing gives them, which the tests cannot
// choose; creating files inside the folders leaves it as it is.
std::vector<std::string> make_folders_in_listing_order(const fs::path& root, std::vector<std::string> names) {
    for (const std::string& name : names) fs::create_directories(root / name);
    std::vector<std::string> order;
    // The standard leaves the order of this iteration unspecified, so it has to be read from the
    // disk rather than assumed.
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        order.push_back(entry.path().filename().string());
    return order;
}

std::vector<std::string> titles(const std::vector<PackSummary>& summaries) {
    std::vector<std::string> out;
    for (const PackSummary& summary : summaries) out.push_back(summary.title);
    return out;
}

TEST(ListPacks, AMissingRootIsAnEmptyLibrary) {
    TempDir dir;
    // The folder is never created, and the result is an empty list, not an error.
    EXPECT_TRUE(list_packs(dir / "foliage", std::nullopt).empty());
}

TEST(ListPacks, PackFoldersOnlyAndDamagedPacksWithTheirMessage) {
    TempDir dir;
    const fs::path root = dir / "foliage";
    // Of the five entries made here two are listed: no_json has no "pack.json", plain is a file,
    // and dotted.pack is passed over although its pack is complete, as its folder name has a dot.
    write_saved_pack(root / "good", saved_pack("stored_elsewhere", "Good", {}));
    write_saved_pack(root / "dotted.pack", saved_pack("dotted", "Dotted", {}));
    test::write_bytes(root / "no_json" / "files" / "a.dds", "abc");
    test::write_bytes(root / "plain", "not a pack");
    test::write_bytes(root / "damaged" / "pack.json", "{ \"id\": ");
    test::write_bytes(root / "damaged" / "files" / "a.dds", "1234567");

    const std::vector<PackSummary> packs = list_packs(root, std::nullopt);
    // The damaged pack has no readable title, so its folder name stands in. Comparing lower-cased
    // text puts "damaged" before "Good"; by plain bytes the capital G would come first.
    ASSERT_EQ(titles(packs), (std::vector<std::string>{"damaged", "Good"}));

    // A pack is always addressed by its folder, whatever its "pack.json" says.
    const PackSummary& good = packs[1];
    EXPECT_EQ(good.id, "good");
    EXPECT_EQ(good.dir, path_display(root / "good"));
    EXPECT_EQ(good.error, std::nullopt);

    const PackSummary& damaged = packs[0];
    EXPECT_EQ(damaged.id, "damaged");
    EXPECT_EQ(damaged.dir, path_display(root / "damaged"));
    // Only the 7 bytes below "files" count; the 8 bytes of the broken "pack.json" do not.
    EXPECT_EQ(damaged.bytes, 7u);
    const auto message = load_pack(root, "damaged");
    ASSERT_FALSE(message);
    ASSERT_TRUE(damaged.error);
    EXPECT_EQ(*damaged.error, message.error().message());
    EXPECT_TRUE(damaged.error->starts_with(path_display(root / "damaged" / "pack.json") + ": ")) << *damaged.error;

    // ordered_json keeps members in the order they were added, whereas the default json type sorts
    // them by key, so the checks of the first and last member need this type.
    const nlohmann::ordered_json damaged_json = damaged;
    const nlohmann::ordered_json good_json = good;
    EXPECT_EQ(damaged_json.items().begin().key(), "id");
    EXPECT_EQ(std::prev(damaged_json.end()).key(), "error");
    EXPECT_EQ(damaged_json["error"], *damaged.error);
    EXPECT_TRUE(good_json["error"].is_null());
}

TEST(ListPacks, SortedByLowerCasedTitleWithTiesInListingOrder) {
    // Both titles lower-case to "alpha". Running the pair in both orders rules out a tie broken by
    // the titles themselves, which would give the same order in both rounds.
    const struct {
        std::string first_listed;
        std::string second_listed;
    } ties[] = {{"Alpha", "alpha"}, {"alpha", "Alpha"}};
    for (const auto& tie : ties) {
        TempDir dir;
        const std::vector<std::string> order = make_folders_in_listing_order(dir.path(), {"t1", "t2"});
        write_saved_pack(dir / order[0], saved_pack("x", tie.first_listed, {}));
        write_saved_pack(dir / order[1], saved_pack("x", tie.second_listed, {}));
        // Lower-casing is Unicode's: "Ébène" follows "éa", and both follow every ASCII title.
        write_saved_pack(dir / "b", saved_pack("x", "Ébène", {}));
        write_saved_pack(dir / "c", saved_pack("x", "beta", {}));
        write_saved_pack(dir / "d", saved_pack("x", "éa", {}));
        write_saved_pack(dir / "e", saved_pack("x", "alp", {}));
        // Once lower-cased, both accented titles start with é, and a sorts before b. By raw UTF-8
        // bytes É (C3 89) comes before é (C3 A9), which would put "Ébène" first.
        EXPECT_EQ(titles(list_packs(dir.path(), std::nullopt)),
                  (std::vector<std::string>{"alp", tie.first_listed, tie.second_listed, "beta", "éa", "Ébène"}));
    }
}

TEST(ListPacks, SummariesCountFilesAndBytesAndGiveFillUsesAndPictures) {
    TempDir dir;
    const fs::path root = dir / "foliage";
    const fs::path game = dir / "game";
    test::write_fake_game(game, {"WHEAT", "DIESEL"});
    // The mill needs a fill type that only the pack listed after its own provides.
    const std::vector<std::string> order = make_folders_in_listing_order(root, {"p_one", "p_two"});

    const std::string mill_xml = R"(<placeable type="productionPoint"><productionPoint>
        <input fillType="WHEAT CAKE RYE" fillTypeCategories="GRAIN"/><output fillType="FLOUR"/>
        </productionPoint></placeable>)";
    Pack mill = saved_pack(
        "stored_id", "Mill",
        {saved_store_item("mill", "placeables/mill/mill.xml", {"placeables/mill/store_mill.dds", "shared/wall.dds"}),
         saved_fill_item("FLOUR", {"fill/flour.i3d", "shared/wall.dds"})});
    mill.skipped = {"crop:RYE"};
    write_saved_pack(root / order[0], mill,
                     {{"placeables/mill/mill.xml", mill_xml},
                      {"placeables/mill/store_mill.dds", std::string(10, 'd')},
                      {"shared/wall.dds", std::string(100, 'w')},
                      {"fill/flour.i3d", std::string(20, 'i')},
                      {"leftover.txt", "abc"}});
    // Links below "files" are neither followed nor counted.
    test::write_bytes(dir / "outside" / "big.bin", std::string(1000, 'x'));
    VRN_LINK_OR_SKIP(dir / "outside" / "big.bin", root / order[0] / "files" / "big.bin");
    VRN_LINK_OR_SKIP(dir / "outside", root / order[0] / "files" / "outside");
    write_saved_pack(root / order[1], saved_pack("cakes", "Cakes", {saved_fill_item("CAKE")}));

    const std::vector<PackSummary> packs = list_packs(root, game.string());
    ASSERT_EQ(titles(packs), (std::vector<std::string>{"Cakes", "Mill"}));
    const PackSummary& summary = packs[1];
    EXPECT_EQ(summary.id, order[0]);
    EXPECT_EQ(summary.dir, path_display(root / order[0]));
    EXPECT_EQ(std::tie(summary.source, summary.version, summary.author, summary.created, summary.skipped),
              std::tie(mill.source, mill.version, mill.author, mill.created, mill.skipped));
    // The two items name five files between them, but shared/wall.dds is named twice and counts
    // once; leftover.txt is named by no item.
    EXPECT_EQ(summary.files, 4u);
    // The size comes from what lies on the disk, so the 3 bytes of leftover.txt are in the sum,
    // while the 1000 bytes behind each link are not.
    EXPECT_EQ(summary.bytes, mill_xml.size() + 10 + 100 + 20 + 3);

    ASSERT_EQ(summary.items.size(), 2u);
    const ListEntry& entry = summary.items[0];
    EXPECT_EQ(entry.key, "store:mill");
    EXPECT_EQ(entry.files, 3u);
    // The uses come in the order of the XML, each with its origin: WHEAT from the game, CAKE from
    // another pack given by folder and title, RYE from nowhere, and FLOUR from the mill's own
    // pack. The two flags mark use as input and as output.
    EXPECT_EQ(entry.fills, (std::vector<FillUse>{{"WHEAT", "base", {}, true, false},
                                                 {"CAKE", "library", {{order[1], "Cakes"}}, true, false},
                                                 {"RYE", "missing", {}, true, false},
                                                 {"FLOUR", "pack", {}, false, true}}));
    EXPECT_EQ(entry.fill_cats, std::vector<std::string>{"GRAIN"});
    EXPECT_EQ(entry.icon, "placeables/mill/store_mill.dds");
    EXPECT_EQ(summary.items[1].key, "fill:FLOUR");
    EXPECT_TRUE(summary.items[1].fills.empty());
    EXPECT_EQ(summary.items[1].icon, std::nullopt);
}

}  // namespace
}  // namespace vrn
