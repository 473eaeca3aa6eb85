#pragma once
// Looking inside a zip without extracting it: its entry names and one entry's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/readlimits.hpp"

struct zip;  // libzip's archive, kept out of this header

namespace vrn {

// Largest entry read by default. Entries are held in memory whole; anything near this size
// is no map file the program reads.
inline constexpr std::uint64_t kZipEntryReadLimit = read_limit(ReadKind::ZipEntry).max_bytes;

// The most an entry may declare or unpack to (kZipInflateRatio times its compressed size, at
// least kZipInflateFloor).
constexpr std::uint64_t zip_entry_size_limit(std::uint64_t compressed_size) {
    const std::uint64_t by_ratio =
        compressed_size > UINT64_MAX / kZipInflateRatio ? UINT64_MAX : compressed_size * kZipInflateRatio;
    return by_ratio > kZipInflateFloor ? by_ratio : kZipInflateFloor;
}

// Texts the zip writer says too: libzip's failure without a text of its own, and a file that
// could not be opened without a system error.
inline constexpr std::string_view unknown_zip_error_text = "unknown zip error";
inline constexpr std::string_view cannot_open_file_text = "cannot open the file";

struct ZipEntryStat {
    std::string name;        // as the central directory gives it, decoded to UTF-8
    std::uint64_t size = 0;  // declared uncompressed size
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;     // declared CRC-32
    std::uint16_t method = 0;  // compression method (0 stored, 8 deflate, ...)
    bool encrypted = false;
    bool is_dir = false;  // the name ends in '/'
};

// An opened zip; the file stays open until the handle is dropped.
class ZipArchive {
public:
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    const std::filesystem::path& path() const { return path_; }
    std::size_t entry_count() const;
    // The entry's name as decoded (UTF-8, an unmarked name read as CP437); empty when unreadable.
    std::string entry_name(std::size_t index) const;
    Result<ZipEntryStat> stat(std::size_t index) const;
    // The first entry in central-directory order whose name equals `name` with ASCII letters
    // compared without case (equal length, every other byte equal).
    std::optional<std::size_t> find(std::string_view name) const;
    // Reads the entry whole, decompressing it. The buffer grows with the data really read, never
    // from the size the zip declares; more data than declared, a CRC-32 mismatch or damaged data
    // fail (Io with the zip's path); an entry larger than `max_bytes`, or declaring more than
    // zip_entry_size_limit of its compressed size, is refused before anything is read (Msg).
    Result<std::string> read(std::size_t index, std::uint64_t max_bytes = kZipEntryReadLimit) const;

    // At most the first `count` bytes of the entry (fewer when it is shorter), to tell what a file
    // is from its head; none when it cannot be read. The rest is never inflated, so its CRC-32 is
    // not checked: nothing is taken from these bytes but what kind of file they begin.
    std::optional<std::string> read_head(std::size_t index, std::size_t count) const;

    // The libzip handle, for code that copies entries into another zip.
    ::zip* handle() const { return archive_.get(); }

private:
    struct Close {
        void operator()(::zip* z) const;
    };
    ZipArchive(std::unique_ptr<::zip, Close> archive, std::filesystem::path path);
    friend Result<ZipArchive> open_zip(const std::filesystem::path& path);

    std::unique_ptr<::zip, Close> archive_;
    std::filesystem::path path_;
};

// Opens a zip for reading. The file cannot be opened: Io with the path. It is not a readable
// zip: Msg "{path}: {reason}".
Result<ZipArchive> open_zip(const std::filesystem::path& path);

// The names of all entries, folders included, in central-directory order.
Result<std::vector<std::string>> zip_entry_names(const std::filesystem::path& path);

// Two entries that name one file: the same name twice, or names that differ only in letter case
// or in "/" against "\\" (the game and a working copy on Windows take them as one file).
struct ZipNameClash {
    std::string first;   // as the earlier entry spells it
    std::string second;  // as the later one does
};
// The first clash in central-directory order; none when every entry names a file of its own.
std::optional<ZipNameClash> find_zip_name_clash(std::span<const std::string> names);
std::optional<ZipNameClash> find_zip_name_clash(const ZipArchive& zip);

// Msg "{zip} holds two entries named {name}; ..." (or naming both spellings) for a zip that holds
// one file twice, which readers would otherwise take from different entries.
Status check_zip_names_unique(const ZipArchive& zip);

// The bytes of the first entry named `name` (ASCII letters without case); none when no entry
// has that name. An empty entry gives an empty buffer.
Result<std::optional<std::string>> read_zip_entry(const std::filesystem::path& path, std::string_view name,
                                                  std::uint64_t max_bytes = kZipEntryReadLimit);

}  // namespace vrn
