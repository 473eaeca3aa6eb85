// One program a data folder: a second start on the folder of a running program hands over to it
// and ends, a folder whose program was killed is free again, and a running program that cannot be
// reached is reported.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/instance.hpp"
#include "core/base/pathtext.hpp"
#include "platform/folders.hpp"
#include "platform/instancelock.hpp"
#include "platform/process.hpp"
#include "support/app/appdata.hpp"
#include "support/app/apprun.hpp"
#include "support/system/tempdir.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using vrn::test::TempDir;

namespace {

constexpr const char* first_token = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr const char* second_token = "2222222222222222222222222222222222222222222222222222222222222222";

vrn::test::AppRunOptions serving_options(const fs::path& local, std::string token) {
    vrn::test::AppRunOptions o;
    o.exe = VRN_APP_EXE;
    o.local_app_data = local;
    o.token = std::move(token);
    return o;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// A start expected to end by itself; the limit only keeps a broken build from hanging the run.
vrn::ProcessResult run_to_end(const fs::path& local, std::vector<std::string> args, const Environment& extra = {}) {
    vrn::ProcessSpec spec;
    spec.program = VRN_APP_EXE;
    spec.args = std::move(args);
    spec.env = {{"LOCALAPPDATA", vrn::path_utf8(local)}, {"VRN_MM_TOKEN", second_token}};
    spec.env.insert(spec.env.end(), extra.begin(), extra.end());
    spec.time_limit = std::chrono::minutes(2);
    auto result = vrn::run_process(spec);
    EXPECT_TRUE(result.has_value());
    vrn::ProcessResult run = result.value_or(vrn::ProcessResult{});
    // A Windows program's text output ends its lines with CR LF.
    for (std::string* text : {&run.out, &run.err}) {
        for (std::size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
            text->erase(at, 1);
    }
    return run;
}

struct CallAnswer {
    int status = -1;
    std::string body;
};

CallAnswer call(int port, const char* token, const std::string& command, const std::string& body) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const auto answer = client.Post("/invoke/" + command, {{"x-vrn-token", token}}, body, "application/json");
    return answer ? CallAnswer{answer->status, answer->body} : CallAnswer{};
}

int status_of_call(int port, const char* token) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const auto answer = client.Post("/invoke/update_state", {{"x-vrn-token", token}}, "{}", "application/json");
    return answer ? answer->status : -1;
}

// The names in a folder, sorted.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(vrn::path_utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

fs::path lock_file_in(const fs::path& local) {
    return local / vrn::utf8_path(vrn::platform::app_identifier) / vrn::utf8_path(vrn::instance_lock_name);
}

// The address carries the token, as the first start's line does: without it no command works.
std::string handed_over_line(int port, const char* token) {
    return "VRN Map Manager already runs on this data folder at http://127.0.0.1:" + std::to_string(port) +
           "/?token=" + token;
}

TEST(SingleInstanceTest, ASecondStartHandsOverToTheRunningProgramAndEnds) {
    TempDir local;
    vrn::test::AppRun first(serving_options(local.path(), first_token));
    ASSERT_GT(first.port(), 0) << first.first_line();
#ifndef _WIN32
    // The note carries the token: the user's own, nobody else's.
    const fs::perms perms = fs::status(lock_file_in(local.path())).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif

    // A port of its own or the running program's: either way the second start never serves.
    const std::vector<std::vector<std::string>> second_starts = {
        {"--no-window", "--port", "0"},
        {"--no-window", "--port", std::to_string(first.port())},
    };
    for (const auto& args : second_starts) {
        SCOPED_TRACE(args.back());
        const vrn::ProcessResult second = run_to_end(local.path(), args);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(second.out, handed_over_line(first.port(), first_token) + "\n");
        EXPECT_EQ(status_of_call(first.port(), first_token), 200);
    }

    // Asking for the version takes no part in it.
    const vrn::ProcessResult version = run_to_end(local.path(), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("VRN Map Manager ")) << version.out;

    // A folder of its own is no one else's business.
    TempDir other;
    vrn::test::AppRun beside(serving_options(other.path(), second_token));
    EXPECT_GT(beside.port(), 0) << beside.first_line();
    EXPECT_EQ(status_of_call(first.port(), first_token), 200);
}

TEST(SingleInstanceTest, AKilledProgramLeavesTheFolderFree) {
    TempDir local;
    auto first = std::make_unique<vrn::test::AppRun>(serving_options(local.path(), first_token));
    ASSERT_GT(first->port(), 0) << first->first_line();
    first->kill();
    first.reset();
    ASSERT_TRUE(fs::exists(lock_file_in(local.path())));

    vrn::test::AppRun next(serving_options(local.path(), second_token));
    ASSERT_GT(next.port(), 0) << next.first_line();
    EXPECT_EQ(status_of_call(next.port(), second_token), 200);
    // The note is the new program's, not the killed one's.
    const vrn::ProcessResult third = run_to_end(local.path(), {"--no-window"});
    EXPECT_EQ(third.exit_code, 0) << third.err;
    EXPECT_EQ(third.out, handed_over_line(next.port(), second_token) + "\n");
}

// How a second start asks: for a window where a display could show one, for a window without a
// display, or for none.
enum class Asks { Window, WindowWithoutDisplay, NoWindow };

std::vector<std::string> arguments_of(Asks asks) {
    return asks == Asks::NoWindow ? std::vector<std::string>{"--no-window"} : std::vector<std::string>{};
}

// The display is only looked at, never reached, before a second start hands over.
Environment display_for(Asks asks) {
    if (asks == Asks::Window) return {{"DISPLAY", ":97"}};
    return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
}

// The folder held here, by the test, with a note naming a stand-in for the running program.
TEST(SingleInstanceTest, TheAnswerOfTheRunningProgramDecidesTheEnd) {
    // How the stand-in answers the challenge: as the holder of the note's token does, as the
    // holder would on another port (its answer passed on by some other listener), or not knowing it.
    enum class Proof { Right, OtherPort, Unknown };
    struct Case {
        const char* what;
        Asks asks;
        Proof proof;
        int status;
        const char* body;
        int exit_code;
        const char* out;  // "@address" stands for the line with the address and its token
        const char* err_part;
    };
    const char* not_shown = "did not show that it is the one holding the data folder";
    const Case cases[] = {
        {"its window was brought forward", Asks::Window, Proof::Right, 200, "\"window\"", 0,
         "VRN Map Manager already runs on this data folder; its window was brought forward.\n", ""},
        {"an earlier version brought its window forward", Asks::Window, Proof::Right, 200, "true", 0,
         "VRN Map Manager already runs on this data folder; its window was brought forward.\n", ""},
        {"it opened its page in the browser, where it runs", Asks::Window, Proof::Right, 200, "\"page\"", 0,
         "VRN Map Manager already runs on this data folder; its page was opened in the browser.\n", ""},
        {"it refuses the call", Asks::Window, Proof::Right, 403, "Forbidden", 1, "",
         "could not be reached: it answered HTTP/1.1 403"},
        {"it knows no such command", Asks::Window, Proof::Right, 404, "Command main_window_show not found", 1, "",
         "it answered HTTP/1.1 404"},
        {"a relayed proof", Asks::Window, Proof::OtherPort, 200, "true", 1, "", not_shown},
        {"a listener without the token", Asks::Window, Proof::Unknown, 200, "true", 1, "", not_shown},
        // Without a window the address is the answer: no window is brought forward, no page opened.
        {"--no-window", Asks::NoWindow, Proof::Right, 200, "\"page\"", 0, "@address", ""},
        {"no display to show a window", Asks::WindowWithoutDisplay, Proof::Right, 200, "\"window\"", 0, "@address", ""},
        {"--no-window to a listener without the token", Asks::NoWindow, Proof::Unknown, 200, "true", 1, "", not_shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.asks == Asks::WindowWithoutDisplay) continue;  // Windows always has its desktop
#endif
        TempDir local;
        fs::create_directories(lock_file_in(local.path()).parent_path());
        auto held = vrn::platform::take_instance_lock(lock_file_in(local.path()));
        ASSERT_TRUE(held.lock) << held.error.message();

        httplib::Server running;
        int port = 0;
        std::string asked_token, asked_host, everything_asked;
        running.set_logger([&](const httplib::Request& req, const httplib::Response&) {
            everything_asked += req.target;
            for (const auto& [name, value] : req.headers) everything_asked += name + ": " + value + "\n";
            everything_asked += req.body;
        });
        running.Get(std::string(vrn::instance_proof_path), [&](const httplib::Request& req, httplib::Response& res) {
            const std::string challenge = req.get_param_value("challenge");
            const int proven_port = c.proof == Proof::OtherPort ? port + 1 : port;
            const std::string key = c.proof == Proof::Unknown ? "guessed-token" : "note-token";
            res.set_content(vrn::instance_proof(key, proven_port, challenge).value_or(""), "text/plain");
        });
        running.Post("/invoke/main_window_show", [&](const httplib::Request& req, httplib::Response& res) {
            asked_token = req.get_header_value("x-vrn-token");
            asked_host = req.get_header_value("Host");
            res.status = c.status;
            res.set_content(c.body, c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
        });
        port = running.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread serving([&] { running.listen_after_bind(); });
        ASSERT_FALSE(held.lock->write_note(vrn::instance_note({port, "note-token"})));

        const vrn::ProcessResult start = run_to_end(local.path(), arguments_of(c.asks), display_for(c.asks));
        running.stop();
        serving.join();
        EXPECT_EQ(start.exit_code, c.exit_code) << start.err;
        const std::string address =
            "VRN Map Manager already runs on this data folder at http://127.0.0.1:" + std::to_string(port) +
            "/?token=note-token\n";
        EXPECT_EQ(start.out, std::string_view(c.out) == "@address" ? address : std::string(c.out));
        EXPECT_NE(start.err.find(c.err_part), std::string::npos) << start.err;
        if (c.proof == Proof::Right && c.asks != Asks::Window) {
            EXPECT_TRUE(asked_token.empty()) << "a start without a window asked for one";
        } else if (c.proof == Proof::Right) {
            EXPECT_EQ(asked_token, "note-token");
            EXPECT_EQ(asked_host, "127.0.0.1:" + std::to_string(port));
        } else {
            EXPECT_EQ(everything_asked.find("note-token"), std::string::npos) << "the token went to the listener";
            EXPECT_TRUE(asked_token.empty());
        }
    }
}

#ifndef _WIN32
// The running program serves only, and the desktop's opener finds nothing to show its page: the
// second start gives the address rather than claiming a page that never opened.
TEST(SingleInstanceTest, APageThatDidNotOpenLeavesTheAddress) {
    TempDir local;
    vrn::test::AppRun first(serving_options(local.path(), first_token));
    ASSERT_GT(first.port(), 0) << first.first_line();
    const fs::path tools = local.path() / "tools";
    fs::create_directories(tools);
    vrn::test::write_bytes(tools / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);

    const vrn::ProcessResult second =
        run_to_end(local.path(), {}, {{"DISPLAY", ":97"}, {"PATH", vrn::path_utf8(tools)}});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, handed_over_line(first.port(), first_token) + "\n");
    EXPECT_NE(second.err.find("Its page could not be opened in the browser"), std::string::npos) << second.err;
}
#endif

TEST(SingleInstanceTest, AStartThatCannotTakeTheLockFileRefusesToServe) {
    TempDir local;
    fs::create_directories(lock_file_in(local.path()));  // a folder where the file goes
    const vrn::ProcessResult start = run_to_end(local.path(), {"--no-window", "--port", "0"});
    EXPECT_EQ(start.exit_code, 1) << start.out;
    EXPECT_EQ(start.out, "");
    EXPECT_NE(start.err.find("VRN Map Manager cannot start: it could not take its lock file"), std::string::npos)
        << start.err;
}

#ifndef _WIN32
// The folder held here, by the test, whose lock file is then taken away: no note can come, so the
// start refuses without waiting out the hand-over for one.
TEST(SingleInstanceTest, AStartFindingTheLockFileTakenAwayRefusesAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> take_away;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }},
        {"a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"a link",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_symlink(file.parent_path() / "elsewhere", file);
         }},
        {"a FIFO",
         [](const fs::path& file) {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        const fs::path file = lock_file_in(local.path());
        fs::create_directories(file.parent_path());
        vrn::test::write_bytes(file.parent_path() / "elsewhere", "4711\nnote-token\n");
        auto held = vrn::platform::take_instance_lock(file);
        ASSERT_TRUE(held.lock) << held.error.message();
        c.take_away(file);

        const auto started = std::chrono::steady_clock::now();
        const vrn::ProcessResult start = run_to_end(local.path(), {"--no-window", "--port", "0"});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(start.exit_code, 1) << start.out;
        EXPECT_EQ(start.out, "");
        EXPECT_NE(start.err.find("already runs on this data folder"), std::string::npos) << start.err;
        EXPECT_NE(start.err.find("it has not said where it listens"), std::string::npos) << start.err;
        // Well short of the 20 s that a start gives a running program to write its note.
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}
#endif

#ifndef _WIN32
// Runs as another user until it goes: root reads a file of any mode, so a test that needs a file
// it cannot read gives up root for a moment.
struct AsNobody {
    bool was_root = ::geteuid() == 0;
    AsNobody() {
        if (was_root) {
            EXPECT_EQ(::seteuid(65534), 0);
        }
    }
    ~AsNobody() {
        if (was_root) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
};

// A lock file this user may not read can never say where its holder listens: the start refuses at
// once, as for a note that cannot come, without waiting out the hand-over.
TEST(SingleInstanceTest, AnUnreadableLockFileIsRefusedAtOnce) {
    TempDir local;
    vrn::test::LocalAppData env(local.path());
    const fs::path file = lock_file_in(local.path());
    fs::create_directories(file.parent_path());
    auto held = vrn::platform::take_instance_lock(file);
    ASSERT_TRUE(held.lock) << held.error.message();
    ASSERT_FALSE(held.lock->write_note("4711\nnote-token\n"));
    fs::permissions(file, fs::perms::none);

    const auto started = std::chrono::steady_clock::now();
    std::optional<int> end;
    testing::internal::CaptureStderr();
    {
        const AsNobody nobody;
        end = vrn::claim_data_folder(false);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(end, 1);
    EXPECT_NE(err.find("already runs on this data folder"), std::string::npos) << err;
    EXPECT_NE(err.find("it has not said where it listens"), std::string::npos) << err;
    EXPECT_LT(took, std::chrono::seconds(10));
}
#endif

// A sync tool or a tidy user moves the data folder of a running program away; a later start makes a
// new one at its path and serves from it. The first program refuses every change from then on, and
// writes nothing into the folder that is not its own.
TEST(SingleInstanceTest, AProgramWhoseDataFolderWasMovedChangesNothingMore) {
    struct Case {
        const char* what;
        bool deleted;
    };
    for (const Case& c : {Case{"moved", false}, Case{"deleted", true}}) {
        SCOPED_TRACE(c.what);
        TempDir local;
        vrn::test::AppRun first(serving_options(local.path(), first_token));
        ASSERT_GT(first.port(), 0) << first.first_line();
        const CallAnswer stored = call(first.port(), first_token, "settings_get", "{}");
        ASSERT_EQ(stored.status, 200) << stored.body;
        const std::string settings = R"({"settings": )" + stored.body + "}";
        const CallAnswer saved = call(first.port(), first_token, "settings_save", settings);
        ASSERT_EQ(saved.status, 200) << saved.body;
        const fs::path data = lock_file_in(local.path()).parent_path();
        ASSERT_TRUE(fs::exists(data / "settings.json"));

        std::error_code taken;
        if (c.deleted)
            fs::remove_all(data, taken);
        else
            fs::rename(data, local / "moved", taken);
        if (taken) {
            // Windows keeps a folder in place while a file in it is open without leave to delete.
            std::printf("the system kept the data folder in place (%s)\n", taken.message().c_str());
            continue;
        }
        vrn::test::AppRun second(serving_options(local.path(), second_token));
        ASSERT_GT(second.port(), 0) << second.first_line();
        const std::vector<std::string> made_by_second = entries_of(data);

        const CallAnswer refused = call(first.port(), first_token, "settings_save", settings);
        EXPECT_EQ(refused.status, 400);
        EXPECT_NE(refused.body.find("was moved or deleted while VRN Map Manager ran"), std::string::npos)
            << refused.body;
        EXPECT_EQ(entries_of(data), made_by_second);
        EXPECT_FALSE(fs::exists(data / "settings.json"));
        // The later program serves its folder as its own.
        EXPECT_EQ(call(second.port(), second_token, "settings_save", settings).status, 200);
        if (!c.deleted) {
            EXPECT_TRUE(fs::exists(local / "moved" / "settings.json"));
        }
    }
}

TEST(SingleInstanceTest, OnlyAWholeNoteNamesTheRunningProgram) {
    struct Case {
        const char* note;
        bool read;
    };
    const Case cases[] = {
        {"4711\nabc\n", true},  {"", false},
        {"4711\n", false},      {"4711\nabc", false},
        {"0\nabc\n", false},    {"65536\nabc\n", false},
        {"47x1\nabc\n", false}, {"4711\na c\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const auto running = vrn::parse_instance_note(c.note);
        EXPECT_EQ(running.has_value(), c.read);
        if (running) {
            EXPECT_EQ(vrn::instance_note(*running), c.note);
        }
    }
}

}  // namespace
