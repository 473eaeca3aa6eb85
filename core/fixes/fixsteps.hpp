#pragma once
// Steps the file fixes share: a PNG turned into a GRLE info layer by the converter, and the game's
// own file that stands for a file a map names but does not have.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

// The GRLE the converter makes of the picture with that many channels (1 to 8); works on a copy in
// a folder of its own under the system's temporary folder, removed again.
Result<std::string> resave_png_plain(const std::filesystem::path& converter, const std::filesystem::path& png,
                                     std::uint32_t channels);

// A greyscale PNG of that size, every pixel 0, at 8 or 16 bits a pixel; encoded row by row from one
// zeroed row, so a large layer needs no picture in memory.
Result<std::string> blank_grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t bits);

// The path below the game's "data" folder of the game's file of the same name (ASCII letter case
// ignored) whose folders best match the map-relative path; none when the game has no such file.
// The game's file list is read once per game folder.
std::optional<std::string> resolve_broken_reference(const std::filesystem::path& game_dir, std::string_view rel);

}  // namespace vrn
