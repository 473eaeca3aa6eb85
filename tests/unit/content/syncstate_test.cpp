/*
 * Checks the folder name derived from a pack id and the document cache of a sync. The cache test
 * first reads a file, then changes it on disk, then puts a new text, so that the held text, the
 * disk and the first read all differ.
 */
#include "core/content/syncstate.hpp"

#include <gtest/gtest.h>

#include "support/tempdir.hpp"

namespace vrn {
namespace {

TEST(SyncedFolder, IsThePackIdWithoutGamePrefixesMadeFileSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"FS25_Green Valley", "synced/green_valley"},
        {"FS25_FS25_Alps_2", "synced/alps_2"},
        {"\xc3\x9cnterhof", "synced/nterhof"},
        {"fs25_Lower", "synced/fs25_lower"},
    };
    // FS25_Green Valley loses its prefix, is lowercased, and its space becomes an underscore,
    // giving green_valley.
    for (const auto& [id, name] : cases) EXPECT_EQ(synced_folder_name(id), name) << id;

    MapFiles map;
    map.mod_dir = "/mods/FS25_Valley";
    map.map_i3d = "/mods/FS25_Valley/maps/map.i3d";
    EXPECT_EQ(synced_dir_of(map, "synced/alps"), "maps/synced/alps");
    map.map_i3d = "/mods/FS25_Valley/map.i3d";
    EXPECT_EQ(synced_dir_of(map, "synced/alps"), "synced/alps");
}

TEST(DocCache, ReadsEachFileOnceAndRemembersItsFirstText) {
    test::TempDir dir;
    const auto file = dir / "maps/map.xml";
    test::write_bytes(file, "<map/>");
    DocCache cache;
    EXPECT_EQ(doc_text(cache, file).value(), "<map/>");
    test::write_bytes(file, "<changed/>");  // held: not read again
    EXPECT_EQ(doc_text(cache, file).value(), "<map/>");
    put_doc(cache, file, "<map><a/></map>");
    EXPECT_EQ(doc_text(cache, file).value(), "<map><a/></map>");
    // Putting a text replaces the current one but not the first read, which later tells whether
    // the document changed.
    EXPECT_EQ(cache.first_reads.at(file), "<map/>");

    const auto created = dir / "maps/config/new.xml";
    put_doc(cache, created, "<new/>");
    // The key exists with an empty value, unlike the missing file below, which gets no key.
    EXPECT_EQ(cache.first_reads.at(created), std::nullopt);
    EXPECT_FALSE(doc_text(cache, dir / "missing.xml"));
    EXPECT_FALSE(cache.first_reads.contains(dir / "missing.xml"));
}

}  // namespace
}  // namespace vrn
