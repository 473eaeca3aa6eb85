// A map check and a fix plan list each folder of the map once, whoever of their steps walks it, and
// ask the disk about each file at most twice; a folder that cannot be listed part way through a run
// stops it with the folder named, and the run puts back what it changed.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/formats/readonce.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/mapfiles.hpp"
#include "support/checks/real_size_map.hpp"
#include "support/fixes/file_fix_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/fileopcount.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

struct CommandCase {
    std::string name;
    std::function<void(const fs::path& dir, const MapFiles& files)> run;
};

void expect_one_walk(const test::CountingFileOps::Counts& counts, const MapFiles& map) {
    const std::string root = test::counted_path(map.mod_dir);
    EXPECT_EQ(counts.listings.contains(root) ? counts.listings.at(root) : 0u, 1u);
    for (const auto& [folder, times] : counts.listings) {
        if (folder.starts_with(root)) {
            EXPECT_EQ(times, 1u) << folder;
        }
    }
    std::size_t files = 0;
    for (const platform::FolderEntry& entry : entries_below(map.mod_dir)) {
        ++files;
        const std::string path = test::counted_path(entry.path);
        EXPECT_LE(counts.stats.contains(path) ? counts.stats.at(path) : 0u, 2u) << path;
    }
    // The real-shaped map's rows are all there, or the counts say little.
    EXPECT_GT(files, 60u);
}

TEST(CommandWalks, AMapCheckAndAFixPlanListEachFolderOnceAndAskAboutEachFileAtMostTwice) {
    const std::vector<CommandCase> cases = {
        {"map check",
         [](const fs::path& dir, const MapFiles& written) {
             const auto files = locate_map_files(written.mod_dir, std::nullopt, std::nullopt);
             ASSERT_TRUE(files) << files.error().message();
             (void)map_check_run(*files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
         }},
        {"fix plan",
         [](const fs::path& dir, const MapFiles& written) {
             FixRunOptions options;
             options.scratch = dir / "scratch";
             const auto plan = plan_fixes(written.mod_dir, test::check_env(), nullptr, options);
             ASSERT_TRUE(plan) << plan.error().message();
         }},
    };
    for (const CommandCase& command : cases) {
        SCOPED_TRACE(command.name);
        test::TempDir dir;
        const MapFiles written =
            test::write_check_map(dir / "MyMap", test::real_size_check_map(test::RealMapRows::few()));
        test::CountingFileOps count;
        {
            const ReadOnceScope scope;
            command.run(dir.path(), written);
        }
        expect_one_walk(count.counts(), written);
    }
}

// A second walk in the scope is served from memory; a change made through the table is seen by the
// next walk; without a scope each walk lists again.
TEST(CommandWalks, TheScopeServesASecondWalkAndAChangeThroughTheTableIsSeen) {
    test::TempDir dir;
    test::write_tree(dir / "map", {{"a.xml", "<a/>"}, {"sub/b.xml", "<b/>"}});
    const std::string sub = test::counted_path(dir / "map/sub");
    test::CountingFileOps count;
    {
        const ReadOnceScope scope;
        ASSERT_EQ(list_files(dir / "map").value().files.size(), 2u);
        ASSERT_EQ(list_files(dir / "map").value().files.size(), 2u);
        EXPECT_TRUE(path_is_file(dir / "map/sub/b.xml"));
        EXPECT_FALSE(path_entry_exists(dir / "map/sub/c.xml"));
        EXPECT_EQ(count.counts().listings.at(sub), 1u);
        EXPECT_FALSE(count.counts().stats.contains(test::counted_path(dir / "map/sub/b.xml")));
        ASSERT_TRUE(write_file(dir / "map/sub/c.xml", "<c/>"));
        EXPECT_TRUE(path_entry_exists(dir / "map/sub/c.xml"));
        EXPECT_EQ(list_files(dir / "map").value().files.size(), 3u);
        EXPECT_EQ(count.counts().listings.at(sub), 2u);
    }
    ASSERT_EQ(list_files(dir / "map").value().files.size(), 3u);
    EXPECT_EQ(count.counts().listings.at(sub), 3u);
}

constexpr std::string_view kUntidyProlog = "\n\n<?xml version=\"1.0\"?><a/>";
constexpr std::string_view kDescriptorToRaise = "<?xml version=\"1.0\"?>\n<modDesc descVersion=\"104\">\n</modDesc>\n";

TEST(CommandWalks, AListingThatFailsPartWayThroughARunNamesTheFolderAndPutsBackWhatTheRunChanged) {
    test::FileFixMap map;
    map.write("modDesc.xml", kDescriptorToRaise);
    map.write("a.xml", kUntidyProlog);
    map.write("sub/b.xml", "<?xml version=\"1.0\"?><b/>");
    // The folder below fails to list once the first fix has changed a.xml: the next fix's walk
    // breaks off after the map's own folder.
    const test::FailingFileOps faults({.step = 0, .where = [&](const test::FileOpCall& call) {
                                           return call.kind == test::FileOpKind::ListEntries &&
                                                  call.path.filename() == "sub" && map.read("a.xml") != kUntidyProlog;
                                       }});
    const std::vector<std::string> chosen = {"xml_prolog", "desc_version"};
    const auto ran = map.apply([&](Backup& backup) -> Result<FixDone> {
        auto done = run_fixes(map.dir(), GameEnv{}, backup, nullptr, chosen, FixRunOptions{});
        if (!done) return fail(std::move(done.error()));
        return FixDone{};
    });
    ASSERT_FALSE(ran);
    EXPECT_GE(faults.failures(), 1u);
    const std::string text = ran.error().message();
    EXPECT_TRUE(text.starts_with("Could not read the map folder: ")) << text;
    EXPECT_NE(text.find("sub"), std::string::npos) << text;
    EXPECT_EQ(map.read("a.xml"), kUntidyProlog);
    EXPECT_EQ(map.read("modDesc.xml"), kDescriptorToRaise);
}

}  // namespace
}  // namespace vrn
