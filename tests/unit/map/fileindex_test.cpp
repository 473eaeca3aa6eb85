/*
 * Checks how a map folder becomes a sorted list of files and how references are then looked up in
 * it. Temporary trees on disk exercise the walk, while the lookup tests build an index from
 * literal entries. Both give positions in the sorted list, and a map from lower-cased path to
 * position makes lookups ignore case. A reference that has no file of its own can still hit one
 * through the alternative extensions of its type.
 */
#include "core/map/fileindex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/system/links.hpp"
#include "support/maps/map_tree.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_tree;

// Keeps the order of the index, so a comparison with a literal list checks the sorting and the
// positions as well as the names.
std::vector<std::string> paths_of(const FileIndex& index) {
    std::vector<std::string> out;
    for (const auto& f : index.files) out.push_back(f.path);
    return out;
}

// The two spellings of maps/a.dds need a file system that tells letter case apart; there they are
// two files that share one lower-cased key.
TEST(ListFiles, ListsPlainFilesSortedAndSkipsToolFoldersAndLinks) {
    TempDir dir;
    write_tree(dir.path(), {
                               {"maps/a.dds", "12345"},
                               {"Maps/A.dds", "1"},
                               {"modDesc.xml", "<modDesc/>"},
                               {".gitignore", "x"},
                               {".git/config", "x"},
                               {"src/.idea/x", "x"},
                               {"src/.svn/x", "x"},
                               {"src/.vs/x", "x"},
                               {"src/.Git/kept.txt", "x"},  // names are matched exactly
                               {"maps/deep/er/terrain.i3d", "abc"},
                               {"outside/secret.txt", "x"},
                           });
    VRN_LINK_OR_SKIP(dir.path() / "outside", dir.path() / "maps/linked_dir");
    VRN_LINK_OR_SKIP(dir.path() / "modDesc.xml", dir.path() / "maps/linked_file.xml");
    // A link named like a tool folder is a link, not such a folder: not entered, not listed.
    VRN_LINK_OR_SKIP(dir.path() / "outside", dir.path() / ".svn");

    auto index = list_files(dir.path());
    ASSERT_TRUE(index.has_value()) << index.error().message();
    // The order is by bytes, so "." comes before capitals and capitals before small letters:
    // Maps/A.dds takes position 1 and maps/a.dds position 2.
    EXPECT_EQ(paths_of(*index),
              (std::vector<std::string>{".gitignore", "Maps/A.dds", "maps/a.dds", "maps/deep/er/terrain.i3d",
                                        "modDesc.xml", "outside/secret.txt", "src/.Git/kept.txt"}));
    // The sizes are those of the written texts, "1" and "12345", which also proves which spelling
    // stands at which position.
    EXPECT_EQ(index->files[1].size, 1u);
    EXPECT_EQ(index->files[2].size, 5u);
    // Both spellings lower-case to one key; it holds the one that sorts last.
    EXPECT_EQ(index->by_lower.at("maps/a.dds"), 2u);
    // Seven files are listed, but two of them share a key, which leaves six.
    EXPECT_EQ(index->by_lower.size(), 6u);
}

TEST(ListFiles, FolderEdgeCases) {
    TempDir dir;
    write_tree(dir.path(), {{"map/modDesc.xml", "x"}, {".git/config", "x"}});
    fs::create_directory(dir.path() / "empty");
    VRN_LINK_OR_SKIP(dir.path() / "map", dir.path() / "linked");

    auto empty = list_files(dir.path() / "empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->files.empty());

    // A tool folder is passed over even when it is the folder asked for: the config file in it is
    // not listed, yet the call succeeds.
    auto git = list_files(dir.path() / ".git");
    ASSERT_TRUE(git.has_value());
    EXPECT_TRUE(git->files.empty());

    // The walked folder itself is entered even when it is a link; paths stay relative to it.
    auto linked = list_files(dir.path() / "linked");
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(paths_of(*linked), std::vector<std::string>{"modDesc.xml"});
    // A slash at the end must not shift the relative paths, for instance by leaving one in front
    // of modDesc.xml.
    auto slash = list_files(dir.path().string() + "/map/");
    ASSERT_TRUE(slash.has_value());
    EXPECT_EQ(paths_of(*slash), std::vector<std::string>{"modDesc.xml"});
}

// A missing folder is an error and not an empty index. The whole text is compared, so the path and
// the wording of the system error are both part of what callers can rely on.
TEST(ListFiles, MissingFolderFailsWithTheWalkersDescription) {
    TempDir dir;
    const fs::path missing = dir.path() / "nope";
    auto index = list_files(missing);
    ASSERT_FALSE(index.has_value());
    EXPECT_EQ(index.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(index.error().message(), "Could not read the map folder: IO error for operation on " + missing.string() +
                                           ": No such file or directory (os error 2)");
}

// The path as given comes first, followed by one path for each alternative of its extension. The
// extension is matched without regard to case, and the alternatives are in lower case. Repeats are
// kept: x.dds yields x.dds, x.png and x.dds again. A path whose extension is not in the table
// yields just itself.
TEST(FileVariants, AlternativeExtensionsInTableOrder) {
    struct Case {
        std::string path;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"maps/overview.jpeg", {"maps/overview.jpeg", "maps/overview.png", "maps/overview.dds"}},
        {"x.DDS", {"x.DDS", "x.png", "x.dds"}},
        {"x.dds", {"x.dds", "x.png", "x.dds"}},
        {"a/b.png", {"a/b.png", "a/b.dds", "a/b.gdm", "a/b.grle"}},
        {"a.Tga", {"a.Tga", "a.png", "a.dds"}},
        {"a.jpg", {"a.jpg", "a.png", "a.dds"}},
        {"d.gdm", {"d.gdm", "d.png"}},
        {"d.grle", {"d.grle", "d.png"}},
        {"data.old/readme", {"data.old/readme"}},  // the last dot may lie in a folder name
        {"maps.png/readme", {"maps.png/readme"}},  // "png/readme" is no extension of the table
        {"file.", {"file."}},
        {"noext", {"noext"}},
        {"map.xml", {"map.xml"}},
    };
    for (const auto& c : cases) EXPECT_EQ(file_variants(c.path), c.want) << c.path;
}

TEST(FindListedFile, CaseAndVariantLookups) {
    // The entries are given out of order on purpose, because make_file_index has to sort them
    // before it assigns positions.
    FileIndex index = make_file_index({
        {"maps/a.dds", 2},
        {"Maps/A.dds", 1},
        {"textures/grass.DDS", 0},
        {"textures/dirt.dds", 0},
        {"Überall/Straße.i3d", 0},
        {"maps/density.grle", 0},
    });
    // The positions expected below count in this order. "Ü" comes last because its UTF-8 bytes are
    // greater than any ASCII letter.
    ASSERT_EQ(paths_of(index),
              (std::vector<std::string>{"Maps/A.dds", "maps/a.dds", "maps/density.grle", "textures/dirt.dds",
                                        "textures/grass.DDS", "Überall/Straße.i3d"}));
    struct Case {
        std::string ref;
        std::optional<std::size_t> index;
        bool exact;
    };
    // A hit is exact when the reference matches the listed path in letter case, leaving the
    // extension aside. For textures/grass.png no such file is listed, so the alternative
    // textures/grass.dds is tried; its lower-case key leads to position 4, and the folder and name
    // agree, so it is exact. Lower-casing does not turn "ß" into "ss", which is why both "strasse"
    // spellings find nothing.
    const std::vector<Case> cases = {
        {"MAPS/A.DDS", 1, false},
        {"maps/a.dds", 1, true},
        {"Maps/A.dds", 1, false},         // the key holds the last of the clashing spellings
        {"textures/grass.png", 4, true},  // alternative; extension case not compared
        {"textures/grass.DDS", 4, true},
        {"Textures/grass.png", 4, false},
        {"Textures/dirt.dds", 3, false},
        {"textures/dirt.tga", 3, true},
        {"maps/density.png", 2, true},  // png tries dds, gdm, then grle
        {"überall/strasse.i3d", std::nullopt, false},
        {"ÜBERALL/STRASSE.i3d", std::nullopt, false},
        {"überall/straße.I3D", 5, false},  // lower-casing is Unicode, not ASCII only
        {"textures/grass", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto hit = find_listed_file(index, c.ref);
        // Stops the test on a mismatch, since the lines below read both optionals.
        ASSERT_EQ(hit.has_value(), c.index.has_value()) << c.ref;
        if (!hit) continue;
        EXPECT_EQ(hit->index, *c.index) << c.ref;
        EXPECT_EQ(hit->exact, c.exact) << c.ref;
        // The owned variant has to agree with the plain one; it is compared for the references
        // that have a hit.
        auto owned = find_listed_file_owned(index, c.ref);
        ASSERT_TRUE(owned.has_value());
        EXPECT_EQ(owned->index, hit->index);
    }
}

// No dot in the last part gives no value, while a dot at the very end gives an empty extension, so
// callers can tell the two apart. A name that starts with its one dot counts as all extension.
TEST(PathExtensionLower, LastPartOnly) {
    EXPECT_EQ(path_extension_lower("maps.old/terrain"), std::nullopt);
    EXPECT_EQ(path_extension_lower("maps/Terrain.I3D"), "i3d");
    EXPECT_EQ(path_extension_lower("maps/file."), "");
    EXPECT_EQ(path_extension_lower("a.b/c.tar.GZ"), "gz");
    EXPECT_EQ(path_extension_lower(".xml"), "xml");
}

TEST(XmlAndI3dPaths, KeepsXmlAndI3dInInputOrder) {
    std::vector<ListedFile> files = {{"maps/map.XML", 1},     {"maps/map.xml.bak", 1},
                                     {"maps/terrain.i3d", 1}, {"maps/terrain.i3d.shapes", 1},
                                     {"maps.xml/readme", 1},  {"data/.xml", 1}};
    // The last extension decides, whatever its case: map.xml.bak and terrain.i3d.shapes drop out,
    // and so does readme in a folder named maps.xml.
    EXPECT_EQ(xml_and_i3d_paths(files), (std::vector<std::string>{"maps/map.XML", "maps/terrain.i3d", "data/.xml"}));
    FileIndex index = make_file_index(files);
    // The overload that takes an index follows the order of the index, so data/.xml moves from
    // last to first.
    EXPECT_EQ(xml_and_i3d_paths(std::move(index)),
              (std::vector<std::string>{"data/.xml", "maps/map.XML", "maps/terrain.i3d"}));
}

TEST(PositionsWithLowerPrefix, SameAnswerWithAndWithoutTheSortedLookup) {
    FileIndex index = make_file_index({{"maps/Map.i3d", 0},
                                       {"maps/map.i3d.shapes", 0},
                                       {"MAPS/MAP.I3D.cache", 0},
                                       {"maps/map.i3dx", 0},
                                       {"maps/mapx.i3d.shapes", 0}});
    // Copies just the files and the key map. Anything else that make_file_index prepares stays at
    // its default, so the search has to manage without it and still find the same files.
    FileIndex by_hand;
    by_hand.files = index.files;
    by_hand.by_lower = index.by_lower;
    for (const FileIndex* idx : {&index, &by_hand}) {
        // The prefix is given in lower case and ends in a dot. That dot keeps out Map.i3d itself,
        // map.i3dx and mapx.i3d.shapes.
        auto hits = positions_with_lower_prefix(*idx, "maps/map.i3d.");
        std::vector<std::string> got;
        for (auto p : hits) got.push_back(idx->files[p].path);
        // Sorted here so that the comparison does not depend on the order in which either way of
        // searching returns its hits.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"MAPS/MAP.I3D.cache", "maps/map.i3d.shapes"}));
    }
}

}  // namespace
}  // namespace vrn
