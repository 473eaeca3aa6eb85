/*
 * Runs content_remove on a small map held in the library both as a folder and as a zip, and checks
 * the answer, the map's files and the change history. Comparing the whole file tree before and
 * after shows that a preview, a refusal, a failed deletion and a revert leave the bytes unchanged.
 * The last two tests need no map: they check the titles that commands give to their changes in the
 * history.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "app/commands/audit.hpp"
#include "app/commands/contentremove.hpp"
#include "app/commands/farms.hpp"
#include "app/commands/mods.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/removal/removal_map.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Serves both as a path below the map folder and as an entry name in the zip, hence the forward
// slashes and no leading one.
const std::string kStoreList = "maps/config/storeItems.xml";
// JSON text, not a plain key: body() puts it into the request as it stands.
const std::string kShedKey = R"(["store:shed"])";

using test::call;

// Maps each file's path relative to dir to its bytes, so two trees can be compared with one ==.
// Paths use forward slashes on every platform, which lets them double as zip entry names.
// Directories are not recorded, only the regular files in them.
std::map<std::string, std::string> tree_bytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), dir).generic_string()] = test::read_bytes(entry.path());
    }
    return out;
}

// The removal map in the library twice: as the folder "valley" and zipped as "zipped".
class ContentRemoveCommand : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Valley";
    fs::path zip = tmp / "mods/FS25_Zipped.zip";

    // The folder has to be written first, since the zip is packed from what is read back out of
    // it. Both library entries therefore start with the same content.
    void SetUp() override {
        test::write_removal_map(map_dir);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [path, bytes] : tree_bytes(map_dir)) entries.emplace_back(path, bytes);
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, entries);
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("valley", map_dir, "folder"),
                                                                 test::lib_entry("zipped", zip, "zip")}));
    }

    // Returns null instead of parsing when the command was refused, as the answer's text is then a
    // message and not JSON.
    Json ok(std::string_view body) {
        const Answer answer = call("content_remove", body);
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << body << ": " << answer.text;
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
    }
    // Reads the history through the same command interface as the removal, and hands back just the
    // list of items.
    Json backups(std::string_view id) {
        const Answer answer = call("backups_list", Json{{"id", id}}.dump());
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text)["items"] : Json();
    }
    // Doubled braces stand for literal ones in the format string. With "valley", kShedKey and true
    // this gives {"id":"valley","keys":["store:shed"],"along":false,"apply":true}; keys goes in
    // unquoted because it is already a JSON array.
    static std::string body(std::string_view id, std::string_view keys, bool apply) {
        return fmt::format(R"({{"id":"{}","keys":{},"along":false,"apply":{}}})", id, keys, apply);
    }
};

TEST_F(ContentRemoveCommand, ThePreviewWritesNothingAndTheApplicationDoesTheSameWithABackup) {
    const auto before = tree_bytes(map_dir);
    // Not const, because its "applied" field is changed below before the comparison.
    Json preview = ok(body("valley", kShedKey, false));
    EXPECT_EQ(tree_bytes(map_dir), before);
    EXPECT_TRUE(backups("valley").empty());
    EXPECT_FALSE(fs::exists(tmp / "local" / "backups"));

    const Json applied = ok(body("valley", kShedKey, true));
    EXPECT_EQ(applied["applied"], true);
    // This is the one field allowed to differ between preview and application. Once it is set, the
    // dumps must match to the character, including the order of the fields.
    preview["applied"] = true;
    EXPECT_EQ(applied.dump(), preview.dump());
    EXPECT_EQ(applied["map"], "Removal Map");
    EXPECT_FALSE(fs::exists(map_dir / "placeables/shed"));
    // The store list itself stays in the map; just its reference to the removed item has to go.
    EXPECT_EQ(test::read_bytes(map_dir / kStoreList).find("shed.xml"), std::string::npos);

    const Json history = backups("valley");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["action"], "Remove shed from the map");
    ASSERT_EQ(call("backup_revert", Json{{"id", "valley"}, {"backupId", history[0]["id"]}}.dump()).kind,
              Answer::Kind::Ok);
    // The revert has to bring back both the deleted files and the edited store list, byte for
    // byte.
    EXPECT_EQ(tree_bytes(map_dir), before);
}

TEST_F(ContentRemoveCommand, RefusalsAndFailedWritesLeaveTheMapAsItWasAndNoBackup) {
    const auto before = tree_bytes(map_dir);
    // The last request is written out by hand because body() cannot produce a mistyped "along".
    // Its empty text means that the kind of the answer is checked but not the wording.
    const std::pair<std::string, std::string> refusals[] = {
        {body("valley", "[]", true), "Nothing is selected to remove."},
        {body("valley", R"(["store:gone"])", true), "gone is not in this map any more. Reload the map and try again."},
        {body("nowhere", kShedKey, true), "That map is no longer in the manager."},
        {R"({"id":"valley","keys":["store:shed"],"along":"no","apply":true})", ""},
    };
    for (const auto& [request, text] : refusals) {
        const Answer answer = call("content_remove", request);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << request;
        if (!text.empty()) {
            EXPECT_EQ(answer.text, text);
        }
    }

    // The texts are written, then a deletion fails: everything goes back.
    {
        // The fault applies to removals of .dds files alone, so the removal gets partway before it
        // fails. The block ends the fault's lifetime before the tree is read back and the history
        // is listed.
        test::FailingFileOps failing({.where =
                                          [](const test::FileOpCall& call) {
                                              return call.kind == test::FileOpKind::Remove &&
                                                     call.path.extension() == ".dds";
                                          },
                                      .error = std::errc::permission_denied});
        EXPECT_EQ(call("content_remove", body("valley", kShedKey, true)).kind, Answer::Kind::Rejected);
    }
    EXPECT_EQ(tree_bytes(map_dir), before);
    EXPECT_TRUE(backups("valley").empty());
}

TEST_F(ContentRemoveCommand, AZippedMapGetsOnlyTheChangedFilesCommitted) {
    // Two layers are unwrapped here: value() takes the result of reading the zip, and value_or()
    // covers an entry that is not in it.
    const std::string map_xml = read_zip_entry(zip, "maps/map.xml").value().value_or("");
    const Json applied = ok(body("zipped", kShedKey, true));
    EXPECT_EQ(applied["applied"], true);
    EXPECT_EQ(read_zip_entry(zip, kStoreList).value().value_or("").find("shed.xml"), std::string::npos);
    // An empty optional inside a successful read means that the zip is readable and the entry is
    // gone, which differs from a failed read.
    EXPECT_EQ(read_zip_entry(zip, "placeables/shed/shed.xml").value(), std::nullopt);
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value().value_or(""), map_xml);
}

TEST(ContentRemoveTitle, NamesTheOneItemOrCountsThem) {
    // With exactly one key the title uses the part between the first and second colon, so
    // "vehicle:tractor:big" gives "tractor"; a key without a colon is used whole. Any other number
    // of keys, zero included, is given as a count.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"fill:WHEAT"}, "Remove WHEAT from the map"}, {{"vehicle:tractor:big"}, "Remove tractor from the map"},
        {{"plain"}, "Remove plain from the map"},      {{"a:1", "b:2", "c:3"}, "Remove 3 items from the map"},
        {{}, "Remove 0 items from the map"},
    };
    for (const auto& [keys, title] : cases) EXPECT_EQ(commands::removal_title(keys), title);
}

// The titles other commands give their changes: a count with its noun in the form the count takes.
TEST(ChangeTitles, CountedNounsTakeTheFormOfTheirCount) {
    const struct {
        // std::function lets plain functions and lambdas share one table. The lambdas fix the kind
        // and the farm number, leaving the count as the one argument that the loop passes.
        std::function<std::string(std::uint64_t)> title;
        std::uint64_t count;
        const char* text;
    } cases[] = {
        {commands::delete_files_title, 1, "Remove 1 unused file"},
        {commands::delete_files_title, 3, "Remove 3 unused files"},
        {commands::map_files_remove_title, 1, "Remove 1 file"},
        {commands::map_files_remove_title, 2, "Remove 2 files"},
        {commands::mods_remove_title, 1, "Remove 1 required mod"},
        {commands::mods_remove_title, 2, "Remove 2 required mods"},
        {commands::mods_declare_title, 1, "List 1 mod as a dependency"},
        {commands::mods_declare_title, 4, "List 4 mods as dependencies"},
        {[](std::uint64_t n) { return commands::farm_set_title(n, "placeables", 2); }, 1,
         "Move 1 default placeable to farm 2"},
        {[](std::uint64_t n) { return commands::farm_set_title(n, "placeables", 2); }, 5,
         "Move 5 default placeables to farm 2"},
        {[](std::uint64_t n) { return commands::farm_set_title(n, "vehicles", 0); }, 1,
         "Move 1 default vehicle to farm 0"},
        {[](std::uint64_t n) { return commands::farm_set_title(n, "handTools", 3); }, 2,
         "Move 2 default handTools to farm 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.title(c.count), c.text);
}

}  // namespace
