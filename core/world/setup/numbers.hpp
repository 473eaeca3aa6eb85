#pragma once
// Numbers as the map setup's config files write them, trimmed first: a whole number (an optional
// sign and decimal digits within 64 bits) and a decimal one.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/unicode.hpp"

namespace vrn {

inline std::optional<std::int64_t> read_setup_whole(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view body = trim_white_space(*text);
    if (body.starts_with('+')) body.remove_prefix(1);
    if (body.empty() || body.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

}  // namespace vrn
