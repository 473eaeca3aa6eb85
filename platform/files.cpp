#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace vrn::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::string temp_name_for(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.native() + atomic_write_temp_suffix(static_cast<std::uint32_t>(::getpid()), counter.fetch_add(1));
}

// Copying in pieces this large keeps the system calls few and lets the write-back of one piece
// run while the next is copied; what the last piece leaves is the final flush's to write.
constexpr std::uint64_t kCopyPiece = std::uint64_t{32} << 20;

// The user-space way, for file systems (or pairs of them) that copy_file_range refuses.
std::error_code append_by_reads(int in, off_t& from, std::uint64_t size, int out, off_t& to, bool& out_failed) {
    constexpr std::size_t kBuffer = std::size_t{8} << 20;
    const auto buffer = std::make_unique<char[]>(kBuffer);
    while (size > 0) {
        const ssize_t got = ::pread(in, buffer.get(), std::min<std::uint64_t>(size, kBuffer), from);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got < 0 ? last_error() : std::make_error_code(std::errc::io_error);
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(out, buffer.get() + put, static_cast<std::size_t>(got - put), to);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out_failed = true;
                return last_error();
            }
            put += n;
            to += n;
        }
        from += got;
        size -= static_cast<std::uint64_t>(got);
    }
    return {};
}

bool is_write_side_error(int code) {
    return code == ENOSPC || code == EDQUOT || code == EFBIG || code == EROFS || code == EBADF;
}

// Starts the write-back of what a copy has written, on a thread of its own, so that the copy goes
// on meanwhile: starting it blocks while the disk's queue is full, and the copy would wait with it.
// Without a thread (none asked for, as for a copy of one piece, or none to be had) it is started in
// turn with the copy.
class WritebackBehind {
public:
    // Bytes before `from` are not this copy's to start.
    WritebackBehind(int fd, off_t from, bool on_a_thread) : fd_(fd), written_(from), started_(from) {
        if (!on_a_thread) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    WritebackBehind(const WritebackBehind&) = delete;
    WritebackBehind& operator=(const WritebackBehind&) = delete;
    ~WritebackBehind() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard guard(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Everything before `end` is written.
    void written_to(off_t end) {
        if (!thread_.joinable()) {
            start(started_, end);
            started_ = end;
            return;
        }
        {
            const std::lock_guard guard(mutex_);
            written_ = end;
        }
        wake_.notify_one();
    }

private:
    // What is left when the copy ends is the final flush's to write.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return done_ || written_ > started_; });
            if (done_) return;
            const off_t from = started_;
            const off_t to = written_;
            started_ = to;
            lock.unlock();
            start(from, to);
            lock.lock();
        }
    }
    // A failure here is the final flush's to report.
    void start(off_t from, off_t to) const { (void)::sync_file_range(fd_, from, to - from, SYNC_FILE_RANGE_WRITE); }

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    off_t written_;
    off_t started_;
    bool done_ = false;
    std::thread thread_;
};

// Copies `size` bytes at `from` to `to` inside the system, or through user space where the system
// refuses (`in_kernel` then turns false for the rest of the copy).
std::error_code copy_piece(int in_fd, off_t& from, std::uint64_t size, int out_fd, off_t& to, bool& in_kernel,
                           bool& out_failed) {
    while (size > 0) {
        if (!in_kernel) return append_by_reads(in_fd, from, size, out_fd, to, out_failed);
        const ssize_t n = ::copy_file_range(in_fd, &from, out_fd, &to, size, 0);
        if (n > 0) {
            size -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);  // the source ends early
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            in_kernel = false;
            continue;
        }
        out_failed = is_write_side_error(errno);
        return last_error();
    }
    return {};
}

}  // namespace

std::error_code append_file_range(std::FILE* in, std::uint64_t offset, std::uint64_t size, std::FILE* out,
                                  bool& out_failed, const std::function<void(std::uint64_t)>& copied) {
    out_failed = true;
    if (std::fflush(out) != 0) return last_error();
    const off_t start = ::ftello(out);
    if (start < 0) return last_error();
    out_failed = false;
    const int out_fd = ::fileno(out);
    off_t from = static_cast<off_t>(offset);
    off_t to = start;
    std::error_code err;
    {
        WritebackBehind writeback(out_fd, start, size > kCopyPiece);
        bool in_kernel = true;
        while (!err && size > 0) {
            const std::uint64_t piece = std::min(size, kCopyPiece);
            err = copy_piece(::fileno(in), from, piece, out_fd, to, in_kernel, out_failed);
            if (!err) {
                writeback.written_to(to);
                if (copied) copied(piece);
            }
            size -= err ? size : piece;
        }
    }
    // The stdio position follows what was written, whatever happened.
    if (::fseeko(out, to, SEEK_SET) != 0 && !err) {
        out_failed = true;
        err = last_error();
    }
    return err;
}

void prefetch_file_range(std::FILE* file, std::uint64_t offset, std::uint64_t size) {
    (void)::posix_fadvise(::fileno(file), static_cast<off_t>(offset), static_cast<off_t>(size), POSIX_FADV_WILLNEED);
}

std::error_code truncate_file(std::FILE* file, std::uint64_t size) {
    if (std::fflush(file) != 0) return last_error();
    if (::ftruncate(::fileno(file), static_cast<off_t>(size)) != 0) return last_error();
    return {};
}

namespace {

std::error_code write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::error_code write_file_atomic_streamed(const std::filesystem::path& path, const ByteProducer& produce) {
    mode_t mode = 0666;
    bool keep_mode = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
        mode = st.st_mode & 07777;
        keep_mode = true;
    }

    const std::string tmp = temp_name_for(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();

    // A file of many pieces has its write-back started behind the writes, as a large copy does, so
    // that the flush below has little left to wait for.
    std::optional<WritebackBehind> writeback;
    off_t written = 0;
    std::error_code err = produce([&](std::string_view piece) {
        if (std::error_code ec = write_all(fd, piece)) return ec;
        if (written > 0 && !writeback) writeback.emplace(fd, 0, true);
        written += static_cast<off_t>(piece.size());
        if (writeback) writeback->written_to(written);
        return std::error_code();
    });
    writeback.reset();
    if (!err && keep_mode && ::fchmod(fd, mode) != 0) err = last_error();
    if (!err && ::fsync(fd) != 0) err = last_error();
    // The file replaces the target only once it holds every byte handed to it: a file system that
    // took fewer than it said leaves the target as it was.
    if (!err && (::fstat(fd, &st) != 0 || st.st_size != written)) err = std::make_error_code(std::errc::io_error);
    if (::close(fd) != 0 && !err) err = last_error();
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = last_error();
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    return {};
}

std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    return write_file_atomic_streamed(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

namespace {

// A descriptor closed when it goes.
struct OwnedFd {
    int fd;
    explicit OwnedFd(int handle) : fd(handle) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    // The close's own failure counts: a file system may report a failed write-back only there.
    std::error_code close() {
        const int handle = std::exchange(fd, -1);
        if (handle >= 0 && ::close(handle) != 0) return last_error();
        return {};
    }
};

// Copies the first `size` bytes of `in` to the start of the empty `out` and checks that the
// file written holds exactly that many: a disk that fills part way must never pass for a copy.
std::error_code copy_all_bytes(int in, std::uint64_t size, int out) {
    off_t from = 0;
    off_t to = 0;
    bool in_kernel = true;
    bool out_failed = false;
    for (std::uint64_t left = size; left > 0;) {
        const std::uint64_t piece = std::min(left, kCopyPiece);
        if (std::error_code err = copy_piece(in, from, piece, out, to, in_kernel, out_failed)) return err;
        left -= piece;
    }
    struct stat written {};
    if (::fstat(out, &written) != 0) return last_error();
    if (static_cast<std::uint64_t>(to) != size || static_cast<std::uint64_t>(written.st_size) != size)
        return std::make_error_code(std::errc::io_error);
    return {};
}

}  // namespace

// The copy goes to a temporary file beside the target, flushed and renamed over it, so a copy that
// fails at any point leaves the target as it was.
std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat target {};
    if (::stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    OwnedFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return last_error();
    struct stat source {};
    if (::fstat(in.fd, &source) != 0) return last_error();
    if (!S_ISREG(source.st_mode)) return std::make_error_code(std::errc::invalid_argument);

    const std::string tmp = temp_name_for(to);
    OwnedFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.fd < 0) return last_error();
    std::error_code err = copy_all_bytes(in.fd, static_cast<std::uint64_t>(source.st_size), out.fd);
    if (!err && ::fchmod(out.fd, source.st_mode & 07777) != 0) err = last_error();
    if (!err && ::fsync(out.fd) != 0) err = last_error();
    if (std::error_code closed = out.close(); closed && !err) err = closed;
    if (!err && ::rename(tmp.c_str(), to.c_str()) != 0) err = last_error();
    if (err) ::unlink(tmp.c_str());
    return err;
}

std::error_code make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return ec;
}

namespace {

std::filesystem::file_type type_of_mode(mode_t mode) {
    namespace fs = std::filesystem;
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISLNK(mode)) return fs::file_type::symlink;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    return fs::file_type::unknown;
}

// As std::filesystem::last_write_time tells it, so that the two compare.
std::filesystem::file_time_type written_of(const struct stat& st) {
    using namespace std::chrono;
    const system_clock::time_point at{
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec))};
    return std::filesystem::file_time_type::clock::from_sys(at);
}

}  // namespace

std::error_code path_status(const std::filesystem::path& path, PathStatus& status) {
    namespace fs = std::filesystem;
    status = PathStatus{};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return last_error();
        status.type = fs::file_type::not_found;
        return {};
    }
    status.type = type_of_mode(st.st_mode);
    if (status.type == fs::file_type::regular) status.size = static_cast<std::uint64_t>(st.st_size);
    status.written = written_of(st);
    return {};
}

std::error_code list_folder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // The kinds the folder's own listing tells (no look at each entry), asked of the disk only
        // where it tells none.
        std::error_code entry_ec;
        FolderEntry entry{it->path(), fs::file_type::unknown, 0, std::nullopt};
        if (it->is_symlink(entry_ec))
            entry.type = fs::file_type::symlink;
        else if (!entry_ec && it->is_directory(entry_ec))
            entry.type = fs::file_type::directory;
        else if (!entry_ec && it->is_regular_file(entry_ec))
            entry.type = fs::file_type::regular;
        else if (!entry_ec)
            entry.type = it->symlink_status(entry_ec).type();
        if (entry_ec) entry.type = fs::file_type::unknown;
        if (entry.type == fs::file_type::regular) {
            // One look gives the size and the time: the entry is no link, so it is the file's own.
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                entry.size = static_cast<std::uint64_t>(st.st_size);
                entry.written = written_of(st);
            }
        }
        entries.push_back(std::move(entry));
    }
    return ec;
}

bool file_names_ignore_case() { return false; }

std::optional<std::filesystem::path> name_on_disk(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found || ec) return std::nullopt;
    return name;
}

std::error_code flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return last_error();
    if (::fsync(::fileno(file)) != 0) return last_error();
    return {};
}

std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code err;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = last_error();
    ::close(fd);
    return err;
}

std::error_code sync_folder_tree(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code err;
    if (::syncfs(fd) != 0) err = last_error();
    ::close(fd);
    return err;
}

std::error_code start_writeback(std::FILE* file) {
    if (std::fflush(file) != 0) return last_error();
    // A length of 0 reaches the file's end; pages already on their way are left alone.
    if (::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != ENOSYS && errno != ESPIPE) {
        return last_error();
    }
    return {};
}

std::FILE* open_file(const std::filesystem::path& path, bool write) {
    return std::fopen(path.c_str(), write ? "wb" : "rb");
}

namespace {

// A stream over a descriptor just opened; the descriptor is closed when that fails, errno kept.
std::FILE* stream_of_descriptor(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

}  // namespace

std::FILE* create_new_file(const std::filesystem::path& path) {
    return stream_of_descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), "wb");
}

std::FILE* open_file_no_link(const std::filesystem::path& path) {
    return stream_of_descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), "rb");
}

std::error_code make_private_folder(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec;
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return last_error();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return last_error();
    if (S_ISLNK(info.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if (info.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return last_error();
    return {};
}

std::error_code make_private_temp_folder(std::string_view prefix, std::filesystem::path& made) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / std::string(prefix)).native() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return last_error();
    made = pattern;
    return {};
}

int seek_file(std::FILE* file, std::int64_t offset, int whence) {
    return ::fseeko(file, static_cast<off_t>(offset), whence);
}

std::int64_t tell_file(std::FILE* file) { return ::ftello(file); }

namespace {

// Closes started by release_in_background and not yet done. An atomic needs no destructor, so a
// release still running while the program exits touches nothing already destroyed.
std::atomic<int> releases_running{0};

}  // namespace

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd >= 0) ::close(fd);
}

HeldFile hold_file(const std::filesystem::path& path) { return HeldFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

void release_in_background(HeldFile file) {
    if (file.fd < 0) return;
    releases_running.fetch_add(1);
    try {
        std::thread([fd = file.fd] {
            ::close(fd);
            releases_running.fetch_sub(1);
            releases_running.notify_all();
        }).detach();
        file.fd = -1;
    } catch (const std::system_error&) {
        releases_running.fetch_sub(1);  // closed below, by `file`
    }
}

void wait_for_background_releases() {
    for (int running = releases_running.load(); running != 0; running = releases_running.load()) {
        releases_running.wait(running);
    }
}

std::error_code file_write_time_ms(const std::filesystem::path& path, std::int64_t& ms) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_error();
    ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return {};
}

std::string zip_library_path(const std::filesystem::path& path) { return path.native(); }

std::error_code file_identity(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {errno, std::generic_category()};
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

bool same_name_text(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace vrn::platform
