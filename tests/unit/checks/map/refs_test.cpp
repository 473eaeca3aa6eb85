/*
 * Tests the helpers that turn a reference written in a mod's files into a path, and those that
 * read names and texts out of map files. The two resolver tests use made-up absolute folders and
 * need nothing on disk. The picture and foliage tests build a small tree in a temporary folder,
 * because their answers depend on which files exist there. A result without a value means that the
 * reference leads nowhere usable.
 */
#include "core/checks/map/refs.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

TEST(MapCheckRefsTest, ModReferencesResolveAsTheGameResolvesThem) {
    const fs::path mod = "/maps/mod";
    GameEnv with_game;
    with_game.game_dir = "/game";
    struct Case {
        const char* reference;
        bool game_known;
        std::optional<fs::path> expected;
    };
    // Outer blanks and the slashes' direction do not matter, and a path without a prefix starts at
    // the mod folder. $moddir$ must be followed by a slash: "$moddir$OtherMod/x.xml" gives nothing
    // instead of a path inside this mod.
    const Case cases[] = {
        {"  $moddir$/maps/icon.png ", false, mod / "maps/icon.png"},
        {"$mapdir$\\maps\\icon.png", false, mod / "maps/icon.png"},
        {"$moddir$OtherMod/x.xml", false, std::nullopt},
        {"$data/maps/map.xml", true, fs::path("/game/data/maps/map.xml")},
        {"$data/maps/map.xml", false, std::nullopt},
        {"$other/x", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"maps/map.xml", false, mod / "maps/map.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // A default GameEnv has no game_dir, so the same $data reference resolves to
        // /game/data/maps/map.xml in one case and to nothing in the other.
        EXPECT_EQ(resolve_mod_ref(mod, c.game_known ? with_game : GameEnv{}, c.reference), c.expected);
    }
}

TEST(MapCheckRefsTest, LocalReferencesStayInsideTheModFolder) {
    const fs::path mod = "/maps/mod";
    struct Case {
        const char* reference;
        std::optional<fs::path> expected;
    };
    // "maps/../../other/x.xml" goes down one folder and up two, ending at /maps/other/x.xml beside
    // the mod, so it is turned down. So is a prefix with no path after it, which would name the
    // mod folder itself.
    const Case cases[] = {
        {"$moddir$/maps/vehicles.xml", mod / "maps/vehicles.xml"},
        {" maps\\items.xml ", mod / "maps/items.xml"},
        {"maps/../../other/x.xml", std::nullopt},
        {"$data/maps/vehicles.xml", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"$moddir$/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resolve_local_ref(mod, c.reference), c.expected);
    }
}

TEST(MapCheckRefsTest, APictureCountsWhenItsDdsTwinIsThere) {
    test::TempDir dir;
    dir.write("icon.dds", "DDS ");
    dir.write("plain.xml", "<a/>");
    // A folder with a picture's name: existing under that name is not enough, the path has to lead
    // to a file.
    fs::create_directories(dir / "folder.png");
    EXPECT_TRUE(file_or_dds_exists(dir / "icon.png"));
    EXPECT_TRUE(file_or_dds_exists(dir / "icon"));
    EXPECT_TRUE(file_or_dds_exists(dir / "plain.xml"));
    EXPECT_FALSE(file_or_dds_exists(dir / "folder.png"));
    EXPECT_FALSE(file_or_dds_exists(dir / "other.png"));
    // The second path takes a detour through folder.png, so comparing the two as text would call
    // them different.
    EXPECT_TRUE(same_file(dir / "plain.xml", dir / "folder.png/../plain.xml"));
    EXPECT_FALSE(same_file(dir / "plain.xml", dir / "gone.xml"));
}

TEST(MapCheckRefsTest, ElementTextsArePerLanguageOrWrittenOnce) {
    struct Case {
        const char* xml;
        std::vector<ElementText> expected;
    };
    // An empty language stands for a text written once, straight in the element. Texts are trimmed
    // and empty language elements are dropped, so a title holding only <en/> gives an empty list.
    const Case cases[] = {
        {"<title><en> Farm </en><de>Hof</de><fr/></title>", {{"en", "Farm"}, {"de", "Hof"}}},
        {"<title>  Farm  </title>", {{"", "Farm"}}},
        {"<title><![CDATA[Farm & Co]]></title>", {{"", "Farm & Co"}}},
        {"<title>  <en/> </title>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto doc = parse_xml(c.xml, "test");
        ASSERT_TRUE(doc);
        EXPECT_EQ(element_texts(doc->root()), c.expected);
    }
    EXPECT_EQ(first_n_names({"a", "b", "c"}, 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first_n_names({"a"}, 6), std::vector<std::string>{"a"});
}

TEST(MapCheckRefsTest, FoliageTypesOfTheMapI3dWithTheirFiles) {
    test::TempDir dir;
    MapFiles files;
    files.mod_dir = dir / "mod";
    // File 1 is relative to the folder of the i3d, so it ends up under mod/maps and not under mod.
    // A type without a name is left out. A type whose file cannot be resolved (3) or whose id no
    // File has (9) stays in the list without a path.
    files.map_i3d = dir.write("mod/maps/map.i3d", R"(<i3D><Files>
        <File fileId="1" filename="foliage\wheat\wheat.xml"/>
        <File fileId="2" filename="$data/foliage/barley/barley.xml"/>
        <File fileId="3" filename="$other/x.xml"/></Files>
        <Layers><FoliageType name="wheat" foliageXmlId="1"/><FoliageType foliageXmlId="1"/>
        <FoliageType name="barley" foliageXmlId="2"/><FoliageType name="odd" foliageXmlId="3"/>
        <FoliageType name="lost" foliageXmlId="9"/></Layers></i3D>)");
    GameEnv env;
    env.game_dir = dir / "game";
    const std::vector<I3dFoliageType> expected = {
        {"wheat", dir / "mod/maps/foliage/wheat/wheat.xml"},
        {"barley", dir / "game/data/foliage/barley/barley.xml"},
        {"odd", std::nullopt},
        {"lost", std::nullopt},
    };
    EXPECT_EQ(read_i3d_foliage_types(files, env), expected);
    files.map_i3d = dir / "mod/maps/gone.i3d";
    EXPECT_TRUE(read_i3d_foliage_types(files, env).empty());
}

}  // namespace
}  // namespace vrn
