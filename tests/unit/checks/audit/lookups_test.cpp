/*
 * Checks two lookups the audit relies on: whether a path exists in the game's data folder, and
 * which references a map file holds. Both can answer with an empty optional, which means that
 * nothing can be said and is kept apart from a plain no. The files are written to a temporary
 * folder first, as both read the disk.
 */
#include "core/checks/audit/lookups.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "support/maps/map_tree.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_tree;

TEST(AuditLookupsTest, GameDataFileExistsIgnoresCaseAndTriesAlternativeNames) {
    TempDir dir;
    write_tree(dir / "game", {{"data/Maps/mapUS/Map.xml", "m"},
                              {"data/Maps/ground.dds", "g"},
                              {"outside.xml", "o"},
                              {"data/placeables.xml", "p"}});
    struct Case {
        const char* path;
        std::optional<bool> expected;
    };
    // The first folder decides whether an answer is possible: data/Maps exists, so a file missing
    // below it is false, while sounds is absent and gives no answer. A folder is not a file, hence
    // false for maps/mapUS. outside.xml exists but lies outside data, so paths climbing to it get
    // no answer.
    const Case cases[] = {
        {"maps/mapUS/map.xml", true},
        {"MAPS/MAPUS/MAP.XML", true},
        {"maps/ground.png", true},
        {"maps/./mapUS/../ground.dds", true},
        {"maps/mapUS/gone.xml", false},
        {"maps/nofolder/gone.xml", false},
        {"maps/mapUS", false},
        {"sounds/x.ogg", std::nullopt},
        {"placeables.xml/x.xml", std::nullopt},
        {"../outside.xml", std::nullopt},
        {"maps/../../outside.xml", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(game_data_file_exists(dir / "game", c.path), c.expected) << c.path;
    EXPECT_EQ(game_data_file_exists(dir / "nogame", "maps/mapUS/map.xml"), std::nullopt);
}

TEST(AuditLookupsTest, ReferencesAreReadOnlyFromXmlI3dAndScripts) {
    TempDir dir;
    write_tree(dir.path(), {{"a.XML", "<a f=\"x.dds\"/>"},
                            {"b.lua", "local t = 'y.dds'"},
                            {"c.txt", "\"z.dds\""},
                            {"noext", "<a f=\"x.dds\"/>"},
                            {"d.i3d", "<i3D><File filename=\"w.png\"/></i3D>"}});
    const FileIndex index = *list_files(dir.path());
    // by_lower is keyed by the path in lower case, so "a.xml" finds a.XML. A path that was never
    // listed makes at() throw.
    auto refs_of = [&](std::string_view path) {
        return references_of_file(index, dir.path(), index.by_lower.at(std::string(path)));
    };
    ASSERT_TRUE(refs_of("a.xml"));
    EXPECT_FALSE(refs_of("a.xml")->is_script);
    EXPECT_EQ(refs_of("a.xml")->candidates.at(0).value, "x.dds");
    ASSERT_TRUE(refs_of("b.lua"));
    EXPECT_TRUE(refs_of("b.lua")->is_script);
    EXPECT_EQ(refs_of("d.i3d")->candidates.size(), 1u);
    EXPECT_FALSE(refs_of("c.txt"));
    EXPECT_FALSE(refs_of("noext"));
    // The index still lists the file, but its text is read at the time of the call, so the answer
    // is now empty.
    fs::remove(dir / "a.XML");
    EXPECT_FALSE(refs_of("a.xml"));
    // One past the last valid position gives an empty answer as well.
    EXPECT_FALSE(references_of_file(index, dir.path(), index.files.size()));
}

}  // namespace
}  // namespace vrn
