/*
 * Checks how the game's log file is chosen, read, cleared and watched. The choice kept in
 * gamelog.json comes before the log.txt of the profile folder in the settings, and read_game_log
 * and clear_game_log work on whichever applies. A watcher then sends what is added to the file as
 * events to the log window. The watcher, its interval, the event streams and the linked map belong
 * to the process, so the fixture stops the watcher and drops the link after each test.
 */
#include "app/gamelog/gamelog.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/events.hpp"
#include "core/base/datadir.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/jsonread.hpp"
#include "core/store/settings.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

TEST(GameLogChoiceTest, OnlyAWellFormedNonBlankPathIsAChoice) {
    test::TempDir dir;
    struct Case {
        const char* stored;
        std::optional<std::string> choice;
    };
    // Both an object and a one-element array are read, and unknown keys are ignored. A blank path,
    // text after the JSON or a path given twice makes the whole file count as no choice.
    const Case cases[] = {
        {"{\n  \"path\": \"C:/log.txt\"\n}", "C:/log.txt"},
        {"[\"D:/game/log.txt\"]", "D:/game/log.txt"},
        {"{\"path\": \"x\", \"other\": 1}", "x"},
        {"{\"path\": \"   \"}", std::nullopt},
        {"{\"path\": \"x\"} trailing", std::nullopt},
        {"{\"path\": \"x\", \"path\": \"y\"}", std::nullopt},
        {"{}", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        dir.write("data/gamelog.json", c.stored);
        EXPECT_EQ(saved_log_choice(dir / "data"), c.choice) << c.stored;
    }
    EXPECT_FALSE(saved_log_choice(dir / "nowhere"));
    // Saving creates the folder if needed, and the exact layout of the file is pinned below.
    ASSERT_TRUE(save_log_choice(dir / "new", "E:/log.txt"));
    EXPECT_EQ(dir.read("new/gamelog.json"), "{\n  \"path\": \"E:/log.txt\"\n}");
    {
        // Only the write of gamelog.json fails here. The error must name the file, and the earlier
        // choice must still be there whole.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile, "gamelog.json")});
        const Status saved = save_log_choice(dir / "new", "F:/other.txt");
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().message().find("gamelog.json"), std::string::npos) << saved.error().message();
    }
    EXPECT_EQ(dir.read("new/gamelog.json"), "{\n  \"path\": \"E:/log.txt\"\n}") << "the saved choice stays whole";
}

struct GameLogTest : ::testing::Test {
    test::TempDir dir;
    test::LocalAppData local{dir / "local"};
    // Needs local to be built first, so that the data folder asked for here lies inside dir.
    fs::path data = *app_data_dir();

    void set_profile(const std::string& profile) {
        Settings settings;
        settings.profile_dir = profile;
        ASSERT_TRUE(save_settings(settings, data));
    }
    // Runs before the members are destroyed, so the watcher has stopped by the time the folder it
    // looks into is removed.
    ~GameLogTest() override {
        stop_log_watcher();
        link_map(std::nullopt);
    }
};

TEST_F(GameLogTest, TheChosenFileComesFirstThenTheProfilesLog) {
    EXPECT_EQ(log_info().source, "none");
    EXPECT_FALSE(log_info().path);
    // The blanks around the folder are dropped before log.txt is added to it.
    set_profile("  " + (dir / "profile").string() + "  ");
    EXPECT_EQ(log_info().path, (dir / "profile" / "log.txt").string());
    EXPECT_EQ(log_info().source, "profile");
    // The path is reported even while the file is not there, so a log that appears later needs no
    // new setting.
    EXPECT_FALSE(log_info().found);

    ASSERT_TRUE(save_log_choice(data, (dir / "chosen.txt").string()));
    EXPECT_EQ(log_info().source, "configured");
    // A chosen file that is missing does not fall back to the profile's log; only an empty choice
    // does, as the end of this test shows.
    EXPECT_FALSE(log_info().found);
    dir.write("chosen.txt", "x");
    EXPECT_TRUE(log_info().found);
    ASSERT_TRUE(save_log_choice(data, dir.path().string()));
    EXPECT_FALSE(log_info().found);  // a folder is no log file
    ASSERT_TRUE(save_log_choice(data, ""));
    EXPECT_EQ(log_info().source, "profile");
}

// A profile folder named outside ASCII leads to its own log file, not to a code-page reading of its name.
TEST_F(GameLogTest, TheProfilesLogKeepsANameOutsideAscii) {
    // The name is written as UTF-8 bytes, and the literal is one run of escapes with no hex digit
    // directly after them that could be drawn into one.
    const fs::path profile = dir / "Profil \xC3\xB6\xC5\x82\xC3\xA9";
    fs::create_directories(profile);
    std::ofstream(profile / "log.txt") << "x";
    set_profile(path_utf8(profile));
    EXPECT_EQ(log_info().path, path_utf8(profile / "log.txt"));
    EXPECT_TRUE(log_info().found);
    EXPECT_EQ(read_game_log().content, "x");
    ASSERT_TRUE(clear_game_log());
    EXPECT_EQ(fs::file_size(profile / "log.txt"), 0u);
}

TEST_F(GameLogTest, TheLinkedMapIsTheOneTheMainWindowShows) {
    EXPECT_EQ(linked_map_context().error().message(), "Open the map in the main window first.");
    // A link alone is not enough: log_info repeats it as given, while linked_map_context also
    // needs the id to be in the library.
    link_map(MapLink{"gone", "MyMap", "My map"});
    EXPECT_EQ(log_info().map, (MapLink{"gone", "MyMap", "My map"}));
    EXPECT_EQ(linked_map_context().error().message(), "That map is no longer in the manager.");
}

// The map the window sends in and gets back: the same three keys both ways.
TEST(GameLogMapLinkJson, WrittenAndReadByTheSameKeys) {
    using Json = nlohmann::ordered_json;
    EXPECT_EQ(Json(MapLink{"m1", "MyMap", "My map"}).dump(), R"({"id":"m1","name":"MyMap","title":"My map"})");
    // Neither the order of the keys nor an extra key matters when reading, but each of the three
    // must be present.
    auto read = decode_json_as<MapLink>(Json::parse(R"({"title":"T","extra":1,"name":"N","id":"I"})"));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, (MapLink{"I", "N", "T"}));
    auto missing = decode_json_as<MapLink>(Json::parse(R"({"id":"I","name":"N"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing field `title`");
}

TEST_F(GameLogTest, ReadingStopsBeforeACharacterCutAtTheEnd) {
    const fs::path log = dir.write("log.txt", "a\xC3\xA9 b\xE2\x82");
    const LogText head = read_log_from(log, 0);
    EXPECT_EQ(head.text, "a\xC3\xA9 b");
    // One byte for a, two for the accented letter, one for the blank and one for b make 5. The
    // last two bytes begin a three-byte character and are left for the next read.
    EXPECT_EQ(head.consumed, 5u);
    test::write_bytes(log, "a\xC3\xA9 b\xE2\x82\xAC \xFF!");
    const LogText rest = read_log_from(log, head.consumed);
    EXPECT_EQ(rest.text, "\xE2\x82\xAC \xEF\xBF\xBD!");
    // The offset counts bytes of the file, not of the text: the 6 bytes read become 8, because the
    // invalid byte FF is replaced by a three-byte mark. Adding the text's length instead would
    // skip part of the log.
    EXPECT_EQ(rest.consumed, 6u);
    EXPECT_EQ(read_log_from(dir / "missing.txt", 0).consumed, 0u);
}

// The window's page: the events it receives.
std::vector<ShellEvent> events_until(EventStream& window, std::size_t count) {
    std::vector<ShellEvent> events;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Events about the linked map are passed over. After ten seconds fewer than count may come
    // back, so callers check the size before they use an entry.
    while (events.size() < count && std::chrono::steady_clock::now() < until)
        if (auto event = window.next(std::chrono::milliseconds(100)); event && event->name != "gamelog:map")
            events.push_back(*event);
    return events;
}

// The game appends to its log, and starts it anew by replacing it: written so here too, so that
// a look of the watcher never meets a file half rewritten by the test itself.
void append_to_game_log(const fs::path& log, std::string_view text) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void start_game_log_anew(const fs::path& log, std::string_view text) {
    const fs::path next = fs::path(log).concat(".next");
    test::write_bytes(next, text);
    // The full text is written beside the log first and then renamed over it, so the new content
    // appears in one step.
    fs::rename(next, log);
}

TEST_F(GameLogTest, TheWatcherSendsWhatTheGameAddsAndAllOfANewFile) {
    reopen_event_streams();  // a server test may have closed them for the process
    set_log_watch_interval(std::chrono::milliseconds(20));
    set_profile((dir / "profile").string());
    const fs::path log = dir.write("profile/log.txt", "first line\n");
    // The window's stream is open before anything is added, so the first event cannot be missed.
    EventStream window{std::string(gamelog_window_label)};
    // This read sets the point the watcher goes on from: the append event below carries the second
    // line only, not the first again.
    const LogRead read = read_game_log();
    EXPECT_EQ(read.content, "first line\n");
    EXPECT_TRUE(read.info.found);

    append_to_game_log(log, "second line\n");
    auto events = events_until(window, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "gamelog:append");
    EXPECT_EQ(events[0].payload, R"({"text":"second line\n"})");

    // The file shrinks from 23 bytes to 4, so the old offset lies past its end and the whole new
    // content is sent as a reset.
    start_game_log_anew(log, "new\n");
    events = events_until(window, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "gamelog:reset");
    EXPECT_EQ(events[0].payload, R"({"content":"new\n"})");

    ASSERT_TRUE(clear_game_log());
    EXPECT_EQ(fs::file_size(log), 0u);
    // Clearing must also set the offset back to 0, so that this line arrives as a plain append.
    append_to_game_log(log, "after\n");
    events = events_until(window, 1);
    // A look between the emptying and the offset's reset may see the file shrink first.
    if (!events.empty() && events[0].payload == R"({"content":""})") events = events_until(window, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, R"({"text":"after\n"})");
}

// The answer is the same with no path at all and with a path from the profile whose file does not
// exist.
TEST_F(GameLogTest, NothingToClearWithoutAFile) {
    EXPECT_EQ(clear_game_log().error().message(), "There is no log file to clear.");
    set_profile((dir / "profile").string());
    EXPECT_EQ(clear_game_log().error().message(), "There is no log file to clear.");
}

}  // namespace
}  // namespace vrn
