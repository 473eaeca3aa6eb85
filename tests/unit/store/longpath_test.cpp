/*
 * Runs a change and its revert on maps whose paths are long and full of non-ASCII letters, once
 * for a folder map and once for a zip. The path text helpers are checked first, since the second
 * test builds its disk paths with them. That test saves a library, then looks up, changes, lists
 * backups and reverts under one lock per map, comparing file bytes after each step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/pathtext.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Map makers name folders in their own language, and nest them deep: a path longer than Windows'
// old 260-character limit, with ö, é and ł in every part, must work for every file the change
// runner touches (working copy, backup, zip commit, revert).
const std::string kOddFolder =
    "Kart\xC3\xB6_Caf\xC3\xA9_\xC5\x81\xC3\xB3"
    "d\xC5\xBA";

// Joins numbered copies of kOddFolder until the native path has at least 300 units; nothing is
// created on disk. The number keeps the levels apart, and each part stays short enough to be a
// legal file name, so only the whole path is long.
fs::path deep_odd_folder(const fs::path& base) {
    fs::path at = base;
    for (int level = 0; at.native().size() < 300; ++level) at /= utf8_path(kOddFolder + "_" + std::to_string(level));
    return at;
}

TEST(PathText, Utf8TextAndPathsConvertBothWays) {
    const std::string names[] = {"plain.xml", "maps/\xC3\xB6l \xC3\xA9t\xC3\xA9/\xC5\x82\xC4\x85ka.i3d",
                                 "\xF0\x9F\x8C\xBE.png"};
    for (const std::string& name : names) {
        EXPECT_EQ(path_utf8(utf8_path(name)), name) << name;
        EXPECT_EQ(path_utf8(utf8_path(name).filename()), path_utf8(fs::path(utf8_path(name)).filename())) << name;
    }
    // The joined text contains the platform's own separator, so the expected string is built from
    // preferred_separator instead of a fixed slash.
    EXPECT_EQ(path_utf8(utf8_path("a") / utf8_path("\xC3\xB6")),
              "a" + std::string(1, static_cast<char>(fs::path::preferred_separator)) + "\xC3\xB6");
}

TEST(LongOddPaths, AChangeAndItsRevertRoundTripInAFolderAndAZip) {
    TempDir tmp;
    const fs::path mods = deep_odd_folder(tmp / "mods");
    ASSERT_GT(mods.native().size(), 260u);
    const fs::path folder = mods / utf8_path(
                                       "M\xC3\xA9tairie_\xC5\x81\xC3\xB3"
                                       "d\xC5\xBA");
    const fs::path zip = mods / utf8_path(
                                    "Gro\xC3\x9F"
                                    "e_K\xC3\xB6rn.zip");
    test::make_lib_folder(folder, "Folder Map");
    test::make_lib_zip(zip, "Zip Map");
    const fs::path data = tmp / "d\xC3\xA9j\xC3\xA0";
    ASSERT_TRUE(test::save_lib_maps(
        data, {test::lib_entry("Folder-1", folder, "folder"), test::lib_entry("Zip-2", zip, "zip")}));

    // One text serves twice: through utf8_path it names the new file on disk, and unchanged it
    // names the entry inside the zip.
    const std::string added = "maps/" + kOddFolder + "/\xC3\xB6l\xC3\xA9\xC5\x82.xml";
    for (const char* id : {"Folder-1", "Zip-2"}) {
        const auto lock = WorkLock::take();
        auto found = find_map_in(lock, data, id);
        ASSERT_TRUE(found) << id << ": " << found.error().message();
        const MapContext ctx = *found;
        const bool is_zip = std::string_view(id) == "Zip-2";
        const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
        const fs::path new_file = ctx.work_dir / utf8_path(added);
        // Read before the change, because the revert must bring back exactly these bytes.
        const std::string before = read_bytes(map_xml);

        const std::vector<PlannedWrite> writes{{map_xml, "<changed/>"}, {new_file, "<new/>"}};
        auto applied = apply_change(lock, ctx, "Edit", writes);
        ASSERT_TRUE(applied) << id << ": " << applied.error().message();
        EXPECT_EQ(read_bytes(map_xml), "<changed/>") << id;
        EXPECT_EQ(read_bytes(new_file), "<new/>") << id;
        // A zipped map is edited in its working copy, so the zip itself has to be read as well to
        // prove the commit reached it.
        if (is_zip) {
            EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), "<changed/>");
            EXPECT_EQ(read_zip_entry(zip, added).value(), "<new/>");
        }

        const auto listed = list_backups(ctx.backups_dir);
        // Fatal on purpose: listed[0] is used next.
        ASSERT_EQ(listed.size(), 1u) << id;
        auto reverted = revert_change(lock, ctx, listed[0].id);
        ASSERT_TRUE(reverted) << id << ": " << reverted.error().message();
        EXPECT_EQ(read_bytes(map_xml), before) << id;
        EXPECT_FALSE(fs::exists(new_file)) << id;
        if (is_zip) {
            EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), before);
            // value() unwraps a read that succeeded; the empty optional inside it says the zip has
            // no such entry any more.
            EXPECT_EQ(read_zip_entry(zip, added).value(), std::nullopt);
        }
        // A successful revert uses up its backup.
        EXPECT_TRUE(list_backups(ctx.backups_dir).empty()) << id;
    }
}

}  // namespace
