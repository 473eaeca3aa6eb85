/*
 * Finds the user's data folder from environment variables alone, and describes a directory entry
 * from a single lstat.
 */
#include "platform/folders.hpp"

#include <sys/stat.h>

#include "platform/env.hpp"

namespace vrn::platform {

std::expected<std::filesystem::path, std::string> local_data_dir() {
    // Taken as given, even when relative; only XDG_DATA_HOME has to be absolute.
    if (auto local = env_var("LOCALAPPDATA")) return std::filesystem::path(*local);
    // Relative values of XDG_DATA_HOME are invalid by the XDG rules and are ignored.
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg);
    if (auto home = env_var("HOME")) return std::filesystem::path(*home) / ".local" / "share";
    return std::unexpected(
        std::string("Could not find the local application data folder (LOCALAPPDATA, XDG_DATA_HOME and HOME "
                    "are not set)."));
}

std::optional<EntryInfo> entry_info(const std::filesystem::path& path) {
    struct stat st {};
    // With stat instead, a link to a folder would come back as is_dir and a dangling link as
    // absent.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    EntryInfo info;
    info.is_link = S_ISLNK(st.st_mode);
    info.is_dir = S_ISDIR(st.st_mode);
    // st_size is signed: a negative one cast directly would become a huge unsigned size, so it
    // counts as 0.
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return info;
}

}  // namespace vrn::platform
