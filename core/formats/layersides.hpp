#pragma once
// The largest side the game gives a data layer (info layers and density maps alike). A layer file
// that declares more is refused before anything is sized from it: a few kilobytes of run-length
// data can otherwise claim gigabytes of pixels.

#include <cstdint>

namespace vrn {

inline constexpr std::uint32_t kGameLayerMaxSide = 16384;

}  // namespace vrn
