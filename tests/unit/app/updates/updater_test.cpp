/*
 * Runs an Updater against a FakeProgram, whose hooks stand in for the feed, the windows, the
 * installer and the lock on other work. A check takes the next queued answer, an install goes
 * through refusal, download, lock, start and exit, and the hooks record what they were asked to
 * do. The tests then compare the returned state, the states sent to the page and the order of the
 * recorded steps. Two tests hold a hook on a second thread with promises, so that a check and an
 * install overlap at a known point.
 */
#include "app/updates/updater.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/updates/updatecommands.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// Only the members these tests need are filled in. The size is also what the fake download reports
// as its progress.
ReleaseInfo release_of(std::string version) {
    ReleaseInfo release;
    release.version = std::move(version);
    release.file = "VRN-Map-Manager.run";
    release.size = 2048;
    return release;
}

// An updater whose feed, windows and installer are the test's.
struct FakeProgram {
    // A check that reaches the feed uses up one entry, so a test has to queue as many answers as
    // it makes such checks.
    std::vector<FeedResult> answers;  // one per check, in order
    // The states handed to send_state, oldest first. A completed check adds two: "checking" and
    // its outcome.
    std::vector<nlohmann::ordered_json> sent;
    std::vector<std::string> announced;
    std::vector<std::string> steps;
    // The default value means success, so the installer starts unless a test sets an error.
    std::error_code start_error;
    std::optional<std::string> download_error;
    std::optional<std::string> release_refusal;
    int downloads = 0;
    // Runs inside the download, after it is counted and before progress is reported. A test can
    // block here to keep the updater in its "downloading" state.
    std::function<void()> during_download;
    std::function<void()> during_fetch;
    // Guards `sent`, which a check and an install can extend from different threads.
    std::mutex mutex;

    // The hooks capture `this`, so the FakeProgram has to stay in place and outlive the Updater;
    // the tests declare it first for that reason. It also means that a member changed later, such
    // as download_error, takes effect without building the hooks again.
    UpdaterHooks hooks() {
        UpdaterHooks h;
        h.current_version = "1.2.3";
        h.fetch_release = [this] {
            // Runs before the answer is taken, so a check held here has already begun but has no
            // result yet.
            if (during_fetch) during_fetch();
            // front() on an empty vector is undefined, so this must not be reached once the
            // answers are used up.
            FeedResult next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
        h.send_state = [this](const nlohmann::ordered_json& snapshot) {
            const std::lock_guard lock(mutex);
            sent.push_back(snapshot);
        };
        h.announce = [this](std::string_view version) { announced.emplace_back(version); };
        h.auto_check_enabled = [] { return true; };
        h.download = [this](const ReleaseInfo& release,
                            const ProgressReport& report) -> std::expected<fs::path, std::string> {
            ++downloads;
            if (during_download) during_download();
            // Progress is reported as complete even when the download then fails, so a failure
            // always comes after some progress.
            report(release.size, release.size);
            if (download_error) return std::unexpected(*download_error);
            return fs::path("/tmp/installer.run");
        };
        h.refuse_release = [this](const ReleaseInfo&) { return release_refusal; };
        h.lock_work = [this] { steps.push_back("lock"); };
        h.unlock_work = [this] { steps.push_back("unlock"); };
        h.start_installer = [this](const fs::path&) {
            // Recorded before the error is returned, so a failed start shows up in the steps as
            // well.
            steps.push_back("start");
            return start_error;
        };
        h.exit_app = [this] { steps.push_back("exit"); };
        // Without a delay the exit step is already recorded when a successful install() returns.
        h.exit_delay = std::chrono::milliseconds(0);
        return h;
    }
};

std::string status_of(const nlohmann::ordered_json& snapshot) { return snapshot["status"].get<std::string>(); }

TEST(UpdaterTest, ChecksRecordWhatTheFeedAnswered) {
    struct Case {
        const char* name;
        FeedResult answer;
        const char* status;
        bool newer;
        bool announced;
    };
    // These are first checks, with no earlier good state to fall back on, so even an automatic
    // failure shows as "error". The call still returns a state and not an error, because the check
    // is automatic.
    const Case cases[] = {
        {"no release", std::optional<ReleaseInfo>(), "current", false, false},
        {"the same version", std::optional(release_of("1.2.3")), "current", false, false},
        {"a newer version", std::optional(release_of("v1.2.4")), "available", true, true},
        {"a failure", std::unexpected(FeedFailure{FeedFailureKind::Unreachable, "The update server answered 500."}),
         "error", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram program;
        program.answers = {c.answer};
        Updater updater(program.hooks());
        const auto result = updater.check(false);
        ASSERT_TRUE(result);
        EXPECT_EQ(status_of(*result), c.status);
        EXPECT_EQ((*result)["newer"], c.newer);
        EXPECT_EQ(program.announced.size(), c.announced ? 1u : 0u);
        // One state announces the check and one gives its outcome; the time of the check is set
        // for a failure too.
        ASSERT_EQ(program.sent.size(), 2u);
        EXPECT_EQ(status_of(program.sent[0]), "checking");
        EXPECT_FALSE((*result)["checked_at"].is_null());
    }
}

TEST(UpdaterTest, AFailedAutomaticCheckKeepsAGoodStateButAManualOneReportsIt) {
    FakeProgram program;
    const FeedResult failure =
        std::unexpected(FeedFailure{FeedFailureKind::Unreachable, "The update server didn't answer in time."});
    // One success, then the same failure twice: first for an automatic check, then for a manual
    // one.
    program.answers = {std::optional(release_of("1.2.4")), failure, failure};
    Updater updater(program.hooks());
    const auto first = updater.check(true);
    ASSERT_TRUE(first);
    const auto automatic = updater.check(false);
    ASSERT_TRUE(automatic);
    EXPECT_EQ(status_of(*automatic), "available");
    // The old time stays, since it tells when the offer that is still shown was found.
    EXPECT_EQ((*automatic)["checked_at"], (*first)["checked_at"]);
    EXPECT_TRUE((*automatic)["error"].is_null());
    // A manual check returns the failure to its caller and also puts it in the state, but the
    // release found earlier stays known.
    EXPECT_EQ(updater.check(true), std::unexpected(std::string("The update server didn't answer in time.")));
    EXPECT_EQ(status_of(updater.snapshot()), "error");
    EXPECT_EQ(updater.snapshot()["latest"]["version"], "1.2.4");
    // The page words an unreachable server plainly by this kind, the client's text behind it.
    EXPECT_EQ(updater.snapshot()["error_kind"], "unreachable");
    EXPECT_EQ(updater.snapshot()["error"], "The update server didn't answer in time.");
}

TEST(UpdaterTest, InstallingNeedsANewerReleaseAndRunsOnce) {
    FakeProgram program;
    program.answers = {std::optional(release_of("1.2.3")), std::optional(release_of("1.3.0"))};
    Updater updater(program.hooks());
    (void)updater.check(true);
    // Refusing to install must not send a state, so the count is compared before and after.
    const std::size_t sent_before = program.sent.size();
    EXPECT_EQ(updater.install(),
              std::unexpected(std::string("There's no newer version to install. Click Check now first.")));
    EXPECT_EQ(program.sent.size(), sent_before);

    (void)updater.check(true);
    // A second install and a check while the download runs change nothing.
    std::promise<void> inside;
    // `inside` tells the test that the download has begun, `release` lets it go on. A second
    // download would call inside.set_value() again, which throws std::future_error.
    std::promise<void> release;
    auto released = release.get_future().share();
    program.during_download = [&] {
        inside.set_value();
        released.wait();
    };
    auto first = std::async(std::launch::async, [&] { return updater.install(); });
    // Without this wait the second install could come first, and the overlap would be left to
    // chance.
    inside.get_future().wait();
    // An install that is already running counts as success for the second caller, which returns at
    // once and does not wait for it.
    EXPECT_TRUE(updater.install());
    const std::size_t sent_during = program.sent.size();
    // Both answers are used up by now, so this check has to return the current state without
    // asking the feed.
    EXPECT_EQ(status_of(*updater.check(true)), "downloading");
    EXPECT_EQ(program.sent.size(), sent_during);
    release.set_value();
    EXPECT_TRUE(first.get());
    // There is no "unlock" after a successful start: other work stays locked until the program
    // exits.
    EXPECT_EQ(program.steps, (std::vector<std::string>{"lock", "start", "exit"}));
    EXPECT_EQ(status_of(program.sent.back()), "installing");
}

TEST(UpdaterTest, ACheckEndingDuringADownloadLeavesItsState) {
    FakeProgram program;
    program.answers = {std::optional(release_of("2.0.0")), std::optional(release_of("2.0.0"))};
    Updater updater(program.hooks());
    (void)updater.check(true);

    std::promise<void> fetching, downloading;
    std::promise<void> end_fetch, end_download;
    auto fetch_ends = end_fetch.get_future().share();
    auto download_ends = end_download.get_future().share();
    // Set after the first check, which would otherwise block here with nobody to let it go.
    program.during_fetch = [&] {
        fetching.set_value();
        fetch_ends.wait();
    };
    program.during_download = [&] {
        downloading.set_value();
        download_ends.wait();
    };
    // The check starts first and is held in the fetch. The install then begins with the release
    // known from the first check, and the check ends while the download is still held. Its result
    // must not replace "downloading", or the page would offer the release again in the middle of
    // an installation.
    auto check = std::async(std::launch::async, [&] { return updater.check(false); });
    fetching.get_future().wait();
    auto install = std::async(std::launch::async, [&] { return updater.install(); });
    downloading.get_future().wait();
    end_fetch.set_value();
    (void)check.get();
    EXPECT_EQ(status_of(updater.snapshot()), "downloading");
    {
        // The install thread is still running, so `sent` is read under the lock.
        const std::lock_guard lock(program.mutex);
        EXPECT_EQ(status_of(program.sent.back()), "downloading");
    }
    end_download.set_value();
    EXPECT_TRUE(install.get());
    EXPECT_EQ(status_of(updater.snapshot()), "installing");
}

TEST(UpdaterTest, AFailedInstallationOffersTheReleaseAgain) {
    FakeProgram program;
    program.answers = {std::optional(release_of("2.0.0"))};
    program.start_error = std::make_error_code(std::errc::permission_denied);
    Updater updater(program.hooks());
    (void)updater.check(true);
    const auto failed = updater.install();
    ASSERT_FALSE(failed);
    // rfind with position 0 tests for a prefix; the system's own words follow it and differ
    // between systems.
    EXPECT_EQ(failed.error().rfind("Couldn't start the installer: ", 0), 0u);
    // A failed start has to give the lock back, or other work would stay blocked in a program that
    // goes on running.
    EXPECT_EQ(program.steps, (std::vector<std::string>{"lock", "start", "unlock"}));
    const auto state = updater.snapshot();
    EXPECT_EQ(status_of(state), "available");
    EXPECT_EQ(state["error"], failed.error());
    EXPECT_TRUE(state["progress"].is_null());

    // start_error is still set, but the download comes first, so its message is the one returned.
    // The release is offered again without another check.
    program.download_error = "The download is bigger than it should be.";
    EXPECT_EQ(updater.install(), std::unexpected(*program.download_error));
    EXPECT_EQ(status_of(updater.snapshot()), "available");
}

TEST(UpdaterTest, ARefusedLaterCheckWithdrawsTheEarlierOffer) {
    const FeedResult refused =
        std::unexpected(FeedFailure{FeedFailureKind::Refused, "The update feed has no valid SHA-512 checksum."});
    // A refused record withdraws the offer for both kinds of check. An unreachable server says
    // nothing about the release, so there the earlier one is kept; a record that breaks the rules
    // does.
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        FakeProgram program;
        program.answers = {std::optional(release_of("1.3.0")), refused};
        Updater updater(program.hooks());
        ASSERT_EQ(status_of(*updater.check(true)), "available");
        (void)updater.check(manual);
        const auto state = updater.snapshot();
        EXPECT_EQ(status_of(state), "error");
        EXPECT_EQ(state["error"], "The update feed has no valid SHA-512 checksum.");
        EXPECT_EQ(state["error_kind"], "refused");
        EXPECT_TRUE(state["latest"].is_null());
        EXPECT_EQ(updater.install(),
                  std::unexpected(std::string("There's no newer version to install. Click Check now first.")));
        EXPECT_EQ(program.downloads, 0);
        EXPECT_TRUE(program.steps.empty());
    }
    // A later check that offers an older release leaves nothing newer to install either.
    FakeProgram program;
    program.answers = {std::optional(release_of("1.3.0")), std::optional(release_of("1.2.0"))};
    Updater updater(program.hooks());
    (void)updater.check(true);
    // 1.2.0 is older than the running 1.2.3, so the state is "current" and the earlier 1.3.0 can't
    // be installed any more.
    EXPECT_EQ(status_of(*updater.check(false)), "current");
    EXPECT_FALSE(updater.install());
    EXPECT_EQ(program.downloads, 0);
}

TEST(UpdaterTest, AReleaseWhoseSignatureIsRefusedIsNotDownloaded) {
    FakeProgram program;
    program.answers = {std::optional(release_of("1.3.0"))};
    program.release_refusal = "The update wasn't offered: its signature isn't the makers'.";
    Updater updater(program.hooks());
    (void)updater.check(true);
    EXPECT_EQ(updater.install(), std::unexpected(*program.release_refusal));
    // The signature is judged before the download and the lock, so a refusal leaves nothing to
    // undo and the state stays "available".
    EXPECT_EQ(program.downloads, 0);
    EXPECT_TRUE(program.steps.empty());
    EXPECT_EQ(status_of(updater.snapshot()), "available");
}

TEST(UpdaterTest, EachVersionIsAnnouncedOnce) {
    test::TempDir dir;
    // The claim records the version as it answers, so the same question gets a different answer
    // the second time.
    EXPECT_TRUE(claim_update_announcement(dir / "data", "0.5.0"));
    EXPECT_FALSE(claim_update_announcement(dir / "data", "0.5.0"));
    // The line break at the end must not make the stored version look like another one.
    dir.write("data/update-notified.txt", "0.5.0\n");
    EXPECT_FALSE(claim_update_announcement(dir / "data", "0.5.0"));
    EXPECT_TRUE(claim_update_announcement(dir / "data", "0.5.1"));
    // The new version replaces the old text, so the file holds just the last one announced.
    EXPECT_EQ(dir.read("data/update-notified.txt"), "0.5.1");
}

TEST(UpdaterTest, SitePagesAreLookedUpByTheirExactKey) {
    EXPECT_EQ(site_page_address("changelog"), "https://vrnmaps.app/download/#changes");
    EXPECT_EQ(site_page_address("home"), "https://vrnmaps.app/");
    EXPECT_FALSE(site_page_address("Docs"));
}

}  // namespace
}  // namespace vrn
