/*
 * Wraps rename and copy_file of the real operations so that a call whose target equals the zip's
 * path, as spelled, returns an error before anything is touched.
 */
#include "support/unit_zip_refused.hpp"

#include <system_error>

namespace vrn::test {

FileOps zip_refused(const std::filesystem::path& zip) {
    FileOps ops = real_file_ops();
    const auto refused = [] { return std::make_error_code(std::errc::io_error); };
    // The path and the real function are captured by value, so the result may outlive the
    // argument.
    ops.rename = [=, real = ops.rename](const std::filesystem::path& from, const std::filesystem::path& to) {
        return to == zip ? refused() : real(from, to);
    };
    ops.copy_file = [=, real = ops.copy_file](const std::filesystem::path& from, const std::filesystem::path& to) {
        return to == zip ? refused() : real(from, to);
    };
    return ops;
}

}  // namespace vrn::test
