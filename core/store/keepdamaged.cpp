#include "core/store/keepdamaged.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Whether anything, a link taken as itself, stands at the path; an error when that cannot be told,
// so that nothing is written over an entry no one could examine.
Result<bool> entry_at(const fs::path& path) {
    fs::file_type type = fs::file_type::none;
    if (std::error_code ec = file_ops().entry_type(path, type)) return fail(io_error(path, ec));
    return type != fs::file_type::not_found;
}

Result<bool> needs_keeping(const fs::path& file, const ReadableCheck& readable) {
    auto bytes = read_file(file);
    if (bytes) return !readable(*bytes);
    return entry_at(file);
}

// "<base>", else "<base>-2", "-3", ...: the first name free in the folder.
Result<fs::path> free_name(const fs::path& folder, const std::string& base) {
    fs::path target = folder / utf8_path(base);
    for (int n = 2;; ++n) {
        auto taken = entry_at(target);
        if (!taken) return fail(std::move(taken.error()));
        if (!*taken) return target;
        target = folder / utf8_path(fmt::format("{}-{}", base, n));
    }
}

}  // namespace

Result<std::optional<fs::path>> keep_damaged_file(const fs::path& file, const ReadableCheck& readable) {
    auto needed = needs_keeping(file, readable);
    if (!needed) return fail(std::move(needed.error()));
    if (!*needed) return std::optional<fs::path>{};
    const std::string base = fmt::format("{}.bad-{}", path_display(file.filename()), utc_now_stamp());
    auto target = free_name(file.parent_path(), base);
    if (!target) return fail(std::move(target.error()));
    if (std::error_code ec = file_ops().rename(file, *target)) return fail(io_error(file, ec));
    return std::optional<fs::path>(std::move(*target));
}

}  // namespace vrn
