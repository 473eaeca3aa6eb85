/*
 * Pins down how settings become JSON text and are read back, and how they load, save and get
 * checked. The text tests call settings_file_text and parse_settings directly, while the load and
 * save tests go through a settings.json in a temporary folder, with a made-up detection result in
 * place of a real search. Expected bytes on disk come from settings_file_text, so those tests lean
 * on the literal texts compared in the first test. Damaged files that a save puts aside are found
 * through kept_beside, which the later save tests share. Every test that touches the disk builds
 * its own TempDir, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/store/detect.hpp"
#include "core/store/settings.hpp"
#include "support/app/fakewine.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/links.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The game and mods lists hold two entries each, so a field filled with the first find (game_dir
// becomes "G1") can be told from one filled with all of them (mods_dirs becomes "M1" and "M2").
DetectedPaths sample_detected() { return {{"G1", "G2"}, {"P1"}, {"M1", "M2"}, {"E1"}, {"T1"}}; }

// The returned function hands out a copy of d on each call, so it can be called repeatedly. It
// holds the bare pointer, so the counter must outlive the function; with null nothing is counted.
DetectFn detect_returning(DetectedPaths d, int* calls = nullptr) {
    return [d = std::move(d), calls] {
        if (calls) ++*calls;
        return d;
    };
}

}  // namespace

TEST(SettingsFileTest, WritesPrettyJsonInFieldOrderWithoutFinalLineBreak) {
    auto defaults = settings_file_text(Settings{});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults,
              "{\n"
              "  \"game_dir\": \"\",\n"
              "  \"profile_dir\": \"\",\n"
              "  \"mods_dirs\": [],\n"
              "  \"editor_exe\": \"\",\n"
              "  \"testrunner_exe\": \"\",\n"
              "  \"refresh_cache\": false,\n"
              "  \"editor_timeout_secs\": 600,\n"
              "  \"update_check\": true,\n"
              "  \"confirmed\": false\n"
              "}");

    Settings s;
    s.game_dir = "C:\\Games\\FS25 \"x\"";
    // The literal is split after \xB6 because a hex escape takes in every hex digit that follows:
    // the "d" of "ds" would otherwise become part of it.
    s.mods_dirs = {"D:/mods",
                   "E:/m\xC3\xB6"
                   "ds"};
    // The largest unsigned 64-bit value. It must reach the text digit for digit; passing through a
    // double would round it up to 18446744073709551616, which the reader refuses.
    s.editor_timeout_secs = 18446744073709551615u;
    s.confirmed = true;
    auto text = settings_file_text(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n"
              "  \"game_dir\": \"C:\\\\Games\\\\FS25 \\\"x\\\"\",\n"
              "  \"profile_dir\": \"\",\n"
              "  \"mods_dirs\": [\n"
              "    \"D:/mods\",\n"
              "    \"E:/m\xC3\xB6"
              "ds\"\n"
              "  ],\n"
              "  \"editor_exe\": \"\",\n"
              "  \"testrunner_exe\": \"\",\n"
              "  \"refresh_cache\": false,\n"
              "  \"editor_timeout_secs\": 18446744073709551615,\n"
              "  \"update_check\": true,\n"
              "  \"confirmed\": true\n"
              "}");
    // Reading the text back has to restore quotes, backslashes, the UTF-8 name and the full 64-bit
    // number, so an escaping rule changed on one side only shows up here.
    auto back = parse_settings(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, s);
}

TEST(SettingsFileTest, ReaderAcceptsObjectsInAnyOrderAndShortArrays) {
    struct Case {
        const char* name;
        std::string text;
        Settings expected;
    };
    Settings timeout_only;
    timeout_only.editor_timeout_secs = 900;
    Settings reordered;
    reordered.confirmed = true;
    // Blank strings are kept as they stand: the reader neither trims " " nor drops it from the
    // list.
    reordered.mods_dirs = {"a", " "};
    reordered.game_dir = "   ";
    // An array fills the fields by position, in the order in which the object form is written.
    // Three values set game_dir, profile_dir and mods_dirs, and the fields after them keep their
    // defaults.
    Settings from_array;
    from_array.game_dir = "g";
    from_array.profile_dir = "p";
    from_array.mods_dirs = {"m"};
    Settings full_array = from_array;
    full_array.editor_exe = "e";
    full_array.testrunner_exe = "t";
    full_array.refresh_cache = true;
    // Zero and the two flags differ from the defaults 600, true and false, so a value that was
    // skipped rather than read would show.
    full_array.editor_timeout_secs = 0;
    full_array.update_check = false;
    full_array.confirmed = true;
    const Case cases[] = {
        {"empty object", "{}", Settings{}},
        {"one key", R"({"editor_timeout_secs": 900})", timeout_only},
        {"reordered, unknown keys skipped",
         " {\"confirmed\":true,\"extra\":{\"deep\":[null]},\"mods_dirs\":[\"a\",\" \"],\"game_dir\":\"   \"}\n",
         reordered},
        {"empty array", "[]", Settings{}},
        {"short array", R"(["g","p",["m"]])", from_array},
        {"nine values", R"(["g","p",["m"],"e","t",true,0,false,true])", full_array},
        {"minus zero is zero", R"({"editor_timeout_secs": -0})",
         [] {
             // The minus sign alone is no reason to refuse: -0 reads as 0, while -1 is refused in
             // the next test.
             Settings s;
             s.editor_timeout_secs = 0;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        auto r = parse_settings(c.text);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST(SettingsFileTest, ReaderRefusesTheWholeFile) {
    // Each text breaks one rule, and one broken value costs the whole file, not just its field.
    // Some sit right at a limit: 18446744073709551616 is one more than the largest timeout
    // accepted above, and ten array values are one more than the nine fields. Numbers must be
    // written as plain integers, so 600.0 and 6e2 fail although both equal 600.
    const std::pair<const char*, std::string> cases[] = {
        {"float timeout", R"({"editor_timeout_secs": 600.0})"},
        {"exponent timeout", R"({"editor_timeout_secs": 6e2})"},
        {"negative timeout", R"({"editor_timeout_secs": -1})"},
        {"timeout beyond 64 bits", R"({"editor_timeout_secs": 18446744073709551616})"},
        {"text timeout", R"({"editor_timeout_secs": "600"})"},
        {"null path", R"({"game_dir": null})"},
        {"number path", R"({"editor_exe": 1})"},
        {"flag as number", R"({"confirmed": 1})"},
        {"flag as null", R"({"update_check": null})"},
        {"mods as text", R"({"mods_dirs": "D:/mods"})"},
        {"mods with a number", R"({"mods_dirs": ["a", 2]})"},
        {"mods null", R"({"mods_dirs": null})"},
        {"repeated key", R"({"game_dir": "a", "game_dir": "b"})"},
        {"text after the value", R"({"confirmed": true} {})"},
        {"ten values", R"(["","",[],"","",false,600,true,false,1])"},
        {"wrong type in array", R"(["",null])"},
        {"top-level text", R"("settings")"},
        {"top-level null", "null"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not UTF-8", "{\"game_dir\": \"\xFF\"}"},
    };
    for (const auto& [name, text] : cases) {
        auto r = parse_settings(text);
        EXPECT_FALSE(r) << name;
    }
}

TEST(LoadSettingsTest, MissingOrInvalidFileGivesDefaultsFilledFromDetection) {
    Settings filled;
    filled.game_dir = "G1";
    filled.profile_dir = "P1";
    filled.mods_dirs = {"M1", "M2"};
    filled.editor_exe = "E1";
    filled.testrunner_exe = "T1";

    TempDir dir;
    EXPECT_EQ(load_settings(dir / "absent", detect_returning(sample_detected())), filled);

    // Only the timeout is wrong here, yet the valid values beside it must be dropped too. If
    // "confirmed": true survived, detection would not fill the fields; if "update_check": false
    // survived, the result would differ from filled.
    const std::string invalid = R"({"editor_timeout_secs": 600.0, "confirmed": true, "update_check": false})";
    dir.write("settings.json", invalid);
    EXPECT_EQ(load_settings(dir.path(), detect_returning(sample_detected())), filled);
    EXPECT_EQ(dir.read("settings.json"), invalid);  // reading never mends the file

    // Nothing detected: plain defaults.
    EXPECT_EQ(load_settings(dir.path(), detect_returning({})), Settings{});
}

TEST(LoadSettingsTest, FillsOnlyEmptyFieldsWhileUnconfirmed) {
    TempDir dir;
    int calls = 0;
    // "confirmed" is absent and so false, which lets detection run. Three blanks are not an empty
    // string, so game_dir stays; the mods list has an entry, so it stays whole and the detected
    // folders are not merged in.
    dir.write("settings.json", R"({"game_dir":"   ","mods_dirs":["mine"],"editor_timeout_secs":900})");
    Settings s = load_settings(dir.path(), detect_returning(sample_detected(), &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.game_dir, "   ");
    EXPECT_EQ(s.mods_dirs, std::vector<std::string>{"mine"});
    EXPECT_EQ(s.profile_dir, "P1");
    EXPECT_EQ(s.editor_exe, "E1");
    EXPECT_EQ(s.testrunner_exe, "T1");
    EXPECT_EQ(s.editor_timeout_secs, 900u);

    // Confirmed: exactly what was stored, and no detection at all.
    dir.write("settings.json", R"({"confirmed":true,"game_dir":""})");
    // The second detection function counts into the same variable, so it has to start from zero
    // again.
    calls = 0;
    s = load_settings(dir.path(), detect_returning(sample_detected(), &calls));
    EXPECT_EQ(calls, 0);
    Settings expected;
    expected.confirmed = true;
    EXPECT_EQ(s, expected);
}

TEST(SaveSettingsTest, CreatesTheDataFolderAndReplacesTheFile) {
    TempDir dir;
    // None of the three nested folders exists yet, so the save has to create the whole chain.
    const fs::path data = dir / "a/b/data";
    Settings s;
    s.profile_dir = "P";
    s.confirmed = true;
    ASSERT_TRUE(save_settings(s, data));
    // Since s is confirmed, loading must leave game_dir empty although "G1" is on offer; equality
    // with s therefore shows that the flag was stored as well as the path.
    EXPECT_EQ(load_settings(data, detect_returning(sample_detected())), s);

    s.profile_dir = "Q";
    ASSERT_TRUE(save_settings(s, data));
    EXPECT_EQ(vrn::test::read_bytes(data / "settings.json"), *settings_file_text(s));
    // Nothing else is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST(SaveSettingsTest, FailureNamesTheFolder) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    dir.write("blocker", "x");
    auto folder_fail = save_settings(Settings{}, dir / "blocker/data");
    ASSERT_FALSE(folder_fail);
    EXPECT_EQ(folder_fail.error().kind, CoreError::Kind::Io);
    EXPECT_TRUE(folder_fail.error().message().starts_with(path_shown(dir / "blocker/data") + ": "))
        << folder_fail.error().message();
}

namespace {

// Gathers the files that a save has put aside, known by their name prefix. The order in which a
// directory is iterated is unspecified, hence the sort.
std::vector<fs::path> kept_beside(const fs::path& data) {
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().starts_with("settings.json.bad-")) kept.push_back(e.path());
    std::sort(kept.begin(), kept.end());
    return kept;
}

}  // namespace

TEST(SaveSettingsTest, ADamagedFileIsKeptBeforeTheSaveReplacesIt) {
    TempDir dir;
    const fs::path data = dir / "data";
    Settings s;
    s.profile_dir = "P";
    // Three sorts of damage: JSON cut off in the middle, text that is no JSON, and valid JSON with
    // a value of the wrong type. The last one shows that "damaged" means refused by the settings
    // reader, not merely by a JSON parser.
    const std::vector<std::string> damaged = {"{\"game_dir\": \"C:/Games/FS25\",", "not json at all",
                                              "{\"game_dir\": 7}"};
    for (const std::string& bytes : damaged) {
        dir.write("data/settings.json", bytes);
        ASSERT_TRUE(save_settings(s, data));
        EXPECT_EQ(vrn::test::read_bytes(data / "settings.json"), *settings_file_text(s));
    }
    // Each one kept, even within the same second.
    const std::vector<fs::path> kept = kept_beside(data);
    ASSERT_EQ(kept.size(), damaged.size());
    // Contents are compared as sorted lists, so the test does not depend on the kept names sorting
    // in the order of the saves.
    std::vector<std::string> kept_bytes;
    for (const fs::path& k : kept) kept_bytes.push_back(vrn::test::read_bytes(k));
    std::sort(kept_bytes.begin(), kept_bytes.end());
    std::vector<std::string> expected = damaged;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept_bytes, expected);

    // A readable file is simply replaced; a folder where the file belongs is moved aside, not lost.
    ASSERT_TRUE(save_settings(s, data));
    EXPECT_EQ(kept_beside(data).size(), damaged.size());
    fs::remove(data / "settings.json");
    // The inner folder makes the obstacle a non-empty directory, which a rename of a file cannot
    // replace. It counts as one more kept entry, so 3 becomes 4.
    fs::create_directories(data / "settings.json/inner");
    ASSERT_TRUE(save_settings(s, data));
    EXPECT_EQ(vrn::test::read_bytes(data / "settings.json"), *settings_file_text(s));
    EXPECT_EQ(kept_beside(data).size(), damaged.size() + 1);
}

TEST(CheckSettingsTest, ReportsEachPathProblemInFieldOrder) {
    TempDir dir;
    fs::create_directories(dir / "game/data");
    dir.write("game/dataS.gar", "");
    fs::create_directories(dir / "nomarks/data");
    fs::create_directories(dir / "profile");
    fs::create_directories(dir / "mods");
    dir.write("tools/editor.EXE", "");
    dir.write("tools/runner.exe", "");
    dir.write("tools/.exe", "");
    dir.write("tools/editor.txt", "");
    fs::create_directories(dir / "tools/folder.exe");
    // The good case below uses this link as its testrunner_exe, so a link to a program has to pass
    // as a file.
    VRN_LINK_OR_SKIP(dir / "tools/runner.exe", dir / "tools/link.exe");
    const auto p = [&](const char* rel) { return (dir / rel).string(); };

    struct Case {
        const char* name;
        Settings settings;
        std::vector<SettingsProblem> problems;
    };
    std::vector<Case> cases;
    // Each case starts from default settings and changes only what edit touches, so a problem in
    // the result can be traced to those lines.
    auto add = [&](const char* name, auto edit, std::vector<SettingsProblem> problems) {
        Settings s;
        edit(s);
        cases.push_back({name, s, std::move(problems)});
    };
    const SettingsProblem not_game{"game_dir",
                                   "This is not a Farming Simulator 25 install folder (it has no data folder)."};
    const SettingsProblem bad_exe_editor{"editor_exe", "File not found, or not an .exe."};
    const SettingsProblem set_editor{"editor_exe",
                                     "Set the GIANTS Editor location to refresh map caches automatically."};

    add("all empty", [](Settings&) {}, {});
    add("all good, padded with blanks",
        [&](Settings& s) {
            s.game_dir = " " + p("game") + "\t";
            s.profile_dir = p("profile") + "\xE3\x80\x80";  // ideographic space is white space too
            s.mods_dirs = {p("mods"), " " + p("mods")};
            s.editor_exe = p("tools/editor.EXE");
            s.testrunner_exe = p("tools/link.exe");
            s.refresh_cache = true;
        },
        {});
    add("blank paths are not tested",
        [](Settings& s) {
            s.game_dir = "   ";
            s.profile_dir = " ";
            s.editor_exe = "\t";
        },
        {});
    // This folder differs from the accepted "game" folder only in lacking dataS.gar, so a data
    // folder alone is not enough.
    add("data folder without install marks", [&](Settings& s) { s.game_dir = p("nomarks"); }, {not_game});
    // The one good mods folder adds nothing, while each bad entry gets a problem of its own. The
    // stored text is quoted untrimmed: "" leaves nothing after the colon and its blank, and " " +
    // p("nope") leaves two blanks before the path.
    add("every path wrong",
        [&](Settings& s) {
            s.game_dir = p("missing");
            s.profile_dir = p("tools/runner.exe");
            s.mods_dirs = {p("mods"), "", " " + p("nope")};
            s.editor_exe = p("tools/folder.exe");
            s.testrunner_exe = p("tools/editor.txt");
        },
        {not_game,
         {"profile_dir", "Folder not found."},
         {"mods_dirs", "Folder not found: "},
         {"mods_dirs", "Folder not found:  " + p("nope")},
         bad_exe_editor,
         {"testrunner_exe", "File not found, or not an .exe."}});
    // In std::filesystem a name such as ".exe" is all stem and has no extension, so it does not
    // count as an .exe file.
    add("name that is only .exe", [&](Settings& s) { s.editor_exe = p("tools/.exe"); }, {bad_exe_editor});
    add("refresh without editor",
        [](Settings& s) {
            s.refresh_cache = true;
            s.editor_exe = "  ";
        },
        {set_editor});
    // The editor field gets one problem, not two: a path that is set but wrong is reported as
    // such, without the hint to set a location.
    add("refresh with a wrong editor",
        [&](Settings& s) {
            s.refresh_cache = true;
            s.editor_exe = p("missing.exe");
        },
        {bad_exe_editor});

    for (const auto& c : cases) EXPECT_EQ(check_settings(c.settings), c.problems) << c.name;
}

// GIANTS Editor and the TestRunner are Windows programs: without Wine on a Linux host each says so;
// a program named otherwise than .exe is refused on every host.
TEST(CheckSettingsTest, WindowsProgramsNeedWineHere) {
    TempDir dir;
    const fs::path editor = vrn::test::write_pe(dir / "GIANTS Editor/editor.exe");
    const fs::path runner = vrn::test::write_pe(dir / "TestRunner/TestRunner_public.exe");
    // Split for the same reason as the mods folder name above: "E" is a hex digit and would join
    // the \x7f escape.
    const fs::path linux_program = dir.write("tools/editor",
                                             "\x7f"
                                             "ELF");
    Settings s;
    s.editor_exe = " " + editor.string();
    s.testrunner_exe = runner.string();
    {
        // Holds for this block only. It has to be gone before FakeWine is set up below, where the
        // same settings s must pass without a problem.
        vrn::test::NoWine no_wine(dir / "no-wine");
        // On Windows the programs run as they are: no Wine is asked for.
        const std::vector<SettingsProblem> want_wine =
            vrn::test::runs_through_wine(editor)
                ? std::vector<
                      SettingsProblem>{{"editor_exe",
                                        "GIANTS Editor is a Windows program: install Wine to run it here."},
                                       {"testrunner_exe",
                                        "The GIANTS TestRunner is a Windows program: install Wine to run it here."}}
                : std::vector<SettingsProblem>{};
        EXPECT_EQ(check_settings(s), want_wine);
        Settings linux_editor = s;
        linux_editor.editor_exe = linux_program.string();
        // With no runner set, the one expected problem must come from the editor. It is about the
        // name, so a missing Wine is not mentioned for a file that is refused anyway.
        linux_editor.testrunner_exe.clear();
        EXPECT_EQ(check_settings(linux_editor),
                  (std::vector<SettingsProblem>{{"editor_exe", "File not found, or not an .exe."}}));
    }
    vrn::test::FakeWine wine(dir / "wine-bin");
    EXPECT_EQ(check_settings(s), std::vector<SettingsProblem>{});
}

// Every step of a save goes through the file-operation table: whichever fails, the save says so
// and the folder holds what it held, a kept damaged file included.
TEST(SaveSettingsTest, AFailedStepLeavesTheFileAsItWas) {
    using vrn::test::FileOpKind;
    struct Case {
        FileOpKind kind;
        bool damaged;
    };
    const Case cases[] = {
        {FileOpKind::CreateDirectories, false}, {FileOpKind::WriteFile, false},
        {FileOpKind::WriteFile, true},          {FileOpKind::Rename, true},
        {FileOpKind::EntryType, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path data = dir / "data";
        Settings before;
        before.profile_dir = "P";
        // This save runs before any fault is installed, so that the folder and a valid file exist
        // for the failing save to endanger.
        ASSERT_TRUE(save_settings(before, data));
        const std::string old = c.damaged ? std::string("not json") : *settings_file_text(before);
        dir.write("data/settings.json", old);
        Settings after = before;
        after.profile_dir = "Q";
        {
            // The faults last until the end of this block, so the checks after it look at the
            // folder without them.
            vrn::test::FailingFileOps failing({.where = vrn::test::calls_of(c.kind)});
            EXPECT_FALSE(save_settings(after, data)) << static_cast<int>(c.kind);
            // Shows that the save really reached the chosen operation; a failure for some other
            // reason would prove nothing about this step.
            EXPECT_GE(failing.failures(), 1u) << static_cast<int>(c.kind);
        }
        // A damaged file kept before the write failed is still the user's, under its kept name.
        const std::vector<fs::path> kept = kept_beside(data);
        if (fs::exists(data / "settings.json")) {
            EXPECT_EQ(vrn::test::read_bytes(data / "settings.json"), old) << static_cast<int>(c.kind);
            EXPECT_TRUE(kept.empty());
        } else {
            ASSERT_EQ(kept.size(), 1u) << static_cast<int>(c.kind);
            EXPECT_EQ(vrn::test::read_bytes(kept[0]), old);
        }
        // One entry in either outcome: the old file in place or its kept copy, and no half-written
        // file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << static_cast<int>(c.kind);
    }
}
