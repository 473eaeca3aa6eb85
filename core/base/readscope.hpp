#pragma once
// The bytes of the files one command reads, each taken from the disk once however many of its steps
// ask, whichever reader they ask through (read_file, read_text, read_text_doc, read_head_of_file,
// file_is_lfs_pointer, png_size). The command opens a FileReadScope at its entry, before it locates
// the map; while it is open the readers on this thread are served what was read the first time: the
// disk is asked about a file once (its size and modification time, taken before its bytes are
// read), until something writes it through the file-operation table or write_file (on any thread)
// or a child program runs. A change made around the program meanwhile is seen by the next command.
// The scope drops all of it when it ends. Without an open scope every read goes to the disk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/filestamp.hpp"
#include "platform/files.hpp"

namespace vrn {

struct TextDoc;

class FileReadScope {
public:
    // Opens the thread's scope, or joins the one an enclosing scope opened.
    FileReadScope();
    ~FileReadScope();
    FileReadScope(const FileReadScope&) = delete;
    FileReadScope& operator=(const FileReadScope&) = delete;

private:
    bool outermost_;
};

bool file_read_scope_open();

// What the open scope holds of one file as it stands now.
struct ScopedRead {
    FileStamp stamp;
    std::uint64_t serial = 0;                  // tells this state of the file from any other
    std::shared_ptr<const std::string> bytes;  // the whole file, or its first bytes; may be none
    bool whole = false;                        // `bytes` is the whole file
    std::shared_ptr<const TextDoc> doc;        // read_text_doc's doc of the whole file; may be none
};

// The scope's entry for the file, made (without bytes) when there is none; none without a scope or
// when the file cannot be examined.
std::optional<ScopedRead> scoped_read(const std::filesystem::path& path);
// Keeps what was read of the file in the state `read.stamp` names (its serial is the scope's to
// give). Bytes beyond the scope's budget are not kept; the entry's serial is kept all the same.
void keep_scoped_read(const std::filesystem::path& path, const ScopedRead& read);
// The serial of the file's state in the open scope: 0 without a scope, or when it cannot be examined.
std::uint64_t scoped_read_serial(const std::filesystem::path& path);

// Drops what every open scope holds of the path, of anything below it and of anything that might be
// another name of it, and the listings of the folder that holds it: called after each write, copy,
// rename, removal or creation.
void forget_scoped_reads(const std::filesystem::path& path);

// The folders a command lists, each listed once: the scope keeps each listing the file-operation
// table made in it until a change through the table may have changed the folder, or a child program
// ran (which may have written anywhere).
using FolderEntries = std::vector<platform::FolderEntry>;
// The listing the open scope holds of the folder; none without a scope or before it was listed.
std::shared_ptr<const FolderEntries> scoped_listing(const std::filesystem::path& folder);
void keep_scoped_listing(const std::filesystem::path& folder, const FolderEntries& entries);
// A folder that is not there (or no folder) is kept as such: asked again in the scope, it answers
// the same error from memory, and nothing is below it.
void keep_scoped_absent_folder(const std::filesystem::path& folder, std::error_code why);
std::optional<std::error_code> scoped_absent_folder(const std::filesystem::path& folder);
// What a listing the open scope holds says is at the path (a link as itself): not_found when its
// folder holds no such name where names match exactly; none when no listing of its folder is held
// or the listing cannot tell.
std::optional<std::filesystem::file_type> scoped_entry_type(const std::filesystem::path& path);
// Takes the folder for one the command works in (a map's, a mod's): a question about an entry of it
// or of a folder below it, in the open scope, lists that entry's folder, so that each of them is
// asked about once. Folders elsewhere (the game's, with thousands of files) are asked entry by entry.
void hold_scoped_folder(const std::filesystem::path& folder);
// Whether the path lies in a folder held in the open scope.
bool in_held_folder(const std::filesystem::path& path);
// The entry a listing the open scope holds gives the path (a link as itself): its kind, and a
// regular file's size and time; none where no listing of its folder is held or it has no such entry.
std::optional<platform::FolderEntry> scoped_entry(const std::filesystem::path& path);
// Drops all that every open scope holds: after a child program, which may have written anywhere.
void forget_all_scoped();

// The files opened for reading on this thread through open_regular_file while a watch is open (with
// the size each had), and the bytes the base readers took from each, whether a scope is open or
// not: lets a test count a command's reads.
class FileReadWatch {
public:
    using Seen = std::function<void(const std::filesystem::path& path, std::uint64_t bytes)>;
    // Watches until the end of its life; an enclosing watch sees nothing meanwhile. `opened` hears
    // of each open with the file's size then, `read` of the bytes each read took from it.
    explicit FileReadWatch(Seen opened, Seen read = {});
    ~FileReadWatch();
    FileReadWatch(const FileReadWatch&) = delete;
    FileReadWatch& operator=(const FileReadWatch&) = delete;

private:
    FileReadWatch* outer_;
    Seen opened_;
    Seen read_;
    friend void note_file_read(const std::filesystem::path& path, std::uint64_t bytes);
    friend void note_bytes_read(const std::filesystem::path& path, std::uint64_t bytes);
};

// Tells the open watch, if any, of a file opened for reading.
void note_file_read(const std::filesystem::path& path, std::uint64_t bytes);
// Tells the open watch, if any, of bytes read from a file.
void note_bytes_read(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace vrn
