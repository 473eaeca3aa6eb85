#include "platform/console.hpp"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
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

// The console behind the stream, if it is one: a console answers for its mode, a file, a pipe or
// the NUL device does not.
HANDLE console_of(std::FILE* stream) {
    const int fd = ::_fileno(stream);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

// In pieces, which older consoles need (their buffer for one call is 64 KiB); a piece never ends
// between the two halves of a surrogate pair. False when the console took none of it.
bool write_console(HANDLE console, std::wstring_view text) {
    constexpr std::size_t piece = 8192;
    for (bool first = true; !text.empty(); first = false) {
        std::size_t count = std::min(text.size(), piece);
        if (count < text.size() && IS_HIGH_SURROGATE(text[count - 1])) --count;
        DWORD written = 0;
        if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0)
            return !first;
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace

void write_text(std::FILE* stream, std::string_view text) {
    if (text.empty()) return;
    if (const HANDLE console = console_of(stream)) {
        // Whatever the stream still holds comes first.
        std::fflush(stream);
        if (write_console(console, win::to_utf16(text))) return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

// One write, so that lines from two threads do not run into each other.
void write_line(std::FILE* stream, std::string_view text) { write_text(stream, std::string(text) + '\n'); }

void route_output(const std::filesystem::path& log_file) {
    const bool out_given = given_by_parent(STD_OUTPUT_HANDLE);
    const bool err_given = given_by_parent(STD_ERROR_HANDLE);
    if (out_given && err_given) return;
    std::wstring name = L"CONOUT$";
    // Read access too: a console tells its mode (which write_text asks) only through a handle that may read.
    int flags = _O_RDWR;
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
