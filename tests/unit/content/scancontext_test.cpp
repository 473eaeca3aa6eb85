/*
 * Opens scan contexts over a small map on disk and checks which files an item takes along. The
 * fixture writes and locates the map before each test; a test then opens a context, turns paths
 * into index positions with pos() and hands these to new_item, which follows references from file
 * to file. A context keeps the item files it has read, so extra files have to be written before
 * context(), and a change on disk needs a new one. The two table tests at the end work on strings
 * alone.
 */
#include "core/content/scancontext.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/maps/library_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

constexpr std::string_view kScanMapXml = R"(<map>
    <filename>maps/map.i3d</filename>
    <fruitTypes filename="maps/config/fruitTypes.xml"/>
    <fillTypes filename="maps/config/fillTypes.xml"/>
</map>
)";

// A map whose items refer to each other, to its own lists, to game files and to other mods.
class ScanContextTest : public ::testing::Test {
protected:
    TempDir dir;
    MapFiles map;
    GameEnv env;

    // a.xml and b.i3d refer to each other, so following references has to cope with a cycle. b.i3d
    // asks for tex.png while the folder holds tex.dds. A failed ASSERT in SetUp keeps the test
    // body from running, so the tests can rely on `map`.
    void SetUp() override {
        test::write_tree(
            dir.path(),
            {{"maps/map.xml", kScanMapXml},
             {"maps/map.i3d", "<i3D name=\"map\"><Files/><Scene/></i3D>\n"},
             {"maps/config/fruitTypes.xml", "<map><fruitTypes/></map>"},
             {"maps/config/fillTypes.xml", "<map><fillTypes/></map>"},
             {"items/a.xml",
              "<vehicle><base filename=\"b.i3d\"/><!-- <x file=\"hidden.dds\"/> -->"
              "<own file=\"../maps/config/fruitTypes.xml\"/><game file=\"$data/shared/x.dds\"/>"
              "<other file=\"$moddir$OtherMod/parts/x.i3d\"/>"
              "<self file=\"$moddir$mymap/items/c.dds\"/>"
              "<more file=\"$moddir$AnotherMod/y.xml\"/><again file=\"$moddir$OtherMod/z.dds\"/>"
              "</vehicle>"},
             {"items/b.i3d", "<i3D><Files><File filename=\"tex.png\"/><File filename=\"a.xml\"/></Files></i3D>"},
             {"items/b.i3d.shapes", "shapes"},
             {"items/tex.dds", "dds-bytes"},
             {"items/c.dds", "c"},
             {"items/hidden.dds", "h"},
             {"items/scripted.xml", "<vehicle><script file=\"logic.LUA\"/></vehicle>"},
             {"items/logic.LUA", "print('x')"},
             {"items/prefix.xml", "<x filenamePrefix=\"items/pre_\"/>"},
             {"items/pre_1.xml", "<y/>"},
             {"items/mapref.xml", "<x file=\"maps/map.xml\"/>"}});
        test::write_bytes(dir / "modDesc.xml", test::lib_moddesc("My Map"));
        auto located = locate_map_files(dir.path(), std::nullopt, std::nullopt);
        ASSERT_TRUE(located) << located.error().message();
        map = *located;
        // Makes $moddir$mymap in a.xml a reference to this map itself, although the letter case
        // differs; OtherMod and AnotherMod stay foreign.
        env.mod_name = "MyMap";
    }

    ScanContext context() {
        auto ctx = open_scan_context(map, env);
        EXPECT_TRUE(ctx) << ctx.error().message();
        return std::move(*ctx);
    }

    // Looks the path up as given in an index by lower-case path, so callers pass lower case. The
    // position belongs to the context it came from.
    static std::size_t pos(const ScanContext& ctx, std::string_view path) {
        auto it = ctx.index.by_lower.find(std::string(path));
        EXPECT_NE(it, ctx.index.by_lower.end()) << path;
        return it->second;
    }

    static std::vector<std::string> owned(const ScanContext& ctx) {
        std::vector<std::string> out;
        for (std::size_t p : ctx.owned_files) out.push_back(ctx.index.files[p].path);
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(ScanContextTest, TheMapsOwnFilesAreOwned) {
    ScanContext ctx = context();
    EXPECT_EQ(owned(ctx), (std::vector<std::string>{"maps/config/fillTypes.xml", "maps/config/fruitTypes.xml",
                                                    "maps/map.i3d", "maps/map.xml", "modDesc.xml"}));
    // A path outside the map or not listed changes nothing.
    mark_owned_file(ctx, dir.path().parent_path() / "elsewhere.xml");
    mark_owned_file(ctx, dir / "items/none.xml");
    EXPECT_EQ(ctx.owned_files.size(), 5u);
}

TEST_F(ScanContextTest, NewItemTakesTheClosureOfItsStartFiles) {
    ScanContext ctx = context();
    const std::size_t a = pos(ctx, "items/a.xml");
    // The start file is passed twice and counted once. From a.xml the walk reaches b.i3d and,
    // through $moddir$mymap, c.dds; b.i3d brings its .shapes and, for tex.png, the stored tex.dds.
    const Item item = new_item(ctx, "vehicle", "a", {a, a});
    EXPECT_EQ(item.key, "vehicle:a");
    EXPECT_EQ(item.kind, "vehicle");
    EXPECT_EQ(item.name, "a");
    // The i3d's companion comes along, the owned list and the commented-out file do not, and the
    // i3d's reference back to a.xml adds nothing twice.
    EXPECT_EQ(item.files, (std::vector<std::string>{"items/a.xml", "items/b.i3d", "items/b.i3d.shapes", "items/c.dds",
                                                    "items/tex.dds"}));
    std::uint64_t bytes = 0;
    for (const std::string& f : item.files) bytes += std::filesystem::file_size(dir / f);
    EXPECT_EQ(item.bytes, bytes);
    // OtherMod is referred to twice but listed once, the names are sorted, and the map's own mod
    // is absent.
    EXPECT_EQ(item.needs_mods, (std::vector<std::string>{"AnotherMod", "OtherMod"}));
    EXPECT_FALSE(item.blocked);
    // Comparing the whole item shows that new_item leaves the remaining fields at their empty
    // values.
    EXPECT_EQ(item, (Item{item.key,
                          item.kind,
                          item.name,
                          "",
                          "",
                          "",
                          item.files,
                          item.bytes,
                          {},
                          {},
                          std::nullopt,
                          {},
                          {},
                          std::nullopt,
                          item.needs_mods,
                          false,
                          std::nullopt}));

    // Two items from the same start files share them.
    EXPECT_EQ(new_item(ctx, "store", "again", {pos(ctx, "items/b.i3d")}).files, item.files);
}

TEST_F(ScanContextTest, ScriptsBlockPrefixesPullNothingOwnedStartsGiveNothing) {
    ScanContext ctx = context();
    // The capital extension still counts as a script. The script stays in the file list, and
    // `blocked` holds the reason apart from it.
    const Item scripted = new_item(ctx, "vehicle", "scripted", {pos(ctx, "items/scripted.xml")});
    EXPECT_EQ(scripted.files, (std::vector<std::string>{"items/logic.LUA", "items/scripted.xml"}));
    EXPECT_EQ(scripted.blocked, "It runs scripts of its original map, which cannot be moved on their own.");

    // items/pre_1.xml would fit the prefix, yet a prefix does not count as a reference to a file
    // and brings nothing in.
    EXPECT_EQ(new_item(ctx, "store", "prefix", {pos(ctx, "items/prefix.xml")}).files,
              (std::vector<std::string>{"items/prefix.xml"}));

    // mapref.xml names maps/map.xml, which the map owns, so the walk stops there.
    const Item owned_only = new_item(ctx, "store", "", {pos(ctx, "items/mapref.xml")});
    EXPECT_EQ(owned_only.files, (std::vector<std::string>{"items/mapref.xml"}));
    // Started from an owned file, the item comes back empty, with a key made of the kind, a colon
    // and the empty name.
    const Item nothing = new_item(ctx, "store", "", {pos(ctx, "maps/map.xml")});
    EXPECT_TRUE(nothing.files.empty());
    EXPECT_EQ(nothing.bytes, 0u);
    EXPECT_EQ(nothing.key, "store:");
}

TEST_F(ScanContextTest, FoliageDistanceTexturesComeFromTheirFolder) {
    // As the game's foliage files write it: the layer names a folder, not its textures.
    test::write_tree(
        dir.path(),
        {{"foliage/canola/canola.xml",
          "<foliageType><fruitType name=\"canola\"/>"
          "<foliageLayer name=\"canola\" shapeSource=\"canola.i3d\" distanceTexturePath=\"distance\">"
          "<foliageState name=\"green\" distanceTexture=\"stage1.png\"/></foliageLayer></foliageType>"},
         {"foliage/canola/canola.i3d", "<i3D/>"},
         {"foliage/canola/distance/canola_diffuse.png", "d"},
         {"foliage/canola/distance/canola_distance_normal.dds", "n"},
         {"foliage/canola/distance/CANOLA_distance_height.dds", "h"},
         {"foliage/canola/distance/stage1.dds", "s"},
         {"foliage/canola/distance/wheat_diffuse.png", "w"},
         {"foliage/canola/distance/old/canola_diffuse.png", "o"},
         {"foliage/canola/canola_unused.png", "u"},
         // A layer without a name, its folder beside its own: the files named after its XML.
         {"foliage/rape/rape.xml",
          "<foliageType><foliageLayer distanceTexturePath=\"..\\shared\\distance\"/></foliageType>"},
         {"foliage/shared/distance/rape_diffuse.dds", "r"},
         {"foliage/shared/distance/canola_diffuse.dds", "c"},
         // The game's folder holds no files of the map.
         {"foliage/game/game.xml",
          "<foliageType><foliageLayer name=\"game\" distanceTexturePath=\"$data/foliage/game/distance\"/></foliageType>"},
         {"foliage/game/distance/game_diffuse.dds", "g"}});
    ScanContext ctx = context();
    // Files directly in the layer's texture folder are taken when their names begin with the
    // layer's name in any letter case; stage1.dds comes from the state's distanceTexture, with
    // .dds in place of .png. That leaves out wheat_diffuse.png, the old subfolder and
    // canola_unused.png, which lies beside the folder.
    EXPECT_EQ(new_item(ctx, "crop", "CANOLA", {pos(ctx, "foliage/canola/canola.xml")}).files,
              (std::vector<std::string>{
                  "foliage/canola/canola.i3d", "foliage/canola/canola.xml",
                  "foliage/canola/distance/CANOLA_distance_height.dds", "foliage/canola/distance/canola_diffuse.png",
                  "foliage/canola/distance/canola_distance_normal.dds", "foliage/canola/distance/stage1.dds"}));
    // The path is resolved from the XML's own folder, with backslashes accepted: foliage/rape plus
    // ..\shared\distance gives foliage/shared/distance. canola_diffuse.dds lies there too but does
    // not begin with rape.
    EXPECT_EQ(new_item(ctx, "foliage", "rape", {pos(ctx, "foliage/rape/rape.xml")}).files,
              (std::vector<std::string>{"foliage/rape/rape.xml", "foliage/shared/distance/rape_diffuse.dds"}));
    // The map has a folder with the same path as the one below $data, and it must not be mistaken
    // for it.
    EXPECT_EQ(new_item(ctx, "foliage", "game", {pos(ctx, "foliage/game/game.xml")}).files,
              (std::vector<std::string>{"foliage/game/game.xml"}));
}

TEST_F(ScanContextTest, EachFileIsReadOncePerScan) {
    ScanContext ctx = context();
    const std::size_t a = pos(ctx, "items/a.xml");
    const auto first = new_item(ctx, "vehicle", "a", {a}).files;
    // A change on disk after the first read is not seen by the same scan.
    test::write_bytes(dir / "items/a.xml", "<vehicle/>");
    EXPECT_EQ(new_item(ctx, "vehicle", "a", {a}).files, first);
    ScanContext fresh = context();
    EXPECT_EQ(new_item(fresh, "vehicle", "a", {pos(fresh, "items/a.xml")}).files,
              (std::vector<std::string>{"items/a.xml"}));
}

TEST_F(ScanContextTest, ListDocsAndReferences) {
    ScanContext ctx = context();
    auto fruit = read_list_doc(ctx, DocKind::Fruit);
    ASSERT_TRUE(fruit);
    EXPECT_EQ(fruit->name, "maps/config/fruitTypes.xml");
    EXPECT_TRUE(parse_list_doc(*fruit));
    EXPECT_FALSE(read_list_doc(ctx, DocKind::Bales));

    // Reading and parsing are separate steps: the cut-off list is read without error and fails in
    // parse_list_doc. Once the file is removed the reading fails too, although this context has
    // read it before, so lists are not kept in the way item files are.
    test::write_bytes(dir / "maps/config/fillTypes.xml", "<map><fillTypes>");
    auto fill = read_list_doc(ctx, DocKind::Fill);
    ASSERT_TRUE(fill);
    EXPECT_FALSE(parse_list_doc(*fill));
    std::filesystem::remove(dir / "maps/config/fillTypes.xml");
    EXPECT_FALSE(read_list_doc(ctx, DocKind::Fill));

    // The reference is looked up from the folder of the file that holds it, items/, and the stored
    // .dds stands in for .png.
    EXPECT_EQ(listed_reference_index(ctx, "tex.png", "items/b.i3d"), pos(ctx, "items/tex.dds"));
    EXPECT_FALSE(listed_reference_index(ctx, "$data/x.dds", "items/a.xml"));
    EXPECT_FALSE(listed_reference_index(ctx, "missing.dds", "items/a.xml"));
    // items/x.xml does not exist; just its folder matters here. The result keeps repeats, c.dds
    // twice, so a caller that wants distinct files has to drop them.
    EXPECT_EQ(referenced_files(ctx, "<a f=\"c.dds\"/><b filenamePrefix=\"pre_\"/><c f=\"c.dds\"/>", "items/x.xml"),
              (std::vector<std::size_t>{pos(ctx, "items/c.dds"), pos(ctx, "items/c.dds")}));
}

TEST(OwnReference, TrimsAndRefusesGamePaths) {
    // No path means the value does not name one of the map's files: it starts with $data or
    // $moddir$ after trimming, or is blank. Otherwise outer spaces go and backslashes become
    // slashes, but dot parts stay, so ./a/../b.xml comes back unchanged.
    const struct {
        std::string_view value;
        std::optional<std::string> path;
    } cases[] = {
        {"  $data/fillTypes/x.dds", std::nullopt},
        {"$moddir$x/a.xml", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {" maps\\items\\a.xml ", "maps/items/a.xml"},
        {"./a/../b.xml", "./a/../b.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(own_reference(c.value), c.path) << c.value;
}

TEST(NormalizeRefKey, FindsTheItemFileAReferenceNames) {
    const std::vector<std::string> files{"items/Hud_Corn.dds", "items/a.xml", "items/b.png"};
    // The key is the spelling in the item's list, not in the reference. Spaces, slashes and letter
    // case are evened out, .png and .dds stand for one another in both directions, and dot parts
    // are resolved: items/sub/../a.xml finds items/a.xml. A path that climbs out, as ../a.xml
    // does, finds nothing.
    const struct {
        std::string_view reference;
        std::optional<std::string> key;
    } cases[] = {
        {" items\\hud_corn.png ", "items/Hud_Corn.dds"},
        {"items/sub/../a.xml", "items/a.xml"},
        {"items/b.png", "items/b.png"},
        {"items/b.dds", "items/b.png"},
        {"../a.xml", std::nullopt},
        {"items/c.xml", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_ref_key(files, c.reference), c.key) << c.reference;
}

}  // namespace
}  // namespace vrn
