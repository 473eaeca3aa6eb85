#include "platform/inuse.hpp"

#include <windows.h>

#include "platform/win/text.hpp"

namespace vrn::platform {

bool file_held_open_elsewhere(const std::filesystem::path& file) {
    // An open that shares nothing fails with a sharing violation exactly when another handle has
    // the file open, whatever that handle shares: Windows refuses to rename over such a file even
    // when its holder allows deletion. This program's own handles on it are closed by then.
    const HANDLE probe = ::CreateFileW(win::system_path(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace vrn::platform
