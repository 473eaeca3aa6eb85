/*
 * Checks how a map id becomes a MapContext, and what is then derived from that context. The
 * fixture writes a library and settings into a temporary data folder; lookups read both back and,
 * for a zipped map, prepare a working copy under data/work. A locked lookup may build that copy,
 * while the unlocked one may just use a current one. The later tests fill a MapContext by hand and
 * need no library.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/settings.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/store_files.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::TempDir;
using vrn::test::write_bytes;
namespace fs = std::filesystem;

namespace {

using test::entry_present;

// A data folder whose library holds one zipped and one folder map.
class MapContextTest : public ::testing::Test {
protected:
    // Declared first because the paths below are initialised from it, in declaration order.
    TempDir tmp;
    fs::path data = tmp / "data";
    fs::path zip = tmp / "mods" / "ZipMap.zip";
    fs::path folder = tmp / "mods" / "FolderMap";

    void SetUp() override {
        test::make_lib_zip(zip, "Zip Map");
        test::make_lib_folder(folder, "Folder Map");
        save({test::lib_entry("ZipMap-1", zip, "zip"), test::lib_entry("FolderMap-2", folder, "folder")});
        Settings settings;
        settings.confirmed = true;
        ASSERT_TRUE(save_settings(settings, data));
    }
    // Moves the given list into a fresh Library, so the saved entries are the ones passed in and
    // not an addition to those from SetUp.
    void save(std::vector<MapEntry> maps) {
        Library library;
        library.maps = std::move(maps);
        ASSERT_TRUE(save_library(library, data));
    }
};

TEST_F(MapContextTest, UnknownIdsAreNoLongerInTheManager) {
    // Ids are compared exactly: another letter case, a trailing blank or an empty text finds
    // nothing.
    for (const char* id : {"nope", "zipmap-1", "ZipMap-1 ", ""}) {
        // The lock is a temporary that is gone once this statement ends, so the next pass can take
        // it again.
        auto ctx = find_map_in(vrn::WorkLock::take(), data, id);
        ASSERT_FALSE(ctx) << id;
        EXPECT_EQ(ctx.error().message(), "That map is no longer in the manager.") << id;
    }
    EXPECT_FALSE(entry_present(data / "work"));
}

// The first lookup has to unpack the zip into data/work under the map's id and record which state
// of the zip the copy was made from.
TEST_F(MapContextTest, ZippedMapWorksInItsCurrentWorkingCopy) {
    auto ctx = find_map_in(vrn::WorkLock::take(), data, "ZipMap-1");
    ASSERT_TRUE(ctx) << ctx.error().message();
    EXPECT_EQ(ctx->entry.path, zip.string());
    EXPECT_EQ(ctx->work_dir, data / "work" / "ZipMap-1");
    EXPECT_EQ(ctx->backups_dir, data / "backups" / "ZipMap-1");
    EXPECT_TRUE(ctx->settings.confirmed);
    EXPECT_EQ(read_bytes(ctx->work_dir / "modDesc.xml"), test::lib_moddesc("Zip Map"));
    // The stored stamp equals the one computed from the zip; this match is what marks the copy as
    // current.
    EXPECT_EQ(read_bytes(path_with_suffix(ctx->work_dir, stamp_suffix)), *zip_stamp(zip));
    // A lookup names the backup folder but does not create it.
    EXPECT_FALSE(entry_present(ctx->backups_dir));

    auto files = open_map_files(*ctx);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(files->mod_dir, ctx->work_dir);
    EXPECT_EQ(files->map_i3d, ctx->work_dir / "maps/map.i3d");
}

// A folder map needs no copy: its work_dir is the map's own folder, so changes go straight into
// it. Its backups still live under data, by id.
TEST_F(MapContextTest, FolderMapWorksInPlace) {
    auto ctx = find_map_in(vrn::WorkLock::take(), data, "FolderMap-2");
    ASSERT_TRUE(ctx) << ctx.error().message();
    EXPECT_EQ(ctx->work_dir, folder);
    EXPECT_EQ(ctx->backups_dir, data / "backups" / "FolderMap-2");
    EXPECT_FALSE(entry_present(data / "work"));
}

TEST_F(MapContextTest, MissingMapFileOrFolderNoLongerExists) {
    fs::remove_all(folder);
    fs::remove(zip);
    // Both kinds of map share one wording, built from the path in the library entry.
    for (const auto& [id, path] : {std::pair{"FolderMap-2", folder}, std::pair{"ZipMap-1", zip}}) {
        auto ctx = find_map_in(vrn::WorkLock::take(), data, id);
        ASSERT_FALSE(ctx) << id;
        EXPECT_EQ(ctx.error().message(), path.string() + " no longer exists.");
    }
    EXPECT_FALSE(entry_present(data / "work"));
}

TEST_F(MapContextTest, BrokenZipGivesTheZipReadersText) {
    write_bytes(zip, "not a zip");
    // The path in front is fixed here; the reader's wording after it is left open.
    auto ctx = find_map_in(vrn::WorkLock::take(), data, "ZipMap-1");
    ASSERT_FALSE(ctx);
    EXPECT_TRUE(ctx.error().message().starts_with(zip.string() + ": ")) << ctx.error().message();
}

TEST_F(MapContextTest, IdThatIsNoPlainFolderNameIsRefused) {
    // Rebuilding the working copy removes the folder the id names: it must never reach outside.
    write_bytes(data / "keep" / "file.txt", "keep");
    // Joined to data/work, "../keep" would mean data/keep and ".." would mean data itself. Both
    // entries point at a good zip, so the id alone can cause the refusal.
    save({test::lib_entry("../keep", zip, "zip"), test::lib_entry("..", zip, "zip")});
    for (const char* id : {"../keep", ".."}) {
        auto ctx = find_map_in(vrn::WorkLock::take(), data, id);
        ASSERT_FALSE(ctx) << id;
        EXPECT_EQ(ctx.error().message(),
                  "The map id \"" + std::string(id) + "\" cannot name a folder; remove the map and add it again.");
    }
    EXPECT_EQ(read_bytes(data / "keep" / "file.txt"), "keep");
}

TEST_F(MapContextTest, LockFreeLookupNeverRebuilds) {
    // No working copy exists yet, and building one needs the lock, so the answer is the stale-copy
    // text and the disk stays as it was.
    auto unlocked = find_map_in_unlocked(data, "ZipMap-1");
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(unlocked.error().message(), stale_working_copy_text);
    EXPECT_FALSE(entry_present(data / "work"));

    // The locked lookup builds the copy; after that the same unlocked call succeeds.
    ASSERT_TRUE(find_map_in(vrn::WorkLock::take(), data, "ZipMap-1"));
    unlocked = find_map_in_unlocked(data, "ZipMap-1");
    ASSERT_TRUE(unlocked) << unlocked.error().message();
    EXPECT_EQ(unlocked->work_dir, data / "work" / "ZipMap-1");

    // A locked command is changing the copy while the zip changed on disk: the lock-free
    // lookup refuses and leaves the copy alone.
    write_bytes(unlocked->work_dir / "maps/map.xml", "being edited");
    // The zip's content stays the same and its write time moves by five seconds, which is enough
    // for the copy to count as stale.
    fs::last_write_time(zip, fs::last_write_time(zip) + std::chrono::seconds(5));
    auto stale = find_map_in_unlocked(data, "ZipMap-1");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), stale_working_copy_text);
    // The edited text is still there, so the refused lookup did not unpack the zip over it.
    EXPECT_EQ(read_bytes(data / "work" / "ZipMap-1" / "maps/map.xml"), "being edited");

    // Folder maps have no working copy to check.
    EXPECT_TRUE(find_map_in_unlocked(data, "FolderMap-2"));
}

TEST(ExistingFoldersTest, KeepsTrimmedExistingFoldersInOrder) {
    TempDir tmp;
    const fs::path a = tmp / "Mods A";
    const fs::path b = tmp / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    write_bytes(tmp / "file.txt", "x");
    VRN_LINK_OR_SKIP(b, tmp / "link-to-b");
    // The target is never created, so this link must be dropped like a missing folder.
    VRN_LINK_OR_SKIP(tmp / "gone", tmp / "dangling");

    const std::vector<std::string> texts = {
        "  " + b.string() + "\t",
        "",
        "   ",
        (tmp / "file.txt").string(),
        (tmp / "missing").string(),
        a.string(),
        (tmp / "link-to-b").string(),
        (tmp / "dangling").string(),
    };
    // The order is that of the texts, not sorted. A link to a folder is kept under its own name,
    // so b and link-to-b both stay although they lead to the same place.
    EXPECT_EQ(existing_folders(texts), (std::vector<fs::path>{b, a, tmp / "link-to-b"}));
}

TEST(GameEnvTest, ModNameIsTheFileStemOfTheMapPath) {
    struct Case {
        const char* path;
        const char* mod_name;
    };
    // Just the last extension goes, so "FS25_Map.v2.zip" keeps ".v2". A leading dot starts a name
    // and not an extension, a trailing separator is ignored, and the invalid UTF-8 byte 0xFF turns
    // into the replacement character EF BF BD.
    const Case cases[] = {
        {"D:/Mods/MyMap.zip", "MyMap"},
        {"/mods/FS25_Map.v2.zip", "FS25_Map.v2"},
        {"/mods/MapFolder", "MapFolder"},
        {"/mods/MapFolder/", "MapFolder"},
        {"/mods/.hidden", ".hidden"},
        {"/mods/trailing.", "trailing"},
        {"/mods/..", ".."},
        {"/mods/Bad\xff.zip", "Bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        MapContext ctx;
        // The mod name comes from the path text alone; none of these paths is created.
        ctx.entry.path = c.path;
        EXPECT_EQ(map_game_env(ctx).mod_name, c.mod_name) << c.path;
    }
}

TEST(GameEnvTest, GameFolderTrimmedAndModsFoldersThatExist) {
    TempDir tmp;
    fs::create_directories(tmp / "mods");
    MapContext ctx;
    ctx.entry.path = "/x/Map.zip";
    // Of the three, the padded folder survives, trimmed; the empty text and the folder that does
    // not exist are dropped.
    ctx.settings.mods_dirs = {" " + (tmp / "mods").string() + " ", "", (tmp / "none").string()};

    // Blanks alone count as no game folder, not as an empty path.
    ctx.settings.game_dir = " \t ";
    GameEnv env = map_game_env(ctx);
    EXPECT_EQ(env.game_dir, std::nullopt);
    EXPECT_EQ(env.mods_dirs, (std::vector<fs::path>{tmp / "mods"}));

    // The game folder is trimmed but, unlike the mods folders, not checked: this test never
    // creates it.
    ctx.settings.game_dir = "  /games/FS25 \n";
    EXPECT_EQ(map_game_env(ctx).game_dir, fs::path("/games/FS25"));
}

TEST(OpenMapFilesTest, LocatesInTheWorkFolderAndPassesTheLocatorsError) {
    TempDir tmp;
    MapContext ctx;
    ctx.work_dir = tmp / "map";
    ctx.settings.game_dir = "   ";
    test::make_lib_folder(ctx.work_dir, "Folder Map");
    auto files = open_map_files(ctx);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(files->map_xml, ctx.work_dir / "maps/map.xml");
    EXPECT_EQ(files->game_dir, std::nullopt);

    ctx.work_dir = tmp / "empty";
    // The folder exists but is empty, so the error concerns the missing descriptor and not a
    // missing folder.
    fs::create_directories(ctx.work_dir);
    files = open_map_files(ctx);
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().message().starts_with("No modDesc.xml in " + ctx.work_dir.string()))
        << files.error().message();
}

TEST(InternalFilePathsTest, KeepsInternalRecordsInOrder) {
    // The second field decides: the record where it is true is left out. The third differs between
    // the two kept records and has no say.
    const std::vector<FileRec> records = {
        {"a.xml", false, true, 3, "0.bin"},
        {"C:/x/y.xml", true, true, 3, "1.bin"},
        {"maps/b.png", false, false, 0, std::nullopt},
    };
    EXPECT_EQ(internal_file_paths(records), (std::vector<std::string>{"a.xml", "maps/b.png"}));
    EXPECT_TRUE(internal_file_paths({}).empty());
}

}  // namespace
