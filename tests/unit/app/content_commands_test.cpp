/*
 * Calls content_scan through dispatch_command on a folder map written to a temporary directory and
 * saved in the library as valley. One test reads the scan's JSON, the other pins the exact texts
 * for a missing id, an id of the wrong type and a map that is not in the library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "core/base/datadir.hpp"
#include "support/appdata.hpp"
#include "support/contentfix.hpp"
#include "support/libfix.hpp"
#include "support/tempdir.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

Answer call(std::string_view name, std::string_view body) {
    Call c;
    c.name = name;
    c.body = body;
    return dispatch_command(c);
}

class ContentCommands : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Built from tmp, so it must be declared after it; it is in place before SetUp asks for the
    // data folder.
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Valley";

    void SetUp() override {
        test::write_content_map(map_dir, test::sample_content_map());
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("valley", map_dir, "folder")}));
    }
};

TEST_F(ContentCommands, ContentScanAnswersTheMapsContentAsJson) {
    const Answer answer = call("content_scan", R"({"id":"valley"})");
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    const Json json = Json::parse(answer.text);
    // ordered_json keeps the keys as they were sent, so begin() really is the first key of the
    // answer.
    EXPECT_EQ(json.begin().key(), "pack_id");
    EXPECT_EQ(json["pack_id"], "FS25_Valley");
    EXPECT_FALSE(json["items"].empty());
    // Nothing has been saved yet, so the unsaved count equals the number of items and saved is
    // null.
    EXPECT_EQ(json["unsaved"], json["items"].size());
    EXPECT_TRUE(json["saved"].is_null());
    EXPECT_EQ(json["library_dir"], (tmp / "local/com.vrn.mapmanager/foliage").string());
}

TEST_F(ContentCommands, RefusesBadArgumentsAndAMapThatIsGone) {
    const struct {
        const char* name;
        const char* body;
        std::string text;
    } cases[] = {
        {"content_scan", "{}", "invalid args `id` for command `content_scan`: command content_scan missing required key id"},
        {"content_scan", R"({"id":7})", "invalid args `id` for command `content_scan`: invalid type: integer `7`, expected a string"},
        {"content_scan", R"({"id":"gone"})", "That map is no longer in the manager."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body);
        const Answer answer = call(c.name, c.body);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
        EXPECT_EQ(answer.text, c.text);
    }
}

}  // namespace
