/*
 * Checks that delete_pack removes a pack with its leftovers, refuses anything that is not a pack,
 * and copes with file operations that fail. The fixture lays out good, damaged and incomplete
 * folders on disk, and the tests look at the disk and at list_packs or load_pack afterwards.
 * Deleting works in two stages, a rename that takes the pack out of the library and then the
 * removal of the renamed folder, and the last two tests break one stage each.
 */
#include "core/content/packs/folders.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/packs/list.hpp"
#include "core/content/packs/store.hpp"
#include "support/system/fileopfault.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A library with a good pack, a pack whose "pack.json" is damaged, a folder without one and what
// a cut-off save of the good pack left beside it.
class DeletePack : public ::testing::Test {
protected:
    TempDir tmp;
    // The library lies one level below the temporary folder, so there is room beside it for a pack
    // that must stay out of reach.
    fs::path root = tmp / "foliage";

    void SetUp() override {
        test::write_saved_pack(root / "Hills",
                               test::saved_pack("Hills", "Hills", {test::saved_fill_item("OATS", {"a.dds"})}),
                               {{"a.dds", "picture"}});
        test::write_bytes(root / "Hills.replaced/pack.json", serialize_pack(test::saved_pack("Hills", "Old", {})));
        test::write_bytes(root / "Hills.saving/files/b.dds", "half");
        test::write_bytes(root / "Broken/pack.json", "{");
        test::write_bytes(root / "Loose/files/c.dds", "loose");
        // A complete pack outside the library: "../outside" leads to something real, so its
        // refusal cannot come from the target being missing.
        test::write_bytes(tmp / "outside/pack.json", serialize_pack(test::saved_pack("outside", "Outside", {})));
    }
};

TEST_F(DeletePack, RemovesAListedPackWithWhatASaveLeftBesideIt) {
    for (const char* id : {"Hills", "Broken"}) {
        SCOPED_TRACE(id);
        // Broken has a pack.json that cannot be parsed, and it can still be deleted; being listed
        // does not require being loadable.
        ASSERT_TRUE(delete_pack(root, id));
        EXPECT_FALSE(fs::exists(root / id));
    }
    EXPECT_FALSE(fs::exists(root / "Hills.replaced"));
    EXPECT_FALSE(fs::exists(root / "Hills.saving"));
    EXPECT_TRUE(list_packs(root, std::nullopt).empty());
    EXPECT_TRUE(fs::exists(root / "Loose/files/c.dds"));
}

TEST_F(DeletePack, RefusesWhatIsNoPackAndTouchesNothing) {
    // The first five are refused by their form, Hills.saving even though that folder exists. Loose
    // has an acceptable name but no pack.json, so it gets the same answer as a folder that is not
    // there.
    const struct {
        std::string id;
        std::string text;
    } cases[] = {
        {"", "Invalid library entry."},
        {"..", "Invalid library entry."},
        {"Hills.saving", "Invalid library entry."},
        {"../outside", "Invalid library entry."},
        {"..\\outside", "Invalid library entry."},
        {"Loose", "That library entry no longer exists."},
        {"Nothing", "That library entry no longer exists."},
    };
    for (const auto& c : cases) {
        const Status deleted = delete_pack(root, c.id);
        ASSERT_FALSE(deleted) << c.id;
        EXPECT_EQ(deleted.error().message(), c.text) << c.id;
    }
    for (const char* kept : {"foliage/Hills/files/a.dds", "foliage/Hills.saving/files/b.dds",
                             "foliage/Broken/pack.json", "foliage/Loose/files/c.dds", "outside/pack.json"})
        EXPECT_TRUE(fs::exists(tmp / kept)) << kept;
}

TEST_F(DeletePack, AFailedRenameNamesThePackFolderAndLeavesItWhole) {
    // The rename comes before any removal, so when it fails the pack still loads and keeps its
    // files. The message names the pack's own folder, not the rename's target.
    test::FailingFileOps failing(
        {.where = test::calls_of(test::FileOpKind::Rename), .error = std::errc::device_or_resource_busy});
    const Status deleted = delete_pack(root, "Hills");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), (root / "Hills").string() + ": Device or resource busy (os error 16)");
    EXPECT_TRUE(load_pack(root, "Hills"));
    EXPECT_TRUE(fs::exists(root / "Hills/files/a.dds"));
}

// A removal that stops half-way (a file held open elsewhere) must not leave a pack whose
// "pack.json" names files already gone; what it left is cleared by the next delete.
TEST_F(DeletePack, ARemovalCutOffLeavesNoHalfPackAndIsClearedNextTime) {
    {
        FileOps ops = real_file_ops();
        // Deletes one file and then reports failure, as an interrupted removal would. The other
        // operations stay real, so the rename before it succeeds.
        ops.remove_all = [](const fs::path& folder) {
            std::error_code ec;
            fs::remove(folder / "files/a.dds", ec);
            return std::make_error_code(std::errc::device_or_resource_busy);
        };
        ScopedFileOps scoped(ops);
        // Succeeds despite the failed removal, because the rename has already taken the pack out
        // of the library.
        ASSERT_TRUE(delete_pack(root, "Hills"));
    }
    EXPECT_FALSE(fs::exists(root / "Hills"));
    EXPECT_FALSE(load_pack(root, "Hills"));
    const auto listed = list_packs(root, std::nullopt);
    // The leftover folder still has its pack.json but is not listed, so Broken is the only entry.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "Broken");
    EXPECT_TRUE(fs::exists(pack_deleting_dir(root, "Hills") / "pack.json"));

    // Deleting a different pack, now with the real operations back, also clears what the deletion
    // of Hills left behind.
    ASSERT_TRUE(delete_pack(root, "Broken"));
    EXPECT_FALSE(fs::exists(pack_deleting_dir(root, "Hills")));
    EXPECT_FALSE(fs::exists(pack_deleting_dir(root, "Broken")));
    EXPECT_TRUE(fs::exists(root / "Loose/files/c.dds"));
}

}  // namespace
}  // namespace vrn
