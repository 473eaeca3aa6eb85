#pragma once
// The fixed file version of a Windows executable, read straight from the version resource of the
// PE file, and the subsystem it runs in, so it works on any host. Every offset in the file is checked against its size.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vrn {

// The four 16-bit parts of VS_FIXEDFILEINFO's file version, most significant first.
using PeFileVersion = std::array<std::uint16_t, 4>;

// The file version of a PE image held in memory; none when it has no readable version resource
// (not a PE, no resource directory, no RT_VERSION entry, a block shorter than VS_FIXEDFILEINFO,
// a wrong signature, or any offset outside the image).
std::optional<PeFileVersion> pe_image_version(std::string_view image);

// The same for a file on disk; reads only the headers and the resource parts it needs.
std::optional<PeFileVersion> pe_file_version(const std::filesystem::path& file);

// The Subsystem field of a PE file's optional header (2 a windowed program, 3 a console program);
// none when the file is no PE image.
std::optional<std::uint16_t> pe_file_subsystem(const std::filesystem::path& file);

}  // namespace vrn
