#pragma once
// The file-system operations through which map changes, backups and working copies move files.
// They go through one table so that tests can make any single step fail (tests run as root, so
// permission tricks cannot provoke failures).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace vrn {

struct FileOps {
    // Renames a file or folder, replacing a file at the target.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Copies a file's bytes, replacing the target.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> copy_file;
    // Removes a file, a link or an empty folder. A missing entry is no error.
    std::function<std::error_code(const std::filesystem::path&)> remove;
    // Removes a folder with everything in it. A missing entry is no error.
    std::function<std::error_code(const std::filesystem::path&)> remove_all;
    std::function<std::error_code(const std::filesystem::path&)> create_directories;
    // Writes a whole file atomically (temporary file, flush, rename).
    std::function<std::error_code(const std::filesystem::path&, std::string_view)> write_file;
    // Pushes every file written in a folder and below, and the folders, to the disk.
    std::function<std::error_code(const std::filesystem::path&)> sync_tree;
    // The bytes this program may still write on the drive that holds the path.
    std::function<std::error_code(const std::filesystem::path&, std::uintmax_t& available)> free_space;
};

// The table in use: the real operations unless a test replaced them.
const FileOps& file_ops();
FileOps real_file_ops();

// Replaces the table for the lifetime of the object (tests only; not thread-safe).
class ScopedFileOps {
public:
    explicit ScopedFileOps(FileOps ops);
    ~ScopedFileOps();
    ScopedFileOps(const ScopedFileOps&) = delete;
    ScopedFileOps& operator=(const ScopedFileOps&) = delete;

private:
    const FileOps* previous_;
    FileOps ops_;
};

}  // namespace vrn
