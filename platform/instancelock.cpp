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

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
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

InstanceLockTry take_instance_lock(const std::filesystem::path& file) {
    InstanceLockTry result;
    const int fd = open_lock_file(file, O_RDWR | O_CREAT);
    if (fd < 0) {
        result.error = lock_error();
        return result;
    }
    InstanceLock lock(fd);
    if (!is_regular_lock_file(fd)) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) result.held_elsewhere = true;
        else result.error = lock_error();
        return result;
    }
    // A file made by an earlier version or under another umask: the note it carries is for the user only.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(fd, 0) != 0) {
        result.error = lock_error();
        return result;
    }
    result.lock.emplace(std::move(lock));
    return result;
}

std::expected<std::string, std::error_code> read_instance_note(const std::filesystem::path& file, std::size_t limit) {
    const int fd = open_lock_file(file, O_RDONLY);
    if (fd < 0) return std::unexpected(lock_error());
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
