/*
 * Writes zip files through libzip, then alters them byte by byte without it. zip_entry_layout
 * reads a finished file back and walks its records to find an entry's offsets; the rename, CRC and
 * size functions look these up afresh and overwrite fixed fields in both headers. Every patch
 * keeps the length of what it replaces, so no offset in the file moves. Failures that are detected
 * surface as std::runtime_error.
 */
#include "support/formats/zips.hpp"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/base/pathtext.hpp"

namespace vrn::test {

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    // The standard fixes mt19937's output, so a seed gives the same bytes on every platform; the
    // cast keeps the low byte of each number.
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t u16(const std::string& b, std::uint64_t at) {
    // Header fields come from the file itself, so a cut or patched zip can point past its end;
    // this turns that into an exception instead of a read out of bounds.
    if (at + 2 > b.size()) fail("zip record out of range");
    // Least significant byte first. Going through unsigned char keeps a byte such as 0xFF from
    // being sign-extended and flooding the upper bits.
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// The shift binds tighter than the or, so only the upper half moves: the bytes 50 4b 05 06 give
// 0x4b50 | 0x0605 << 16 = 0x06054b50.
std::uint64_t u32(const std::string& b, std::uint64_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

}  // namespace

void make_zip(const std::filesystem::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
              bool store_only) {
    int code = 0;
    // libzip takes UTF-8 names on Windows too.
    zip_t* archive = zip_open(path_utf8(zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) fail("cannot create " + zip.string());
    // The error text belongs to the archive, so it is copied before zip_discard frees it. Always
    // throws, which is why callers do not return after it.
    auto refuse = [&](const std::string& what) {
        const std::string text = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        fail(text);
    };
    for (const auto& [name, bytes] : entries) {
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) refuse(name);
            continue;
        }
        // The entries outlive zip_close, so libzip may read the bytes in place.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (source == nullptr) refuse(name);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the source only when adding succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            refuse(name);
        }
        const zip_int32_t method = store_only ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) < 0) refuse(name);
    }
    // libzip reads, compresses and writes the entries only here. A failed close leaves the archive
    // open, so refuse can still ask for its error and discard it.
    if (zip_close(archive) < 0) refuse("closing " + zip.string());
}

ZipEntryLayout zip_entry_layout(const std::filesystem::path& zip, std::string_view name) {
    const std::string b = read_all(zip);
    if (b.size() < 22) fail("not a zip: " + zip.string());
    // The end record is 22 bytes plus a comment of unknown length, so the search starts at the
    // last place it fits and goes backwards. The zero check comes before the decrement because the
    // offset is unsigned.
    std::uint64_t eocd = b.size() - 22;
    while (u32(b, eocd) != 0x06054b50) {
        if (eocd == 0) fail("no end record in " + zip.string());
        --eocd;
    }
    const std::uint64_t count = u16(b, eocd + 10);
    std::uint64_t at = u32(b, eocd + 16);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (u32(b, at) != 0x02014b50) fail("bad central record in " + zip.string());
        const std::uint64_t name_len = u16(b, at + 28);
        const std::uint64_t extra_len = u16(b, at + 30);
        const std::uint64_t comment_len = u16(b, at + 32);
        // The first matching record wins, so after a rename has made two entries share a name,
        // only the earlier one is found.
        if (b.compare(at + 46, name_len, name) == 0 && name_len == name.size()) {
            ZipEntryLayout layout;
            layout.central_header = at;
            layout.local_header = u32(b, at + 42);
            layout.compressed_size = u32(b, at + 20);
            const std::uint64_t lh = layout.local_header;
            if (u32(b, lh) != 0x04034b50) fail("bad local header in " + zip.string());
            // The local header carries its own name and extra lengths, and its extra field may
            // differ from the central one, so the data offset has to come from these.
            layout.data = lh + 30 + u16(b, lh + 26) + u16(b, lh + 28);
            return layout;
        }
        at += 46 + name_len + extra_len + comment_len;
    }
    fail("no entry " + std::string(name) + " in " + zip.string());
}

void patch_file(const std::filesystem::path& file, std::uint64_t offset, std::string_view bytes) {
    // Opening with in as well as out keeps the contents; out alone would empty the file first.
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!io) fail("cannot open " + file.string());
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!io) fail("cannot patch " + file.string());
}

void patch_u32le(const std::filesystem::path& file, std::uint64_t offset, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    patch_file(file, offset, std::string_view(bytes, 4));
}

void rename_zip_entry(const std::filesystem::path& zip, std::string_view name, std::string_view new_name) {
    // Both headers store the name's length and more data follows the name, so a longer one would
    // overwrite its neighbour and a shorter one leave old letters behind.
    if (new_name.size() != name.size()) fail("a renamed zip entry keeps its name's length");
    // Looked up once for both writes: after the first patch the central record no longer answers
    // to the old name.
    const ZipEntryLayout layout = zip_entry_layout(zip, name);
    patch_file(zip, layout.central_header + 46, new_name);
    patch_file(zip, layout.local_header + 30, new_name);
}

void set_zip_entry_crc(const std::filesystem::path& zip, std::string_view name, std::uint32_t crc) {
    const ZipEntryLayout layout = zip_entry_layout(zip, name);
    // The data stays as it was, so the entry now declares a CRC of the caller's choosing, the same
    // in both headers.
    patch_u32le(zip, layout.central_header + 16, crc);
    patch_u32le(zip, layout.local_header + 14, crc);
}

void set_zip_entry_size(const std::filesystem::path& zip, std::string_view name, std::uint32_t size) {
    const ZipEntryLayout layout = zip_entry_layout(zip, name);
    // The compressed size is left alone, so the entry's data can still be located.
    patch_u32le(zip, layout.central_header + 24, size);
    patch_u32le(zip, layout.local_header + 22, size);
}

}  // namespace vrn::test
