/*
 * Tests reading, adding and removing the map entries of a mod, first by direct calls on a mod
 * folder, then through the commands on a library with one folder and one zip. A direct change is
 * handed an open backup; the tests then look at the files, at the backup's manifest and, in some
 * cases, at what a rollback restores. The command tests check what goes with a change: the library
 * entry, the chosen map, the backup history and the warning. Failures are forced by fault objects
 * that act while they are in scope, so their blocks must close before anything that has to
 * succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/mods.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/jsonread.hpp"
#include "core/formats/zipread.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/backup.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::LocalAppData;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// MapA's configuration starts with this UTF-8 byte-order mark, so an edit of it must find the
// scene behind the mark and keep the mark in the copy.
constexpr std::string_view kMapOptionsBom = "\xEF\xBB\xBF";

// The scene holds its own name and those of two companion files, which a copy must change, and a
// texture, which a copy goes on sharing.
const std::string kScene =
    "<i3D name=\"map.i3d\" version=\"1.6\">\n"
    "  <Files><File fileId=\"1\" filename=\"shared.dds\"/></Files>\n"
    "  <Shape externalShapesFile=\"map.i3d.shapes\"/>\n"
    "  <Anim externalAnimFile=\"map.i3d.anim\"/>\n"
    "</i3D>\n";

// A mod folder "FS25_Multi" whose two maps share one scene, plus a third entry with a missing
// configuration outside <maps> and a <map> without configFilename.
struct ModFixture {
    TempDir tmp;
    fs::path mod = tmp / "FS25_Multi";
    fs::path backups = tmp / "backups";
    // Every line ends in \r\n, so a bare \n brought in by an edit can be counted. MapB's path has
    // backslashes and a ".." step, its title has blanks around it and no English text, and MapC's
    // English title is blank.
    std::string moddesc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<modDesc>\r\n"
        "    <title><en>Multi</en></title>\r\n"
        "    <maps>\r\n"
        "        <map id=\"MapA\" configFilename=\"maps/mapA.xml\">\r\n"
        "            <title><en>Map A</en><de>Karte A</de></title>\r\n"
        "        </map>\r\n"
        "        <map id=\"MapB\" configFilename=\"maps\\sub\\..\\mapB.xml\"><title><de> Karte B </de></title></map>\r\n"
        "        <map id=\"NoCfg\"/>\r\n"
        "    </maps>\r\n"
        "    <extra><map id=\"MapC\" configFilename=\"../outside.xml\"><title><en>  </en><de>x</de></title></map></extra>\r\n"
        "</modDesc>\r\n";

    ModFixture() {
        tmp.write("FS25_Multi/modDesc.xml", moddesc);
        tmp.write("FS25_Multi/maps/mapA.xml",
                  std::string(kMapOptionsBom) + "<map>\n  <filename>maps/map/map.i3d</filename>\n</map>\n");
        // Names the same scene as mapA.xml, but with backslashes and blanks, so the two paths
        // match only once they are cleaned up.
        tmp.write("FS25_Multi/maps/mapB.xml", "<map><filename> maps\\map\\map.i3d </filename></map>");
        tmp.write("FS25_Multi/maps/map/map.i3d", kScene);
        tmp.write("FS25_Multi/maps/map/map.i3d.shapes", "shapes");
        tmp.write("FS25_Multi/maps/map/map.i3d.anim", "anim!");
        // Begins like a companion of map.i3d but has no dot after that name, so it must not be
        // copied with the scene.
        tmp.write("FS25_Multi/maps/map/map.i3d_old", "old");
        tmp.write("FS25_Multi/maps/map/shared.dds", "dds");
    }

    // Opens a backup of the mod for one change. The caller owns it and either passes it on to be
    // finished or rolled back, or reads from its manifest which files the change took in.
    Backup open() {
        auto b = begin_backup(backups, mod, "test");
        EXPECT_TRUE(b);
        return std::move(*b);
    }
};

TEST(MapOptions, ReadsEveryEntryWithConfiguration) {
    ModFixture f;
    auto options = read_map_options(f.mod);
    ASSERT_TRUE(options) << options.error().message();
    // As ordered JSON, one comparison covers every field and also the order in which the fields
    // are written.
    const Json got = *options;
    // NoCfg gets no index, so MapC is 2 and not 3. " Karte B " is trimmed and stands in for the
    // absent English title, while MapC's blank English title leads to its id and not to the German
    // "x". A configuration outside the mod is listed with a null scene.
    const Json want = Json::parse(R"([
      {"index":0,"map_id":"MapA","title":"Map A","config":"maps/mapA.xml","i3d":"maps/map/map.i3d","shares_i3d":true},
      {"index":1,"map_id":"MapB","title":"Karte B","config":"maps/mapB.xml","i3d":"maps/map/map.i3d","shares_i3d":true},
      {"index":2,"map_id":"MapC","title":"MapC","config":"../outside.xml","i3d":null,"shares_i3d":false}
    ])");
    EXPECT_EQ(got, want) << got.dump(2);

    // A descriptor that cannot be parsed, and then one that is absent, are errors and not an empty
    // list.
    f.tmp.write("FS25_Multi/modDesc.xml", "<modDesc><maps>");
    EXPECT_FALSE(read_map_options(f.mod));
    fs::remove(f.mod / "modDesc.xml");
    EXPECT_FALSE(read_map_options(f.mod));
}

TEST(MapOptions, PlainNamesAndHelpers) {
    // The last name has exactly 40 characters, the longest allowed; the last one in the list below
    // has 41. Accented letters do not count as letters.
    for (std::string_view ok : {"a", "MapMyMapB", "a_1", "A123456789012345678901234567890123456789"}) {
        EXPECT_TRUE(is_plain_name(ok)) << ok;
    }
    for (std::string_view bad :
         {"", "1a", "_a", "a-b", "a b", "\xC3\xA9t\xC3\xA9", "A1234567890123456789012345678901234567890"}) {
        EXPECT_FALSE(is_plain_name(bad)) << bad;
    }
    // An empty folder adds no slash, so files at the top of the mod keep a plain relative name.
    EXPECT_EQ(join_dir("", "x.i3d"), "x.i3d");
    EXPECT_EQ(join_dir("maps/map", "x.i3d"), "maps/map/x.i3d");
    std::string buffer = "a=\"x\" a=\"x\"";
    // Of two equal matches only the first changes, and text that does not occur leaves the buffer
    // as it was.
    replace_first(buffer, "a=\"x\"", "a=\"y\"");
    EXPECT_EQ(buffer, "a=\"y\" a=\"x\"");
    replace_first(buffer, "zzz", "q");
    EXPECT_EQ(buffer, "a=\"y\" a=\"x\"");
}

TEST(MapOptions, AddWithOwnSceneCopiesSceneAndCompanions) {
    ModFixture f;
    Backup b = f.open();
    // The blanks around the id and the folder name are there to be trimmed; the result below has
    // neither.
    auto r = add_map_option(f.mod, b, {0, " MapNew ", "Line one\nLine two", " optionB ", true});
    ASSERT_TRUE(r) << r.error().message();
    // The created files come in a fixed order: configuration, scene, then the companions by name,
    // .anim before .shapes. The byte count is filled in from the result itself, because it is
    // checked against the disk just below.
    EXPECT_EQ(Json(*r), Json::parse(R"({"map_id":"MapNew","config":"optionB/config/mapA.xml",
        "i3d":"maps/map/map_optionB.i3d","own_scene":true,
        "created":["optionB/config/mapA.xml","maps/map/map_optionB.i3d","maps/map/map_optionB.i3d.anim",
                   "maps/map/map_optionB.i3d.shapes"],
        "bytes":)" + std::to_string(r->bytes) +
                                    "}"));
    // The sizes are taken after the names inside the files were changed. "map_optionB" is longer
    // than "map", so adding up the sizes of the source files would give too little.
    std::uintmax_t on_disk = 0;
    for (const std::string& path : r->created) on_disk += fs::file_size(f.mod / path);
    EXPECT_EQ(r->bytes, on_disk);

    // The configuration keeps its byte-order mark and names the new scene.
    EXPECT_EQ(f.tmp.read("FS25_Multi/optionB/config/mapA.xml"),
              std::string(kMapOptionsBom) + "<map>\n  <filename>maps/map/map_optionB.i3d</filename>\n</map>\n");
    const std::string scene = f.tmp.read("FS25_Multi/maps/map/map_optionB.i3d");
    EXPECT_NE(scene.find("<i3D name=\"map_optionB.i3d\""), std::string::npos);
    EXPECT_NE(scene.find("externalShapesFile=\"map_optionB.i3d.shapes\""), std::string::npos);
    EXPECT_NE(scene.find("externalAnimFile=\"map_optionB.i3d.anim\""), std::string::npos);
    EXPECT_EQ(f.tmp.read("FS25_Multi/maps/map/map_optionB.i3d.shapes"), "shapes");
    EXPECT_FALSE(fs::exists(f.mod / "maps/map/map_optionB.i3d_old"));

    // The entry lands inside <maps> with the file's line endings and an English title only.
    const std::string desc = f.tmp.read("FS25_Multi/modDesc.xml");
    const auto at = desc.find("<map id=\"MapNew\" configFilename=\"optionB/config/mapA.xml\">");
    ASSERT_NE(at, std::string::npos) << desc;
    // Cuts out the new entry up to its end tag, so that MapA's own German title cannot disturb the
    // check for "Karte".
    const std::string entry = desc.substr(at, desc.find("</map>", at) - at);
    // The line break in the title takes on the file's \r\n, also inside the CDATA section.
    EXPECT_NE(entry.find("<title><en><![CDATA[Line one\r\nLine two]]></en></title>"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Karte"), std::string::npos);
    EXPECT_EQ(desc.find("\n", 0) - 1, desc.find("\r\n"));
    // With as many line feeds as carriage returns, the inserted lines brought in no bare \n.
    EXPECT_EQ(std::count(desc.begin(), desc.end(), '\n'), std::count(desc.begin(), desc.end(), '\r'));

    auto options = read_map_options(f.mod);
    ASSERT_TRUE(options);
    ASSERT_EQ(options->size(), 4u);
    // The new entry closes the <maps> block, so it gets index 2 and MapC, which stands outside
    // that block, moves on to 3. The title reads back with a plain \n although the file holds
    // \r\n.
    EXPECT_EQ((*options)[2].map_id, "MapNew");
    EXPECT_EQ((*options)[2].title, "Line one\nLine two");
}

TEST(MapOptions, AddWithoutSceneWritesOnlyTheConfiguration) {
    ModFixture f;
    Backup b = f.open();
    auto r = add_map_option(f.mod, b, {1, "MapD", "D", "optionD", false});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->i3d, "maps/map/map.i3d");
    EXPECT_EQ(r->created, std::vector<std::string>{"optionD/config/mapB.xml"});
    // The scene path is written in its cleaned form even though the scene stays the same: blanks
    // are gone and backslashes are slashes.
    EXPECT_EQ(f.tmp.read("FS25_Multi/optionD/config/mapB.xml"), "<map><filename>maps/map/map.i3d</filename></map>");
    // The two files are the new configuration and the descriptor; files that a change creates are
    // recorded as well.
    EXPECT_EQ(b.manifest.files.size(), 2u);
}

// A map entry whose German description was saved on two lines is copied so that the text reads
// back exactly and the copy's end tag stands under its start tag.
TEST(MapOptions, AddCopiesAMultiLineDescriptionExactly) {
    ModFixture f;
    Backup texts = f.open();
    TextChanges changes;
    // "map:0" is the first map entry, MapA. The ampersand checks that the text is escaped once and
    // not again when the entry is copied.
    changes.texts.push_back({"map:0", "description", "de", "Zeile eins\nZeile zwei & drei"});
    auto saved = save_mod_texts(f.mod, texts, changes);
    ASSERT_TRUE(saved) << saved.error().message();
    // The text change is closed as a backup of its own before the copy opens the next one.
    ASSERT_TRUE(finish_backup(std::move(texts)));

    Backup b = f.open();
    auto r = add_map_option(f.mod, b, {0, "CreekB", "Creek B", "optionB", false});
    ASSERT_TRUE(r) << r.error().message();
    const std::string desc = f.tmp.read("FS25_Multi/modDesc.xml");
    const std::size_t start = desc.find("<map id=\"CreekB\"");
    ASSERT_NE(start, std::string::npos);
    // What stands between the last line break and the tag is the indent: the eight spaces that the
    // other entries have.
    EXPECT_EQ(desc.substr(desc.rfind('\n', start) + 1, start - desc.rfind('\n', start) - 1), "        ");
    const std::size_t close = desc.find("</map>", start);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(desc.substr(desc.rfind('\n', close) + 1, close - desc.rfind('\n', close) - 1), "        ");

    auto read = read_mod_texts(f.mod);
    ASSERT_TRUE(read) << read.error().message();
    const auto block =
        std::find_if(read->blocks.begin(), read->blocks.end(), [](const TextBlock& t) { return t.map_id == "CreekB"; });
    ASSERT_NE(block, read->blocks.end());
    EXPECT_EQ(block->description, (std::vector<LangText>{{"de", "Zeile eins\nZeile zwei & drei"}}));
}

TEST(MapOptions, AddRefusesBeforeWritingAnything) {
    struct Case {
        // The request gives, in this order, the index of the map to copy, the new id, title and
        // folder, and whether the scene is copied too.
        AddRequest request;
        std::string error;
        std::string setup;  // a file to create first
    };
    const std::string id_text =
        "The map id must start with a letter and hold only letters, digits and underscores (40 at most).";
    const std::string folder_text =
        "The folder name must start with a letter and hold only letters, digits and underscores (40 at most).";
    // The id "mapb" collides with MapB, so ids are compared without regard to letter case. Index 3
    // is the first one past the three entries. The last two cases need a file already in the way:
    // the new configuration, or the new scene when it is copied.
    const std::vector<Case> cases = {
        {{0, "1abc", "T", "opt", true}, id_text, ""},
        {{0, "a-b", "T", "opt", true}, id_text, ""},
        {{0, std::string(41, 'a'), "T", "opt", true}, id_text, ""},
        {{0, "New", "T", "_opt", true}, folder_text, ""},
        {{0, "New", "  ", "opt", true}, "The new map needs a title, so players can tell it from the other one.", ""},
        {{0, "mapb", "T", "opt", true},
         "The mod already has a map with the id mapb. Savegames are tied to the id, so each map needs its own.",
         ""},
        {{3, "New", "T", "opt", true}, "modDesc.xml no longer has the map to copy.", ""},
        {{0, "New", "T", "opt", false},
         "opt/config/mapA.xml already exists. Pick another folder name.",
         "opt/config/mapA.xml"},
        {{0, "New", "T", "opt", true},
         "maps/map/map_opt.i3d already exists. Pick another folder name.",
         "maps/map/map_opt.i3d"},
    };
    for (const Case& c : cases) {
        // Each case gets a new mod, so a file created for one case cannot block the next.
        ModFixture f;
        if (!c.setup.empty()) f.tmp.write("FS25_Multi/" + c.setup, "taken");
        Backup b = f.open();
        auto r = add_map_option(f.mod, b, c.request);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
        // An empty manifest shows that the refusal came before the backup took in its first file.
        EXPECT_TRUE(b.manifest.files.empty());
        EXPECT_EQ(f.tmp.read("FS25_Multi/modDesc.xml"), f.moddesc);
    }
}

TEST(MapOptions, AddRefusesSourcesWithoutUsableScene) {
    ModFixture f;
    // A scene is needed even when the request does not ask for a copy of it, as here and in the
    // second half of the test.
    f.tmp.write("FS25_Multi/maps/mapB.xml", "<map><title>no scene</title></map>");
    Backup b = f.open();
    auto r = add_map_option(f.mod, b, {1, "New", "T", "opt", false});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "maps/mapB.xml names no scene (<filename>), so it cannot be copied.");

    fs::remove(f.mod / "maps/map/map.i3d");
    // The same backup can serve again because the refused add left it empty.
    r = add_map_option(f.mod, b, {0, "New", "T", "opt", false});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "The scene maps/map/map.i3d of the map to copy is missing.");
    EXPECT_TRUE(b.manifest.files.empty());
}

TEST(MapOptions, AddRefusesAScenePathLeadingOutOfTheMod) {
    ModFixture f;
    f.tmp.write("outside/map.i3d", kScene);
    // By its text linked/map.i3d lies inside the mod, but the link leads to a folder beside it. A
    // check of the path text alone would let the copy be written out there.
    VRN_LINK_OR_SKIP(f.tmp / "outside", f.mod / "linked");
    f.tmp.write("FS25_Multi/maps/mapB.xml", "<map><filename>linked/map.i3d</filename></map>");
    Backup b = f.open();
    auto r = add_map_option(f.mod, b, {1, "New", "T", "opt", true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "linked/map_opt.i3d lies outside the mod folder, so nothing was changed.");
    EXPECT_FALSE(fs::exists(f.tmp / "outside/map_opt.i3d"));
    EXPECT_TRUE(b.manifest.files.empty());
}

TEST(MapOptions, FailedCopyRollsTheAddBack) {
    ModFixture f;
    Backup b = f.open();
    {
        // Fails the copy of the shapes file alone, at a point where the configuration has already
        // been written. The block ends before the rollback, which needs working file operations.
        test::FailingFileOps failing({.where = [](const test::FileOpCall& call) {
            return call.kind == test::FileOpKind::Copy && call.from.filename() == "map.i3d.shapes";
        }});
        auto r = add_map_option(f.mod, b, {0, "New", "T", "optionB", true});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with(path_shown(f.mod / "maps/map/map.i3d.shapes")))
            << r.error().message();
    }
    // A failed add leaves behind what it wrote. Undoing it is up to the holder of the backup.
    EXPECT_TRUE(fs::exists(f.mod / "optionB/config/mapA.xml"));
    ASSERT_TRUE(rollback_backup(std::move(b)));
    // The rollback removes the new folder too, not just the file in it.
    EXPECT_FALSE(fs::exists(f.mod / "optionB"));
    EXPECT_FALSE(fs::exists(f.mod / "maps/map/map_optionB.i3d"));
    EXPECT_FALSE(fs::exists(f.mod / "maps/map/map_optionB.i3d.anim"));
    EXPECT_EQ(f.tmp.read("FS25_Multi/modDesc.xml"), f.moddesc);
}

// Two maps: A on maps/map/map.i3d, B (added with its own scene) on maps/map/map_optionB.i3d,
// which also uses the texture A uses and one of its own.
struct TwoMaps : ModFixture {
    TwoMaps() {
        Backup b = open();
        auto r = add_map_option(mod, b, {0, "MapNew", "New", "optionB", true});
        EXPECT_TRUE(r) << r.error().message();
        EXPECT_TRUE(finish_backup(std::move(b)));
        tmp.write("FS25_Multi/maps/map/map_optionB.i3d",
                  "<i3D name=\"map_optionB.i3d\"><Files><File filename=\"shared.dds\"/><File filename=\"own.dds\"/>"
                  "</Files><Shape externalShapesFile=\"map_optionB.i3d.shapes\"/></i3D>");
        tmp.write("FS25_Multi/maps/map/own.dds", "own");
        // No map refers to this file, so a removal must leave it alone.
        tmp.write("FS25_Multi/notes/unused.xml", "<x/>");
    }
};

TEST(MapOptions, RemovalPlanSeparatesOwnAndSharedFiles) {
    TwoMaps f;
    // The .anim file is in the plan although the scene no longer names it, because it carries the
    // scene's name. own.dds is used by this map alone and goes; shared.dds is also used by the
    // other scene, so it is counted as shared and stays.
    auto plan = removal_plan(f.mod, {}, 2);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(Json(*plan), Json::parse(R"({"index":2,"map_id":"MapNew","title":"New","files":[
        ["maps/map/map_optionB.i3d",)" +
                                       std::to_string(fs::file_size(f.mod / "maps/map/map_optionB.i3d")) + R"(],
        ["maps/map/map_optionB.i3d.anim",5],["maps/map/map_optionB.i3d.shapes",6],["maps/map/own.dds",3],
        ["optionB/config/mapA.xml",)" + std::to_string(fs::file_size(f.mod / "optionB/config/mapA.xml")) +
                                       R"(]],
        "bytes":)" + std::to_string(plan->bytes) +
                                       R"(,"shared":1})"));

    // Map A shares its scene with map B: only its own configuration would go.
    auto shared = removal_plan(f.mod, {}, 0);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->files, (std::vector<std::pair<std::string, std::uint64_t>>{
                                 {"maps/mapA.xml", fs::file_size(f.mod / "maps/mapA.xml")}}));

    struct Case {
        std::size_t index;
        std::string error;
    };
    // TwoMaps has four entries, 0 to 3, so 4 is the first index without a map.
    for (const Case& c : {Case{4, "modDesc.xml no longer has that map."}}) {
        auto r = removal_plan(f.mod, {}, c.index);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
    }
    f.tmp.write("FS25_Multi/modDesc.xml",
                "<modDesc><maps><map id=\"Only\" configFilename=\"maps/mapA.xml\"/></maps></modDesc>");
    auto only = removal_plan(f.mod, {}, 0);
    ASSERT_FALSE(only);
    EXPECT_EQ(only.error().message(), "This is the mod's only map. A map mod needs at least one.");
}

TEST(MapOptions, RemoveDeletesOwnFilesAndEmptiedFolders) {
    TwoMaps f;
    // A Latin-1 byte elsewhere in the descriptor must survive the edit.
    std::string desc = f.tmp.read("FS25_Multi/modDesc.xml");
    // The 14 bytes replaced are the whole of <en>Multi</en>. The lone byte E9 is not valid UTF-8,
    // although the descriptor declares that encoding, so the edit must cope with bytes that do not
    // decode.
    desc.replace(desc.find("<en>Multi</en>"), 14, "<en>Multi \xE9</en>");
    f.tmp.write("FS25_Multi/modDesc.xml", desc);

    Backup b = f.open();
    // Index 2 is MapNew. The id is sent along so that an index which no longer fits the descriptor
    // is refused instead of removing another map.
    auto wrong = remove_map_option(f.mod, {}, b, 2, "MapA");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "modDesc.xml changed in the meantime. Open the map options again.");
    EXPECT_TRUE(b.manifest.files.empty());

    auto r = remove_map_option(f.mod, {}, b, 2, "MapNew");
    ASSERT_TRUE(r) << r.error().message();
    // The five files of the plan above: scene, .anim, .shapes, own.dds and the configuration.
    EXPECT_EQ(r->files.size(), 5u);
    EXPECT_FALSE(fs::exists(f.mod / "optionB"));
    EXPECT_FALSE(fs::exists(f.mod / "maps/map/own.dds"));
    EXPECT_TRUE(fs::exists(f.mod / "maps/map/shared.dds"));
    EXPECT_TRUE(fs::exists(f.mod / "notes/unused.xml"));
    const std::string after = f.tmp.read("FS25_Multi/modDesc.xml");
    EXPECT_EQ(after.find("MapNew"), std::string::npos);
    // Every byte but the entry's lines is as it was.
    std::string expected = desc;
    const auto start = expected.find("        <map id=\"MapNew\"");
    // Six characters for the end tag and two for \r\n. Together with the indent in the search for
    // the start, the erase takes whole lines.
    const auto end = expected.find("</map>", start) + 8;  // "</map>\r\n"
    expected.erase(start, end - start);
    EXPECT_EQ(after, expected);

    // The rollback brings back deleted files as well as the edited descriptor, including its odd
    // byte.
    ASSERT_TRUE(rollback_backup(std::move(b)));
    EXPECT_EQ(f.tmp.read("FS25_Multi/modDesc.xml"), desc);
    EXPECT_EQ(f.tmp.read("FS25_Multi/maps/map/own.dds"), "own");
    EXPECT_TRUE(fs::exists(f.mod / "optionB/config/mapA.xml"));
}

// ---- the commands ----

class MapOptionCommandsTest : public ::testing::Test {
protected:
    TempDir tmp;
    LocalAppData env{tmp / "local"};
    fs::path data;
    fs::path zip = tmp / "maps/FS25_Zip.zip";
    fs::path folder = tmp / "maps/FS25_Folder";
    // Two maps that share nothing, so removing MapB takes both b/b.xml and b/b.i3d.
    const std::string moddesc =
        "<modDesc><author>Me</author><version>1.0</version><maps>\n"
        "<map id=\"MapA\" configFilename=\"a.xml\"><title><en>Alpha</en></title></map>\n"
        "<map id=\"MapB\" configFilename=\"b/b.xml\"><title><en>Beta</en></title></map>\n"
        "</maps></modDesc>\n";

    void SetUp() override {
        data = app_data_dir().value();
        const std::vector<std::pair<std::string, std::string>> files = {
            {"modDesc.xml", moddesc},
            {"a.xml", "<map><filename>a.i3d</filename></map>"},
            {"a.i3d", "<i3D name=\"a.i3d\"/>"},
            {"b/b.xml", "<map><filename>b/b.i3d</filename></map>"},
            {"b/b.i3d", "<i3D name=\"b.i3d\"/>"}};
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, files);
        for (const auto& [name, bytes] : files) tmp.write("maps/FS25_Folder/" + name, bytes);
        // Both entries start with the title "old", so a title of Alpha or Beta shows that a
        // command refreshed them.
        ASSERT_TRUE(test::save_lib_maps(
            data, {test::lib_entry("zip", zip, "zip", "old"), test::lib_entry("folder", folder, "folder", "old")}));
    }

    MapEntry entry(const std::string& id) {
        for (const MapEntry& e : load_library(data).maps) {
            if (e.id == id) return e;
        }
        return {};
    }
};

TEST_F(MapOptionCommandsTest, SelectRecordsTheChoiceAndRefreshesTheEntry) {
    ASSERT_TRUE(commands::map_option_select(WorkLock::take(), "folder", "MapB"));
    EXPECT_EQ(entry("folder").active_map, std::optional<std::string>("MapB"));
    EXPECT_EQ(entry("folder").title, "Beta");

    // Choosing a map compares ids exactly, whereas adding one treats mapb and MapB as the same.
    // The failed choice leaves the earlier one in place.
    auto gone = commands::map_option_select(WorkLock::take(), "folder", "mapb");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "The mod has no map with the id mapb any more.");
    EXPECT_EQ(entry("folder").active_map, std::optional<std::string>("MapB"));
}

TEST_F(MapOptionCommandsTest, RemoveFromZipCommitsAndClearsTheChoice) {
    // MapB is chosen first, so that its removal has a choice to clear.
    ASSERT_TRUE(commands::map_option_select(WorkLock::take(), "zip", "MapB"));
    auto plan = commands::map_option_removal(WorkLock::take(), "zip", 1);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->files.size(), 2u);

    auto r = commands::map_option_remove(WorkLock::take(), "zip", 1, "MapB");
    ASSERT_TRUE(r) << r.error().message();
    auto names = zip_entry_names(zip);
    ASSERT_TRUE(names);
    EXPECT_EQ(std::count(names->begin(), names->end(), "b/b.i3d"), 0);
    auto desc = read_zip_entry(zip, "modDesc.xml");
    // Two checks in one: the zip could be read, and it holds the entry.
    ASSERT_TRUE(desc && *desc);
    EXPECT_EQ((*desc)->find("MapB"), std::string::npos);
    // With the chosen map gone the entry holds no choice, and its title comes from MapA, the map
    // that is left.
    EXPECT_FALSE(entry("zip").active_map.has_value());
    EXPECT_EQ(entry("zip").title, "Alpha");
    // One backup after three commands: neither choosing a map nor asking for the removal plan adds
    // to the history.
    const auto history = list_backups(data / "backups/zip");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].action, "Remove map option MapB");
}

// A removal that stands answers success when the library entry cannot be brought up to date after
// it (another program spoils modDesc.xml meanwhile): the refresh's problem is its warning. A choice
// answers its warning the same way; nothing between its write and its refresh can be made to fail
// here, so only its answer's form is checked.
TEST_F(MapOptionCommandsTest, AChangeThatStandsAnswersSuccessWhenTheLibraryCannotBeRefreshed) {
    const std::string spoiled = "<modDesc><maps><map id=\"MapA\"></modDesc>";
    // Makes a fault that fails no call, since it returns false each time, but uses the watched
    // calls as a clock: at the first one that fits the moment it overwrites modDesc.xml. done is
    // set before the write, so the spoiling happens once even if that write is watched too.
    const auto spoil_when = [&](std::function<bool(const test::FileOpCall&)> moment) {
        return test::FileOpFault{.where = [this, spoiled, moment, done = false](const test::FileOpCall& call) mutable {
            if (!done && moment(call)) {
                done = true;
                test::write_bytes(folder / "modDesc.xml", spoiled);
            }
            return false;
        }};
    };
    // Compares the start of the warning, up to the name of the file; the rest is the parser's own
    // wording.
    const auto warned = [](const std::optional<std::string>& warning) {
        return warning.value_or("").starts_with(
            "The change was made, but the map's title, author and version in the "
            "list of maps could not be read again: XML: modDesc.xml: ");
    };
    auto selected = commands::map_option_select(WorkLock::take(), "folder", "MapB");
    ASSERT_TRUE(selected) << selected.error().message();
    // Without a warning the field is written as null and not left out.
    EXPECT_EQ(Json(*selected), (Json{{"warning", nullptr}}));
    EXPECT_EQ(Json(OptionSelected{"late"}), (Json{{"warning", "late"}}));
    {
        // Once the file is written and the change's mark is being removed, the change is made.
        bool written = false;
        // A call on the mark counts only after one on modDesc.xml, so an earlier use of the mark
        // does not set it off. Spoiling the file any sooner could disturb the removal itself and
        // not just the refresh after it.
        test::FailingFileOps watch(spoil_when([&written](const test::FileOpCall& call) {
            if (call.path.filename() == "modDesc.xml") written = true;
            return written && call.path.filename() == fs::path(change_mark_name);
        }));
        auto removed = commands::map_option_remove(WorkLock::take(), "folder", 1, "MapB");
        ASSERT_TRUE(removed) << removed.error().message();
        EXPECT_EQ(removed->plan.map_id, "MapB");
        EXPECT_TRUE(warned(removed->warning)) << removed->warning.value_or("");
        // The plan's fields stand at the top level of the answer, next to the warning, and not in
        // an object of their own.
        const Json json = *removed;
        EXPECT_EQ(json["map_id"], "MapB");
        EXPECT_EQ(json["warning"], *removed->warning);
    }
    // The change stands in spite of the warning: the scene is deleted and the backup is kept in
    // the history.
    EXPECT_FALSE(fs::exists(folder / "b/b.i3d"));
    EXPECT_EQ(list_backups(data / "backups/folder").size(), 1u);
}

TEST_F(MapOptionCommandsTest, FailedDeletePutsEverythingBack) {
    {
        // Refuses the deletion of b/b.xml, which the removal of MapB needs.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove, "b.xml")});
        auto r = commands::map_option_remove(WorkLock::take(), "folder", 1, "MapB");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with(path_shown(folder / "b/b.xml"))) << r.error().message();
    }
    // Unlike the direct call, the command does the rollback itself, and a change that was undone
    // leaves no backup in the history.
    EXPECT_EQ(tmp.read("maps/FS25_Folder/modDesc.xml"), moddesc);
    EXPECT_EQ(tmp.read("maps/FS25_Folder/b/b.i3d"), "<i3D name=\"b.i3d\"/>");
    EXPECT_TRUE(list_backups(data / "backups/folder").empty());
}

TEST_F(MapOptionCommandsTest, AddThroughTheCommand) {
    // The unknown field x is ignored, and the blanks around the id are gone by the time the backup
    // gets its name, "Add map option MapC".
    auto request = decode_json_as<AddRequest>(
        Json::parse(R"({"from":0,"map_id":" MapC ","title":"Gamma","folder":"optC","own_scene":false,"x":1})"));
    ASSERT_TRUE(request);
    auto r = commands::map_option_add(WorkLock::take(), "zip", *request);
    ASSERT_TRUE(r) << r.error().message();
    auto config = read_zip_entry(zip, "optC/config/a.xml");
    ASSERT_TRUE(config && *config);
    // Same text as a.xml, because the new map goes on using the scene a.i3d.
    EXPECT_EQ(**config, "<map><filename>a.i3d</filename></map>");
    EXPECT_EQ(list_backups(data / "backups/zip").at(0).action, "Add map option MapC");

    // Fields are read in order, so the first absent one is reported. With -1 the number is refused
    // before the absent map_id is noticed.
    EXPECT_EQ(decode_json_as<AddRequest>(Json::parse(R"({"from":0})")).error().message(), "missing field `map_id`");
    EXPECT_EQ(decode_json_as<AddRequest>(Json::parse(R"({"from":-1})")).error().message(),
              "invalid value: integer `-1`, expected u64");
}

}  // namespace
