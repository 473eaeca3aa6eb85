/*
 * Writes the listed files in order; a repeated path keeps the last bytes.
 */
#include "support/mapfix.hpp"

namespace vrn::test {

void write_tree(const std::filesystem::path& dir, const std::vector<TreeFile>& files) {
    for (const auto& [rel, bytes] : files) write_bytes(dir / rel, bytes);
}

}  // namespace vrn::test
