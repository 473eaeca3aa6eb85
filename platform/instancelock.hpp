#pragma once
// A file that one process at a time holds: the sign that a data folder is in use by a running
// program. The system lets go of it when the holder ends, a crash or a kill included, so a file
// left behind never keeps a later start out. Linux locks the folder that holds the file and the
// file itself with flock, so a file deleted or replaced under a running holder lets no one else
// in; Windows opens the file with nobody else allowed to write, delete or rename it. While held
// it carries a short note from its holder to others.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"

namespace vrn::platform {

struct InstanceLockTry;

class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Replaces the note; the file stays readable and writable by its owner only.
    std::error_code write_note(std::string_view note);

    // The identity of the folder that held the lock file when it was taken, wherever that folder
    // has gone since (renamed, or deleted while held).
    std::error_code folder_identity(FileIdentity& identity) const;

private:
    friend InstanceLockTry take_instance_lock(const std::filesystem::path& file);
    explicit InstanceLock(std::intptr_t handle, std::intptr_t folder = -1) : handle_(handle), folder_(folder) {}
    std::intptr_t handle_;
    std::intptr_t folder_ = -1;  // the folder that holds the file (on Linux locked too)
};

// How an attempt to take the file went: taken (its note emptied), held by another process, or an
// error of the system.
struct InstanceLockTry {
    std::optional<InstanceLock> lock;
    bool held_elsewhere = false;
    std::error_code error;
};

// Opens the file, creating it, and takes it unless another process holds it (or, on Linux, its
// folder). Anything but a regular file at its name (a folder, a FIFO, a link) is an error, as is
// a file that cannot be opened for reading and writing. Once locked, the name must still lead to
// the file locked; a file swapped in the meantime is taken again.
InstanceLockTry take_instance_lock(const std::filesystem::path& file);

// The note of a file another process holds, at most `limit` bytes of it. On Linux, where the name
// can be swapped under its holder, no file at the name is no_such_file_or_directory and anything
// but a regular file there (a folder, a FIFO, a link) is invalid_argument, without waiting.
std::expected<std::string, std::error_code> read_instance_note(const std::filesystem::path& file, std::size_t limit);

}  // namespace vrn::platform
