#pragma once
// File writes that must survive a crash (the bytes go to a temporary file beside the target,
// are flushed to disk and renamed over the target in one step), and the C stdio calls whose
// names and path types differ between hosts.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vrn::platform {

// Writes the whole file atomically. The target keeps its permission bits when it existed.
std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Takes a file's bytes piece by piece, in order; an error stops the producer that hands them.
using ByteSink = std::function<std::error_code(std::string_view piece)>;
// Hands a file's bytes to the sink and answers the sink's first error, or one of its own.
using ByteProducer = std::function<std::error_code(const ByteSink& sink)>;
// write_file_atomic of bytes the producer hands piece by piece, so that they are never whole in
// memory. A failure of the producer or of a write part way leaves the target as it was and no
// temporary file beside it.
std::error_code write_file_atomic_streamed(const std::filesystem::path& path, const ByteProducer& produce);

// Copies a regular file's bytes and permission bits over the target, which may exist. The copy
// goes to a temporary file beside the target, is checked to hold as many bytes as the source, is
// flushed to disk and renamed over the target as write_file_atomic's bytes are, so a failed or
// short copy leaves the target whole and nothing beside it.
std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a symbolic link at `link` to `target` (a folder link where the target is a folder;
// a relative target counts from the link's folder). Where the system cannot make links for this
// user it answers operation_not_supported or operation_not_permitted.
std::error_code make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

// One entry of a folder, as the folder itself holds it: a link (a Windows symbolic link or
// junction included) is a symlink, never what it leads to.
struct FolderEntry {
    std::filesystem::path path;
    std::filesystem::file_type type = std::filesystem::file_type::unknown;
    std::uint64_t size = 0;  // of a regular file
    // When a regular file was last written, as std::filesystem tells it, where the listing tells it.
    std::optional<std::filesystem::file_time_type> written;
};

// What a path leads to (links followed), in one look: its kind, and for a regular file its size,
// and when it was last written.
struct PathStatus {
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::uint64_t size = 0;
    std::filesystem::file_time_type written{};
};
// not_found, and no error, when nothing is there (a folder on the way missing included).
std::error_code path_status(const std::filesystem::path& path, PathStatus& status);

// The entries of one folder, "." and ".." left out, in the system's order. Paths of any length
// (std::filesystem's own listing under MinGW lists some other folder past 260 characters). On an
// error part way, `entries` holds what was listed before it.
std::error_code list_folder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// Whether the system finds a file under any letter case of its name, as Windows does; Linux
// matches names exactly.
bool file_names_ignore_case();
// The name the folder holds for the path's last part: on a system that ignores letter case its
// spelling on disk, whatever spelling the path gives; elsewhere the name as given. The entry
// itself counts, never what a link leads to. None when no entry has the name, and for a last part
// that is no name (none, "." or "..") or, on Windows, one that Windows would take as a pattern.
std::optional<std::filesystem::path> name_on_disk(const std::filesystem::path& path);

// Pushes a file written through stdio to the disk: its stdio buffer, then the system's cache.
std::error_code flush_to_disk(std::FILE* file);
// Renames a file or folder, replacing a file at the target, as std::filesystem::rename does. On
// Windows a file's rename is written through to the disk before it returns.
std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the creations and renames inside a folder survive a power loss. Folders that cannot be
// synced (some file systems refuse) count as done.
std::error_code sync_folder(const std::filesystem::path& folder);
// Makes every file written in `folder` and below, with the folders themselves, survive a power
// loss. Linux syncs the folder's file system in one call, which for a few thousand files costs far
// less than a flush of each; Windows flushes each file.
std::error_code sync_folder_tree(const std::filesystem::path& folder);
// Starts the system's write-back of what was written to a file through stdio (its stdio buffer
// written first) and returns without waiting for it, so that a later flush has little left to do.
// Nothing to start where the system offers no such call.
std::error_code start_writeback(std::FILE* file);
// Whether a file name is that of a temporary file write_file_atomic made for `target` (one a
// killed program leaves beside the target).
bool is_atomic_write_temp(std::string_view name, std::string_view target);
// What write_file_atomic appends to the target's name for its temporary file: ".tmp-" with the
// process id and a count.
std::string atomic_write_temp_suffix(std::uint32_t process_id, unsigned count);

// Opens a file for binary reading or writing (truncating); null with errno set on failure.
std::FILE* open_file(const std::filesystem::path& path, bool write);
// Opens a new file for binary writing. Refused (EEXIST) when anything already has that name, a
// link included, so a file or link planted there beforehand is never written through.
std::FILE* create_new_file(const std::filesystem::path& path);
// Opens a file for binary reading, refused (ELOOP) when its own name is a link.
std::FILE* open_file_no_link(const std::filesystem::path& path);

// A folder that only this user can enter, for files another local user must not plant or swap:
// created with owner-only rights, or, when it is already there, taken only as a real folder (no
// link) of this user, whose rights are narrowed to the owner's. Its parents are made as usual.
std::error_code make_private_folder(const std::filesystem::path& path);
// A new folder of that rights under the temporary folder, with a name no one could guess before.
std::error_code make_private_temp_folder(std::string_view prefix, std::filesystem::path& made);

// fseek/ftell with 64-bit offsets.
int seek_file(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tell_file(std::FILE* file);

// Appends `size` bytes of `in`, from `offset`, to `out` at its current position (its stdio
// buffer written first), inside the system where it can, and starts the appended bytes on their
// way to the disk as it goes, so that a later flush_to_disk has little left to wait for.
// `out_failed` tells whether a failure came from writing `out` rather than reading `in`; a source
// shorter than `offset + size` fails as a read. `copied`, when given, is told the bytes of each
// piece as it lands, so that a long copy can show how far it is.
std::error_code append_file_range(std::FILE* in, std::uint64_t offset, std::uint64_t size, std::FILE* out,
                                  bool& out_failed, const std::function<void(std::uint64_t)>& copied = {});
// Tells the system that `size` bytes of a file opened for reading, from `offset` on, are read
// next, so that it fetches every such range at once and nothing past it; a hint only (nothing
// where the system takes none).
void prefetch_file_range(std::FILE* file, std::uint64_t offset, std::uint64_t size);
// Cuts a file written through stdio at `size` (its stdio buffer written first).
std::error_code truncate_file(std::FILE* file, std::uint64_t size);

// A file's data kept alive past the replacement of its name. The last close of a file whose name
// is gone frees its blocks, which for a large file takes long (about half a second per GB here);
// held, that close can wait until nothing waits for it. Empty when the file cannot be opened, and
// wherever a file held open could not be replaced.
struct HeldFile {
    int fd = -1;

    HeldFile() = default;
    explicit HeldFile(int handle) : fd(handle) {}
    HeldFile(HeldFile&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();  // closes it here and now
};

HeldFile hold_file(const std::filesystem::path& path);
// Closes the held file on a thread of its own (here and now when no thread can be started).
void release_in_background(HeldFile file);
// Waits until every file given to release_in_background is closed.
void wait_for_background_releases();

// A file's last write time in whole milliseconds since 1970 (negative before it), to the
// file system's own precision: std::filesystem reads whole seconds on Windows.
std::error_code file_write_time_ms(const std::filesystem::path& path, std::int64_t& ms);

// What tells a file or folder apart from every other one on the machine while it exists, whatever
// name leads to it: the device and inode number on Linux, the volume's serial number and the file
// index on Windows. A folder renamed keeps it; another one made at the old name has its own.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder the path leads to (links followed); an error when nothing is
// there (no_such_file_or_directory) or it cannot be asked.
std::error_code file_identity(const std::filesystem::path& path, FileIdentity& identity);

// A file name in the form libzip's zip_open takes: UTF-8 on Windows, the native bytes elsewhere.
std::string zip_library_path(const std::filesystem::path& path);

// Whether two names (or paths written alike) are the same to the file system's case rule: on
// Windows its own case folding for names, for every letter (Ω and ω, Ö and ö); elsewhere, as
// the library has always compared paths there, A-Z and a-z only.
bool same_name_text(std::string_view a, std::string_view b);

}  // namespace vrn::platform
