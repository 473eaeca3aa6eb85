/*
 * Opens a path as a binary stdio stream if it leads to a regular disk file, and gives its size at
 * opening. Ownership passes from a Win32 handle to a C runtime descriptor and then to the stream,
 * and a step that fails releases the owner reached so far.
 */
#include "platform/readfile.hpp"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/win/text.hpp"

namespace vrn::platform {

namespace {

// Others may rename and replace the file while it is read, as on Linux.
constexpr DWORD kReadShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Takes over the handle, so it serves only until _open_osfhandle has succeeded.
OpenedForRead refused_handle(HANDLE handle, bool not_regular, std::error_code error) {
    ::CloseHandle(handle);
    OpenedForRead opened;
    opened.not_regular = not_regular;
    opened.error = error;
    return opened;
}

}  // namespace

OpenedForRead open_regular_for_read(const std::filesystem::path& path) {
    OpenedForRead opened;
    const std::wstring name = win::system_path(path);
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened; it is told apart below.
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ, kReadShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved first, because GetFileAttributesW can overwrite the thread's last error.
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            opened.not_regular = true;
        } else {
            opened.error = win::error_from_win32(code);
        }
        return opened;
    }
    // A pipe, a console or a device is no disk file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return refused_handle(handle, true, {});
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return refused_handle(handle, false, win::last_win32_error());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refused_handle(handle, true, {});
    // On success the descriptor owns the handle: closing the descriptor, or the stream over it,
    // closes both, so CloseHandle must not follow.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) return refused_handle(handle, false, {EMFILE, std::generic_category()});
    opened.file = ::_fdopen(fd, "rb");
    if (opened.file == nullptr) {
        // Taken before _close, which may change errno.
        opened.error = {errno, std::generic_category()};
        ::_close(fd);
        return opened;
    }
    // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 5 give
    // 4294967301.
    opened.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return opened;
}

}  // namespace vrn::platform
