#pragma once
// Numbers as the map setup's config files write them, read by the game's rule.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/numbers.hpp"

namespace vrn {

inline std::optional<std::int64_t> read_setup_whole(std::optional<std::string_view> text) {
    return text ? read_game_whole(*text) : std::nullopt;
}

}  // namespace vrn
