#pragma once
// Small helpers and names that several checks share: message patterns filled in at run time, the
// size rule of layer sides, reference markers and the descriptor's file name.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vrn {

// The descriptor's file name as the game writes it.
inline constexpr std::string_view kModDescFile = "modDesc.xml";
// The markers a reference starts with to name the map's folder or the mod folder of a mod.
inline constexpr std::string_view kMapDirMarker = "$mapdir$";
inline constexpr std::string_view kModDirMarker = "$moddir$";
// The onCreate script of an i3d node that registers its material as a base material.
inline constexpr std::string_view kMaterialOnCreate = "MaterialUtil.onCreateBaseMaterial";

// A message pattern from a table filled in; the patterns are not known to fmt at compile time.
template <class... Args>
std::string say(std::string_view pattern, const Args&... args) {
    return fmt::format(fmt::runtime(pattern), args...);
}

bool is_power_of_two(std::uint32_t n);

// The text with every '\' turned into '/'.
std::string backslashes_to_slashes(std::string_view text);

}  // namespace vrn
