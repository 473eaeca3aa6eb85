/*
 * Takes the stamp from a single status query through the file-operation table; a folder or other
 * non-regular entry gives none.
 */
#include "core/base/filestamp.hpp"

#include <system_error>

#include "core/base/fileops.hpp"

namespace vrn {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    platform::PathStatus status;
    if (file_ops().status(path, status) || status.type != std::filesystem::file_type::regular) return std::nullopt;
    return FileStamp{status.size, status.written};
}

}  // namespace vrn
