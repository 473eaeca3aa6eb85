#pragma once
// The file-system operations through which map changes, backups and working copies move files.
// They go through one table so that tests can make any single step fail (tests run as root, so
// permission tricks cannot provoke failures).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/files.hpp"
#include "platform/files.hpp"

namespace vrn {

using platform::ByteProducer;
using platform::ByteSink;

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
    // Replaces a file's permission bits.
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::perms)> set_permissions;
    // Writes a whole file atomically (temporary file, flush, rename).
    std::function<std::error_code(const std::filesystem::path&, std::string_view)> write_file;
    // Writes a whole file atomically as write_file does, its bytes handed piece by piece by the
    // producer (a large file made as it is written, never whole in memory). A failure part way
    // leaves the target as it was.
    std::function<std::error_code(const std::filesystem::path&, const ByteProducer&)> write_streamed;
    // Opens a file for binary writing, made empty or created (a link at the name followed), and
    // hands over its stream; the stream's own writes, seeks and flushes are the caller's. A failure
    // hands over no stream: the system's error, or no error where the system gave no reason.
    std::function<std::error_code(const std::filesystem::path&, FilePtr& opened)> open_for_writing;
    // Makes the creations and renames inside one folder survive a power loss.
    std::function<std::error_code(const std::filesystem::path&)> sync_folder;
    // Pushes every file written in a folder and below, and the folders, to the disk.
    std::function<std::error_code(const std::filesystem::path&)> sync_tree;
    // The bytes this program may still write on the drive that holds the path.
    std::function<std::error_code(const std::filesystem::path&, std::uintmax_t& available)> free_space;

    // The questions whose answers decide what a change writes, in the table so that a test can
    // make them fail too.
    // What is at the path, a link taken as itself (not followed): not_found, and no error, when
    // nothing is.
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::file_type& type)> entry_type;
    // What the path leads to, links followed: not_found, and no error, when nothing is there.
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::file_type& type)> target_type;
    std::function<std::error_code(const std::filesystem::path&, std::uintmax_t& size)> file_size;
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::file_time_type& time)> write_time;
    // The entries of a folder itself (not below it), in no set order; none when it fails.
    std::function<std::error_code(const std::filesystem::path&, std::vector<std::filesystem::directory_entry>& entries)>
        list_folder;

    // The folder questions every walk and look of core goes through, so that a command's read
    // scope can serve them (core/base/readscope) and a test can make them fail.
    // The entries of a folder itself with their kinds (a link as itself) and a regular file's size,
    // in no set order; none when it fails. Inside a read scope a folder is listed once, and what it
    // holds is told from that listing (entry_type, target_type, a file's file_size and write_time)
    // until a change made through this table, or a child program run, may have changed it.
    std::function<std::error_code(const std::filesystem::path&, std::vector<platform::FolderEntry>& entries)>
        list_entries;
    // What the path leads to, links followed, and a file's size and write time, in one look:
    // not_found, and no error, when nothing is there. Always asked of the disk: a read scope
    // compares it with what it read.
    std::function<std::error_code(const std::filesystem::path&, platform::PathStatus& status)> status;
    // Where the path leads through its links, as far as it exists (weakly_canonical of it).
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::path& real)> resolve;
};

// Asked through the table in use: whether a plain file (no link) is at the path; false for
// anything else or nothing.
std::error_code plain_file_at(const std::filesystem::path& path, bool& found);

// Why a copy or write that reported success still failed: the file it made is not the size it
// must be (a disk that filled part way, a file system that cut it short).
// Or why it was refused before it began: it would write into the data folder's path, which no
// longer leads to the folder this program holds (check_data_folder).
enum class FileOpFailure { incomplete_copy = 1, incomplete_write, data_folder_moved };
std::error_code make_error_code(FileOpFailure failure);

// The table in use: the real operations unless a test replaced them. Either way its copy_file,
// write_file and write_streamed trust no success of the operation below: the target must then
// hold as many bytes as the source held before the copy, or as were given or handed to write, else
// the call fails with a FileOpFailure (the target as the operation left it); the bytes written
// through open_for_writing's stream are its caller's to check. And none of its operations that
// write, rename, create or remove touches the data folder's path once that leads to another folder
// than the one held: they fail with FileOpFailure::data_folder_moved.
const FileOps& file_ops();
FileOps real_file_ops();

// Removes the temporary files that whole-file writes and copies leave in the folder while they run
// (what a killed program leaves behind), each through the table; answers what it removed. For
// start-up, before anything can write there.
std::vector<std::filesystem::path> remove_write_temps(const std::filesystem::path& folder);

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

template <>
struct std::is_error_code_enum<vrn::FileOpFailure> : std::true_type {};
