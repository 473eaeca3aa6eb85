#pragma once
// Building real zip files for tests, and damaging them in controlled ways.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrn::test {

// Bytes that do not compress (a fixed pseudo-random sequence of the seed).
std::string random_bytes(std::size_t n, unsigned seed);

// Writes a zip holding the entries in the given order (name, bytes). A name ending in '/' becomes
// a folder entry (its bytes are ignored). Entries are deflated unless `store_only`. Throws
// std::runtime_error when libzip refuses.
void make_zip(const std::filesystem::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
              bool store_only = false);

// Where an entry lies in a zip file, read from its central directory (no ZIP64).
struct ZipEntryLayout {
    std::uint64_t central_header = 0;  // offset of the entry's central directory record
    std::uint64_t local_header = 0;    // offset of its local header
    std::uint64_t data = 0;            // offset of its (compressed) data
    std::uint64_t compressed_size = 0;
};
// Throws std::runtime_error when the zip or the entry (exact name) is not found.
ZipEntryLayout zip_entry_layout(const std::filesystem::path& zip, std::string_view name);

// Overwrites bytes of a file in place.
void patch_file(const std::filesystem::path& file, std::uint64_t offset, std::string_view bytes);
void patch_u32le(const std::filesystem::path& file, std::uint64_t offset, std::uint32_t value);

// Gives an entry another name of the same length, in its central record and local header: the way
// to a zip holding one name twice, which libzip will not write.
void rename_zip_entry(const std::filesystem::path& zip, std::string_view name, std::string_view new_name);

// Sets the CRC-32 / the uncompressed size an entry declares, in its central record and local header.
void set_zip_entry_crc(const std::filesystem::path& zip, std::string_view name, std::uint32_t crc);
void set_zip_entry_size(const std::filesystem::path& zip, std::string_view name, std::uint32_t size);

}  // namespace vrn::test
