#include "core/store/keepdamaged.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

bool needs_keeping(const fs::path& file, const ReadableCheck& readable) {
    auto bytes = read_file(file);
    if (bytes) return !readable(*bytes);
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    return !ec && fs::exists(status);
}

}  // namespace

Result<std::optional<fs::path>> keep_damaged_file(const fs::path& file, const ReadableCheck& readable) {
    if (!needs_keeping(file, readable)) return std::optional<fs::path>{};
    const std::string base = fmt::format("{}.bad-{}", path_display(file.filename()), utc_now_stamp());
    const fs::path folder = file.parent_path();
    std::error_code ec;
    fs::path target = folder / utf8_path(base);
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = folder / utf8_path(fmt::format("{}-{}", base, n));
    fs::rename(file, target, ec);
    if (ec) return fail(io_error(file, ec));
    return std::optional<fs::path>(std::move(target));
}

}  // namespace vrn
