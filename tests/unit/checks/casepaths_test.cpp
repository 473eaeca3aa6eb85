/*
 * Checks how a path written in any letter case is matched to the names on disk, and how a
 * reference in a map is turned into a path inside it. resolve_path_ignoring_case goes through a
 * CaseResolver, which keeps the folder listings it has read. Its answers therefore depend on when
 * a folder was first listed, and tests that need a clean state make a new resolver.
 */
#include "core/checks/casepaths.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/system/links.hpp"
#include "support/maps/map_tree.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_tree;

// False on Windows, where the backslash is the path separator, and true on Linux.
constexpr bool kBackslashInNames = fs::path::preferred_separator != fs::path::value_type('\\');

TEST(CasePathsTest, ResolvesEachPartAsSpelledOnDisk) {
    TempDir dir;
    write_tree(dir / "one", {{"Textures/foo.dds", "d"}, {"Maps/Data/Height.PNG", "h"}, {"a\\b.xml", "x"}});
    write_tree(dir / "two", {{"Textures/FOO.png", "p"}, {"Textures/foo.dds", "d"}});
    // A folder with the name of an image. It must not be taken for the file asked for, so
    // maps/x.png is answered through x.dds.
    fs::create_directories(dir / "three/maps/X.PNG");
    write_tree(dir / "three", {{"maps/x.dds", "d"}, {"maps/folder.xml/inner.xml", "i"}});

    struct Case {
        const char* base;
        const char* path;
        std::optional<std::string> expected;
    };
    // Where only another extension is on disk, the answer takes the name from disk but keeps the
    // extension as asked: textures/Foo.PNG finds foo.dds and gives Textures/foo.PNG. In "two" a
    // file with the asked extension exists and wins over foo.dds. A path that ends at a folder, or
    // runs through a file, has no answer.
    const Case cases[] = {
        {"one", "textures/Foo.PNG", "Textures/foo.PNG"},
        {"one", "TEXTURES/FOO.DDS", "Textures/foo.dds"},
        {"one", "maps/data/height.png", "Maps/Data/Height.PNG"},
        {"one", "maps/data/height.dds", "Maps/Data/Height.dds"},
        // Linux takes a backslash for part of a name, Windows for a separator (answered as '/').
        {"one", "a\\b.xml", kBackslashInNames ? "a\\b.xml" : "a/b.xml"},
        {"one", "textures", std::nullopt},
        {"one", "textures/foo.dds/x", std::nullopt},
        {"one", "nothere/foo.dds", std::nullopt},
        {"two", "textures/Foo.PNG", "Textures/FOO.png"},
        {"three", "maps/x.png", "maps/x.png"},
        {"three", "maps/folder.xml", std::nullopt},
    };
    for (const Case& c : cases) {
        CaseResolver resolver(dir / c.base);
        EXPECT_EQ(resolve_path_ignoring_case(resolver, c.path), c.expected) << c.base << " " << c.path;
    }
}

TEST(CasePathsTest, MalformedPathsAreRefusedBeforeAnyFolderIsRead) {
    TempDir dir;
    write_tree(dir.path(), {{"a/b.xml", "x"}});
    CaseResolver resolver(dir.path());
    for (const char* path : {"", "/a/b.xml", "a/b.xml/", "a//b.xml", "./a/b.xml", "a/../a/b.xml", "a/.", ".."})
        EXPECT_EQ(resolve_path_ignoring_case(resolver, path), std::nullopt) << path;
    // No listing was stored, which shows that the refusal came from the text of the path alone.
    // The valid path after it proves that the resolver still works.
    EXPECT_TRUE(resolver.listings.empty());
    EXPECT_EQ(resolve_path_ignoring_case(resolver, "A/B.XML"), "a/b.xml");
}

TEST(CasePathsTest, AFolderIsListedOnceForTheLifeOfTheResolver) {
    TempDir dir;
    write_tree(dir.path(), {{"a/b.xml", "x"}});
    CaseResolver resolver(dir.path());
    // Asking for "later" before it exists makes the resolver list the base folder without it. That
    // listing is kept, so the folder written afterwards stays invisible to this resolver.
    EXPECT_EQ(resolve_path_ignoring_case(resolver, "later/c.xml"), std::nullopt);
    EXPECT_EQ(resolve_path_ignoring_case(resolver, "a/b.xml"), "a/b.xml");
    write_tree(dir.path(), {{"later/c.xml", "c"}, {"a/new.xml", "n"}});
    EXPECT_EQ(resolve_path_ignoring_case(resolver, "later/c.xml"), std::nullopt);
    EXPECT_EQ(resolve_path_ignoring_case(resolver, "a/new.xml"), std::nullopt);
    EXPECT_EQ(resolver.listings.size(), 2u);  // the base and a

    CaseResolver fresh(dir.path());
    EXPECT_EQ(resolve_path_ignoring_case(fresh, "LATER/C.xml"), "later/c.xml");

    CaseResolver missing_base(dir / "none");
    EXPECT_EQ(resolve_path_ignoring_case(missing_base, "a/b.xml"), std::nullopt);
    // A folder that cannot be read is remembered too, as an empty entry.
    ASSERT_EQ(missing_base.listings.size(), 1u);
    EXPECT_FALSE(missing_base.listings.begin()->second.has_value());
}

TEST(CasePathsTest, ListingsKeyNamesInFullLowerCaseAndMarkOnlyRealFolders) {
    TempDir dir;
    write_tree(dir.path(), {{"ΟΔΟΣ", "greek"}, {"Real/x.xml", "x"}});
    VRN_LINK_OR_SKIP(dir / "Real", dir / "Linked");
    const auto listing = read_folder_listing(dir.path());
    ASSERT_TRUE(listing.has_value());
    // The capital sigma at the end of a word becomes the final form, so lowering the letters one
    // by one without regard to their place would give another key and miss the file.
    ASSERT_TRUE(listing->contains("οδος"));  // a final small sigma
    EXPECT_EQ(listing->at("οδος").name, "ΟΔΟΣ");
    EXPECT_TRUE(listing->at("real").is_folder);
    // A link to a folder is not marked as one.
    EXPECT_FALSE(listing->at("linked").is_folder);
    EXPECT_EQ(read_folder_listing(dir / "none"), std::nullopt);

    const std::string candidates[] = {"real", "LINKED", "odos.xml"};
    // "real" is listed but is a folder, so it is passed over. The answer is the position of the
    // next candidate, 1, with the name as spelled on disk.
    EXPECT_EQ(first_listed_variant(candidates, *listing), (std::pair<std::size_t, std::string>{1, "Linked"}));
}

TEST(CasePathsTest, MapPathOfReference) {
    struct Case {
        const char* reference;
        std::optional<std::string> expected;
    };
    // The map's own name is matched in any letter case but must be whole and followed by a slash:
    // MyMa is another mod, and MyMap alone is no path. $mapdir$ itself must be in lower case. Dots
    // are worked out, so a/../b.xml becomes b.xml, and climbing above the map is refused. An empty
    // string means the map folder or a blank reference and is not the same as no answer.
    const Case cases[] = {
        {"  $mapdir$\\maps\\map.xml \t", "maps/map.xml"},
        {"$mapdir$", ""},
        {"$moddir$/mymap/./a/../b.xml", "b.xml"},
        {"$moddir$MYMAP/x/y.dds", "x/y.dds"},
        {"$moddir$OtherMod/b.xml", std::nullopt},
        {"$moddir$MyMap", std::nullopt},
        {"$moddir$MyMa/b.xml", std::nullopt},
        {"$data/maps/map.xml", std::nullopt},
        {"$MAPDIR$/x.xml", std::nullopt},
        {"$other/x.xml", std::nullopt},
        {"https://example.com/a.xml", std::nullopt},
        {"maps/a://b.xml", std::nullopt},
        {"../x.xml", std::nullopt},
        {"$mapdir$/../x.xml", std::nullopt},
        {"maps/./map.xml", "maps/map.xml"},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(map_path_of_reference(c.reference, "MyMap"), c.expected) << c.reference;
}

}  // namespace
}  // namespace vrn
