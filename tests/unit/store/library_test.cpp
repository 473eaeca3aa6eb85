/*
 * Checks the map library by what it leaves behind: the parsed struct, the JSON text, the files on
 * disk and the reported messages. The early tests work on text and structs alone, reading,
 * writing, comparing paths and inserting entries. The file tests then save and load library.json
 * in a temporary folder, also with file operations made to fail. The LibraryOps tests build small
 * zips and folders on disk and run add, refresh, remove and relocate calls in sequence on one
 * Library, so within a test each step depends on the state left by the steps before it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/store/library.hpp"
#include "core/store/mapfiles.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/hostpaths.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Fills only id, path, kind and title, so the remaining fields keep their defaults. In particular
// from_folder stays unset, which is how an entry added by hand looks. The path is plain text and
// need not exist on disk.
MapEntry entry(std::string id, std::string path, std::string title) {
    MapEntry e;
    e.id = std::move(id);
    e.path = std::move(path);
    e.kind = "zip";
    e.title = std::move(title);
    return e;
}

// Keeps the stored order, so comparing the result with a list checks the order of the entries as
// well as their titles.
std::vector<std::string> titles(const Library& lib) {
    std::vector<std::string> out;
    for (const auto& m : lib.maps) out.push_back(m.title);
    return out;
}

// Returns the first match, or null when there is none. The pointer leads into lib.maps, so it is
// good only until entries are added, removed or reordered; tests that need an id afterwards copy
// it out first.
MapEntry* by_title(Library& lib, std::string_view title) {
    for (auto& m : lib.maps)
        if (m.title == title) return &m;
    return nullptr;
}

// ---------------------------------------------------------------- reading the file

const std::string one_map =
    R"({"id":"a-1","path":"C:\\M\\a.zip","kind":"zip","title":"A","author":"","version":"","size":12)";

// The shared text one_map stops after the size 12 with no closing brace, so that a case can append
// further keys and then close the object itself.
TEST(DeserializeLibrary, AcceptsWhatTheRulesAllow) {
    // Unknown keys may repeat at either level; keys come in any order; white space around.
    auto ok = deserialize_library(
        " \r\n\t{\"excluded\":[\"x\"],\"extra\":1,\"extra\":{\"a\":1,\"a\":2},\"folders\":[],\"maps\":[" + one_map +
        R"(,"from_folder":null,"zz":0,"zz":1,"missing":true,"reference":false,"active_map":"B"},)" +
        R"({"size":18446744073709551615,"version":"v","author":"au","title":"Z","kind":"odd","path":"p","id":"z","from_folder":"C:\\M"}]})"
        "\n \t");
    ASSERT_TRUE(ok) << ok.error().message();
    // This asserts rather than expects, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(ok->maps.size(), 2u);
    EXPECT_EQ(ok->maps[0].title, "A");  // file order kept, not sorted
    EXPECT_EQ(ok->maps[0].path, "C:\\M\\a.zip");
    EXPECT_EQ(ok->maps[0].size, 12u);
    EXPECT_EQ(ok->maps[0].from_folder, std::nullopt);
    EXPECT_TRUE(ok->maps[0].missing);
    EXPECT_EQ(ok->maps[0].active_map, "B");
    // 18446744073709551615 is the largest value 64 bits hold. The refusal test below uses the
    // number one higher, so the two together fix the exact limit and show that sizes do not pass
    // through a double, which would round them.
    EXPECT_EQ(ok->maps[1].size, UINT64_MAX);
    EXPECT_EQ(ok->maps[1].kind, "odd");
    EXPECT_EQ(ok->maps[1].from_folder, "C:\\M");
    // The second entry leaves these keys out and gets false and no value. Leaving a key out
    // differs from writing null: null is taken for from_folder above, but "missing": null is
    // refused in the next test.
    EXPECT_FALSE(ok->maps[1].missing);
    EXPECT_EQ(ok->maps[1].active_map, std::nullopt);
    EXPECT_EQ(ok->excluded, std::vector<std::string>{"x"});
    EXPECT_TRUE(ok->reference_folders.empty());  // may be absent
}

TEST(DeserializeLibrary, RefusesTheWholeFile) {
    // These are the top-level keys besides maps, without braces, so a case can put text before,
    // after or between them.
    const std::string lists = R"("folders":[],"excluded":[],"reference_folders":[])";
    const auto with_map = [&](std::string_view map) { return "{\"maps\":[" + std::string(map) + "]," + lists + "}"; };
    // The size cases cut the final "12" off one_map, leaving it to end in "size": and then append
    // another value. With "-1}" the entry ends in "size":-1}, so that the number is the only thing
    // wrong with it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte-order mark", "\xEF\xBB\xBF{\"maps\":[]," + lists + "}"},
        {"text after the value", "{\"maps\":[]," + lists + "} x"},
        {"second value", "{\"maps\":[]," + lists + "}{}"},
        {"trailing comma", "{\"maps\":[]," + lists + ",}"},
        {"comment", "/* c */{\"maps\":[]," + lists + "}"},
        {"not an object", "[[],[],[],[]]"},
        {"empty", ""},
        {"no excluded", R"({"maps":[],"folders":[]})"},
        {"maps null", "{\"maps\":null," + lists + "}"},
        {"key case", "{\"Maps\":[]," + lists + "}"},
        {"known key twice", "{\"maps\":[],\"maps\":[]," + lists + "}"},
        {"folders holds a number", R"({"maps":[],"folders":[1],"excluded":[]})"},
        {"reference_folders null", R"({"maps":[],"folders":[],"excluded":[],"reference_folders":null})"},
        {"invalid UTF-8", "{\"maps\":[],\"folders\":[\"\xC3\"],\"excluded\":[]}"},
        {"map not an object", with_map("[]")},
        {"size missing", with_map(R"({"id":"a","path":"p","kind":"zip","title":"","author":"","version":""})")},
        {"size negative", with_map(one_map.substr(0, one_map.size() - 2) + "-1}")},
        {"size fraction", with_map(one_map.substr(0, one_map.size() - 2) + "1.0}")},
        {"size exponent", with_map(one_map.substr(0, one_map.size() - 2) + "1e2}")},
        {"size string", with_map(one_map.substr(0, one_map.size() - 2) + "\"12\"}")},
        {"size null", with_map(one_map.substr(0, one_map.size() - 2) + "null}")},
        {"size too large", with_map(one_map.substr(0, one_map.size() - 2) + "18446744073709551616}")},
        {"title missing", with_map(R"({"id":"a","path":"p","kind":"zip","author":"","version":"","size":1})")},
        {"id a number", with_map(R"({"id":1,"path":"p","kind":"zip","title":"","author":"","version":"","size":1})")},
        {"missing null", with_map(one_map + ",\"missing\":null}")},
        {"from_folder a number", with_map(one_map + ",\"from_folder\":1}")},
        {"entry key twice", with_map(one_map + ",\"reference\":true,\"reference\":true}")},
    };
    // The fixtures themselves are well-formed apart from the one fault.
    ASSERT_TRUE(deserialize_library(with_map(one_map + "}")));
    // A single bad value in one entry refuses the whole text; nothing is returned half filled. The
    // name is printed because the loop gives no other hint of which row failed.
    for (const auto& [name, text] : cases) EXPECT_FALSE(deserialize_library(text)) << name;
}

// ---------------------------------------------------------------- writing the file

TEST(SerializeLibrary, EmptyLibraryOnSixLines) {
    // The six lines are two braces and four keys: an empty list stays on the line of its key.
    // There is no line break after the last brace.
    EXPECT_EQ(serialize_library({}),
              "{\n  \"maps\": [],\n  \"folders\": [],\n  \"excluded\": [],\n  \"reference_folders\": []\n}");
}

TEST(SerializeLibrary, PrettyFormEscapesAndRoundTrip) {
    Library lib;
    // The path and title mix characters that JSON must escape with ones it need not. The
    // backslash, the quote, byte 1 and the tab come out escaped, while the slash, the byte 0x7F
    // and the two UTF-8 bytes of the capital O with diaeresis are written as they are.
    MapEntry e = entry("id-1", "C:\\Maps\\\xC3\x96l/a.zip", "Q\"\x01\t\x7F");
    e.size = 42;
    e.reference = true;
    e.active_map = "M";
    e.desc_version = "64";
    e.desc_stamp = "12:345";
    e.files_game = "FS19 or older";
    e.files_game_by = {"maps/map.i3d.shapes"};
    lib.maps.push_back(e);
    lib.folders = {"C:\\Maps"};
    const std::string text = serialize_library(lib);
    // The whole text is compared, so key order and indentation count too. older_game and
    // older_game_by appear although the test sets neither, and the round trip below still gives an
    // equal library with them in the text.
    EXPECT_EQ(text,
              "{\n"
              "  \"maps\": [\n"
              "    {\n"
              "      \"id\": \"id-1\",\n"
              "      \"path\": \"C:\\\\Maps\\\\\xC3\x96l/a.zip\",\n"
              "      \"kind\": \"zip\",\n"
              "      \"title\": \"Q\\\"\\u0001\\t\x7F\",\n"
              "      \"author\": \"\",\n"
              "      \"version\": \"\",\n"
              "      \"size\": 42,\n"
              "      \"from_folder\": null,\n"
              "      \"missing\": false,\n"
              "      \"reference\": true,\n"
              "      \"active_map\": \"M\",\n"
              "      \"desc_version\": \"64\",\n"
              "      \"desc_stamp\": \"12:345\",\n"
              "      \"files_game\": \"FS19 or older\",\n"
              "      \"files_game_by\": [\n"
              "        \"maps/map.i3d.shapes\"\n"
              "      ],\n"
              "      \"older_game\": \"FS22\",\n"
              "      \"older_game_by\": \"desc_version\"\n"
              "    }\n"
              "  ],\n"
              "  \"folders\": [\n"
              "    \"C:\\\\Maps\"\n"
              "  ],\n"
              "  \"excluded\": [],\n"
              "  \"reference_folders\": []\n"
              "}");
    auto back = deserialize_library(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, lib);
}

TEST(LibraryFile, LoadNeverFailsAndNeverWrites) {
    TempDir tmp;
    // The argument is the data folder, not the file. A missing folder gives an empty library and
    // is not created by the attempt to read it.
    EXPECT_EQ(load_library(tmp / "none"), Library{});
    EXPECT_FALSE(fs::exists(tmp / "none"));

    const std::string damaged = "{\"maps\":[],";
    tmp.write("data/library.json", damaged);
    EXPECT_EQ(load_library(tmp / "data"), Library{});
    // The bytes must survive a failed load, since save_library_keeping can only put aside what is
    // still there when the next save comes.
    EXPECT_EQ(tmp.read("data/library.json"), damaged);
}

TEST(LibraryFile, SaveCreatesFolderAndExtraKeysGo) {
    TempDir tmp;
    // The file has an unknown key and no reference_folders. It still loads, and after the save it
    // holds exactly the serialized form, so "odd" is gone and reference_folders is written out as
    // an empty list.
    tmp.write("data/library.json", R"({"maps":[],"folders":["F"],"excluded":[],"odd":1})");
    Library lib = load_library(tmp / "data");
    EXPECT_EQ(lib.folders, std::vector<std::string>{"F"});
    // The result has two layers: failure or success, and within success an optional path that is
    // set only when an unreadable file was put aside.
    auto kept = save_library_keeping(lib, tmp / "data");
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(*kept, std::nullopt);  // a readable file is simply replaced
    EXPECT_EQ(tmp.read("data/library.json"), serialize_library(lib));

    ASSERT_TRUE(save_library(lib, tmp / "deep/er/data"));
    EXPECT_EQ(load_library(tmp / "deep/er/data"), lib);
}

TEST(LibraryFile, DamagedFileIsKeptBeforeItIsReplaced) {
    TempDir tmp;
    const fs::path data = tmp / "data";
    const std::vector<std::string> damaged = {"{\"maps\":[", "not json at all"};
    std::vector<fs::path> kept_paths;
    for (const std::string& bytes : damaged) {
        // In the second round this overwrites the good file that the first round saved, so each
        // round starts from a damaged library.json.
        tmp.write("data/library.json", bytes);
        auto kept = save_library_keeping(Library{}, data);
        ASSERT_TRUE(kept) << kept.error().message();
        ASSERT_TRUE(kept->has_value());
        // The first star opens the result and the second the optional path inside it; both were
        // asserted just above.
        const fs::path& k = **kept;
        EXPECT_EQ(k.parent_path(), data);
        EXPECT_TRUE(k.filename().string().starts_with("library.json.bad-")) << k;
        EXPECT_EQ(test::read_bytes(k), bytes);
        EXPECT_EQ(load_library(data), Library{});
        EXPECT_TRUE(deserialize_library(tmp.read("data/library.json")));
        kept_paths.push_back(k);
    }
    // Two damaged files within the same second keep both.
    EXPECT_NE(kept_paths[0], kept_paths[1]);
    // Reading the first kept file again after the second save shows that it was not overwritten,
    // which different names alone would not prove.
    EXPECT_EQ(test::read_bytes(kept_paths[0]), damaged[0]);
}

TEST(LibraryFile, SaveFailuresNamePathAndLeaveFilesAlone) {
    TempDir tmp;
    // A regular file stands where a parent folder is needed, so creating file/data must fail on
    // any system, whatever rights the test runs with.
    tmp.write("file", "x");
    auto no_dir = save_library({}, tmp / "file/data");
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().kind, CoreError::Kind::Io);
    EXPECT_TRUE(no_dir.error().message().starts_with(path_shown(tmp / "file/data") + ": ")) << no_dir.error().message();

    // A library file that is a folder cannot be read: it is moved aside, not lost.
    fs::create_directories(tmp / "data/library.json/inner");
    auto kept = save_library_keeping({}, tmp / "data");
    ASSERT_TRUE(kept) << kept.error().message();
    ASSERT_TRUE(kept->has_value());
    // The kept path is now the former folder itself, so its content has to be found beneath it.
    EXPECT_TRUE(fs::exists(**kept / "inner"));
}

// Saving the library goes through the file-operation table step by step: whichever step fails or
// comes out short, the save says so and library.json holds what it held, alone in its folder.
TEST(LibraryFile, AFailedStepOfASaveLeavesTheFileAsItWas) {
    using test::FaultEffect;
    using test::FileOpKind;
    struct Case {
        FileOpKind kind;
        FaultEffect effect;
    };
    const Case cases[] = {
        {FileOpKind::WriteFile, FaultEffect::Error},
        {FileOpKind::WriteFile, FaultEffect::Short},
        {FileOpKind::Rename, FaultEffect::Error},
    };
    for (const Case& c : cases) {
        const std::string name = fmt::format("kind {} effect {}", static_cast<int>(c.kind), static_cast<int>(c.effect));
        TempDir tmp;
        const fs::path data = tmp / "data";
        Library before;
        before.folders = {"F"};
        // The first save has to succeed before the failing operations are set up, so that there is
        // an earlier state to fall back on.
        ASSERT_TRUE(save_library(before, data));
        Library after = before;
        after.folders.push_back("G");
        {
            // The failure lasts for the inner block only. The checks after it run once this object
            // is gone, so they read the disk through working operations.
            test::FailingFileOps failing({.where = test::calls_of(c.kind), .effect = c.effect});
            EXPECT_FALSE(save_library(after, data)) << name;
            // One counted failure proves that the chosen step was reached. Without this check a
            // save that failed for some other reason would pass the test as well.
            EXPECT_EQ(failing.failures(), 1u) << name;
        }
        EXPECT_EQ(load_library(data), before) << name;
        // Exactly one entry in the folder means that no half-written or temporary file stays
        // behind next to library.json.
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << name;
    }
    // The data folder of a first save is made through the table too.
    TempDir tmp;
    {
        test::FailingFileOps failing({.where = test::calls_of(FileOpKind::CreateDirectories)});
        EXPECT_FALSE(save_library(Library{}, tmp / "data"));
        EXPECT_EQ(failing.failures(), 1u);
    }
    EXPECT_FALSE(fs::exists(tmp / "data"));
}

// ---------------------------------------------------------------- same_path, add_map, sort_maps

TEST(SamePath, Table) {
    // Separator style, the case of A-Z and trailing slashes do not count, so "/" and "" are equal
    // once the slash is dropped. Nothing else is normalised: a "." segment or a doubled slash
    // inside the path makes it a different path.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"C:\\Maps\\Sub\\", "c:/maps/SUB//", true},
        {"C:/Maps", "C:/Maps2", false},
        {"/", "", true},
        {"C:/Maps", "C:\\Maps", true},
        {"C:/a/./b", "C:/a/b", false},
        {"C://a", "C:/a", false},
    };
    for (const auto& [a, b, want] : cases) {
        EXPECT_EQ(same_path(a, b), want) << a << " | " << b;
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(same_path(b, a), want) << b << " | " << a;
    }
}

// Letters beyond A-Z: on Windows a folder added again in another case is the same folder, as the
// system's own case folding for names says; elsewhere names are as they are spelt.
TEST(SamePath, LettersBeyondAsciiFollowThePlatform) {
#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    // The rows marked windows differ in letters beyond ASCII, and this alone decides them. In the
    // first row the drive, the separators, "mega" and the trailing slash match anywhere, so only
    // the omega splits the platforms. The sharp s row is false everywhere, since folding works
    // letter by letter and never lengthens a name.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"C:/Maps/\xCE\xA9mega", "c:\\maps\\\xCF\x89MEGA\\", windows},  // Omega, omega
        {"/m/\xC3\x96l", "/m/\xC3\xB6l", windows},                      // O and o with diaeresis
        {"/m/Stra\xC3\x9F"
         "e",
         "/m/STRASSE", false},  // sharp s is no double S
        {"/m/\xC3\x96l", "/m/Ol", false},
        {"/m/\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", "/m/\xD0\xBA\xD0\x90\xD0\xA0\xD1\x82\xD0\xB0",
         windows},  // Karta
    };
    for (const auto& [a, b, want] : cases) {
        EXPECT_EQ(same_path(a, b), want) << a << " | " << b;
        EXPECT_EQ(same_path(b, a), want) << b << " | " << a;
    }
    Library lib;
    ASSERT_TRUE(add_map(lib, entry("x", "C:/Maps/\xC3\x96l.zip", "A")));
    // add_map returns false when the path is already listed. Off Windows the different O with
    // diaeresis makes this another file, so the second entry goes in.
    EXPECT_EQ(add_map(lib, entry("y", "c:/maps/\xC3\xB6L.ZIP", "B")), !windows)
        << "the same zip in another case is no second entry on Windows";
}

TEST(AddMap, SamePathIsRefusedAndIdsMadeUnique) {
    Library lib;
    ASSERT_TRUE(add_map(lib, entry("x", "C:\\Maps\\a.zip", "A")));
    ASSERT_TRUE(add_map(lib, entry("x", "C:\\Maps\\b.zip", "B")));
    ASSERT_TRUE(add_map(lib, entry("x", "C:\\Maps\\c.zip", "C")));
    // The first "x" keeps its id and the later ones count up from 2: the second becomes "x-2", and
    // the third, finding that taken too, becomes "x-3". The caller therefore cannot rely on the id
    // it passed in and has to read the stored one.
    EXPECT_EQ(lib.maps[1].id, "x-2");
    EXPECT_EQ(lib.maps[2].id, "x-3");
    ASSERT_TRUE(add_map(lib, entry("X", "C:\\Maps\\d.zip", "D")));
    EXPECT_EQ(lib.maps[3].id, "X");  // ids compare with case

    const Library before = lib;
    EXPECT_FALSE(add_map(lib, entry("y", "c:/maps/A.ZIP/", "New")));
    // A refused entry changes nothing, neither the list nor the title of the entry that holds the
    // path.
    EXPECT_EQ(lib, before);
}

TEST(SortMaps, TitleOrder) {
    Library lib;
    // The titles go in unsorted and no sort is called here, so the order checked below comes from
    // add_map itself, which keeps the list sorted on insertion.
    ASSERT_TRUE(add_map(lib, entry("1", "1", "beta")));
    ASSERT_TRUE(add_map(lib, entry("2", "2", "Alpha")));
    ASSERT_TRUE(add_map(lib, entry("3", "3", "alpha")));
    ASSERT_TRUE(add_map(lib, entry("4", "4", "\xC3\x84pfel")));  // Äpfel after every ASCII letter
    ASSERT_TRUE(add_map(lib, entry("5", "5", "zulu")));
    ASSERT_TRUE(add_map(lib, entry("6", "6", "")));
    ASSERT_TRUE(add_map(lib, entry("7", "7", "Alp")));
    EXPECT_EQ(titles(lib), (std::vector<std::string>{"", "Alp", "Alpha", "alpha", "beta", "zulu", "\xC3\x84pfel"}));
}

// ---------------------------------------------------------------- operations

class LibraryOps : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so both start empty there, while repeated
    // calls within one test build on the same library and folder.
    TempDir tmp;
    Library lib;

    // Gives the full path as the library is expected to store and report it when the caller passed
    // that path in. Paths found by scanning a folder are compared with host_joined instead.
    std::string text(std::string_view rel) const { return (tmp / rel).string(); }
    // The report is new for each call, so it tells only what this call did, while lib accumulates.
    // The default false is a real choice and not "leave as is": adding a listed reference map
    // again with false moves it back.
    LibraryReport add(std::string_view rel, bool reference = false) {
        LibraryReport report;
        add_path(lib, tmp / rel, report, reference);
        return report;
    }
};

TEST_F(LibraryOps, AddFolderOfMaps) {
    // File names and titles are chosen to sort differently. By file name the order is A.zip,
    // B2.ZIP, a1.zip, b.zip, c, which gives the titles Zulu, Xray, Yankee, Bravo, Charlie in the
    // report, while the library itself ends up in title order. The upper-case ".ZIP" and
    // "MODDESC.xml" must be recognised too.
    test::make_lib_zip(tmp / "maps/b.zip", "Bravo");
    test::make_lib_zip(tmp / "maps/A.zip", "Zulu");
    test::make_lib_zip(tmp / "maps/a1.zip", "Yankee");
    test::make_lib_zip(tmp / "maps/B2.ZIP", "Xray");
    test::make_lib_folder(tmp / "maps/c", "Charlie", "MODDESC.xml");
    // The descriptor lies in a folder inside the zip instead of at its root, so this is no map.
    // Like the text file it is passed over without a word in the skipped list.
    test::make_zip(tmp / "maps/notmap.zip", {{"x/modDesc.xml", test::lib_moddesc("X")}});
    tmp.write("maps/readme.txt", "hi");
    test::make_lib_zip(tmp / "maps/deeper/d.zip", "Deep");  // sub-folders are not searched

    LibraryReport report = add("maps");
    // Names in byte order, capitals first.
    EXPECT_EQ(report.added, (std::vector<std::string>{"Zulu", "Xray", "Yankee", "Bravo", "Charlie"}));
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(lib.folders, std::vector<std::string>{text("maps")});
    for (const auto& m : lib.maps) EXPECT_EQ(m.from_folder, text("maps")) << m.title;
    EXPECT_EQ(titles(lib), (std::vector<std::string>{"Bravo", "Charlie", "Xray", "Yankee", "Zulu"}));

    // The trailing slash makes this another spelling of the same folder. The message repeats the
    // path as it was given, but the folder is not listed a second time.
    LibraryReport again = add("maps/");
    EXPECT_TRUE(again.added.empty());
    EXPECT_EQ(again.skipped, std::vector<std::string>{
                                 text("maps/") + ": no new maps found in this folder (it will still be watched)."});
    EXPECT_EQ(lib.folders.size(), 1u);
}

// Names outside ASCII come back from the folder listing as the same files (on Windows the path
// is UTF-16, and its code-page text would name other files or none).
TEST_F(LibraryOps, AddFolderKeepsNamesOutsideAscii) {
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit,
    // "\xB6fe" would be read as one number, as f and e are hex digits.
    const std::string zip_name =
        "H\xC3\xB6"
        "fe \xC5\x82\xC3\xA9.zip";
    const std::string folder_name = "\xC3\xA9t\xC3\xA9 \xC5\x82\xC3\xB6";
    test::make_lib_zip(tmp / "maps" / utf8_path(zip_name), "Zip");
    test::make_lib_folder(tmp / "maps" / utf8_path(folder_name), "Folder", "modDesc.xml");

    LibraryReport report = add("maps");
    // The zip name begins with "H" and the folder name with byte 0xC3, so in byte order the zip
    // comes first.
    EXPECT_EQ(report.added, (std::vector<std::string>{"Zip", "Folder"}));
    ASSERT_EQ(lib.maps.size(), 2u);
    for (const auto& m : lib.maps) {
        const std::string expected = path_utf8(tmp / "maps" / utf8_path(m.title == "Zip" ? zip_name : folder_name));
        EXPECT_EQ(m.path, expected) << m.title;
        EXPECT_TRUE(fs::exists(utf8_path(m.path))) << m.title;
    }
}

TEST_F(LibraryOps, ReferenceFolders) {
    test::make_lib_zip(tmp / "maps/a.zip", "A");
    ASSERT_EQ(add("maps/a.zip").added.size(), 1u);
    test::make_lib_zip(tmp / "maps/b.zip", "B");
    EXPECT_EQ(add("maps", true).added, std::vector<std::string>{"B"});
    EXPECT_FALSE(by_title(lib, "A")->reference);  // already listed: left as it was
    EXPECT_TRUE(by_title(lib, "B")->reference);
    EXPECT_EQ(lib.reference_folders, std::vector<std::string>{text("maps")});

    // Adding a watched folder again with the other setting switches it: it leaves
    // reference_folders but stays watched, as the refresh below still finds c.zip there and lists
    // it as an ordinary map.
    add("maps", false);
    EXPECT_TRUE(lib.reference_folders.empty());
    test::make_lib_zip(tmp / "maps/c.zip", "C");
    EXPECT_EQ(refresh_library(lib).added, std::vector<std::string>{"C"});
    EXPECT_FALSE(by_title(lib, "C")->reference);
}

TEST_F(LibraryOps, AddSingleMaps) {
    test::make_lib_zip(tmp / "a.zip", "Old title");
    ASSERT_EQ(add("a.zip").added, std::vector<std::string>{"Old title"});
    test::make_lib_zip(tmp / "a.zip", "Fresh");

    LibraryReport same = add("a.zip");
    // The message carries the title just read from the file, "Fresh", while the entry keeps the
    // old one. Refreshing an entry is the work of refresh_map and refresh_library.
    EXPECT_EQ(same.skipped, std::vector<std::string>{"Fresh: already in the manager."});
    EXPECT_EQ(lib.maps[0].title, "Old title");  // the entry itself is not refreshed

    // Asking for the other group moves the listed entry. It is still reported as skipped, since no
    // new entry was made.
    EXPECT_EQ(add("a.zip", true).skipped,
              std::vector<std::string>{"Fresh: already in the manager, moved to the reference maps."});
    EXPECT_TRUE(lib.maps[0].reference);
    EXPECT_EQ(add("a.zip", false).skipped,
              std::vector<std::string>{"Fresh: already in the manager, moved to your maps."});
    EXPECT_FALSE(lib.maps[0].reference);

    tmp.write("notes.txt", "x");
    LibraryReport bad = add("notes.txt");
    EXPECT_TRUE(bad.added.empty());
    EXPECT_EQ(bad.skipped, std::vector<std::string>{text("notes.txt") + ": Not a mod: no modDesc.xml."});
    EXPECT_EQ(lib.maps.size(), 1u);
}

// A typed path that leads nowhere is taken as one map like any other path: it is no mod, and
// adding it by hand takes it off the excluded list all the same.
TEST_F(LibraryOps, APathThatDoesNotExistIsNoModAndIsNoLongerExcluded) {
    for (const char* name : {"gone", "gone.zip", "maps/gone"}) {
        SCOPED_TRACE(name);
        // Set afresh in each round, as the call removes the first path. The second entry shows
        // that only the matching path is taken off.
        lib.excluded = {text(name), text("kept.zip")};
        const LibraryReport report = add(name);
        EXPECT_TRUE(report.added.empty());
        EXPECT_EQ(report.skipped, std::vector<std::string>{text(name) + ": Not a mod: no modDesc.xml."});
        EXPECT_EQ(lib.excluded, std::vector<std::string>{text("kept.zip")});
        // A path that is not there must not be mistaken for an empty folder and put on the watch
        // list.
        EXPECT_TRUE(lib.folders.empty());
    }
    EXPECT_TRUE(lib.maps.empty());
}

TEST_F(LibraryOps, RemovedMapsStayOutOfRescans) {
    test::make_lib_zip(tmp / "maps/a.zip", "A");
    test::make_lib_zip(tmp / "b.zip", "B");
    add("maps");
    add("b.zip");
    // A copy, because the entry that owns the id is about to be erased.
    const std::string a_id = by_title(lib, "A")->id;
    remove_map(lib, a_id);
    // The zip is still on disk and its folder is still watched, so without this entry the next
    // scan would add the map again. Both kinds of refresh below have to honour the list.
    EXPECT_EQ(lib.excluded, std::vector<std::string>{test::host_joined(tmp / "maps", "a.zip")});
    EXPECT_TRUE(refresh_library(lib).added.empty());
    ASSERT_TRUE(refresh_folder(lib, text("maps")));
    EXPECT_EQ(by_title(lib, "A"), nullptr);

    remove_map(lib, by_title(lib, "B")->id);  // added by hand: nothing to exclude
    EXPECT_EQ(lib.excluded.size(), 1u);
    remove_map(lib, "no-such-id");

    // Adding it by hand brings it back and takes it off the list.
    EXPECT_EQ(add("maps/a.zip").added, std::vector<std::string>{"A"});
    EXPECT_TRUE(lib.excluded.empty());
    // The map now counts as added by hand although it lies in a watched folder, so it no longer
    // belongs to that folder's scan.
    EXPECT_EQ(by_title(lib, "A")->from_folder, std::nullopt);
}

TEST_F(LibraryOps, RescanPassesOverBrokenCandidates) {
    tmp.write("maps/broken.zip", "not a zip");
    // A descriptor that names no map does not make a folder a map, so this candidate is dropped
    // just like the unreadable zip.
    tmp.write("maps/dir/modDesc.xml", "<modDesc/>");
    test::make_lib_zip(tmp / "maps/ok.zip", "Ok");
    LibraryReport report = add("maps");
    EXPECT_EQ(report.added, std::vector<std::string>{"Ok"});
    EXPECT_TRUE(report.skipped.empty());
    // Passing over a file does not put it on the excluded list, so nothing there bars it from a
    // later scan.
    EXPECT_TRUE(lib.excluded.empty());
}

TEST_F(LibraryOps, RefreshFolderUsesTheStoredText) {
    fs::create_directories(tmp / "Maps");
    // The folder is still empty, yet it becomes watched; the zip that arrives afterwards is found
    // only by the refresh.
    add("Maps");
    test::make_lib_zip(tmp / "Maps/new.zip", "New");
    auto unwatched = refresh_folder(lib, text("Other"));
    ASSERT_FALSE(unwatched);
    EXPECT_EQ(unwatched.error().message(), "That folder is no longer watched.");

    // On this disk only the stored spelling exists; the argument only has to match it.
    auto report = refresh_folder(lib, text("maps") + "\\");
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->added, std::vector<std::string>{"New"});
    // The entry records the folder as stored, "Maps", and not the spelling passed to the refresh.
    EXPECT_EQ(lib.maps[0].from_folder, text("Maps"));
}

TEST_F(LibraryOps, RefreshMapAndLibrary) {
    test::make_lib_zip(tmp / "a.zip", "A");
    test::make_lib_zip(tmp / "b.zip", "B");
    add("a.zip");
    add("b.zip");
    test::make_lib_zip(tmp / "a.zip", "Z");
    LibraryReport report = refresh_library(lib);
    // Only new maps and messages go into the report. The changed title of a.zip shows up in the
    // library alone.
    EXPECT_EQ(report, LibraryReport{});
    EXPECT_EQ(titles(lib), (std::vector<std::string>{"Z", "B"}));  // not sorted again here

    test::make_lib_zip(tmp / "b.zip", "Zz");
    ASSERT_TRUE(refresh_map(lib, lib.maps[1].id));
    EXPECT_EQ(titles(lib), (std::vector<std::string>{"Z", "Zz"}));

    auto gone = refresh_map(lib, "nope");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "That map is no longer in the manager.");
    EXPECT_FALSE(find_library_map(lib, "nope"));
    ASSERT_TRUE(find_library_map(lib, lib.maps[0].id));
    // The result wraps something that points to the entry, hence the two dereferences.
    EXPECT_EQ((*find_library_map(lib, lib.maps[0].id))->title, "Z");
}

TEST(EntryTexts, CappedAtACharacterBoundaryWithAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    // Repeats a unit of several bytes, which the fill constructor of std::string cannot do.
    auto times = [](std::string_view unit, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The limit is 4096 bytes with the three-byte ellipsis counted in, which leaves 4093 for text.
    // Whole letters only: 2046 two-byte letters or 1023 four-byte ones both take 4092 bytes, so
    // those results end at 4095, one below the limit.
    const Case cases[] = {
        {"short", "North Valley", "North Valley"},
        {"exactly the limit", std::string(4096, 'a'), std::string(4096, 'a')},
        {"one byte over", std::string(4097, 'a'), std::string(4093, 'a') + ellipsis},
        // 4093 falls inside the 2047th two-byte letter and inside the 1024th four-byte one.
        {"two-byte letters", times("\xC3\xA9", 3000), times("\xC3\xA9", 2046) + ellipsis},
        {"four-byte letters", times("\xF0\x9F\x98\x80", 2000), times("\xF0\x9F\x98\x80", 1023) + ellipsis},
    };
    for (const Case& c : cases) {
        const std::string capped = capped_entry_text(c.text);
        EXPECT_EQ(capped, c.expected) << c.name;
        EXPECT_LE(capped.size(), kEntryTextMaxBytes) << c.name;
        EXPECT_TRUE(is_valid_utf8(capped)) << c.name;
    }
}

TEST_F(LibraryOps, DescriptorTextsAreCappedWhereTheyEnterTheLibrary) {
    const std::string huge_author = std::string(1, 'A') + std::string(200000, 'x');
    const std::string huge_title = std::string(50000, 'T');
    // Only the author varies between calls; version and title stay at 9000 and 50000 bytes, both
    // well over the cap.
    auto descriptor = [&](std::string_view author) {
        return "<modDesc descVersion=\"92\"><author>" + std::string(author) + "</author><version>" +
               std::string(9000, '1') + "</version><title><en>" + huge_title +
               "</en></title><maps><map id=\"M\" configFilename=\"maps/map.xml\"/></maps></modDesc>";
    };
    test::make_lib_folder(tmp / "big", "Big");
    // Replaces the descriptor that make_lib_folder wrote, so the folder is a valid map with
    // oversized texts.
    tmp.write("big/modDesc.xml", descriptor(huge_author));
    const LibraryReport report = add("big");
    ASSERT_EQ(lib.maps.size(), 1u);
    const MapEntry& m = lib.maps[0];
    EXPECT_EQ(m.author, capped_entry_text(huge_author));
    EXPECT_EQ(m.title, capped_entry_text(huge_title));
    EXPECT_EQ(m.version, capped_entry_text(std::string(9000, '1')));
    EXPECT_TRUE(m.author.ends_with("\xE2\x80\xA6"));
    EXPECT_EQ(report.added, std::vector<std::string>{m.title});
    // Three capped texts take at most 3 * 4096 = 12288 bytes, which leaves 4096 for paths, keys
    // and indentation. One uncapped text would break the bound at once.
    EXPECT_LT(serialize_library(lib).size(), std::size_t{16384});

    // Read again from a descriptor that grew, and loaded from a library written before the cap.
    tmp.write("big/modDesc.xml", descriptor(std::string(300000, 'y')));
    ASSERT_TRUE(refresh_map(lib, m.id));
    EXPECT_EQ(lib.maps[0].author, capped_entry_text(std::string(300000, 'y')));
    Library old = lib;
    // Written straight into the struct, past the descriptor reading that would have shortened it.
    old.maps[0].author = huge_author;
    auto loaded = deserialize_library(serialize_library(old));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->maps[0].author, capped_entry_text(huge_author));
}

TEST_F(LibraryOps, RelocateMap) {
    test::make_lib_zip(tmp / "A/one.zip", "One");
    test::make_lib_zip(tmp / "A/two.zip", "Two");
    fs::create_directories(tmp / "B");
    add("A");
    add("B");
    // Set by hand to show later that relocating keeps the flag and the id, while title, path, kind
    // and from_folder follow the new place.
    by_title(lib, "One")->reference = true;
    const std::string id = by_title(lib, "One")->id;

    auto clash = relocate_map(lib, id, tmp / "A/two.zip");
    ASSERT_FALSE(clash);
    // The target belongs to another entry, and two entries must never share a path, so the move is
    // refused and names the map that holds it.
    EXPECT_EQ(clash.error().message(), text("A/two.zip") + " is already in the manager as Two.");

    auto not_map = relocate_map(lib, id, tmp / "A");
    ASSERT_FALSE(not_map);
    EXPECT_EQ(not_map.error().message(), "Not a mod: no modDesc.xml.");
    EXPECT_FALSE(relocate_map(lib, "nope", tmp / "A/one.zip"));

    fs::rename(tmp / "A/one.zip", tmp / "B/moved.zip");
    // The moved zip is written again with another title, so finding "Moved" below proves that the
    // file was read again and not just the path exchanged.
    test::make_lib_zip(tmp / "B/moved.zip", "Moved");
    ASSERT_TRUE(relocate_map(lib, id, tmp / "B/moved.zip"));
    const MapEntry* moved = by_title(lib, "Moved");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->id, id);
    EXPECT_TRUE(moved->reference);
    EXPECT_EQ(moved->path, text("B/moved.zip"));
    EXPECT_EQ(moved->from_folder, text("B"));
    // The old place lies in watched folder A, so it is excluded; otherwise a file turning up there
    // again would be added as a second map. from_folder becomes B because the new path lies inside
    // it.
    EXPECT_EQ(lib.excluded, std::vector<std::string>{test::host_joined(tmp / "A", "one.zip")});
    EXPECT_EQ(titles(lib), (std::vector<std::string>{"Moved", "Two"}));

    // Onto a place outside every watched folder; a map onto its own path written another way.
    test::make_lib_folder(tmp / "free/Map", "Free");
    ASSERT_TRUE(relocate_map(lib, id, tmp / "free/Map"));
    EXPECT_EQ(by_title(lib, "Free")->from_folder, std::nullopt);
    EXPECT_EQ(by_title(lib, "Free")->kind, "folder");
    // The path is taken, but by this very entry, so it is no clash.
    ASSERT_TRUE(relocate_map(lib, id, fs::path(text("free/Map") + "/")));
    // One path for each watched folder the map has left: A/one.zip was found by a scan,
    // B/moved.zip was given by the caller. The last move stayed on the same path and adds nothing.
    EXPECT_EQ(lib.excluded, (std::vector<std::string>{test::host_joined(tmp / "A", "one.zip"), text("B/moved.zip")}));

    // Relocating back onto an excluded path takes it off the list.
    test::make_lib_zip(tmp / "A/one.zip", "One again");
    ASSERT_TRUE(relocate_map(lib, id, tmp / "A/one.zip"));
    // Leaving free/Map adds nothing either, as no watched folder covers it and no scan could bring
    // it back.
    EXPECT_EQ(lib.excluded, std::vector<std::string>{text("B/moved.zip")});
}

TEST_F(LibraryOps, RemoveFolder) {
    // Plain text entries are enough here. The same folder is spelt in several ways on purpose, and
    // all of them have to be recognised as D:\Maps.
    lib.folders = {"D:\\Maps", "E:\\Other"};
    lib.reference_folders = {"d:/maps/"};
    lib.excluded = {"D:\\maps\\sub\\x.zip", "D:\\Maps2\\y.zip", "d:/MAPS/z.zip", "E:\\Other\\q.zip"};
    MapEntry watched = entry("w", "D:\\Maps\\w.zip", "W");
    watched.from_folder = "D:/Maps";
    lib.maps = {watched, entry("h", "D:\\Maps\\h.zip", "H")};
    remove_folder(lib, "D:\\Maps\\");
    EXPECT_EQ(lib.folders, std::vector<std::string>{"E:\\Other"});
    EXPECT_TRUE(lib.reference_folders.empty());
    // "D:\Maps2\y.zip" begins with the same letters but lies in another folder, so the comparison
    // has to end at a separator. The path in the sub-folder goes, as it is inside the removed one.
    EXPECT_EQ(lib.excluded, (std::vector<std::string>{"D:\\Maps2\\y.zip", "E:\\Other\\q.zip"}));
    ASSERT_EQ(lib.maps.size(), 1u);
    EXPECT_EQ(lib.maps[0].id, "h");  // added by hand from inside the folder: stays
}

TEST_F(LibraryOps, RelocateFolder) {
    test::make_lib_zip(tmp / "old/A.zip", "A");
    test::make_lib_zip(tmp / "old/B.zip", "B");
    test::make_lib_zip(tmp / "old/C.zip", "C");
    add("old", true);
    remove_map(lib, by_title(lib, "B")->id);
    // A copy, since the relocation rewrites the entry and may move it within the list.
    const MapEntry a_before = *by_title(lib, "A");

    fs::create_directories(tmp / "new");
    // The new place differs from the old in four ways: A has a new title, B was removed by the
    // user before, C is absent and N is new.
    test::make_lib_zip(tmp / "new/A.zip", "A moved");
    test::make_lib_zip(tmp / "new/B.zip", "B");
    test::make_lib_zip(tmp / "new/N.zip", "N");
    tmp.write("file", "x");
    test::make_lib_folder(tmp / "amap", "Map");
    fs::create_directories(tmp / "watched2");
    add("watched2");

    const std::vector<std::pair<fs::path, std::string>> refusals = {
        {tmp / "file", text("file") + " is not a folder."},
        {tmp / "absent", text("absent") + " is not a folder."},
        {tmp / "amap", text("amap") + " is a map, not a folder that holds maps."},
        {tmp / "watched2", text("watched2") + " is already watched. Remove the old folder instead."},
    };
    const Library before = lib;
    for (const auto& [path, want] : refusals) {
        auto got = relocate_folder(lib, text("old"), path);
        ASSERT_FALSE(got) << path;
        EXPECT_EQ(got.error().message(), want);
        // A refusal must come before anything is changed, so the library has to equal the copy
        // after each one.
        EXPECT_EQ(lib, before);
    }
    auto unwatched = relocate_folder(lib, text("elsewhere"), tmp / "new");
    ASSERT_FALSE(unwatched);
    EXPECT_EQ(unwatched.error().message(), "That folder is no longer watched.");

    auto report = relocate_folder(lib, text("old"), tmp / "new");
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->added, std::vector<std::string>{"N"});  // B stays excluded at its new place
    // The new path takes the slot of the old one, so the order of the watched folders stays as it
    // was.
    EXPECT_EQ(lib.folders, (std::vector<std::string>{text("new"), text("watched2")}));
    EXPECT_EQ(lib.reference_folders, std::vector<std::string>{text("new")});
    // The excluded path moves along with the folder; left at the old place it would no longer stop
    // the scan from adding B.
    EXPECT_EQ(lib.excluded, std::vector<std::string>{test::host_joined(tmp / "new", "B.zip")});

    const MapEntry* a = by_title(lib, "A moved");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, a_before.id);
    EXPECT_TRUE(a->reference);
    EXPECT_EQ(a->path, test::host_joined(tmp / "new", "A.zip"));
    EXPECT_EQ(a->from_folder, text("new"));
    const MapEntry* c = by_title(lib, "C");  // not at the new place: old path kept
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->path, test::host_joined(tmp / "old", "C.zip"));
    // C stays with the folder even though its file was not found, so it is not lost from the
    // library and can still be relocated on its own.
    EXPECT_EQ(c->from_folder, text("new"));
    // N was found by the scan of a reference folder and takes over that setting.
    EXPECT_TRUE(by_title(lib, "N")->reference);
    EXPECT_EQ(titles(lib), (std::vector<std::string>{"A moved", "C", "N"}));

    // To the old folder itself, written another way.
    ASSERT_TRUE(relocate_folder(lib, text("new"), fs::path(text("new") + "/")));
    EXPECT_EQ(lib.folders[0], text("new") + "/");
}

TEST(RelocateFolderExcluded, RestKeepsItsCase) {
    TempDir tmp;
    fs::create_directories(tmp / "E");
    Library lib;
    // The test never creates the old folder: only the target is made on disk, as the old path
    // serves just to find the entry and the prefixes to replace.
    lib.folders = {"D:\\Maps"};
    lib.excluded = {"d:/MAPS/Sub\\B.zip", "D:\\Maps2\\y.zip"};
    ASSERT_TRUE(relocate_folder(lib, "D:/Maps/", tmp / "E"));
    // The prefix "d:/MAPS/" matches whatever its case and separators and is exchanged for the new
    // folder. What follows is taken from the original text, so "Sub" and "B.zip" keep their
    // capitals instead of coming out folded.
    EXPECT_EQ(lib.excluded, (std::vector<std::string>{test::host_joined(tmp / "E", "Sub/B.zip"), "D:\\Maps2\\y.zip"}));
}

}  // namespace
