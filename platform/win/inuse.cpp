#include "platform/inuse.hpp"

#include <windows.h>

#include "platform/win/text.hpp"

namespace vrn::platform {

bool file_held_open_elsewhere(const std::filesystem::path& file) {
    // Asking for the right to delete, while sharing everything ourselves, fails with a sharing
    // violation exactly when an open handle does not share deletion.
    const HANDLE probe = ::CreateFileW(win::system_path(file).c_str(), DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace vrn::platform
