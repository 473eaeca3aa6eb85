/*
 * Checks the file helpers against files written to a temporary folder: decoding bytes to text and
 * back, replacing files whole, and the plain functions for paths, time stamps and list results.
 * Most tests walk a table of cases, and those whose outcome depends on what else lies in the
 * folder make a fresh TempDir for each case. Failing or short writes are brought about by a
 * FailingFileOps object that lasts for a scope. After such a failure the tests look at the
 * target's bytes and also count the folder's entries, as a leftover temporary file would show only
 * in the count.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;

// Leading white space goes only when an XML declaration follows it, since a declaration must stand
// at the very start of a document; "\n<a/>" and a text of blanks keep theirs. The byte-order mark
// is taken off first, so EF BB BF, two line feeds and a declaration lose both.
TEST(ReadTextTest, ByteOrderMarkAndLeadingWhiteSpace) {
    struct Case {
        std::string bytes, text;
    };
    // The literal for a, FF, b is split in two because a hex escape takes in every hex digit after
    // it, and b is one. The stray FF does not fail the read but becomes U+FFFD, the bytes EF BF
    // BD.
    const Case cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"\n  <?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
        {"\n<a/>", "\n<a/>"},
        {" \n\t ", " \n\t "},
        {"\xEF\xBB\xBF\n\n<?xml?><a/>", "<?xml?><a/>"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xFF\xFE<\0a\0", "\xEF\xBF\xBD\xEF\xBF\xBD<"},  // UTF-16 is not recognised
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto p = dir.write("f.xml", c.bytes);
        auto text = read_text(p);
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_EQ(*text, c.text);
    }
}

TEST(ReadTextTest, TakingTheBytesReadsAsCopyingThem) {
    // The forms that reuse the bytes' storage read every file as the copying ones do, and a text
    // doc tells rightly whether it is also the file's text.
    const std::string samples[] = {
        "<a/>",   "\xEF\xBB\xBF<a/>", "\xEF\xBB\xBF\n <?xml version=\"1.0\"?><a/>", "\n  <?xml version=\"1.0\"?><a/>",
        "\n<a/>", "<a>caf\xE9</a>",   "  <?xml version=\"1.0\"?><a>\xE9</a>",       "",
    };
    for (const std::string& bytes : samples) {
        SCOPED_TRACE(bytes);
        // The first call gets a copy of its own to use up, so bytes is still whole for the second.
        EXPECT_EQ(take_text_from_bytes(std::string(bytes)), text_from_bytes(bytes));
        const TextDoc copied = text_doc_from_bytes(bytes);
        std::string taken_bytes = bytes;
        // taken_bytes is read again after this move on purpose: a doc with a byte-order mark or in
        // Latin-1 must leave its argument untouched, so a caller can still use those bytes.
        const TextDoc taken = take_text_doc_from_bytes(std::move(taken_bytes));
        EXPECT_EQ(taken.text, copied.text);
        EXPECT_EQ(taken.bom, copied.bom);
        EXPECT_EQ(taken.latin1, copied.latin1);
        if (taken.bom || taken.latin1) {
            EXPECT_EQ(taken_bytes, bytes);  // left as they were
        }
        // Both sides are truth values, so a wrong yes fails as surely as a wrong no. A wrong yes
        // would let a caller take the doc's text for what text_from_bytes gives when the two
        // differ.
        EXPECT_EQ(text_doc_reads_as_text(taken), text_from_bytes(bytes) == taken.text);
    }
}

TEST(ReadTextTest, MissingFileIsIoErrorWithPath) {
    TempDir dir;
    auto text = read_text(dir / "missing.xml");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, CoreError::Kind::Io);
    EXPECT_TRUE(text.error().message().starts_with((dir / "missing.xml").string() + ": "));
    // Error 2 means "no such file" both as a POSIX errno and as a Windows system error, so one
    // number serves for both.
    EXPECT_NE(text.error().message().find("(os error 2)"), std::string::npos);
}

TEST(WriteFileTest, ReplacesAtomicallyAndKeepsPermissions) {
    TempDir dir;
    const auto p = dir.write("a.txt", "old contents");
    // Through std::filesystem, which on Windows keeps what the system has (the read-only bit).
    std::filesystem::permissions(p, std::filesystem::perms(0640));
    // Read back rather than taken to be 0640, so the comparison holds where the system keeps only
    // part of these bits.
    const auto before = std::filesystem::status(p).permissions();
    ASSERT_TRUE(write_file(p, "new"));
    EXPECT_EQ(dir.read("a.txt"), "new");
    // Replacing a file by renaming another over it brings in that other file's permissions, so the
    // old ones last only if they are carried over.
    EXPECT_EQ(std::filesystem::status(p).permissions(), before);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

// A backup's copy is put back over the file it was taken from, in the same folder and on one drive.
TEST(FileOpsTest, CopyFileMakesOrReplacesTheTarget) {
    TempDir dir;
    const auto copy = dir.write("backup/copy.xml", "the saved bytes");
    const auto target = dir.write("map/modDesc.xml", "changed since");
    // The file operations return an error code, which is false on success; write_file, used above,
    // returns a result that is true on success.
    ASSERT_FALSE(file_ops().copy_file(copy, target));
    EXPECT_EQ(dir.read("map/modDesc.xml"), "the saved bytes");
    const auto beside = dir.write("map/beside.xml", "old");
    // target holds the saved bytes only since the copy above, so these two copies cannot change
    // places.
    ASSERT_FALSE(file_ops().copy_file(target, beside));
    EXPECT_EQ(dir.read("map/beside.xml"), "the saved bytes");
    ASSERT_FALSE(file_ops().copy_file(copy, dir / "map/new.xml"));
    EXPECT_EQ(dir.read("map/new.xml"), "the saved bytes");
}

// A file written from pieces as they are made: the pieces in order, or, when the producer, a write
// or the size check fails part way, the target as it was and nothing beside it.
TEST(FileOpsTest, StreamedWriteIsWholeOrLeavesTheTargetAsItWas) {
    // Returns the sink's first error at once, so a failed write comes out of write_streamed with
    // its own code and no later piece follows it.
    const ByteProducer three_pieces = [](const ByteSink& sink) {
        for (const std::string_view piece : {"head:", "middle:", "tail"})
            if (std::error_code ec = sink(piece)) return ec;
        return std::error_code();
    };
    // Fails after one piece has gone out: were the pieces written straight into the target, it
    // would now hold "head:".
    const ByteProducer failing_part_way = [](const ByteSink& sink) {
        if (std::error_code ec = sink("head:")) return ec;
        return std::make_error_code(std::errc::not_enough_memory);
    };
    struct Case {
        const char* name;
        std::optional<test::FaultEffect> fault;
        const ByteProducer* produce;
        std::error_code expected;
    };
    const Case cases[] = {
        {"written", std::nullopt, &three_pieces, {}},
        {"the producer fails", std::nullopt, &failing_part_way, std::make_error_code(std::errc::not_enough_memory)},
        {"a write fails", test::FaultEffect::Error, &three_pieces, std::make_error_code(std::errc::io_error)},
        {"the file comes out short", test::FaultEffect::Short, &three_pieces,
         make_error_code(FileOpFailure::incomplete_write)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto target = dir.write("layer.grle", "the old layer");
        // An optional, so that the cases without a fault run on the ordinary operations. Declared
        // after dir, it ends before the folder does.
        std::optional<test::FailingFileOps> failing;
        if (c.fault) {
            failing.emplace(
                test::FileOpFault{.where = test::calls_of(test::FileOpKind::WriteStreamed), .effect = *c.fault});
        }
        EXPECT_EQ(file_ops().write_streamed(target, *c.produce), c.expected) << c.name;
        if (failing) {
            // Shows that the fault was really met, and once. Without this, an unharmed target
            // could also mean that the fault never struck.
            EXPECT_EQ(failing->failures(), 1u) << c.name;
        }
        // A short file stands where the operation put it: the size check is what refuses it.
        const char* expected = !c.expected                           ? "head:middle:tail"
                               : c.fault == test::FaultEffect::Short ? "hemidta"
                                                                     : "the old layer";
        // The Short effect lets through half of each piece, rounded down: "head:" gives "he",
        // "middle:" gives "mid" and "tail" gives "ta". So 7 of the 16 bytes arrive, and the
        // producer itself sees no error.
        EXPECT_EQ(dir.read("layer.grle"), expected) << c.name;
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1) << c.name << ": no temporary file is left beside it";
    }
}

// A whole-file write goes through the file-operation table, and a write that comes out short is
// found before it replaces anything: whichever step fails, the target holds what it held and
// nothing is left beside it.
TEST(WriteFileTest, AFailedOrShortWriteLeavesTheTargetAsItWas) {
    using test::FaultEffect;
    using test::FileOpKind;
    struct Case {
        const char* name;
        FileOpKind kind;
        FaultEffect effect;
    };
    const Case cases[] = {
        {"the write fails", FileOpKind::WriteFile, FaultEffect::Error},
        {"the write comes out short", FileOpKind::WriteFile, FaultEffect::Short},
        {"the rename fails", FileOpKind::Rename, FaultEffect::Error},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto target = dir.write("settings.json", "the old settings");
        {
            // Lives in a block of its own, so the fault is over before the folder is looked at.
            test::FailingFileOps failing({.where = test::calls_of(c.kind), .effect = c.effect});
            EXPECT_FALSE(write_file(target, "the new settings, longer")) << c.name;
            EXPECT_EQ(failing.failures(), 1u) << c.name;
        }
        EXPECT_EQ(dir.read("settings.json"), "the old settings") << c.name;
        // When the rename fails, the new contents have already been written out under another
        // name, so this count is what shows that they were removed.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1) << c.name << ": no temporary file is left beside it";
    }
}

TEST(WriteFileTest, MissingParentIsIoErrorAndCreatesNothing) {
    TempDir dir;
    auto r = write_file(dir / "no/such/a.txt", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
    // Looks at the topmost missing folder, so a parent made only in part would be noticed too.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(WriteFileTest, KeepBom) {
    // The mark is decided by the file being replaced, as the new text carries none. Only all three
    // bytes count: EF BB alone is dropped with the old contents, and where there is no file there
    // is no mark to keep.
    struct Case {
        const char* old;  // nullptr: no file
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "text"},
        {"\xEF\xBB\xBFold", "\xEF\xBB\xBFtext"},
        {"\xEF\xBB", "text"},
        {"old", "text"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.old) dir.write("f.xml", c.old);
        ASSERT_TRUE(write_text_keep_bom(dir / "f.xml", "text"));
        EXPECT_EQ(dir.read("f.xml"), c.expected);
    }
}

TEST(TextDocTest, RoundTripKeepsEveryByte) {
    const std::string samples[] = {
        "\xEF\xBB\xBF<a>\r\n  caf\xC3\xA9</a>\r\n",
        "<a>caf\xE9 \xFC</a>\n",  // Latin-1
        "  <?xml version=\"1.0\"?>\n<a/>",
    };
    for (const auto& bytes : samples) {
        TempDir dir;
        const auto p = dir.write("f.xml", bytes);
        auto doc = read_text_doc(p);
        ASSERT_TRUE(doc);
        // The doc carries what its text cannot show, the byte-order mark and the encoding. Writing
        // the unchanged text back with it must restore the mark, the CR LF line ends and the
        // single byte E9.
        ASSERT_TRUE(write_text_doc(p, *doc, doc->text));
        EXPECT_EQ(dir.read("f.xml"), bytes);
    }
}

TEST(TextDocTest, Latin1FileIsReadAsCharactersAndRefusesWhatItCannotHold) {
    TempDir dir;
    const auto p = dir.write("f.xml", "<a>\xE9</a>");
    auto doc = read_text_doc(p);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->latin1);
    EXPECT_FALSE(doc->bom);
    // E9 followed by "<" is not valid UTF-8, and the file is read as Latin-1, where a byte's value
    // is its code point: E9 becomes U+00E9, which is C3 A9 in UTF-8.
    EXPECT_EQ(doc->text, "<a>\xC3\xA9</a>");

    // C3 BF is U+00FF, the last character Latin-1 can hold, so this tests the upper edge of what
    // is accepted.
    auto ok = encode_text_doc(*doc, "<a>\xC3\xA9\xC3\xBF</a>", "f.xml");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "<a>\xE9\xFF</a>");

    // The euro sign does not exist in Latin-1: refused, and the file stays as it was.
    auto r = write_text_doc(p, *doc, "<a>\xE2\x82\xAC</a>");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("U+20AC"), std::string::npos);
    EXPECT_EQ(dir.read("f.xml"), "<a>\xE9</a>");
}

TEST(PngSizeTest, ReadsHeaderFieldsOnly) {
    TempDir dir;
    std::string head = "xPNG\r\n\x1a\n";
    // The length is given because the literal holds zero bytes; without it the string would end at
    // the first one and be empty.
    head += std::string("\0\0\0\x0dIHDR", 8);
    head += std::string("\0\0\x10\0\0\0\x08\0", 8);  // 4096 x 2048
    // Width and height are four bytes each, highest byte first: 00 00 10 00 is 4096 and 00 00 08
    // 00 is 2048.
    EXPECT_EQ(png_size(dir.write("a.png", head)), (std::pair<std::uint32_t, std::uint32_t>{4096, 2048}));
    // The height ends at byte 24 (8 + 8 + 8), so 24 bytes with no image data are enough, and 23
    // give no size rather than a wrong one.
    EXPECT_EQ(png_size(dir.write("b.png", head.substr(0, 23))), std::nullopt);
    EXPECT_EQ(png_size(dir.write("c.png", "GIF89a" + head.substr(6))), std::nullopt);
    EXPECT_EQ(png_size(dir / "missing.png"), std::nullopt);
}

TEST(RelPathTest, ComponentRules) {
    struct Case {
        std::string base, path, expected;
    };
    // The base is taken off only where whole components match, so /home/u/mapx is not inside
    // /home/u/map. Drive letters match in either case but folder names do not: C:\maps\X is
    // outside C:\maps\x, and its path comes back whole with forward slashes. Doubled separators
    // and "." fall away, a backslash separates even in a POSIX path, and a path equal to the base
    // gives an empty text.
    const Case cases[] = {
        {"C:\\maps\\x", "c:\\maps\\x\\maps\\map.xml", "maps/map.xml"},
        {"C:\\maps\\x", "C:\\maps\\X\\map.xml", "C:/maps/X/map.xml"},
        {"C:\\maps\\x", "C:\\maps\\x", ""},
        {"C:\\maps\\x\\", "C:/maps//x/./a.xml", "a.xml"},
        {"/home/u/map", "/home/u/map/maps/map.xml", "maps/map.xml"},
        {"/home/u/map", "/home/u/mapx/a.xml", "/home/u/mapx/a.xml"},
        {"/home/u/map", "/home/u/map/sub\\a.xml", "sub/a.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(rel_path_text(c.base, c.path), c.expected) << c.base << " | " << c.path;
}

TEST(ResolveFileRefTest, GameDataAndPlainReferences) {
    const std::filesystem::path base = "/maps/m";
    const std::optional<std::filesystem::path> game = std::filesystem::path("/games/fs");
    EXPECT_EQ(resolve_file_ref("$data\\maps\\x.i3d", base, game), std::filesystem::path("/games/fs/data/maps/x.i3d"));
    // With no game folder known, the reference has no answer; it is not tried under the base
    // folder instead.
    EXPECT_EQ(resolve_file_ref("$data/maps/x.i3d", base, std::nullopt), std::nullopt);
    // Only "$data" in lower case and followed by a separator leads to the game folder. Other
    // references starting with "$" are refused, not taken as names under the base.
    for (const char* none : {"$DATA/x", "$data", "$mapdir$/x"}) {
        EXPECT_EQ(resolve_file_ref(none, base, game), std::nullopt) << none;
    }
    // These would end outside the game's data folder. In "$data/x/../../y" the first ".." undoes x
    // and the second leaves data, giving /games/fs/y. The last one names a drive, and on Windows
    // joining such a path would discard everything before it.
    for (const char* climbing : {"$data/foliage/../../../outside/rc/wheat.xml", "$data/..", "$data/x/../../y",
                                 "$data\\..\\..\\y", "$data/C:/y"}) {
        EXPECT_EQ(resolve_file_ref(climbing, base, game), std::nullopt) << climbing;
    }
    // Dots are fine as long as the path stays inside: ".." undoes foliage and "." drops out.
    EXPECT_EQ(resolve_file_ref("$data/foliage/../maps/./x.i3d", base, game),
              std::filesystem::path("/games/fs/data/maps/x.i3d"));
    // An empty reference gives the base folder itself, so having a result does not mean that a
    // file was named.
    EXPECT_EQ(resolve_file_ref("", base, game), base);
    EXPECT_EQ(resolve_file_ref("textures\\a.dds", base, game), std::filesystem::path("/maps/m/textures/a.dds"));
}

TEST(StampTest, TruncatesToWholeSecondsInUtc) {
    using namespace std::chrono;
    // The last millisecond of a leap day: rounding instead of cutting off would carry all the way
    // to 20240301-000000.
    const auto leap = sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms;
    EXPECT_EQ(utc_stamp(leap), "20240229-235959");
    // A time before 1970 is held at the epoch; it gives neither a negative count nor a date in
    // 1969.
    EXPECT_EQ(utc_stamp(system_clock::time_point{} - 5s), "19700101-000000");
    // Eight digits of date, a hyphen and six digits of time make 15.
    EXPECT_EQ(utc_now_stamp().size(), 15u);
}

TEST(NonEmptyVecTest, EmptyBecomesAbsent) {
    // An empty list and an absent one come out the same, so a caller that gets a list knows it has
    // at least one entry.
    EXPECT_EQ(non_empty_vec<int>(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(non_empty_vec<int>(std::nullopt), std::nullopt);
    EXPECT_EQ(non_empty_vec<int>(std::vector<int>{1}), (std::vector<int>{1}));
}
