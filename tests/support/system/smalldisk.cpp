/*
 * Mounts a size-limited tmpfs over a temporary folder and uses up its space with one filler file,
 * measuring the free bytes again after each write. When the mount fails, the object keeps the
 * reason and stays unmounted, and the destructor then has nothing to undo. Elsewhere than on
 * Linux-like hosts the methods are stubs that report no space and do nothing.
 */
#include "support/system/smalldisk.hpp"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view filler_name = "filler.bin";

}  // namespace

#ifndef _WIN32

SmallDisk::SmallDisk(std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_not_ = "a small tmpfs cannot be mounted here (" + std::string(std::strerror(errno)) +
                   "); the full-disk runs need root";
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // This runs before dir_ is destroyed, so the folder is an ordinary one again when TempDir
    // removes it. MNT_DETACH lets the unmount succeed even while a file on it is still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::free_bytes() const {
    struct statvfs info {};
    if (::statvfs(dir_.path().c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::fill_leaving(std::uint64_t left) {
    // An earlier filler is dropped first, so a second call may also leave more space than the
    // first did.
    release();
    std::FILE* file = std::fopen((dir_.path() / filler_name).c_str(), "wb");
    if (!file) return;
    static const std::string page(4096, 'f');
    while (free_bytes() > left) {
        // With 10000 bytes too many free and 4096-byte pages, the writes are 4096, 4096 and 1808
        // bytes; the last still takes a whole page, which ends the loop below `left`.
        const std::uint64_t extra = free_bytes() - left;
        const std::size_t n = extra < page.size() ? static_cast<std::size_t>(extra) : page.size();
        // Without the flush the bytes could sit in the stdio buffer and free_bytes would not see
        // them.
        if (std::fwrite(page.data(), 1, n, file) != n || std::fflush(file) != 0) break;
    }
    std::fclose(file);
}

void SmallDisk::release() {
    std::error_code ec;
    fs::remove(dir_.path() / filler_name, ec);
}

#else

SmallDisk::SmallDisk(std::uint64_t) : why_not_("a small file system of its own is made on Linux only") {}
SmallDisk::~SmallDisk() = default;
std::uint64_t SmallDisk::free_bytes() const { return 0; }
void SmallDisk::fill_leaving(std::uint64_t) {}
void SmallDisk::release() {}

#endif

}  // namespace vrn::test
