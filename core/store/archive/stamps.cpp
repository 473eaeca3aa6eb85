// Working-copy stamps: the zip's size and time, kept beside the working copy that was extracted
// from it, say whether the copy is current.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/archive/shared.hpp"
#include "core/store/library.hpp"
#include "platform/files.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

bool working_copy_is_current(const fs::path& work_dir, std::string_view stamp) {
    const auto text = read_file(path_with_suffix(work_dir, stamp_suffix));
    // The text must match exactly, so a missing or cut-off stamp file counts as not current.
    if (!text || *text != stamp) return false;
    std::error_code ec;
    // A stamp can outlast its folder, so the folder itself must be there too.
    return fs::is_directory(work_dir, ec);
}

void renew_stamp(const fs::path& zip, const fs::path& work_dir) {
    const fs::path stamp_file = path_with_suffix(work_dir, stamp_suffix);
    auto stamp = zip_stamp(zip);
    // With no stamp to write, the write is skipped and the old file removed; a failed write, which
    // returns a set error code, leads to the same removal.
    if (!stamp || file_ops().write_file(stamp_file, *stamp)) (void)file_ops().remove(stamp_file);
    (void)file_ops().sync_folder(stamp_file.parent_path());
}

}  // namespace vrn::archive_parts

namespace vrn {

namespace fs = std::filesystem;

Result<std::string> zip_stamp(const fs::path& zip) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(zip, ec);
    if (ec) return fail(io_error(zip, ec));
    std::int64_t ms = 0;
    if (auto failed = platform::file_write_time_ms(zip, ms)) return fail(io_error(zip, failed));
    // A zip of 2048 bytes written 5000 ms after the epoch gives "2048:5000"; a time before the
    // epoch counts as 0.
    return fmt::format("{}:{}", size, ms < 0 ? 0 : ms);
}

Status check_working_copy(const fs::path& zip, const fs::path& work_dir) {
    using namespace archive_parts;
    auto stamp = zip_stamp(zip);
    // A zip whose size or time cannot be read is reported as that I/O error, not as a stale copy,
    // so callers can tell the two apart by the code.
    if (!stamp) return fail(stamp.error());
    if (!working_copy_is_current(work_dir, *stamp))
        return fail_coded(ErrorCode::StaleWorkingCopy, std::string(stale_working_copy_text));
    return {};
}

}  // namespace vrn
