/*
 * Examines the path itself without following links; the error code prevents exceptions.
 */
#include "support/maps/store_files.hpp"

#include <system_error>

namespace vrn::test {

bool entry_present(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace vrn::test
