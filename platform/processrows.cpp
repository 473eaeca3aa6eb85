// What the process rows tell, the same on every system.
#include "platform/process.hpp"

#include <algorithm>

namespace vrn {

void drop_reused_parent_ids(std::vector<ProcessRow>& rows, const std::vector<std::uint64_t>& started) {
    // The two lists are matched by index, so without exactly one start time a row nothing is
    // changed.
    if (started.size() != rows.size()) return;
    for (std::size_t child = 0; child < rows.size(); ++child) {
        if (rows[child].parent_id == 0 || started[child] == 0) continue;
        for (std::size_t parent = 0; parent < rows.size(); ++parent) {
            if (rows[parent].id != rows[child].parent_id) continue;
            // A parent started at 200 cannot have started a child from 100. Equal times keep the
            // link, as does an unknown parent time, since 0 is never greater.
            if (started[parent] > started[child]) rows[child].parent_id = 0;
            break;
        }
    }
}

std::vector<std::uint32_t> process_tree(const std::vector<ProcessRow>& rows, std::uint32_t root) {
    std::vector<std::uint32_t> tree{root};
    // The list is its own queue, growing while the index walks it; skipping ids already in it ends
    // parent cycles.
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (const ProcessRow& row : rows) {
            if (row.parent_id == tree[at] && std::find(tree.begin(), tree.end(), row.id) == tree.end())
                tree.push_back(row.id);
        }
    }
    return tree;
}

}  // namespace vrn
