#include "core/fixes/run/runner.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/run/editor.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/picture/image.hpp"
#include "core/store/backup.hpp"
#include "support/app/appdata.hpp"
#include "support/app/editormenu.hpp"
#include "support/system/fileopfault.hpp"
#include "support/fixes/fix_audit_copies.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

// The copies map (game-file copies, stray descriptors) with a TestRunner result the test fills;
// every run goes through the runner inside one backup that is rolled back when the run fails.
struct FixRunStepsTest : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so a test may delete or rewrite files of this
    // map without touching the next one.
    test::FileFix2Map map;
    // A test fills in the facts before it calls run, which hands this result to run_fixes by
    // address.
    TestResult result;
    // No editor is set here, so the tests on this fixture see what the editor fixes do without
    // one.
    FixRunOptions options;

    // EXPECT is used because ASSERT returns void and cannot stand in a function with a result. The
    // backup is moved into exactly one of rollback and finish, so it is closed on both paths.
    Result<std::vector<FixOutcome>> run(std::vector<std::string> chosen) {
        auto backup = begin_backup(map.dir / "backups", map.map_dir, "TestRunner fixes");
        EXPECT_TRUE(backup);
        auto outcomes = run_fixes(map.map_dir, map.env, *backup, &result, chosen, options);
        if (!outcomes) {
            EXPECT_TRUE(rollback_backup(std::move(*backup)));
            return outcomes;
        }
        EXPECT_TRUE(finish_backup(std::move(*backup)));
        return outcomes;
    }

    // The single outcome of a run of one fix.
    FixOutcome run_one(std::string id) {
        const auto outcomes = run({id});
        EXPECT_TRUE(outcomes) << outcomes.error().message();
        EXPECT_EQ(outcomes ? outcomes->size() : 0u, 1u) << id;
        // With no outcome an empty one is returned, so the caller's comparisons fail one by one
        // instead of reading past an empty vector.
        return outcomes && !outcomes->empty() ? outcomes->front() : FixOutcome{};
    }
};

std::string png_of(std::uint32_t side, std::uint8_t grey) {
    // The value fills all four channels, alpha included: png_of(8, 100) is an 8x8 picture with
    // alpha 100, not an opaque one.
    const Rgba8Image picture{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, grey)};
    return encode_png_rgba(picture).value();
}

TEST_F(FixRunStepsTest, RemovalFixesRewriteOrDropReferencesAndReportInTableOrder) {
    result.facts.unused_files = {"textures/copy.dds"};
    // The ids are given against the table order, so the two outcomes also show that the table
    // decides which comes first.
    const auto outcomes = run({"unused", "embedded_game"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 2u);
    EXPECT_EQ((*outcomes)[0].id, "embedded_game");
    EXPECT_EQ((*outcomes)[0].summary, "1 file removed, 2 references rewritten");
    // Done counts the file removed and not the two references rewritten, and bytes is the size of
    // that file's content.
    EXPECT_EQ((*outcomes)[0].done, 1u);
    EXPECT_EQ((*outcomes)[0].bytes, std::string("game wood").size());
    EXPECT_EQ((*outcomes)[1].id, "unused");
    EXPECT_EQ((*outcomes)[1].summary, "1 file removed");
    EXPECT_EQ((*outcomes)[1].title, fix_text("unused").title);

    EXPECT_FALSE(fs::exists(map.map_dir / "textures/copy.dds"));
    EXPECT_FALSE(fs::exists(map.map_dir / "maps/Farming Simulator 25"));
    EXPECT_NE(map.read("placeables/fence.xml").find("<part file=\"$data/shared/wood.dds\"/>"), std::string::npos);
    EXPECT_NE(map.read("maps/extra.xml").find("<wood file=\"$data/shared/wood.dds\"/>"), std::string::npos);
}

TEST_F(FixRunStepsTest, DepthAndPathNamesMoveFilesAndRewriteTheirReferences) {
    result.facts.max_directory_depth = 2;
    // The game copy below this folder lies four folders deep and would be moved too. With both
    // folders gone, the summary can name exactly one moved file.
    fs::remove_all(map.map_dir / "maps/Farming Simulator 25");
    fs::remove_all(map.map_dir / "x");
    map.write("maps/names.xml", "<names file=\"../textures(old)/a.dds\"/>\n");
    map.write("textures(old)/a.dds", "a");
    test::name_from_filefix2_moddesc(map, {"maps/names.xml"});
    // The file is also reported as unused, but "unused" is not chosen: it has to be moved and its
    // reference rewritten, not removed.
    result.facts.unused_files = {"textures(old)/a.dds"};

    const auto outcomes = run({"path_names", "depth"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 2u);
    EXPECT_EQ((*outcomes)[0].id, "depth");
    EXPECT_EQ((*outcomes)[0].summary, "1 file moved");
    // The limit of 2 is met by joining folder names: a_b_c is one folder, so the leaf now lies two
    // folders deep.
    EXPECT_EQ(map.read("deep/a_b_c/leaf.dds"), "leaf");
    EXPECT_EQ((*outcomes)[1].id, "path_names");
    EXPECT_EQ((*outcomes)[1].summary, "1 file moved, 1 reference rewritten");
    // The opening bracket becomes an underscore and the closing one goes, so textures(old) turns
    // into textures_old. The reference keeps its relative form.
    EXPECT_EQ(map.read("maps/names.xml"), "<names file=\"../textures_old/a.dds\"/>\n");
    EXPECT_EQ(map.read("textures_old/a.dds"), "a");
    EXPECT_FALSE(fs::exists(map.map_dir / "textures(old)"));
}

TEST_F(FixRunStepsTest, TheModIconAndShopIconsAreRenamedWithTheirReferences) {
    map.write("shop/shop.xml", "<storeItem>\n    <image a=\"storeShed.dds\"/>\n</storeItem>\n");
    map.write("shop/storeShed.dds", "icon");
    test::name_from_filefix2_moddesc(map, {"shop/shop.xml"});
    result.facts.store_icons = {{"shop/shop.xml", "storeShed.dds"}};

    const auto outcomes = run({"store_icons", "icon_name"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 2u);
    // The mod icon's outcome comes first although store_icons was chosen first. Done is 1 for the
    // renamed file; the rewritten reference appears in the summary alone.
    EXPECT_EQ((*outcomes)[0].summary, "mod icon renamed, 1 reference rewritten");
    EXPECT_EQ((*outcomes)[0].done, 1u);
    EXPECT_EQ((*outcomes)[1].summary, "1 shop icon renamed, 1 reference rewritten");
    EXPECT_EQ((*outcomes)[1].bytes, 0u);
    EXPECT_TRUE(map.read("modDesc.xml").find("icon_FixMap.dds") != std::string::npos);
    // Here storeShed.dds becomes store_Shed.dds with its content unchanged, which is why the
    // outcome's bytes are 0.
    EXPECT_EQ(map.read("shop/store_Shed.dds"), "icon");
    EXPECT_EQ(map.read("shop/shop.xml"), "<storeItem>\n    <image a=\"store_Shed.dds\"/>\n</storeItem>\n");
}

TEST_F(FixRunStepsTest, StrayDescriptorsGoWithTheAttributesNamingThemOrTheReferenceTextAlone) {
    // A reference that is an element's text, not an attribute's value, loses only its own text.
    map.write("maps/text.xml", "<t><d>../placeables/shed/ModDesc.XML</d></t>\n");
    test::name_from_filefix2_moddesc(map, {"maps/extra.xml", "placeables/fence.xml", "maps/text.xml"});
    const FixOutcome outcome = run_one("extra_descs");
    EXPECT_EQ(outcome.done, 2u);
    EXPECT_EQ(outcome.summary, "2 files removed, 4 references removed");
    // The attribute goes but its desc element stays. The reference to the game copy on the line
    // above is untouched, since embedded_game is not chosen.
    EXPECT_EQ(map.read("placeables/fence.xml"),
              "<fence>\n"
              "    <part file=\"../maps/Farming Simulator 25/data/shared/wood.dds\"/>\n"
              "    <desc/>\n"
              "</fence>\n");
    EXPECT_EQ(map.read("maps/extra.xml"),
              "<extra>\n"
              "    <wood file=\"Farming Simulator 25/data/shared/wood.dds\"/>\n"
              "    <desc/>\n"
              "</extra>\n");
    EXPECT_EQ(map.read("maps/text.xml"), "<t><d></d></t>\n");
    // The two descriptors are spelled ModDesc.XML and PREFABDESC.xml, so the fix has to find them
    // whatever the case of their names.
    EXPECT_FALSE(fs::exists(map.map_dir / "placeables/shed/ModDesc.XML"));
    EXPECT_FALSE(fs::exists(map.map_dir / "PREFABDESC.xml"));
}

TEST_F(FixRunStepsTest, BrokenReferencesAreCorrectedAndFilesNothingLoadsRemoved) {
    // This goes through map.dir and not map.write, because it belongs to the game's folder beside
    // the map. It gives the reference shared/tree.dds a game file to be matched with.
    map.dir.write("game/data/shared/tree.dds", "tree");
    // Two kinds of mistake are repaired: a misspelled name, where gras.dds becomes grass.dds, and
    // a game path that lacks its $data/ in front.
    map.write("maps/broken.xml",
              "<broken>\n    <typo file=\"textures/gras.dds\"/>\n    <game file=\"shared/tree.dds\"/>\n</broken>\n");
    test::name_from_filefix2_moddesc(map, {"maps/broken.xml"});
    const FixOutcome outcome = run_one("broken_refs");
    EXPECT_EQ(
        map.read("maps/broken.xml"),
        "<broken>\n    <typo file=\"textures/grass.dds\"/>\n    <game file=\"$data/shared/tree.dds\"/>\n</broken>\n");
    EXPECT_EQ(outcome.summary, "2 references corrected");
    EXPECT_EQ(outcome.done, 2u);
}

TEST_F(FixRunStepsTest, SourcePicturesAreExportedAndOneThatCannotBeReadIsLeftAlone) {
    map.write("maps/pics.xml", "<pics a=\"../textures/wall.png\" b=\"../textures/roof.png\"/>\n");
    test::name_from_filefix2_moddesc(map, {"maps/pics.xml"});
    map.write("textures/wall.png", png_of(8, 100));
    // A PNG header with no picture after it: the export fails and the picture stays.
    const std::string roof = png_of(8, 50).substr(0, 33);
    map.write("textures/roof.png", roof);
    result.facts.obsolete_files = {"textures/wall.png", "textures/roof.png"};

    job_start("fixes");
    const FixOutcome outcome = run_one("png_sources");
    job_close();
    EXPECT_EQ(outcome.summary, "1 source picture removed, 1 exported as .dds, 1 picture left alone (see the log)");
    // Done counts the exported picture alone. The unreadable one is named in the summary and does
    // not fail the run.
    EXPECT_EQ(outcome.done, 1u);
    EXPECT_TRUE(map.read("textures/wall.dds").starts_with("DDS "));
    EXPECT_FALSE(fs::exists(map.map_dir / "textures/wall.png"));
    EXPECT_EQ(map.read("textures/roof.png"), roof);
    // The references still say wall.png although that file is now wall.dds: the export leaves the
    // XML as it was.
    EXPECT_EQ(map.read("maps/pics.xml"), "<pics a=\"../textures/wall.png\" b=\"../textures/roof.png\"/>\n");
}

TEST_F(FixRunStepsTest, AStopDuringThePictureExportEndsTheRunAndPutsEverythingBack) {
    map.write("maps/pics.xml", "<pics a=\"../textures/wall.png\"/>\n");
    test::name_from_filefix2_moddesc(map, {"maps/pics.xml"});
    map.write("textures/wall.png", png_of(8, 100));
    result.facts.obsolete_files = {"textures/wall.png"};
    const Snapshot before = map.snapshot();

    // The flag is up before the run starts and must be lowered before the first ASSERT can leave
    // the test. Whichever of the two fixes comes first, the equal snapshots show that nothing of
    // either remains.
    job_cancel_flag = true;
    const auto outcomes = run({"embedded_game", "png_sources"});
    job_cancel_flag = false;
    ASSERT_FALSE(outcomes);
    EXPECT_EQ(outcomes.error().message(), "Stopped.");
    EXPECT_EQ(map.snapshot(), before);
}

TEST_F(FixRunStepsTest, AFixThatNeedsTheEditorIsLeftUndoneWithoutItAndTheOthersStay) {
    const Snapshot before = map.snapshot();
    const auto outcomes = run({"embedded_game", "extra_descs", "resave_map"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    std::vector<std::string> ids;
    for (const FixOutcome& outcome : *outcomes) ids.push_back(outcome.id);
    // Without an editor resave_map adds no outcome and no error. The changed snapshot then shows
    // that the work of the other two was kept and not rolled back.
    EXPECT_EQ(ids, (std::vector<std::string>{"embedded_game", "extra_descs"}));
    EXPECT_NE(map.snapshot(), before);
}

TEST_F(FixRunStepsTest, OutdatedShapesNeedNoEditorWhenNoneIsFound) {
    // The first byte is the version of the shapes file, and 10 is not outdated, so the fix finds
    // nothing to do. The string is built from a list of characters because a plain literal would
    // end at its first zero byte.
    map.write("maps/map.i3d.shapes", std::string{10, 0, 4, 0});
    const auto outcomes = run({"shapes"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    EXPECT_TRUE(outcomes->empty());
}

// As on an FS22 map without GIANTS Editor set: the fixes that need no editor keep what they did.
TEST_F(FixRunStepsTest, AnOutdatedShapesFileWithoutTheEditorSetIsLeftAndTheOtherFixesStay) {
    map.write("maps/map.i3d.shapes", std::string{7, 0, 4, 0});
    const Snapshot before = map.snapshot();
    const auto outcomes = run({"embedded_game", "shapes"});
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 2u);
    EXPECT_EQ((*outcomes)[0].id, "embedded_game");
    EXPECT_GT((*outcomes)[0].done, 0u);
    EXPECT_EQ((*outcomes)[1].id, "shapes");
    EXPECT_EQ((*outcomes)[1].done, 0u);
    // Unlike resave_map above, shapes does leave an outcome when it lacks the editor: done stays 0
    // and not_done counts the i3d files waiting for it.
    EXPECT_EQ((*outcomes)[1].not_done, 1u);
    EXPECT_EQ((*outcomes)[1].summary, "1 i3d file not saved again: set the GIANTS Editor location in Settings");
    EXPECT_NE(map.snapshot(), before);
    // The shapes file keeps its bytes, so the difference between the snapshots comes from
    // embedded_game.
    EXPECT_EQ(map.read("maps/map.i3d.shapes"), std::string({7, 0, 4, 0}));
}

// A map with one object brought over from an FS22 map (its shapes file of version 7) beside the
// map's own scene (version 10), run with the stand-in GIANTS Editor.
// The fixes plan on a mod: its descriptor names the map.
constexpr std::string_view kShapesModDesc =
    "<modDesc descVersion=\"92\"><maps><map id=\"MapA\" configFilename=\"maps/map.xml\"/></maps></modDesc>\n";

// The run does what the plan lists: an i3d whose files another fix's step claims (here they are
// removed as unused, though that fix is not chosen) is in neither, and without an editor the
// outcome names as many files as the plan skips for want of one.
TEST(FixRunShapesTest, TheRunCountsTheFilesThePlanLists) {
    test::TempDir dir;
    const fs::path map_dir = dir / "map";
    test::write_bytes(map_dir / "modDesc.xml", kShapesModDesc);
    test::write_bytes(map_dir / "placeables/shed/shed.i3d", "<i3D name=\"shed\"/>\n");
    test::write_bytes(map_dir / "placeables/shed/shed.i3d.shapes", std::string{7, 0, 4, 0, 'y'});
    test::write_bytes(map_dir / "placeables/old/old.i3d", "<i3D name=\"old\"/>\n");
    test::write_bytes(map_dir / "placeables/old/old.i3d.shapes", std::string{7, 0, 4, 0, 'z'});
    TestResult result;
    // Both files of the old object are reported unused, so the plan gives them to the step that
    // removes them. That leaves the shed as the one i3d for the shapes step, although both objects
    // have a shapes file of version 7.
    result.facts.unused_files = {"placeables/old/old.i3d", "placeables/old/old.i3d.shapes"};
    const FixRunOptions options;
    const auto plan = plan_fixes(map_dir, GameEnv{}, &result, options);
    ASSERT_TRUE(plan) << plan.error().message();
    std::vector<std::string> skipped;
    for (const FixPlanStep& step : plan->fixes)
        if (step.id == "shapes")
            for (const FixNote& note : step.skipped) skipped.push_back(note.path);
    EXPECT_EQ(skipped, std::vector<std::string>{"placeables/shed/shed.i3d"});

    auto backup = begin_backup(dir / "backups", map_dir, "TestRunner fixes");
    ASSERT_TRUE(backup) << backup.error().message();
    // The shapes fix is chosen alone. If the run looked at the chosen fixes only, it would count
    // the old object too and not_done would be 2 instead of 1.
    const auto outcomes = run_fixes(map_dir, GameEnv{}, *backup, &result, std::vector<std::string>{"shapes"}, options);
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 1u);
    EXPECT_EQ((*outcomes)[0].summary, "1 i3d file not saved again: set the GIANTS Editor location in Settings");
    EXPECT_EQ((*outcomes)[0].not_done, 1u);
    (void)rollback_backup(std::move(*backup));
}

TEST(FixRunShapesTest, TheStandInEditorSavesOnlyTheI3dOfTheOutdatedShapesFileAndARollbackPutsItBack) {
    // The skip comes before any folder, environment variable or process is set up, so there is
    // nothing to undo.
    if (!test::editor_menu_reachable(VRN_FAKE_EDITOR))
        GTEST_SKIP() << "another process's menu cannot be read here (Wine)";
    test::TempDir dir;
    const fs::path map_dir = dir / "map";
    // This object and the next have to live through the run, since the editor is a process of its
    // own and takes its environment from this one.
    test::LocalAppData appdata(dir / "local");
    test::ScopedEnv control("VRN_FAKE_EDITOR_CONTROL", (dir / "control.txt").string());
    test::write_bytes(dir / "control.txt", "load-ms 50\n");
    test::write_bytes(dir / "local/GIANTS Editor 10.0.3/editor.xml", "<editor><file_recent files=\"\"/></editor>");
    test::write_bytes(map_dir / "modDesc.xml", kShapesModDesc);
    test::write_bytes(map_dir / "maps/map.i3d", "<i3D name=\"map\"/>\n");
    test::write_bytes(map_dir / "maps/map.i3d.shapes", std::string{10, 0, 4, 0, 'x'});
    test::write_bytes(map_dir / "placeables/shed/shed.i3d", "<i3D name=\"shed\"/>\n");
    test::write_bytes(map_dir / "placeables/shed/shed.i3d.shapes", std::string{7, 0, 4, 0, 'y'});
    // The lambda is called on the spot so that the snapshot can be const. It is taken before the
    // run and keyed by path relative to the map, for the untouched files and the rollback below.
    const Snapshot before = [&] {
        Snapshot files;
        for (const auto& entry : fs::recursive_directory_iterator(map_dir))
            if (entry.is_regular_file()) files[rel_path(map_dir, entry.path())] = test::read_bytes(entry.path());
        return files;
    }();
    FixRunOptions options;
    options.editor = EditorRun{VRN_FAKE_EDITOR, dir / "data/editor", 60, false};

    job_start("fixes");
    auto backup = begin_backup(dir / "backups", map_dir, "TestRunner fixes");
    ASSERT_TRUE(backup) << backup.error().message();
    const std::vector<std::string> chosen{"shapes"};
    // No TestRunner result is passed: the fix finds the outdated object from the shapes files
    // themselves.
    const auto outcomes = run_fixes(map_dir, GameEnv{}, *backup, nullptr, chosen, options);
    job_close();
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 1u);
    EXPECT_EQ((*outcomes)[0].summary, "1 i3d file saved again in GIANTS Editor");
    EXPECT_EQ((*outcomes)[0].done, 1u);
    EXPECT_NE(test::read_bytes(map_dir / "placeables/shed/shed.i3d").find("saved by the editor"), std::string::npos);
    EXPECT_NE(test::read_bytes(map_dir / "placeables/shed/shed.i3d.shapes").find("shapes saved"), std::string::npos);
    // The map's own scene has a shapes file of version 10, so both of its files must come through
    // byte for byte.
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.i3d"), before.at("maps/map.i3d"));
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.i3d.shapes"), before.at("maps/map.i3d.shapes"));

    // The backup was not finished after the run, so it can still undo a run that succeeded.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    for (const auto& [path, bytes] : before) EXPECT_EQ(test::read_bytes(map_dir / path), bytes) << path;
}

TEST_F(FixRunStepsTest, EmptyFoldersGoButOneHoldingOnlyADotFolderStays) {
    fs::create_directories(map.map_dir / "empty/a/b");
    fs::create_directories(map.map_dir / "kept/.git");
    const FixOutcome outcome = run_one("empty_dirs");
    // The chain empty/a/b counts as one folder, not three. The .git folder is empty itself but is
    // left alone, which keeps its parent from being empty.
    EXPECT_EQ(outcome.summary, "1 empty folder removed");
    EXPECT_FALSE(fs::exists(map.map_dir / "empty"));
    EXPECT_TRUE(fs::exists(map.map_dir / "kept/.git"));
}

TEST_F(FixRunStepsTest, AnEmptyFolderThatCannotBeRemovedIsLeftOutSilently) {
    fs::create_directories(map.map_dir / "empty/a/b");
    fs::create_directories(map.map_dir / "other");
    // This starts as a failure, so the check after the block can pass only on a result the run has
    // put here. The injected fault ends with the block, before the folders are looked at.
    Result<std::vector<FixOutcome>> outcomes = fail_msg("not run");
    {
        // The removals go bottom up: "empty/a/b" is the first.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove, "b")});
        outcomes = run({"empty_dirs"});
        EXPECT_EQ(failing.failures(), 1u);
    }
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    ASSERT_EQ(outcomes->size(), 1u);
    // Because b stays, a and empty are not empty and stay as well. The one folder counted is
    // "other", and the failed removal shows up neither as an error nor in the summary.
    EXPECT_EQ(outcomes->front().summary, "1 empty folder removed");
    EXPECT_TRUE(fs::exists(map.map_dir / "empty/a/b"));
    EXPECT_FALSE(fs::exists(map.map_dir / "other"));
}

// ---- the editor re-save group, with a stand-in for GIANTS Editor ----

// A map folder, an editor whose settings folder lies in LOCALAPPDATA, an open backup, and an editor
// process that writes "saved" into every file named after each scene (any letter case) and fails
// the scenes the test names.
class FixRunEditorStepTest : public ::testing::Test {
protected:
    FixRunEditorStepTest() : appdata_(dir_ / "local") {
        editor_.exe = dir_ / "GIANTS Editor 10.0.3" / "editor.exe";
        editor_.scratch_dir = dir_ / "data" / "editor";
        // The file only has to exist: the tests below pass a driver function, so this program is
        // not started.
        test::write_bytes(editor_.exe, "MZ");
        test::write_bytes(dir_ / "local" / "GIANTS Editor 64bit 10.0.3" / "editor.xml",
                          "<?xml version=\"1.0\"?>\n<editor>\n  <file_recent files=\"\" />\n</editor>\n");
        fs::create_directories(map_);
        job_start("Saving in GIANTS Editor");
    }
    // Closing the job here also covers a test that a failing ASSERT ends early.
    ~FixRunEditorStepTest() override { job_close(); }

    EditorDriver driver() {
        return {[this](const EditorProcessContext&, std::span<const EditorJob> jobs, std::size_t,
                       const std::optional<fs::path>&, std::span<EditorJobOutcome> outcomes) {
                    for (std::size_t k = 0; k < jobs.size(); ++k) {
                        const std::string name = jobs[k].i3d.filename().string();
                        // Files are matched by the whole scene name as a prefix, in any case:
                        // Hill.i3d takes in HILL.I3D.SHAPES but not Hill2.i3d.
                        for (const auto& entry : fs::directory_iterator(jobs[k].i3d.parent_path()))
                            if (entry.is_regular_file() &&
                                ascii_lower(entry.path().filename().string()).starts_with(ascii_lower(name)))
                                rewrite(entry.path());
                        // The files were overwritten before the failure is reported, so a scene
                        // that fails has damaged files for the step to put back.
                        if (failing_.contains(name))
                            outcomes[k].state = CoreError::msg("the editor crashed");
                        else
                            outcomes[k].state = EditorRunReport{{}, 1, {"Saved."}};
                    }
                    return jobs.size();
                },
                {}};
    }
    static void rewrite(const fs::path& path) {
        test::write_bytes(path, "saved");
        // The time is set two seconds ahead so that the save looks newer than the file written
        // moments before, even where file times are coarse.
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(2));
    }
    void write(std::string_view rel, std::string_view bytes) { test::write_bytes(map_ / rel, bytes); }
    std::string read(std::string_view rel) const { return test::read_bytes(map_ / rel); }

    Result<ResavedI3ds> apply(const std::vector<std::string>& i3ds) {
        auto backup = begin_backup(dir_ / "backups", map_, "TestRunner fixes");
        EXPECT_TRUE(backup);
        auto saved = apply_fixes_step(map_, *backup, i3ds, editor_, driver());
        // The backup is finished even when the step failed. Files found restored in the tests were
        // thus put back by the step itself and not by a rollback.
        EXPECT_TRUE(finish_backup(std::move(*backup)));
        return saved;
    }

    // The order of the members matters: map_ and appdata_ are built from dir_, which must come
    // first and is destroyed last.
    test::TempDir dir_;
    fs::path map_ = dir_ / "map";
    test::LocalAppData appdata_;
    EditorRun editor_;
    // Holds scene file names without their folder, compared by exact case.
    std::set<std::string> failing_;
};

TEST_F(FixRunEditorStepTest, AFailedSceneGetsItsFilesBackAndANoteWhileTheOthersKeepTheEditorsOutput) {
    write("a.i3d", "<i3D a/>");
    write("maps/Hill.i3d", "<i3D hill/>");
    write("maps/HILL.I3D.SHAPES", "hill shapes");
    // This scene is not passed to the step. Its name begins like the failing one's, so it must be
    // neither saved nor overwritten by the restore.
    write("maps/Hill2.i3d", "<i3D hill2/>");
    write("c.i3d", "<i3D c/>");
    failing_ = {"Hill.i3d"};

    // The failing scene stands in the middle, so c.i3d shows that the step goes on after a
    // failure.
    const auto saved = apply({"a.i3d", "maps/Hill.i3d", "c.i3d"});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->saved, 2u);
    ASSERT_EQ(saved->notes.size(), 1u);
    EXPECT_TRUE(saved->notes[0].starts_with("Hill.i3d: ")) << saved->notes[0];
    EXPECT_NE(saved->notes[0].find("the editor crashed"), std::string::npos);
    EXPECT_EQ(read("maps/Hill.i3d"), "<i3D hill/>");
    EXPECT_EQ(read("maps/HILL.I3D.SHAPES"), "hill shapes");
    EXPECT_EQ(read("maps/Hill2.i3d"), "<i3D hill2/>");
    EXPECT_EQ(read("a.i3d"), "saved");
    EXPECT_EQ(read("c.i3d"), "saved");
    // The copies kept for putting scenes back are deleted once the step is over, also when one of
    // them was needed.
    EXPECT_FALSE(fs::exists(editor_.scratch_dir / "shapes_kept"));
}

TEST_F(FixRunEditorStepTest, AStopBeforeTheStepChangesNothingAndMakesNoFolder) {
    write("a.i3d", "<i3D a/>");
    job_cancel_flag = true;
    const auto saved = apply({"a.i3d"});
    job_cancel_flag = false;
    ASSERT_FALSE(saved);
    // This text differs from the runner's "Stopped." because the step ends before any file is
    // touched.
    EXPECT_EQ(saved.error().message(), "Stopped. Nothing was changed.");
    EXPECT_FALSE(fs::exists(editor_.scratch_dir / "shapes_kept"));
    EXPECT_EQ(read("a.i3d"), "<i3D a/>");
}

// The copies kept to put a failed scene back are made through the file-operation table: one that
// fails or comes out short ends the step before the editor runs, the map as it was.
TEST_F(FixRunEditorStepTest, AKeptCopyThatFailsStopsTheStepBeforeTheEditorRuns) {
    for (const test::FaultEffect effect : {test::FaultEffect::Error, test::FaultEffect::Short}) {
        // Both files are written anew on each pass, so the second effect starts from the same map
        // as the first.
        write("a.i3d", "<i3D a/>");
        write("a.i3d.shapes", "a shapes");
        const auto into_kept = [](const test::FileOpCall& call) {
            return call.kind == test::FileOpKind::Copy && path_utf8(call.path).contains("shapes_kept");
        };
        // The scene has two files to keep, and the fault is set for the second copy: the step has
        // to give up even though one copy already succeeded.
        test::FailingFileOps failing({.step = 2, .where = into_kept, .effect = effect});
        const auto saved = apply({"a.i3d"});
        ASSERT_FALSE(saved) << static_cast<int>(effect);
        EXPECT_EQ(failing.failures(), 1u);
        // The driver would have written "saved" into both files, so the old text proves that it
        // did not run.
        EXPECT_EQ(read("a.i3d"), "<i3D a/>");
        EXPECT_EQ(read("a.i3d.shapes"), "a shapes");
    }
}

TEST_F(FixRunEditorStepTest, AnI3dOutsideTheMapFolderIsRefusedBeforeAnythingIsTouched) {
    write("a.i3d", "<i3D a/>");
    // The valid scene comes first on purpose: its unchanged text shows that the whole list is
    // checked before work begins on any of it.
    const auto saved = apply({"a.i3d", "../outside.i3d"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(read("a.i3d"), "<i3D a/>");
    EXPECT_FALSE(fs::exists(editor_.scratch_dir / "shapes_kept"));
}

}  // namespace
}  // namespace vrn
