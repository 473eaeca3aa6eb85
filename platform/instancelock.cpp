#include "platform/instancelock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vrn::platform {

namespace {

std::error_code lock_error() { return {errno, std::generic_category()}; }

// Not handed to the programs this one starts: a child that outlived it would keep the lock.
int open_lock_file(const std::filesystem::path& file, int flags) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_regular_lock_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the name still leads to the file open as `fd`, and not to one put in its place.
bool still_named(const std::filesystem::path& file, int fd) {
    struct stat named {};
    struct stat held {};
    return ::lstat(file.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

// 0 once locked, else the errno of the refusal (EWOULDBLOCK when another process holds it).
int lock_now(int fd) {
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

void close_fd(std::intptr_t fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
}

// A swap between opening the file and locking it is tried again this often before it counts as an error.
constexpr int swap_tries = 5;

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), folder_(std::exchange(other.folder_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        close_fd(handle_);
        close_fd(folder_);
        handle_ = std::exchange(other.handle_, -1);
        folder_ = std::exchange(other.folder_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    close_fd(handle_);
    close_fd(folder_);
}

std::error_code InstanceLock::write_note(std::string_view note) {
    const int fd = static_cast<int>(handle_);
    if (::ftruncate(fd, 0) != 0) return lock_error();
    std::size_t done = 0;
    while (done < note.size()) {
        const ssize_t n = ::pwrite(fd, note.data() + done, note.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return lock_error();
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code InstanceLock::folder_identity(FileIdentity& identity) const {
    struct stat st {};
    if (::fstat(static_cast<int>(folder_), &st) != 0) return lock_error();
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

namespace {

// Locks the folder that holds the lock file: a folder is never swapped under its holder the way a
// file can be (deleted, replaced by a link, a folder or a FIFO).
InstanceLockTry lock_folder(const std::filesystem::path& file, int& folder) {
    InstanceLockTry result;
    const std::filesystem::path parent = file.parent_path().empty() ? "." : file.parent_path();
    do {
        folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder < 0 && errno == EINTR);
    if (folder < 0) {
        result.error = lock_error();
        return result;
    }
    if (const int refused = lock_now(folder); refused != 0) {
        if (refused == EWOULDBLOCK)
            result.held_elsewhere = true;
        else
            result.error = {refused, std::generic_category()};
    }
    return result;
}

// A descriptor closed when it goes, unless handed on.
struct HeldDescriptor {
    int fd = -1;
    ~HeldDescriptor() { close_fd(fd); }
    int release() { return std::exchange(fd, -1); }
};

// Opens and locks the file itself, until the name leads to the file locked; `fd` holds it then.
InstanceLockTry lock_file(const std::filesystem::path& file, HeldDescriptor& held) {
    InstanceLockTry result;
    for (int attempt = 0; attempt < swap_tries; ++attempt) {
        HeldDescriptor opened{open_lock_file(file, O_RDWR | O_CREAT)};
        if (opened.fd < 0) {
            result.error = lock_error();
            return result;
        }
        if (!is_regular_lock_file(opened.fd)) {
            result.error = std::make_error_code(std::errc::invalid_argument);
            return result;
        }
        if (const int refused = lock_now(opened.fd); refused != 0) {
            if (refused == EWOULDBLOCK)
                result.held_elsewhere = true;
            else
                result.error = {refused, std::generic_category()};
            return result;
        }
        if (!still_named(file, opened.fd)) continue;
        // A file made by an earlier version or under another umask: the note it carries is for the user only.
        if (::fchmod(opened.fd, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(opened.fd, 0) != 0) {
            result.error = lock_error();
            return result;
        }
        held.fd = opened.release();
        return result;
    }
    result.error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return result;
}

}  // namespace

InstanceLockTry take_instance_lock(const std::filesystem::path& file) {
    HeldDescriptor folder;
    InstanceLockTry result = lock_folder(file, folder.fd);
    if (result.held_elsewhere || result.error) return result;
    HeldDescriptor held;
    result = lock_file(file, held);
    if (held.fd < 0) return result;
    result.lock.emplace(InstanceLock(held.release(), folder.release()));
    return result;
}

std::expected<std::string, std::error_code> read_instance_note(const std::filesystem::path& file, std::size_t limit) {
    // Without waiting: a FIFO put at the name would keep the open waiting for a writer.
    const int fd = open_lock_file(file, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (fd < 0) return std::unexpected(lock_error());
    if (!is_regular_lock_file(fd)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::string note(limit, '\0');
    std::size_t got = 0;
    std::error_code error;
    while (got < limit) {
        const ssize_t n = ::read(fd, note.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = lock_error();
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (error) return std::unexpected(error);
    note.resize(got);
    return note;
}

}  // namespace vrn::platform
