/*
 * Checks that deleting an item takes it out of the saved pack, drops the other items' links to it
 * and removes the files no remaining item uses. The fixture saves a pack of four linked items into
 * a fresh folder before each test, and the tests compare pack.json and the stored files after the
 * deletion. Failing file operations show the order of the work: pack.json is stored first, files
 * are removed afterwards. write_pack_json is tested by itself at the end.
 */
#include "core/content/items/delete.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/packs/list.hpp"
#include "core/content/packs/store.hpp"
#include "support/system/fileopfault.hpp"
#include "support/content/library_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;
using test::library_item;
using test::TempDir;

// Both lists hold item keys of the form kind:name, and whatever links the item had are replaced.
Item with_links(Item item, Keys deps, Keys companions = {}) {
    item.deps = std::move(deps);
    item.companions = std::move(companions);
    return item;
}

// A crop and its fill type share the fill type's picture; the pallet and the haulm depend on the
// fill type among other things.
Pack valley_library_pack() {
    // The tests reach these items by position: 0 is the crop, 1 the fill type, 2 the haulm and 3
    // the pallet. The pallet names fill:QUINOA twice in its deps, so a deletion has to drop
    // repeated links too.
    Pack pack = test::saved_pack(
        "Valley", "Valley",
        {
            with_links(library_item("crop", "QUINOA", {"crop/quinoa.xml", "fill/hud_quinoa.dds"}), {"fill:QUINOA"},
                       {"foliage:HAULM"}),
            with_links(library_item("fill", "QUINOA", {"fill/quinoa.xml", "fill/hud_quinoa.dds"}),
                       {"pallet:QUINOA_PALLET"}),
            with_links(library_item("foliage", "HAULM", {"crop/haulm.xml"}), {}, {"fill:QUINOA"}),
            with_links(library_item("pallet", "QUINOA_PALLET", {"pallet/pallet.xml"}),
                       {"fill:OTHER", "fill:QUINOA", "crop:OTHER", "fill:QUINOA"}, {"fill:QUINOA", "bale:X"}),
        });
    // Texts and skipped keys have nothing to do with a deletion; they are filled in so that the
    // comparison of whole packs notices if one gets lost.
    pack.l10n = {{"en", {{"fillType_quinoa", "Quinoa"}}}};
    pack.skipped = {"fill:OATS"};
    return pack;
}

// stored_files reports in this order, so expected lists must follow it.
const Keys valley_files = {"crop/quinoa.xml", "fill/hud_quinoa.dds", "fill/quinoa.xml", "crop/haulm.xml",
                           "pallet/pallet.xml"};

class DeleteLibraryItem : public ::testing::Test {
protected:
    TempDir root;

    void SetUp() override { write_pack(valley_library_pack()); }

    // The files written are those of valley_files, whatever the given pack lists. A second call
    // replaces the pack that SetUp stored.
    void write_pack(const Pack& pack) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& file : valley_files) files.emplace_back(file, "bytes of " + file);
        test::write_saved_pack(root / pack.id, pack, files);
    }

    bool stored(std::string_view file) const { return fs::exists(root / "Valley" / "files" / file); }

    Keys stored_files() const {
        Keys present;
        for (const std::string& file : valley_files) {
            if (stored(file)) present.push_back(file);
        }
        return present;
    }

    std::string pack_json() const { return test::read_bytes(root / "Valley" / "pack.json"); }
};

TEST_F(DeleteLibraryItem, TakesTheItemOutOfThePackAndTheOthersLinks) {
    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "fill:QUINOA"));

    Pack expected = valley_library_pack();
    expected.items.erase(expected.items.begin() + 1);
    // After the erase the positions have moved up: 0 is the crop, 1 the haulm and 2 the pallet,
    // whose other links keep their order.
    expected.items[0].deps = {};
    expected.items[1].companions = {};
    expected.items[2].deps = {"fill:OTHER", "crop:OTHER"};
    expected.items[2].companions = {"bale:X"};
    EXPECT_EQ(load_pack(root.path(), "Valley").value(), expected);
    EXPECT_EQ(pack_json(), serialize_pack(expected));
    // The picture the crop shares stays; the fill type's own definition goes.
    EXPECT_EQ(stored_files(), (Keys{"crop/quinoa.xml", "fill/hud_quinoa.dds", "crop/haulm.xml", "pallet/pallet.xml"}));

    // The second user of the shared picture takes it along.
    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "crop:QUINOA"));
    EXPECT_EQ(stored_files(), (Keys{"crop/haulm.xml", "pallet/pallet.xml"}));
}

TEST_F(DeleteLibraryItem, AKeyThatIsNotThereChangesNothing) {
    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "pallet:QUINOA_PALLET"));
    const std::string before = pack_json();
    // Keys are compared exactly, so an upper-case kind is as unknown as an item deleted before or
    // an empty key.
    for (std::string_view key : {"pallet:QUINOA_PALLET", "PALLET:QUINOA_PALLET", ""}) {
        const Status again = delete_library_item(root.path(), "Valley", key);
        ASSERT_FALSE(again) << key;
        EXPECT_EQ(again.error().message(), "That item is no longer in the library.");
    }
    EXPECT_EQ(pack_json(), before);

    EXPECT_EQ(delete_library_item(root.path(), "Gone", "crop:QUINOA").error().message(),
              "That library entry no longer exists.");
    // An id with path parts gets a message of its own, different from that of a well-formed id
    // without a folder.
    EXPECT_EQ(delete_library_item(root.path(), "../Valley", "crop:QUINOA").error().message(), "Invalid library entry.");
}

TEST_F(DeleteLibraryItem, TheLastItemTakesThePackAlong) {
    Pack single = test::saved_pack("Single", "Single", {library_item("fill", "OATS", {"fill/oats.dds"})});
    test::write_saved_pack(root / "Single", single, {{"fill/oats.dds", "x"}});

    ASSERT_TRUE(delete_library_item(root.path(), "Single", "fill:OATS"));
    // No pack without items is left behind: the whole folder goes, and the listing shows Valley
    // alone.
    EXPECT_FALSE(fs::exists(root / "Single"));
    const auto listed = list_packs(root.path(), std::nullopt);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "Valley");
}

TEST_F(DeleteLibraryItem, SavedFilesDeletedByHandAreNoHindrance) {
    // One file and one whole folder are gone beforehand, which covers both a missing file and a
    // missing parent folder.
    fs::remove(root / "Valley" / "files" / "fill" / "quinoa.xml");
    fs::remove_all(root / "Valley" / "files" / "pallet");

    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "fill:QUINOA"));
    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "pallet:QUINOA_PALLET"));
    EXPECT_EQ(load_pack(root.path(), "Valley").value().items.size(), 2u);
}

TEST_F(DeleteLibraryItem, AFileStaysWhileAnotherItemNamesItInAnySpelling) {
    Pack pack = valley_library_pack();
    // A backslash and other letter case still name the same picture, so it must outlive the fill
    // type.
    pack.items[0].files = {"crop/quinoa.xml", "fill\\HUD_Quinoa.dds"};  // the fill type's picture
    pack.items[2].files = {"crop/./haulm.xml"};
    pack.items[3].files = {};
    // The pallet lists no files any more, and its icon alone has to keep pallet.xml when OATS is
    // deleted.
    pack.items[3].icon = "pallet/pallet.xml";
    // OATS shares both its files with items that stay: the haulm file, named there with "./", and
    // the pallet's icon.
    pack.items.push_back(library_item("fill", "OATS", {"crop/haulm.xml", "pallet/pallet.xml"}));
    // Names a file of another pack: never deleted through this one.
    pack.items.back().files.push_back("../../Hills/files/hills.dds");
    write_pack(pack);
    test::write_bytes(root / "Hills" / "files" / "hills.dds", "x");

    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "fill:QUINOA"));
    ASSERT_TRUE(delete_library_item(root.path(), "Valley", "fill:OATS"));
    // Of the five files just fill/quinoa.xml is gone, as no other item names it.
    EXPECT_EQ(stored_files(), (Keys{"crop/quinoa.xml", "fill/hud_quinoa.dds", "crop/haulm.xml", "pallet/pallet.xml"}));
    EXPECT_TRUE(fs::exists(root / "Hills" / "files" / "hills.dds"));
}

TEST_F(DeleteLibraryItem, APackThatCannotBeStoredKeepsTheItemAndEveryFile) {
    const std::string before = pack_json();
    Status deleted;
    {
        // The inner block limits the failures to the deletion, so that the checks after it work
        // with normal file operations.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile)});
        deleted = delete_library_item(root.path(), "Valley", "fill:QUINOA");
    }
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(),
              (root / "Valley" / "pack.json").string() + ": Input/output error (os error 5)");
    // Had files been removed before pack.json was stored, the old pack would now list files that
    // are gone.
    EXPECT_EQ(pack_json(), before);
    EXPECT_EQ(stored_files(), valley_files);
}

TEST_F(DeleteLibraryItem, AFileThatCannotBeDeletedStaysUnlisted) {
    Status deleted;
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove)});
        deleted = delete_library_item(root.path(), "Valley", "fill:QUINOA");
    }
    // By the time a file is removed, the pack is already stored without the item, so the deletion
    // counts as done. The file is left on disk with no item naming it.
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(stored("fill/quinoa.xml"));
    const Pack after = load_pack(root.path(), "Valley").value();
    for (const Item& item : after.items) {
        EXPECT_NE(item.key, "fill:QUINOA");
        EXPECT_EQ(std::ranges::count(item.files, "fill/quinoa.xml"), 0);
    }
}

TEST_F(DeleteLibraryItem, ALastItemWhosePackCannotBeDeletedStays) {
    Pack single = test::saved_pack("Single", "Single", {library_item("fill", "OATS", {"fill/oats.dds"})});
    test::write_saved_pack(root / "Single", single, {{"fill/oats.dds", "x"}});
    Status deleted;
    {
        // Removing a whole pack depends on a rename. When that fails, the pack still loads with
        // its item and its file, and the error names the pack's folder instead of pack.json.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Rename)});
        deleted = delete_library_item(root.path(), "Single", "fill:OATS");
    }
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), (root / "Single").string() + ": Input/output error (os error 5)");
    EXPECT_EQ(load_pack(root.path(), "Single").value(), single);
    EXPECT_TRUE(fs::exists(root / "Single" / "files" / "fill" / "oats.dds"));
}

TEST(WritePackJson, ReplacesThePackJsonOfAnExistingFolderOnly) {
    TempDir root;
    Pack pack = test::saved_pack("Valley", "Valley", {library_item("fill", "OATS")});
    // The pack's folder does not exist yet, and writing must fail without creating it.
    const Status missing_folder = write_pack_json(root.path(), pack);
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().message().starts_with((root / "Valley" / "pack.json").string() + ": "))
        << missing_folder.error().message();
    EXPECT_FALSE(fs::exists(root / "Valley"));

    test::write_bytes(root / "Valley" / "pack.json", "old");
    ASSERT_TRUE(write_pack_json(root.path(), pack));
    EXPECT_EQ(test::read_bytes(root / "Valley" / "pack.json"), serialize_pack(pack));
    EXPECT_EQ(load_pack(root.path(), "Valley").value(), pack);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "Valley"), fs::directory_iterator()), 1);

    // The id serves as the folder name, so ".." would lead out of the library folder and is
    // refused.
    pack.id = "..";
    EXPECT_EQ(write_pack_json(root.path(), pack).error().message(), "Invalid library entry.");
}

}  // namespace
}  // namespace vrn
