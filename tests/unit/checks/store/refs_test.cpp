/*
 * Tests the helpers that turn a written path into a StoreRef, look that file up, and load the name
 * lists of the game and the mod. Paths are first classified from their text alone, by one rule for
 * store entries and another for placements, and only then looked up on disk. The list tests hold
 * on to the difference between a list that could not be read and one that is empty, since a name
 * can only be called unknown when there is a list to compare it with.
 */
#include "core/checks/store/refs.hpp"

#include <gtest/gtest.h>

#include "support/maps/map_tree.hpp"
#include "support/checks/store_map.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// For Mod the path counts from the mod folder and for Game from the game's data folder, without
// "$data/". Internal and Invalid come with an empty path in the cases below.
constexpr auto kMod = StoreRefKind::Mod;
constexpr auto kGame = StoreRefKind::Game;
constexpr auto kInternal = StoreRefKind::Internal;
constexpr auto kInvalid = StoreRefKind::Invalid;

TEST(StoreRefTest, StorePathsAreClassifiedTheWayTheStoreResolvesThem) {
    struct Case {
        const char* text;
        StoreRef expected;
    };
    // Outer spaces go, backslashes become slashes and dot segments are resolved, so
    // "./a//b/../c.xml" ends as "a/c.xml". A path that climbs above its root is Invalid, under
    // $data as well: "vehicles/../../outside.xml" leaves the data folder. The $data prefix is
    // matched in this exact case, and $moddir$ and $mapdir$ mean nothing to this rule.
    const Case cases[] = {
        {"  textures\\store_shed.dds ", {kMod, "textures/store_shed.dds"}},
        {"./a//b/../c.xml", {kMod, "a/c.xml"}},
        {"../c.xml", {kInvalid, ""}},
        {".", {kInvalid, ""}},
        {"/", {kInvalid, ""}},
        {"", {kInvalid, ""}},
        {"$data/vehicles/x.xml", {kGame, "vehicles/x.xml"}},
        {"$data/vehicles/./a/../x.xml", {kGame, "vehicles/x.xml"}},
        {"$data/../outside.xml", {kInvalid, ""}},
        {"$data/vehicles/../../outside.xml", {kInvalid, ""}},
        {"$DATA/vehicles/x.xml", {kInvalid, ""}},
        {"$dataS/x.xml", {kInternal, ""}},
        {"$dataS2/x.xml", {kInternal, ""}},
        {"$moddir$SomeMod/x.xml", {kInvalid, ""}},
        {"$mapdir$/x.xml", {kInvalid, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_store_ref(c.text), c.expected) << c.text;
}

TEST(StoreRefTest, PlacementPathsAcceptTheModAndMapPrefixes) {
    struct Case {
        const char* text;
        // No value means the path has no known prefix at all, which is different from a known
        // prefix with a useless path behind it (Invalid).
        std::optional<StoreRef> expected;
    };
    // $moddir$ and the mod name match in any letter case, so "$MODDIR$MyMod" is the mod "myMod".
    // Another mod's name gives Internal, as its files cannot be looked up here. $data/ keeps its
    // exact case but also works without the dollar sign, and extra slashes after $mapdir$ are
    // dropped.
    const Case cases[] = {
        {"$MODDIR$MyMod/placeables/shed.xml", StoreRef{kMod, "placeables/shed.xml"}},
        {"$moddir$OtherMod/x.xml", StoreRef{kInternal, ""}},
        {"$moddir$/x.xml", StoreRef{kInternal, ""}},
        {"$moddir$myMod", StoreRef{kInvalid, ""}},
        {"$moddir$myMod/../x.xml", StoreRef{kInvalid, ""}},
        {"$mapdir$///maps/x.xml", StoreRef{kMod, "maps/x.xml"}},
        {"$mapdir$/", StoreRef{kInvalid, ""}},
        {"$data/placeables/x.xml", StoreRef{kGame, "placeables/x.xml"}},
        {"data/placeables/x.xml", StoreRef{kGame, "placeables/x.xml"}},
        {"data/../x.xml", StoreRef{kInvalid, ""}},
        {"$DATA/x.xml", StoreRef{kInternal, ""}},
        {"$pdlcdir$dlc/x.xml", StoreRef{kInternal, ""}},
        {"placeables/x.xml", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_placement_ref(c.text, "myMod"), c.expected) << c.text;
}

TEST(StoreRefTest, ExistenceLooksInTheModAndTheGameDataFolder) {
    TempDir dir;
    test::write_tree(dir / "mod", {{"textures/store_shed.dds", "d"}, {"a.xml", "x"}});
    test::write_tree(dir / "game", {{"data/vehicles/x.xml", "x"}, {"outside.xml", "o"}});
    // A folder with a file's name, to show that only a regular file counts as existing.
    fs::create_directories(dir / "mod" / "folder.xml");
    const GameEnv with_game = test::store_env("mod", dir / "game");
    const GameEnv no_game = test::store_env("mod", std::nullopt);
    struct Case {
        StoreRef ref;
        // Whether another picture ending will do: store_shed.png is found through store_shed.dds
        // only when this is true.
        bool alternatives;
        const GameEnv* env;
        bool expected;
    };
    // The answer is false only where the file is known to be absent. Without a game folder, for an
    // Internal path and for "dlcs/", the lookup cannot decide and says true, so nothing is
    // reported on a guess.
    const Case cases[] = {
        {{kMod, "textures/store_shed.png"}, true, &with_game, true},
        {{kMod, "textures/store_shed.png"}, false, &with_game, false},
        {{kMod, "a.xml"}, false, &with_game, true},
        {{kMod, "folder.xml"}, false, &with_game, false},
        {{kGame, "vehicles/x.xml"}, false, &with_game, true},
        {{kGame, "vehicles/gone.xml"}, false, &with_game, false},
        {{kGame, "vehicles/gone.xml"}, false, &no_game, true},
        {{kGame, "dlcs/x.xml"}, false, &with_game, true},
        {{kGame, "vehicles/gone.xml"}, true, &with_game, false},
        {{kInternal, ""}, false, &with_game, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store_ref_exists(dir / "mod", *c.env, c.ref, c.alternatives), c.expected) << c.ref.path;
}

// Names are collected at any depth, trimmed, in file order and with repeats, while an entry
// without a name is skipped: " a ", "b" and "a" give a, b, a. A broken or absent file gives no
// value, but a sound file without entries gives an empty list.
TEST(StoreRefTest, GameListsKeepNestedNamesTrimmedAndTellMissingFromEmpty) {
    TempDir dir;
    const fs::path list =
        dir.write("types.xml", "<t><type name=\" a \"/><g><type name=\"b\"/></g><type/><type name=\"a\"/></t>");
    EXPECT_EQ(read_game_list(list, "type"), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(read_game_list(dir.write("bad.xml", "<t>"), "type"), std::nullopt);
    EXPECT_EQ(read_game_list(dir / "gone.xml", "type"), std::nullopt);
    EXPECT_EQ(read_game_list(dir.write("none.xml", "<t/>"), "type"), std::vector<std::string>{});
}

// The name before the first dot must equal the whole mod name, in any letter case, and only that
// part is cut: "ABC.x.y" leaves "x.y".
TEST(StoreRefTest, OwnModPrefixIsStrippedOnlyForTheWholeModName) {
    EXPECT_EQ(strip_own_mod_prefix("abc", "ABC.x.y"), "x.y");
    EXPECT_EQ(strip_own_mod_prefix("abc", "abcd.x"), std::nullopt);
    EXPECT_EQ(strip_own_mod_prefix("abc", "x"), std::nullopt);
    EXPECT_EQ(strip_own_mod_prefix("abc", ".x"), std::nullopt);
}

TEST(StoreListsTest, GameListsAreReadFromTheSdkFolderAndAbsentWithoutAGameFolder) {
    TempDir dir;
    // With no usable text for this one file, the key "placeable" stays out of the map while the
    // other lists still load.
    test::write_store_sdk(dir / "game", test::store_sdk_with("placeableTypes.xml", ""));
    const StoreGameLists lists = load_store_game_lists(test::store_env("m", dir / "game"));
    EXPECT_EQ(lists.item_types.count("placeable"), 0u);
    EXPECT_EQ(lists.item_types.at("vehicle"), (StoreNameSet{"tractor", "trailer"}));
    EXPECT_EQ(lists.brands, (StoreNameSet{"FENDT", "LIZARD", "NONE"}));
    // Brands, categories and tabs are kept in capitals so that lookups can ignore case; type names
    // keep their own spelling.
    EXPECT_EQ(lists.construction_categories,
              (CategoryTabs{{"BUILDINGS", {"SHEDS", "SILOS"}}, {"PRODUCTION", {"FACTORIES"}}}));
    EXPECT_EQ(lists.brush_types, (StoreNameSet{"fence", "placeable"}));

    test::write_store_sdk(dir / "empty", test::store_sdk_with("placeableTypes.xml", "<placeableTypes/>"));
    // An empty but readable list does get its key, with an empty set behind it.
    EXPECT_EQ(load_store_game_lists(test::store_env("m", dir / "empty")).item_types.at("placeable"), StoreNameSet{});

    const StoreGameLists none = load_store_game_lists(test::store_env("m", std::nullopt));
    EXPECT_TRUE(none.item_types.empty());
    EXPECT_FALSE(none.store_categories || none.brands || none.specializations || none.brush_types ||
                 none.construction_categories);
}

// A mod brand or tab counts only as a direct child with its names filled in, so the nested tab
// "deep" and the tab without a category are left out.
TEST(StoreListsTest, ModListsComeFromTheDirectChildrenOfModDesc) {
    const auto doc = parse_xml(
        "<modDesc><brands><brand name=\"MyBrand\"/><brand/></brands>"
        "<constructionCategories><tab categoryName=\"buildings\" name=\"Barns\"/><tab name=\"x\"/>"
        "<group><tab categoryName=\"deep\" name=\"x\"/></group></constructionCategories>"
        "<vehicleTypes><type name=\"a\"/><type name=\"b\"/></vehicleTypes>"
        "<placeableSpecializations><specialization name=\"Spec \"/></placeableSpecializations>"
        "<extraSourceFiles><other/></extraSourceFiles></modDesc>",
        "modDesc.xml");
    ASSERT_TRUE(doc);
    const StoreModLists lists = collect_store_mod_lists(doc->root(), test::store_env("MyMap", std::nullopt));
    EXPECT_EQ(lists.mod_name, "MyMap");
    EXPECT_EQ(lists.brands, StoreNameSet{"MYBRAND"});
    EXPECT_EQ(lists.construction_tabs, (CategoryTabs{{"BUILDINGS", {"BARNS"}}}));
    EXPECT_EQ(lists.declared_types.at("vehicle").size(), 2u);
    EXPECT_TRUE(lists.declared_types.at("handTool").empty());
    // The space at the end stays: these names are not trimmed, unlike those of read_game_list.
    EXPECT_EQ(lists.declared_specializations.at("placeable"), StoreNameSet{"Spec "});
    // The element is there but holds nothing that counts as a source file, so its mere presence is
    // not enough.
    EXPECT_FALSE(lists.has_extra_source_files);
}

}  // namespace
}  // namespace vrn
