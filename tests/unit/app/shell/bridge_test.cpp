// The command bridge at the C++ level: name matching, argument reading, answers, and the work
// lock each row's kind asks for, seen from the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/shell/bridge.hpp"
#include "core/store/worklock.hpp"
#include "core/world/textedit.hpp"
#include "support/system/allocwatch.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

using vrn::Answer;
using vrn::Call;
using vrn::dispatch_command;

namespace {

using namespace std::chrono_literals;

// Points the data folder into a temporary folder, so no command touches the user's.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        local_.emplace("LOCALAPPDATA", tmp_.path().string());
        vrn::enable_test_commands();
    }
    void TearDown() override { local_.reset(); }

    static Answer call(std::string_view name, std::string_view body = "{}") {
        Call c;
        c.name = name;
        c.body = body;
        return dispatch_command(c);
    }

    // A paint save; a header is left out when none.
    static Answer paint(std::optional<std::string> map, std::optional<std::string> layer) {
        static const std::string empty_layer("\0\0\0\0\0\0\0\0\x01\0\0\0", 12);
        Call c;
        c.name = "layer_paint_save";
        c.body = empty_layer;
        c.raw_map_header = std::move(map);
        c.raw_layer_header = std::move(layer);
        return dispatch_command(c);
    }

private:
    vrn::test::TempDir tmp_;
    std::optional<vrn::test::ScopedEnv> local_;
};

TEST_F(BridgeTest, EveryNameIsFoundOnceAndOnlyItsOwnRow) {
    std::set<std::string_view> names;
    for (const auto& row : vrn::command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(vrn::find_command(row.name), &row) << row.name;
    }
    // The test-only commands are reached through the dispatcher alone, and clash with no command.
    for (const auto& row : vrn::test_command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(vrn::find_command(row.name), nullptr) << row.name;
    }
}

TEST_F(BridgeTest, UnknownNamesAreNotFound) {
    for (std::string_view name : {"", "job_liv", "abcdef", "library_relocate_folders", "Job_live", "JOB_LIVE",
                                  "job_live ", "job-live", "debug_nothing"}) {
        const Answer a = call(name);
        EXPECT_EQ(a.kind, Answer::Kind::NotFound) << name;
        EXPECT_EQ(a.text, "Command " + std::string(name) + " not found");
    }
    // The shortest and the longest names of the table are matched.
    EXPECT_NE(vrn::find_command("pf_save"), nullptr);
    EXPECT_NE(vrn::find_command("library_relocate_folder"), nullptr);
}

TEST_F(BridgeTest, ArgumentsAreReadInOrderAndTheFirstBadOneIsNamed) {
    struct Case {
        std::string_view name;
        std::string_view body;
        std::string_view text;
    };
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
        {"job_live", "{",
         "invalid args for command `job_live`: the request body is not readable JSON: parse error at line 1, column 2: syntax error while parsing "
         "object key - unexpected end of input; expected string literal"},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.name, c.body);
        EXPECT_EQ(a.kind, Answer::Kind::Rejected) << c.name << " " << c.body;
        EXPECT_EQ(a.text, c.text) << c.name << " " << c.body;
    }
}

constexpr std::string_view kNulRefusal = "a text holds a NUL character (\\u0000), which no argument may contain";

// Numbers and the records the commands take are read by the same reader, with reasons in one
// style and the argument's key in front.
TEST_F(BridgeTest, NumbersAndRecordsAreRefusedInOneStyle) {
    struct Case {
        std::string_view name;
        std::string_view body;
        std::string_view key;
        std::string_view reason;
    };
    const Case cases[] = {
        {"expand_layer", R"({"id": "m", "densityMapId": "d", "typeBits": 1.5})", "typeBits",
         "invalid type: floating point `1.5`, expected u8"},
        {"expand_layer", R"({"id": "m", "densityMapId": "d", "typeBits": 256})", "typeBits",
         "invalid value: integer `256`, expected u8"},
        {"map_option_removal", R"({"id": "m", "index": -1})", "index", "invalid value: integer `-1`, expected u64"},
        {"layer_picture", R"({"id": "m", "path": "p", "field": "2"})", "field",
         "invalid type: string \"2\", expected u64"},
        {"settings_save", R"({"settings": "x"})", "settings", "invalid type: string \"x\", expected struct Settings"},
        {"settings_save", R"({"settings": {"game_dir": 3}})", "settings",
         "invalid type: integer `3`, expected a string"},
        {"settings_save", R"({"settings": {"mods_dirs": ["a", null]}})", "settings",
         "invalid type: null, expected a string"},
        {"settings_save", R"({"settings": {"editor_timeout_secs": -1}})", "settings",
         "invalid value: integer `-1`, expected u64"},
        {"settings_save", R"({"settings": ["", "", [], "", "", false, 600, true, false, 1]})", "settings",
         "invalid length 10, expected struct Settings with 9 elements"},
        {"map_option_add", R"({"id": "m", "request": {"from": 0}})", "request", "missing field `map_id`"},
        {"map_option_add", R"({"id": "m", "request": [0, "a"]})", "request",
         "invalid length 2, expected struct AddRequest with 5 elements"},
        {"moddesc_save", R"({"id": "m", "changes": {"author": 5}})", "changes",
         "invalid type: integer `5`, expected a string"},
        {"moddesc_save", R"({"id": "m", "changes": {"texts": [{"key": "mod", "field": "title", "lang": "en"}]}})",
         "changes", "missing field `value`"},
        {"moddesc_save", R"({"id": "m", "changes": {"texts": {}}})", "changes",
         "invalid type: map, expected a sequence"},
        {"mod_settings_save", R"({"id": "m", "changes": [["mod", "version"]]})", "changes",
         "invalid length 2, expected struct Setting with 3 elements"},
        {"mod_settings_save", R"({"id": "m", "changes": [{"key": "mod", "field": "version", "value": 1}]})", "changes",
         "invalid type: integer `1`, expected a string"},
        {"mod_settings_save", R"({"id": "m", "changes": [5]})", "changes",
         "invalid type: integer `5`, expected struct Setting"},
        {"mod_picture", R"({"id": "m", "kind": "banner", "reference": "r"})", "kind",
         "unknown variant `banner`, expected one of `icon`, `preview`, `overview`"},
        {"convert_savegame_gdms", R"({"id": "m", "paths": [], "from": [1], "to": [1, 2]})", "from",
         "invalid length 1, expected struct Layout with 2 elements"},
        {"convert_savegame_gdms", R"({"id": "m", "paths": [], "from": [1, 2], "to": {"type_bits": 1}})", "to",
         "missing field `state_bits`"},
        {"convert_savegame_gdms", R"({"id": "m", "paths": [], "from": {"type_bits": 300, "state_bits": 0}})", "from",
         "invalid value: integer `300`, expected u8"},
        // A NUL would cut a path short on the way to the disk, in a plain text and deep in a record.
        {"open_path", R"({"path": "map/xml/map.xml\u0000.txt", "reveal": false})", "path", kNulRefusal},
        {"storage_reset", R"({"parts": ["caches", "logs\u0000"]})", "parts", kNulRefusal},
        {"mod_settings_save", R"({"id": "m", "changes": [{"key": "mod", "field": "version", "value": "1\u0000"}]})",
         "changes", kNulRefusal},
        {"map_option_add", R"({"id": "m", "request": {"map_id\u0000": 0}})", "request", kNulRefusal},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.name, c.body);
        EXPECT_EQ(a.kind, Answer::Kind::Rejected) << c.body;
        EXPECT_EQ(a.text, "invalid args `" + std::string(c.key) + "` for command `" + std::string(c.name) +
                              "`: " + std::string(c.reason))
            << c.body;
    }
}

// Which of two values was meant is a guess, in the arguments themselves and in any record they
// carry, however deep; a repeated key the command does not read is ignored like any other.
TEST_F(BridgeTest, AKeyGivenTwiceRefusesItsArgument) {
    struct Case {
        std::string_view name;
        std::string_view body;
        std::string_view key;
        std::string_view field;
    };
    const Case cases[] = {
        {"backups_list", R"({"id": "a", "id": "b"})", "id", "id"},
        {"settings_save", R"({"settings": {"game_dir": "a", "game_dir": "b"}})", "settings", "game_dir"},
        {"pf_save", R"({"id": "m", "config": {"th": null, "th": {}}})", "config", "th"},
        {"pf_set_soil", R"({"id": "m", "request": {"source": {"kind": "uniform", "soil": 1, "kind": "random"}}})",
         "request", "kind"},
        {"pf_remove", R"({"id": "m", "request": [{"x": 1, "x": 1}]})", "request", "x"},
        {"rowcrop_apply",
         R"({"id": "m", "request": {"enable": true, "crops": [{"name": "a", "spacing": 1, "name": "b"}]}})", "request",
         "name"},
        {"game_log_link", R"({"map": {"id": "m", "name": "n", "title": "t", "id": "o"}})", "map", "id"},
        {"game_log_fix_plan", R"({"request": {"kind": "fill_sounds", "file": "a", "names": [], "file": "b"}})",
         "request", "file"},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.name, c.body);
        EXPECT_EQ(a.kind, Answer::Kind::Rejected) << c.body;
        EXPECT_EQ(a.text, "invalid args `" + std::string(c.key) + "` for command `" + std::string(c.name) +
                              "`: duplicate field `" + std::string(c.field) + "`")
            << c.body;
    }
    const Answer ignored = call("job_cancel", R"({"unread": 1, "unread": 2})");
    EXPECT_EQ(ignored.kind, Answer::Kind::Ok) << ignored.text;
}

// A body of 1 MiB, the most a call takes, may not become a tree many times its size: nesting is
// refused as it passes its limit, and tiny values side by side once their tree passes its share
// (the bound on what the call holds leaves room for the library taking the refused tree apart).
TEST_F(BridgeTest, DeepOrSwollenArgumentsAreRefusedBeforeTheirTreeGrows) {
    constexpr std::size_t size = std::size_t{1} << 20;
    const auto repeat = [](std::string_view piece, std::size_t bytes) {
        std::string out;
        while (out.size() + piece.size() <= bytes) out += piece;
        return out;
    };
    struct Case {
        const char* what;
        std::string body;
        std::string reason;  // the start of the parser's reason; empty: the body is read
        std::size_t most;    // bytes the call may hold at once; 0: not bounded here
    };
    const Case cases[] = {
        {"nested arrays", std::string(size, '['), "nesting deeper than 512 levels", size / 4},
        {"nested objects", repeat(R"({"a":)", size), "nesting deeper than 512 levels", size / 4},
        {"nested, closed", std::string(size / 2, '[') + std::string(size / 2, ']'), "nesting deeper than 512 levels",
         size / 4},
        {"empty arrays", "[" + repeat("[],", size) + "[]]", "the value would take more than", 24 * size},
        {"empty texts", "{\"v\":[" + repeat("\"\",", size) + "\"\"]}", "the value would take more than", 24 * size},
        {"empty objects", "[" + repeat("{},", size) + "{}]", "the value would take more than", 24 * size},
        // Ordinary values of the same size are read.
        {"digits", "{\"v\":[" + repeat("0,", size) + "0]}", "", 0},
        {"paths", "{\"v\":[" + repeat("\"maps/textures/ground_0001.dds\",", size) + "\"\"]}", "", 0},
    };
    for (const Case& c : cases) {
        Answer a;
        const auto peak = vrn::test::peak_allocated_bytes([&] { a = call("job_live", c.body); });
        if (c.reason.empty()) {
            EXPECT_EQ(a.kind, Answer::Kind::Ok) << c.what << ": " << a.text;
        } else {
            EXPECT_EQ(a.kind, Answer::Kind::Rejected) << c.what;
            EXPECT_TRUE(a.text.starts_with(
                "invalid args for command `job_live`: the request body is not readable JSON: " + c.reason))
                << c.what << ": " << a.text;
        }
        if (peak && c.most > 0) {
            EXPECT_LT(*peak, c.most) << c.what;
        }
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
    EXPECT_EQ(gone.text, "That map is no longer in the manager.");
    // A record answers as an object with snake_case keys.
    const Answer info = call("storage_info");
    ASSERT_EQ(info.kind, Answer::Kind::Ok) << info.text;
    EXPECT_TRUE(info.text.starts_with(R"([{"id":"caches","files":0,"bytes":0})")) << info.text;
    // The raw-body command does not read its body as JSON.
    const Answer raw = call("layer_paint_save", "\x01\x02not json");
    EXPECT_FALSE(raw.text.starts_with("invalid args")) << raw.text;
    // An optional key may be absent or null.
    for (auto [name, body] : {std::pair{"layer_picture", R"({"id": "m", "path": "p"})"},
                              std::pair{"layer_picture", R"({"id": "m", "path": "p", "field": null})"},
                              std::pair{"test_fix_plan", R"({"id": "m", "run": null})"}}) {
        EXPECT_FALSE(call(name, body).text.starts_with("invalid args")) << name;
    }
}

TEST_F(BridgeTest, CommandsNotBuiltYetCheckTheirKeysThenSaySo) {
    // Any row still without a body; none left means every feature is built.
    const vrn::CommandRow* stub = nullptr;
    for (const auto& row : vrn::command_table()) {
        if (!row.run && row.keys.size() > 0 && row.keys.key(0) == "id") stub = &row;
    }
    if (!stub) GTEST_SKIP() << "every command is built";
    const std::string name(stub->name);
    EXPECT_EQ(call(name, "{}").text,
              "invalid args `id` for command `" + name + "`: command " + name + " missing required key id");
    // The values are not read: that is the body's part once it exists.
    std::string body = "{";
    for (std::size_t i = 0; i < stub->keys.size(); ++i)
        body += (i > 0 ? "," : "") + ("\"" + std::string(stub->keys.key(i)) + "\": 0");
    body += "}";
    EXPECT_EQ(call(name, body).text, "This feature is not available yet.") << body;
}

// Each lock kind, through one test-only command and one real one: a lock-free command answers
// while a map operation holds the lock; a work-lock command waits for it; a command that checks
// its request first refuses a bad one at once and waits with a good one.
TEST_F(BridgeTest, EveryLockKindIsHonoured) {
    struct Case {
        const char* what;
        std::function<Answer()> run;
        bool at_once;
        std::string_view text;
    };
    const Case cases[] = {
        {"none: test", [] { return call("debug_emit", R"({"window": "w", "event": "e", "payload": null})"); }, true,
         "null"},
        {"none: settings_get", [] { return call("settings_get"); }, true, ""},
        {"work: test", [] { return call("debug_hold_lock", R"({"ms": 0})"); }, false, "null"},
        {"work: backups_list", [] { return call("backups_list", R"({"id": "x"})"); }, false,
         "That map is no longer in the manager."},
        {"deferred: test refuses", [] { return call("debug_check_first", R"({"ok": false, "ms": 0})"); }, true,
         "Refused before taking the lock."},
        {"deferred: test locks", [] { return call("debug_check_first", R"({"ok": true, "ms": 0})"); }, false, "null"},
        {"deferred: paint without headers", [] { return paint(std::nullopt, std::nullopt); }, true, "Missing x-map."},
        {"deferred: paint with headers", [] { return paint("gone", "a"); }, false,
         "That map is no longer in the manager."},
    };
    for (const Case& c : cases) {
        std::optional<std::unique_lock<std::mutex>> held;
        held.emplace(vrn::work_lock_mutex());
        auto answer = std::async(std::launch::async, c.run);
        // A call that does not wait answers well within the long limit; one that waits is still
        // waiting after the short one.
        const auto status = answer.wait_for(c.at_once ? 30s : 200ms);
        EXPECT_EQ(status == std::future_status::ready, c.at_once) << c.what;
        held.reset();
        const Answer a = answer.get();
        if (!c.text.empty()) {
            EXPECT_EQ(a.text, c.text) << c.what;
        }
        EXPECT_NE(a.kind, Answer::Kind::Failed) << c.what;
    }
}

TEST_F(BridgeTest, BadArgumentsNeverTakeTheLock) {
    // Every row that reads a required key, built or not, refuses a call without it at once.
    const auto held = vrn::WorkLock::take();
    for (const auto& row : vrn::command_table()) {
        if (row.keys.size() == 0 || row.keys.optional(0)) continue;
        auto a = std::async(std::launch::async, [&row] { return call(row.name, "{}"); });
        ASSERT_EQ(a.wait_for(30s), std::future_status::ready) << row.name;
        EXPECT_TRUE(a.get().text.starts_with("invalid args `")) << row.name;
    }
}

TEST_F(BridgeTest, AnAbruptFailureReleasesTheLock) {
    const Answer failed = call("debug_fail");
    EXPECT_EQ(failed.kind, Answer::Kind::Failed);
    EXPECT_EQ(failed.text, "Command debug_fail failed unexpectedly: failed on purpose");
    ASSERT_TRUE(vrn::work_lock_mutex().try_lock());
    vrn::work_lock_mutex().unlock();
    EXPECT_EQ(call("debug_hold_lock", R"({"ms": 0})").kind, Answer::Kind::Ok);
}

}  // namespace

namespace {

TEST(CommandBodyLimitTest, OnlyThePaintedLayerAndTheEditedTextTakeALargeBody) {
    // A whole layer of the largest sides, 4 bytes a pixel, after its 12-byte header.
    EXPECT_EQ(vrn::command_body_limit("layer_paint_save"), std::size_t{16384} * 16384 * 4 + 12);
    EXPECT_EQ(vrn::command_body_limit("job_live"), std::size_t{1} << 20);
    EXPECT_EQ(vrn::command_body_limit("content_save"), std::size_t{1} << 20);
    EXPECT_EQ(vrn::command_body_limit("no_such_command"), std::nullopt);
    for (const vrn::CommandRow& row : vrn::command_table()) {
        if (row.name == "map_text_save" || row.name == "map_text_validate") {
            // The largest file the editor opens, JSON-escaped at up to six bytes a character.
            EXPECT_GT(row.body_limit, 6 * vrn::map_text_read_limit) << row.name;
            EXPECT_LT(row.body_limit, vrn::raw_body_limit) << row.name;
            continue;
        }
        const std::size_t expected = row.name == "layer_paint_save" ? vrn::raw_body_limit : vrn::default_body_limit;
        EXPECT_EQ(row.body_limit, expected) << row.name;
    }
}

}  // namespace
