#include "platform/folders.hpp"

#include <windows.h>
#include <shlobj.h>

#include "platform/env.hpp"
#include "platform/win/text.hpp"

namespace vrn::platform {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> local_data_dir() {
    // The variable first: the tests point it at a folder of their own, as on Linux.
    if (auto local = env_var("LOCALAPPDATA")) return win::path_from_utf8(*local);
    PWSTR text = nullptr;
    std::expected<fs::path, std::string> found = std::unexpected(
        std::string("Could not find the local application data folder (LOCALAPPDATA is not set and Windows does not "
                    "name one)."));
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &text)) &&
        text != nullptr && *text != 0)
        found = fs::path(text);
    ::CoTaskMemFree(text);
    return found;
}

std::optional<EntryInfo> entry_info(const fs::path& path) {
    const std::wstring name = win::system_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    EntryInfo info;
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse) {
        // Only symbolic links and junctions lead elsewhere; OneDrive's placeholders and
        // deduplicated files are reparse points too, and are plain files and folders.
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW(name.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            ::FindClose(search);
            info.is_link =
                found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
        } else {
            info.is_link = true;  // unknown: not followed
        }
    }
    info.is_dir = !info.is_link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = info.is_dir ? 0 : (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return info;
}

}  // namespace vrn::platform
