/*
 * Sends the base game scan and apply commands as a name and a JSON body, and checks both the
 * answers and what ends up in the map's files. SetUp builds a small game folder, settings that
 * point to it, and a library of two entries for one map; the tests then name a map by its id. A
 * scan lists keys such as fill:OAT and an apply takes those keys back, so a key has to be on offer
 * still when it is applied. An applied change leaves one item in the backup list, and the id of
 * that item is what a revert needs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/content/basegame/basegame.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/settings.hpp"
#include "support/app/appdata.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/game_folder.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const std::string kBaseGameCommandsFillFile = "maps/config/fillTypes.xml";

using test::call;

// Keeps the scan's row order, so comparing with a vector checks the order too. A null scan from a
// failed ok() throws at the const index instead of passing as an empty list.
std::vector<std::string> keys_of(const Json& scan) {
    std::vector<std::string> keys;
    for (const Json& row : scan["choices"]) keys.push_back(row["key"]);
    return keys;
}

// A map whose own fill types differ from the fake game's in BARLEY's price and OAT's weight, in
// the library twice: as the folder "valley" and zipped as "zipped". Its map XML names the mapEU
// folder once.
class BaseGameCommands : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it, and members are
    // initialised in declaration order.
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Valley";
    fs::path zip = tmp / "mods/FS25_Zipped.zip";

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; a refused
    // call is reported and gives a null Json.
    Json ok(std::string_view name, std::string_view body) {
        const Answer answer = call(name, body);
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << name << " " << body << ": " << answer.text;
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
    }

    void SetUp() override {
        test::GameFolder game = test::sample_game_folder();
        game.fill_types = test::game_fill_type("BARLEY", "0.30") + test::game_fill_type("OAT", "0.45");
        test::write_game_folder(tmp / "game", game);
        Settings settings;
        settings.game_dir = (tmp / "game").string();
        ASSERT_TRUE(save_settings(settings, app_data_dir().value()));

        test::ContentMap map;
        std::string oat = test::game_fill_type("OAT", "0.45");
        // The 4 is the length of "0.78". If the helper's text had no such weight, find would give
        // npos and replace would throw, so the map cannot silently end up equal to the game.
        oat.replace(oat.find("0.78"), 4, "0.90");
        // BARLEY differs in price, 0.35 against the game's 0.30, which the scan lists as
        // price:BARLEY. OAT has the same price but another weight and is listed as fill:OAT.
        map.fill_types = test::game_fill_type("BARLEY", "0.35") + oat;
        map.map_xml_extra = "    <environment filename=\"$data/maps/mapEU/config/environment.xml\"/>\n";
        test::write_content_map(map_dir, map);
        zip_folder(map_dir, zip);
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("valley", map_dir, "folder"),
                                                                 test::lib_entry("zipped", zip, "zip")}));
    }

    // Entry names are relative to the map folder with forward slashes, as zip entries need.
    // Folders get no entry of their own, and the order follows the directory walk, which is
    // unspecified.
    static void zip_folder(const fs::path& dir, const fs::path& zip) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file())
                entries.emplace_back(fs::relative(e.path(), dir).generic_string(), test::read_bytes(e.path()));
        }
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, entries);
    }

    std::string zipped_fills() { return read_zip_entry(zip, kBaseGameCommandsFillFile).value().value_or(""); }
};

TEST_F(BaseGameCommands, ScanComparesWithTheGivenBaseMapOrTheOneTheMapNames) {
    const Json named = ok("basegame_scan", R"({"id":"valley","baseMap":null})");
    EXPECT_EQ(named["base_map"], "mapEU");
    EXPECT_EQ(keys_of(named), (std::vector<std::string>{"price:BARLEY", "fill:OAT"}));
    EXPECT_EQ(named["problem"], nullptr);
    EXPECT_EQ(ok("basegame_scan", R"({"id":"valley","baseMap":"mapAS"})")["base_map"], "mapAS");
    // The j delimiter is needed because the body itself contains a closing bracket followed by a
    // quote, which would end a plain raw string. The map's display name gives the same base map as
    // its id.
    EXPECT_EQ(ok("basegame_scan", R"j({"id":"valley","baseMap":"Zielonka (EU)"})j")["base_map"], "mapEU");
    EXPECT_EQ(ok("basegame_scan", R"({"id":"valley"})")["base_map"], "mapEU");

    const Answer gone = call("basegame_scan", R"({"id":"nowhere","baseMap":null})");
    EXPECT_EQ(gone.kind, Answer::Kind::Rejected);
    EXPECT_EQ(gone.text, "That map is no longer in the manager.");
}

TEST_F(BaseGameCommands, ScanWithoutTheGameSaysWhy) {
    // Overwrites the settings from SetUp with default ones. The scan still answers Ok and carries
    // the reason in its problem field.
    ASSERT_TRUE(save_settings(Settings{}, app_data_dir().value()));
    const Json scan = ok("basegame_scan", R"({"id":"valley","baseMap":"mapUS"})");
    EXPECT_TRUE(scan["choices"].empty());
    EXPECT_EQ(scan["problem"], std::string(kNoGameFolderProblem));
    EXPECT_EQ(scan["never"].size(), 5u);
}

TEST_F(BaseGameCommands, ApplyChangesAFolderMapInPlaceWithABackup) {
    const Json applied = ok("basegame_apply", R"({"id":"valley","baseMap":"mapEU","keys":["fill:OAT"]})");
    // Comparing the dumped text also checks the order of the fields, which ordered_json keeps.
    EXPECT_EQ(applied.dump(),
              R"({"done":["Oat: the game's fill type"],"files":["maps/config/fillTypes.xml"],"notes":[]})");
    EXPECT_EQ(keys_of(ok("basegame_scan", R"({"id":"valley","baseMap":null})")),
              std::vector<std::string>{"price:BARLEY"});

    const Json backups = ok("backups_list", R"({"id":"valley"})");
    ASSERT_EQ(backups["items"].size(), 1u) << backups.dump();
    EXPECT_EQ(backups["items"][0]["action"], "Use the base game's settings");
}

// The request mixes a key on offer, fill:OAT, with one that is not, since BARLEY is listed by
// price. One bad key refuses the whole request, so OAT stays as it was too.
TEST_F(BaseGameCommands, ARefusedApplyChangesNothingAndKeepsNoBackup) {
    const std::string before = test::read_bytes(map_dir / kBaseGameCommandsFillFile);
    const Answer refused =
        call("basegame_apply", R"({"id":"valley","baseMap":null,"keys":["fill:OAT","fill:BARLEY"]})");
    EXPECT_EQ(refused.kind, Answer::Kind::Rejected);
    EXPECT_EQ(refused.text, "fill:BARLEY is no longer something the map changes; read the list again.");
    EXPECT_EQ(test::read_bytes(map_dir / kBaseGameCommandsFillFile), before);
    EXPECT_TRUE(ok("backups_list", R"({"id":"valley"})")["items"].empty());
}

TEST_F(BaseGameCommands, ApplyToAZippedMapIsCommittedAndRevertsThroughTheBackup) {
    const std::string before = zipped_fills();
    const std::string map_xml = read_zip_entry(zip, "maps/map.xml").value().value_or("");
    const Json applied = ok("basegame_apply", R"({"id":"zipped","baseMap":null,"keys":["fill:OAT","price:BARLEY"]})");
    EXPECT_EQ(applied["files"], Json::parse(R"(["maps/config/fillTypes.xml"])"));
    const std::string after = zipped_fills();
    // Taking the game's setting removes the map's own entry rather than rewriting its numbers, so
    // neither name is left in the file.
    EXPECT_EQ(after.find("name=\"OAT\""), std::string::npos);
    EXPECT_EQ(after.find("name=\"BARLEY\""), std::string::npos);
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value().value_or(""), map_xml);

    const Json backups = ok("backups_list", R"({"id":"zipped"})");
    ASSERT_EQ(backups["items"].size(), 1u) << backups.dump();
    const std::string backup_id = backups["items"][0]["id"];
    ok("backup_revert", Json{{"id", "zipped"}, {"backupId", backup_id}}.dump());
    EXPECT_EQ(zipped_fills(), before);
}

}  // namespace
