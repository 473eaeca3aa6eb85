#include "platform/process.hpp"

namespace vrn {

void drop_reused_parent_ids(std::vector<ProcessRow>& rows, const std::vector<std::uint64_t>& started) {
    if (started.size() != rows.size()) return;
    for (std::size_t child = 0; child < rows.size(); ++child) {
        if (rows[child].parent_id == 0 || started[child] == 0) continue;
        for (std::size_t parent = 0; parent < rows.size(); ++parent) {
            if (rows[parent].id != rows[child].parent_id) continue;
            if (started[parent] > started[child]) rows[child].parent_id = 0;
            break;
        }
    }
}

}  // namespace vrn
