// The program seen from outside: started with --no-window on a free port, called over HTTP the
// way the windows call it.

#include <gtest/gtest.h>

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "core/store/library.hpp"
#include "core/world/textedit.hpp"
#include "support/app/apprun.hpp"
#include "support/app/rawconnection.hpp"
#include "support/system/eventually.hpp"
#include "support/system/tempdir.hpp"

namespace fs = std::filesystem;
using vrn::test::RawConnection;
using vrn::test::status_line;
using vrn::test::TempDir;

namespace {

// Given to the programs started here, so requests can be built without reading the token from the
// start line. It is 64 characters long, which the short-token case relies on when it cuts it to
// 63.
constexpr const char* http_token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The program running with a temporary data folder; asked to end at the end.
class App {
public:
    // Port 0 lets the system choose a free port, so several programs can run side by side. The
    // folder must outlive the App, so tests declare their TempDir first.
    explicit App(const fs::path& local, std::vector<std::string> args = {"--no-window", "--port", "0"},
                 std::optional<std::string> path_var = std::nullopt)
        : run_(options(local, std::move(args), std::move(path_var))) {}

    // The exit status (0 for an orderly end).
    int stop() { return run_.stop(); }

    // 0 means the program did not come to listen. Tests check this before they send anything and
    // show the first line as the reason.
    int port() const { return run_.port(); }
    const std::string& first_line() const { return run_.first_line(); }

    // Each call gives a new client with its own connection, so calls from several threads don't
    // wait for one another on the client's side. The read timeout of 60 s leaves room for commands
    // that hold their answer back on purpose.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port());
        c.set_read_timeout(60, 0);
        c.set_connection_timeout(10, 0);
        return c;
    }

    // Headers passed in replace the default ones and are not added to them, so a caller that gives
    // its own has to include the token. The result is empty when no answer came, and has to be
    // checked before its status is read.
    httplib::Result invoke(std::string_view name, const std::string& body = "{}",
                           httplib::Headers headers = {{"x-vrn-token", http_token}}) const {
        return client().Post(("/invoke/" + std::string(name)).c_str(), headers, body, "application/json");
    }

private:
    // Static because it runs in the constructor's initializer list, before run_ exists.
    static vrn::test::AppRunOptions options(const fs::path& local, std::vector<std::string> args,
                                            std::optional<std::string> path_var) {
        vrn::test::AppRunOptions o;
        o.exe = VRN_APP_EXE;
        o.local_app_data = local;
        o.token = http_token;
        o.args = std::move(args);
        o.path_var = std::move(path_var);
        return o;
    }

    vrn::test::AppRun run_;
};

// A file that can't be opened gives an empty string, so the caller has to check that it got
// something to compare with.
std::string read_source(const char* rel) {
    std::ifstream in(fs::path(VRN_SOURCE_DIR) / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole stream is unpacked in one call into a fixed 4 MiB buffer (1 << 22 bytes). A longer
// page would not reach Z_STREAM_END and would come back as "<not gzip>", so the buffer has to grow
// with the page.
std::string gunzip(const std::string& data) {
    std::string out(1 << 22, '\0');
    z_stream zs{};
    // 15 is the largest window and the added 16 makes zlib accept only the gzip wrapper, so a
    // plain zlib or bare deflate stream fails here.
    inflateInit2(&zs, 15 + 16);
    // zlib declares its input pointer as non-const but only reads through it, so the cast does not
    // let the string be changed.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    // Cuts the buffer down to the bytes really written, since the comparison with the page would
    // otherwise fail on the zeros behind them.
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string("<not gzip>");
}

// One program for the whole suite: starting it under the sanitizers takes a moment.
class HttpTest : public ::testing::Test {
protected:
    // The folder has to exist before the program that is pointed at it. The tests of this suite
    // share the one program, so whatever a test changes in it stays for the tests that follow.
    static void SetUpTestSuite() {
        local_ = new TempDir();
        fs::create_directories(local_->path() / "com.vrn.mapmanager");
        app_ = new App(local_->path());
    }
    static void TearDownTestSuite() {
        // The program goes first, as it still uses the folder until it has ended.
        delete app_;
        delete local_;
    }
    // A failed assertion in SetUp skips the test's body, so the tests don't run against a program
    // that did not start.
    void SetUp() override { ASSERT_GT(app_->port(), 0) << app_->first_line(); }

    static inline TempDir* local_ = nullptr;
    static inline App* app_ = nullptr;
};

TEST_F(HttpTest, StartLineNamesTheAddressWithTheToken) {
    EXPECT_EQ(app_->first_line(),
              "listening on http://127.0.0.1:" + std::to_string(app_->port()) + "/?token=" + http_token);
}

// Text is compared whole because the windows show it as it comes. This suite's library has no maps
// and no folders, so ids and folders named here are unknown to the program.
TEST_F(HttpTest, AnswersCarryStatusAndText) {
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string text;
    };
    // An empty body counts as no arguments, and command names are matched with their case. The
    // order of checks shows as well: an unwatched folder is reported before the unknown program
    // "notepad", which HttpOpenTest gets reported once the folder is watched.
    const Case cases[] = {
        {"job_cancel", "{}", 200, "null"},
        {"job_live", "", 200, "null"},
        {"abcdef", "{}", 404, "Command abcdef not found"},
        {"library_relocate_folders", "{}", 404, "Command library_relocate_folders not found"},
        {"Settings_get", "{}", 404, "Command Settings_get not found"},
        {"backups_list", "{}", 400,
         "invalid args `id` for command `backups_list`: command backups_list missing required key id"},
        {"backups_list", R"({"id": 7})", 400,
         "invalid args `id` for command `backups_list`: invalid type: integer `7`, expected a string"},
        {"backups_list", R"({"id": "gone"})", 400, "That map is no longer in the manager."},
        {"open_map", R"({"id": "m"})", 400, "That map is no longer in the manager."},
        {"open_path", R"({"path": "/", "reveal": false})", 400,
         "Only files created by the app can be opened from here."},
        {"open_path", R"({"path": "/no/such/file", "reveal": true})", 400, "/no/such/file no longer exists."},
        {"open_path", R"({"path": "../..", "reveal": false})", 400,
         "Only files created by the app can be opened from here."},
        {"map_open_in", R"({"id": "x", "with": "explorer"})", 400, "That map is no longer in the manager."},
        {"folder_open_in", R"({"folder": "/x", "with": "notepad"})", 400, "That folder is no longer watched."},
    };
    for (const Case& c : cases) {
        const auto res = app_->invoke(c.name, c.body);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name << " " << c.body;
        EXPECT_EQ(res->body, c.text) << c.name << " " << c.body;
        if (c.status != 200) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        }
    }
}

// The front end decides on a refusal by the code beside its text, never by the text.
TEST_F(HttpTest, ARefusalCarriesTheCodeOfItsError) {
    struct Case {
        const char* body;
        const char* code;  // "" for none
    };
    // Both refusals have status 400. Only the one the program raises for a missing map has a code,
    // while an argument of the wrong type comes without one.
    const Case cases[] = {
        {R"({"id": "gone"})", "map_gone"},
        {R"({"id": 7})", ""},
    };
    for (const Case& c : cases) {
        const auto res = app_->invoke("backups_list", c.body);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, 400) << c.body;
        // Presence is checked on its own, because the client returns an empty string both for a
        // header that is missing and for one that is empty.
        EXPECT_EQ(res->has_header("x-vrn-error-code"), *c.code != '\0') << c.body;
        EXPECT_EQ(res->get_header_value("x-vrn-error-code"), c.code) << c.body;
    }
}

// The XML editor saves and checks the text of every file it opens: the largest, JSON-escaped at
// six bytes a character, and an i3d of 2.4 MB laid out as GIANTS Editor writes it. The body is
// taken in and the command answers (here: the map is gone), instead of being refused unread.
TEST_F(HttpTest, TheXmlEditorTakesTheTextOfEveryFileItOpens) {
    std::string worst;
    worst.reserve(vrn::map_text_read_limit * 6);
    for (std::uint64_t i = 0; i < vrn::map_text_read_limit; ++i) worst += "\\u0001";
    std::string i3d;
    // The size counted is that of the escaped text, and the last line added may run a little past
    // 2400000 bytes.
    while (i3d.size() < 2400000)
        i3d += "\\t\\t<Shape name=\\\"tree\\\" translation=\\\"0 0 0\\\" shapeId=\\\"12\\\"/>\\r\\n";
    for (const std::string* text : {&worst, &i3d}) {
        const std::string body =
            R"({"id": "gone", "path": "maps/map.i3d", "bom": false, "version": "", "text": ")" + *text + "\"}";
        for (const char* name : {"map_text_save", "map_text_validate"}) {
            const auto res = app_->invoke(name, body);
            ASSERT_TRUE(res) << name << " " << body.size();
            EXPECT_EQ(res->status, 400) << name << " " << body.size();
            EXPECT_EQ(res->body, "That map is no longer in the manager.") << name << " " << body.size();
        }
    }
}

TEST_F(HttpTest, CallsNeedTheTokenTheHostAndTheOrigin) {
    const std::string port = std::to_string(app_->port());
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    // The 403 cases carry the right token, so the host, origin or fetch site is the only thing
    // left to refuse. The wrong token keeps its length and differs in the first character, and the
    // short one is a true prefix, so neither length nor beginning is enough.
    const Case cases[] = {
        {"no token", {}, 401},
        {"wrong token", {{"x-vrn-token", std::string(http_token).replace(0, 1, "f")}}, 401},
        {"short token", {{"x-vrn-token", std::string(http_token).substr(0, 63)}}, 401},
        {"foreign host", {{"x-vrn-token", http_token}, {"Host", "example.com:" + port}}, 403},
        {"foreign origin", {{"x-vrn-token", http_token}, {"Origin", "http://example.com"}}, 403},
        {"other port as origin", {{"x-vrn-token", http_token}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {"cross-site fetch", {{"x-vrn-token", http_token}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"own origin", {{"x-vrn-token", http_token}, {"Origin", "http://127.0.0.1:" + port}}, 200},
        {"localhost", {{"x-vrn-token", http_token}, {"Host", "localhost:" + port}}, 200},
    };
    for (const Case& c : cases) {
        const auto res = app_->invoke("job_live", "{}", c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
    }
    // Pages need no token, but the host is still checked.
    auto cli = app_->client();
    EXPECT_EQ(cli.Get("/")->status, 200);
    EXPECT_EQ(cli.Get("/", {{"Host", "rebound.example:" + port}})->status, 403);
    // The stream takes its token from the address, since a browser's EventSource can't send
    // headers of its own. Unlike a page, it is refused without the right one.
    EXPECT_EQ(cli.Get("/events?window=main&token=nope")->status, 401);
}

TEST_F(HttpTest, LockFreeCommandsAnswerWhileALockedCommandRuns) {
    // The async policy is needed: a deferred call would not start before get(), and nothing would
    // hold the lock while the loop runs.
    auto hold = std::async(std::launch::async, [] { return app_->invoke("debug_hold_lock", R"({"ms": 4000})"); });
    // Wait until the hold really owns the lock: a locked probe with no wait of its own must block.
    auto probe = std::async(std::launch::async, [] { return app_->invoke("debug_hold_lock", R"({"ms": 0})"); });
    for (const char* name : {"job_live", "job_cancel", "job_reveal", "settings_get", "storage_info"}) {
        const auto res = app_->invoke(name);
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200) << name;
    }
    // Whichever of the two took the lock first, the 4 s hold is still running now.
    EXPECT_EQ(hold.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Waiting for both calls here also leaves the lock free for the tests that follow on the
    // shared program.
    EXPECT_EQ(hold.get()->status, 200);
    EXPECT_EQ(probe.get()->status, 200);
}

// The second command needs the same lock as the locked commands. If the failure left it held, this
// call would run into the client's read timeout and give no result.
TEST_F(HttpTest, AnAbruptFailureDoesNotStopTheNextCommand) {
    const auto failed = app_->invoke("debug_fail");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    const auto next = app_->invoke("debug_hold_lock", R"({"ms": 0})");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST_F(HttpTest, RawBodyCommandTakesBinaryAndHeaders) {
    // The length is given because the data starts with a NUL byte, at which a plain C string would
    // end: two bytes, then nine characters of text, make 11.
    const std::string binary("\x00\xff{not json", 11);
    const auto res = app_->client().Post(
        "/invoke/layer_paint_save", {{"x-vrn-token", http_token}, {"x-map", "m%201"}, {"x-layer", "maps%2Fa.grle"}},
        binary, "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The save is still refused, but not with the words used for bad arguments. The body was thus
    // not read as JSON, and the arguments came from the headers.
    EXPECT_FALSE(res->body.starts_with("invalid args")) << res->body;
}

TEST_F(HttpTest, PagesAreServedFromMemoryCompressedOrNot) {
    const std::string page = read_source("ui/index.html");
    ASSERT_FALSE(page.empty());
    auto plain = app_->client();
    // Otherwise the client would unpack the answer itself, and the test could not see whether it
    // was sent compressed.
    plain.set_decompress(false);
    const auto raw = plain.Get("/index.html", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 200);
    EXPECT_EQ(raw->body, page);
    EXPECT_EQ(raw->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(raw->get_header_value("Content-Security-Policy").starts_with("default-src 'self';"));

    const auto gz = plain.Get("/", {{"Accept-Encoding", "gzip, deflate"}});
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
    // Both forms have to give the same page: the plain body equals the source file, and so does
    // the unpacked one.
    EXPECT_EQ(gunzip(gz->body), page);

    EXPECT_EQ(plain.Get("/no-such-file.js")->status, 404);
    EXPECT_EQ(plain.Get("/../CMakeLists.txt")->status, 404);
}

// The callback runs on the reader's thread, so the text is shared under the mutex. Mutex,
// condition and text are declared before the future, whose destructor waits for that thread, so
// they outlive it even when an assertion leaves the test early.
TEST_F(HttpTest, EventStreamsDeliverEventsToTheirWindow) {
    std::mutex m;
    std::condition_variable cv;
    std::string received;
    auto reader = std::async(std::launch::async, [&] {
        auto cli = app_->client();
        cli.Get(("/events?window=main&token=" + std::string(http_token)).c_str(), [&](const char* data, std::size_t n) {
            std::lock_guard lock(m);
            received.append(data, n);
            cv.notify_all();
            // Returning false makes the client drop the stream, which would otherwise stay open.
            // This is what lets the reader finish once the awaited event has come.
            return received.find("event: map-changed") == std::string::npos;
        });
    });
    {
        std::unique_lock lock(m);
        // The events may only be sent once the stream is open, so the test waits for the greeting
        // first.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return received.starts_with(": connected"); }));
    }
    // The other window's event is sent first. Had it gone to the wrong stream, it would lie before
    // map-changed in the text and be found by the last check.
    ASSERT_EQ(app_->invoke("debug_emit", R"({"window": "gamelog", "event": "update", "payload": 1})")->status, 200);
    ASSERT_EQ(
        app_->invoke("debug_emit", R"({"window": "main", "event": "map-changed", "payload": {"id": "m"}})")->status,
        200);
    // Once the reader is done nobody appends any more, so the text can be read below without the
    // lock.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto events = received.find("event: map-changed");
    ASSERT_NE(events, std::string::npos) << received;
    EXPECT_EQ(received.substr(events), "event: map-changed\ndata: {\"id\":\"m\"}\n\n");
    EXPECT_EQ(received.find("event: update"), std::string::npos) << received;
}

// The Linux desktop's openers (xdg-open, gdbus, code as shell scripts); Windows opens through the shell.
#ifndef _WIN32
// Stand-ins for the desktop programs: each writes its arguments, one a line, into a file named
// after itself, so the test sees exactly what was started, and then a second file that says the
// first is whole (PATH holds only the stand-ins, so the shell's own redirection does it).
void write_stand_in(const fs::path& bin, const std::string& name, int exit_code) {
    const fs::path script = bin / name;
    vrn::test::write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n: > \"$0.done\"\nexit " +
                                       std::to_string(exit_code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
}

// The program may answer before the opener has run, so this waits for the second file: the first
// could still be half written. Both are removed so that the next wait sees the next start and not
// this one.
std::string wait_for_args(const fs::path& bin, const std::string& name) {
    const fs::path file = bin / (name + ".args");
    const fs::path done = bin / (name + ".done");
    EXPECT_TRUE(vrn::test::eventually([&] { return fs::exists(done); })) << name << " was not started";
    const std::string args = vrn::test::read_bytes(file);
    fs::remove(file);
    fs::remove(done);
    return args;
}

TEST(HttpOpenTest, PathsOpenInTheDesktopProgramsWithPlainArguments) {
    TempDir local;
    const fs::path data = local / "com.vrn.mapmanager";
    const fs::path bin = local / "bin";
    fs::create_directories(bin);
    write_stand_in(bin, "xdg-open", 0);
    write_stand_in(bin, "gdbus", 1);  // no file manager answers ShowItems
    // The blank and the quote in the name would break a command put together as shell text. As a
    // plain argument the name arrives unchanged on one line.
    const fs::path exported = local.write("com.vrn.mapmanager/exports/a b'c.png", "p");
    const fs::path map_dir = local / "maps/My Map";
    fs::create_directories(map_dir);
    vrn::Library lib;
    vrn::MapEntry folder_map;
    folder_map.id = "folder";
    folder_map.path = map_dir.string();
    folder_map.kind = "folder";
    vrn::MapEntry zip_map;
    zip_map.id = "zip";
    zip_map.path = local.write("maps/z.zip", "PK").string();
    zip_map.kind = "zip";
    lib.maps = {folder_map, zip_map};
    lib.folders = {(local / "maps").string()};
    // The library is written before the program starts, so that the ids "folder" and "zip" and the
    // watched folder are known to it.
    local.write("com.vrn.mapmanager/library.json", vrn::serialize_library(lib));

    // With bin as the whole PATH, neither a real desktop program nor an installed "code" can be
    // found by name.
    App app(local.path(), {"--no-window", "--port", "0"}, bin.string());
    ASSERT_GT(app.port(), 0) << app.first_line();
    // Paths given to open_path come out resolved, so the expected text is built from the real
    // path, which differs when the temporary folder lies behind a link. The map's and the watched
    // folder's paths are compared as they were given.
    const std::string data_real = fs::canonical(data).string();

    ASSERT_EQ(app.invoke("open_path", R"({"path": ")" + exported.string() + R"(", "reveal": false})")->status, 200);
    EXPECT_EQ(wait_for_args(bin, "xdg-open"), data_real + "/exports/a b'c.png\n");

    // Without a file manager on D-Bus, "select" opens the folder.
    ASSERT_EQ(app.invoke("open_path", R"({"path": ")" + exported.string() + R"(", "reveal": true})")->status, 200);
    EXPECT_NE(wait_for_args(bin, "gdbus").find("org.freedesktop.FileManager1.ShowItems"), std::string::npos);
    EXPECT_EQ(wait_for_args(bin, "xdg-open"), data_real + "/exports\n");

    // With one, the item is shown selected through ShowItems with its file URI.
    write_stand_in(bin, "gdbus", 0);
    ASSERT_EQ(app.invoke("map_open_in", R"({"id": "zip", "with": "explorer"})")->status, 200);
    const std::string call = wait_for_args(bin, "gdbus");
    EXPECT_NE(call.find("['file://" + local.path().string() + "/maps/z.zip']"), std::string::npos) << call;

    // VS Code: map folders only, and only when "code" is on PATH.
    const auto zip_vscode = app.invoke("map_open_in", R"({"id": "zip", "with": "vscode"})");
    EXPECT_EQ(zip_vscode->body, "VS Code opens map folders only, and this map is a zip.");
    const auto no_code = app.invoke("map_open_in", R"({"id": "folder", "with": "vscode"})");
    EXPECT_EQ(no_code->body, "VS Code was not found. Install it, or check that its \"code\" command is on PATH.");
    // Added while the program runs and found by the next call, so the search of PATH is made anew
    // and its earlier failure is not remembered.
    write_stand_in(bin, "code", 0);
    ASSERT_EQ(app.invoke("map_open_in", R"({"id": "folder", "with": "vscode"})")->status, 200);
    EXPECT_EQ(wait_for_args(bin, "code"), map_dir.string() + "\n");

    // A watched folder is found by the same path in another spelling and opened as given.
    const std::string spelled = (local / "maps").string() + "/";
    ASSERT_EQ(app.invoke("folder_open_in", R"({"folder": ")" + spelled + R"(", "with": "explorer"})")->status, 200);
    EXPECT_EQ(wait_for_args(bin, "xdg-open"), spelled + "\n");
    EXPECT_EQ(app.invoke("folder_open_in", R"({"folder": ")" + spelled + R"(", "with": "notepad"})")->body,
              "Unknown program: notepad");
    // The library goes on listing the map after its folder is gone, so the path has to be checked
    // at the time of opening.
    fs::remove_all(map_dir);
    EXPECT_EQ(app.invoke("map_open_in", R"({"id": "folder", "with": "explorer"})")->body,
              map_dir.string() + " no longer exists.");
}

#endif

// The files are looked at as soon as the port is known, so the move has to be finished before the
// program says that it listens.
TEST(HttpStartTest, FormerDataFolderIsMovedAndTheProgramEndsCleanly) {
    TempDir local;
    local.write("com.vrnmods.mapmanager/exports/a.png", "p");
    App app(local.path());
    ASSERT_GT(app.port(), 0) << app.first_line();
    EXPECT_EQ(local.read("com.vrn.mapmanager/exports/a.png"), "p");
    EXPECT_FALSE(fs::exists(local / "com.vrnmods.mapmanager"));
#ifndef _WIN32  // a program started without a console can only be ended by force on Windows
    EXPECT_EQ(app.stop(), 0);
#endif
}

// The first program has to stay alive while the second starts, or the port would be free again.
// The second then gives no port and ends with a status other than 0.
TEST(HttpStartTest, ABusyPortIsReported) {
    // Data folders of their own: a second start on the same one hands over to the first.
    TempDir local, other;
    App first(local.path());
    ASSERT_GT(first.port(), 0);
    App second(other.path(), {"--no-window", "--port", std::to_string(first.port())});
    EXPECT_EQ(second.port(), 0);
    EXPECT_NE(second.stop(), 0);
}

// ---- floods and hostile requests, on raw connections ----

class HttpFloodTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(app_.port(), 0) << app_.first_line(); }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(app_.port()) + "\r\n"; }
    // The headers passed in have to bring their own line ends, as only the blank line that closes
    // the head is added. A body can be appended directly to the result.
    std::string call_head(std::string_view command, std::string_view headers) const {
        return "POST /invoke/" + std::string(command) + " HTTP/1.1\r\n" + host() + std::string(headers) + "\r\n";
    }

    // The folder is declared before the program, so it is made first and removed last. A test here
    // gets a program of its own, so held connections or a quit don't reach the next test.
    TempDir local_;
    App app_{local_.path()};
};

TEST_F(HttpFloodTest, RefusedCallsAreAnsweredWithoutTheirBody) {
    const std::string tok = std::string("x-vrn-token: ") + http_token + "\r\n";
    const std::string huge = "Content-Length: 500000000\r\n";
    struct Case {
        const char* what;
        std::string head;
        const char* status;
    };
    // 1048577 is 1 MiB plus one byte, and 1073741837 is 1 GiB plus 13. A missing token is reported
    // before a body that does not belong: the stream with a body gets 400 with its token and 401
    // without.
    const Case cases[] = {
        {"foreign origin", call_head("job_live", tok + "Origin: http://example.com\r\n" + huge),
         "HTTP/1.1 403 Forbidden"},
        {"no token", call_head("job_live", huge), "HTTP/1.1 401 Unauthorized"},
        {"unknown command", call_head("no_such_command", tok + huge), "HTTP/1.1 404 Not Found"},
        {"body past a command's limit", call_head("job_live", tok + "Content-Length: 1048577\r\n"),
         "HTTP/1.1 413 Payload Too Large"},
        {"body past the largest layer", call_head("layer_paint_save", tok + "Content-Length: 1073741837\r\n"),
         "HTTP/1.1 413 Payload Too Large"},
        {"no token for the dialog", "POST /dialog/open HTTP/1.1\r\n" + host() + huge + "\r\n",
         "HTTP/1.1 401 Unauthorized"},
        {"a page with a body", "GET /index.html HTTP/1.1\r\n" + host() + huge + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"an event stream with a body",
         "GET /events?window=main&token=" + std::string(http_token) + " HTTP/1.1\r\n" + host() + huge + "\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"an event stream without its token", "GET /events?window=main HTTP/1.1\r\n" + host() + huge + "\r\n",
         "HTTP/1.1 401 Unauthorized"},
    };
    for (const Case& c : cases) {
        RawConnection conn(app_.port());
        ASSERT_TRUE(conn.send(c.head)) << c.what;
        // Not a byte of the body is sent: the answer comes from the head alone, and the
        // connection is closed after it.
        const std::string answer = conn.read_until_closed();
        EXPECT_EQ(status_line(answer), c.status) << c.what;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
    }
}

// A request that two readers could read two ways is refused, whichever way this one would read it.
// The same requests, for this server's port 4711, are in the HTTP reader's fuzz corpus.
TEST_F(HttpFloodTest, AmbiguousRequestsAreRefused) {
    const std::string tok = std::string("x-vrn-token: ") + http_token + "\r\n";
    const std::string chunked_body = "2\r\n{}\r\n0\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    // The first case is the measure for the others: the same call without the doubtful part gets
    // 200, so the 400s come from what was added and not from the token or the command.
    const Case cases[] = {
        {"the call as it should be", call_head("job_live", tok + "Content-Length: 2\r\n") + "{}", "HTTP/1.1 200 OK"},
        {"two lengths", call_head("job_live", tok + "Content-Length: 2\r\nContent-Length: 12\r\n") + "{}",
         "HTTP/1.1 400 Bad Request"},
        {"two lengths in one line", call_head("job_live", tok + "Content-Length: 2, 12\r\n") + "{}",
         "HTTP/1.1 400 Bad Request"},
        {"two hosts", call_head("job_live", tok + "Host: 127.0.0.1:1\r\nContent-Length: 2\r\n") + "{}",
         "HTTP/1.1 400 Bad Request"},
        {"chunked twice",
         call_head("job_live", tok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + chunked_body,
         "HTTP/1.1 400 Bad Request"},
        {"chunked on HTTP/1.0",
         "POST /invoke/job_live HTTP/1.0\r\n" + host() + tok + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body,
         "HTTP/1.1 400 Bad Request"},
        {"a blank before the method", " /x" + call_head("job_live", tok + "Content-Length: 2\r\n") + "{}",
         "HTTP/1.1 400 Bad Request"},
        {"a version not spoken", "POST /invoke/job_live HTTP/1.10.0\r\n" + host() + tok + "Content-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request"},
        {"a blank in the target",
         "POST /invoke/job_live /x HTTP/1.1\r\n" + host() + tok + "Content-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        RawConnection conn(app_.port());
        // The request sent behind asks for the connection to be closed, so the reading also ends
        // where the first one is accepted. Only the first status line is compared.
        ASSERT_TRUE(conn.send(c.request + "GET / HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n")) << c.what;
        EXPECT_EQ(status_line(conn.read_until_closed()), c.status) << c.what;
    }
}

TEST_F(HttpFloodTest, BodiesPastTheLimitAreRefusedAsTheyArrive) {
    const std::string tok = std::string("x-vrn-token: ") + http_token + "\r\n";
    const std::string data(64 * 1024, 'x');
    // Chunk sizes are in hex: 10000 is 65536, the 64 KiB of data that follow.
    const std::string chunk = "10000\r\n" + data + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string piece;
    };
    const Case cases[] = {
        {"declared length", call_head("job_live", tok + "Content-Length: 104857600\r\n"), data},
        {"chunked", call_head("job_live", tok + "Transfer-Encoding: chunked\r\n"), chunk},
        {"chunked layer", call_head("debug_emit", tok + "Transfer-Encoding: chunked\r\n"), chunk},
    };
    for (const Case& c : cases) {
        RawConnection conn(app_.port());
        ASSERT_TRUE(conn.send(c.head)) << c.what;
        // 100 MiB offered; the refusal comes long before that.
        const std::size_t sent = conn.send_until_answered(c.piece, 1600);
        EXPECT_LT(sent, std::size_t{100} << 20) << c.what;
        EXPECT_EQ(status_line(conn.read_until_closed()), "HTTP/1.1 413 Payload Too Large") << c.what;
    }
    // A body within the limit, in chunks, is read whole.
    RawConnection conn(app_.port());
    const std::string body = R"({"ms": 0})";
    // The body is 9 bytes long, cut into chunks of 4 and 5. The connection stays open after a good
    // answer, so the reading below ends at the "null" of the result and not at a close.
    ASSERT_TRUE(conn.send(call_head("debug_hold_lock", tok + "Transfer-Encoding: chunked\r\n") + "4\r\n" +
                          body.substr(0, 4) + "\r\n5\r\n" + body.substr(4) + "\r\n0\r\n\r\n"));
    const std::string answer = conn.read([](const std::string& got) { return got.ends_with("null"); });
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer;
}

TEST_F(HttpFloodTest, OversizedHeadsAreRefusedWithoutBeingKept) {
    RawConnection line(app_.port());
    ASSERT_TRUE(line.send("GET /"));
    // 64 MiB of address offered, never ended.
    const std::size_t sent = line.send_until_answered(std::string(64 * 1024, 'a'), 1024);
    EXPECT_LT(sent, std::size_t{64} << 20);
    EXPECT_EQ(status_line(line.read_until_closed()), "HTTP/1.1 414 URI Too Long");

    std::string many = "GET / HTTP/1.1\r\n" + host();
    // These 200 lines come to less than 3 KB together: here it is their number that is too much,
    // not their size.
    for (int i = 0; i < 200; ++i) many += "X-Filler: " + std::to_string(i) + "\r\n";
    RawConnection lines(app_.port());
    ASSERT_TRUE(lines.send(many + "\r\n"));
    EXPECT_EQ(status_line(lines.read_until_closed()), "HTTP/1.1 431 Request Header Fields Too Large");

    RawConnection big(app_.port());
    ASSERT_TRUE(big.send("GET / HTTP/1.1\r\n" + host()));
    // A line is 4012 bytes with its name and line end, and the blank line that would close the
    // head is not sent. The refusal therefore has to come while the head is still growing.
    big.send_until_answered("X-Filler: " + std::string(4000, 'b') + "\r\n", 1024);
    EXPECT_EQ(status_line(big.read_until_closed()), "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(HttpFloodTest, IdleAndSlowConnectionsDoNotStopTheAnswers) {
    // The connections are kept here until the test ends, since destroying one would give its place
    // back to the program and take the load away.
    std::vector<std::unique_ptr<RawConnection>> held;
    // Heads that never end, event streams that stay open, and more idle sockets than the program
    // keeps (the ones idle longest make room for new ones).
    for (int i = 0; i < 80; ++i) {
        auto conn = std::make_unique<RawConnection>(app_.port());
        conn->send("POST /invoke/job_live HTTP/1.1\r\n" + host());
        held.push_back(std::move(conn));
    }
    for (int i = 0; i < 10; ++i) {
        auto conn = std::make_unique<RawConnection>(app_.port());
        conn->send("GET /events?window=main&token=" + std::string(http_token) + " HTTP/1.1\r\n" + host() + "\r\n");
        // Waiting for the greeting makes sure that the ten streams are really open before the idle
        // sockets are added.
        ASSERT_EQ(status_line(
                      conn->read([](const std::string& got) { return got.find(": connected") != std::string::npos; })),
                  "HTTP/1.1 200 OK");
        held.push_back(std::move(conn));
    }
    // With these, 80 + 10 + 600 = 690 connections are held while the calls below are made.
    for (int i = 0; i < 600; ++i) held.push_back(std::make_unique<RawConnection>(app_.port()));
    for (const auto& conn : held) ASSERT_TRUE(conn->connected());
    httplib::Client c("127.0.0.1", app_.port());
    c.set_connection_timeout(30, 0);
    c.set_read_timeout(30, 0);
    for (const char* name : {"job_live", "settings_get", "job_cancel"}) {
        const auto res =
            c.Post(("/invoke/" + std::string(name)).c_str(), {{"x-vrn-token", http_token}}, "{}", "application/json");
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200) << name;
    }
}

// A page's stream learns the start it belongs to and is told when the program ends; a page of an
// earlier start that reconnects (the browser sends the id back) is refused, so it is neither
// counted as a live page nor kept reconnecting.
TEST_F(HttpFloodTest, EventStreamsKnowTheStartTheyBelongTo) {
    // The blank line is left off so that a Last-Event-ID header can still be added before the head
    // is closed.
    const std::string open = "GET /events?window=main&token=" + std::string(http_token) + " HTTP/1.1\r\n" + host();
    RawConnection first(app_.port());
    ASSERT_TRUE(first.send(open + "\r\n"));
    const std::string head =
        first.read([](const std::string& got) { return got.find("event: program\n") != std::string::npos; });
    ASSERT_EQ(status_line(head), "HTTP/1.1 200 OK");
    const auto id_at = head.find("\nid: ");
    ASSERT_NE(id_at, std::string::npos) << head;
    // "\nid: " is 5 characters long, so the value starts at id_at + 5 and runs up to the next line
    // end. Found at 10 with the line end at 17, it starts at 15 and is 2 characters long.
    const std::string id = head.substr(id_at + 5, head.find('\n', id_at + 5) - id_at - 5);
    ASSERT_FALSE(id.empty());

    struct Case {
        std::string last_id;
        const char* status;
    };
    // The program's own id is taken again. The same id with a "0" behind it is refused, so the
    // whole id has to match and not just its beginning.
    for (const Case& c :
         {Case{id, "HTTP/1.1 200 OK"}, Case{id + "0", "HTTP/1.1 410 Gone"}, Case{"1", "HTTP/1.1 410 Gone"}}) {
        RawConnection again(app_.port());
        ASSERT_TRUE(again.send(open + "Last-Event-ID: " + c.last_id + "\r\n\r\n"));
        // An accepted stream stays open, so only the end of the head is waited for, which a
        // refusal has as well.
        const std::string answer =
            again.read([](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
        EXPECT_EQ(status_line(answer), c.status) << c.last_id;
    }

    // Ended as Quit in the page ends it, on every platform.
    RawConnection quit(app_.port());
    ASSERT_TRUE(quit.send(
        call_head("app_quit", std::string("x-vrn-token: ") + http_token + "\r\nContent-Length: 2\r\n") + "{}"));
    // The first stream has been open since the start of the test. It has to get the closing event
    // before its connection ends, or a page could not tell a quit from a lost connection.
    EXPECT_NE(first.read_until_closed().find("event: program-ended\ndata: {}\n\n"), std::string::npos);
}

TEST_F(HttpFloodTest, AKeptAliveConnectionAnswersRequestsInTurn) {
    RawConnection conn(app_.port());
    const std::string tok = std::string("x-vrn-token: ") + http_token + "\r\n";
    const std::string one = call_head("job_live", tok + "Content-Length: 2\r\n") + "{}";
    // Two requests in one write: the second waits in the buffer while the first is answered.
    ASSERT_TRUE(conn.send(one + one));
    // Waits until "null" is found at two different places, as one answer alone would give the same
    // place from both ends.
    const std::string answers = conn.read([](const std::string& got) {
        return got.find("null") != std::string::npos && got.find("null") != got.rfind("null");
    });
    EXPECT_EQ(status_line(answers), "HTTP/1.1 200 OK");
    EXPECT_NE(answers.find("null"), answers.rfind("null")) << answers;

    // A client that asks first is told to go on once the head is accepted, and only then sends.
    ASSERT_TRUE(conn.send(call_head("job_live", tok + "Content-Length: 2\r\nExpect: 100-continue\r\n")));
    const std::string go_on = conn.read([](const std::string& got) { return got.ends_with("\r\n\r\n"); });
    // Compared whole: the final answer may not come along with the go-ahead, since the body has
    // not been sent yet.
    EXPECT_EQ(go_on, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(conn.send("{}"));
    const std::string answer = conn.read([](const std::string& got) { return got.ends_with("null"); });
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer;
}

}  // namespace
