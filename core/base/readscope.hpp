#pragma once
// The bytes of the files one command reads, each taken from the disk once however many of its steps
// ask, whichever reader they ask through (read_file, read_text, read_text_doc, read_head_of_file,
// file_is_lfs_pointer, png_size). The command opens a FileReadScope at its entry, before it locates
// the map; while it is open the readers on this thread are served what was read the first time, as
// long as the file's size and modification time are still those it had then and nothing wrote it
// through the file-operation table or write_file meanwhile (on any thread). The scope drops all of it
// when it ends. Without an open scope every read goes to the disk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/filestamp.hpp"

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
// when the file cannot be examined. An entry whose stamp is no longer the file's is dropped first.
std::optional<ScopedRead> scoped_read(const std::filesystem::path& path);
// Keeps what was read of the file in the state `read.stamp` names (its serial is the scope's to
// give). Bytes beyond the scope's budget are not kept; the entry's serial is kept all the same.
void keep_scoped_read(const std::filesystem::path& path, const ScopedRead& read);
// The serial of the file's state in the open scope: 0 without a scope, or when it cannot be examined.
std::uint64_t scoped_read_serial(const std::filesystem::path& path);

// Drops what every open scope holds of the path, of anything below it and of anything that might be
// another name of it: called after each write, copy, rename or removal.
void forget_scoped_reads(const std::filesystem::path& path);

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
