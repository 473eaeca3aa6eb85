/*
 * Keeps a file open for writing as the sign that one instance is running, and keeps a note in it
 * for others to read. Taking the lock opens the file and its folder, empties the file and hands
 * both handles over in a movable object, through which the note is written afterwards. Reading the
 * note needs no lock and works while another process holds the file. The lock lasts as long as the
 * file's handle, which Windows also closes when the process ends.
 */
#include "platform/instancelock.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/win/text.hpp"

namespace vrn::platform {

namespace {

HANDLE lock_handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
constexpr std::intptr_t no_handle = -1;  // INVALID_HANDLE_VALUE

void close_held_lock(std::intptr_t value) {
    if (value != no_handle) ::CloseHandle(lock_handle_of(value));
}

// SetEndOfFile cuts the file at the current position, so the position goes to 0 first; the next
// write then starts there too.
std::error_code empty_lock_file(HANDLE file) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) return win::last_win32_error();
    return {};
}

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)), folder_(std::exchange(other.folder_, no_handle)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    // Without this test a self-move would close both handles and then put the closed values back,
    // to be closed again later.
    if (this != &other) {
        close_held_lock(handle_);
        close_held_lock(folder_);
        handle_ = std::exchange(other.handle_, no_handle);
        folder_ = std::exchange(other.folder_, no_handle);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    close_held_lock(handle_);
    close_held_lock(folder_);
}

std::error_code InstanceLock::folder_identity(FileIdentity& identity) const {
    return win::handle_identity(lock_handle_of(folder_), identity);
}

// Replaces the old note. A failure part of the way leaves the file empty or holding only the
// beginning of the new one.
std::error_code InstanceLock::write_note(std::string_view note) {
    const HANDLE file = lock_handle_of(handle_);
    if (const std::error_code emptied = empty_lock_file(file)) return emptied;
    std::size_t done = 0;
    while (done < note.size()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(note.size() - done, 1u << 20));
        if (!::WriteFile(file, note.data() + done, piece, &written, nullptr)) return win::last_win32_error();
        if (written == 0) return std::make_error_code(std::errc::io_error);
        done += written;
    }
    return {};
}

// Others may read the note but not write: a second program asking to write is refused with a
// sharing violation, which is the sign that the file is held. The handle is not inherited.
InstanceLockTry take_instance_lock(const std::filesystem::path& file) {
    InstanceLockTry result;
    const HANDLE opened = ::CreateFileW(win::system_path(file).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION)
            result.held_elsewhere = true;
        else
            result.error = win::error_from_win32(code);
        return result;
    }
    // The folder that holds the file, open for asking who it is (it may still be renamed or
    // deleted as before: the program asks, rather than keeps anyone out).
    const std::filesystem::path parent = file.parent_path().empty() ? "." : file.parent_path();
    const HANDLE folder =
        ::CreateFileW(win::system_path(parent).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Owned before the folder is checked, so that the early returns below close the file and
    // release the lock. A failed folder open equals no_handle and is not closed.
    InstanceLock lock(reinterpret_cast<std::intptr_t>(opened), reinterpret_cast<std::intptr_t>(folder));
    if (folder == INVALID_HANDLE_VALUE) {
        result.error = win::last_win32_error();
        return result;
    }
    if (const std::error_code emptied = empty_lock_file(opened)) {
        result.error = emptied;
        return result;
    }
    result.lock.emplace(std::move(lock));
    return result;
}

std::expected<std::string, std::error_code> read_instance_note(const std::filesystem::path& file, std::size_t limit) {
    // The holder has the file open for writing, so this open must share writing or it would be
    // refused.
    const HANDLE opened = ::CreateFileW(win::system_path(file).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::unexpected(win::last_win32_error());
    std::string note(limit, '\0');
    std::size_t got = 0;
    std::error_code error;
    // A read may bring less than was asked, and 0 bytes mean the end. With a limit of 10 and a
    // note of 4 bytes, the first turn gets 4 and the second 0; a longer note is cut at the limit
    // without an error.
    while (got < limit) {
        DWORD read = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
        if (!::ReadFile(opened, note.data() + got, piece, &read, nullptr)) error = win::last_win32_error();
        if (error || read == 0) break;
        got += read;
    }
    ::CloseHandle(opened);
    if (error) return std::unexpected(error);
    note.resize(got);
    return note;
}

}  // namespace vrn::platform
