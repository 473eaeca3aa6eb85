#include "support/formats/pe_image.hpp"

#include <string_view>

#include "support/maps/fixturetools.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace {

void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

constexpr std::uint32_t kRsrcRva = 0x1000;
constexpr std::size_t kRawSize = 0x200;

// The resource section, offsets relative to its start (= kRsrcRva).
std::string resource_section(const PeFixOptions& o) {
    std::string r(kRawSize, '\0');
    // Root: type directory with an icon entry and, when wanted, the version entry (ids ascending).
    put16(r, 14, o.with_version ? 2 : 1);
    put32(r, 16, 3);                   // RT_ICON
    put32(r, 20, 0x80000000u | 0x20);  // -> an empty name directory
    if (o.with_version) {
        put32(r, 24, 16);  // RT_VERSION
        put32(r, 28, 0x80000000u | 0x30);
    }
    // 0x20: empty directory. 0x30: names of the version resource: id 1.
    put16(r, 0x30 + 14, 1);
    put32(r, 0x30 + 16, 1);
    put32(r, 0x30 + 20, 0x80000000u | 0x48);
    // 0x48: languages: 0x409 -> data entry at 0x60.
    put16(r, 0x48 + 14, 1);
    put32(r, 0x48 + 16, 0x409);
    put32(r, 0x48 + 20, 0x60);
    // 0x60: data entry -> the block at 0x70.
    constexpr std::uint16_t kBlockSize = 40 + 52;
    put32(r, 0x60, kRsrcRva + 0x70);
    put32(r, 0x64, kBlockSize);
    // 0x70: VS_VERSIONINFO with VS_FIXEDFILEINFO as its value.
    const std::size_t b = 0x70;
    put16(r, b, kBlockSize);
    put16(r, b + 2, o.value_length);
    put16(r, b + 4, 0);
    constexpr std::u16string_view key = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) put16(r, b + 6 + i * 2, key[i]);
    const std::size_t v = b + 40;
    const auto& ver = o.version;
    put32(r, v, o.signature);
    put32(r, v + 4, 0x00010000);                               // dwStrucVersion
    put32(r, v + 8, (std::uint32_t{ver[0]} << 16) | ver[1]);   // dwFileVersionMS
    put32(r, v + 12, (std::uint32_t{ver[2]} << 16) | ver[3]);  // dwFileVersionLS
    put32(r, v + 16, (std::uint32_t{ver[0]} << 16) | ver[1]);  // product version alike
    put32(r, v + 20, (std::uint32_t{ver[2]} << 16) | ver[3]);
    put32(r, v + 24, 0x3F);        // dwFileFlagsMask
    put32(r, v + 32, 0x00040004);  // VOS_NT_WINDOWS32
    put32(r, v + 36, 1);           // VFT_APP
    return r;
}

}  // namespace

std::string make_pe(const PeFixOptions& o) {
    const std::size_t opt_size = o.pe32_plus ? 240 : 224;
    std::string img(PeFixLayout::rsrc_raw, '\0');
    img[0] = 'M';
    img[1] = 'Z';
    put32(img, PeFixLayout::pe_offset_field, PeFixLayout::pe_header);
    img.replace(PeFixLayout::pe_header, 4, std::string_view("PE\0\0", 4));
    const std::size_t coff = PeFixLayout::pe_header + 4;
    put16(img, coff, o.pe32_plus ? 0x8664 : 0x014C);  // Machine
    put16(img, coff + 2, 1);                          // NumberOfSections
    put16(img, coff + 16, static_cast<std::uint16_t>(opt_size));
    put16(img, coff + 18, o.pe32_plus ? 0x0022 : 0x0102);  // executable image

    const std::size_t opt = PeFixLayout::optional_header;
    put16(img, opt, o.pe32_plus ? 0x20B : 0x10B);
    if (o.pe32_plus) {
        put32(img, opt + 24, 0x40000000);  // ImageBase (low half)
    } else {
        put32(img, opt + 28, 0x00400000);  // ImageBase
    }
    put32(img, opt + 32, 0x1000);  // SectionAlignment
    put32(img, opt + 36, 0x200);   // FileAlignment
    put16(img, opt + 40, 6);       // MajorOperatingSystemVersion
    put16(img, opt + 48, 6);       // MajorSubsystemVersion
    put32(img, opt + 56, 0x2000);  // SizeOfImage
    put32(img, opt + 60, 0x200);   // SizeOfHeaders
    put16(img, opt + 68, 2);       // Subsystem: GUI
    const std::size_t count_at = opt + (o.pe32_plus ? 108 : 92);
    put32(img, count_at, 16);  // NumberOfRvaAndSizes
    const std::size_t rsrc_dir = PeFixLayout::resource_rva_field(o.pe32_plus);
    put32(img, rsrc_dir, kRsrcRva);
    put32(img, rsrc_dir + 4, 0x70 + 92);

    const std::size_t sec = opt + opt_size;
    img.replace(sec, 8, std::string_view(".rsrc\0\0\0", 8));
    put32(img, sec + 8, 0x70 + 92);  // VirtualSize
    put32(img, sec + 12, kRsrcRva);  // VirtualAddress
    put32(img, sec + 16, kRawSize);  // SizeOfRawData
    put32(img, sec + 20, PeFixLayout::rsrc_raw);
    put32(img, sec + 36, 0x40000040);  // initialised data, readable

    img += resource_section(o);
    return img;
}

std::filesystem::path write_pe(const std::filesystem::path& path, const PeFixOptions& options) {
    write_bytes(path, make_pe(options));
    return path;
}

}  // namespace vrn::test
