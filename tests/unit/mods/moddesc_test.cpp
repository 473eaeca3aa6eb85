/*
 * Checks reading and editing the texts of modDesc.xml, first on strings in memory, then through
 * the commands that save to a folder map or a zipped one. Most edit tests derive the expected
 * document from one shared sample by a single replacement and compare it whole, so a stray change
 * elsewhere fails them too. The command tests share a fixture that registers one map of each kind
 * in a library under a temporary directory. They judge a save by the descriptor's bytes, the
 * library entry and the number of backups. Two of them hook file operations, one to act just after
 * a write, the other to make a commit fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/moddesc.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/jsonread.hpp"
#include "core/formats/zipread.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/backup.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "core/store/library_json.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/replaced_first.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The layout is part of the tests. One map sits in a comment and one has no configFilename, so
// neither gets a key, which makes A map:0 and B map:1. Titles appear both on one line and spread
// over several, and the description is CDATA. Expected results replace the first match of a
// snippet, so a repeated snippet must not be added ahead of the place a test means.
constexpr std::string_view kModDescText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<modDesc descVersion=\"116\">\n"
    "    <author>Tester</author>\n"
    "    <version>1.0.0.0</version>\n"
    "    <!-- <map configFilename=\"commented.xml\"/> -->\n"
    "    <title>\n"
    "        <en>Valley</en>\n"
    "        <de>Tal</de>\n"
    "    </title>\n"
    "    <description>\n"
    "        <en><![CDATA[Line one]]></en>\n"
    "    </description>\n"
    "    <maps>\n"
    "        <map id=\"A\" configFilename=\"maps/a.xml\">\n"
    "            <title><en>Map A</en></title>\n"
    "        </map>\n"
    "        <map id=\"skip\"/>\n"
    "        <map id=\"B\" configFilename=\"maps/b.xml\">\n"
    "            <title>\n"
    "                <en>Map B</en>\n"
    "            </title>\n"
    "        </map>\n"
    "    </maps>\n"
    "</modDesc>\n";

// Leaves author and version unset, so the result asks for this one text change and nothing else.
TextChanges text_change(std::string key, std::string field, std::string lang, std::string value) {
    TextChanges c;
    c.texts.push_back({std::move(key), std::move(field), std::move(lang), std::move(value)});
    return c;
}

using test::replaced_first;

}  // namespace

TEST(ModDescTexts, ReadsBlocksInKeyOrderSkippingMapsWithoutConfig) {
    TempDir tmp;
    tmp.write("mod/modDesc.xml", kModDescText);
    auto texts = read_mod_texts(tmp / "mod");
    ASSERT_TRUE(texts) << texts.error().message();
    EXPECT_EQ(texts->author, "Tester");
    EXPECT_EQ(texts->version, "1.0.0.0");
    // One block for the mod itself, then one for each of the two maps that have a configFilename.
    ASSERT_EQ(texts->blocks.size(), 3u);
    EXPECT_EQ(texts->blocks[0].key, "mod");
    EXPECT_EQ(texts->blocks[0].title, (std::vector<LangText>{{"en", "Valley"}, {"de", "Tal"}}));
    EXPECT_EQ(texts->blocks[0].description, (std::vector<LangText>{{"en", "Line one"}}));
    EXPECT_EQ(texts->blocks[1].key, "map:0");
    EXPECT_EQ(texts->blocks[1].map_id, "A");
    // The number counts usable maps, not map elements: B is the third element under maps, but the
    // one with id "skip" takes no number.
    EXPECT_EQ(texts->blocks[2].key, "map:1");
    EXPECT_EQ(texts->blocks[2].map_id, "B");
    EXPECT_EQ(texts->blocks[2].title, (std::vector<LangText>{{"en", "Map B"}}));
}

TEST(ModDescTexts, ElementTextJoinsCdataTrimsAndFoldsCrLf) {
    // The spaces around the CDATA section are trimmed and the text of the nested element is left
    // out, so what remains is the CDATA with its line break folded to a single line feed.
    auto doc = parse_xml("<t><en>  <![CDATA[a\r\nb]]>  <x>no</x></en><de/></t>", "t");
    ASSERT_TRUE(doc);
    EXPECT_EQ(element_text(doc->root().first_child_element()), "a\nb");
    // An empty element is still listed, with an empty value, so a language that is present without
    // text differs from one that is absent.
    EXPECT_EQ(lang_texts(doc->root()), (std::vector<LangText>{{"en", "a\nb"}, {"de", ""}}));
}

TEST(ModDescTexts, ElementForKeyAcceptsOnlyDecimalMapKeys) {
    auto doc = parse_xml(kModDescText, "modDesc.xml");
    ASSERT_TRUE(doc);
    EXPECT_EQ(element_for_key(*doc, "mod"), doc->root());
    // A leading plus is accepted by the number reader, so this reaches the same map as map:1.
    EXPECT_EQ(element_for_key(*doc, "map:+1").attribute("id"), "B");
    // There are two usable maps, so map:2 is one past the end. The long number is 2^64, one more
    // than an unsigned 64-bit value holds; it has to be refused, because wrapping round would give
    // 0 and edit map A.
    for (std::string_view bad : {"map:2", "map:-1", "map:", "map: 1", "maps", "map:18446744073709551616", "Map:0"}) {
        EXPECT_FALSE(element_for_key(*doc, bad)) << bad;
    }
}

// The value is trimmed, then stays plain unless it holds an opening angle bracket, an ampersand, a
// line break or the CDATA end mark, or the caller asks to keep CDATA. A closing bracket or quotes
// alone do not force it. An end mark inside the value is split over two sections: a]]>b becomes
// one section ending in a]] and a second starting with >b.
TEST(ModDescTexts, XmlTextBlockChoosesPlainOrCdata) {
    struct Case {
        std::string_view value;
        bool keep_cdata;
        // The line ending to write. A value that already has CR LF must come out with the pair
        // once, not with a doubled carriage return.
        std::string_view eol;
        std::string_view body;
    } cases[] = {
        {" Hallo ", false, "\n", "Hallo"},
        {"a > \"b\"", false, "\n", "a > \"b\""},
        {"A < B", false, "\n", "<![CDATA[A < B]]>"},
        {"x & y", false, "\n", "<![CDATA[x & y]]>"},
        {"one\r\ntwo", false, "\r\n", "<![CDATA[one\r\ntwo]]>"},
        {"word", true, "\n", "<![CDATA[word]]>"},
        {"a\n]]>b", false, "\n", "<![CDATA[a\n]]]]><![CDATA[>b]]>"},
        {"a]]>b", false, "\n", "<![CDATA[a]]]]><![CDATA[>b]]>"},
    };
    for (const Case& c : cases) EXPECT_EQ(xml_text_block(c.value, c.keep_cdata, c.eol), c.body) << c.value;
}

TEST(ModDescTexts, EditsTouchOnlyTheirSpan) {
    struct Case {
        const char* what;
        TextChanges changes;
        std::string expected;
    };
    std::vector<Case> cases;
    // The new language goes after the last existing one: fr lands below de, at the same eight
    // spaces.
    cases.push_back(
        {"new language after en, indented like it", text_change("mod", "title", "fr", "Vallée"),
         replaced_first(std::string(kModDescText), "<de>Tal</de>\n", "<de>Tal</de>\n        <fr>Vallée</fr>\n")});
    // A value of blanks counts as empty. The line goes with its indentation and line break, so no
    // blank line is left behind.
    cases.push_back({"emptying one of two removes its line", text_change("mod", "title", "de", "  "),
                     replaced_first(std::string(kModDescText), "        <de>Tal</de>\n", "")});
    // With no other language left the element is kept and just its text is cleared, unlike the
    // case above.
    cases.push_back(
        {"the only language is emptied, CDATA kept", text_change("mod", "description", "en", ""),
         replaced_first(std::string(kModDescText), "<en><![CDATA[Line one]]></en>", "<en><![CDATA[]]></en>")});
    cases.push_back({"CDATA stays CDATA", text_change("mod", "description", "en", "Two"),
                     replaced_first(std::string(kModDescText), "<![CDATA[Line one]]>", "<![CDATA[Two]]>")});
    // Map A has no description, so both levels are created after its title: description at the
    // title's twelve spaces, the language at sixteen. The value needs CDATA because of its angle
    // bracket.
    cases.push_back({"a missing field is added with its language", text_change("map:0", "description", "en", "A < B"),
                     replaced_first(std::string(kModDescText), "<title><en>Map A</en></title>\n",
                                    "<title><en>Map A</en></title>\n            <description>\n"
                                    "                <en><![CDATA[A < B]]></en>\n            </description>\n")});
    // A multi-line text reads back as it was given: the new element is indented, its lines are not.
    cases.push_back({"new language with two lines", text_change("mod", "title", "fr", "Titel\nZweite"),
                     replaced_first(std::string(kModDescText), "<de>Tal</de>\n",
                                    "<de>Tal</de>\n        <fr><![CDATA[Titel\nZweite]]></fr>\n")});
    // The two spaces before the second word belong to the value and must survive; indenting the
    // text to match the element would change what is read back.
    cases.push_back(
        {"missing field with two lines", text_change("map:0", "description", "de", "Eins\n  Zwei"),
         replaced_first(std::string(kModDescText), "<title><en>Map A</en></title>\n",
                        "<title><en>Map A</en></title>\n            <description>\n"
                        "                <de><![CDATA[Eins\n  Zwei]]></de>\n            </description>\n")});
    // Clearing a text that does not exist must not create an empty description element first.
    cases.push_back({"emptying what is not there changes nothing", text_change("map:1", "description", "de", ""),
                     std::string(kModDescText)});
    TextChanges author;
    author.author = "A & B";
    // Author is written as plain escaped text, whereas a title with the same ampersand would be
    // wrapped in CDATA.
    cases.push_back(
        {"author escaped, no CDATA", author,
         replaced_first(std::string(kModDescText), "<author>Tester</author>", "<author>A &amp; B</author>")});
    TextChanges version;
    version.version = " 1.2.3.4 ";
    cases.push_back(
        {"version trimmed", version,
         replaced_first(std::string(kModDescText), "<version>1.0.0.0</version>", "<version>1.2.3.4</version>")});
    // Each case starts again from the unchanged sample, so the cases do not build on one another.
    for (const Case& c : cases) {
        auto out = apply_text_changes(kModDescText, c.changes);
        ASSERT_TRUE(out) << c.what << ": " << out.error().message();
        EXPECT_EQ(*out, c.expected) << c.what;
    }
}

TEST(ModDescTexts, SelfClosingElementsAreOpenedAndCrLfIsKept) {
    const std::string text =
        "<modDesc>\r\n  <title>\r\n    <en/>\r\n  </title>\r\n  <maps><map configFilename=\"m.xml\"/></maps>\r\n</modDesc>\r\n";
    auto out = apply_text_changes(text, text_change("mod", "title", "en", "Hi"));
    ASSERT_TRUE(out);
    // The self-closing element is replaced by an open and close pair in place; the rest of the
    // document stays as it was.
    EXPECT_EQ(*out, replaced_first(text, "<en/>", "<en>Hi</en>"));
    auto multi = apply_text_changes(text, text_change("mod", "title", "en", "a\nb"));
    ASSERT_TRUE(multi);
    // The value was given with a bare line feed and takes on the CR LF of the document.
    EXPECT_NE(multi->find("<en><![CDATA[a\r\nb]]></en>"), std::string::npos) << *multi;
    auto added = apply_text_changes(text, text_change("map:0", "title", "de", "X"));
    ASSERT_TRUE(added);
    // The map element closes itself, so it has to be opened before it can hold a title, and the
    // lines added inside it use CR LF as well.
    EXPECT_NE(added->find("<map configFilename=\"m.xml\">\r\n"), std::string::npos) << *added;
    // A mixed file would show up here: each line feed, old or inserted, must have a carriage
    // return before it.
    for (std::size_t i = 0; i < added->size(); ++i) {
        if ((*added)[i] == '\n') {
            ASSERT_EQ((*added)[i - 1], '\r') << *added;
        }
    }
}

TEST(ModDescTexts, RefusalsWriteNothingWhateverTheirPlace) {
    struct Case {
        TextChange bad;
        std::string message;
    } cases[] = {
        {{"map:5", "title", "en", "x"}, "modDesc.xml no longer has that map."},
        {{"maps", "title", "en", "x"}, "modDesc.xml no longer has that map."},
        {{"mod", "Title", "en", "x"}, "Title is not a text of modDesc.xml."},
        {{"mod", "title", "EN", "x"}, "\"EN\" is not a language code (two letters, like en or de)."},
        {{"mod", "title", "eng", "x"}, "\"eng\" is not a language code (two letters, like en or de)."},
    };
    for (const Case& c : cases) {
        // A valid change comes first, so the call must fail as a whole even when the bad entry is
        // met after a good one.
        TextChanges changes = text_change("mod", "title", "en", "Fine");
        changes.texts.push_back(c.bad);
        auto out = apply_text_changes(kModDescText, changes);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), c.message);
    }
    // The last value is a version that is set but empty. That is refused, unlike an unset version,
    // which means no change.
    for (std::string_view v : {"1.2.3", "1.2.3.4.5", "1.2.x.4", "1..3.4", ""}) {
        TextChanges changes;
        changes.version = std::string(v);
        auto out = apply_text_changes(kModDescText, changes);
        ASSERT_FALSE(out) << v;
        EXPECT_EQ(out.error().message(),
                  "\"" + std::string(v) + "\" is not a version the game takes. It needs four numbers, like 1.0.0.0.");
        // The error names the field, so a caller can tell which input was refused.
        EXPECT_EQ(out.error().field, "version") << v;
    }
    TextChanges leading;
    // Leading zeros and numbers of several digits are accepted; what counts is four numeric parts.
    leading.version = "01.2.300.4";
    EXPECT_TRUE(apply_text_changes(kModDescText, leading));
}

// ---- the commands on folder and zipped maps ----

namespace {

using test::LocalAppData;

// Member order matters: the paths and the app data setup are initialised from tmp, so tmp must
// stay declared first. It is then also destroyed last, after the members that depend on it.
class ModDescCommands : public ::testing::Test {
protected:
    TempDir tmp;
    LocalAppData env{tmp / "local"};
    fs::path data;
    fs::path folder = tmp / "maps/FolderMap";
    fs::path zip = tmp / "maps/ZipMap.zip";
    // The sample with a UTF-8 byte order mark in front. The folder map gets this form and the zip
    // the bare one.
    const std::string bom_desc = "\xEF\xBB\xBF" + std::string(kModDescText);

    void SetUp() override {
        // Asked for here rather than in an initialiser, once env has been constructed.
        data = app_data_dir().value();
        tmp.write("maps/FolderMap/modDesc.xml", bom_desc);
        test::make_zip(
            zip, {{"modDesc.xml", std::string(kModDescText)}, {"maps/a.xml", "<map/>"}, {"maps/b.xml", "<map/>"}});
        std::vector<MapEntry> maps{test::lib_entry("folder", folder, "folder", "old"),
                                   test::lib_entry("zip", zip, "zip", "old")};
        // With B chosen, an entry's title should follow map:1 and not the mod title. The stored
        // title "old" occurs nowhere in the descriptor, so a refresh is easy to tell from none.
        for (MapEntry& map : maps) map.active_map = "B";
        ASSERT_TRUE(test::save_lib_maps(data, std::move(maps)));
    }

    // Loads the library anew on each call, so a test sees what a command saved. An unknown id
    // gives a default entry rather than stopping the test.
    MapEntry entry(const std::string& id) {
        for (const MapEntry& e : load_library(data).maps) {
            if (e.id == id) return e;
        }
        return {};
    }
    std::size_t backups(const std::string& id) {
        const fs::path dir = data / "backups" / id;
        // Iterating a missing directory would throw, and a map without backups may have no
        // directory.
        if (!fs::exists(dir)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    std::string zip_desc() { return read_zip_entry(zip, "modDesc.xml").value().value_or(""); }
};

TEST_F(ModDescCommands, SaveKeepsTheByteOrderMarkAndRefreshesTheChosenMap) {
    auto saved = commands::moddesc_save(WorkLock::take(), "folder", text_change("map:1", "title", "en", "Map Bee"));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(nlohmann::ordered_json(*saved), (nlohmann::ordered_json{{"changed", true}, {"warning", nullptr}}));
    EXPECT_EQ(test::read_bytes(folder / "modDesc.xml"), replaced_first(bom_desc, "<en>Map B</en>", "<en>Map Bee</en>"));
    // The title comes from the chosen map B; the mod's own title is still Valley.
    EXPECT_EQ(entry("folder").title, "Map Bee");
    EXPECT_EQ(entry("folder").active_map, std::optional<std::string>("B"));
    EXPECT_EQ(backups("folder"), 1u);

    // Nothing to change: false, no backup kept.
    auto same = commands::moddesc_save(WorkLock::take(), "folder", text_change("map:1", "title", "en", "Map Bee"));
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->changed);
    EXPECT_FALSE(same->warning);
    EXPECT_EQ(backups("folder"), 1u);
}

// The written change and its backup stay when the library entry cannot be brought up to date after
// it, so the save answers success, with that problem as its warning.
TEST_F(ModDescCommands, ASaveThatStandsAnswersSuccessWhenTheLibraryCannotBeRefreshed) {
    struct Case {
        const char* command;
        // The two commands return different types, so each lambda reduces its answer to the
        // warning or the error, and one loop can check both.
        std::function<Result<std::optional<std::string>>()> save;  // the answer's warning
    };
    const Case cases[] = {
        {"moddesc_save",
         [] {
             auto saved = commands::moddesc_save(WorkLock::take(), "folder", text_change("mod", "title", "en", "New"));
             if (!saved) return Result<std::optional<std::string>>(fail(std::move(saved.error())));
             EXPECT_TRUE(saved->changed);
             return Result<std::optional<std::string>>(saved->warning);
         }},
        {"mod_settings_save",
         [] {
             auto saved = commands::mod_settings_save(WorkLock::take(), "folder", {{"mod", "version", "1.0.0.1"}});
             if (!saved) return Result<std::optional<std::string>>(fail(std::move(saved.error())));
             EXPECT_EQ(saved->files, std::vector<std::string>{"modDesc.xml"});
             EXPECT_EQ(nlohmann::ordered_json(*saved)["files"], nlohmann::ordered_json::array({"modDesc.xml"}));
             return Result<std::optional<std::string>>(saved->warning);
         }},
    };
    // The en element is never closed, so reading this descriptor fails as XML.
    const std::string spoiled = "<modDesc><title><en>Spoiled</title></modDesc>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The previous case leaves the spoiled file behind, so each case restores a readable one
        // first.
        test::write_bytes(folder / "modDesc.xml", bom_desc);
        bool written = false;
        bool spoilt = false;
        {
            // Once the file is written and the change's mark is being removed, the change is made;
            // another program then spoils the file.
            test::FailingFileOps watch({.where = [&](const test::FileOpCall& call) {
                if (call.path.filename() == "modDesc.xml")
                    written = true;
                else if (written && !spoilt && call.path.filename() == fs::path(change_mark_name)) {
                    // Spoils the file once per case, however many further calls touch the mark.
                    spoilt = true;
                    test::write_bytes(folder / "modDesc.xml", spoiled);
                }
                return false;
            }});
            auto warning = c.save();
            ASSERT_TRUE(warning) << warning.error().message();
            // The check before this one is for the save itself; this one is for the warning inside
            // the successful answer.
            ASSERT_TRUE(*warning);
            EXPECT_TRUE(
                (*warning)->starts_with("The change was made, but the map's title, author and version in the "
                                        "list of maps could not be read again: XML: modDesc.xml: "))
                << **warning;
        }
        // Without this, a save that never reached the mark would not be noticed as the reason for
        // a failed case.
        EXPECT_TRUE(spoilt);
        // The save must not put its own version or the backup over what the other program wrote.
        EXPECT_EQ(test::read_bytes(folder / "modDesc.xml"), spoiled);
        EXPECT_EQ(entry("folder").title, "old");
    }
    // One backup from each of the two cases, so neither was dropped because of the warning.
    EXPECT_EQ(backups("folder"), 2u);
}

TEST_F(ModDescCommands, LatinOneDescriptorKeepsItsBytesOutsideTheEdit) {
    // The byte E4 is ä in Latin-1 but is not valid UTF-8 before an l, although the XML header
    // still declares utf-8. The encoding therefore has to be judged from the bytes.
    std::string latin = replaced_first(std::string(kModDescText), "<de>Tal</de>", "<de>T\xE4l</de>");
    test::write_bytes(folder / "modDesc.xml", latin);
    auto texts = commands::moddesc_get(WorkLock::take(), "folder");
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->blocks[0].title[1].value, "T\u00E4l");
    ASSERT_TRUE(commands::moddesc_save(WorkLock::take(), "folder", text_change("mod", "title", "en", "V\u00E4lley")));
    // The new ä arrives as two UTF-8 bytes and must be written as the single byte E4; writing
    // UTF-8 here would leave two encodings in one file.
    EXPECT_EQ(test::read_bytes(folder / "modDesc.xml"), replaced_first(latin, "<en>Valley</en>", "<en>V\xE4lley</en>"));
}

TEST_F(ModDescCommands, ZippedMapIsCommittedAndAChosenMapThatIsGoneIsCleared) {
    // Renaming the id leaves the stored choice B pointing at no map, while map:0 stays editable.
    const std::string without_b = replaced_first(std::string(kModDescText), "<map id=\"B\"", "<map id=\"C\"");
    test::make_zip(zip, {{"modDesc.xml", without_b}, {"maps/a.xml", "<map/>"}});
    auto saved = commands::moddesc_save(WorkLock::take(), "zip", text_change("map:0", "title", "en", "Ay"));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(zip_desc(), replaced_first(without_b, "<en>Map A</en>", "<en>Ay</en>"));
    EXPECT_EQ(entry("zip").active_map, std::nullopt);
    // With the choice cleared, the title shown is that of the first map, A, not the mod title
    // Valley.
    EXPECT_EQ(entry("zip").title, "Ay");
}

// An FS22 map given the current descVersion is still FS22: its shapes file is not converted, so
// the library keeps its tag, and the settings name what a current descVersion leaves as it was.
TEST_F(ModDescCommands, TheCurrentDescVersionOnAnOlderGamesMapKeepsItsTag) {
    const std::string fs22_desc =
        replaced_first(std::string(kModDescText), "descVersion=\"116\"", "descVersion=\"72\"");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"modDesc.xml", fs22_desc},
        {"maps/b.xml", "<map>\n    <filename>maps/map.i3d</filename>\n</map>\n"},
        {"maps/map.i3d", "<i3D name=\"map\" version=\"1.6\"><Files/></i3D>\n"},
        {"maps/map.i3d.shapes", std::string("\x07\x00\x2a\x00", 4) + "body"},
    };
    // The same files go into the folder and the zip, so both kinds of map must give the same
    // answers below.
    for (const auto& [name, bytes] : files) test::write_bytes(folder / name, bytes);
    test::make_zip(zip, files);
    for (const std::string id : {"folder", "zip"}) {
        SCOPED_TRACE(id);
        auto settings = commands::mod_settings_get(WorkLock::take(), id);
        ASSERT_TRUE(settings) << settings.error().message();
        EXPECT_EQ(nlohmann::ordered_json(*settings)["older_files"],
                  (nlohmann::ordered_json{{"game", "FS22"}, {"files", {"maps/map.i3d.shapes"}}}));
        auto saved = commands::mod_settings_save(WorkLock::take(), id, {{"mod", "descVersion", "116"}});
        ASSERT_TRUE(saved) << saved.error().message();
        const nlohmann::ordered_json row = entry(id);
        EXPECT_EQ(row["desc_version"], "116");
        EXPECT_EQ(row["older_game"], "FS22");
        // descVersion now reads 116, so the FS22 tag can rest only on the files, and the row says
        // so.
        EXPECT_EQ(row["older_game_by"], "files");
    }
}

TEST_F(ModDescCommands, FailedCommitRollsTheWorkingCopyBack) {
    {
        // Makes calls onto the zip fail, so the edit reaches the working copy but cannot be
        // committed. The block ends the fault before the zip is read again below.
        test::FailingFileOps failing({.where = test::calls_onto(zip)});
        auto saved = commands::moddesc_save(WorkLock::take(), "zip", text_change("mod", "title", "en", "New"));
        ASSERT_FALSE(saved);
    }
    EXPECT_EQ(zip_desc(), kModDescText);
    // The working copy must match the zip again, or a later save could carry the refused edit
    // along.
    EXPECT_EQ(test::read_bytes(data / "work/zip/modDesc.xml"), kModDescText);
    // A backup belongs to a change that was made, so a failed commit leaves none.
    EXPECT_EQ(backups("zip"), 0u);
    EXPECT_EQ(entry("zip").title, "old");
}

TEST_F(ModDescCommands, EditThatLeavesNoMapIsRefusedBeforeWriting) {
    test::write_bytes(folder / "modDesc.xml", "<modDesc><title><en>x</en></title></modDesc>");
    // The title edit is valid in itself; the save is refused because the resulting descriptor
    // would have no usable map.
    auto saved = commands::moddesc_save(WorkLock::take(), "folder", text_change("mod", "title", "en", "y"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "Not a map: modDesc.xml has no <map configFilename=...> entry.");
    EXPECT_EQ(test::read_bytes(folder / "modDesc.xml"), "<modDesc><title><en>x</en></title></modDesc>");
    EXPECT_EQ(backups("folder"), 0u);
}

TEST(ModDescJson, ChangesArgumentIsReadStrictly) {
    using Json = nlohmann::ordered_json;
    // A null author reads the same as an absent one, and the unknown key "extra" is ignored.
    auto good = decode_json_as<TextChanges>(Json::parse(
        R"({"author":null,"version":"1.0.0.1","texts":[{"key":"mod","field":"title","lang":"en","value":"x","extra":1}]})"));
    ASSERT_TRUE(good);
    EXPECT_FALSE(good->author);
    EXPECT_EQ(good->version, std::optional<std::string>("1.0.0.1"));
    ASSERT_EQ(good->texts.size(), 1u);
    // In turn: a number where text is needed, a text entry without its value, an object in place
    // of the list, and a list in place of the whole object.
    for (std::string_view bad :
         {R"({"author":5})", R"({"texts":[{"key":"mod","field":"title","lang":"en"}]})", R"({"texts":{}})", R"([])"}) {
        EXPECT_FALSE(decode_json_as<TextChanges>(Json::parse(bad))) << bad;
    }
}

}  // namespace
