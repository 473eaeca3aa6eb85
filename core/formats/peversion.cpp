#include "core/formats/peversion.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vrn {

namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionInfoId = 1;  // VS_VERSION_INFO
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;  // sizeof(VS_FIXEDFILEINFO)
constexpr std::uint32_t kSubdirFlag = 0x80000000u;
// Real version resources are a few kilobytes; a larger claimed size is not read whole.
constexpr std::uint32_t kMaxVersionBlock = 1u << 20;
constexpr std::u16string_view kVersionKey = u"VS_VERSION_INFO";

// Random access to the image: fills `out` with `n` bytes at `offset`, false when they are not
// all there.
struct Source {
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t offset, std::size_t n, char* out)> read;

    std::optional<std::string> bytes(std::uint64_t offset, std::uint64_t n) const {
        if (offset > size || n > size - offset) return std::nullopt;
        std::string out(static_cast<std::size_t>(n), '\0');
        if (n > 0 && !read(offset, static_cast<std::size_t>(n), out.data())) return std::nullopt;
        return out;
    }
};

std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_pointer;
};

// File offset of `n` bytes at a relative virtual address; none when they do not lie inside the
// raw data of one section.
std::optional<std::uint64_t> rva_to_offset(const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t n) {
    for (const Section& s : sections) {
        const std::uint64_t start = s.virtual_address;
        const std::uint64_t extent = std::max(s.virtual_size, s.raw_size);
        if (rva < start || rva - start >= extent) continue;
        const std::uint64_t delta = rva - start;
        if (delta > s.raw_size || n > s.raw_size - delta) return std::nullopt;
        return static_cast<std::uint64_t>(s.raw_pointer) + delta;
    }
    return std::nullopt;
}

// One entry of a resource directory: its id (or name offset) and where it points.
struct DirEntry {
    std::uint32_t name;
    std::uint32_t target;
};

// The entries of the resource directory at `dir_offset` (relative to the resource section's
// start), read through the section table.
std::optional<std::vector<DirEntry>> read_directory(const Source& src, const std::vector<Section>& sections,
                                                    std::uint32_t rsrc_rva, std::uint32_t dir_offset) {
    const std::uint64_t rva = static_cast<std::uint64_t>(rsrc_rva) + dir_offset;
    if (rva > 0xFFFFFFFFu) return std::nullopt;
    auto off = rva_to_offset(sections, static_cast<std::uint32_t>(rva), 16);
    if (!off) return std::nullopt;
    auto head = src.bytes(*off, 16);
    if (!head) return std::nullopt;
    const std::uint64_t count = static_cast<std::uint64_t>(le16(*head, 12)) + le16(*head, 14);
    auto table_off = rva_to_offset(sections, static_cast<std::uint32_t>(rva), 16 + count * 8);
    if (!table_off) return std::nullopt;
    auto table = src.bytes(*table_off + 16, count * 8);
    if (!table) return std::nullopt;
    std::vector<DirEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) entries.push_back({le32(*table, i * 8), le32(*table, i * 8 + 4)});
    return entries;
}

// The subdirectory entry with the wanted numeric id, or (when `fallback_first`) the first
// subdirectory entry when that id is absent.
std::optional<std::uint32_t> pick_subdir(const std::vector<DirEntry>& entries, std::uint32_t id, bool fallback_first) {
    std::optional<std::uint32_t> first;
    for (const DirEntry& e : entries) {
        if ((e.target & kSubdirFlag) == 0) continue;
        const std::uint32_t dir = e.target & ~kSubdirFlag;
        if ((e.name & kSubdirFlag) == 0 && e.name == id) return dir;
        if (!first) first = dir;
    }
    return fallback_first ? first : std::nullopt;
}

// The PE headers: where the COFF header starts, and the COFF and optional headers themselves.
struct PeHeaders {
    std::uint64_t pe = 0;
    std::string coff;
    std::string opt;
};

std::optional<PeHeaders> read_headers(const Source& src) {
    auto dos = src.bytes(0, 64);
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
    const std::uint64_t pe = le32(*dos, 0x3C);
    auto coff = src.bytes(pe, 24);
    if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
    auto opt = src.bytes(pe + 24, le16(*coff, 20));
    if (!opt || opt->size() < 2) return std::nullopt;
    return PeHeaders{pe, std::move(*coff), std::move(*opt)};
}

// The relative virtual address of the resource section, from the optional header's data
// directories; none when the image has no resources or a header too short to name them.
std::optional<std::uint32_t> resource_rva(std::string_view opt) {
    std::size_t dirs_at = 0;
    std::size_t count_at = 0;
    switch (le16(opt, 0)) {
        case 0x10B:
            count_at = 92;
            dirs_at = 96;
            break;  // PE32
        case 0x20B:
            count_at = 108;
            dirs_at = 112;
            break;  // PE32+
        default: return std::nullopt;
    }
    constexpr std::size_t kResourceDir = 2;
    if (opt.size() < dirs_at + (kResourceDir + 1) * 8) return std::nullopt;
    if (le32(opt, count_at) <= kResourceDir) return std::nullopt;
    const std::uint32_t rsrc_rva = le32(opt, dirs_at + kResourceDir * 8);
    if (rsrc_rva == 0) return std::nullopt;
    return rsrc_rva;
}

// The section table, which follows the optional header.
std::optional<std::vector<Section>> read_sections(const Source& src, const PeHeaders& headers) {
    const std::uint16_t section_count = le16(headers.coff, 6);
    auto table = src.bytes(headers.pe + 24 + headers.opt.size(), static_cast<std::uint64_t>(section_count) * 40);
    if (!table) return std::nullopt;
    std::vector<Section> sections;
    sections.reserve(section_count);
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = i * 40;
        sections.push_back({le32(*table, at + 12), le32(*table, at + 8), le32(*table, at + 16), le32(*table, at + 20)});
    }
    return sections;
}

// Type, then name, then language; the version resource is RT_VERSION / 1 / any language. Gives
// the offset of its data entry, relative to the resource section.
std::optional<std::uint32_t> find_version_leaf(const Source& src, const std::vector<Section>& sections,
                                               std::uint32_t rsrc_rva) {
    auto types = read_directory(src, sections, rsrc_rva, 0);
    if (!types) return std::nullopt;
    auto names_at = pick_subdir(*types, kRtVersion, false);
    if (!names_at) return std::nullopt;
    auto names = read_directory(src, sections, rsrc_rva, *names_at);
    if (!names) return std::nullopt;
    auto langs_at = pick_subdir(*names, kVersionInfoId, true);
    if (!langs_at) return std::nullopt;
    auto langs = read_directory(src, sections, rsrc_rva, *langs_at);
    if (!langs) return std::nullopt;
    for (const DirEntry& e : *langs) {
        if ((e.target & kSubdirFlag) == 0) return e.target;
    }
    return std::nullopt;
}

// The bytes of the version resource that the data entry at `leaf` describes.
std::optional<std::string> read_version_block(const Source& src, const std::vector<Section>& sections,
                                              std::uint32_t rsrc_rva, std::uint32_t leaf) {
    const std::uint64_t leaf_rva = static_cast<std::uint64_t>(rsrc_rva) + leaf;
    if (leaf_rva > 0xFFFFFFFFu) return std::nullopt;
    auto leaf_off = rva_to_offset(sections, static_cast<std::uint32_t>(leaf_rva), 16);
    if (!leaf_off) return std::nullopt;
    auto data_entry = src.bytes(*leaf_off, 16);
    if (!data_entry) return std::nullopt;
    const std::uint32_t data_rva = le32(*data_entry, 0);
    const std::uint32_t data_size = std::min(le32(*data_entry, 4), kMaxVersionBlock);
    auto data_off = rva_to_offset(sections, data_rva, data_size);
    if (!data_off) return std::nullopt;
    return src.bytes(*data_off, data_size);
}

// VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO" with its NUL, padding
// to a 32-bit boundary, then VS_FIXEDFILEINFO, whose file version this gives.
std::optional<PeFileVersion> fixed_file_version(std::string_view block) {
    const std::size_t key_at = 6;
    const std::size_t key_bytes = (kVersionKey.size() + 1) * 2;
    const std::size_t value_at = (key_at + key_bytes + 3) & ~std::size_t{3};
    if (block.size() < value_at + kFixedInfoSize) return std::nullopt;
    const std::size_t length = le16(block, 0);
    const std::size_t value_length = le16(block, 2);
    if (length < value_at + kFixedInfoSize) return std::nullopt;
    if (value_length < kFixedInfoSize) return std::nullopt;
    for (std::size_t i = 0; i <= kVersionKey.size(); ++i) {
        const char16_t want = i < kVersionKey.size() ? kVersionKey[i] : u'\0';
        if (le16(block, key_at + i * 2) != want) return std::nullopt;
    }
    if (le32(block, value_at) != kFixedSignature) return std::nullopt;
    const std::uint32_t ms = le32(block, value_at + 8);
    const std::uint32_t ls = le32(block, value_at + 12);
    return PeFileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                         static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

std::optional<PeFileVersion> read_version(const Source& src) {
    const auto headers = read_headers(src);
    if (!headers) return std::nullopt;
    const auto rsrc_rva = resource_rva(headers->opt);
    if (!rsrc_rva) return std::nullopt;
    const auto sections = read_sections(src, *headers);
    if (!sections) return std::nullopt;
    const auto leaf = find_version_leaf(src, *sections, *rsrc_rva);
    if (!leaf) return std::nullopt;
    const auto block = read_version_block(src, *sections, *rsrc_rva, *leaf);
    if (!block) return std::nullopt;
    return fixed_file_version(*block);
}

}  // namespace

std::optional<PeFileVersion> pe_image_version(std::string_view image) {
    Source src;
    src.size = image.size();
    src.read = [image](std::uint64_t offset, std::size_t n, char* out) {
        image.copy(out, n, static_cast<std::size_t>(offset));
        return true;
    };
    return read_version(src);
}

namespace {

// Reads the file's parts as they are asked for, never the whole file.
template <class Read>
auto with_file_source(const std::filesystem::path& file, Read read) -> decltype(read(Source{})) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Source src;
    src.size = size;
    src.read = [&in](std::uint64_t offset, std::size_t n, char* out) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(out, static_cast<std::streamsize>(n));
        return in.gcount() == static_cast<std::streamsize>(n);
    };
    return read(src);
}

}  // namespace

std::optional<PeFileVersion> pe_file_version(const std::filesystem::path& file) {
    return with_file_source(file, read_version);
}

std::optional<std::uint16_t> pe_file_subsystem(const std::filesystem::path& file) {
    return with_file_source(file, [](const Source& src) -> std::optional<std::uint16_t> {
        constexpr std::size_t kSubsystemAt = 68;  // the same in PE32 and PE32+
        const auto headers = read_headers(src);
        if (!headers || headers->opt.size() < kSubsystemAt + 2) return std::nullopt;
        return le16(headers->opt, kSubsystemAt);
    });
}

}  // namespace vrn
