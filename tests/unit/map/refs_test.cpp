/*
 * Checks how file references written in map files become paths. collapse_dot_segments cleans a
 * path as text; resolve_reference and join_reference_path turn a reference into a real path in the
 * map or game folder; normalize_reference instead looks it up in a FileIndex and reports a listed,
 * missing, game or other-mod file. A reference that climbs out of its folder must not yield a path
 * in any of them.
 */
#include "core/map/refs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/maps/map_tree.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_tree;

// Parts are kept as a stack that ".." pops: a, b, c, then c is dropped and d added, giving a/b/d.
// Popping an empty stack gives no result, which differs from "a/..", whose result is an empty
// path. "..." is an ordinary name.
TEST(CollapseDotSegments, DropsEmptyAndDotPartsAndRefusesClimbingOut) {
    struct Case {
        std::string in;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"a//b/./c/../d", "a/b/d"},
        {"a/../..", std::nullopt},
        {"", ""},
        {"/a/b/", "a/b"},
        {"..", std::nullopt},
        {"a/..", ""},
        {"./.", ""},
        {"a/.../b", "a/.../b"},
        {"a\\..\\b", "a\\..\\b"},  // only '/' separates here
    };
    for (const auto& c : cases) EXPECT_EQ(collapse_dot_segments(c.in), c.want) << c.in;
}

// Without a slash the parent is empty and the last part is the whole path; after a trailing slash
// the last part is empty.
TEST(RefPathParts, ParentLastAndColon) {
    EXPECT_EQ(parent_path_part("maps/map.xml"), "maps");
    EXPECT_EQ(parent_path_part("modDesc.xml"), "");
    EXPECT_EQ(parent_path_part("a/b/c.xml"), "a/b");
    EXPECT_EQ(last_path_part("maps/map.xml"), "map.xml");
    EXPECT_EQ(last_path_part("modDesc.xml"), "modDesc.xml");
    EXPECT_EQ(last_path_part("maps/"), "");
    EXPECT_TRUE(contains_colon("C:/x"));
    EXPECT_FALSE(contains_colon("maps/x.xml"));
}

// The game folder is real, while map_dir does not exist, so references into the map resolve
// without the file being there.
struct ResolveReference : ::testing::Test {
    TempDir game;
    fs::path map_dir = "/maps/MyMap";
    GameEnv env{{}, "FS25_MyMap", std::nullopt};

    void SetUp() override {
        // The placeholder file makes the folder data/maps/mapUS exist; data/x.xml is a plain file
        // directly in the data folder.
        write_tree(game.path(), {{"data/maps/mapUS/placeholder", ""}, {"data/x.xml", "<x/>"}});
        env.game_dir = game.path();
    }
};

TEST_F(ResolveReference, ResolvesAgainstTheMapAndTheGameData) {
    const fs::path data = game.path() / "data";
    // The cases hold pointers to environments, so this copy and the fixture's env must live as
    // long as the list.
    GameEnv no_game = env;
    no_game.game_dir.reset();
    struct Case {
        std::string ref;
        const GameEnv* env;
        RefTarget want;
    };
    // A $data reference needs a game folder and an existing first folder below data. Parts found
    // on disk take their spelling from there and the rest stays as written: $data/MAPS/new.xml
    // becomes data/maps/new.xml. $DATA is not accepted as the prefix, but the mod name after
    // $moddir$ matches in either letter case. One leading slash still means the map folder, two
    // mean a network path and are refused.
    const std::vector<Case> cases = {
        {"  $mapdir$/maps/map.xml \t", &env, RefTarget::mod(map_dir / "maps/map.xml")},
        {"$mapdir$maps\\map.xml", &env, RefTarget::mod(map_dir / "maps/map.xml")},
        {"$mapdir$/../x.xml", &env, RefTarget::unresolved()},
        {"$mapdir$", &env, RefTarget::unresolved()},
        {"\u00A0\u3000", &env, RefTarget::unresolved()},
        {"$data/maps/mapUS/map.xml", &no_game, RefTarget::unresolved()},
        {"$data/maps/mapUS/map.xml", &env, RefTarget::game(data / "maps/mapUS/map.xml")},  // need not exist
        {"$data/MAPS/MapUs/PlaceHolder", &env, RefTarget::game(data / "maps/mapUS/placeholder")},
        {"$data/MAPS/new.xml", &env, RefTarget::game(data / "maps/new.xml")},
        {"$data\\maps\\other.xml", &env, RefTarget::game(data / "maps/other.xml")},
        {"$data/", &env, RefTarget::unresolved()},
        {"$data//x", &env, RefTarget::unresolved()},
        {"$data/x.xml", &env, RefTarget::unresolved()},  // a file, not a folder, of the data folder
        {"$data/nothere/x.xml", &env, RefTarget::unresolved()},
        {"$DATA/maps/x.xml", &env, RefTarget::unresolved()},
        {"$data/maps/../../secret.txt", &env, RefTarget::unresolved()},  // may not leave data
        {"$moddir$SomeMod/x.dds", &env, RefTarget::unresolved()},
        {"$moddir$fs25_mymap/x.dds", &env, RefTarget::mod(map_dir / "x.dds")},
        {"$moddir$//FS25_MYMAP/t/../x.dds", &env, RefTarget::mod(map_dir / "x.dds")},
        {"$moddir$FS25_MyMap", &env, RefTarget::unresolved()},
        {"$other$/x.dds", &env, RefTarget::unresolved()},
        {"C:/textures/a.dds", &env, RefTarget::unresolved()},
        {"https://example.com/a.dds", &env, RefTarget::unresolved()},
        {"//server/share/a.dds", &env, RefTarget::unresolved()},
        {"\\\\server\\share\\a.dds", &env, RefTarget::unresolved()},
        {"textures:a.dds", &env, RefTarget::unresolved()},
        {"$mapdir$/C:/x.dds", &env, RefTarget::unresolved()},  // a drive can never join the map folder
        {"textures/../a.dds", &env, RefTarget::mod(map_dir / "a.dds")},
        {"/textures/a.dds", &env, RefTarget::mod(map_dir / "textures/a.dds")},
        {"../a.dds", &env, RefTarget::unresolved()},
    };
    for (const auto& c : cases) {
        RefTarget got = resolve_reference(map_dir, *c.env, c.ref);
        EXPECT_EQ(got.kind, c.want.kind) << c.ref;
        EXPECT_EQ(got.path, c.want.path) << c.ref;
    }
}

TEST_F(ResolveReference, FindsMapFilesWhateverTheirLetterCase) {
    TempDir map;
    write_tree(map.path(), {{"Textures/Ground.DDS", ""}});
    // Both parts exist, so the spelling on disk replaces the one in the reference. In the next
    // check only the folder exists, so new.dds is kept as given.
    EXPECT_EQ(resolve_reference(map.path(), env, "textures/ground.dds"), RefTarget::mod(map / "Textures/Ground.DDS"));
    EXPECT_EQ(resolve_reference(map.path(), env, "$moddir$FS25_MyMap/TEXTURES/new.dds"),
              RefTarget::mod(map / "Textures/new.dds"));
}

// Backslashes separate parts here, unlike in collapse_dot_segments, so "a\..\b.xml" becomes b.xml.
// A reference that collapses to nothing would name the folder itself and is unresolved.
TEST(JoinReferencePath, CollapsesAndRefusesEmptyOrEscaping) {
    EXPECT_EQ(join_reference_path("/m", "a/./b.xml"), RefTarget::mod("/m/a/b.xml"));
    EXPECT_EQ(join_reference_path("/m", "a\\..\\b.xml"), RefTarget::mod("/m/b.xml"));
    EXPECT_EQ(join_reference_path("/m", "a/.."), RefTarget::unresolved());
    EXPECT_EQ(join_reference_path("/m", "..\\..\\etc\\passwd"), RefTarget::unresolved());
}

TEST(NormalizeReference, NamesListedMissingGameAndOtherModFiles) {
    // The map carries its own data/maps/mapUS/map.xml and a SomeMod folder, which lets the cases
    // show when a listed file goes before a game file or another mod.
    FileIndex index = make_file_index({{"modDesc.xml", 0},
                                       {"textures/a.dds", 0},
                                       {"maps/textures/a.dds", 0},
                                       {"maps/map.xml", 0},
                                       {"data/maps/mapUS/map.xml", 0},
                                       {"SomeMod/objects/x.i3d", 0},
                                       {"textures/b.dds", 0}});
    // Looks the position up by path, so the expectations do not depend on the order the index
    // keeps. An unlisted path gives the list's size, which is no valid position.
    auto pos = [&](std::string_view p) {
        for (std::size_t i = 0; i < index.files.size(); ++i)
            if (index.files[i].path == p) return i;
        return index.files.size();
    };
    GameEnv env{{}, "FS25_MyMap", std::nullopt};
    using L = RefLookup;
    struct Case {
        std::string ref;
        // The file that holds the reference. A plain relative reference is tried from its folder
        // first, then from the map's top.
        std::string from;
        RefLookup want;
    };
    // From maps/map.xml, "../textures/a.dds" becomes textures/a.dds; from modDesc.xml the same
    // text leaves the map. A plain data/ path is the map's own file if listed, otherwise a game
    // file, whereas $data goes straight to the game. The flag of found is false in the single case
    // where a .png reference is answered by a .dds file.
    const std::vector<Case> cases = {
        {"../textures/a.dds", "maps/map.xml", L::found(pos("textures/a.dds"), true)},
        {"../textures/a.dds", "modDesc.xml", L::ignored()},                              // both readings climb out
        {"textures/a.dds", "maps/map.xml", L::found(pos("maps/textures/a.dds"), true)},  // beside first
        {"textures/b.dds", "maps/map.xml", L::found(pos("textures/b.dds"), true)},       // then the map's top
        {"Textures\\B.png", "modDesc.xml", L::found(pos("textures/b.dds"), false)},
        {"textures/c.dds", "maps/map.xml", L::not_found()},
        {"data/maps/mapUS/map.xml", "modDesc.xml", L::found(pos("data/maps/mapUS/map.xml"), true)},
        {"data/maps/mapEU/map.xml", "modDesc.xml", L::game_file("maps/mapEU/map.xml")},
        {"$data/maps/mapUS/map.xml", "modDesc.xml", L::game_file("maps/mapUS/map.xml")},
        {"$data\\shared\\x.dds", "modDesc.xml", L::game_file("shared/x.dds")},
        {"$mapdir$/maps/map.xml", "textures/b.dds", L::found(pos("maps/map.xml"), true)},
        {"$mapdir$maps/../textures/a.dds", "maps/map.xml", L::found(pos("textures/a.dds"), true)},
        {"$mapdir$/../x.xml", "modDesc.xml", L::not_found()},
        {"$mapdir$", "modDesc.xml", L::not_found()},
        {"$moddir$fs25_mymap/maps/map.xml", "modDesc.xml", L::found(pos("maps/map.xml"), true)},
        {"$moddir$FS25_MyMap/../x", "modDesc.xml", L::not_found()},
        {"$moddir$SomeMod/objects/x.i3d", "modDesc.xml", L::found(pos("SomeMod/objects/x.i3d"), true)},
        {"$moddir$OtherMod/objects\\y.i3d", "modDesc.xml", L::other_mod("OtherMod", "objects/y.i3d")},
        {"$moddir$//OtherMod", "modDesc.xml", L::other_mod("OtherMod", "")},
        {"$DATA/x.dds", "modDesc.xml", L::ignored()},
        {"http://example.com/a.dds", "modDesc.xml", L::ignored()},
        {"C:/x.dds", "modDesc.xml", L::not_found()},
        {" textures/a.dds", "modDesc.xml", L::not_found()},  // not trimmed
    };
    // The env names no game folder on purpose: game files are reported by name, without looking at
    // the disk.
    for (const auto& c : cases) EXPECT_EQ(normalize_reference(index, env, c.ref, c.from), c.want) << c.ref;
}

}  // namespace
}  // namespace vrn
