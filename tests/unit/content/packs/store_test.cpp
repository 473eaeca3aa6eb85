/*
 * Checks how a pack is loaded from and saved to pack.json in a folder named by its id, and how
 * such an id is made from a free-form name. The disk tests use a temporary folder as the library
 * root, put files there directly or through save_pack_json, and read them back. Refusals are told
 * apart by their exact message: a bad id, an absent pack and a damaged file each give a different
 * text.
 */
#include "core/content/packs/store.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/content/packs/json.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

// The id is taken unchecked, so a test can also build a pack that must be refused.
Pack small_pack(std::string id) {
    Pack pack;
    pack.id = std::move(id);
    pack.title = "Small";
    Item item;
    item.key = "fill:A";
    item.kind = "fill";
    item.name = "A";
    pack.items.push_back(item);
    return pack;
}

TEST(LoadPack, IdsThatCannotNameAFolderAreRefusedBeforeTheDisk) {
    TempDir dir;
    // A pack in the root itself must stay out of reach of every refused id.
    dir.write("pack.json", serialize_pack(small_pack("root")));
    // Joined to the root, "" and "." would both reach the pack.json written above, so this message
    // shows that the id itself was turned down.
    for (std::string_view id : {"", ".", "..", "a.b", "a/b", "/", "a\\b", "\\"}) {
        auto pack = load_pack(dir.path(), id);
        ASSERT_FALSE(pack) << id;
        EXPECT_EQ(pack.error().message(), "Invalid library entry.") << id;
    }
    // A folder name with a letter outside ASCII loads, although sanitize_name would replace that
    // letter with an underscore.
    dir.write("Färm_1/pack.json", serialize_pack(small_pack("Färm_1")));
    EXPECT_TRUE(load_pack(dir.path(), "Färm_1"));
}

TEST(LoadPack, MissingPacksAndDamagedFiles) {
    TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    // Here pack.json is itself a folder, which counts as a missing pack just like an absent file.
    std::filesystem::create_directories(dir / "folder/pack.json");
    for (std::string_view id : {"empty", "nothing", "folder"}) {
        auto pack = load_pack(dir.path(), id);
        ASSERT_FALSE(pack) << id;
        EXPECT_EQ(pack.error().message(), "That library entry no longer exists.") << id;
    }

    const std::string good = serialize_pack(small_pack("p"));
    dir.write("spaces/pack.json", good + "\n   ");
    EXPECT_TRUE(load_pack(dir.path(), "spaces"));

    // Only whitespace may follow the JSON value. With N line breaks in the good text, its last
    // line is N + 1, so the stray value after one more break starts on line N + 2, column 1.
    dir.write("second/pack.json", good + "\n{}");
    dir.write("bom/pack.json", "\xEF\xBB\xBF" + good);
    const std::filesystem::path root = dir.path();
    const std::string second_end = std::to_string(good.size() - good.rfind('\n'));
    const struct {
        std::string_view id;
        std::string message;
    } damaged[] = {
        {"second", path_display(root / "second" / "pack.json") + ": trailing characters at line " +
                       std::to_string(std::count(good.begin(), good.end(), '\n') + 2) + " column 1"},
        {"bom",
         path_display(root / "bom" / "pack.json") + ": a byte-order mark before the JSON value at line 1 column 1"},
    };
    for (const auto& d : damaged) {
        auto pack = load_pack(root, d.id);
        ASSERT_FALSE(pack) << d.id;
        EXPECT_EQ(pack.error().message(), d.message);
    }
}

TEST(LoadPack, APackIsAlwaysNamedByItsFolder) {
    TempDir dir;
    dir.write("mine/pack.json", serialize_pack(small_pack("other")));
    auto pack = load_pack(dir.path(), "mine");
    ASSERT_TRUE(pack) << pack.error().message();
    EXPECT_EQ(pack->id, "mine");
    EXPECT_EQ(pack->title, "Small");
}

TEST(SavePackJson, WritesThroughATemporaryFileAndRefusesBadIds) {
    TempDir dir;
    const Pack pack = small_pack("My_Map");
    ASSERT_TRUE(save_pack_json(dir.path(), pack));
    EXPECT_EQ(dir.read("My_Map/pack.json"), serialize_pack(pack));
    auto back = load_pack(dir.path(), "My_Map");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pack);

    // The one write goes through the atomic writer; a failed write leaves the old file whole.
    {
        test::FailingFileOps failing(
            {.where = test::calls_of(test::FileOpKind::WriteFile), .error = std::errc::no_space_on_device});
        Pack changed = pack;
        changed.title = "Changed";
        EXPECT_FALSE(save_pack_json(dir.path(), changed));
        EXPECT_EQ(failing.steps(), 1u);
    }
    EXPECT_EQ(dir.read("My_Map/pack.json"), serialize_pack(pack));

    for (std::string_view id : {"", "..", "a/b"}) {
        Pack bad = small_pack(std::string(id));
        auto saved = save_pack_json(dir.path(), bad);
        ASSERT_FALSE(saved) << id;
        EXPECT_EQ(saved.error().message(), "Invalid library entry.");
    }
    // An empty id joined to the root would have put the file right here.
    EXPECT_FALSE(std::filesystem::exists(dir / "pack.json"));
}

// A replaced character gives one underscore, even when it takes several UTF-8 bytes, and
// underscores at both ends are cut. "My Map (2)" becomes "My_Map__2_" and then "My_Map__2"; a name
// with nothing to keep ends up empty.
TEST(SanitizeName, KeepsLettersDigitsHyphensAndUnderscores) {
    const struct {
        std::string_view name;
        std::string_view id;
    } cases[] = {
        {"My Map (2)", "My_Map__2"},
        {"FS25_Map-v1", "FS25_Map-v1"},
        {"__a__", "a"},
        {"Föhr", "F_hr"},
        {"日本", ""},
        {"()", ""},
        {"a.b", "a_b"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_name(c.name), c.id) << c.name;

    EXPECT_EQ(pack_id_for_name("My Map (2)").value(), "My_Map__2");
    // The empty string that sanitize_name gives for such a name becomes an error here, because
    // load and save both refuse an empty id.
    auto empty = pack_id_for_name("(日本)");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(),
              "The name \"(日本)\" has no letters or digits to name a library entry; rename the map's file or folder "
              "first.");
}

}  // namespace
}  // namespace vrn
