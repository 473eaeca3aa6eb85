/*
 * Checks how a hung GIANTS Editor is noticed while the TestRunner waits for it. start_editor_watch
 * picks the log to follow, and check_editor_stall is then called again and again on the same
 * EditorLogWatch, which remembers the last size and the time it changed. Once the log has stood
 * still long enough its text is judged by the rules of stall_message_of_log, while
 * stalled_editor_ids picks the processes to close. The tests shift stored times instead of
 * waiting, and use a process id that matches nothing.
 */
#include "core/editor/testrun/run_stall.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/app/appdata.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The leading space belongs to the text, as the hint is appended directly after the full stop of
// the message.
constexpr std::string_view other_hint = " Open the i3d in GIANTS Editor to see what it stops at.";

// Spells out the whole message, so any change to its wording has to be made here as well.
std::string stall_text(std::string_view file, std::string_view error_line, std::string_view hint) {
    return "GIANTS Editor's check script stopped while it looked at " + std::string(file) + " (" +
           std::string(error_line) +
           "). The TestRunner would have waited for it until the time limit, so the app closed GIANTS Editor, and "
           "the TestRunner wrote no report." +
           std::string(hint);
}

TEST(StallMessageOfLog, NamesTheLastFileAndItsScriptError) {
    struct Case {
        std::string_view name;
        std::string log;
        std::optional<std::string> expected;
    };
    // Only the text after the last NEW_FILE marker counts: in the second case the hang belongs to
    // a.i3d, and b.i3d loaded afterwards, so nothing is reported. Either "Running LUA method
    // 'onUpdate'" or "Failed to call script listener" marks a hang. The reason is a line of the
    // form "x.lua:3: ...", but not a stack line with "in function", unless it begins with "Script
    // error". Without such a line the message says "a script error".
    const Case cases[] = {
        {"no marker", "Running LUA method 'onUpdate'\n", std::nullopt},
        {"no hang message after the last marker",
         "NEW_FILE[[a.i3d]]\nRunning LUA method 'onUpdate'\nNEW_FILE[[b.i3d]]\nloaded fine\n", std::nullopt},
        {"the last marker counts, its name trimmed",
         "NEW_FILE[[a.i3d]]\nNEW_FILE[[  maps/b.i3d ]]\r\nx.lua:3: bad thing\r\nFailed to call script listener\r\n",
         stall_text("maps/b.i3d", "x.lua:3: bad thing", other_hint)},
        {"an empty name", "NEW_FILE[[]]\nRunning LUA method 'onUpdate'\n",
         stall_text("", "a script error", other_hint)},
        {"a line naming a function is no error line",
         "NEW_FILE[[c.i3d]]\n  check.lua:10: in function 'onUpdate'\nRunning LUA method 'onUpdate'\n",
         stall_text("c.i3d", "a script error", other_hint)},
        {"a Script error line always is one",
         "NEW_FILE[[c.i3d]]\nScript error in function x\n  check.lua:10: in the end\nFailed to call script listener\n",
         stall_text("c.i3d", "Script error in function x", other_hint)},
        {"getMaterial has its own hint",
         "NEW_FILE[[d.i3d]]\ncheck.lua:5: getMaterial returned nil\nRunning LUA method 'onUpdate'",
         stall_text("d.i3d", "check.lua:5: getMaterial returned nil",
                    " A shape there that is drawn but has no material does this: open the i3d in GIANTS Editor and "
                    "give that shape its material back (or restore the i3d from a backup).")},
    };
    for (const Case& c : cases) EXPECT_EQ(stall_message_of_log(c.log), c.expected) << c.name;
}

TEST(StalledEditorIds, OnlyEditorsBelowTheTestRunnerByTheirExactName) {
    // Each row holds a process id, its parent's id and its name. 103 counts although it hangs
    // below 100 only through cmd.exe (102). 101 is left out for the capital in its name, and 200
    // because it does not descend from 100.
    const std::vector<ProcessRow> rows = {
        {100, 1, "TestRunner.exe"}, {101, 100, "Editor.exe"}, {102, 100, "cmd.exe"},
        {103, 102, "editor.exe"},   {200, 1, "editor.exe"},   {104, 100, "editor.exe"},
    };
    EXPECT_EQ(stalled_editor_ids(rows, 100), (std::vector<std::uint32_t>{103, 104}));
    EXPECT_TRUE(stalled_editor_ids(rows, 999).empty());
}

constexpr std::string_view stalled_log = "NEW_FILE[[e.i3d]]\nRunning LUA method 'onUpdate'\n";

// A watch set up a moment ago over a log in the folder, looking for a log that stood still `quiet`.
// (File times come from a coarser clock than now(): a file written at once may seem older.)
EditorLogWatch watch_over(const TempDir& dir, std::chrono::seconds quiet) {
    // The start time is on the file clock, to be compared with the log's write time, while the
    // time of the last change is on the steady clock, to measure the quiet period. The last size
    // starts at 0, so the first look at a log with text in it counts as a change.
    return EditorLogWatch{dir / "editor_log.txt", fs::file_time_type::clock::now() - 1s, 0,
                          std::chrono::steady_clock::now(), quiet};
}

// No process has this id, so no editor is closed.
constexpr std::uint32_t no_testrunner = 4'000'000'000u;

TEST(CheckEditorStall, ReadsTheLogOnlyOnceItStoodStill) {
    TempDir dir;
    EditorLogWatch watch = watch_over(dir, 90s);
    EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt);  // no log yet

    dir.write("editor_log.txt", stalled_log);
    EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt);  // its size changed just now
    EXPECT_EQ(watch.last_size, stalled_log.size());
    EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt);  // not 90 seconds yet

    // Moves the last change 91 seconds into the past, just over the 90 asked for, so the test need
    // not wait.
    watch.last_change -= 91s;
    const auto message = check_editor_stall(watch, no_testrunner);
    ASSERT_TRUE(message.has_value());
    EXPECT_THAT(*message,
                StartsWith("GIANTS Editor's check script stopped while it looked at e.i3d (a script error)."));
}

TEST(CheckEditorStall, AGrowingLogNeverStalls) {
    TempDir dir;
    // With a quiet time of zero any look that finds the size unchanged may report, so here only
    // the growth between looks holds the message back. The log contains the hang from the start.
    EditorLogWatch watch = watch_over(dir, 0s);
    std::string log(stalled_log);
    for (int i = 0; i < 5; ++i) {
        log += "still working\n";
        dir.write("editor_log.txt", log);
        EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt) << i;
    }
}

TEST(CheckEditorStall, ALogFromBeforeTheRunNeverStalls) {
    TempDir dir;
    const fs::path log = dir.write("editor_log.txt", stalled_log);
    EditorLogWatch watch = watch_over(dir, 0s);
    // Dates the log an hour before the watch began, so its text belongs to an earlier run.
    fs::last_write_time(log, watch.start_time - 1h);
    // Several looks are needed: the first would stay silent anyway because the size is new, and
    // only the later ones show that the age of the log is what counts.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt);
}

TEST(CheckEditorStall, ALogWithoutAHangIsReadAgainAtTheNextLook) {
    TempDir dir;
    EditorLogWatch watch = watch_over(dir, 0s);
    const std::string hang = "NEW_FILE[[e.i3d]]\nRunning LUA method 'onUpdate'\n";
    // Has the same first line and length as the hang text: 19 is that line's 18 characters with
    // its line break, plus the final line break, so 48 - 19 = 29 dots fill the gap.
    const std::string fine = "NEW_FILE[[e.i3d]]\n" + std::string(hang.size() - 19, '.') + "\n";
    ASSERT_EQ(fine.size(), hang.size());
    dir.write("editor_log.txt", fine);
    EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt);  // a new size
    EXPECT_EQ(check_editor_stall(watch, no_testrunner), std::nullopt);  // read: no hang
    // As the size does not change, the watch cannot notice the new text by it. Finding the hang
    // shows that the log is read again and the earlier "no hang" is not kept.
    dir.write("editor_log.txt", hang);                                  // the same size
    // value_or turns a missing message into an empty text, which fails the match instead of
    // reading an empty optional.
    EXPECT_THAT(check_editor_stall(watch, no_testrunner).value_or(""), HasSubstr("looked at e.i3d"));
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

// The watch finds the editor's settings folder by the program's own version, whatever the folder
// that holds the program is called; a program without a readable version takes the newest.
TEST(StartEditorWatch, FindsTheSettingsFolderByTheProgramsVersion) {
    struct Case {
        std::string_view name;
        bool with_version;
        PeFileVersion version;
        std::string_view expected;
    };
    const Case cases[] = {
        {"its version", true, {9, 0, 6, 0}, "GIANTS Editor 64bit 9.0.6"},
        {"its version, not the folder's digits", true, {10, 0, 3, 0}, "GIANTS Editor 64bit 10.0.3"},
        {"no version resource: the newest, not the folder's digits", false, {}, "GIANTS Editor 64bit 10.0.3"},
        {"a version of zeros is none", true, {0, 0, 0, 0}, "GIANTS Editor 64bit 10.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before local, so the folder is removed only after local is gone. Both are made
        // anew for each case.
        TempDir dir;
        test::LocalAppData local(dir / "local");
        // The folder ending in 2 is a decoy: the program below lies in "bin2", so a search by the
        // digits in its path would end up there.
        for (const char* name : {"GIANTS Editor 64bit 2", "GIANTS Editor 64bit 9.0.6", "GIANTS Editor 64bit 10.0.3"})
            fs::create_directories(dir / "local" / name);
        const fs::path editor = test::write_pe(dir / "GIANTS Editor/bin2/editor.exe",
                                               {.version = c.version, .with_version = c.with_version});
        const auto watch = start_editor_watch(editor);
        ASSERT_TRUE(watch.has_value());
        EXPECT_EQ(watch->log_path, dir / "local" / c.expected / "editor_log.txt");
    }
}

}  // namespace
}  // namespace vrn
