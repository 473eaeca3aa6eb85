#include "platform/console.hpp"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "platform/win/text.hpp"

namespace vrn::platform {

namespace {

constexpr std::uintmax_t kLogLimit = std::uintmax_t{1} << 20;

// A file or a pipe the parent gave us stays the output, as a redirection asked for it.
bool given_by_parent(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    const DWORD type = ::GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// A windowed program's C runtime starts its standard streams with no descriptor, which freopen
// refuses: the file is opened as descriptor `fd` and the stream pointed at it.
void point_stream(FILE* stream, int fd, const std::wstring& name, int flags) {
    const int opened = ::_wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (opened < 0) return;
    if (opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
    }
#ifndef _UCRT
    if (::_fileno(stream) < 0) stream->_file = fd;
#endif
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

// The parent's console. Wine attaches a windowed child to it without handles that work, and
// Windows answers ERROR_ACCESS_DENIED when attached already: either way it is attached afresh.
bool attach_parent_console() {
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) return true;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
    ::FreeConsole();
    return ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
}

}  // namespace

void route_output(const std::filesystem::path& log_file) {
    const bool out_given = given_by_parent(STD_OUTPUT_HANDLE);
    const bool err_given = given_by_parent(STD_ERROR_HANDLE);
    if (out_given && err_given) return;
    std::wstring name = L"CONOUT$";
    int flags = _O_WRONLY;
    if (!attach_parent_console()) {
        std::error_code ec;
        std::filesystem::create_directories(log_file.parent_path(), ec);
        if (const auto size = std::filesystem::file_size(log_file, ec); !ec && size > kLogLimit) {
            std::filesystem::remove(log_file, ec);
        }
        name = win::system_path(log_file);
        // Both streams append, so that their lines follow each other in the order they were written.
        flags = _O_WRONLY | _O_APPEND | _O_CREAT;
    }
    if (!out_given) point_stream(stdout, 1, name, flags);
    if (!err_given) point_stream(stderr, 2, name, flags);
}

}  // namespace vrn::platform
