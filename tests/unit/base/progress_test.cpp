/*
 * Runs a job through its life: starting it opens a live text, logging adds stamped lines, closing
 * it stops further lines, and finishing saves the text to a folder where it can be listed, read
 * and marked as reverted. The job and its flags are reached through free functions and global
 * variables, so the tests share them. Each test therefore starts the job it needs, and flags that
 * would stay raised are lowered again. Before saving, the tests close the job.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/store/backup.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

namespace {

// The fallback makes a missing text show up as a plain mismatch in the comparisons.
std::string live() { return job_live_text().value_or("<none>"); }
std::string stamp_display_of(const std::string& stamp) { return stamp_to_display(stamp); }
// Padding keeps names built from the number in numeric order when compared as text: 02 sorts
// before 10, whereas 2 would not.
std::string fmt_two(int n) { return fmt::format("{:02}", n); }

TEST(JobLog, LinesCarryTheTimeSinceTheStartAndOneStampPerCall) {
    // One captured time, passed in with offsets, makes the expected stamps exact without any
    // waiting.
    const auto t0 = Clock::now();
    job_start_at("Bake collision", t0);
    // Gives four lines: the \r goes with its line break, the empty line in the middle keeps a
    // stamp of its own, and the final break starts no fifth line.
    job_log_at("", "first\r\nsecond\n\nfourth\n", t0 + seconds(59));
    // 605 seconds are 10 minutes and 5 seconds. The two-space prefix comes after the stamp and its
    // space, hence three spaces before the x.
    job_log_at("  ", "x", t0 + seconds(605));
    job_log_at("", "", t0 + seconds(700));    // no lines
    job_log_at("", "late", t0 - seconds(5));  // a clock before the start counts as 0
    job_close();
    EXPECT_EQ(live(),
              "[0:00] Bake collision\n"
              "[0:59] first\n"
              "[0:59] second\n"
              "[0:59] \n"
              "[0:59] fourth\n"
              "[10:05]   x\n"
              "[0:00] late\n");
}

TEST(JobLog, ClosedJobDropsLinesAndKeepsItsTextUntilTheNextStart) {
    // These calls take the time themselves, so the [0:00] stamps expected below rely on the test
    // running within a second.
    job_start("One");
    job_log("", "step");
    job_close();
    job_log("", "after close");
    EXPECT_EQ(live(), "[0:00] One\n[0:00] step\n");
    job_start("Two");
    EXPECT_EQ(live(), "[0:00] Two\n");
    job_close();
}

TEST(JobLog, InvalidUtf8IsRepairedSoTheLogStaysText) {
    job_start("T");
    // Both arguments hold bad bytes: \xff never occurs in UTF-8, and \xe9 opens a sequence that
    // the text ends before completing. Each must become U+FFFD, the bytes EF BF BD.
    job_log("\xff", "caf\xe9");
    job_close();
    const std::string text = live();
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_NE(text.find("\xEF\xBF\xBD"
                        "caf\xEF\xBF\xBD"),
              std::string::npos);
}

TEST(JobLog, CutKeepsWholeLinesWithinTheLimit) {
    const auto t0 = Clock::now();
    job_start_at("T", t0);
    // Lines of two-byte characters so a cut position can fall inside one.
    std::string line;
    for (int i = 0; i < 333; ++i) line += "\xC3\xA9";
    for (int i = 0; i < 400; ++i) job_log_at("", std::to_string(i) + line, t0);
    // One call of many lines is cut once, after all its lines.
    std::string many;
    for (int i = 0; i < 50; ++i) many += "m" + std::to_string(i) + line + "\n";
    job_log_at("", many, t0);
    job_close();
    const std::string text = live();
    EXPECT_LE(text.size(), job_log_limit);
    // A line is at most 677 bytes: 7 of stamp, 3 of number, 666 of text and the line break.
    // Dropping whole lines only until the rest fits thus leaves less than 1000 bytes unused, and a
    // cut that threw away much more would fail here.
    EXPECT_GT(text.size(), job_log_limit - 1000);
    // A stamp at the very start shows that the cut fell between two lines; the check of the ending
    // below shows that the newest lines are the ones kept.
    EXPECT_TRUE(text.starts_with("[0:00] ")) << text.substr(0, 40);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_TRUE(text.ends_with("m49" + line + "\n"));
}

TEST(JobFlags, StartClearsTheJobFlagsButNotTheTestFlag) {
    job_cancel_flag = true;
    job_reveal_flag = true;
    test_cancel_flag = true;
    job_start("T");
    job_close();
    EXPECT_FALSE(job_cancel_flag);
    EXPECT_FALSE(job_reveal_flag);
    EXPECT_TRUE(test_cancel_flag);
    // job_start leaves this flag alone, so it has to be lowered by hand or later tests in the same
    // process would find it raised.
    test_cancel_flag = false;
}

TEST(JobLog, LastLinesSayHowItEnded) {
    struct Case {
        bool cancel;
        // Null means that no problem is noted, and the log then says that everything was put back.
        const char* restore_problem;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {false, nullptr, {"It did not work: boom", "Every file it changed was put back as it was."}},
        {true, nullptr, {"Stopped: boom", "Every file it changed was put back as it was."}},
        {false,
         "Not every file it changed could be put back. Not restored: a.xml.",
         {"It did not work: boom", "Not every file it changed could be put back. Not restored: a.xml."}},
    };
    for (const Case& c : cases) {
        job_start("T");
        if (c.restore_problem) job_note_restore_problem(c.restore_problem);
        // Must come after job_start, which clears the flag, and before job_log_failed, whose first
        // line reads "Stopped" or "It did not work" depending on it.
        job_cancel_flag = c.cancel;
        job_log_failed("boom");
        job_close();
        std::string expected = "[0:00] T\n";
        for (const std::string& l : c.tail) expected += "[0:00] " + l + "\n";
        // The exact comparison also shows that closing does not repeat a restore problem that
        // job_log_failed has already written.
        EXPECT_EQ(live(), expected);
    }
    job_start("T");
    job_log_finished();
    job_close();
    EXPECT_EQ(live(), "[0:00] T\n[0:00] Finished.\n");
    job_cancel_flag = false;
}

TEST(JobLog, ARestoreProblemNotYetLoggedIsLoggedAtClose) {
    job_start("T");
    job_note_restore_problem("Not restored: a.xml.");
    job_close();
    EXPECT_EQ(live(), "[0:00] T\n[0:00] Not restored: a.xml.\n");
}

TEST(JobLogName, StampAndNumber) {
    // The stamp contains a dash itself, so a name cannot simply be split at its first dash.
    const std::string s = "20240102-030405";
    struct Case {
        std::string name;
        std::string stamp;
        std::uint32_t number;
    };
    // The number falls back to 1 when there is none, when the part is not a number, or when it
    // does not fit: 99999999999 exceeds the largest uint32.
    const Case cases[] = {
        {s + "-ok.log", s, 1},    {s + "-3-failed.log", s, 3},       {s + "-+7-ok.log", s, 7},
        {s + "-x-ok.log", s, 1},  {s + "-99999999999-ok.log", s, 1}, {s + "-ok.log-failed.log", s, 1},
        {"abc-ok.log", "abc", 1},
    };
    for (const Case& c : cases) {
        auto [stamp, number] = parse_log_name(c.name);
        EXPECT_EQ(stamp, c.stamp) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

// The framework builds a new fixture object for each test, so each one gets its own temporary
// folder and sees no logs saved by another.
class SavedLogs : public ::testing::Test {
protected:
    TempDir tmp;
    // Built from tmp, so it must be declared after it. The tests also spell this folder out as
    // "logs/map-1/" when writing files, and the two have to agree.
    fs::path dir = tmp / "logs/map-1";
};

TEST_F(SavedLogs, TwoSavesInOneSecondGetNumberedNamesAndListNewestFirst) {
    // The two saves must fall into one second; retry the rare run that crosses a boundary.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Clears what an earlier attempt saved; otherwise the listing below would hold more than
        // two logs.
        fs::remove_all(dir);
        job_start("Bake collision");
        job_close();
        auto first = job_finish(dir, true, 50);
        job_start("Refresh caches");
        job_close();
        auto second = job_finish(dir, false, 50);
        ASSERT_TRUE(first && second);
        // The stamp is 15 characters long: 8 for the date, a dash and 6 for the time.
        const std::string base = first->filename().string().substr(0, 15);
        // With different stamps the second name needs no number, so this attempt proves nothing
        // and is repeated.
        if (second->filename().string().substr(0, 15) != base) continue;

        EXPECT_EQ(first->filename(), base + "-ok.log");
        EXPECT_EQ(second->filename(), base + "-2-failed.log");
        EXPECT_EQ(tmp.read("logs/map-1/" + base + "-2-failed.log"), "[0:00] Refresh caches\n");

        const auto logs = list_job_logs(dir);
        ASSERT_EQ(logs.size(), 2u);
        // The title is the first line without its stamp, and 22 is the file's size in bytes: 7 for
        // "[0:00] ", 14 for the title and 1 for the line break.
        EXPECT_EQ(logs[0], (JobLogEntry{base + "-2-failed.log", stamp_display_of(base), "Refresh caches", false, 22}));
        EXPECT_EQ(logs[1].name, base + "-ok.log");
        EXPECT_TRUE(logs[1].ok);
        EXPECT_EQ(logs[1].title, "Bake collision");
        return;
    }
    FAIL() << "every attempt crossed a second boundary";
}

TEST_F(SavedLogs, SavingBeyondTheLimitDeletesTheOldest) {
    // Fills the folder exactly to the limit with stamps ending in 000000 to 000049. The save below
    // makes 51, so just one log has to go: 000000 is deleted and 000001 stays.
    for (int i = 0; i < 50; ++i) tmp.write("logs/map-1/20000101-0000" + fmt_two(i) + "-ok.log", "[0:00] old\n");
    job_start("new");
    job_close();
    ASSERT_TRUE(job_finish(dir, true, 50));
    const auto logs = list_job_logs(dir);
    ASSERT_EQ(logs.size(), 50u);
    EXPECT_FALSE(fs::exists(dir / "20000101-000000-ok.log"));
    EXPECT_TRUE(fs::exists(dir / "20000101-000001-ok.log"));
    EXPECT_EQ(logs[0].title, "new");
}

TEST_F(SavedLogs, ListingReadsTitlesAndSkipsOtherFiles) {
    tmp.write("logs/map-1/20240101-000000-ok.log", "[0:00] Bake collision\r\n[0:01] Finished.\n");
    tmp.write("logs/map-1/20240101-000001-failed.log", "no bracket here\n");
    tmp.write("logs/map-1/20240101-000002-ok.log", "[0:00] bad \xff\n");
    tmp.write("logs/map-1/short-ok.log", "");
    tmp.write("logs/map-1/notes.txt", "x");
    tmp.write("logs/map-1/x.log", "x");
    const auto logs = list_job_logs(dir);
    // notes.txt and x.log are left out; a .log ending without an outcome such as -ok or -failed is
    // not enough to be listed.
    ASSERT_EQ(logs.size(), 4u);
    // "short" is not a date and time, so the whole file name is shown in place of one. An empty
    // file still counts as a log, with an empty title.
    EXPECT_EQ(logs[0], (JobLogEntry{"short-ok.log", "short-ok.log", "", true, 0}));
    EXPECT_EQ(logs[1].title, "");  // not UTF-8
    EXPECT_EQ(logs[2],
              (JobLogEntry{"20240101-000001-failed.log", "2024-01-01 00:00:01 UTC", "no bracket here", false, 16}));
    // The \r at the end of the first line is not part of the title.
    EXPECT_EQ(logs[3].title, "Bake collision");
    EXPECT_TRUE(list_job_logs(tmp / "nowhere").empty());
}

// Reverting a change marks the log of the job that made it, found by the line naming its backup;
// the mark stays through the listing and a later save does not take the reverted log's name.
TEST_F(SavedLogs, TheLogOfARevertedChangeReadsAsReverted) {
    const std::string line = "The change can be undone on the Backups tab (backup 20240101-000000).";
    tmp.write("logs/map-1/20240101-000000-ok.log", "[0:00] Fixing\n[0:01] " + line + "\r\n[0:02] Finished.\n");
    tmp.write("logs/map-1/20240101-000001-ok.log", "[0:00] Fixing\n[0:01] " + line + "-2\n");
    tmp.write("logs/map-1/20240101-000002-failed.log", "[0:00] Fixing\n[0:01] " + line + "\n");
    // The text has to match a whole line after its stamp. The \r in the first log does not prevent
    // that, but the extra "-2" in the second does.
    job_logs_mark_reverted(dir, line);
    const auto logs = list_job_logs(dir);
    ASSERT_EQ(logs.size(), 3u);
    // The mark is kept in the file name, where -reverted takes the place of -ok; the entry still
    // counts as ok.
    EXPECT_EQ(logs[2].name, "20240101-000000-reverted.log");
    EXPECT_TRUE(logs[2].reverted);
    EXPECT_TRUE(logs[2].ok);
    EXPECT_EQ(logs[2].title, "Fixing");
    EXPECT_FALSE(logs[1].reverted) << "a line that only begins with the text is another backup's";
    EXPECT_FALSE(logs[0].reverted) << "a failed job changed nothing";
    EXPECT_EQ(parse_log_name("20240101-000000-3-reverted.log"), std::make_pair(std::string("20240101-000000"), 3u));
}

TEST(JobStepTest, HowFarTheRunningJobIsUntilItCloses) {
    job_start("Resize");
    EXPECT_FALSE(job_step_now());
    // A total of 0 records no step.
    job_step(5, 0, "ignored");
    EXPECT_FALSE(job_step_now());
    job_step(3, 8, "maps/fruits.gdm");
    EXPECT_EQ(job_step_now(), (JobStep{3, 8, "maps/fruits.gdm"}));
    // A count beyond the total is held at the total, so 9 of 8 reads as 8.
    job_step(9, 8, "");
    EXPECT_EQ(job_step_now()->done, 8u);
    job_close();
    EXPECT_FALSE(job_step_now());
    job_step(1, 2, "after");
    EXPECT_FALSE(job_step_now());
    job_start("Next");
    EXPECT_FALSE(job_step_now()) << "a new job starts without the last one's step";
    job_close();
}

// Work that tells how far it is runs as a job of its own only when no job runs, and never clears a
// stop asked for: the work still sees it.
TEST(JobStepTest, AJobOfItsOwnOnlyWhenIdleAndTheStopFlagsKept) {
    job_start("Fix");
    {
        // While "Fix" runs this opens no job, so "Check" never appears in the log, and the end of
        // the block does not close "Fix". The step still goes to the running job.
        const ScopedJobIfIdle inner("Check");
        job_step(1, 2, "inner");
    }
    EXPECT_EQ(job_step_now(), (JobStep{1, 2, "inner"})) << "the running job stays open";
    EXPECT_EQ(job_live_text(), "[0:00] Fix\n");
    job_close();

    job_cancel_flag = true;
    {
        // A plain job_start would clear the flag raised above; this way of starting a job must
        // leave it up.
        const ScopedJobIfIdle own("Check");
        job_step(1, 2, "own");
        EXPECT_EQ(job_step_now(), (JobStep{1, 2, "own"}));
        EXPECT_TRUE(job_cancel_flag.load());
    }
    job_cancel_flag = false;
    EXPECT_EQ(job_live_text(), "[0:00] Check\n");
    EXPECT_FALSE(job_step_now()) << "its own job ends with it";
}

TEST_F(SavedLogs, ReadingRefusesNamesThatAreNotLogs) {
    tmp.write("logs/map-1/x.log", "text");
    tmp.write("logs/map-1/notes.txt", "text");
    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the last name; as a plain C string it would end
    // after the x. notes.txt does exist, so its refusal comes from the name and not from a missing
    // file.
    for (const std::string& name :
         {"notes.txt"s, "../x.log"s, "a/x.log"s, "a\\x.log"s, "x..log"s, "x.log.txt"s, "x\0.log"s}) {
        auto text = read_job_log(dir, name);
        ASSERT_FALSE(text) << name;
        EXPECT_EQ(text.error().message(), "not a log of the app") << name;
    }
    EXPECT_EQ(read_job_log(dir, "x.log").value(), "text");
    // An acceptable name whose file is missing is a different failure, an Io error instead of a
    // refusal.
    auto missing = read_job_log(dir, "gone.log");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreError::Kind::Io);
}

TEST_F(SavedLogs, AFailedSaveGoesToStandardErrorOnly) {
    // Stays in force until the test ends, so both job_finish and job_keep_log below run into the
    // failed write.
    test::FailingFileOps failing(
        {.where = test::calls_of(test::FileOpKind::WriteFile), .error = std::errc::no_space_on_device});
    job_start("T");
    job_close();
    auto saved = job_finish(dir, true, 50);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, CoreError::Kind::Io);
    // Capturing starts only now, so the text checked comes from job_keep_log alone. That call
    // reports the failure on standard error, where job_finish returned it.
    testing::internal::CaptureStderr();
    job_keep_log(dir, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("The log could not be kept: ")) << err;
    EXPECT_TRUE(err.ends_with("\n"));
}

}  // namespace
