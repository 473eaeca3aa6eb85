#pragma once
// The raw copy of unchanged entries: the zip's central directory as this program reads it.
//
// Unchanged entries are copied as the byte ranges they fill in the map's zip (local header with
// its extra fields, data, data descriptor), in runs as long as they lie side by side, by the
// system's own file copy: their bytes never pass through this program and no CRC is computed,
// where libzip would copy entry by entry and compute the CRC of every stored byte. Their central
// records are copied too, only the local header's offset changed. libzip then writes the changed
// files after them, and one central directory joins both. A zip whose records this reader does
// not follow (data before the zip, overlapping entries, split archives) goes through libzip whole.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/files.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;

inline constexpr std::uint32_t kCentralSignature = 0x02014b50;

inline constexpr std::uint32_t kEndSignature = 0x06054b50;

inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;

inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr std::uint64_t kNo32 = 0xFFFFFFFF;  // "see the ZIP64 extra field"

inline constexpr std::uint64_t kLocalHeaderSize = 30;

inline constexpr std::uint64_t kCentralHeaderSize = 46;

inline constexpr std::uint16_t kZip64Version = 45;

inline constexpr std::uint16_t kZip64Field = 0x0001;

inline constexpr std::uint16_t kUnicodePathField = 0x7075;  // Info-ZIP's UTF-8 name, which libzip reads over the name

// Little-endian values of `bytes` bytes.
std::uint64_t get_le(const unsigned char* p, int bytes);
std::uint64_t get_le(std::string_view s, std::size_t at, int bytes);
void put_le(std::string& out, std::uint64_t v, int bytes);

// `size` bytes of the file at `offset`; false when they cannot all be read.
bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t size);

// What an entry of the rebuilt zip must declare: a copied entry what it declared in the map's
// zip, a written one the sums of the deflated bytes libzip took.
struct DeclaredEntry {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;
    bool operator==(const DeclaredEntry&) const = default;
};

// One record of a central directory, seen in the directory's own buffer.
struct CentralRecord {
    std::string_view bytes;  // the whole record as it lies in the zip
    std::string_view name;   // raw bytes
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header = 0;  // from the start of the file
};

// The records lie in one buffer, read in one piece, which the records' views point into: moving
// the directory keeps them, copying it would not.
struct CentralDirectory {
    std::vector<char> bytes;
    std::vector<CentralRecord> records;
    std::uint64_t offset = 0;  // of the first record, from the start of the file

    CentralDirectory() = default;
    CentralDirectory(CentralDirectory&&) = default;
    CentralDirectory& operator=(CentralDirectory&&) = default;
    CentralDirectory(const CentralDirectory&) = delete;
    CentralDirectory& operator=(const CentralDirectory&) = delete;
};

// The central directory of the zip that starts at `base` in the file and ends at its end; none
// when it has a form this reader does not follow.
std::optional<CentralDirectory> read_central_directory(std::FILE* file, std::uint64_t base, std::uint64_t file_size);

// Appends the record with its local header at `offset`: in its own field when the offset fits and
// the record keeps it there, else in the ZIP64 extra field, which keeps the record's other values
// and goes before its other extra fields. False, with nothing appended, when the extra fields
// would outgrow their length field.
bool append_moved_record(std::string& out, std::string_view rec, std::uint64_t offset);

// The map's zip as the raw copy reads it: every entry's record and the bytes it fills, from its
// local header up to the next entry or the central directory.
struct RawSource {
    FilePtr file;
    std::uint64_t file_size = 0;
    CentralDirectory dir;
    std::vector<std::uint64_t> spans;  // per record
};

// What an entry declares in its record.
std::optional<DeclaredEntry> declared_by(std::string_view rec);

// Whether the record's name is the one libzip gives as UTF-8: valid UTF-8 without NUL (which
// libzip's name would end at) and without a UTF-8 name field (which libzip would read instead).
bool name_reads_as_it_lies(const CentralRecord& r);

// Every entry must be what libzip read (same name, same compressed size).
bool records_match_libzip(const RawSource& raw, zip_t* src, std::span<const DeclaredEntry> declared);

// None when the map's zip has a form the raw copy does not follow; libzip copies it then.
std::optional<RawSource> open_raw_source(const fs::path& zip);

// Appends the end of a zip to its `count` central records, which fill `out` and start at
// `offset`; ZIP64 end records when the counts, size or offset need them.
void append_directory_end(std::string& out, std::uint64_t count, std::uint64_t offset);

}  // namespace vrn::archive_parts
