/*
 * Runs the commands that list, read, check and save a map's text files on real folders and zips in
 * a temporary place. The fixture puts one map of each sort into the library; its helpers pass JSON
 * arguments to the command and return the answer or the refusal. Reading hands out a version, and
 * a save has to give that version back, which ties each save to the content it was edited from.
 * The tests then compare the bytes on disk, the list of backups and, for zipped maps, the working
 * copy with the zip. Faults are injected for part of a test to see what a broken save leaves
 * behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/textedit.hpp"
#include "core/base/datadir.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/changemark.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/settings.hpp"
#include "core/world/textedit.hpp"
#include "support/app/appdata.hpp"
#include "support/system/fileopfault.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/schema_folders.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The UTF-8 byte order mark. It is part of the file's bytes but not of the text handed to the
// editor, which learns of it through the bom flag.
constexpr std::string_view kTextEditBom = "\xEF\xBB\xBF";

// The map in the library twice: the folder "folder" and the zip "zipped", each with a few text
// files of their own besides the descriptor, map.xml and map.i3d.
class TextEditMap : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it, and members are
    // initialized in the order of declaration.
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Text";
    fs::path zip = tmp / "mods/FS25_Zipped.zip";
    // Filled in SetUp, after env has been constructed, because app_data_dir() is asked for it
    // there.
    fs::path data_dir;

    // The ids "folder" and "zipped" saved here are the ones that the tests pass to the commands.
    void SetUp() override {
        test::make_lib_folder(map_dir, "Text Map");
        test::make_lib_zip(zip, "Zipped Map");
        data_dir = app_data_dir().value();
        ASSERT_TRUE(test::save_lib_maps(
            data_dir, {test::lib_entry("folder", map_dir, "folder"), test::lib_entry("zipped", zip, "zip")}));
    }

    // A command's answer as the bridge writes it, or its error text.
    Json ok(std::string_view name, const Json& args) {
        auto answer = run(name, args);
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // Json. So the failure is recorded, and the caller goes on with a null value.
        EXPECT_TRUE(answer) << name << " " << args.dump() << ": " << (answer ? "" : answer.error().message());
        return answer ? *answer : Json();
    }
    std::string refusal(std::string_view name, const Json& args) {
        // The reverse of ok: an answer is the failure, and its JSON is printed to show what was
        // wrongly accepted.
        auto answer = run(name, args);
        EXPECT_FALSE(answer) << name << " " << args.dump() << " answered " << (answer ? answer->dump() : "");
        return answer ? std::string() : answer.error().message();
    }
    // The refusal's code and text.
    std::pair<ErrorCode, std::string> coded_refusal(std::string_view name, const Json& args) {
        auto answer = run(name, args);
        EXPECT_FALSE(answer) << name << " " << args.dump() << " answered " << (answer ? answer->dump() : "");
        // ErrorCode::None stands for a command that answered after all, so a comparison with the
        // expected code fails as well.
        return answer ? std::pair{ErrorCode::None, std::string()}
                      : std::pair{answer.error().code, answer.error().message()};
    }
    // The version map_text_read answers for the file as it stands.
    std::string version_of(std::string_view id, std::string_view path) {
        // Reads the file anew at each call, so two calls give the same version just as long as the
        // content stays the same.
        return ok("map_text_read", {{"id", id}, {"path", path}})["version"].get<std::string>();
    }
    // The arguments of a save of the file as it stands now.
    Json save_args(std::string_view id, std::string_view path, std::string_view text, bool bom) {
        // The version is taken while the arguments are built. If the file changes between this
        // call and the save, the save is refused as FileChanged.
        return {{"id", id}, {"path", path}, {"text", text}, {"bom", bom}, {"version", version_of(id, path)}};
    }
    // Picks the command by name. Whatever is not matched before the last line goes to the check,
    // so a misspelled name ends up there.
    static Result<Json> run(std::string_view name, const Json& args) {
        const std::string id = args.at("id");
        // The commands return different types. The generic lambda turns each of them into JSON and
        // passes an error on unchanged, so all branches share one return type.
        auto as_json = [](auto result) -> Result<Json> {
            if (!result) return fail(std::move(result.error()));
            return Json(*result);
        };
        // The lock is a temporary that lives until the call is done, so each command takes and
        // releases its own.
        if (name == "map_text_files") return as_json(commands::map_text_files(WorkLock::take(), id));
        const std::string path = args.at("path");
        if (name == "map_text_read") return as_json(commands::map_text_read(WorkLock::take(), id, path));
        if (name == "map_text_save") {
            // Stays empty when the caller leaves the argument out, so that "not given" and "false"
            // can be tested apart.
            std::optional<bool> confirm;
            if (args.contains("confirmMalformed")) confirm = args.at("confirmMalformed").get<bool>();
            return as_json(commands::map_text_save(WorkLock::take(), id, path, args.at("text"), args.at("bom"),
                                                   args.at("version"), confirm));
        }
        // The check is called without the work lock, unlike the other three commands.
        return as_json(commands::map_text_validate(id, path, args.at("text")));
    }
    // An empty list means that no change was recorded for the map; tests use it to show that a
    // refused save left nothing.
    std::vector<Manifest> history(std::string_view id) { return list_backups(data_dir / "backups" / std::string(id)); }
    // Where the unpacked copy of a zipped map is kept. It is there once a command has looked the
    // map up.
    fs::path work_dir(std::string_view id) { return data_dir / "work" / std::string(id); }
};

// ---- which files, in which order ----

TEST(TextEditFiles, OnlyXmlAndI3dNamesCount) {
    // The ending of the last path part decides, whatever its case, and there must be a name in
    // front of it. So ".xml" and "maps/.i3d" fail, and "maps.xml/file" does not count for its
    // folder's name.
    struct Case {
        std::string_view path;
        bool text;
    };
    constexpr Case cases[] = {
        {"MAP.XML", true},    {"maps/tree.I3D", true}, {"a.b.xml", true}, {"map.xml.bak", false},   {".xml", false},
        {"maps/.i3d", false}, {"notes.xml2", false},   {"x.xm", false},   {"maps.xml/file", false}, {"i3d", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_map_text_file(c.path), c.text) << c.path;
}

TEST(TextEditFiles, TheDescriptorAtTheTopComesFirstThenLowerCasedPaths) {
    test::TempDir dir;
    // Written out of order on purpose. B.xml must land after ab/x.xml, which holds for lower-cased
    // names but not for a plain byte comparison. The descriptor in maps gets no special place.
    test::write_tree(dir.path(), {{"c.i3d", "12"},
                                  {"B.xml", "1"},
                                  {"maps/modDesc.xml", "<m/>"},
                                  {"a.xml", ""},
                                  {"MODDESC.XML", "<modDesc/>"},
                                  {"ab/x.xml", ""},
                                  {"notes.txt", "x"},
                                  {"map.xml.bak", "x"}});
    // The numbers are sizes in bytes; "<modDesc/>" has 10.
    const std::vector<MapTextFile> expected{{"MODDESC.XML", 10}, {"a.xml", 0}, {"ab/x.xml", 0},
                                            {"B.xml", 1},        {"c.i3d", 2}, {"maps/modDesc.xml", 4}};
    EXPECT_EQ(list_text_files(dir.path()).value(), expected);

    test::TempDir bare;
    test::write_tree(bare.path(), {{"readme.txt", "x"}});
    // A folder without text files gives an empty list, not an error.
    EXPECT_TRUE(list_text_files(bare.path()).value().empty());
}

TEST_F(TextEditMap, TheCommandListsTheWorkingCopyOfAZippedMap) {
    // This first look-up also unpacks the zip. The size comparison below needs the working copy to
    // be there already.
    const Json files = ok("map_text_files", {{"id", "zipped"}});
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["path"], "modDesc.xml");
    EXPECT_EQ(files[1]["path"], "maps/map.i3d");
    EXPECT_EQ(files[0]["bytes"], fs::file_size(work_dir("zipped") / "modDesc.xml"));
    EXPECT_EQ(refusal("map_text_files", {{"id", "nothing"}}), "That map is no longer in the manager.");
}

// ---- reading and saving keep every byte ----

TEST_F(TextEditMap, ReadingAndSavingBackKeepTheBytesAsStored) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string text;
        bool bom;
    };
    // The line endings are mixed within one file because a reader that settles on one style would
    // change them. Several rows are not well-formed XML, such as the empty text or the declaration
    // after a blank line, and still have to be read.
    const Case cases[] = {
        {"crlf with mark", std::string(kTextEditBom) + "<a>\r\n  <b/>\r\n</a>\r\n", "<a>\r\n  <b/>\r\n</a>\r\n", true},
        {"mixed endings", "  \n<?xml version=\"1.0\"?>\n<a>\r\n\t<b/>\r</a>",
         "  \n<?xml version=\"1.0\"?>\n<a>\r\n\t<b/>\r</a>", false},
        {"only the mark", std::string(kTextEditBom), "", true},
        {"empty", "", "", false},
        {"umlauts", "<a t=\"Gr\xC3\xBC\xC3\x9F\"/>", "<a t=\"Gr\xC3\xBC\xC3\x9F\"/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_bytes(map_dir / "maps/edit.xml", c.bytes);
        Json doc = ok("map_text_read", {{"id", "folder"}, {"path", "maps/edit.xml"}});
        const std::string version = doc["version"];
        // The version cannot be written down in advance, so it is removed before the comparison.
        // This JSON type keeps the order of its keys, so comparing the dumps checks the order too.
        doc.erase("version");
        EXPECT_EQ(doc.dump(),
                  Json({{"path", "maps/edit.xml"}, {"text", c.text}, {"bom", c.bom}, {"encoding", "UTF-8"}}).dump());

        // Counted anew for each row because all rows share one map and its history.
        const std::size_t changes = history("folder").size();
        // Unchanged text is accepted without confirmation even where it does not parse, and the
        // answer repeats the version that was read.
        const Json same =
            ok("map_text_save",
               {{"id", "folder"}, {"path", "maps/edit.xml"}, {"text", c.text}, {"bom", c.bom}, {"version", version}});
        EXPECT_EQ(same.dump(), Json({{"written", false}, {"warning", nullptr}, {"version", version}}).dump());
        EXPECT_EQ(test::read_bytes(map_dir / "maps/edit.xml"), c.bytes);
        EXPECT_EQ(history("folder").size(), changes) << "a save that changes nothing leaves no backup";
    }
}

TEST_F(TextEditMap, ASaveWritesTheTextAsGivenWithTheMarkTheFlagAsksForAndCanBeUndone) {
    // The file starts with the mark while the save asks for none, so the bytes must lose it. The
    // Windows line endings have to stay.
    const std::string before = std::string(kTextEditBom) + "<map>\r\n</map>\r\n";
    test::write_bytes(map_dir / "maps/map.xml", before);

    const Json saved =
        ok("map_text_save", save_args("folder", "maps\\map.xml", "<map>\r\n  <x/>\r\n</map>\r\n", false));
    EXPECT_EQ(saved["written"], true);
    EXPECT_EQ(saved["warning"], nullptr);
    EXPECT_EQ(saved["version"], version_of("folder", "maps/map.xml")) << "the answer names the version written";
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), "<map>\r\n  <x/>\r\n</map>\r\n");

    const auto changes = history("folder");
    ASSERT_EQ(changes.size(), 1u);
    // The entry in the history shows the path as the caller wrote it, with its backslash.
    EXPECT_EQ(changes[0].action, "Edit maps\\map.xml");
    // Held by name because both the look-up of the map and the undo need it.
    const auto lock = WorkLock::take();
    ASSERT_TRUE(revert_change(lock, find_map(lock, "folder").value(), changes[0].id));
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), before);
}

TEST_F(TextEditMap, FilesTooLargeOrNotUtf8AreRefused) {
    // Exactly at the limit is allowed and one byte more is refused. The content is no XML, so
    // reading does not depend on it being well-formed.
    test::write_bytes(map_dir / "maps/limit.xml", std::string(map_text_read_limit, 'a'));
    test::write_bytes(map_dir / "maps/big.i3d", std::string(map_text_read_limit + 1, 'a'));
    // The byte E9 followed by a quote is not valid UTF-8, and no declaration names another
    // encoding.
    test::write_bytes(map_dir / "maps/latin.xml", "<a t=\"caf\xE9\"/>");

    EXPECT_EQ(ok("map_text_read", {{"id", "folder"}, {"path", "maps/limit.xml"}})["text"].get<std::string>().size(),
              map_text_read_limit);
    EXPECT_EQ(refusal("map_text_read", {{"id", "folder"}, {"path", "maps/big.i3d"}}),
              "maps/big.i3d is 4.0 MB. Files over 4 MB are not opened here: use a text editor for this one.");
    EXPECT_EQ(refusal("map_text_read", {{"id", "folder"}, {"path", "maps/latin.xml"}}),
              "maps/latin.xml is not UTF-8 text, so it cannot be edited here.");
}

// Files declared as ISO-8859-1, as GIANTS Editor writes i3d files: read one byte a character, and
// new letters written in the encoding the file declares.
TEST_F(TextEditMap, FilesDeclaredLatin1AreReadAndWrittenOneByteACharacter) {
    const std::string prolog = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n";
    struct Case {
        std::string_view name;
        std::string before;         // the file as it stands
        std::string_view encoding;  // what reading answers
        std::string typed;          // the new text, as the editor sends it (UTF-8)
        std::string after;          // the file afterwards
    };
    // The letter ê is the single byte EA in Latin-1 and the pair C3 AA in UTF-8, so before and
    // after differ from typed in length. The last row shows that bytes which form valid UTF-8
    // letters win over the declaration. When adding rows, mind that a hex escape runs on through
    // any hex digit: a t ends it, while an a to f would be swallowed.
    const Case cases[] = {
        {"latin-1 letters", prolog + "<a n=\"for\xEAt\"/>\n", "ISO-8859-1", prolog + "<a n=\"for\xC3\xAAts\"/>\n",
         prolog + "<a n=\"for\xEAts\"/>\n"},
        {"only ASCII so far", prolog + "<a/>\n", "ISO-8859-1", prolog + "<a n=\"\xC3\xA9t\xC3\xA9\"/>\n",
         prolog + "<a n=\"\xE9t\xE9\"/>\n"},
        {"declared with another spelling", "<?xml version='1.0' encoding='Latin1'?><a/>", "ISO-8859-1",
         "<?xml version='1.0' encoding='Latin1'?><a n=\"\xC3\xBC\"/>",
         "<?xml version='1.0' encoding='Latin1'?><a n=\"\xFC\"/>"},
        {"declared latin-1 but written as UTF-8", prolog + "<a n=\"\xC3\xBC\"/>\n", "UTF-8",
         prolog + "<a n=\"\xC3\xBC\xC3\xBC\"/>\n", prolog + "<a n=\"\xC3\xBC\xC3\xBC\"/>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row replaces the whole file, so the version has to come from the read that follows.
        test::write_bytes(map_dir / "maps/map.i3d", c.before);
        const Json doc = ok("map_text_read", {{"id", "folder"}, {"path", "maps/map.i3d"}});
        EXPECT_EQ(doc["encoding"], c.encoding);
        ok("map_text_save", {{"id", "folder"},
                             {"path", "maps/map.i3d"},
                             {"text", c.typed},
                             {"bom", false},
                             {"version", doc["version"]}});
        EXPECT_EQ(test::read_bytes(map_dir / "maps/map.i3d"), c.after);
    }

    test::write_bytes(map_dir / "maps/map.i3d", prolog + "<a/>\n");
    EXPECT_EQ(
        refusal("map_text_save", save_args("folder", "maps/map.i3d", prolog + "<a n=\"\xE2\x82\xAC\"/>\n", false)),
        "maps/map.i3d is saved in the Latin-1 encoding, which cannot hold the character \"\xE2\x82\xAC\" (U+20AC). "
        "Nothing was written; save the file as UTF-8 first.");
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.i3d"), prolog + "<a/>\n");
}

// ---- the path guard ----

TEST_F(TextEditMap, OnlyFilesInsideTheMapPassTheGuard) {
    // A real file beside the map folder, so the paths that lead to it are turned down for their
    // place and not because it is missing.
    test::write_bytes(tmp / "maps/other/map.xml", "<outside/>");
    // One link leads out of the map and the other to a file inside it. The guard must look at
    // where a link ends, not at where it stands.
    VRN_LINK_OR_SKIP(tmp / "maps/other", map_dir / "linked");
    VRN_LINK_OR_SKIP(map_dir / "maps/map.xml", map_dir / "alias.xml");
    const std::string outside_abs = (tmp / "maps/other/map.xml").string();
    const std::string inside_abs = (map_dir / "maps/map.xml").string();

    struct Case {
        std::string path;
        std::string answer;  // the map-relative path, or the refusal
    };
    // Accepted paths come back with forward slashes, without dots, in the case stored on disk and
    // with links followed: alias.xml becomes maps/map.xml. An absolute path is refused even when
    // it points into the map. A missing file gets a message of its own, also when it would lie
    // outside.
    const Case cases[] = {
        {"maps/map.xml", "maps/map.xml"},
        {"maps\\map.xml", "maps/map.xml"},
        {"maps/../maps/./map.xml", "maps/map.xml"},
        {"MAPS/Map.XML", "maps/map.xml"},
        {"alias.xml", "maps/map.xml"},
        {"../other/map.xml", "Only files of the map can be edited here."},
        {"maps/../../other/map.xml", "Only files of the map can be edited here."},
        {"linked/map.xml", "Only files of the map can be edited here."},
        {outside_abs, "Only files of the map can be edited here."},
        {inside_abs, "Only files of the map can be edited here."},
        {"C:/maps/map.xml", "Only files of the map can be edited here."},
        {"c:maps/map.xml", "Only files of the map can be edited here."},
        {"\\\\server\\share\\map.xml", "Only files of the map can be edited here."},
        {"../gone.xml", "../gone.xml is not there any more."},
        {"maps/gone.xml", "maps/gone.xml is not there any more."},
    };
    for (const Case& c : cases) {
        auto place = resolve_map_text_path(map_dir, c.path);
        EXPECT_EQ(place ? place->relative : place.error().message(), c.answer) << c.path;
        if (place) {
            // The full path is the map folder plus the relative answer, so both parts name the
            // same file.
            EXPECT_EQ(place->full, map_dir / c.answer) << c.path;
        }
    }

    // Nothing is written through a refused path, and no backup is left behind.
    EXPECT_EQ(
        refusal("map_text_save",
                {{"id", "folder"}, {"path", "linked/map.xml"}, {"text", "<x/>"}, {"bom", false}, {"version", ""}}),
        "Only files of the map can be edited here.");
    // The refused save had a path that really leads here through the link, so unchanged content
    // shows that nothing was written through it.
    EXPECT_EQ(test::read_bytes(tmp / "maps/other/map.xml"), "<outside/>");
    EXPECT_TRUE(history("folder").empty());
}

// ---- a save that fails changes nothing ----

TEST_F(TextEditMap, AFailedWriteLeavesTheFileAndNoBackup) {
    const std::string before = test::read_bytes(map_dir / "maps/map.xml");
    // Built before the fault is set up, so the read that it needs runs undisturbed.
    const Json args = save_args("folder", "maps/map.xml", "<new/>", false);
    {
        // Lives in its own block: the fault ends with it, and the checks below use the real file
        // operations again.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile, "map.xml")});
        const std::string text = refusal("map_text_save", args);
        // The message has to name the file that could not be written.
        EXPECT_NE(text.find("map.xml"), std::string::npos) << text;
    }
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), before);
    EXPECT_TRUE(history("folder").empty());
}

TEST_F(TextEditMap, AZippedMapTakesTheSaveIntoItsZipOrGetsItsWorkingCopyBack) {
    ok("map_text_files", {{"id", "zipped"}});  // makes the working copy
    const fs::path copy = work_dir("zipped") / "maps/map.xml";
    const std::string before = test::read_bytes(copy);
    const std::string zip_before = test::read_bytes(zip);
    const std::string version = version_of("zipped", "maps/map.xml");
    {
        // Fails the calls that go onto the zip. The working copy and the zip have to agree
        // afterwards, so the copy is expected to hold its former bytes.
        test::FailingFileOps failing({.where = test::calls_onto(zip)});
        refusal(
            "map_text_save",
            {{"id", "zipped"}, {"path", "maps/map.xml"}, {"text", "<lost/>"}, {"bom", false}, {"version", version}});
    }
    EXPECT_EQ(test::read_bytes(copy), before);
    EXPECT_EQ(test::read_bytes(zip), zip_before);
    EXPECT_TRUE(history("zipped").empty());

    // The version read before the failed attempt is used once more. It is accepted just because
    // the copy was put back byte for byte.
    EXPECT_EQ(ok("map_text_save", {{"id", "zipped"},
                                   {"path", "maps/map.xml"},
                                   {"text", "<kept/>"},
                                   {"bom", true},
                                   {"version", version}})["written"],
              true)
        << "the working copy is the version read again";
    // Read from the zip itself, not from the working copy, to show that the save reached it with
    // the mark in front.
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), std::string(kTextEditBom) + "<kept/>");
    EXPECT_EQ(history("zipped").size(), 1u);
}

// The change's mark is the last file a save touches. When it cannot be removed, the save still
// stands with its backup listed: quietly when the mark could be rewritten as finished; with a
// warning for a zipped map when the mark still says the save is in progress (the next look-up
// finds the text in the zip and keeps it).
TEST_F(TextEditMap, AMarkThatCannotBeRemovedLeavesTheSaveStanding) {
    // The warned field says whether the answer must carry a warning. The save counts as written in
    // both rows.
    struct Case {
        std::string_view what;
        std::string_view id;
        test::FileOpFault fault;
        bool warned;
    };
    // Matches by file name, whichever operation is called and in whatever folder the mark lies.
    const auto on_mark = [](const test::FileOpCall& call) { return call.path.filename() == change_mark_name; };
    // The first row fails just the removal of the mark. In the second, step 2 with FromThenOn lets
    // the first call on the mark through and fails every later one, so the mark exists but can be
    // neither changed nor removed.
    const Case cases[] = {
        {"a map folder whose mark cannot be removed",
         "folder",
         {.where = test::calls_of(test::FileOpKind::Remove, fs::path(change_mark_name))},
         false},
        {"a zipped map whose mark can be neither removed nor rewritten",
         "zipped",
         {.step = 2, .mode = test::FaultMode::FromThenOn, .where = on_mark},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The version is read before the fault starts, since looking the map up may touch files as
        // well.
        const Json args = save_args(c.id, "maps/map.xml", "<changed/>", false);
        Json saved;
        {
            test::FailingFileOps failing(c.fault);
            saved = ok("map_text_save", args);
            // Makes sure that the fault was really hit; otherwise the test would pass without
            // having tried anything.
            EXPECT_GT(failing.failures(), 0u);
        }
        EXPECT_EQ(saved["written"], true);
        EXPECT_EQ(saved["warning"].is_string(), c.warned) << saved.dump();
        if (c.warned) {
            EXPECT_TRUE(saved["warning"].get<std::string>().starts_with("The change was made and saved into the zip"));
        }
        // The fault is over here, so this read is the first look-up that can deal with a mark left
        // behind. It must not undo the save.
        EXPECT_EQ(ok("map_text_read", {{"id", c.id}, {"path", "maps/map.xml"}})["text"], "<changed/>");
        ASSERT_EQ(history(c.id).size(), 1u) << "the save's backup is listed";
        if (c.id == "zipped") {
            EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), "<changed/>");
        }
        // Checked after the read above, not before it: the leftover mark is expected to be gone
        // once the map has been looked up again.
        EXPECT_FALSE(fs::exists(change_mark_path(data_dir / "backups" / std::string(c.id))));
    }
}

// ---- saves that would break the file or lose an edit ----

TEST_F(TextEditMap, TextThatDoesNotParseIsNotedByTheCheckAndSavedOnlyOnceConfirmed) {
    // Line and column count from 1. In "<a><b></a>" column 9 is the name inside the closing tag.
    // In the last row column 8 is the digit after the equals sign, and the Windows line ending
    // counts as one line break.
    struct Case {
        std::string_view name;
        std::string text;
        std::uint32_t line;
        std::uint32_t column;
        std::string_view message;
    };
    const Case cases[] = {
        {"empty", "", 1, 1, "no element found"},
        {"crossed tags", "<a><b></a>", 1, 9, "mismatched tag"},
        {"plain text", "plain text", 1, 1, "syntax error"},
        {"value without quotes, second line", "<map>\r\n  <a x=1/>\r\n</map>\r\n", 2, 8,
         "not well-formed (invalid token)"},
    };
    const std::string before = test::read_bytes(map_dir / "maps/map.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is given as a full path in the note, while the refusal below names it relative
        // to the map.
        const Json note{{"file", path_shown(map_dir / "maps/map.xml")},
                        {"line", c.line},
                        {"column", c.column},
                        {"message", c.message}};
        EXPECT_EQ(ok("map_text_validate", {{"id", "folder"}, {"path", "maps/map.xml"}, {"text", c.text}}).dump(),
                  Json::array({note}).dump())
            << "noted without a game folder";

        // One set of arguments serves both attempts: a refused save leaves the file alone, so its
        // version stays valid.
        Json args = save_args("folder", "maps/map.xml", c.text, false);
        // The null value stands for leaving the argument out. A missing confirmation and an
        // explicit false must both be refused.
        for (const Json& confirm : {Json(), Json(false)}) {
            if (!confirm.is_null()) args["confirmMalformed"] = confirm;
            const auto [code, text] = coded_refusal("map_text_save", args);
            // The code is checked besides the text because it lets a caller tell this refusal,
            // which can be confirmed, from the others.
            EXPECT_EQ(code, ErrorCode::MalformedXml);
            EXPECT_EQ(text, fmt::format("maps/map.xml is not well-formed XML: line {}, column {}: {}", c.line, c.column,
                                        c.message));
        }
        EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), before);
        EXPECT_TRUE(history("folder").empty());
    }

    // The same text as the second row above, now confirmed. It is written as it stands and gets a
    // backup like any other save.
    Json confirmed = save_args("folder", "maps/map.xml", "<a><b></a>", false);
    confirmed["confirmMalformed"] = true;
    EXPECT_EQ(ok("map_text_save", confirmed)["written"], true);
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), "<a><b></a>");
    EXPECT_EQ(history("folder").size(), 1u);
}

// Two pages open on the same file, or a change made outside the app: a save is refused once the
// file is no longer the version its text was edited from.
TEST_F(TextEditMap, ASaveIsRefusedWhenTheFileChangedSinceItWasOpened) {
    // Both pages read the same content and so hold the same version. Whichever saves first makes
    // the other's version out of date.
    const std::string first_page = version_of("folder", "maps/map.xml");
    const std::string second_page = version_of("folder", "maps/map.xml");
    const Json saved = ok(
        "map_text_save",
        {{"id", "folder"}, {"path", "maps/map.xml"}, {"text", "<second/>"}, {"bom", false}, {"version", second_page}});
    ASSERT_EQ(saved["written"], true);

    const auto refused_first = coded_refusal(
        "map_text_save",
        {{"id", "folder"}, {"path", "maps/map.xml"}, {"text", "<first/>"}, {"bom", false}, {"version", first_page}});
    EXPECT_EQ(refused_first.first, ErrorCode::FileChanged);
    EXPECT_EQ(refused_first.second, "maps/map.xml changed since it was opened.");
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), "<second/>");
    // The refused save adds nothing to the history; the one entry belongs to the second page.
    EXPECT_EQ(history("folder").size(), 1u);

    // The page that saved goes on with the version its save answered.
    const Json again = ok("map_text_save", {{"id", "folder"},
                                            {"path", "maps/map.xml"},
                                            {"text", "<second><again/></second>"},
                                            {"bom", false},
                                            {"version", saved["version"]}});
    EXPECT_EQ(again["written"], true);

    // Written past the commands, as another program would do it. The version has to follow from
    // the file itself, since no save was recorded.
    test::write_bytes(map_dir / "maps/map.xml", "<outside/>");
    EXPECT_EQ(coded_refusal("map_text_save", {{"id", "folder"},
                                              {"path", "maps/map.xml"},
                                              {"text", "<lost/>"},
                                              {"bom", false},
                                              {"version", again["version"]}})
                  .first,
              ErrorCode::FileChanged);
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), "<outside/>");

    // Saving over it names the version of the file as it was read after the refusal.
    const Json over = ok("map_text_save", {{"id", "folder"},
                                           {"path", "maps/map.xml"},
                                           {"text", "<lost/>"},
                                           {"bom", false},
                                           {"version", version_of("folder", "maps/map.xml")}});
    EXPECT_EQ(over["written"], true);
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), "<lost/>");
}

// ---- checking unsaved text against the game's schemas ----

TEST_F(TextEditMap, UnsavedTextIsCheckedAgainstTheGamesSchemas) {
    // Well-formed, so a parser alone finds nothing wrong. The attribute colour is what the schema
    // has to object to.
    const std::string faulty = "<map>\n  <fruitTypes><fruitType name=\"A\" colour=\"x\"/></fruitTypes></map>";
    const Json args{{"id", "folder"}, {"path", "maps/map.xml"}, {"text", faulty}};
    const std::string before = test::read_bytes(map_dir / "maps/map.xml");
    EXPECT_EQ(ok("map_text_validate", args), Json::array()) << "nothing is checked without a game folder";

    test::SchemaGame game;
    game.schema("map.xsd", test::sample_map_schema());
    Settings settings = load_settings(data_dir);
    // The blanks around the folder have to be ignored when the setting is used.
    settings.game_dir = "  " + game.game_dir.string() + " ";
    // The check takes no folder as an argument, so the settings have to be stored before it is
    // called again.
    ASSERT_TRUE(save_settings(settings, data_dir));

    const Json notes = ok("map_text_validate", args);
    ASSERT_EQ(notes.size(), 1u) << notes.dump();
    EXPECT_EQ(notes[0]["file"], path_shown(map_dir / "maps/map.xml"));
    EXPECT_EQ(notes[0]["line"], 2);
    // Subtracting the position of the line break gives a column that counts from 1: the first
    // character of the second line is one step behind it.
    EXPECT_EQ(notes[0]["column"], faulty.find("colour") - faulty.find('\n'));
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.xml"), before) << "the check writes nothing";

    // The text breaks off inside fruitTypes. The single note is the parser's; no schema notes are
    // added for text that cannot be read to its end.
    const Json unfinished =
        ok("map_text_validate", {{"id", "folder"}, {"path", "maps/map.xml"}, {"text", "<map><fruitTypes>"}});
    ASSERT_EQ(unfinished.size(), 1u) << "only where it stops being readable";
    EXPECT_EQ(unfinished[0]["message"], "no element found");
    // No file was created at this place, yet the answer speaks of the map's files and not of a
    // missing one. The check refuses such a path for lying outside the map.
    EXPECT_EQ(refusal("map_text_validate", {{"id", "folder"}, {"path", "../elsewhere/map.xml"}, {"text", faulty}}),
              "Only files of the map can be edited here.");
}

}  // namespace
