/*
 * Pins the JSON written for a fix plan, for the outcomes of a run and for the list of fixes,
 * mostly as exact text, so that a renamed or reordered key fails here. The plan's "kinds" object
 * has an entry per row of kFixTable, so it is erased before the text is compared and looked up by
 * key in a test of its own. The sizes of that object and of the fix list are held to kFixTable as
 * well.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/fixes/plan/json.hpp"
#include "core/fixes/fixtable.hpp"

namespace vrn {
namespace {

TEST(FixPlanJson, WritesEveryFieldInOrderAndLeavesTheFilePlanOut) {
    FixPlanStep step = fix_plan_step("unused");
    step.detail = "Files \"nobody\" uses.";
    step.items = {{"textures/a.dds", "removed"}};
    step.bytes = 1234;
    // An entry in the step's file plan is set so that the exact text below proves it does not
    // reach the JSON.
    step.fix_plan_step_files[3] = {FileFate::Kind::Removed, {}};
    const std::vector<FixPlanStep> steps = {step};
    const std::vector<XmlProblem> problems = {{"maps/map.xml", 3, 14, "mismatched tag"}};
    nlohmann::ordered_json plan = fix_plan_json(steps, problems);
    plan.erase("kinds");
    EXPECT_EQ(plan.dump(),
              R"({"fixes":[{"id":"unused","title":"Remove unused files","detail":"Files \"nobody\" uses.",)"
              R"("items":[{"path":"textures/a.dds","note":"removed"}],"skipped":[],"bytes":1234}],)"
              R"("xml_errors":[{"path":"maps/map.xml","line":3,"column":14,"message":"mismatched tag"}]})");
    plan = fix_plan_json({}, {});
    plan.erase("kinds");
    EXPECT_EQ(plan.dump(), R"({"fixes":[],"xml_errors":[]})");
}

// The page knows a fix only by its kind, so every fix of the table has one, planned or not.
TEST(FixPlanJson, ThePlanNamesTheKindOfEveryFix) {
    const nlohmann::ordered_json kinds = fix_plan_json({}, {})["kinds"];
    ASSERT_EQ(kinds.size(), kFixTable.size());
    struct Case {
        std::string id;
        bool needs_editor;
        bool items_are_files;
    };
    // The const operator[] of nlohmann::json needs the key to exist, so an id listed here must be
    // one the plan names. The size check above covers the fixes that are not listed.
    for (const Case& c : {Case{"collisions", true, false}, Case{"resave_map", true, false}, Case{"shapes", true, true},
                          Case{"unused", false, true}, Case{"textures", false, true}, Case{"empty_dirs", false, true},
                          Case{"mod_refs", false, false}, Case{"duplicates", false, false}}) {
        EXPECT_EQ(kinds[c.id]["needs_editor"], c.needs_editor) << c.id;
        EXPECT_EQ(kinds[c.id]["items_are_files"], c.items_are_files) << c.id;
    }
}

TEST(FixPlanJson, OutcomesAreAnArrayOfObjects) {
    // The values go in by position: 3 is done, 99 is bytes and the last number is not_done.
    const std::vector<FixOutcome> outcomes = {
        {"unused", "Remove unused files", 3, 99, "3 files removed", 0},
        {"collisions", "Simplify detailed collisions", 0, 0, "0 collisions simplified; not done: x", 1}};
    EXPECT_EQ(
        fix_outcomes_json(outcomes).dump(),
        R"([{"id":"unused","title":"Remove unused files","done":3,"bytes":99,"summary":"3 files removed","not_done":0},)"
        R"({"id":"collisions","title":"Simplify detailed collisions","done":0,"bytes":0,)"
        R"("summary":"0 collisions simplified; not done: x","not_done":1}])");
    EXPECT_EQ(fix_outcomes_json({}).dump(), "[]");
}

// The front end ticks every fix but the ones this list leaves unticked.
TEST(FixPlanJson, TheFixListFollowsTheTableWithOnlyTheOptInFixUnticked) {
    const nlohmann::ordered_json list = fix_list_json();
    ASSERT_EQ(list.size(), kFixTable.size());
    EXPECT_EQ(list[0].dump(), R"({"id":"xml_prolog","title":"Remove what stands before <?xml","ticked":true})");
    // Collecting the unticked ids and comparing the whole list catches both a second unticked fix
    // and a lost one.
    std::vector<std::string> unticked;
    for (const auto& fix : list)
        if (!fix["ticked"].get<bool>()) unticked.push_back(fix["id"].get<std::string>());
    EXPECT_EQ(unticked, std::vector<std::string>{"weight_map_sizes"});
}

}  // namespace
}  // namespace vrn
