#include "platform/files.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "platform/win/text.hpp"

namespace vrn::platform {

namespace fs = std::filesystem;

namespace {

// A handle closed when it goes.
struct OwnedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { close(); }
    bool ok() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    bool close() {
        const bool closed = !ok() || ::CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
};

// Readers let others rename and replace the file under them, as Linux does: without
// FILE_SHARE_DELETE a map being read could not be replaced by its new version.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE crt_handle(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

// A stdio stream over a handle just opened; errno set and the handle closed when that fails.
std::FILE* stream_of_handle(HANDLE handle, bool write) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = win::errno_from_win32(::GetLastError());
        return nullptr;
    }
    const int fd =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), write ? _O_WRONLY | _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, write ? "wb" : "rb");
    if (file == nullptr) {
        const int saved = errno;
        ::_close(fd);
        errno = saved;
    }
    return file;
}

std::error_code write_whole(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) return win::last_win32_error();
        bytes.remove_prefix(written);
    }
    return {};
}

// Replacing a file that a scanner or an indexer has open for a moment is refused with a sharing
// or access error; it is asked again for a little while before that counts.
std::error_code replace_by_rename(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        const DWORD code = ::GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || attempt >= 20)
            return win::error_from_win32(code);
        ::Sleep(50);
    }
}

// The rename Windows 10 offers with the semantics of POSIX: the name is replaced even while
// another handle (opened with FILE_SHARE_DELETE, as this program's readers are) has the old file
// open, and that reader keeps reading the old bytes. False where the system or its file system
// lacks it; then MoveFileExW does the rename.
bool replace_open_target(HANDLE temp, const std::wstring& target) {
    // The rename takes the system's own form of the path.
    std::wstring full = win::without_long_prefix(target);
    const std::wstring nt_name = full.starts_with(L"\\\\") ? L"\\??\\UNC\\" + full.substr(2) : L"\\??\\" + full;
    std::vector<unsigned char> storage(sizeof(FILE_RENAME_INFO) + nt_name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    const DWORD flags = 0x1 /* FILE_RENAME_FLAG_REPLACE_IF_EXISTS */ | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(storage.data(), &flags,
                sizeof flags);  // the first member: ReplaceIfExists, or the flags of the Ex form
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nt_name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, nt_name.data(), info->FileNameLength);
    // FileRenameInfoEx: the headers name it only for a newer target version than this build's.
    constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    return ::SetFileInformationByHandle(temp, rename_info_ex, info, static_cast<DWORD>(storage.size())) != 0;
}

}  // namespace

namespace {

std::wstring temp_beside(const std::wstring& target) {
    static std::atomic<unsigned> counter{0};
    return target + win::to_utf16(atomic_write_temp_suffix(::GetCurrentProcessId(), counter.fetch_add(1)));
}

std::error_code refuse_folder_target(const std::wstring& target) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::make_error_code(std::errc::is_a_directory);
    return {};
}

// Flushes the finished temporary file and renames it over the target once it holds every byte
// handed to it (`written`); the temporary file is gone afterwards whatever happened.
std::error_code place_temp_file(OwnedHandle& out, const std::wstring& temp, const std::wstring& target,
                                std::uint64_t written) {
    std::error_code err;
    if (!::FlushFileBuffers(out.handle)) err = win::last_win32_error();
    LARGE_INTEGER size{};
    if (!err && (!::GetFileSizeEx(out.handle, &size) || static_cast<std::uint64_t>(size.QuadPart) != written))
        err = std::make_error_code(std::errc::io_error);
    bool renamed = false;
    if (!err) renamed = replace_open_target(out.handle, target);
    if (!out.close() && !err) err = win::last_win32_error();
    if (!err && !renamed) err = replace_by_rename(temp, target);
    if (err) ::DeleteFileW(temp.c_str());
    return err;
}

}  // namespace

std::error_code write_file_atomic_streamed(const fs::path& path, const ByteProducer& produce) {
    const std::wstring target = win::system_path(path);
    if (std::error_code folder = refuse_folder_target(target)) return folder;
    const std::wstring temp = temp_beside(target);
    OwnedHandle out(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok()) return win::last_win32_error();
    std::uint64_t written = 0;
    if (std::error_code err = produce([&out, &written](std::string_view piece) {
            written += piece.size();
            return write_whole(out.handle, piece);
        })) {
        out.close();
        ::DeleteFileW(temp.c_str());
        return err;
    }
    return place_temp_file(out, temp, target, written);
}

std::error_code write_file_atomic(const fs::path& path, std::string_view bytes) {
    return write_file_atomic_streamed(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

// The library's copy_file cannot replace a file here (it takes any two files of one drive for the
// same file), and copying straight over the target would fail while a reader has it open.
std::error_code copy_file_replacing(const fs::path& from, const fs::path& to) {
    const std::wstring target = win::system_path(to);
    if (std::error_code folder = refuse_folder_target(target)) return folder;
    const std::wstring source = win::system_path(from);
    WIN32_FILE_ATTRIBUTE_DATA source_data{};
    if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &source_data)) return win::last_win32_error();
    const std::uint64_t source_size = (std::uint64_t{source_data.nFileSizeHigh} << 32) | source_data.nFileSizeLow;
    const std::wstring temp = temp_beside(target);
    if (!::CopyFileW(source.c_str(), temp.c_str(), TRUE)) return win::last_win32_error();
    // CopyFileW carries a read-only mark over, which would keep the copy from being flushed.
    const DWORD attributes = ::GetFileAttributesW(temp.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(temp.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    OwnedHandle out(::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!out.ok()) {
        const std::error_code err = win::last_win32_error();
        ::DeleteFileW(temp.c_str());
        return err;
    }
    // A copy that reports success must still hold every byte before it may replace the target.
    return place_temp_file(out, temp, target, source_size);
}

std::error_code make_symlink(const fs::path& target, const fs::path& link) {
    const fs::path resolved = target.is_absolute() ? target : link.parent_path() / target;
    const DWORD target_attributes = ::GetFileAttributesW(win::system_path(resolved).c_str());
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (target_attributes != INVALID_FILE_ATTRIBUTES && (target_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const std::wstring name = win::system_path(link);
    if (!::CreateSymbolicLinkW(name.c_str(), win::system_path(target).c_str(), flags)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_PRIVILEGE_NOT_HELD) return std::make_error_code(std::errc::operation_not_permitted);
        if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)
            return std::make_error_code(std::errc::operation_not_supported);
        return win::error_from_win32(code);
    }
    // Wine answers success without making anything.
    const DWORD made = ::GetFileAttributesW(name.c_str());
    if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return std::make_error_code(std::errc::operation_not_supported);
    return {};
}

namespace {

struct OwnedFind {
    HANDLE handle;
    explicit OwnedFind(HANDLE h) : handle(h) {}
    OwnedFind(const OwnedFind&) = delete;
    OwnedFind& operator=(const OwnedFind&) = delete;
    ~OwnedFind() {
        if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    }
};

fs::file_type listed_type(const WIN32_FIND_DATAW& data) {
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    if (link) return fs::file_type::symlink;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fs::file_type::directory;
    return fs::file_type::regular;
}

}  // namespace

std::error_code path_status(const fs::path& path, PathStatus& status) {
    status = PathStatus{};
    std::error_code ec;
    status.type = fs::status(path, ec).type();
    if (status.type == fs::file_type::not_found) return {};
    if (ec) return ec;
    if (status.type == fs::file_type::regular) {
        status.size = static_cast<std::uint64_t>(fs::file_size(path, ec));
        if (ec) return ec;
    }
    status.written = fs::last_write_time(path, ec);
    return ec;
}

std::error_code list_folder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = win::system_path(folder / L"*");
    OwnedFind find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH));
    if (find.handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // Only a drive's root can hold no entry at all ("." and ".." are everywhere else).
        if (code == ERROR_FILE_NOT_FOUND) return {};
        if (code == ERROR_DIRECTORY) return std::make_error_code(std::errc::not_a_directory);
        return win::error_from_win32(code);
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry{folder / std::wstring(name), listed_type(data), 0, std::nullopt};
        if (entry.type == fs::file_type::regular)
            entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find.handle, &data));
    const DWORD code = ::GetLastError();
    if (code != ERROR_NO_MORE_FILES) return win::error_from_win32(code);
    return {};
}

bool file_names_ignore_case() { return true; }

std::optional<fs::path> name_on_disk(const fs::path& path) {
    const std::wstring name = path.filename().native();
    if (name.empty() || name == L"." || name == L"..") return std::nullopt;
    // Without a pattern character the search finds the one entry of that name, whatever its case.
    if (name.find_first_of(L"*?<>\"") != std::wstring::npos) return std::nullopt;
    WIN32_FIND_DATAW data{};
    const std::wstring target = win::system_path(path);
    OwnedFind find(::FindFirstFileExW(target.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (find.handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return fs::path(std::wstring(data.cFileName));
}

std::error_code flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return {errno, std::generic_category()};
    if (!::FlushFileBuffers(crt_handle(file))) return win::last_win32_error();
    return {};
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
    const std::wstring source = win::system_path(from);
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    }
    if (::MoveFileExW(source.c_str(), win::system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return win::last_win32_error();
}

std::error_code sync_folder(const fs::path& folder) {
    const std::wstring path = win::system_path(folder);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_win32_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::make_error_code(std::errc::not_a_directory);
    // NTFS flushes a folder opened for writing as a folder; where the system or the file system
    // refuses that, the renames were written through (MOVEFILE_WRITE_THROUGH) and it counts as done.
    OwnedHandle handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.ok()) (void)::FlushFileBuffers(handle.handle);
    return {};
}

std::error_code sync_folder_tree(const fs::path& folder) {
    // Flushing a whole volume needs an administrator; each file is flushed instead.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || ec) continue;
        OwnedHandle file(::CreateFileW(win::system_path(it->path()).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok()) return win::last_win32_error();
        if (!::FlushFileBuffers(file.handle)) return win::last_win32_error();
    }
    return ec;
}

std::error_code start_writeback(std::FILE* file) {
    // Windows starts no write-back on request; its lazy writer runs on its own.
    if (std::fflush(file) != 0) return {errno, std::generic_category()};
    return {};
}

std::FILE* open_file(const fs::path& path, bool write) {
    const std::wstring name = win::system_path(path);
    return stream_of_handle(::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, kShareAll, nullptr,
                                          write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                            write);
}

std::FILE* create_new_file(const fs::path& path) {
    // CREATE_NEW fails on any name that is taken, a link's included, and never follows one.
    const std::wstring name = win::system_path(path);
    return stream_of_handle(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                            true);
}

std::FILE* open_file_no_link(const fs::path& path) {
    const std::wstring name = win::system_path(path);
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
            ::CloseHandle(handle);
            errno = ELOOP;
            return nullptr;
        }
    }
    return stream_of_handle(handle, false);
}

namespace {

// Full rights for the owner and the system, none inherited from the parent, for the folder and
// everything made in it later.
constexpr wchar_t kOwnerOnlyRights[] = L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)";

struct OwnerOnlyDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    OwnerOnlyDescriptor() {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(kOwnerOnlyRights, SDDL_REVISION_1, &descriptor, nullptr);
    }
    OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
    OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;
    ~OwnerOnlyDescriptor() { ::LocalFree(descriptor); }
};

std::error_code make_owner_only_folder(const std::wstring& name) {
    OwnerOnlyDescriptor rights;
    if (rights.descriptor == nullptr) return win::last_win32_error();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, rights.descriptor, FALSE};
    if (::CreateDirectoryW(name.c_str(), &attributes)) return {};
    return win::last_win32_error();
}

// A folder that was there already: a real folder (no link or junction), whose rights are then
// narrowed; a folder of another user refuses that.
std::error_code narrow_existing_folder(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_win32_error();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::make_error_code(std::errc::not_a_directory);
    OwnerOnlyDescriptor rights;
    if (rights.descriptor == nullptr) return win::last_win32_error();
    if (!::SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            rights.descriptor))
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

}  // namespace

std::error_code make_private_folder(const fs::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return ec;
    const std::wstring name = win::system_path(path);
    const std::error_code made = make_owner_only_folder(name);
    if (made != std::errc::file_exists) return made;
    return narrow_existing_folder(name);
}

std::error_code make_private_temp_folder(std::string_view prefix, fs::path& made) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return ec;
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned int random[2] = {};
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(random), sizeof random,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return std::make_error_code(std::errc::io_error);
        wchar_t suffix[24];
        ::swprintf(suffix, 24, L"-%08x%08x", random[0], random[1]);
        const fs::path candidate = base / (win::to_utf16(prefix) + suffix);
        const std::error_code err = make_owner_only_folder(win::system_path(candidate));
        if (err == std::errc::file_exists) continue;
        if (!err) made = candidate;
        return err;
    }
    return std::make_error_code(std::errc::file_exists);
}

int seek_file(std::FILE* file, std::int64_t offset, int whence) { return ::_fseeki64(file, offset, whence); }

std::int64_t tell_file(std::FILE* file) { return ::_ftelli64(file); }

namespace {

constexpr std::size_t kAppendBuffer = std::size_t{8} << 20;

bool read_at(HANDLE handle, std::uint64_t offset, char* buffer, DWORD size, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ::ReadFile(handle, buffer, size, &got, &at) != 0 || ::GetLastError() == ERROR_HANDLE_EOF;
}

bool write_at(HANDLE handle, std::uint64_t offset, const char* buffer, DWORD size) {
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        if (!::WriteFile(handle, buffer, size, &put, &at) || put == 0) return false;
        buffer += put;
        size -= put;
        offset += put;
    }
    return true;
}

}  // namespace

std::error_code append_file_range(std::FILE* in, std::uint64_t offset, std::uint64_t size, std::FILE* out,
                                  bool& out_failed, const std::function<void(std::uint64_t)>& copied) {
    out_failed = true;
    if (std::fflush(out) != 0) return {errno, std::generic_category()};
    const std::int64_t start = ::_ftelli64(out);
    if (start < 0) return {errno, std::generic_category()};
    out_failed = false;
    const HANDLE from = crt_handle(in);
    const HANDLE to = crt_handle(out);
    const auto buffer = std::make_unique<char[]>(kAppendBuffer);
    std::uint64_t written = static_cast<std::uint64_t>(start);
    std::error_code err;
    while (!err && size > 0) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size, kAppendBuffer));
        if (!read_at(from, offset, buffer.get(), want, got)) {
            err = win::last_win32_error();
        } else if (got == 0) {
            err = std::make_error_code(std::errc::io_error);  // the source ends early
        } else if (!write_at(to, written, buffer.get(), got)) {
            out_failed = true;
            err = win::last_win32_error();
        } else {
            offset += got;
            written += got;
            size -= got;
            if (copied) copied(got);
        }
    }
    // The stdio position follows what was written, whatever happened.
    if (::_fseeki64(out, static_cast<std::int64_t>(written), SEEK_SET) != 0 && !err) {
        out_failed = true;
        err = {errno, std::generic_category()};
    }
    return err;
}

// Windows takes no such hint for a range of a file opened without it.
void prefetch_file_range(std::FILE*, std::uint64_t, std::uint64_t) {}

std::error_code truncate_file(std::FILE* file, std::uint64_t size) {
    if (std::fflush(file) != 0) return {errno, std::generic_category()};
    if (const errno_t rc = ::_chsize_s(::_fileno(file), static_cast<long long>(size)); rc != 0)
        return {rc, std::generic_category()};
    return {};
}

namespace {

// Closes started by release_in_background and not yet done (see the Linux build).
std::atomic<int> releases_running{0};

}  // namespace

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::_close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd >= 0) ::_close(fd);
}

// A file held open here would keep its name from being replaced, and the close of a replaced
// file costs nothing on Windows: nothing is held.
HeldFile hold_file(const fs::path&) { return HeldFile(); }

void release_in_background(HeldFile file) {
    if (file.fd < 0) return;
    releases_running.fetch_add(1);
    try {
        std::thread([fd = file.fd] {
            ::_close(fd);
            releases_running.fetch_sub(1);
            releases_running.notify_all();
        }).detach();
        file.fd = -1;
    } catch (const std::system_error&) {
        releases_running.fetch_sub(1);
    }
}

void wait_for_background_releases() {
    for (int running = releases_running.load(); running != 0; running = releases_running.load()) {
        releases_running.wait(running);
    }
}

std::error_code file_write_time_ms(const fs::path& path, std::int64_t& ms) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return win::last_win32_error();
    // Ticks of 100 ns since 1601; the tick count of 1970-01-01 moves them to 1970.
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                  data.ftLastWriteTime.dwLowDateTime) -
        ticks_1601_to_1970;
    ms = ticks >= 0 ? ticks / 10000 : -((-ticks + 9999) / 10000);
    return {};
}

std::string zip_library_path(const fs::path& path) { return win::path_utf8(path); }

std::error_code win::handle_identity(void* handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return win::last_win32_error();
    identity = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return {};
}

std::error_code file_identity(const std::filesystem::path& path, FileIdentity& identity) {
    // Backup semantics open folders as well as files; asking for no access lets nobody out.
    const HANDLE opened =
        ::CreateFileW(win::system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return win::last_win32_error();
    const std::error_code asked = win::handle_identity(opened, identity);
    ::CloseHandle(opened);
    return asked;
}

bool same_name_text(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::wstring wa = win::to_utf16(a);
    const std::wstring wb = win::to_utf16(b);
    if (wa.size() != wb.size() || wa.size() > static_cast<std::size_t>(INT_MAX)) return false;
    // The system's own upper-casing table, as NTFS compares names.
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace vrn::platform
