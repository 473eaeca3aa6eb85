#pragma once
// Reading and writing whole files and texts, map-relative paths and time stamps.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/readlimits.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

// An open std::FILE that is closed when its owner goes.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Every entry below a folder but the folders themselves (files, links and the rest), at any
// depth, through the platform's listing, which reads paths of any length. Links are listed, never
// followed; a folder that cannot be listed is passed over.
std::vector<platform::FolderEntry> entries_below(const fs::path& folder);

// A regular file opened for reading, with the size it had then.
struct OpenedFile {
    FilePtr file;
    std::uint64_t size = 0;
};

// Opens a regular file (links followed) for binary reading. Anything else at the name (a FIFO, a
// device, a socket, a folder) is refused at once, never waited on: the Msg form naming the path.
Result<OpenedFile> open_regular_file(const fs::path& path);

// A Git LFS pointer: the small text Git leaves in place of a file it keeps apart, which is all a
// map copied without its Git LFS files holds of its scenes, layers and pictures.
inline constexpr std::string_view kLfsPointerStart = "version https://git-lfs.github.com/spec/v1";
inline constexpr std::uint64_t kLfsPointerMaxBytes = 1024;  // Git LFS writes them far smaller
bool is_lfs_pointer(std::string_view bytes);
// Whether the file is one, from its size and first bytes.
bool file_is_lfs_pointer(const fs::path& path, std::uint64_t size);
// What is said of such a file, `shown` naming it.
std::string lfs_pointer_text(std::string_view shown);

// The whole file as bytes. Only a regular file is read (open_regular_file), and at most the limit
// of its kind (read_limit): a larger file, or one that grows past it while read, is refused with a
// text naming the file and its size. A failure of the system is the Io form with the path. A file
// read for what it says (any kind but Any) that is a Git LFS pointer is refused with the code
// LfsPointer, so every reader names it as such rather than as a broken file of its kind.
// Inside a read scope (core/base/readscope) the file is taken from the disk once a command.
Result<std::string> read_file(const fs::path& path, ReadKind kind = ReadKind::Any);
using SharedBytes = std::shared_ptr<const std::string>;
// read_file's bytes shared: inside a scope the scope's own, with no copy.
Result<SharedBytes> read_file_shared(const fs::path& path, ReadKind kind = ReadKind::Any);
// The rest of an opened file from its current position, at most `max_bytes` (refused beyond).
Result<std::string> read_opened_file(const fs::path& path, OpenedFile& opened, const ReadLimit& limit);

// Up to `count` bytes of a regular file's start (only as many as it holds); none when it is no
// regular file or unreadable. Inside a read scope a small file is read whole, for later readers.
std::optional<std::string> read_head_of_file(const fs::path& path, std::size_t count);

// Stamp of a file's bytes as read (a 64-bit FNV-1a, 16 hex digits): a command that changes a file
// the user read earlier compares it with the bytes as they stand, so it never writes over a change
// made since.
std::string content_stamp(std::string_view bytes);

// The whole file as text (a text file's limit): a leading UTF-8 byte-order mark dropped, invalid UTF-8 replaced by
// U+FFFD, white space before a leading "<?xml" dropped.
Result<std::string> read_text(const fs::path& path);
// The same for bytes already read.
std::string text_from_bytes(std::string_view bytes);
// text_from_bytes that keeps valid UTF-8 in the bytes' own storage instead of copying it.
std::string take_text_from_bytes(std::string&& bytes);

// Writes the whole file through the file-operation table: to a temporary file in the same folder,
// flushed, checked to hold every byte and only then renamed over the target (keeping its
// permission bits), so neither a crash nor a short write leaves the target half-written. Missing
// parent folders are not created.
Status write_file(const fs::path& path, std::string_view bytes);

// Writes the text, with a UTF-8 byte-order mark in front when the file being replaced began
// with one.
Status write_text_keep_bom(const fs::path& path, std::string_view text);
// The bytes write_text_keep_bom writes, for a change that plans its writes.
std::string bom_kept_bytes(const fs::path& path, std::string_view text);

// A text file read for editing, so that it can be written back in the form it was read in.
struct TextDoc {
    std::string text;
    bool bom = false;     // the file began with EF BB BF (not part of `text`)
    bool latin1 = false;  // the file was not valid UTF-8 and was read byte by byte as Latin-1
};

// Reads the whole file (a text file's limit); nothing but the byte-order mark is removed.
Result<TextDoc> read_text_doc(const fs::path& path);
using SharedTextDoc = std::shared_ptr<const TextDoc>;
// read_text_doc's doc shared: inside a scope the scope's own, with no copy.
Result<SharedTextDoc> read_text_doc_shared(const fs::path& path);
// The same for bytes already read.
TextDoc text_doc_from_bytes(std::string_view bytes);
// text_doc_from_bytes that moves the bytes into the doc when they are its text (plain UTF-8, no
// byte-order mark), and else leaves them as they were.
TextDoc take_text_doc_from_bytes(std::string&& bytes);
// Whether text_from_bytes of the bytes that `doc` was made from is the doc's text.
bool text_doc_reads_as_text(const TextDoc& doc);
// The bytes to write for a text read as `doc`: the byte-order mark again when the file had one,
// then UTF-8 or Latin-1 as the file was read. A text that Latin-1 cannot hold (a character above
// U+00FF) is refused rather than written with replacement characters; `name` labels the error.
Result<std::string> encode_text_doc(const TextDoc& doc, std::string_view text, std::string_view name);
// Writes the text in the form the file was read in (encode_text_doc, then write_file).
Status write_text_doc(const fs::path& path, const TextDoc& doc, std::string_view text);

// Links are followed; a path that cannot be examined is neither a file nor a folder.
// All of them ask through the file-operation table.
bool path_is_file(const fs::path& path);
bool path_is_folder(const fs::path& path);
// A regular file, links followed (no folder, device or pipe).
bool path_is_regular_file(const fs::path& path);
// A regular file itself: a link, even to a file, is not one.
bool path_is_plain_file(const fs::path& path);

// Width and height from a PNG file's first 24 bytes, without decoding it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& path);

// Both '/' and '\' separate path parts in the game's references.
constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }
// The text with every '\' turned into '/'.
std::string to_forward_slashes(std::string_view text);
// The text after any '/' it begins with.
std::string_view drop_leading_slashes(std::string_view text);
// The two paths are the same once "." and ".." parts are collapsed; the disk is not asked.
bool same_lexical_path(const fs::path& a, const fs::path& b);
// Something stands at the path; a link counts as itself and is not followed.
bool path_entry_exists(const fs::path& path);

// The path relative to the base folder (whole path when outside it) as text with '/' only.
// Components compare exactly, drive letters without regard to case; both separators count.
std::string rel_path(const fs::path& base, const fs::path& path);
std::string rel_path_text(std::string_view base, std::string_view path);
std::vector<std::string> rel_paths(const fs::path& base, const std::vector<fs::path>& paths);

// Drops empty and "." parts, lets ".." remove the part before it; none when ".." climbs above
// the start. Only '/' separates.
std::optional<std::string> collapse_dot_segments(std::string_view text);
bool contains_colon(std::string_view text);

// The one way a path written below a root ("$data/...", "$mapdir$/...", "$moddir$<name>/...")
// becomes a path on disk: the root joined with the rest once '\' separates too and "." and ".."
// are collapsed. None when the rest climbs above the root, names the root itself, or holds a
// ':' (a drive or a stream name), so that such a path can never leave its root.
std::optional<fs::path> join_below_root(const fs::path& root, std::string_view rest);
// "$data/<rest>": below the game folder's "data" (join_below_root).
std::optional<fs::path> game_data_ref_path(const fs::path& game_dir, std::string_view rest);

// Resolves a reference written relative to a known folder: "$data/..." under the game's data
// folder (game_data_ref_path), other "$" forms none, anything else joined to the base folder.
std::optional<fs::path> resolve_file_ref(std::string_view reference, const fs::path& base,
                                         const std::optional<fs::path>& game_dir);

// YYYYMMDD-HHMMSS of the current time in UTC.
std::string utc_now_stamp();
std::string utc_stamp(std::chrono::system_clock::time_point when);
// "YYYY-MM-DD HH:MM:SS UTC" of a YYYYMMDD-HHMMSS stamp (anything after it ignored); a text
// shorter than 15 bytes comes back unchanged.
std::string stamp_to_display(std::string_view stamp);

template <class T>
std::optional<std::vector<T>> non_empty_vec(std::optional<std::vector<T>> list) {
    if (!list || list->empty()) return std::nullopt;
    return list;
}

}  // namespace vrn
