#include "core/base/filestamp.hpp"

#include <system_error>

namespace vrn {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(size), written};
}

}  // namespace vrn
