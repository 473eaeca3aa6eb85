#pragma once
// A minimal valid Windows executable image (one ".rsrc" section, no code) with an optional
// version resource, for the version reader's tests.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/formats/peversion.hpp"

namespace vrn::test {

struct PeFixOptions {
    PeFileVersion version{10, 0, 3, 0};
    bool pe32_plus = true;     // false: a 32-bit image (PE32 optional header)
    bool with_version = true;  // false: the resource directory holds only an icon entry
    std::uint32_t signature = 0xFEEF04BD;
    std::uint16_t value_length = 52;  // the block's declared VS_FIXEDFILEINFO length
};

// Offsets inside the image, for tests that damage one field.
struct PeFixLayout {
    static constexpr std::size_t pe_offset_field = 0x3C;  // e_lfanew
    static constexpr std::size_t pe_header = 0x40;        // "PE\0\0"
    static constexpr std::size_t section_count = 0x46;    // NumberOfSections
    static constexpr std::size_t optional_header = 0x58;  // Magic
    static constexpr std::size_t section_table_pe32_plus = 0x58 + 240;
    static constexpr std::size_t rsrc_raw = 0x200;                 // the section's raw data
    static constexpr std::size_t version_block = rsrc_raw + 0x70;  // VS_VERSIONINFO
    // The resource directory's RVA within the optional header.
    static std::size_t resource_rva_field(bool pe32_plus) { return optional_header + (pe32_plus ? 112 : 96) + 16; }
};

std::string make_pe(const PeFixOptions& options = {});
// Writes make_pe's image to a file, creating parent folders, and returns the path.
std::filesystem::path write_pe(const std::filesystem::path& path, const PeFixOptions& options = {});

}  // namespace vrn::test
