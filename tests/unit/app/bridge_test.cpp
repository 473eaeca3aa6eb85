// The command bridge at the C++ level: name matching, argument reading, answers, and the work
// lock seen from the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "app/bridge.hpp"
#include "core/store/worklock.hpp"
#include "support/tempdir.hpp"

using vrn::Answer;
using vrn::Call;
using vrn::dispatch_command;

namespace {

// Points the data folder into a temporary folder, so no command touches the user's.
class BridgeTest : public ::testing::Test {
protected:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    void SetUp() override {
        const char* old = std::getenv("LOCALAPPDATA");
        if (old) saved_ = old;
        ::setenv("LOCALAPPDATA", tmp_.path().c_str(), 1);
        vrn::enable_test_commands();
    }
    // Puts the variable back as it was, unset included, so later tests in the same process don't
    // see a folder that is gone.
    void TearDown() override {
        if (saved_)
            ::setenv("LOCALAPPDATA", saved_->c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
    }

    // Static, so the lambdas run on other threads below can call it without capturing the fixture.
    static Answer call(std::string_view name, std::string_view body = "{}") {
        Call c;
        c.name = name;
        c.body = body;
        return dispatch_command(c);
    }

private:
    vrn::test::TempDir tmp_;
    // Empty means the variable was not set, which differs from set to an empty text.
    std::optional<std::string> saved_;
};

TEST_F(BridgeTest, TableHoldsEveryCommandOnceWithItsLock) {
    const auto table = vrn::command_table();
    // The exact counts are deliberate tripwires: adding or removing a command, or changing whether
    // it takes the lock, has to be matched here. 135 commands with 100 locked leaves 35 that run
    // without the lock.
    ASSERT_EQ(table.size(), 135u);
    std::set<std::string_view> names;
    std::size_t locked = 0;
    for (const auto& def : table) {
        EXPECT_TRUE(names.insert(def.name).second) << def.name;
        // Compares addresses, so find_command has to return the table's own row and not a copy;
        // with two rows of one name, at least one of them would fail.
        EXPECT_EQ(vrn::find_command(def.name), &def) << def.name;
        locked += def.work_lock ? 1 : 0;
    }
    EXPECT_EQ(locked, 100u);
    // The commands a window polls or calls while a map operation runs never wait for the lock.
    for (std::string_view name : {"job_live", "job_cancel", "job_reveal", "test_live", "test_cancel", "settings_get",
                                  "storage_info", "open_path", "map_open_in", "folder_open_in", "update_install"}) {
        // Ends the test before the next line would read through a null pointer.
        ASSERT_NE(vrn::find_command(name), nullptr) << name;
        EXPECT_FALSE(vrn::find_command(name)->work_lock) << name;
    }
    EXPECT_TRUE(vrn::find_command("layer_paint_save")->raw_body);
}

TEST_F(BridgeTest, UnknownNamesAreNotFound) {
    // Near misses of real names: one letter short, one letter long, other capitals, a trailing
    // space, a hyphen for the underscore. Matching is exact, and even the empty name gets the
    // usual answer, with two spaces where the name would be.
    for (std::string_view name : {"", "job_liv", "abcdef", "library_relocate_folders", "Job_live", "JOB_LIVE",
                                  "job_live ", "job-live", "debug_nothing"}) {
        const Answer a = call(name);
        EXPECT_EQ(a.kind, Answer::Kind::NotFound) << name;
        EXPECT_EQ(a.text, "Command " + std::string(name) + " not found");
    }
    // The shortest and the longest names of the table are matched.
    EXPECT_NE(vrn::find_command("pf_save"), nullptr);
    // The plural in the list above is one letter longer than this name, so a match on the
    // beginning alone would show there.
    EXPECT_NE(vrn::find_command("library_relocate_folder"), nullptr);
}

TEST_F(BridgeTest, ArgumentsAreReadInOrderAndTheFirstBadOneIsNamed) {
    struct Case {
        std::string_view name;
        std::string_view body;
        std::string_view text;
    };
    // A missing key and a value of the wrong type have different texts, and null for a required
    // string counts as the wrong type. Keys are checked in the command's order, not the body's:
    // {"path": 1} is answered with the missing id, although path is wrong too. In a list the bad
    // element is quoted, here the 3 after a good "caches". job_live still needs a JSON object as
    // its body.
    const Case cases[] = {
        {"backups_list", "{}",
         "invalid args `id` for command `backups_list`: command backups_list missing required key id"},
        {"backups_list", R"({"id": 5})",
         "invalid args `id` for command `backups_list`: invalid type: integer `5`, expected a string"},
        {"backups_list", R"({"id": null})",
         "invalid args `id` for command `backups_list`: invalid type: null, expected a string"},
        {"library_relocate_map", R"({"path": 1})",
         "invalid args `id` for command `library_relocate_map`: command library_relocate_map missing required key id"},
        {"library_relocate_map", R"({"id": "a"})",
         "invalid args `path` for command `library_relocate_map`: command library_relocate_map missing required key path"},
        {"open_path", R"({"path": "x", "reveal": "yes"})",
         "invalid args `reveal` for command `open_path`: invalid type: string \"yes\", expected a boolean"},
        {"storage_reset", R"({"parts": ["caches", 3]})",
         "invalid args `parts` for command `storage_reset`: invalid type: integer `3`, expected a string"},
        {"storage_reset", R"({"parts": "caches"})",
         "invalid args `parts` for command `storage_reset`: invalid type: string \"caches\", expected a sequence"},
        {"library_add", R"({"paths": [], "reference": 1})",
         "invalid args `reference` for command `library_add`: invalid type: integer `1`, expected a boolean"},
        {"open_map", "{}", "invalid args `id` for command `open_map`: command open_map missing required key id"},
        {"layer_picture", R"({"id": "m"})",
         "invalid args `path` for command `layer_picture`: command layer_picture missing required key path"},
        {"job_live", "[1]", "invalid args for command `job_live`: the request body is not a JSON object"},
        {"job_live", "{", "invalid args for command `job_live`: the request body is not a JSON object"},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.name, c.body);
        EXPECT_EQ(a.kind, Answer::Kind::Rejected) << c.name << " " << c.body;
        // The whole text is compared, so any change in the wording of an argument error has to be
        // made here too.
        EXPECT_EQ(a.text, c.text) << c.name << " " << c.body;
    }
}

TEST_F(BridgeTest, ResultsAndErrorsReachTheCaller) {
    // A command without a result answers null; an empty body counts as no arguments.
    for (std::string_view body : {"{}", "", "  "}) {
        const Answer a = call("job_cancel", body);
        EXPECT_EQ(a.kind, Answer::Kind::Ok);
        EXPECT_EQ(a.text, "null");
    }
    // A body's error text is handed on unchanged.
    const Answer gone = call("backups_list", R"({"id": "nope"})");
    EXPECT_EQ(gone.kind, Answer::Kind::Rejected);
    // The id is a valid string, so this text comes from the command itself and carries no "invalid
    // args" in front.
    EXPECT_EQ(gone.text, "That map is no longer in the manager.");
    // A record answers as an object with snake_case keys.
    const Answer info = call("storage_info");
    ASSERT_EQ(info.kind, Answer::Kind::Ok) << info.text;
    // Only the first record is compared. Its zeros rely on the fresh data folder that SetUp puts
    // in place.
    EXPECT_TRUE(info.text.starts_with(R"([{"id":"caches","files":0,"bytes":0})")) << info.text;
    // The raw-body command does not read its body as JSON.
    const Answer raw = call("layer_paint_save", "\x01\x02not json");
    // Rules out an argument error only; the command may still answer with an error of its own.
    EXPECT_FALSE(raw.text.starts_with("invalid args")) << raw.text;
    // An optional key may be absent or null.
    for (auto [name, body] : {std::pair{"layer_picture", R"({"id": "m", "path": "p"})"},
                              std::pair{"test_fix_plan", R"({"id": "m", "run": null})"}}) {
        // Here too another error is allowed, since the test adds no map called m.
        EXPECT_FALSE(call(name, body).text.starts_with("invalid args")) << name;
    }
}

TEST_F(BridgeTest, CommandsNotBuiltYetCheckTheirKeysThenSaySo) {
    // Any row still without a body; none left means every feature is built.
    const vrn::CommandDef* stub = nullptr;
    for (const auto& def : vrn::command_table()) {
        // Keeps the last row that fits. Its keys have to start with id, because the first check
        // below expects id to be named as the missing one.
        if (!def.body && !def.raw_body && def.keys.starts_with("id")) stub = &def;
    }
    // Skipping leaves the test here, so `stub` is not null further down.
    if (!stub) GTEST_SKIP() << "every command is built";
    const std::string name(stub->name);
    EXPECT_EQ(call(name, "{}").text,
              "invalid args `id` for command `" + name + "`: command " + name + " missing required key id");
    // The values are not read: that is the body's part once it exists.
    std::string body = "{";
    std::string_view keys = stub->keys;
    // Turns the row's key list into a body with every key present. A list of id,path? becomes
    // {"id": 0,"path": 0}: the question mark of an optional key is dropped, and a comma is put
    // before each key but the first.
    while (!keys.empty()) {
        const auto comma = keys.find(',');
        std::string key(keys.substr(0, comma));
        if (key.ends_with('?')) key.pop_back();
        body += (body.size() > 1 ? "," : "") + ("\"" + key + "\": 0");
        keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
    }
    body += "}";
    EXPECT_EQ(call(name, body).text, "This feature is not available yet.") << body;
}

TEST_F(BridgeTest, LockFreeCommandsAnswerWhileTheLockIsHeldAndLockedOnesWait) {
    std::optional<std::unique_lock<std::mutex>> held;
    // Kept in an optional so that the lock can be given back in the middle of the test.
    held.emplace(vrn::work_lock_mutex());
    // Runs on another thread, since a thread must not lock a std::mutex it already holds.
    auto locked = std::async(std::launch::async, [] { return call("backups_list", R"({"id": "x"})"); });
    for (std::string_view name : {"job_live", "job_cancel", "job_reveal", "settings_get", "storage_info"}) {
        auto free = std::async(std::launch::async, [name] { return call(name); });
        // The 30 seconds are only a limit against hanging; a call that needed the lock would not
        // be ready, as it is held throughout the loop.
        ASSERT_EQ(free.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
        EXPECT_EQ(free.get().kind, Answer::Kind::Ok) << name;
    }
    // By now the locked call has had the whole loop to finish, so a timeout shows that it is
    // waiting for the lock.
    EXPECT_EQ(locked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    held.reset();
    // After the release the same call ends with its usual answer, so it had waited and was not
    // turned away.
    EXPECT_EQ(locked.get().text, "That map is no longer in the manager.");
}

TEST_F(BridgeTest, BadArgumentsNeverTakeTheLock) {
    // Held until the test ends. The call below lacks its id, and its answer can arrive only if
    // arguments are read before the lock is taken.
    const auto held = vrn::WorkLock::take();
    auto a = std::async(std::launch::async, [] { return call("backups_list", "{}"); });
    ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(a.get().kind, Answer::Kind::Rejected);
}

TEST_F(BridgeTest, AnAbruptFailureReleasesTheLock) {
    const Answer failed = call("debug_fail");
    EXPECT_EQ(failed.kind, Answer::Kind::Failed);
    // The answer names the command and passes on the reason of the failure.
    EXPECT_EQ(failed.text, "Command debug_fail failed unexpectedly: failed on purpose");
    // try_lock succeeds only on a free mutex. It is given back at once so that the next call is
    // not blocked by the test itself.
    ASSERT_TRUE(vrn::work_lock_mutex().try_lock());
    vrn::work_lock_mutex().unlock();
    // One more command has to succeed, which shows that the bridge still works after the failure.
    EXPECT_EQ(call("debug_hold_lock", R"({"ms": 0})").kind, Answer::Kind::Ok);
}

}  // namespace
