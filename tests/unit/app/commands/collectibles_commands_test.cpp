/*
 * Checks the commands that place a collectible and that name a map's list file, by sending JSON
 * requests to the dispatcher and reading the files back. One set of files is written both as a
 * folder and as a zip, and each test picks its copy by library id. Placing touches two files
 * together, the i3d and the list, so the tests look at both, or at neither having changed. The
 * last test makes one file operation fail to show how a finished change is told from a broken one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "core/store/changemark.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/world/collectible_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Returns the Answer whatever its kind, so the same helper serves tests that expect a refusal.
Answer call_collectibles(std::string_view name, const Json& body) {
    const std::string text = body.dump();  // the call only views it
    Call c;
    c.name = name;
    c.body = text;
    return dispatch_command(c);
}

// The order matters: a test below replaces the entry at index 1, maps/map.xml, by its position.
const std::vector<std::pair<std::string, std::string>> kBall07Files = {
    {"modDesc.xml",
     "<modDesc descVersion=\"92\"><maps><map id=\"MapA\" configFilename=\"maps/map.xml\"/></maps></modDesc>\n"},
    {"maps/map.xml",
     "<map width=\"40\" height=\"40\">\n    <filename>maps/map.i3d</filename>\n"
     "    <collectibles filename=\"maps/config/collectibles.xml\" />\n</map>\n"},
    {"maps/map.i3d", test::ball07_i3d()},
    {"maps/config/collectibles.xml", test::ball07_list()},
};

// The ball07 map in the library as the folder "folder" and zipped as "zipped" (no terrain in
// either: the copy keeps the template's height in the world).
class CollectiblesCommand : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Collect";
    fs::path zip = tmp / "mods/FS25_Zipped.zip";

    void SetUp() override {
        for (const auto& [rel, text] : kBall07Files) test::write_bytes(map_dir / rel, text);
        fs::create_directories(zip.parent_path());
        // The folder and the zip are filled from the same list, so both copies start with equal
        // contents.
        test::make_zip(zip, kBall07Files);
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("folder", map_dir, "folder"),
                                                                 test::lib_entry("zipped", zip, "zip")}));
    }

    // The reward is a Json value so that a test can pass null, a whole number or a number of the
    // wrong kind. The nested pairs of braces become objects, with req inside the body.
    static Json place_body(std::string_view id, Json reward = nullptr) {
        return Json{
            {"id", id},
            {"req",
             {{"template", "ball07"}, {"name", "ball08"}, {"group", "g1"}, {"reward", reward}, {"x", 0}, {"z", 5}}}};
    }
};

TEST_F(CollectiblesCommand, PlacingOnAZippedMapCommitsTheI3dAndTheList) {
    const Answer answer = call_collectibles("collectibles_place", place_body("zipped"));
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    const Json report = Json::parse(answer.text);
    // Array comparison is by position, so the list file is expected before the i3d.
    EXPECT_EQ(report["changed_files"], Json::parse(R"(["maps/config/collectibles.xml","maps/map.i3d"])"));
    // The request asks for x 0 and z 5, and the node is written with x -10 and z 5: the
    // translation is not a plain copy of the request. The height comes from the template.
    EXPECT_NE(read_zip_entry(zip, "maps/map.i3d")
                  .value()
                  .value_or("")
                  .find("<TransformGroup name=\"ball08\" translation=\"-10 115 5\" nodeId=\"61\">"),
              std::string::npos);
    EXPECT_NE(read_zip_entry(zip, "maps/config/collectibles.xml").value().value_or("").find("name=\"ball08\""),
              std::string::npos);
}

TEST_F(CollectiblesCommand, AZippedMapsUnnamedListIsNamedInItsMapXmlAndKeptAsItIs) {
    const std::string map_xml = "<map width=\"40\" height=\"40\">\n    <filename>maps/map.i3d</filename>\n</map>\n";
    std::vector<std::pair<std::string, std::string>> files = kBall07Files;
    // Takes the collectibles line out of map.xml while the list file stays in the zip, which is
    // the state the command is meant for.
    files[1].second = map_xml;
    // The zip from SetUp is removed and built again at the same path, so the library entry still
    // points to it.
    fs::remove(zip);
    test::make_zip(zip, files);
    const Json listed = Json::parse(call_collectibles("collectibles_list", Json{{"id", "zipped"}}).text);
    EXPECT_EQ(listed["kind"], "none");
    // The list reports no collectibles in use but names the file it found, so that the next
    // command can take it without being given a path.
    EXPECT_EQ(listed["unnamed_file"], "maps/config/collectibles.xml");

    const Answer answer = call_collectibles("collectibles_use_file", Json{{"id", "zipped"}});
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    EXPECT_EQ(Json::parse(answer.text)["changed_files"], Json::parse(R"(["maps/map.xml"])"));
    // The new line goes in after the filename line, with the same indent, and the result equals
    // the map.xml of kBall07Files.
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value().value_or(""),
              "<map width=\"40\" height=\"40\">\n    <filename>maps/map.i3d</filename>\n"
              "    <collectibles filename=\"maps/config/collectibles.xml\" />\n</map>\n");
    EXPECT_EQ(read_zip_entry(zip, "maps/config/collectibles.xml").value().value_or(""), test::ball07_list());
    const Json after = Json::parse(call_collectibles("collectibles_list", Json{{"id", "zipped"}}).text);
    EXPECT_EQ(after["kind"], "map");
    EXPECT_EQ(after["items"].size(), 1u);
    EXPECT_TRUE(after["unnamed_file"].is_null());
}

TEST_F(CollectiblesCommand, ARequestThatDoesNotReadIsRefusedBeforeAnythingRuns) {
    // 5.0 is written to the body as a floating-point number, and the request is refused; the whole
    // number 10 in the next test is accepted.
    const Answer answer = call_collectibles("collectibles_place", place_body("folder", 5.0));
    EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.i3d"), test::ball07_i3d());
}

TEST_F(CollectiblesCommand, AMarkThatCannotBeRemovedLeavesThePlacementMadeAndListed) {
    // Declared outside the block so that the answer outlives the failing file operations, which
    // must be gone before the later calls run.
    Answer answer;
    {
        // The change's mark is removed last, once every file is written.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove, fs::path(change_mark_name))});
        answer = call_collectibles("collectibles_place", place_body("folder", 10));
    }
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    // The leftover mark is not reported to the caller: the answer is Ok and has no warnings.
    EXPECT_TRUE(Json::parse(answer.text)["warnings"].empty()) << answer.text;
    EXPECT_NE(
        test::read_bytes(map_dir / "maps/config/collectibles.xml")
            .find(
                "<collectible name=\"ball08\" group=\"g1\" dialogTitle=\"Found\" dialogText=\"A ball\" moneyReward=\"10\" />"),
        std::string::npos);
    const fs::path backups = app_data_dir().value() / "backups" / "folder";
    EXPECT_EQ(list_backups(backups).size(), 1u);
    EXPECT_TRUE(fs::exists(change_mark_path(backups))) << "left as finished";
    // The next command's look-up tidies it away and keeps the change.
    EXPECT_EQ(call_collectibles("open_map", Json{{"id", "folder"}}).kind, Answer::Kind::Ok);
    EXPECT_FALSE(fs::exists(change_mark_path(backups)));
    // The count stays at one, so the tidying neither rolled the placement back nor dropped its
    // backup.
    EXPECT_EQ(list_backups(backups).size(), 1u);
}

}  // namespace
