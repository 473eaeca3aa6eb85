/*
 * Checks the carrying out of a plan that moves, merges or removes map files and rewrites the
 * references to them. The audit comes first, because the plan is keyed by its file numbers; the
 * removal then works from the audit, an open backup and the plan. Success is judged by the files
 * on disk, the returned counts and the summary of a whole step. The refusal tests put a bad plan,
 * a changed map or a failing file operation in the way and expect an error, an empty backup and an
 * untouched map.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/pathtext.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "support/system/fileopfault.hpp"
#include "support/fixes/fix_audit_map.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using F = FileFate::Kind;

// The UTF-8 byte order mark puts three bytes ahead of the text, which shows whether reference
// places are counted with it and whether a rewrite keeps it.
constexpr std::string_view kFixRemoveBom = "\xEF\xBB\xBF";

// map stands before backup because members are built in the order declared and the backup is
// opened on the map's folders. audit stays empty until audit_now runs.
struct FixRemoveTest : ::testing::Test {
    test::FixAuditMap map;
    Backup backup;
    FixAudit audit;

    FixRemoveTest() : backup(begin_backup(map.dir / "backups", map.map_dir, "TestRunner fixes").value()) {}

    // Call it after a test has written its own files, since the audit sees the map as it stands at
    // that moment. On failure ASSERT leaves just this function, so the calling test goes on with
    // the audit it had.
    void audit_now() {
        auto made = audit_for_fixes(map.map_dir, map.env);
        ASSERT_TRUE(made) << made.error().message();
        audit = std::move(*made);
    }
    std::size_t number(std::string_view path) const { return find_audit_file(audit, path).value(); }
    // Turns paths into the audit's numbers, so audit_now must have run. A path given twice keeps
    // its last fate.
    FilePlan plan_of(const std::vector<std::pair<std::string_view, FileFate>>& fates) const {
        FilePlan plan;
        for (const auto& [path, fate] : fates) plan[number(path)] = fate;
        return plan;
    }
};

TEST_F(FixRemoveTest, MovesMergesAndRemovesWithEveryReferenceRewrittenAndRollsBack) {
    map.write("maps/map.i3d", std::string(kFixRemoveBom) + std::string(test::kFixAuditMapI3d));
    audit_now();
    const auto before = map.snapshot();
    // map.xml moves one folder deeper, so even its relative references to files that stay must
    // climb once more. The ./ in rock's destination has to vanish from both the disk path and the
    // rewritten texts.
    const FilePlan plan = plan_of({
        {"maps/map.xml", {F::Moved, "maps/config/map.xml"}},
        {"textures/rock.dds", {F::Moved, "textures/stone/./rock.dds"}},
        {"textures/grass.dds", {F::Merged, "textures/copy.dds"}},
        {"icon.dds", {F::Game, "shared/icon.dds"}},
        {"readme.txt", {F::Removed, {}}},
        {"deep/a/b/c/leaf.dds", {F::Removed, {}}},
    });
    const auto counts = remove_map_files(audit, backup, plan);
    ASSERT_TRUE(counts) << counts.error().message();
    // The fields are references rewritten, files removed and files moved. Two references in
    // modDesc.xml, four in map.xml and two in map.i3d make 8. The 4 removed are grass, icon,
    // readme and leaf, as a merge and a switch to the game's file count as removals. map.xml and
    // rock are the 2 moves.
    EXPECT_EQ(*counts, (RemovalCounts{8, 4, 2}));

    // The self reference still fits because it names a file in the holder's own folder.
    // textures/missing.dds was answered by no file, so it is left alone even though its holder
    // moved, and $data/ does not depend on the holder's place.
    EXPECT_EQ(map.read("maps/config/map.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<map>\n"
              "    <scene filename=\"../map.i3d\"/>\n"
              "    <grass file=\"$mapdir$/textures/copy.dds\"/>\n"
              "    <rock a=\"../../textures/stone/rock.png\" b=\"../../textures/stone/rock.png\"/>\n"
              "    <self file=\"map.xml\"/>\n"
              "    <gone file=\"textures/missing.dds\"/>\n"
              "    <shader file=\"$data/shaders/game.xml\"/>\n"
              "</map>\n");
    // The rock reference is written from the top of the map with backslashes, and the rewrite
    // keeps both.
    EXPECT_EQ(map.read("maps/map.i3d"), std::string(kFixRemoveBom) +
                                            "<i3D name=\"map\">\n"
                                            "  <Files>\n"
                                            "    <File fileId=\"1\" filename=\"../textures/copy.dds\"/>\n"
                                            "    <File fileId=\"2\" filename=\"textures\\stone\\rock.dds\"/>\n"
                                            "  </Files>\n"
                                            "</i3D>\n");
    const std::string desc = map.read("modDesc.xml");
    EXPECT_NE(desc.find("<iconFilename>$data/shared/icon.dds</iconFilename>"), std::string::npos);
    EXPECT_NE(desc.find("configFilename=\"maps/config/map.xml\""), std::string::npos);
    EXPECT_EQ(map.read("textures/stone/rock.dds"), "rock");
    for (std::string_view gone : {"maps/map.xml", "textures/rock.dds", "textures/grass.dds", "icon.dds", "readme.txt"})
        EXPECT_FALSE(fs::exists(map.map_dir / gone)) << gone;
    // The emptied folders go up to the map folder, which stays.
    EXPECT_FALSE(fs::exists(map.map_dir / "deep"));
    EXPECT_TRUE(fs::is_directory(map.map_dir));

    // The backup is moved in and must not be used after this; the snapshot taken before the change
    // has to match again.
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
    EXPECT_FALSE(fs::exists(map.map_dir / "maps/config"));
}

TEST_F(FixRemoveTest, RefusesBeforeWritingAnything) {
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string_view, FileFate>> fates;
        std::function<void(const test::FixAuditMap&)> after_audit;
        std::string_view message;
    };
    // An empty after_audit leaves the map as audited, so the refusal comes from the plan itself.
    // Destinations are compared ignoring case, which is why new/x.dds and NEW/X.dds collide.
    // textures/../../rock.dds steps back to the top and then above it. A merge needs a target that
    // the audit lists and the plan does not take away. In the last case map.xml is not in the
    // plan, but its references to rock no longer stand where the audit found them.
    const std::vector<Case> cases = {
        {"destination taken",
         {{"textures/rock.dds", {F::Moved, "textures/grass.dds"}}},
         {},
         "textures/rock.dds cannot move to textures/grass.dds: there is a file there already."},
        {"destination taken ignoring case",
         {{"textures/rock.dds", {F::Moved, "Textures/GRASS.dds"}}},
         {},
         "textures/rock.dds cannot move to Textures/GRASS.dds: there is a file there already."},
        {"destination made after the audit",
         {{"textures/rock.dds", {F::Moved, "new/rock.dds"}}},
         [](const auto& m) { m.write("new/rock.dds", "x"); },
         "textures/rock.dds cannot move to new/rock.dds: there is a file there already."},
        {"two moves to one place",
         {{"textures/copy.dds", {F::Moved, "new/x.dds"}}, {"textures/rock.dds", {F::Moved, "NEW/X.dds"}}},
         {},
         "textures/copy.dds and textures/rock.dds cannot both move to NEW/X.dds."},
        {"destination above the map",
         {{"textures/rock.dds", {F::Moved, "textures/../../rock.dds"}}},
         {},
         "textures/rock.dds cannot move to textures/../../rock.dds: that is not a path inside the map folder."},
        {"absolute destination",
         {{"textures/rock.dds", {F::Moved, "/tmp/rock.dds"}}},
         {},
         "textures/rock.dds cannot move to /tmp/rock.dds: that is not a path inside the map folder."},
        {"drive destination",
         {{"textures/rock.dds", {F::Moved, "C:\\rock.dds"}}},
         {},
         "textures/rock.dds cannot move to C:\\rock.dds: that is not a path inside the map folder."},
        {"merge into a missing file",
         {{"textures/grass.dds", {F::Merged, "textures/nothere.dds"}}},
         {},
         "textures/grass.dds cannot be merged into textures/nothere.dds: that is not a file of the map that stays."},
        {"merge into a file that goes",
         {{"textures/grass.dds", {F::Merged, "textures/copy.dds"}}, {"textures/copy.dds", {F::Removed, {}}}},
         {},
         "textures/grass.dds cannot be merged into textures/copy.dds: that is not a file of the map that stays."},
        {"planned file grew",
         {{"textures/copy.dds", {F::Removed, {}}}},
         [](const auto& m) { m.write("textures/copy.dds", "grass and more"); },
         "textures/copy.dds changed while it was being fixed. Nothing was changed; try again."},
        {"planned file rewritten at its size",
         {{"textures/copy.dds", {F::Merged, "textures/grass.dds"}}},
         [](const auto& m) {
             const fs::path path = m.map_dir / "textures/copy.dds";
             // The new text has as many bytes as the old one, so the size cannot give the change
             // away.
             m.write("textures/copy.dds", "GRASS");
             // The time is pushed five seconds on, since a rewrite right after the audit could get
             // the same time on a file system with a coarse clock.
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
         },
         "textures/copy.dds changed while it was being fixed. Nothing was changed; try again."},
        {"reference no longer where it was",
         {{"textures/rock.dds", {F::Moved, "new/rock.dds"}}},
         [](const auto& m) { m.write("maps/map.xml", "<!-- moved -->\n" + std::string(test::kFixAuditMapXml)); },
         "maps/map.xml changed while it was being fixed. Nothing was changed; try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        test::FixAuditMap fresh;
        auto made = audit_for_fixes(fresh.map_dir, fresh.env);
        ASSERT_TRUE(made);
        FilePlan plan;
        for (const auto& [path, fate] : c.fates) plan[find_audit_file(*made, path).value()] = fate;
        // Calling an empty std::function throws, hence the check. The snapshot is taken after this
        // call, so the comparison at the end shows just what the removal did.
        if (c.after_audit) c.after_audit(fresh);
        const auto before = fresh.snapshot();
        Backup own = begin_backup(fresh.dir / "backups", fresh.map_dir, "TestRunner fixes").value();
        const auto counts = remove_map_files(*made, own, plan);
        ASSERT_FALSE(counts);
        EXPECT_EQ(counts.error().message(), c.message);
        // An empty manifest shows that the refusal came before the first file was even backed up.
        EXPECT_TRUE(own.manifest.files.empty());
        EXPECT_EQ(fresh.snapshot(), before);
    }
}

// The questions that decide a removal (is the file still the one listed, is the destination free)
// go through the file-operation table: one that fails stops the change before anything is written,
// never taken for an answer.
TEST_F(FixRemoveTest, AFailedQuestionStopsTheChangeBeforeWritingAnything) {
    using test::FileOpKind;
    struct Case {
        std::string_view name;
        FileOpKind question;
        std::string_view on;  // the file asked about, by name
        std::vector<std::pair<std::string_view, FileFate>> fates;
        std::string_view message;  // empty: the failed question's own I/O error about the file
    };
    // The first two failures surface as the I/O error itself, hence their empty message. The last
    // two concern a destination: when it cannot be learned whether the place is free, it is
    // reported as taken and the move is refused.
    const std::vector<Case> cases = {
        {"size of a file that goes", FileOpKind::FileSize, "copy.dds", {{"textures/copy.dds", {F::Removed, {}}}}, {}},
        {"write time of a file that merges",
         FileOpKind::WriteTime,
         "copy.dds",
         {{"textures/copy.dds", {F::Merged, "textures/grass.dds"}}},
         {}},
        {"what stands at a destination",
         FileOpKind::EntryType,
         "rock.dds",
         {{"textures/rock.dds", {F::Moved, "new/rock.dds"}}},
         "textures/rock.dds cannot move to new/rock.dds: there is a file there already."},
        {"the names in a destination's folder",
         FileOpKind::ListFolder,
         "textures",
         {{"textures/rock.dds", {F::Moved, "textures/stone.dds"}}},
         "textures/rock.dds cannot move to textures/stone.dds: there is a file there already."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        test::FixAuditMap fresh;
        auto made = audit_for_fixes(fresh.map_dir, fresh.env);
        ASSERT_TRUE(made);
        FilePlan plan;
        for (const auto& [path, fate] : c.fates) plan[find_audit_file(*made, path).value()] = fate;
        const auto before = fresh.snapshot();
        Backup own = begin_backup(fresh.dir / "backups", fresh.map_dir, "TestRunner fixes").value();
        // Declared outside the block so that the result outlives the failing operations, and the
        // checks below run with normal file access again.
        Result<RemovalCounts> counts = RemovalCounts{};
        std::size_t failures = 0;
        {
            // The audit and the backup are already made, so the failure meets the removal's own
            // questions and not theirs.
            test::FailingFileOps failing({.where = test::calls_of(c.question, utf8_path(c.on))});
            counts = remove_map_files(*made, own, plan);
            failures = failing.failures();
        }
        // A count of zero would mean the question was not asked, and the refusal would then prove
        // nothing about it.
        EXPECT_GT(failures, 0u);
        ASSERT_FALSE(counts);
        if (c.message.empty()) {
            EXPECT_EQ(counts.error().kind, CoreError::Kind::Io) << counts.error().message();
            EXPECT_NE(counts.error().message().find(std::string(c.on)), std::string::npos) << counts.error().message();
        } else {
            EXPECT_EQ(counts.error().message(), c.message);
        }
        EXPECT_TRUE(own.manifest.files.empty());
        EXPECT_EQ(fresh.snapshot(), before);
    }
}

TEST_F(FixRemoveTest, AnEmptyPlanDoesNothing) {
    audit_now();
    EXPECT_EQ(remove_map_files(audit, backup, {}), RemovalCounts{});
    EXPECT_TRUE(backup.manifest.files.empty());
}

TEST_F(FixRemoveTest, AFileThatGoesIsNeitherReadNorEditedAndItsTargetsKeepTheirReferences) {
    audit_now();
    // map.xml goes and references rock, which moves: only the i3d's reference is rewritten.
    const auto counts = remove_map_files(
        audit, backup, plan_of({{"maps/map.xml", {F::Removed, {}}}, {"textures/rock.dds", {F::Moved, "t2/rock.dds"}}}));
    ASSERT_TRUE(counts) << counts.error().message();
    // rock has three references. The two in map.xml go with that file and are not counted, which
    // leaves the one in map.i3d.
    EXPECT_EQ(*counts, (RemovalCounts{1, 1, 1}));
    EXPECT_NE(map.read("maps/map.i3d").find("filename=\"t2\\rock.dds\""), std::string::npos);
}

struct StepCase {
    std::vector<std::pair<std::string_view, FileFate>> fates;
    std::string_view summary;
};

TEST_F(FixRemoveTest, StepSummaryNamesMovesBeforeRemovalsAndCountsRewrites) {
    // Three files without references give a summary with no word of rewrites, and a merge counts
    // as a removed file. When one file moves and another goes, the summary gives the move, while
    // done counts both. rock's three rewrites are two in map.xml and one in map.i3d; grass has one
    // in each.
    const std::vector<StepCase> cases = {
        {{{"readme.txt", {F::Removed, {}}},
          {"textures/copy.dds", {F::Removed, {}}},
          {"deep/a/b/c/leaf.dds", {F::Removed, {}}}},
         "3 files removed"},
        {{{"textures/rock.dds", {F::Moved, "t/rock.dds"}}, {"readme.txt", {F::Removed, {}}}},
         "1 file moved, 3 references rewritten"},
        {{{"textures/grass.dds", {F::Merged, "textures/copy.dds"}}}, "1 file removed, 2 references rewritten"},
    };
    for (const StepCase& c : cases) {
        test::FixAuditMap fresh;
        const FixAudit own_audit = audit_for_fixes(fresh.map_dir, fresh.env).value();
        Backup own = begin_backup(fresh.dir / "backups", fresh.map_dir, "TestRunner fixes").value();
        FixPlanStep step = fix_plan_step("unused");
        // A figure unrelated to the files' sizes: the result must hand on the step's own bytes
        // rather than add sizes up.
        step.bytes = 42;
        for (const auto& [path, fate] : c.fates)
            step.fix_plan_step_files[find_audit_file(own_audit, path).value()] = fate;
        const auto done = remove_files_step(own_audit, own, step);
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(done->summary, c.summary);
        EXPECT_EQ(done->done, c.fates.size());
        EXPECT_EQ(done->bytes, 42u);
    }
}

}  // namespace
}  // namespace vrn
