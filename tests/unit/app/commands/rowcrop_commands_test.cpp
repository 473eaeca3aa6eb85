/*
 * Sends the row crop commands by name with JSON text and checks the JSON or the refusal that comes
 * back. The fixture writes a folder map with two crops and lists it as "rows", so no zip or
 * working copy is prepared. Status answers are compared as exact text, while the tests that apply
 * changes also ask backups_list whether a backup was made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/world/row_crop_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test::call;

// A generated folder map in the library as "rows".
class RowcropCommand : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Built from tmp, so it must stay below it. It moves the data folder before SetUp saves the
    // library there.
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Rows";

    void SetUp() override {
        test::RowcropMapSpec spec;
        spec.crops = {{"maize", "foliage/maize/maize.xml", test::rowcrop_foliage_xml("maize")},
                      {"grass", "foliage/grass/grass.xml", test::rowcrop_foliage_xml("grass")}};
        test::write_rowcrop_map(map_dir, spec);
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("rows", map_dir, "folder")}));
    }
    // Counts backups through the public command. If the listing itself is refused the result is
    // 99, so a failure cannot pass for the expected 0.
    std::size_t backup_count() {
        const Answer answer = call("backups_list", Json{{"id", "rows"}}.dump());
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text)["items"].size() : 99;
    }
};

TEST_F(RowcropCommand, TheStatusIsWrittenWithEveryKeyInOrder) {
    const Answer answer = call("rowcrop_status", R"({"id":"rows"})");
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    const Json status = Json::parse(answer.text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"map_size", "enabled", "crops", "grids", "dimension", "standard_dimension",
                                        "row_crop_dimension", "game_dir", "notes", "narrow_rows_note"}));
    // dump() fixes the key order, the nulls and the number format at once. The spacing and the tag
    // are null because no rows have been set up for maize yet.
    EXPECT_EQ(status["crops"][0].dump(),
              R"({"name":"maize","xml":"maps/foliage/maize/maize.xml","source":"map","tag":null,"spacing_width":null,)"
              R"("spacing_length":null,"plant_separation":"0.12 0.12","suggested":0.75,"restorable":false,)"
              R"("copy_bytes":null,"copied_from":null})");
    // The size is taken from the generated file, so the check does not depend on how large the
    // generator makes it.
    EXPECT_EQ(status["grids"][0].dump(),
              R"({"role":"fruits","name":"Fruit density map","path":"maps/data/densityMap_fruits.gdm","kind":"gdm",)"
              R"("source":"map","dimension":1024,"size":)" +
                  std::to_string(fs::file_size(map_dir / "maps/data/densityMap_fruits.gdm")) + "}");
    EXPECT_EQ(status["notes"], Json::array());
}

// These requests fail while the arguments are being decoded. The last one is the positional form
// with one value too many: four, where [false,[],null] in the next test is accepted with three.
TEST_F(RowcropCommand, ARequestThatCannotBeReadOpensNoBackup) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"crops":[]})", "missing field `enable`"},
        {R"({"enable":true,"dimension":-1})", "invalid"},
        {R"({"enable":true,"dimension":4096.5})", "invalid type"},
        {R"({"enable":true,"crops":[{"name":"maize"}]})", "missing field `spacing`"},
        {R"({"enable":true,"crops":[{"name":"maize","spacing":"1"}]})", "invalid type"},
        {R"([true,[],null,4])", "invalid length"},
    };
    for (const auto& [request, reason] : cases) {
        // The request is pasted in as raw text so that wrong types and missing fields reach the
        // decoder unchanged.
        const Answer answer = call("rowcrop_apply", R"({"id":"rows","request":)" + request + "}");
        ASSERT_EQ(answer.kind, Answer::Kind::Rejected) << request;
        EXPECT_TRUE(answer.text.starts_with("invalid args `request` for command `rowcrop_apply`: ")) << answer.text;
        EXPECT_NE(answer.text.find(reason), std::string::npos) << answer.text;
    }
    // Counted once after all the cases, so a backup left by any one of them shows up.
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(RowcropCommand, TheChangeIsBackedUpUnderItsTitleAndARefusalLeavesNoBackup) {
    // This request is well formed but changes nothing, so the refusal comes from the command
    // itself and not from the decoder.
    const Answer nothing = call("rowcrop_apply", R"({"id":"rows","request":[false,[],null]})");
    ASSERT_EQ(nothing.kind, Answer::Kind::Rejected);
    EXPECT_EQ(nothing.text,
              "No crop of this map is set up for rows, and the resolution stays the same: there is nothing to change.");
    EXPECT_EQ(backup_count(), 0u);

    // A spacing of 1 must come back as "rows 1 m apart" in the result. grass is not named in the
    // request and gets no line in "done".
    const Answer added =
        call("rowcrop_apply", R"({"id":"rows","request":{"enable":true,"crops":[{"name":"maize","spacing":1}]}})");
    ASSERT_EQ(added.kind, Answer::Kind::Ok) << added.text;
    const Json result = Json::parse(added.text);
    EXPECT_EQ(result["done"], Json::array({"maize: rows 1 m apart (maps/foliage/maize/maize.xml)"}));
    EXPECT_TRUE(result["warning"].is_null());
    const Json items = Json::parse(call("backups_list", Json{{"id", "rows"}}.dump()).text)["items"];
    ASSERT_EQ(items.size(), 1u);
    // Searches the whole item for the title, so the test does not depend on which field holds it.
    EXPECT_NE(items[0].dump().find("Add row crop system"), std::string::npos) << items[0].dump();

    EXPECT_EQ(call("rowcrop_status", R"({"id":"gone"})").text, "That map is no longer in the manager.");
}

}  // namespace
}  // namespace vrn
