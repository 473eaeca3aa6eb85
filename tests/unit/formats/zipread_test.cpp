/*
 * Checks listing, looking up and reading zip entries, and the refusal of damaged or oversized
 * ones. Tests build an archive in a temporary folder with make_zip, and many then overwrite header
 * fields or data on disk so that the headers and the content disagree. That patching has to come
 * after make_zip and before the read. Expected failures are told apart by kind: Io for a missing
 * file or content that contradicts its headers, Msg for input that is refused or unsupported. The
 * last tests cover names that would stand for the same file.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/formats/zipread.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;

namespace {

// Compresses well, so a deflated entry is far smaller than its inflated size.
std::string filler(std::size_t n) {
    std::string s;
    s.reserve(n);
    // The text repeats "abcdefg", so the byte at any index is known: index 500 is 'd', as 500 % 7
    // is 3.
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 7));
    return s;
}

}  // namespace

TEST(ZipReadTest, EntryNamesInCentralDirectoryOrderWithFolders) {
    TempDir dir;
    const auto zip = dir / "mod.zip";
    // The names are deliberately unsorted. They must come back in this order, with the folder's
    // trailing slash and the UTF-8 bytes unchanged.
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"},
                         {"maps/", ""},
                         {"maps/map.xml", "<map/>"},
                         {"b\xC3\xA4r.txt", "x"},
                         {"A.txt", ""}});
    auto names = zip_entry_names(zip);
    ASSERT_TRUE(names) << names.error().message();
    EXPECT_EQ(*names, (std::vector<std::string>{"modDesc.xml", "maps/", "maps/map.xml", "b\xC3\xA4r.txt", "A.txt"}));

    auto opened = open_zip(zip);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->entry_count(), 5u);
    // stat takes the zero-based position in the same order as the name list, so 1 is "maps/" and 2
    // is "maps/map.xml".
    auto folder = opened->stat(1);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    auto file = opened->stat(2);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->is_dir);
    EXPECT_EQ(file->name, "maps/map.xml");
    EXPECT_EQ(file->size, 6u);
}

TEST(ZipReadTest, LookupComparesAsciiLettersWithoutCaseAndTakesTheFirst) {
    TempDir dir;
    const auto zip = dir / "mod.zip";
    // The first two names are equal once case is folded. Asking for "modDesc.xml" must return
    // "first", although the second entry matches exactly: order in the zip wins over exact
    // spelling.
    test::make_zip(zip, {{"MODDESC.XML", "first"},
                         {"modDesc.xml", "second"},
                         {"maps/map.xml", "inner"},
                         {"empty.txt", ""},
                         {"\xC3\x84.txt", "umlaut"}});
    struct Case {
        const char* wanted;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"modDesc.xml", "first"},        {"moddesc.xml", "first"},
        {"maps/MAP.xml", "inner"},       {"map.xml", std::nullopt},       // only inside a folder
        {"maps\\map.xml", std::nullopt},                                  // '\' is not '/'
        {"modDesc.xml ", std::nullopt},                                   // another length
        {"modDesc.xm", std::nullopt},    {"\xC3\xA4.txt", std::nullopt},  // only ASCII letters fold
        {"\xC3\x84.TXT", "umlaut"},      {"empty.txt", ""},               // present and empty, not none
    };
    for (const auto& c : cases) {
        // A missing entry is a successful read holding no value, not an error, so the result must
        // be good in every case. That keeps an absent file distinct from an empty one and from an
        // unreadable zip.
        auto got = read_zip_entry(zip, c.wanted);
        ASSERT_TRUE(got) << c.wanted << ": " << got.error().message();
        EXPECT_EQ(*got, c.expected) << c.wanted;
    }
}

TEST(ZipReadTest, EmptyZipHasNoNamesAndNoEntries) {
    TempDir dir;
    const auto zip = dir / "empty.zip";
    // libzip writes no file for an archive without entries, so write the bare end record.
    dir.write("empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // An archive without entries is valid: the listing succeeds with no names, and a lookup
    // reports the entry as absent.
    auto names = zip_entry_names(zip);
    ASSERT_TRUE(names) << names.error().message();
    EXPECT_TRUE(names->empty());
    auto entry = read_zip_entry(zip, "modDesc.xml");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->has_value());
}

TEST(ZipReadTest, StoredAndDeflatedEntriesReadBack) {
    TempDir dir;
    const std::string big = filler(300'000);  // several read chunks
    for (bool store : {false, true}) {
        const auto zip = dir / (store ? "stored.zip" : "deflated.zip");
        test::make_zip(zip, {{"big.bin", big}, {"small.txt", "hello"}}, store);
        auto got = read_zip_entry(zip, "big.bin");
        ASSERT_TRUE(got) << got.error().message();
        // There are two layers to unwrap, the result and then the optional inside it. Both must be
        // checked before the double dereference below.
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, big) << (store ? "stored" : "deflated");
    }
}

TEST(ZipReadTest, OpenFailures) {
    TempDir dir;
    const auto missing = dir / "missing.zip";
    auto e1 = zip_entry_names(missing);
    ASSERT_FALSE(e1);
    EXPECT_EQ(e1.error().kind, CoreError::Kind::Io);
    // A missing file carries the system's own error text and number, after the path.
    EXPECT_EQ(e1.error().message(), missing.string() + ": No such file or directory (os error 2)");

    const auto not_zip = dir.write("notes.zip", "this is plain text, not a zip archive at all");
    auto e2 = read_zip_entry(not_zip, "modDesc.xml");
    ASSERT_FALSE(e2);
    EXPECT_EQ(e2.error().kind, CoreError::Kind::Msg);
    // This file can be opened but is not an archive, so the kind is Msg, unlike the missing file
    // above.
    EXPECT_EQ(e2.error().message(), not_zip.string() + ": Not a zip archive");
}

TEST(ZipReadTest, CorruptedCrcIsAnErrorNamingTheZip) {
    TempDir dir;
    for (bool store : {false, true}) {
        const auto zip = dir / (store ? "stored.zip" : "deflated.zip");
        test::make_zip(zip, {{"modDesc.xml", filler(5000)}, {"other.txt", "fine"}}, store);
        // The data stays intact and just the recorded checksum changes, so the mismatch can show
        // up only once the content has been read and summed.
        test::set_zip_entry_crc(zip, "modDesc.xml", 0x12345678);
        auto got = read_zip_entry(zip, "moddesc.xml");
        ASSERT_FALSE(got) << (store ? "stored" : "deflated");
        EXPECT_EQ(got.error().kind, CoreError::Kind::Io);
        // The error's text field holds the bare zip path, while the checksum detail appears in
        // message().
        EXPECT_EQ(got.error().text, zip.string());
        EXPECT_NE(got.error().message().find("CRC"), std::string::npos) << got.error().message();
        // The rest of the zip is still readable.
        auto other = read_zip_entry(zip, "other.txt");
        ASSERT_TRUE(other);
        EXPECT_EQ(**other, "fine");
    }
}

TEST(ZipReadTest, DamagedStoredDataFailsTheCrcCheck) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"data.bin", filler(1000)}}, /*store_only=*/true);
    // Turns the 'd' at index 500 into 'Z'. As the entry is stored, the length stays right and no
    // inflating can fail, which leaves the checksum as the one thing that reveals the damage.
    test::patch_file(zip, test::zip_entry_layout(zip, "data.bin").data + 500, "Z");
    auto got = read_zip_entry(zip, "data.bin");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Io);
}

TEST(ZipReadTest, EntryInflatingBeyondItsDeclaredSizeIsRefused) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"huge.xml", filler(200'000)}});
    // The stream inflates to 200,000 bytes against a claim of 100. The claim passes every size
    // limit, so the reader has to count the bytes it really gets.
    test::set_zip_entry_size(zip, "huge.xml", 100);
    auto got = read_zip_entry(zip, "huge.xml");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Io);
    // Stopped as soon as the claim was passed, not after inflating the whole stream.
    EXPECT_EQ(got.error().message(), zip.string() + ": huge.xml: the entry holds more bytes than the 100 it declares");
}

TEST(ZipReadTest, EntryDeclaringMoreThanItHoldsIsAnErrorNotAHugeBuffer) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"small.xml", filler(1000)}});
    // Claims 1 GiB, as much as any entry may whatever it packs: reading must neither reserve that
    // nor accept the short stream.
    test::set_zip_entry_size(zip, "small.xml", 1u << 30);
    // The caller's limit of 8 GiB is well above the claim, and the claim equals the 1 GiB floor
    // exactly, which is still allowed. Neither limit refuses the entry, so the failure has to come
    // from the stream ending early, as the Io kind confirms.
    auto got = read_zip_entry(zip, "small.xml", std::uint64_t{8} << 30);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Io);
}

TEST(ZipReadTest, EntryClaimingFarMoreThanItsCompressedBytesIsRefusedBeforeReading) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"layer.grle", filler(100'000)}});
    // The compressed length depends on the compressor, so it is taken from the zip and not written
    // into the expected message. A hundred times this small value is far below 1 GiB, which is why
    // the message quotes the floor as the limit.
    const auto compressed = test::zip_entry_layout(zip, "layer.grle").compressed_size;
    // Below the 2 GiB read limit, but far past 100 times its compressed bytes and past 1 GiB.
    test::set_zip_entry_size(zip, "layer.grle", 0x7FFFFFFF);
    auto got = read_zip_entry(zip, "layer.grle");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(got.error().message(),
              zip.string() + ": the entry layer.grle declares 2147483647 bytes unpacked from " +
                  std::to_string(compressed) +
                  " compressed bytes, more than the 1073741824 bytes allowed for it (100 times its compressed size, "
                  "at least 1 GiB). It was not read, as such an entry is taken for a zip bomb; repack the zip if the "
                  "file is genuine.");
}

TEST(ZipReadTest, SizeLimitIsAHundredTimesTheCompressedSizeAboveAFloorOf1GiB) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    EXPECT_EQ(zip_entry_size_limit(0), gib);
    // The division rounds down to 10,737,418, and a hundred times that is 1,073,741,800, just
    // under 1 GiB, so the floor still applies. At 20,000,000 the product is the larger of the two.
    EXPECT_EQ(zip_entry_size_limit(gib / 100), gib);
    EXPECT_EQ(zip_entry_size_limit(20'000'000), 2'000'000'000u);
    // A hundred times this value does not fit in 64 bits. The limit must stop at the maximum,
    // since a wrapped product could come out small and refuse a valid entry.
    EXPECT_EQ(zip_entry_size_limit(UINT64_MAX / 10), UINT64_MAX);
}

TEST(ZipReadTest, EntryAboveTheCallersLimitIsRefused) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"maps/big.xml", filler(5000)}});
    // The caller's limit is inclusive: an entry of 5000 bytes passes at 5000 and fails at 4999.
    auto exact = read_zip_entry(zip, "maps/big.xml", 5000);
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ((*exact)->size(), 5000u);

    auto over = read_zip_entry(zip, "maps/big.xml", 4999);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(over.error().message(), zip.string() + ": the entry maps/big.xml is larger than 4999 bytes.");

    // A size header that understates the entry does not get it past the limit either.
    test::set_zip_entry_size(zip, "maps/big.xml", 10);
    // The declared 10 bytes pass the check against 4999, so the refusal has to come while reading.
    // Which error is reported is left open here.
    auto lying = read_zip_entry(zip, "maps/big.xml", 4999);
    ASSERT_FALSE(lying);
}

TEST(ZipReadTest, UnsupportedCompressionMethodIsAMessageNamingTheZip) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"a.xml", filler(100)}}, /*store_only=*/true);
    // Method 99 (AES) in both records: libzip cannot open the entry.
    const auto layout = test::zip_entry_layout(zip, "a.xml");
    // The method is a two-byte little-endian field, at offset 10 of the central header and offset
    // 8 of the local one. The explicit length of 2 is needed because a plain literal would stop at
    // the zero byte.
    test::patch_file(zip, layout.central_header + 10, std::string("\x63\x00", 2));
    test::patch_file(zip, layout.local_header + 8, std::string("\x63\x00", 2));
    auto got = read_zip_entry(zip, "a.xml");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Msg);
    // rfind from position 0 tests for a prefix. The wording after the zip's path is not fixed by
    // this test.
    EXPECT_EQ(got.error().message().rfind(zip.string() + ": ", 0), 0u) << got.error().message();
}

TEST(ZipNameClash, NamesOfOneFileAreFound) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::optional<std::pair<std::string, std::string>> clash;
    };
    // Clash detection folds more than the entry lookup does: letters beyond ASCII and '\' against
    // '/' count as equal here, while read_zip_entry keeps them apart. In the last case "B"
    // completes a pair before "A" does, so b and B are reported. Names come back in list order
    // with their own spelling.
    const Case cases[] = {
        {"all distinct", {"modDesc.xml", "maps/", "maps/map.xml", "maps/map.xml.bak"}, std::nullopt},
        {"one name twice", {"modDesc.xml", "icon.dds", "modDesc.xml"}, {{"modDesc.xml", "modDesc.xml"}}},
        {"letter case", {"maps/map.xml", "MAPS/Map.XML"}, {{"maps/map.xml", "MAPS/Map.XML"}}},
        {"letter case beyond ASCII", {"b\xC3\xA4r.txt", "B\xC3\x84R.txt"}, {{"b\xC3\xA4r.txt", "B\xC3\x84R.txt"}}},
        {"separators", {"maps/map.xml", "maps\\map.xml"}, {{"maps/map.xml", "maps\\map.xml"}}},
        {"the first pair in order", {"a", "b", "B", "A"}, {{"b", "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto clash = find_zip_name_clash(c.names);
        // Must stop the test on a mismatch, because the lines below dereference both optionals
        // after testing just one.
        ASSERT_EQ(clash.has_value(), c.clash.has_value());
        if (!clash) continue;
        EXPECT_EQ(clash->first, c.clash->first);
        EXPECT_EQ(clash->second, c.clash->second);
    }
}

TEST(ZipNameClash, ZipHoldingOneFileTwiceIsRefusedNamingTheEntries) {
    TempDir dir;
    const auto twice = dir / "twice.zip";
    // The entries are written under two different names of equal length, and the duplicate comes
    // about when the second is renamed in the finished file.
    test::make_zip(twice, {{"modDesc.xml", "<modDesc a=\"1\"/>"}, {"modDesc.xyz", "<modDesc a=\"2\"/>"}});
    test::rename_zip_entry(twice, "modDesc.xyz", "modDesc.xml");
    const auto alike = dir / "alike.zip";
    test::make_zip(alike, {{"maps/map.xml", "<map/>"}, {"MAPS/MAP.XML", "<map/>"}});
    const auto fine = dir / "fine.zip";
    test::make_zip(fine, {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}});

    // Opening succeeds even with a duplicate name. The refusal comes from check_zip_names_unique,
    // so code that relies on unique names has to call it after open_zip.
    auto opened = open_zip(twice);
    ASSERT_TRUE(opened) << opened.error().message();
    auto refused = check_zip_names_unique(*opened);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(refused.error().message(),
              path_display(twice) +
                  " holds two entries named modDesc.xml, so it is not clear which one is the file; "
                  "repack the zip so that every file is in it once.");

    opened = open_zip(alike);
    ASSERT_TRUE(opened) << opened.error().message();
    // Names that are spelled differently get another message, which quotes both spellings so that
    // the user can find the two entries.
    refused = check_zip_names_unique(*opened);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              path_display(alike) +
                  " holds the entries maps/map.xml and MAPS/MAP.XML, whose names differ only in "
                  "letter case or separators and so name one file; repack the zip so that every "
                  "file is in it once.");

    opened = open_zip(fine);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(check_zip_names_unique(*opened));
}
