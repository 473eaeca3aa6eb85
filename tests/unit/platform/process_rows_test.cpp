// Parent ids that Windows has given to a later process: the rows of the process listing and the
// tree the stall watch ends. System-free, so both builds check it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/process.hpp"

namespace vrn {
namespace {

TEST(ProcessRows, AParentStartedAfterItsChildIsALaterProcessUnderTheOldId) {
    // The user's editor 21 was started by a launcher 20 that has ended; id 20 now belongs to a
    // TestRunner started later, whose own editor is 23. Start times of 0 are unknown.
    std::vector<ProcessRow> rows = {
        {10, 1, "explorer.exe"}, {21, 20, "editor.exe"},  {20, 10, "TestRunner_public.exe"},
        {23, 20, "editor.exe"},  {24, 20, "conhost.exe"}, {30, 21, "helper.exe"},
    };
    const std::vector<std::uint64_t> started = {100, 200, 300, 400, 0, 250};
    drop_reused_parent_ids(rows, started);

    EXPECT_EQ(rows[1].parent_id, 0u) << "no child of the TestRunner that came after it";
    EXPECT_EQ(rows[3].parent_id, 20u);
    EXPECT_EQ(rows[4].parent_id, 20u) << "an unknown start keeps its parent";
    EXPECT_EQ(rows[5].parent_id, 21u);
    EXPECT_EQ(process_tree(rows, 20), (std::vector<std::uint32_t>{20, 23, 24}));
}

TEST(ProcessRows, RowsWithoutTheirStartTimesAreLeftAsListed) {
    std::vector<ProcessRow> rows = {{21, 20, "editor.exe"}, {20, 10, "TestRunner_public.exe"}};
    const std::vector<ProcessRow> listed = rows;
    drop_reused_parent_ids(rows, {});
    EXPECT_EQ(rows, listed);
}

}  // namespace
}  // namespace vrn
