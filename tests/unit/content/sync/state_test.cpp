/*
 * Checks how a sync names the folder for a pack's files and how it holds documents while editing
 * them. The cache keeps a document's current text beside its text at first read, and each
 * expectation builds on the reads and puts before it. The last test carries edited UTF-8 text back
 * into the encoding of the file on disk.
 */
#include "core/content/sync/state.hpp"

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

TEST(SyncedFolder, IsThePackIdWithoutGamePrefixesMadeFileSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"FS25_Green Valley", "synced/green_valley"},
        {"FS25_FS25_Alps_2", "synced/alps_2"},
        {"\xc3\x9cnterhof", "synced/nterhof"},
        {"fs25_Lower", "synced/fs25_lower"},
    };
    // Both prefixes of FS25_FS25_Alps_2 go, but the match is case-sensitive, so fs25_Lower is just
    // lowercased. The two UTF-8 bytes of the leading accented letter are dropped, not replaced.
    for (const auto& [id, name] : cases) EXPECT_EQ(synced_folder_name(id), name) << id;

    // The folder is given relative to mod_dir and sits beside the i3d, so an i3d at the top of the
    // map yields no maps/ part.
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
    EXPECT_EQ(cache.first_reads.at(file), "<map/>");

    const auto created = dir / "maps/config/new.xml";
    put_doc(cache, created, "<new/>");
    // A document put without an earlier read has an empty first text, which tells it apart from an
    // edited one; a failed read leaves no entry.
    EXPECT_EQ(cache.first_reads.at(created), std::nullopt);
    EXPECT_FALSE(doc_text(cache, dir / "missing.xml"));
    EXPECT_FALSE(cache.first_reads.contains(dir / "missing.xml"));
}

// A translation file saved as Latin-1 is edited as characters and written back as Latin-1: an
// edit elsewhere in it must not turn its accented letters into replacement characters.
TEST(DocCache, KeepsTheCharactersOfALatin1FileThroughAnEdit) {
    test::TempDir dir;
    const auto file = dir / "l10n_fr.xml";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<l10n><text v=\"bl\xe9\"/></l10n>";
    test::write_bytes(file, latin1);
    DocCache cache;
    const std::string text = doc_text(cache, file).value();
    EXPECT_NE(text.find("bl\xc3\xa9"), std::string::npos);

    std::string edited = text;
    edited.insert(edited.find("</l10n>"), "<text v=\"\xc3\xa9t\xc3\xa9\"/>");
    // The file is read again for its encoding, so the two UTF-8 bytes c3 a9 come out as the single
    // byte e9.
    const std::string written = encode_text_doc(read_text_doc(file).value(), edited, "l10n_fr.xml").value();
    std::string expected = latin1;
    expected.insert(expected.find("</l10n>"), "<text v=\"\xe9t\xe9\"/>");
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace vrn
