/*
 * Sends the content and pack commands by name with JSON bodies, then checks the answers and the
 * files left in the library folder. A fixture writes a sample map into a temporary folder and
 * registers it under the id "valley" before each test, so a test starts with a known map and no
 * saved pack. Saving turns the map's items into a pack, and later scans and listings are read
 * against that pack. Steps inside a test therefore build on each other, and their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/error.hpp"
#include "support/app/appdata.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using test::call;

// Takes its argument by value, so the sort works on a copy. Comparing sorted lists keeps the tests
// independent of the order in which an answer lists its keys.
std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::ranges::sort(keys);
    return keys;
}

class ContentCommands : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Built from tmp, so it has to be declared after it; members are destroyed in reverse, which
    // ends this one before the temporary folder goes.
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Valley";
    // Only a path: nothing creates the folder here, so the tests can check that a refused or
    // read-only command did not create it either.
    fs::path library = tmp / "local/com.vrn.mapmanager/foliage";

    // A refused command is recorded as a failure but does not end the test. The null value
    // returned then avoids parsing an error text as JSON.
    Json ok(std::string_view name, std::string_view body) {
        const Answer answer = call(name, body);
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << name << " " << body << ": " << answer.text;
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
    }

    void SetUp() override {
        test::write_content_map(map_dir, test::sample_content_map());
        // Requests name the map by the id "valley", while its pack takes the folder name
        // FS25_Valley, so the two cannot be swapped in the tests below.
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("valley", map_dir, "folder")}));
    }
};

TEST_F(ContentCommands, ContentScanAnswersTheMapsContentAsJson) {
    const Answer answer = call("content_scan", R"({"id":"valley"})");
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    const Json json = Json::parse(answer.text);
    // ordered_json keeps members in the order of the text, so begin() is the first one written
    // rather than the first by alphabet.
    EXPECT_EQ(json.begin().key(), "pack_id");
    EXPECT_EQ(json["pack_id"], "FS25_Valley");
    EXPECT_FALSE(json["items"].empty());
    // Nothing is saved yet, so all items count as unsaved and the time of saving is null.
    EXPECT_EQ(json["unsaved"], json["items"].size());
    EXPECT_TRUE(json["saved"].is_null());
    EXPECT_EQ(json["library_dir"], path_display(tmp / "local" / "com.vrn.mapmanager" / "foliage"));
}

TEST_F(ContentCommands, RefusesBadArgumentsAndAMapThatIsGone) {
    // Covers three stages of refusal: a missing or mistyped argument, a map id that is not in the
    // library, and a pack id. "a.b" is refused for its form, while "FS25_Valley" is well formed
    // but has no pack yet.
    const struct {
        const char* name;
        const char* body;
        std::string text;
    } cases[] = {
        {"content_scan", "{}",
         "invalid args `id` for command `content_scan`: command content_scan missing required key id"},
        {"content_scan", R"({"id":7})",
         "invalid args `id` for command `content_scan`: invalid type: integer `7`, expected a string"},
        {"content_scan", R"({"id":"gone"})", "That map is no longer in the manager."},
        {"content_save", R"({"id":"gone","keys":null})", "That map is no longer in the manager."},
        {"content_save", R"({"id":"valley","keys":"fill:CHEESE"})",
         "invalid args `keys` for command `content_save`: invalid type: string \"fill:CHEESE\", expected a sequence"},
        {"pack_delete", "{}",
         "invalid args `packId` for command `pack_delete`: command pack_delete missing required key packId"},
        {"pack_delete", R"({"packId":"a.b"})", "Invalid library entry."},
        {"pack_delete", R"({"packId":"FS25_Valley"})", "That library entry no longer exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body);
        const Answer answer = call(c.name, c.body);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
        EXPECT_EQ(answer.text, c.text);
    }
    // Refused before the library was reached: nothing was made there.
    EXPECT_FALSE(fs::exists(library));
}

TEST_F(ContentCommands, ContentSaveStoresTheChosenItemsWithWhatTheyNeed) {
    const Json scan = ok("content_save", R"({"id":"valley","keys":["fill:CHEESE"]})");
    // The cheese needs its pallet; the rest of the map is left out.
    const std::vector<std::string> saved = {"fill:CHEESE", "vehicle:cheesePallet"};
    // One key was asked for and two are stored, because the dependency is added to the choice.
    EXPECT_EQ(sorted(scan["known"].get<std::vector<std::string>>()), saved);
    EXPECT_EQ(sorted(scan["skipped"].get<std::vector<std::string>>()),
              (std::vector<std::string>{"fill:ELDERBERRY", "fill:MILKPOWDER", "store:press", "store:silo"}));
    // Items left out on purpose are listed as skipped and do not count as unsaved: four are
    // skipped here, yet the count is 0.
    EXPECT_EQ(scan["unsaved"], 0);
    EXPECT_TRUE(scan["saved"].is_string());
    ASSERT_EQ(scan["packs"].size(), 1u);
    EXPECT_EQ(scan["packs"][0]["id"], "FS25_Valley");
    EXPECT_EQ(scan["packs"][0]["created"], scan["saved"]);
    EXPECT_EQ(test::read_bytes(library / "FS25_Valley/files/items/cheesePallet/cheesePallet.xml"),
              test::read_bytes(map_dir / "items/cheesePallet/cheesePallet.xml"));
    EXPECT_EQ(test::read_bytes(library / "FS25_Valley/files/maps/fillTypes/hud_cheese.dds"), "cheese-hud");
    EXPECT_FALSE(fs::exists(library / "FS25_Valley/files/items/silo"));
}

TEST_F(ContentCommands, ContentSaveWithoutAChoiceSavesEveryItemAndAnEmptyChoiceNothing) {
    // A missing list and a null one both mean everything. The second round saves over the pack of
    // the first and must give the same result.
    for (std::string_view body : {R"({"id":"valley"})", R"({"id":"valley","keys":null})"}) {
        SCOPED_TRACE(body);
        const Json scan = ok("content_save", body);
        EXPECT_EQ(scan["known"].size(), scan["items"].size());
        EXPECT_TRUE(scan["skipped"].empty());
        EXPECT_EQ(scan["unsaved"], 0);
    }
    const Answer none = call("content_save", R"({"id":"valley","keys":[]})");
    EXPECT_EQ(none.kind, Answer::Kind::Rejected);
    EXPECT_EQ(none.text, "Nothing to save: this map adds nothing on top of the base game, or nothing was selected.");
    // The refused save must leave the earlier pack alone. Had it stored an empty choice, the items
    // would now show up as skipped.
    EXPECT_TRUE(ok("content_scan", R"({"id":"valley"})")["skipped"].empty());
}

TEST_F(ContentCommands, PacksAreListedAndDeleted) {
    EXPECT_EQ(ok("packs_list", "{}"), Json::array());
    EXPECT_FALSE(fs::exists(library));
    ok("content_save", R"({"id":"valley"})");
    // JSON cut off after its first character. Such a pack must still be listed under its folder
    // name, so that it can be deleted.
    test::write_bytes(library / "Broken/pack.json", "{");

    const Json listed = ok("packs_list", "{}");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "Broken");
    EXPECT_EQ(listed[1]["id"], "FS25_Valley");
    EXPECT_EQ(listed[1]["title"], "Content Map");

    // Deleting answers with the packs that remain, which spares the caller a second listing.
    const Json remaining = ok("pack_delete", R"({"packId":"FS25_Valley"})");
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0]["id"], "Broken");
    EXPECT_FALSE(fs::exists(library / "FS25_Valley"));
    EXPECT_EQ(ok("pack_delete", R"({"packId":"Broken"})"), Json::array());
    // With the pack gone the scan reports the map as never saved again.
    EXPECT_EQ(ok("content_scan", R"({"id":"valley"})")["saved"], nullptr);
}

}  // namespace
