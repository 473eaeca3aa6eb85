#include "platform/readfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vrn::platform {

OpenedForRead open_regular_for_read(const std::filesystem::path& path) {
    OpenedForRead opened;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; it is no regular file either.
        if (errno == ENXIO)
            opened.not_regular = true;
        else
            opened.error = {errno, std::generic_category()};
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opened.error = {errno, std::generic_category()};
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.not_regular = true;
        ::close(fd);
        return opened;
    }
    // Reads of a regular file wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = {errno, std::generic_category()};
        ::close(fd);
        return opened;
    }
    opened.file = ::fdopen(fd, "rb");
    if (opened.file == nullptr) {
        opened.error = {errno, std::generic_category()};
        ::close(fd);
        return opened;
    }
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

}  // namespace vrn::platform
