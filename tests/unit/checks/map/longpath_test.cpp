/*
 * Checks that a map under a very long path with non-ASCII names behaves like the same map at a
 * short path. Both copies are listed and checked and the results compared; then the far one is
 * changed through a backup and reverted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/pathtext.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Lines = std::vector<std::string>;

// Map makers name folders in their own language and nest them deep.
const std::string kOddName =
    "Kart\xC3\xB6_Caf\xC3\xA9_\xC5\x81\xC3\xB3"
    "d\xC5\xBA";

// Sorted, so that the order of the folder scan does not matter. A failed listing becomes a single
// line, which lets the comparison show its message.
std::vector<std::string> listed_paths(const fs::path& folder) {
    auto index = list_files(folder);
    if (!index) return {"error: " + index.error().message()};
    std::vector<std::string> paths;
    for (const ListedFile& file : index->files) paths.push_back(file.path + " " + std::to_string(file.size));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The findings keep the order of the check, so two maps must agree in that as well.
Lines finding_lines(const MapFiles& files, const fs::path& scratch) {
    Lines lines;
    for (const MapCheckFinding& f : map_check_run(files, test::check_env(), {}, scratch, layer_fix_facts))
        lines.push_back(f.severity + "|" + f.file + "|" + f.text);
    return lines;
}

// A map past Windows' old 260-character limit, with ö, é and ł in its folders and files, is listed
// and checked as the same map at a short path is, and a change to it is made and reverted.
TEST(LongOddMapPaths, AMapDeepInOddlyNamedFoldersIsScannedChangedAndReverted) {
    TempDir tmp;
    test::CheckMapSpec spec = test::sound_check_map();
    const std::string odd_file = "maps/" + kOddName + "/\xC3\xB6l\xC3\xA9\xC5\x82.xml";
    spec.files.push_back({odd_file, "<odd/>"});
    const MapFiles near = test::write_check_map(tmp / "near/MyMap", spec);
    fs::path deep = tmp / "deep";
    // Measures the path in native units and stops at 300 or more, so the folder is past the limit
    // before the map's own names are added.
    for (int level = 0; deep.native().size() < 300; ++level) deep /= utf8_path(kOddName + "_" + std::to_string(level));
    const MapFiles far = test::write_check_map(deep / "MyMap", spec);
    // Guards the premise: with a shorter path the rest would prove nothing.
    ASSERT_GT(far.mod_dir.native().size(), 260u);

    const std::vector<std::string> listed = listed_paths(far.mod_dir);
    EXPECT_EQ(listed, listed_paths(near.mod_dir));
    // 6 is the size of "<odd/>" in bytes.
    EXPECT_NE(std::find(listed.begin(), listed.end(), odd_file + " 6"), listed.end())
        << ::testing::PrintToString(listed);
    EXPECT_EQ(finding_lines(far, tmp / "scratch-far"), finding_lines(near, tmp / "scratch-near"));

    const std::string before = test::read_bytes(far.map_xml);
    const fs::path added = far.mod_dir / utf8_path("maps/" + kOddName + "/n\xC3\xA9w_\xC5\x82.xml");
    Backup backup = begin_backup(tmp / "backups", far.mod_dir, "Edit").value();
    // One file is replaced and one is new, so the revert has to restore the first and delete the
    // second.
    const std::vector<PlannedWrite> writes{{far.map_xml, "<changed/>"}, {added, "<new/>"}};
    ASSERT_TRUE(apply_planned_writes(backup, writes));
    auto manifest = finish_backup(std::move(backup));
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(test::read_bytes(far.map_xml), "<changed/>");
    EXPECT_EQ(test::read_bytes(added), "<new/>");

    // The backup is finished by now, so it is found again by its id instead of being rolled back
    // while open.
    auto reverted = revert_backup(tmp / "backups", far.mod_dir, manifest->id);
    ASSERT_TRUE(reverted) << reverted.error().message();
    EXPECT_EQ(test::read_bytes(far.map_xml), before);
    EXPECT_FALSE(fs::exists(added));
    EXPECT_EQ(listed_paths(far.mod_dir), listed);
}

}  // namespace
}  // namespace vrn
