#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace vrn::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

constexpr std::string_view temp_infix = ".tmp-";

std::string temp_name_for(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::string name = path.native();
    name += std::string(temp_infix) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return name;
}

}  // namespace

std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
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

    std::error_code err;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = last_error();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!err && keep_mode && ::fchmod(fd, mode) != 0) err = last_error();
    if (!err && ::fsync(fd) != 0) err = last_error();
    if (::close(fd) != 0 && !err) err = last_error();
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = last_error();
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    return {};
}

std::error_code flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return last_error();
    if (::fsync(::fileno(file)) != 0) return last_error();
    return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code err;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = last_error();
    ::close(fd);
    return err;
}

bool is_atomic_write_temp(std::string_view name, std::string_view target) {
    if (!name.starts_with(target)) return false;
    name.remove_prefix(target.size());
    if (!name.starts_with(temp_infix)) return false;
    name.remove_prefix(temp_infix.size());
    const std::size_t dash = name.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

std::FILE* open_file(const std::filesystem::path& path, bool write) {
    return std::fopen(path.c_str(), write ? "wb" : "rb");
}

int seek_file(std::FILE* file, std::int64_t offset, int whence) {
    return ::fseeko(file, static_cast<off_t>(offset), whence);
}

std::int64_t tell_file(std::FILE* file) { return ::ftello(file); }

std::string zip_library_path(const std::filesystem::path& path) { return path.native(); }

}  // namespace vrn::platform
