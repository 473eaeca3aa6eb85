/*
 * Checks the way from a path on disk to a library entry and to the files a map is edited through.
 * read_map_moddesc supplies the descriptor facts; make_map_entry adds the id, the size and the
 * game its files belong to, and refresh_map_entry repeats that for an entry already in the
 * library. locate_map_files follows the descriptor to the map XML and from there to the i3d,
 * marking paths that leave the mod folder. The tests build small zips and folders in a TempDir,
 * often the same content in both forms.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/store/library_json.hpp"
#include "core/store/mapfiles.hpp"
#include "core/formats/readonce.hpp"
#include "support/system/filecase.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/maps/map_tree.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Cuts at the last dash, so dashes earlier in the id would not matter: "FS25_Valley-3eea5091"
// gives "FS25_Valley" here and "3eea5091" in hash_part.
std::string name_part(const std::string& id) { return id.substr(0, id.rfind('-')); }
// An id without a dash comes back whole, since npos + 1 wraps to 0; the length check of 8 in
// NamePartRules would then normally catch it.
std::string hash_part(const std::string& id) { return id.substr(id.rfind('-') + 1); }

// ---------------------------------------------------------------- map id

TEST(MapId, GoldenValues) {
    // Fixed values, because ids name the working copy and backup folders and are stored in the
    // library: a new way of computing them would cut existing maps off from those folders.
    EXPECT_EQ(map_id_for_path("D:\\Maps\\My Map v1.2.zip"), "My_Map_v1_2-6de7fed4");
    EXPECT_EQ(map_id_for_path("E:\\Mods\\FS25_Valley"), "FS25_Valley-3eea5091");
    // The same path as the first one with other letter case and slashes: the hash ignores both,
    // while the name part keeps the case it was given.
    EXPECT_EQ(map_id_for_path("d:/maps/MY MAP v1.2.zip"), "MY_MAP_v1_2-6de7fed4");
}

TEST(MapId, NamePartRules) {
    struct Case {
        std::string path;
        std::string name;
    };
    // In the first path the name has 46 characters: one Ä, 25 letters, 10 digits and 10 capitals.
    // Cutting at 40 leaves "_", the 25 letters, the 10 digits and "ABCD". Counting bytes would
    // have ended at "ABC". The Ä, like a dot, turns into a single underscore.
    const std::vector<Case> cases = {
        // 40 characters counted as characters: the two-byte Ä counts once.
        {"/m/\xC3\x84"
         "bcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ.zip",
         "_bcdefghijklmnopqrstuvwxyz0123456789ABCD"},
        {"/m/\xC3\x96lwiese.zip", "_lwiese"},
        {"/m/.zip", "_zip"},               // only dot first: no extension
        {"/m/FS25_Map.v2", "FS25_Map"},    // a folder's last extension goes too
        {"C:\\Mods\\Valley\\", "Valley"},  // trailing separator: the folder's name
        {"/m/a.b.c.zip", "a_b_c"},
    };
    for (const Case& c : cases) {
        const std::string id = map_id_for_path(c.path);
        EXPECT_EQ(name_part(id), c.name) << c.path;
        EXPECT_EQ(hash_part(id).size(), 8u) << c.path;
    }
    // Same name in different folders: different ids; Unicode case folds into the hash.
    EXPECT_NE(map_id_for_path("/a/Map.zip"), map_id_for_path("/b/Map.zip"));
    // Folder, name and extension differ in case here, including Ö against ö, and the hash is still
    // the same.
    EXPECT_EQ(hash_part(map_id_for_path("/m/\xC3\x96l.zip")), hash_part(map_id_for_path("/M/\xC3\xB6L.ZIP")));
}

// ---------------------------------------------------------------- descriptor

struct DescCase {
    // The values in want stand in this order: title, map id, author, version, descVersion,
    // configFilename, default lists, multiplayer.
    const char* name;
    std::string xml;
    std::optional<std::string> wanted;
    ModDescMap want;
};

// root_attrs is pasted straight after the tag name, so it has to begin with a blank.
std::string wrap(std::string_view body, std::string_view root_attrs = "") {
    return "<modDesc" + std::string(root_attrs) + ">" + std::string(body) + "</modDesc>";
}

TEST(ReadMapModdesc, FactsByTheRules) {
    // Author, version and titles are trimmed, but descVersion keeps its blank (" 92"). Backslashes
    // in paths become slashes. The lists come out with placeables before items although the XML
    // names items first. A map without configFilename is no candidate: with "Z" wanted and not
    // found, X is passed over and A is chosen.
    const std::vector<DescCase> cases = {
        {"full entry with lists in table order",
         wrap("<author> Ann </author><version>\n1.2 </version><multiplayer supported=\"true\"/>"
              "<title><en>Mod</en></title><maps><map id=\"A\" configFilename=\"maps\\map.xml\" "
              "defaultItemsXMLFilename=\"a\\items.xml\" defaultPlaceablesXMLFilename=\"$data/p.xml\">"
              "<title><de>Karte</de><en> Map A </en></title></map></maps>",
              " descVersion=\" 92\""),
         std::nullopt,
         {"Map A",
          "A",
          "Ann",
          "1.2",
          " 92",
          "maps/map.xml",
          {{"placeables", "$data/p.xml"}, {"items", "a/items.xml"}},
          true}},
        {"wanted id chosen, later in the document",
         wrap("<maps><map id=\"A\" configFilename=\"a.xml\"/><map id=\"B\" configFilename=\"b.xml\">"
              "<title><en>Bee</en></title></map></maps>"),
         "B",
         {"Bee", "B", "", "", "", "b.xml", {}, false}},
        {"unknown wanted id falls back to the first candidate; mod title used",
         wrap("<title><en>Mod</en></title><map id=\"X\"/><maps><map id=\"A\" configFilename=\"a.xml\"/>"
              "</maps>"),
         "Z",
         {"Mod", "A", "", "", "", "a.xml", {}, false}},
        {"no en: first child of title; capital True is no multiplayer",
         wrap("<multiplayer supported=\"True\"/><map id=\"A\" configFilename=\"a.xml\"><title><de>Wiese</de>"
              "<fr>Pré</fr></title></map>"),
         std::nullopt,
         {"Wiese", "A", "", "", "", "a.xml", {}, false}},
        {"blank map title gives the map id, not the mod title",
         wrap("<title><en>Mod</en></title><map id=\"A\" configFilename=\"a.xml\"><title><en>  </en></title></map>"),
         std::nullopt,
         {"A", "A", "", "", "", "a.xml", {}, false}},
        {"nested multiplayer does not count; prefixed names by local name",
         wrap("<x:extra xmlns:x=\"u\"><multiplayer supported=\"true\"/></x:extra>"
              "<x:map xmlns:x=\"u\" configFilename=\"a.xml\"/>"),
         std::nullopt,
         {"", "", "", "", "", "a.xml", {}, false}},
    };
    for (const DescCase& c : cases) {
        auto got = read_map_moddesc(c.xml, c.wanted);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(ReadMapModdesc, Refusals) {
    // The wanted id is present, but neither map has a configFilename, so asking for it by name
    // does not help.
    auto no_map = read_map_moddesc(wrap("<map id=\"A\"/><map id=\"B\"/>"), "A");
    ASSERT_FALSE(no_map);
    EXPECT_EQ(no_map.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(no_map.error().message(), "Not a map: modDesc.xml has no <map configFilename=...> entry.");

    auto broken = read_map_moddesc("<modDesc><map>", std::nullopt);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, CoreError::Kind::Xml);
    // The XML error is prefixed with the descriptor's name, so the user sees which file is broken.
    EXPECT_TRUE(broken.error().text.starts_with("modDesc.xml: ")) << broken.error().message();
}

// ---------------------------------------------------------------- recognising

TEST(MakeMapEntry, ZipsAndFolders) {
    TempDir tmp;
    test::make_lib_zip(tmp / "My Map v1.2.zip", "Valley");
    // The extension and the descriptor's name are both in capitals; each must be recognised
    // whatever its case.
    test::make_lib_zip(tmp / "UPPER/MAP.ZIP", "Upper", "MODDESC.XML");
    test::make_lib_folder(tmp / "FS25_Hills", "Hills", "moddesc.xml");  // Windows would find it

    // The second argument comes back as from_folder, the third as active_map.
    auto zip = make_map_entry(tmp / "My Map v1.2.zip", "watched", std::nullopt);
    ASSERT_TRUE(zip) << zip.error().message();
    EXPECT_EQ(zip->kind, "zip");
    EXPECT_EQ(zip->size, fs::file_size(tmp / "My Map v1.2.zip"));
    EXPECT_EQ(zip->path, (tmp / "My Map v1.2.zip").string());
    // The id follows from the stored path, so making the entry again for the same path gives the
    // same id.
    EXPECT_EQ(zip->id, map_id_for_path(zip->path));
    EXPECT_TRUE(zip->id.starts_with("My_Map_v1_2-"));
    EXPECT_EQ(zip->title, "Valley");
    EXPECT_EQ(zip->author, "Tester");
    EXPECT_EQ(zip->version, "1.0.0.0");
    EXPECT_EQ(zip->from_folder, "watched");
    EXPECT_FALSE(zip->missing);
    EXPECT_FALSE(zip->reference);

    auto upper = make_map_entry(tmp / "UPPER/MAP.ZIP", std::nullopt, "MapUS");
    ASSERT_TRUE(upper) << upper.error().message();
    EXPECT_EQ(upper->title, "Upper");
    EXPECT_EQ(upper->active_map, "MapUS");

    auto folder = make_map_entry(tmp / "FS25_Hills", std::nullopt, std::nullopt);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(folder->kind, "folder");
    // A folder's size is reported as 0; its files are not added up.
    EXPECT_EQ(folder->size, 0u);
    EXPECT_EQ(folder->title, "Hills");
}

// The library row and the map header tag a map written for an earlier game, told from the
// descVersion its descriptor carries.
TEST(MakeMapEntry, KeepsTheDescVersionThatTellsAnOlderGame) {
    TempDir tmp;
    const std::string desc =
        "<modDesc descVersion=\" 72 \"><maps><map id=\"M\" configFilename=\"maps/map.xml\"/></maps></modDesc>";
    test::write_bytes(tmp / "FS22_Old/modDesc.xml", desc);
    auto entry = make_map_entry(tmp / "FS22_Old", std::nullopt, std::nullopt);
    ASSERT_TRUE(entry) << entry.error().message();
    // The text is stored as written, blanks included; the number is taken from it when the game is
    // worked out.
    EXPECT_EQ(entry->desc_version, " 72 ");
    // The JSON form adds older_game, which is derived from the entry: 72 lies between 60 and 89,
    // so it gives "FS22".
    const nlohmann::ordered_json j = *entry;
    EXPECT_EQ(j["older_game"], "FS22");

    struct Case {
        std::string desc_version;
        std::optional<std::string_view> game;
    };
    // Both sides of each limit are tested: 90 and above gives no tag, 60 to 89 gives "FS22", and 0
    // to 59 gives "FS19 or older". Text that is no whole number gives no tag, and neither does a
    // negative one, yet a leading plus is accepted.
    const Case cases[] = {
        {"116", std::nullopt},   {"90", std::nullopt},   {"89", "FS22"},     {"60", "FS22"},
        {"59", "FS19 or older"}, {"0", "FS19 or older"}, {"", std::nullopt}, {"x", std::nullopt},
        {"7.5", std::nullopt},   {"-60", std::nullopt},  {"+60", "FS22"},
    };
    for (const Case& c : cases) EXPECT_EQ(older_game_of_desc_version(c.desc_version), c.game) << c.desc_version;
}

// A map still in an earlier game's files keeps that game's tag whatever descVersion says: its map
// i3d exported by that game's editor, or its shapes file in that game's format.
TEST(MakeMapEntry, TellsAnOlderGameFromTheMapsOwnFiles) {
    // Builds a minimal i3d in which the editor version is the one thing that varies.
    const auto i3d = [](std::string_view editor) {
        return fmt::format(
            "<?xml version=\"1.0\"?>\n<i3D name=\"map\" version=\"1.6\">\n  <Asset>\n"
            "    <Export program=\"GIANTS Editor 64bit\" version=\"{}\"/>\n  </Asset>\n  <Files/>\n</i3D>\n",
            editor);
    };
    // Builds the head from a list of characters so that its zero bytes stay in the string; a plain
    // literal would end at the first. The first byte is the version under test.
    const auto shapes = [](char version) { return std::string{version, '\0', '\x2a', '\0'} + "body"; };
    struct Case {
        const char* name;
        std::string i3d;
        std::optional<std::string> shapes;  // none: the map has no shapes file
        std::string game;                   // "" for the current game's files
        std::vector<std::string> files;
    };
    // Editor 9.0.4 and shapes version 7 both mean "FS22", 8.2.0 means "FS19 or older", and 10.0.2
    // and version 10 are current. Either file is enough, as the first row shows with a current
    // editor beside old shapes. The unknown head is given its length of 4 because it contains zero
    // bytes.
    const Case cases[] = {
        {"FS22 shapes", i3d("10.0.2"), shapes(7), "FS22", {"maps/map.i3d.shapes"}},
        {"FS22 editor", i3d("9.0.4"), std::nullopt, "FS22", {"maps/map.i3d"}},
        {"both", i3d("9.0.4"), shapes(7), "FS22", {"maps/map.i3d", "maps/map.i3d.shapes"}},
        {"older editor", i3d("8.2.0"), std::nullopt, "FS19 or older", {"maps/map.i3d"}},
        {"current", i3d("10.0.2"), shapes(10), "", {}},
        {"no asset", "<i3D name=\"map\" version=\"1.6\"><Files/></i3D>", std::nullopt, "", {}},
        // A head no rule reads is unreadable, never an older game's.
        {"unknown shapes head", i3d("10.0.2"), std::string("\x01\x00\x00\x09", 4), "", {}},
    };
    // descVersion 116 gives no tag by itself, so a tag in this test must come from the files.
    const std::string desc =
        "<modDesc descVersion=\"116\"><maps><map id=\"M\" configFilename=\"maps/map.xml\"/></maps></modDesc>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        std::vector<std::pair<std::string, std::string>> files = {
            {"modDesc.xml", desc},
            {"maps/map.xml", "<map>\n  <filename>maps/map.i3d</filename>\n</map>\n"},
            {"maps/map.i3d", c.i3d}};
        if (c.shapes) files.emplace_back("maps/map.i3d.shapes", *c.shapes);
        for (const auto& [name, bytes] : files) test::write_bytes(tmp / "Folder" / name, bytes);
        test::make_zip(tmp / "Zip.zip", files);
        // Folder and zip hold the same bytes and must give the same answer, although one is read
        // from disk and the other from the archive.
        for (const fs::path& where : {tmp / "Folder", tmp / "Zip.zip"}) {
            auto entry = make_map_entry(where, std::nullopt, std::nullopt);
            ASSERT_TRUE(entry) << entry.error().message();
            EXPECT_EQ(entry->files_game, c.game) << where;
            const nlohmann::ordered_json j = *entry;
            // With nothing found, the JSON holds null and not an empty text. older_game_by says
            // what the tag rests on, here the files and not the descVersion.
            EXPECT_EQ(j["older_game"],
                      c.game.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(c.game));
            EXPECT_EQ(j["older_game_by"],
                      c.game.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json("files"));
        }
        // No result is treated as an empty list, which lets the current-game rows share this
        // comparison.
        const auto older = older_game_files(tmp / "Folder", read_map_moddesc(desc, std::nullopt).value());
        EXPECT_EQ(older ? older->files : std::vector<std::string>{}, c.files);
    }
}

// As the public FS22 maps ship: no map i3d, but the objects' i3d files exported by the earlier
// editor and their shapes files of version 7. Their heads tell the game, in a folder and a zip
// alike, and the entry keeps the files that told it; a current map with a few objects brought over
// from an earlier map stays the current game's.
TEST(MakeMapEntry, TellsAnOlderGameFromTheOtherSceneFilesWhenTheMapI3dIsMissing) {
    const auto i3d = [](std::string_view editor) {
        return fmt::format(
            "<?xml version=\"1.0\"?>\n<i3D name=\"x\" version=\"1.6\">\n  <Asset>\n"
            "    <Export program=\"GIANTS Editor 64bit\" version=\"{}\"/>\n  </Asset>\n</i3D>\n",
            editor);
    };
    const auto shapes = [](char version) { return std::string{version, '\0', '\x2a', '\0'} + "body"; };
    const std::string desc =
        "<modDesc descVersion=\"116\"><maps><map id=\"M\" configFilename=\"maps/map.xml\"/></maps></modDesc>";
    using Files = std::vector<std::pair<std::string, std::string>>;
    // The map XML names maps/map.i3d, but the file is left out, so the map's own scene can tell
    // nothing.
    const Files base = {{"modDesc.xml", desc},
                        {"maps/map.xml", "<map>\n  <filename>maps/map.i3d</filename>\n</map>\n"}};
    // Three objects with an i3d and a shapes file each make six old files, which is the 6 expected
    // in told_by.
    Files fs22 = base;
    for (const char* name : {"barn", "silo", "shed"}) {
        fs22.emplace_back(fmt::format("placeables/{0}/{0}.i3d", name), i3d("9.0.4"));
        fs22.emplace_back(fmt::format("placeables/{0}/{0}.i3d.shapes", name), shapes(7));
    }
    // Two of the eight object files are old and six are current; the old pair must not decide for
    // the whole map.
    Files fs25 = base;
    fs25.emplace_back("placeables/old/old.i3d", i3d("9.0.4"));
    fs25.emplace_back("placeables/old/old.i3d.shapes", shapes(7));
    for (const char* name : {"barn", "silo", "shed"}) {
        fs25.emplace_back(fmt::format("placeables/{0}/{0}.i3d", name), i3d("10.0.2"));
        fs25.emplace_back(fmt::format("placeables/{0}/{0}.i3d.shapes", name), shapes(10));
    }
    // The map i3d is there but unreadable: it tells nothing, the others do.
    Files unreadable = fs22;
    // A Git LFS pointer, the short text that stands in for a file whose real content was not
    // fetched. It exists under the right name but holds no XML.
    unreadable.emplace_back("maps/map.i3d", "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
    struct Case {
        const char* name;
        // A reference, so the lists above must outlive the table.
        const Files& files;
        std::string game;
        std::size_t told_by;
    } cases[] = {{"FS22 without map i3d", fs22, "FS22", 6},
                 {"FS22 with an unreadable map i3d", unreadable, "FS22", 6},
                 {"FS25 with one FS22 object", fs25, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        for (const auto& [name, bytes] : c.files) test::write_bytes(tmp / "Folder" / name, bytes);
        test::make_zip(tmp / "Zip.zip", c.files);
        for (const fs::path& where : {tmp / "Folder", tmp / "Zip.zip"}) {
            auto entry = make_map_entry(where, std::nullopt, std::nullopt);
            ASSERT_TRUE(entry) << entry.error().message();
            EXPECT_EQ(entry->files_game, c.game) << where;
            // The unreadable map i3d is not counted: the number stays at 6 with it present.
            EXPECT_EQ(entry->files_game_by.size(), c.told_by) << where;
            if (c.told_by > 0) {
                // The shapes file comes first although the i3d was added first, so the list does
                // not follow the order in which the files were written.
                EXPECT_EQ(entry->files_game_by.front(), "placeables/barn/barn.i3d.shapes");
            }
            const nlohmann::ordered_json j = *entry;
            // The JSON carries the whole list, empty for a current map.
            EXPECT_EQ(j["files_game_by"].size(), c.told_by);
        }
    }
}

TEST(FindModdesc, AnySpellingExactFirst) {
    TempDir tmp;
    EXPECT_EQ(find_moddesc(tmp.path()), std::nullopt);
    // Writing x creates a folder named moddesc.XML, which matches the name but is not a file.
    tmp.write("moddesc.XML/x", "a folder is no descriptor");
    EXPECT_EQ(find_moddesc(tmp.path()), std::nullopt);
    // A folder that does not exist gives no descriptor rather than an error.
    EXPECT_EQ(find_moddesc(tmp / "absent"), std::nullopt);
    // The two kinds of disk need separate checks: where case is ignored, a second spelling writes
    // into the same file and the first name stays.
    if (test::file_names_ignore_case()) {
        // One entry per name: the descriptor is the file as it was made, whatever spelling writes it.
        fs::remove_all(tmp / "moddesc.XML");
        tmp.write("modDESC.xml", "");
        EXPECT_EQ(find_moddesc(tmp.path()), tmp / "modDESC.xml");
        tmp.write("modDesc.xml", "");
        EXPECT_EQ(find_moddesc(tmp.path()), tmp / "modDESC.xml");
        return;
    }
    tmp.write("modDESC.xml", "");
    tmp.write("MODDESC.XML", "");
    // Neither spelling is the exact one. The answer is the name that comes first in byte order,
    // since M is 0x4D and m is 0x6D, so it does not hang on the order in which the disk lists
    // them.
    EXPECT_EQ(find_moddesc(tmp.path()), tmp / "MODDESC.XML");  // the same one every time
    tmp.write("modDesc.xml", "");
    // The exact spelling wins, although MODDESC.XML comes before it in byte order.
    EXPECT_EQ(find_moddesc(tmp.path()), tmp / "modDesc.xml");
}

TEST(PathAsFound, EachPartSpelledAsOnDisk) {
    TempDir tmp;
    tmp.write("Maps/Config/Map.XML", "");
    tmp.write("Maps/icon.DDS", "");
    tmp.write("Maps/ICON.dds", "");  // a case-sensitive disk holds both, Windows' the first
    tmp.write("Maps/overview.dds", "");
    tmp.write("Maps/OverView.DDS", "");
    // "maps/icon.dds" matches neither file exactly. On a case-sensitive disk both exist and
    // ICON.dds is first in byte order; otherwise there is one file, still named as it was first
    // written.
    const std::string_view icon = test::file_names_ignore_case() ? "Maps/icon.DDS" : "Maps/ICON.dds";
    fs::create_directories(tmp / "Data");
    struct Case {
        std::string_view relative;
        std::string_view found;
    } cases[] = {
        {"Maps/Config/Map.XML", "Maps/Config/Map.XML"},
        {"maps/config/map.xml", "Maps/Config/Map.XML"},
        {"MAPS//CONFIG/map.Xml", "Maps/Config/Map.XML"},
        {"maps/icon.dds", icon},                     // of several, the first in byte order
        {"maps/overview.dds", "Maps/overview.dds"},  // the spelling given first
        {"maps/new/file.dds", "Maps/new/file.dds"},  // a new file joins the folder that is there
        {"data", "Data"},
        {"maps/../data/x.png", "Maps/../Data/x.png"},
        {"", ""},
    };
    // Each part is looked up in the folder found so far, and a part with no match keeps the
    // spelling given. Because ".." is passed through, "maps/../data/x.png" still has both folder
    // names corrected while x.png, which does not exist, stays as it is.
    for (const Case& c : cases) EXPECT_EQ(path_as_found(tmp.path(), c.relative), tmp / c.found) << c.relative;
    EXPECT_EQ(path_as_found(tmp.path(), "/abs/x"), fs::path("/abs/x"));  // rooted: left alone
}

TEST(MakeMapEntry, Refusals) {
    TempDir tmp;
    // The descriptor sits one folder down, as when a mod's folder is zipped instead of its
    // content; just the top level counts.
    test::make_zip(tmp / "nested.zip", {{"FS25_Map/modDesc.xml", test::lib_moddesc("N")}});
    // A name that is nothing but ".zip" has no extension, so this good zip is not opened and gets
    // the text without "top level of the zip".
    test::make_lib_zip(tmp / "sub/.zip", "Hidden");
    tmp.write("plain.txt", "text");
    test::make_zip(tmp / "blank.zip", {{"modDesc.xml", "  " + test::lib_moddesc("B")}});
    tmp.write("broken.zip", "PK not a zip");
    tmp.write("nomap/modDesc.xml", "<modDesc><map id=\"A\"/></modDesc>");

    const std::string top = "Not a mod: no modDesc.xml at the top level of the zip.";
    const std::string none = "Not a mod: no modDesc.xml.";
    struct Case {
        fs::path path;
        std::string text;  // empty: only the kind is checked
        CoreError::Kind kind;
    };
    const std::vector<Case> cases = {
        {tmp / "nested.zip", top, CoreError::Kind::Msg},
        {tmp / "sub/.zip", none, CoreError::Kind::Msg},
        {tmp / "plain.txt", none, CoreError::Kind::Msg},
        {tmp / "absent.zip", none, CoreError::Kind::Msg},
        // A zip's descriptor is taken as it is: blanks before the declaration break it.
        {tmp / "blank.zip", "", CoreError::Kind::Xml},
        {tmp / "nomap", "Not a map: modDesc.xml has no <map configFilename=...> entry.", CoreError::Kind::Msg},
    };
    // The kind is checked as well as the text, since the blank.zip row leaves the wording open and
    // would otherwise prove little.
    for (const Case& c : cases) {
        auto got = make_map_entry(c.path, std::nullopt, std::nullopt);
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error().kind, c.kind) << c.path << ": " << got.error().message();
        if (!c.text.empty()) {
            EXPECT_EQ(got.error().message(), c.text) << c.path;
        }
    }
    // The zip reader's own failure comes through.
    auto broken = make_map_entry(tmp / "broken.zip", std::nullopt, std::nullopt);
    ASSERT_FALSE(broken);
    // The message must name the file; the rest of the wording belongs to the zip reader.
    EXPECT_NE(broken.error().message().find("broken.zip"), std::string::npos) << broken.error().message();

    // A folder's descriptor goes through the text reader, which drops the blanks.
    tmp.write("blankdir/modDesc.xml", "  \n" + test::lib_moddesc("Blank"));
    auto dir = make_map_entry(tmp / "blankdir", std::nullopt, std::nullopt);
    ASSERT_TRUE(dir) << dir.error().message();
    EXPECT_EQ(dir->title, "Blank");
}

// The library would describe the first descriptor while the working copy holds the last.
TEST(MakeMapEntry, ZipHoldingTwoDescriptorsIsRefusedNamingThem) {
    TempDir tmp;
    const fs::path zip = tmp / "Twice.zip";
    // The second entry is made under another name of the same length and then renamed, which
    // leaves an archive with two entries of one name.
    test::make_zip(zip, {{"modDesc.xml", test::lib_moddesc("First")}, {"modDesc.xyz", test::lib_moddesc("Second")}});
    test::rename_zip_entry(zip, "modDesc.xyz", "modDesc.xml");
    auto got = make_map_entry(zip, std::nullopt, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Msg);
    // The refusal names the zip and the doubled entry and tells the user how to repair it.
    EXPECT_EQ(got.error().message(), path_display(zip) +
                                         " holds two entries named modDesc.xml, so it is not clear which one is the "
                                         "file; repack the zip so that every file is in it once.");
}

// A descriptor is read as its editor reads it: UTF-8, else Latin-1, so the list of maps shows the
// title the editor shows, zipped or not, with a byte-order mark or without.
TEST(MakeMapEntry, ALatinOneDescriptorShowsItsTitleAsTheEditorDoes) {
    TempDir tmp;
    // The byte E9 on its own is not valid UTF-8, so the text is read as Latin-1, where it is é. C3
    // A9 is valid UTF-8 for the same letter, so the five rows share one expected title. A
    // byte-order mark in front does not force UTF-8 on a text that is not.
    struct Case {
        const char* name;
        bool zip;
        std::string prefix;
        std::string title;  // as written
    } cases[] = {
        {"latin1-zip", true, "", "Caf\xE9"},          {"latin1-bom-zip", true, "\xEF\xBB\xBF", "Caf\xE9"},
        {"latin1-folder", false, "", "Caf\xE9"},      {"utf8-bom-folder", false, "\xEF\xBB\xBF", "Caf\xC3\xA9"},
        {"utf8-folder", false, " \n", "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // Names the row in the output of a failure inside the loop.
        SCOPED_TRACE(c.name);
        // A folder's descriptor may have white space before its XML declaration.
        const std::string desc = c.prefix + test::lib_moddesc(c.title);
        const fs::path path = tmp / (std::string(c.name) + (c.zip ? ".zip" : ""));
        if (c.zip)
            test::make_zip(path, {{"modDesc.xml", desc}});
        else
            tmp.write(std::string(c.name) + "/modDesc.xml", desc);
        auto got = make_map_entry(path, std::nullopt, std::nullopt);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->title, "Caf\xC3\xA9");
    }
}

// Follows one entry through three states of its file: changed, gone, and present but no longer a
// mod. The entry is updated in place, so the fields that must survive are as important as those
// that change.
TEST(RefreshMapEntry, GoneChangedAndBroken) {
    TempDir tmp;
    test::make_lib_zip(tmp / "a.zip", "Old");
    auto made = make_map_entry(tmp / "a.zip", "F", std::nullopt);
    ASSERT_TRUE(made);
    MapEntry entry = *made;
    // Neither value is one make_map_entry gives for this file, so a refresh that rebuilt the whole
    // entry would show up below.
    entry.id = "kept-id";
    entry.reference = true;

    test::make_lib_zip(tmp / "a.zip", "New title");
    ASSERT_TRUE(refresh_map_entry(entry));
    // Title and size are read anew, while the id, the reference flag and the source folder belong
    // to the library and stay.
    EXPECT_EQ(entry.title, "New title");
    EXPECT_EQ(entry.size, fs::file_size(tmp / "a.zip"));
    EXPECT_EQ(entry.id, "kept-id");
    EXPECT_TRUE(entry.reference);
    EXPECT_EQ(entry.from_folder, "F");

    fs::remove(tmp / "a.zip");
    const MapEntry before = entry;
    // A file that is gone is a normal result and not a failure: the call succeeds and sets the
    // missing flag.
    ASSERT_TRUE(refresh_map_entry(entry));
    EXPECT_TRUE(entry.missing);
    // The flag is put back so that one comparison covers the whole entry: the missing flag is all
    // that changed.
    entry.missing = false;
    EXPECT_EQ(entry, before);

    // A folder that lost its descriptor: failure, not missing, fields kept.
    test::make_lib_folder(tmp / "dir", "Dir");
    auto dir = make_map_entry(tmp / "dir", std::nullopt, std::nullopt);
    ASSERT_TRUE(dir);
    MapEntry d = *dir;
    // Set beforehand to show that the refresh clears it: the folder is there, even though reading
    // it fails.
    d.missing = true;
    fs::remove(tmp / "dir/modDesc.xml");
    auto failed = refresh_map_entry(d);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Not a mod: no modDesc.xml.");
    EXPECT_FALSE(d.missing);
    EXPECT_EQ(d.title, "Dir");
}

// ---------------------------------------------------------------- locating

// Writes files whose texts may be temporaries.
void write_files(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [rel, bytes] : files) test::write_bytes(dir / rel, bytes);
}

// Describes one map with id M, title T and descVersion 92; the locating tests expect these values
// back. map_attrs supplies configFilename and the default lists.
std::string desc_with(std::string_view map_attrs) {
    return "<modDesc descVersion=\"92\"><title><en>T</en></title><maps><map id=\"M\" " + std::string(map_attrs) +
           "/></maps></modDesc>";
}

TEST(LocateMapFiles, FindsTheFiles) {
    TempDir tmp;
    const fs::path mod = tmp / "mod";
    // The descriptor's name is in capitals and its paths use backslashes, as they often do in
    // files made on Windows; the paths found must be proper ones on this system.
    write_files(mod, {{"MODDESC.XML", desc_with("configFilename=\"maps\\config\\map.xml\" "
                                                "defaultVehiclesXMLFilename=\"maps\\v.xml\" "
                                                "defaultPlaceablesXMLFilename=\"$data/p.xml\"")},
                      {"maps/config/map.xml", "<map><filename> maps\\map.i3d </filename></map>"},
                      {"maps/map.i3d", "<i3D/>"}});
    auto files = locate_map_files(mod, fs::path("/game"), std::nullopt);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(files->mod_dir, mod);
    EXPECT_EQ(files->map_xml, mod / "maps/config/map.xml");
    // The i3d is taken against the mod folder, not the map XML's folder.
    EXPECT_EQ(files->map_i3d, mod / "maps/map.i3d");
    // The order is fixed: placeables come before vehicles although the descriptor names vehicles
    // first.
    ASSERT_EQ(files->default_lists.size(), 2u);
    EXPECT_EQ(files->default_lists[0].first, "placeables");
    // The "$data" path is joined to the mod folder unchanged. Neither list file exists here, so a
    // missing default list does not make locating fail.
    EXPECT_EQ(files->default_lists[0].second, mod / "$data/p.xml");
    EXPECT_EQ(files->default_lists[1].first, "vehicles");
    EXPECT_EQ(files->default_lists[1].second, mod / "maps/v.xml");
    // The game folder is handed through as given.
    EXPECT_EQ(files->game_dir, fs::path("/game"));
    EXPECT_EQ(files->title, "T");
    EXPECT_EQ(files->map_id, "M");
    EXPECT_EQ(files->desc_version, "92");
    EXPECT_TRUE(files->map_xml_inside);
    EXPECT_TRUE(files->map_i3d_inside);
}

TEST(LocateMapFiles, FilesInAnotherLetterCaseAreFoundAsOnDisk) {
    TempDir tmp;
    write_files(tmp.path(), {{"ModDesc.xml", desc_with("configFilename=\"maps/config/map.xml\" "
                                                       "defaultItemsXMLFilename=\"maps/items.xml\"")},
                             {"Maps/Config/Map.xml", "<map><filename>MAPS/MAP.I3D</filename></map>"},
                             {"Maps/map.i3d", "<i3D/>"},
                             {"Maps/Items.xml", "<items/>"}});
    // The descriptor and the map XML spell the paths in another case than the disk. The result
    // uses the disk's spelling, so later reads also work where case matters.
    auto files = locate_map_files(tmp.path(), std::nullopt, std::nullopt);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(files->map_xml, tmp / "Maps/Config/Map.xml");
    EXPECT_EQ(files->map_i3d, tmp / "Maps/map.i3d");
    ASSERT_EQ(files->default_lists.size(), 1u);
    EXPECT_EQ(files->default_lists[0].second, tmp / "Maps/Items.xml");
}

TEST(LocateMapFiles, Failures) {
    TempDir tmp;
    const std::string cfg = "configFilename=\"map.xml\"";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string want;  // with {} standing for `named` in the mod folder; empty: only an Xml error
        std::string named;
    };
    // An empty first <filename> is a failure even when a second one names an i3d that exists:
    // later entries are not tried. The broken row has no text to compare because its wording comes
    // from the XML parser.
    const std::vector<Case> cases = {
        {"no descriptor", {{"map.xml", "<map/>"}}, "No modDesc.xml in {}.", ""},
        {"first filename empty",
         {{"modDesc.xml", desc_with(cfg)},
          {"map.xml", "<map><filename/><filename>map.i3d</filename></map>"},
          {"map.i3d", ""}},
         "{} has no <filename> (map i3d) entry",
         "map.xml"},
        {"blank filename",
         {{"modDesc.xml", desc_with(cfg)}, {"map.xml", "<map><filename> </filename></map>"}},
         "{} has no <filename> (map i3d) entry",
         "map.xml"},
        {"i3d missing",
         {{"modDesc.xml", desc_with(cfg)}, {"map.xml", "<map><filename>x.i3d</filename></map>"}},
         "Map i3d not found: {}",
         "x.i3d"},
        {"map xml broken", {{"modDesc.xml", desc_with(cfg)}, {"map.xml", "<map>"}}, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a folder of its own (m0, m1 and so on), so files from one cannot help the
        // next.
        const fs::path mod = tmp / ("m" + std::to_string(n++));
        fs::create_directories(mod);
        write_files(mod, c.files);
        auto got = locate_map_files(mod, std::nullopt, std::nullopt);
        ASSERT_FALSE(got) << c.name;
        if (c.want.empty()) {
            // Broken XML keeps its own error kind, with the path of the map XML in front of the
            // parser's text.
            EXPECT_EQ(got.error().kind, CoreError::Kind::Xml) << c.name;
            EXPECT_TRUE(got.error().text.starts_with(path_display(mod / "map.xml") + ": ")) << c.name;
            continue;
        }
        std::string want = c.want;
        // Puts the path into the expected text: the mod folder when named is empty, otherwise the
        // file inside it.
        want.replace(want.find("{}"), 2, c.named.empty() ? mod.string() : path_shown(mod / c.named));
        EXPECT_EQ(got.error().message(), want) << c.name;
    }

    // An unreadable map XML is the read's own input-output error.
    const fs::path mod = tmp / "noxml";
    write_files(mod, {{"modDesc.xml", desc_with(cfg)}});
    auto no_xml = locate_map_files(mod, std::nullopt, std::nullopt);
    ASSERT_FALSE(no_xml);
    EXPECT_EQ(no_xml.error().kind, CoreError::Kind::Io);
}

TEST(LocateMapFiles, PathsLeavingTheMapAreMarked) {
    TempDir tmp;
    const fs::path mod = tmp / "mod";
    // The map XML leaves the mod folder by "..", the i3d by a link, so the two flags are tested by
    // different routes.
    write_files(tmp.path(), {{"mod/modDesc.xml", desc_with("configFilename=\"../outside/map.xml\"")},
                             {"outside/map.xml", "<map><filename>maps/map.i3d</filename></map>"},
                             {"outside/map.i3d", "<i3D/>"}});
    // The i3d reaches outside through a link inside the map folder.
    VRN_LINK_OR_SKIP(tmp / "outside", mod / "maps");
    auto files = locate_map_files(mod, std::nullopt, std::nullopt);
    ASSERT_TRUE(files) << files.error().message();  // reading is fine
    EXPECT_FALSE(files->map_xml_inside);
    EXPECT_FALSE(files->map_i3d_inside);
    // "a" does not exist, yet "a/.." cancels out and the path stays inside. One more ".." on the
    // next line leads out to tmp/b.xml.
    EXPECT_TRUE(inside_mod_dir(*files, mod / "a/../b.xml"));
    EXPECT_FALSE(inside_mod_dir(*files, mod / "a/../../b.xml"));
    EXPECT_FALSE(path_inside_folder(tmp / "mo", mod / "x"));  // a prefix of a name is not a folder
}

// In a read scope the folders are resolved once; the answers are those made without one, and
// a link made between two commands is followed in the second.
TEST(PathInsideFolder, AScopeAnswersAsWithoutOneAndTheNextSeesANewLink) {
    TempDir tmp;
    const fs::path mod = tmp / "mod";
    write_files(tmp.path(), {{"mod/maps/own.xml", "<a/>"}, {"outside/far.xml", "<b/>"}});
    VRN_LINK_OR_SKIP(tmp / "outside", mod / "away");
    VRN_LINK_OR_SKIP(tmp / "outside/far.xml", mod / "maps/far.xml");
    // A file need not exist to be judged: gone.xml in maps is inside, while the same name below
    // the link is outside, because the link's target decides. The mod folder counts as inside
    // itself, and maps/far.xml shows that a link on a single file is followed too.
    const std::pair<fs::path, bool> cases[] = {
        {mod / "maps/own.xml", true},     {mod / "maps/gone.xml", true},
        {mod / "maps/far.xml", false},    {mod / "away/far.xml", false},
        {mod / "away/gone.xml", false},   {mod / "maps/../away/x", false},
        {mod / "new/later.xml", true},    {mod, true},
        {tmp / "outside/far.xml", false},
    };
    for (const auto& [path, inside] : cases) EXPECT_EQ(path_inside_folder(mod, path), inside) << path;
    {
        // The same table is run again; a scope may save work but must not change an answer.
        const ReadOnceScope scope;
        for (const auto& [path, inside] : cases) EXPECT_EQ(path_inside_folder(mod, path), inside) << path;
    }
    // "new" did not exist when new/later.xml was judged inside; now the name leads out of the
    // folder.
    VRN_LINK_OR_SKIP(tmp / "outside", mod / "new");
    // Opened after the link is made, since a scope resolves the folders once and keeps the result
    // while it lasts.
    const ReadOnceScope next;
    EXPECT_FALSE(path_inside_folder(mod, mod / "new/later.xml"));
    EXPECT_TRUE(path_inside_folder(mod, mod / "maps/own.xml"));
}

TEST(LocateMapFiles, WantedMapOfSeveral) {
    TempDir tmp;
    // The maps stand directly under modDesc without a <maps> element, and each leads to an i3d of
    // its own, so the i3d found shows which map was chosen.
    test::write_tree(tmp.path(), {{"modDesc.xml",
                                   "<modDesc><map id=\"A\" configFilename=\"a.xml\"/>"
                                   "<map id=\"B\" configFilename=\"b.xml\"/></modDesc>"},
                                  {"a.xml", "<map><filename>a.i3d</filename></map>"},
                                  {"b.xml", "<map><filename>b.i3d</filename></map>"},
                                  {"a.i3d", ""},
                                  {"b.i3d", ""}});
    auto b = locate_map_files(tmp.path(), std::nullopt, "B");
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(b->map_i3d, tmp / "b.i3d");
    // With no map asked for, the first in the document is taken.
    auto first = locate_map_files(tmp.path(), std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->map_i3d, tmp / "a.i3d");
}

// ---------------------------------------------------------------- terrain size

TEST(MapTerrainSize, FromTheHeightMap) {
    TempDir tmp;
    // 257 by 3 pixels: the uneven sides show that the size comes from the width.
    tmp.write("maps/data/dem.png", test::make_png(257, 3, {0, 0, 0, 255}));
    // The file name is relative to the i3d's folder, so data\dem.png in maps/map.i3d means
    // maps/data/dem.png. A second terrain refers to file 1, which is never written: the first
    // terrain is the one that counts.
    const auto i3d = [](std::string_view terrain_attrs, std::string_view file_id = "7") {
        return "<i3D><Files><File fileId=\"1\" filename=\"other.png\"/><File fileId=\"" + std::string(file_id) +
               "\" filename=\"data\\dem.png\"/></Files><Scene><TerrainTransformGroup heightMapId=\"7\"" +
               std::string(terrain_attrs) + "/><TerrainTransformGroup heightMapId=\"1\"/></Scene></i3D>";
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> want;
    };
    // The size is the number of steps between pixels times the units: 257 pixels make 256 steps,
    // so 2 units give 512. Missing, unreadable or infinite units count as 1 and give 256. With
    // file id 8 the terrain's id 7 finds nothing, and there is no falling back to the second
    // terrain.
    const std::vector<Case> cases = {
        {"units 2", i3d(" unitsPerPixel=\" 2 \""), 512.0},
        {"no units", i3d(""), 256.0},
        {"units not a number", i3d(" unitsPerPixel=\"two\""), 256.0},
        {"units infinite", i3d(" unitsPerPixel=\"inf\""), 256.0},
        {"no such file id", i3d("", "8"), std::nullopt},
        {"no terrain", "<i3D><Files><File fileId=\"7\" filename=\"data/dem.png\"/></Files></i3D>", std::nullopt},
        {"terrain without height map", "<i3D><TerrainTransformGroup/></i3D>", std::nullopt},
        {"not xml", "<i3D>", std::nullopt},
    };
    for (const Case& c : cases) {
        tmp.write("maps/map.i3d", c.text);
        EXPECT_EQ(map_terrain_size(tmp / "maps/map.i3d"), c.want) << c.name;
    }
    // The i3d written next gave 256 above, so the broken picture is the sole reason for the empty
    // result.
    tmp.write("maps/data/dem.png", "not a png");
    tmp.write("maps/map.i3d", i3d(""));
    EXPECT_EQ(map_terrain_size(tmp / "maps/map.i3d"), std::nullopt);
    // A missing i3d also gives no size instead of an error.
    EXPECT_EQ(map_terrain_size(tmp / "absent.i3d"), std::nullopt);
}

}  // namespace
