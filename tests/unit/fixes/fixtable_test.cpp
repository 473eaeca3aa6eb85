/*
 * Holds the fix table against the fix texts and the TestRunner's issue table, which refer to the
 * same fixes by id. The order of the rows is the order in which chosen fixes run, so a row that
 * moves changes behaviour and not just looks.
 */
#include <string>
#include <variant>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/editor/testresult/texts.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {
namespace {

TEST(FixTable, AgreesWithTheFixTextsIdForId) {
    const auto ids = fix_ids_in_order();
    // Stops here on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(ids.size(), kFixTable.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(kFixTable[i].id, ids[i]);
        EXPECT_EQ(fix_position(ids[i]), i);
    }
    std::size_t audited = 0;
    for (const FixTableRow& row : kFixTable) audited += row.phase == FixPhase::AfterAudit;
    // Changes whenever a fix is added to, or moved in or out of, this phase.
    EXPECT_EQ(audited, 12u);
    EXPECT_FALSE(fix_row("weight_map_sizes")->ticked_by_default);
}

TEST(FixTable, RunsTheChosenFixesInTableOrderOnce) {
    struct Case {
        std::vector<std::string> chosen;
        std::vector<std::string_view> runs;
    };
    const std::vector<Case> cases = {
        {{"empty_dirs", "xml_prolog"}, {"xml_prolog", "empty_dirs"}},
        {{"unused", "unused", "Clip", "nope", "clip"}, {"clip", "unused"}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(chosen_in_run_order(c.chosen), c.runs);
    EXPECT_FALSE(fix_position("Clip"));
}

TEST(FixTable, EveryRowHasItsTextsPlanAndRun) {
    // Generic, so that std::visit can test whichever function type the row holds.
    const auto is_set = [](auto function) { return function != nullptr; };
    for (const FixTableRow& row : kFixTable) {
        EXPECT_FALSE(row.title.empty()) << row.id;
        EXPECT_FALSE(row.detail.empty()) << row.id;
        EXPECT_TRUE(std::visit(is_set, row.plan)) << row.id;
        EXPECT_TRUE(std::visit(is_set, row.run)) << row.id;
    }
}

// The TestRunner's issue table comes before the fixes and offers them by id: a literal there
// instead of a named id would offer a fix the runner does not know.
TEST(FixTable, HasARowForEveryFixTheTestRunnerTableOffers) {
    for (const IssueKind& kind : issue_kinds()) {
        if (kind.fix.empty()) continue;
        EXPECT_NE(fix_row(kind.fix), nullptr) << kind.code;
    }
}

}  // namespace
}  // namespace vrn
