#include "core/fixes/run/plan.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/editor/testresult/reader.hpp"
#include "core/formats/readonce.hpp"
#include "support/fixes/file_fix_maps.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/parsecount.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/testrunner_results.hpp"
#include "support/maps/replaced_first.hpp"

namespace vrn {
namespace {

constexpr std::string_view kNoMapDescriptor =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<modDesc descVersion=\"104\">\n  <author>me</author>\n</modDesc>\n";
// A self-closed element that is then closed again: the self-close repair reopens it.
constexpr std::string_view kSelfClosed = "<?xml version=\"1.0\"?>\n<map>\n  <a x=\"1\"/>\n    <b/>\n  </a>\n</map>\n";
constexpr std::string_view kUnclosed = "<?xml version=\"1.0\"?>\n<map>\n  <a>\n</map>\n";

std::vector<std::string> ids_of(const FixPlan& plan) {
    std::vector<std::string> ids;
    for (const auto& step : plan.fixes) ids.push_back(step.id);
    return ids;
}

const FixPlanStep* step_of(const FixPlan& plan, std::string_view id) {
    auto found = std::ranges::find(plan.fixes, id, &FixPlanStep::id);
    return found == plan.fixes.end() ? nullptr : &*found;
}

Result<FixPlan> plan_without_run(const test::FileFixMap& map) {
    return plan_fixes(map.dir(), GameEnv{}, nullptr, FixRunOptions{});
}

TEST(FixRunPlan, AFolderWithoutDescriptorEndsThePlanWithTheFailingStepsError) {
    test::FileFixMap map;
    map.write("a.xml", "<?xml version=\"1.0\"?><a/>");
    const auto plan = plan_without_run(map);
    ASSERT_FALSE(plan);
    EXPECT_FALSE(plan.error().message().empty());
}

TEST(FixRunPlan, StepsComeInRunOrderAndOnlyTheKeptOnes) {
    test::FileFixMap map;
    map.write("modDesc.xml", kNoMapDescriptor);
    map.write("repairable.xml", kSelfClosed);
    map.write("broken.xml", kUnclosed);
    const auto plan = plan_without_run(map);
    ASSERT_TRUE(plan) << plan.error().message();

    // Without a map entry none of the map-level fixes is planned, and no error is reported for it.
    for (const char* id : {"map_entry", "map_size", "farmlands", "info_layers", "own_field_layers", "layer_sizes",
                           "weight_map_sizes", "foliage_names"})
        EXPECT_EQ(step_of(*plan, id), nullptr) << id;
    // Without a run the placeables' bought flags are never offered.
    EXPECT_EQ(step_of(*plan, "bought_flags"), nullptr);
    // A step with nothing but what it leaves alone is kept.
    const FixPlanStep* game_paths = step_of(*plan, "game_paths");
    ASSERT_NE(game_paths, nullptr);
    EXPECT_TRUE(game_paths->items.empty());
    ASSERT_EQ(game_paths->skipped.size(), 1u);
    EXPECT_EQ(game_paths->skipped[0].path, "game folder");

    std::vector<std::size_t> positions;
    for (const auto& id : ids_of(*plan)) positions.push_back(fix_position(id).value());
    EXPECT_TRUE(std::ranges::is_sorted(positions));
    for (const auto& step : plan->fixes) {
        EXPECT_FALSE(step.items.empty() && step.skipped.empty()) << step.id;
        EXPECT_FALSE(step.title.empty()) << step.id;
    }
}

// A reference the broken references fix points at a shader file makes that file used: the shaders
// fix of the same plan does not remove it as unused.
TEST(FixRunPlan, AFileABrokenReferenceIsPointedAtIsNotRemovedByALaterStep) {
    test::FileFixMap map;
    map.write("modDesc.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<modDesc descVersion=\"104\">\n"
              "  <extraFile filename=\"config/materials.xml\"/>\n</modDesc>\n");
    map.write("config/materials.xml", "<materials>\n  <material shader=\"shaders/oldShader.xml\"/>\n</materials>\n");
    map.write("custom/oldShader.xml", "<CustomShader version=\"5\"/>\n");
    map.write("custom/spareShader.xml", "<CustomShader version=\"5\"/>\n");
    const auto plan = plan_without_run(map);
    ASSERT_TRUE(plan) << plan.error().message();
    const FixPlanStep* refs = step_of(*plan, "broken_refs");
    ASSERT_NE(refs, nullptr);
    ASSERT_EQ(refs->items.size(), 1u);
    EXPECT_EQ(refs->items[0].note, "shaders/oldShader.xml → custom/oldShader.xml");
    const FixPlanStep* shaders = step_of(*plan, "game_shaders");
    ASSERT_NE(shaders, nullptr) << "the spare shader is still removed";
    std::vector<std::string> removed;
    for (const auto& item : shaders->items) removed.push_back(item.path);
    EXPECT_EQ(removed, std::vector<std::string>{"custom/spareShader.xml"});
}

// An i3d whose shapes file an older game wrote is offered with GIANTS Editor set; without it, the
// plan lists it among the skipped with the reason, so Fix everything never counts editor runs it
// cannot make.
TEST(FixRunPlan, AnI3dWhoseShapesFileAnOlderGameWroteIsOfferedOnlyWithTheEditorSet) {
    test::FileFixMap map;
    map.write("modDesc.xml", kNoMapDescriptor);
    map.write("objects/shed.i3d", "<i3D name=\"shed\"/>\n");
    map.write("objects/shed.i3d.shapes", std::string{7, 0, 4, 0, 1});
    map.write("objects/silo.i3d", "<i3D name=\"silo\"/>\n");
    map.write("objects/silo.i3d.shapes", std::string{10, 0, 4, 0, 1});
    for (const bool editor : {true, false}) {
        FixRunOptions options;
        if (editor) options.editor = EditorRun{map.dir() / "editor.exe", map.dir() / "scratch"};
        const auto plan = plan_fixes(map.dir(), GameEnv{}, nullptr, options);
        ASSERT_TRUE(plan) << plan.error().message();
        const FixPlanStep* shapes = step_of(*plan, "shapes");
        ASSERT_NE(shapes, nullptr);
        const auto& listed = editor ? shapes->items : shapes->skipped;
        ASSERT_EQ(listed.size(), 1u) << editor;
        EXPECT_EQ(listed[0].path, "objects/shed.i3d");
        EXPECT_EQ((editor ? shapes->skipped : shapes->items).size(), 0u) << editor;
        if (!editor) {
            EXPECT_EQ(listed[0].note,
                      "set the GIANTS Editor location in Settings so the app can have GIANTS Editor save it again");
        }
    }
}

TEST(FixRunPlan, AFileTheSelfCloseRepairMendsIsNoXmlError) {
    test::FileFixMap map;
    // The descriptor names the file, so the map loads it and the repair may mend it.
    map.write("modDesc.xml", test::replaced_first(std::string(kNoMapDescriptor), "</modDesc>",
                                                  "<x file=\"repairable.xml\"/></modDesc>"));
    map.write("repairable.xml", kSelfClosed);
    map.write("broken.xml", kUnclosed);
    const auto plan = plan_without_run(map);
    ASSERT_TRUE(plan) << plan.error().message();
    const FixPlanStep* selfclose = step_of(*plan, "xml_selfclose");
    ASSERT_NE(selfclose, nullptr);
    ASSERT_EQ(selfclose->items.size(), 1u);
    EXPECT_EQ(selfclose->items[0].path, "repairable.xml");
    ASSERT_EQ(plan->xml_errors.size(), 1u);
    EXPECT_EQ(plan->xml_errors[0].path, "broken.xml");
}

TEST(FixRunPlan, TheClipStepStaysWhenTheRunReportedClipDistances) {
    test::FileFixMap map;
    map.write("modDesc.xml", kNoMapDescriptor);
    const auto without = plan_without_run(map);
    ASSERT_TRUE(without) << without.error().message();
    EXPECT_EQ(step_of(*without, "clip"), nullptr);

    TestResult run;
    run.facts.clip_distances.push_back({"missing.i3d", "tree", false});
    const auto with = plan_fixes(map.dir(), GameEnv{}, &run, FixRunOptions{});
    ASSERT_TRUE(with) << with.error().message();
    EXPECT_NE(step_of(*with, "clip"), nullptr);
}

TEST(FixRunPlan, ALightOutsideItsComponentInEitherSpellingIsOffered) {
    for (const std::string_view section : {"lightOutsideComponent", "outsideComponentLight"}) {
        test::FileFixMap map;
        map.write("modDesc.xml", kNoMapDescriptor);
        map.write("a.i3d", "<i3D>\n  <Scene>\n    <Shape name=\"b\"/>\n    <Light name=\"l\"/>\n  </Scene>\n</i3D>\n");
        const std::string entry = fmt::format("<{0} file=\"a.i3d\"><index>1</index></{0}>", section);
        auto run = parse_test_result(test::test_result_xml("", "FAIL", test::test_group_entry("I3D", "False", entry)));
        ASSERT_TRUE(run) << run.error().message();
        const auto plan = plan_fixes(map.dir(), GameEnv{}, &*run, FixRunOptions{});
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_NE(step_of(*plan, "stray_lights"), nullptr) << section;
    }
}

TEST(FixRunPlan, PushingAStepClaimsItsFilesAndDropsItsFilePlan) {
    std::vector<FixPlanStep> steps;
    ClaimedFiles claimed{7};
    FixPlanStep step = fix_plan_step("duplicates");
    step.fix_plan_step_files.emplace(3, FileFate{FileFate::Kind::Removed, ""});
    step.fix_plan_step_files.emplace(5, FileFate{FileFate::Kind::Merged, "a/b.dds"});
    push_group_merging_keys(steps, std::move(step), claimed);
    EXPECT_EQ(claimed, (ClaimedFiles{3, 5, 7}));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].id, "duplicates");
    EXPECT_TRUE(steps[0].fix_plan_step_files.empty());
}

TEST(FixRunPlan, LayerConversionsWriteBelowTheScratchFolder) {
    FixRunOptions options;
    EXPECT_EQ(mapcheck_scratch_paths(options).converter, std::filesystem::path());
    EXPECT_EQ(mapcheck_scratch_paths(options).scratch.filename(), "mapcheck");
    options.converter = "/opt/grleconvert";
    options.scratch = "/data/import-tmp";
    const MapcheckScratch paths = mapcheck_scratch_paths(options);
    EXPECT_EQ(paths.converter, std::filesystem::path("/opt/grleconvert"));
    EXPECT_EQ(paths.scratch, std::filesystem::path("/data/import-tmp/mapcheck"));
}

// The steps that read the map i3d share one parse of it; the next plan is a new command and sees
// a change made in between, even one that keeps the file's size.
TEST(FixRunPlan, ParsesTheMapI3dOnceAndTheNextPlanSeesAChange) {
    test::TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    FixRunOptions options;
    options.scratch = dir / "scratch";
    {
        const ReadOnceScope command;
        const auto plan = plan_fixes(files.mod_dir, test::check_env(), nullptr, options);
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(step_of(*plan, "map_size"), nullptr);
        EXPECT_EQ(command.parses_of(files.map_i3d), 1u);
    }
    std::string i3d = test::read_bytes(files.map_i3d);
    const auto units = i3d.find("unitsPerPixel=\"1\"");
    ASSERT_NE(units, std::string::npos);
    i3d[units + 15] = '2';
    test::write_bytes(files.map_i3d, i3d);
    const auto plan = plan_fixes(files.mod_dir, test::check_env(), nullptr, options);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_NE(step_of(*plan, "map_size"), nullptr) << ::testing::PrintToString(ids_of(*plan));
}

// The steps read the descriptor, map.xml and the default lists, some as the copy they would edit:
// each file is parsed once in the plan all the same.
TEST(FixRunPlan, ParsesTheDescriptorMapXmlAndEachDefaultListOnce) {
    test::TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    const auto lists = test::sound_default_lists(files);
    std::vector<std::filesystem::path> watched{files.mod_dir / "modDesc.xml", files.map_xml};
    watched.insert(watched.end(), lists.begin(), lists.end());
    FixRunOptions options;
    options.scratch = dir / "scratch";
    const test::ParseCount parses(watched);
    const auto plan = plan_fixes(files.mod_dir, test::check_env(), nullptr, options);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(parses.of(files.mod_dir / "modDesc.xml"), 1u);
    EXPECT_EQ(parses.of(files.map_xml), 1u);
    for (const auto& list : lists) EXPECT_EQ(parses.of(list), 1u) << list;
}

// On a map shaped like the game's own (farmlands on an info layer of the map i3d, foliage, a
// placed placeable, the map i3d's shapes file) every XML and i3d file is parsed once at most, and
// the map i3d and farmlands.xml, which several steps read, once.
TEST(FixRunPlan, ParsesEachFileOfARealShapedMapOnce) {
    test::TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::real_shaped_check_map());
    const auto watched = test::map_xml_files(files);
    FixRunOptions options;
    options.scratch = dir / "scratch";
    const test::ParseCount parses(watched);
    const auto plan = plan_fixes(files.mod_dir, test::check_env(), nullptr, options);
    ASSERT_TRUE(plan) << plan.error().message();
    for (const auto& file : watched) EXPECT_LE(parses.of(file), 1u) << file;
    EXPECT_EQ(parses.of(files.map_i3d), 1u);
    EXPECT_EQ(parses.of(files.mod_dir / "maps/farmlands.xml"), 1u);
}

}  // namespace
}  // namespace vrn
