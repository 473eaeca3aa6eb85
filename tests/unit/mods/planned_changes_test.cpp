/*
 * Checks the two halves of changing a mod: working out a plan, and applying it so that a failure
 * can be undone. The first test runs each planner while disk changes are made to fail, and expects
 * the right number of files and an untouched mod. The second applies changes under a backup,
 * breaks the last step and rolls back. Both build the same small mod in a temporary folder and
 * compare snapshots of its whole tree taken before and after.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/modpicture.hpp"
#include "core/mods/mods.hpp"
#include "core/mods/modsettings.hpp"
#include "core/store/backup.hpp"
#include "support/system/fileopfault.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Every file and folder below the root: files with their bytes, folders marked.
std::map<std::string, std::string> folder_tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The generic form uses forward slashes on every system, so the keys do not depend on the
        // platform.
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        // Folders get an entry of their own, so an empty folder left behind by a change makes two
        // snapshots differ.
        tree[rel] = entry.is_directory() ? std::string("<folder>") : test::read_bytes(entry.path());
    }
    return tree;
}

// A map mod with two maps, each on its own scene, a default list that refers to another mod and
// that mod declared as a dependency.
struct TwoMapMod {
    // Declared first because the paths below are built from it in declaration order.
    TempDir tmp;
    fs::path mod = tmp / "FS25_Multi";
    // Beside the mod, not inside it, so that backup files never appear in a snapshot of the mod.
    fs::path backups = tmp / "backups";
    // Also outside the mod: an import has to bring the picture in.
    fs::path picture = tmp / "pick/Chosen.png";

    TwoMapMod() {
        tmp.write("FS25_Multi/modDesc.xml",
                  "<modDesc descVersion=\"104\">\n"
                  "    <author>Tester</author>\n"
                  "    <dependencies><dependency>FS25_Other</dependency></dependencies>\n"
                  "    <maps>\n"
                  "        <map id=\"MapA\" configFilename=\"maps/mapA.xml\"><title><en>A</en></title></map>\n"
                  "        <map id=\"MapB\" configFilename=\"maps/mapB.xml\"><title><en>B</en></title></map>\n"
                  "    </maps>\n"
                  "</modDesc>\n");
        // Map A is four files: this XML, its scene and the two side files the scene names. Map B
        // has no animation file and is three. With the descriptor added, that gives the 5 expected
        // for adding an option with its own scene and the 4 for removing option 1, map B.
        tmp.write("FS25_Multi/maps/mapA.xml",
                  "<map width=\"2048\" height=\"2048\"><filename>maps/map/map.i3d</filename></map>");
        tmp.write("FS25_Multi/maps/map/map.i3d",
                  "<i3D name=\"map.i3d\"><Shape externalShapesFile=\"map.i3d.shapes\"/>"
                  "<Anim externalAnimFile=\"map.i3d.anim\"/></i3D>");
        tmp.write("FS25_Multi/maps/map/map.i3d.shapes", "shapes");
        tmp.write("FS25_Multi/maps/map/map.i3d.anim", "anim");
        tmp.write("FS25_Multi/maps/mapB.xml", "<map><filename>maps/mapB/b.i3d</filename></map>");
        tmp.write("FS25_Multi/maps/mapB/b.i3d",
                  "<i3D name=\"b.i3d\"><Shape externalShapesFile=\"b.i3d.shapes\"/></i3D>");
        tmp.write("FS25_Multi/maps/mapB/b.i3d.shapes", "b shapes");
        // Only the first entry refers to FS25_Other. Together with the dependency in the
        // descriptor it makes removing that mod a change of two files.
        tmp.write("FS25_Multi/maps/placeables.xml",
                  "<placeables>\n    <placeable filename=\"$moddir$FS25_Other/a.xml\"/>\n"
                  "    <placeable filename=\"b.xml\"/>\n</placeables>\n");
        tmp.write("pick/Chosen.png", test::make_png(8, 8, {50, 60, 70, 255}));
    }

    // Hands ownership to the caller, who has to keep the backup for the change and then give it to
    // the rollback.
    Backup open() {
        auto b = begin_backup(backups, mod, "test");
        EXPECT_TRUE(b);
        return std::move(*b);
    }
};

TEST(PlannedModChanges, PlansHoldTheirWritesAndTouchNoFile) {
    // One mod serves all the cases, which works only because no plan may change it; the snapshot
    // below stays valid for each of them.
    TwoMapMod f;
    const auto before = folder_tree(f.mod);
    struct Case {
        std::string name;
        // The planners return different types, so each lambda reduces its plan to a file count.
        // Where 1 is added, it stands for the descriptor, which that plan does not list among its
        // files. The lambdas hold the mod by reference and must not outlive it.
        std::function<Result<std::size_t>()> plan;  // the number of files the plan changes
        std::size_t files;
    };
    const std::vector<Case> cases = {
        {"add a map option with its own scene",
         [&]() -> Result<std::size_t> {
             auto p = plan_add_map_option(f.mod, {0, "MapNew", "New", "optionB", true});
             if (!p) return fail(p.error());
             return p->files.size() + p->companions.size() + 1;
         },
         5},
        {"remove a map option",
         [&]() -> Result<std::size_t> {
             auto p = removal_plan(f.mod, {}, 1);
             if (!p) return fail(p.error());
             return p->files.size() + 1;
         },
         4},
        {"remove required mods",
         [&]() -> Result<std::size_t> {
             auto p = plan_required_mods_removal(f.mod, {"FS25_Other"});
             if (!p) return fail(p.error());
             return p->writes.size();
         },
         2},
        {"declare required mods",
         [&]() -> Result<std::size_t> {
             auto p = plan_mod_declaration(f.mod, {"FS25_New"});
             if (!p) return fail(p.error());
             return p->writes.size();
         },
         1},
        {"edit texts",
         [&]() -> Result<std::size_t> {
             auto p = plan_mod_texts(f.mod, {std::string("Someone"), std::nullopt, {}});
             if (!p) return fail(p.error());
             return *p ? 1 : 0;
         },
         1},
        {"edit settings",
         [&]() -> Result<std::size_t> {
             auto p = plan_mod_settings(f.mod, {{"mod", "author", "Someone"}, {"map:0", "width", "4096"}});
             if (!p) return fail(p.error());
             return p->size();
         },
         2},
        {"replace the mod icon",
         [&]() -> Result<std::size_t> {
             auto p = plan_mod_picture_import(f.mod, ModPictureKind::Icon, "mod", f.picture, "FS25_Multi");
             if (!p) return fail(p.error());
             return p->writes.size();
         },
         2},
    };
    for (const Case& c : cases) {
        // Every operation that would change the disk fails.
        test::FailingFileOps refusing(test::FileOpFault{});
        auto files = c.plan();
        ASSERT_TRUE(files) << c.name << ": " << files.error().message();
        EXPECT_EQ(*files, c.files) << c.name;
        // Stricter than the snapshot: a planner that tried a write and ignored the failure would
        // leave the tree unchanged but still be counted here.
        EXPECT_EQ(refusing.steps(), 0u) << c.name;
        EXPECT_EQ(folder_tree(f.mod), before) << c.name;
    }
}

// A change across several files whose last step fails: rolled back, every file and folder of
// the mod is as it was.
TEST(PlannedModChanges, FailedLastStepLeavesEveryFileAsItWas) {
    struct Case {
        std::string name;
        // A function, not a value, because the path to fail on lies in a temporary folder that
        // exists only once the case's mod is built.
        std::function<test::FileOpFault(const TwoMapMod&)> fail_last;
        std::function<Status(const TwoMapMod&, Backup&)> change;
        std::size_t recorded;  // files the backup holds when the last step fails
    };
    // Fits the changes that write the descriptor last: when this write fails, the other files have
    // already been changed.
    const auto fail_descriptor_write = [](const TwoMapMod& f) {
        return test::FileOpFault{.where = test::calls_on(test::FileOpKind::WriteFile, f.mod / "modDesc.xml")};
    };
    // Removing an option ends with deleting files, not with writing the descriptor. That case
    // therefore asks removal_plan for its list and fails the deletion of the last file in it.
    const std::vector<Case> cases = {
        {"add a map option with its own scene", fail_descriptor_write,
         [](const TwoMapMod& f, Backup& b) -> Status {
             auto r = add_map_option(f.mod, b, {0, "MapNew", "New", "optionB", true});
             if (!r) return fail(r.error());
             return {};
         },
         5},
        {"remove required mods", fail_descriptor_write,
         [](const TwoMapMod& f, Backup& b) -> Status {
             auto r = remove_required_mods(f.mod, b, {"FS25_Other"});
             if (!r) return fail(r.error());
             return {};
         },
         2},
        {"remove a map option",
         [](const TwoMapMod& f) {
             auto plan = removal_plan(f.mod, {}, 1);
             EXPECT_TRUE(plan);
             return test::FileOpFault{
                 .where = test::calls_on(test::FileOpKind::Remove, f.mod / plan.value().files.back().first)};
         },
         [](const TwoMapMod& f, Backup& b) -> Status {
             auto r = remove_map_option(f.mod, {}, b, 1, "MapB");
             if (!r) return fail(r.error());
             return {};
         },
         4},
    };
    for (const Case& c : cases) {
        // Each case really changes its mod, so each gets a new one.
        TwoMapMod f;
        const auto before = folder_tree(f.mod);
        const test::FileOpFault fault = c.fail_last(f);
        // Opened before the fault is installed, so that only the change itself can run into it.
        Backup b = f.open();
        {
            // The inner scope removes the fault before the rollback, which has to restore the very
            // file whose write or deletion was made to fail.
            test::FailingFileOps failing(fault);
            EXPECT_FALSE(c.change(f, b)) << c.name;
        }
        // The count includes the file of the failed step: for the added option, 5 is the four new
        // files and the descriptor that could not be written. A file thus has to be recorded
        // before it is touched, or the rollback would not know of it.
        EXPECT_EQ(b.manifest.files.size(), c.recorded) << c.name;
        // Without this check, a change that failed at its first step would pass the final
        // comparison with nothing to roll back.
        EXPECT_NE(folder_tree(f.mod), before) << c.name;  // earlier steps were done
        ASSERT_TRUE(rollback_backup(std::move(b))) << c.name;
        // Files and folders created by the change must be gone again, not only the old contents
        // restored.
        EXPECT_EQ(folder_tree(f.mod), before) << c.name;
    }
}

}  // namespace
