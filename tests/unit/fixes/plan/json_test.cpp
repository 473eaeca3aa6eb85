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
    step.fix_plan_step_files[3] = {FileFate::Kind::Removed, {}};
    const std::vector<FixPlanStep> steps = {step};
    const std::vector<XmlProblem> problems = {{"maps/map.xml", 3, 14, "mismatched tag"}};
    EXPECT_EQ(fix_plan_json(steps, problems).dump(),
              R"({"fixes":[{"id":"unused","title":"Remove unused files","detail":"Files \"nobody\" uses.",)"
              R"("items":[{"path":"textures/a.dds","note":"removed"}],"skipped":[],"bytes":1234}],)"
              R"("xml_errors":[{"path":"maps/map.xml","line":3,"column":14,"message":"mismatched tag"}]})");
    EXPECT_EQ(fix_plan_json({}, {}).dump(), R"({"fixes":[],"xml_errors":[]})");
}

TEST(FixPlanJson, OutcomesAreAnArrayOfObjects) {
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
    std::vector<std::string> unticked;
    for (const auto& fix : list)
        if (!fix["ticked"].get<bool>()) unticked.push_back(fix["id"].get<std::string>());
    EXPECT_EQ(unticked, std::vector<std::string>{"weight_map_sizes"});
}

}  // namespace
}  // namespace vrn
