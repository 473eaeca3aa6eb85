/*
 * Drives the library item commands through the same name and JSON body that the bridge receives,
 * and checks the JSON or the error text that comes back. Each test starts with two packs saved on
 * disk, and the commands find them because the local app data folder is redirected into a temp
 * folder. The helpers ok and refused split the calls by expected outcome. Changes go to the pack
 * folders themselves, so some tests also look at the disk after the answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/content/packs/store.hpp"
#include "support/app/appdata.hpp"
#include "support/content/edited_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using test::call;

// Keeps the order of the answer, so comparisons with it check the sorting of the packs too. Every
// entry must hold a string under "id".
std::vector<std::string> pack_ids(const Json& packs) {
    std::vector<std::string> ids;
    for (const Json& pack : packs) ids.push_back(pack["id"]);
    return ids;
}

// A library of two packs: "Valley" with a fill type and a mill with its picture, "Hills" with one
// fill type.
class LibraryItemCommands : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    // Must be the folder the commands themselves work out from local app data, or they would see
    // no packs at all.
    fs::path library = tmp / "local/com.vrn.mapmanager/foliage";

    // Runs before each test, so deletions in one do not reach another. Later checks rest on these
    // values: the mill XML is 12 bytes long, the picture is 64 by 32, and Hills has a single item
    // while Valley has two.
    void SetUp() override {
        Item flour =
            test::fill_definition_item("FLOUR", R"(<fillType name="FLOUR"><economy pricePerLiter="1"/></fillType>)");
        Item mill = test::saved_store_item("mill", "mill/mill.xml", {"mill/store_mill.png"});
        test::write_saved_pack(
            library / "Valley", test::saved_pack("Valley", "Valley", {flour, mill}),
            {{"mill/mill.xml", "<placeable/>"}, {"mill/store_mill.png", test::make_png(64, 32, {1, 2, 3, 255})}});
        test::write_saved_pack(library / "Hills", test::saved_pack("Hills", "Hills", {test::saved_fill_item("OATS")}));
    }

    // On a refusal the text is an error message and not JSON, so it is not parsed. The failure is
    // recorded with that text and a null value is returned.
    Json ok(std::string_view name, std::string_view body) {
        const Answer answer = call(name, body);
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << name << " " << body << ": " << answer.text;
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
    }

    // Hands back the error text even if the call wrongly succeeded; the caller's comparison then
    // shows what was answered instead.
    std::string refused(std::string_view name, std::string_view body) {
        const Answer answer = call(name, body);
        EXPECT_NE(answer.kind, Answer::Kind::Ok) << name << " " << body;
        return answer.text;
    }
};

TEST_F(LibraryItemCommands, LibraryItemAnswersThePageAndRefusesWhatIsGone) {
    const Json page = ok("library_item", R"({"packId":"Valley","key":"store:mill"})");
    // The ordered JSON type keeps keys as they were sent, so this pins pack_id as the first key of
    // the page.
    EXPECT_EQ(page.begin().key(), "pack_id");
    EXPECT_EQ(page["item"]["key"], "store:mill");
    // Files are listed as pairs of path and size in bytes; "<placeable/>" has 12 characters.
    EXPECT_EQ(page["files"][0], Json::parse(R"(["mill/mill.xml", 12])"));

    // The rows tell apart failures that look alike. A pack id with a slash is invalid, while a
    // well-formed id without a pack no longer exists. OATS is a real item, but of Hills, so asking
    // Valley for it fails. The picture path is close to the stored store_mill.png, yet only files
    // listed in the pack are served.
    const struct {
        const char* name;
        const char* body;
        std::string text;
    } cases[] = {
        {"library_item", R"({"packId":"Valley"})",
         "invalid args `key` for command `library_item`: command library_item missing required key key"},
        {"library_item", R"({"packId":"Valley","key":"store:gone"})", "That item is no longer in the library."},
        {"library_item", R"({"packId":"a/b","key":"store:mill"})", "Invalid library entry."},
        {"library_item_save", R"({"packId":"Gone","key":"fill:FLOUR","changes":{}})",
         "That library entry no longer exists."},
        {"library_item_save", R"({"packId":"Valley","key":"fill:FLOUR","changes":{"parts":[["edit:9","<x/>"]]}})",
         "Unknown part edit:9."},
        {"library_item_delete", R"({"packId":"Valley","key":"fill:OATS"})", "That item is no longer in the library."},
        {"library_image", R"({"packId":"Valley","path":"mill/mill.png","size":64})",
         "That picture is not part of the library entry."},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.name, c.body), c.text) << c.name << " " << c.body;
}

// The price goes from 1 to 2.5, and the page answered already shows it in the detail line. The
// category is sent as "bulk" and comes back as "BULK". A null list and the unknown key "other" are
// both accepted without an error.
TEST_F(LibraryItemCommands, LibraryItemSaveReadsTheChangesAndAnswersThePageAsSaved) {
    const Json page = ok("library_item_save", R"({"packId":"Valley","key":"fill:FLOUR","changes":{
        "fields":[["attr|edit:0|economy|pricePerLiter","2.5"]],
        "fill_categories":["bulk"], "fruit_categories":null, "other":1}})");
    EXPECT_TRUE(page["item"]["edited"].get<bool>());
    EXPECT_EQ(page["item"]["detail"], "price 2.5/l");
    EXPECT_EQ(page["fill_categories"], Json::parse(R"(["BULK"])"));
    EXPECT_EQ(page["fill_category_options"], Json::parse(R"(["BULK"])"));

    // A field change is a pair of id and new value, so a list of one is refused. Position 0 means
    // the message starts with this text; the rest of it is left open.
    EXPECT_EQ(refused("library_item_save", R"({"packId":"Valley","key":"fill:FLOUR","changes":{"fields":[["a"]]}})")
                  .find("invalid args `changes`"),
              0u);
}

// Hills holds only OATS, so nothing would be left in it. The answer lists the remaining packs, and
// the folder is gone from disk as well.
TEST_F(LibraryItemCommands, DeletingTheLastItemOfAPackDeletesThePack) {
    const Json packs = ok("library_item_delete", R"({"packId":"Hills","key":"fill:OATS"})");
    EXPECT_EQ(pack_ids(packs), std::vector<std::string>{"Valley"});
    EXPECT_FALSE(fs::exists(library / "Hills"));
}

TEST_F(LibraryItemCommands, DeletingManyReportsEachFailureAndKeepsTheRest) {
    const Json none = ok("library_items_delete", R"({"items":[]})");
    // The packs are copied from the answer itself, so this line checks only the other values and
    // the key order; the packs are checked right below.
    EXPECT_EQ(none.dump(), Json({{"packs", none["packs"]}, {"removed", 0}, {"failed", Json::array()}}).dump());
    EXPECT_EQ(pack_ids(none["packs"]), (std::vector<std::string>{"Hills", "Valley"}));

    // Each item is named twice to show that one failure does not stop the rest. The second FLOUR
    // finds its item gone, but Valley still stands because of the mill. The second OATS finds the
    // whole pack gone, since the first removed its last item. That makes two removed and two
    // failed, in the order asked.
    const Json result = ok("library_items_delete", R"({"items":[
        {"pack_id":"Valley","key":"fill:FLOUR"}, {"pack_id":"Valley","key":"fill:FLOUR"},
        {"pack_id":"Hills","key":"fill:OATS"}, {"pack_id":"Hills","key":"fill:OATS"}]})");
    EXPECT_EQ(result["removed"], 2);
    EXPECT_EQ(result["failed"], Json::parse(R"(["fill:FLOUR: That item is no longer in the library.",
                                                "fill:OATS: That library entry no longer exists."])"));
    EXPECT_EQ(pack_ids(result["packs"]), std::vector<std::string>{"Valley"});
    // Read back from disk: of the two items in Valley only the mill is left.
    EXPECT_EQ(load_pack(library, "Valley").value().items.size(), 1u);
}

// The picture is 64 by 32, so none of these sizes may change it: 0 must not give an empty picture,
// 64 already fits its longer side, and 5000 must not enlarge it.
TEST_F(LibraryItemCommands, LibraryImageAnswersAPictureForAnySize) {
    for (const char* size : {"0", "64", "5000"}) {
        const Json picture =
            ok("library_image", std::string(R"({"packId":"Valley","path":"mill/store_mill.png","size":)") + size + "}");
        EXPECT_EQ(picture["width"], 64) << size;
        EXPECT_EQ(picture["height"], 32) << size;
        EXPECT_TRUE(picture["url"].get<std::string>().starts_with("data:image/png;base64,"));
    }
}

}  // namespace
