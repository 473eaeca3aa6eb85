#include "core/base/numbers.hpp"

#include <charconv>
#include <string>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

struct Signed {
    bool negative = false;
    std::string_view body;  // what follows the sign; never itself signed
};

std::optional<Signed> split_sign(std::string_view text) {
    Signed out{false, trim_white_space(text)};
    out.negative = out.body.starts_with('-');
    if (out.negative || out.body.starts_with('+')) out.body.remove_prefix(1);
    if (out.body.empty() || out.body.front() == '+' || out.body.front() == '-') return std::nullopt;
    return out;
}

template <class Float>
std::optional<Float> read_floating(std::string_view text) {
    const auto sign = split_sign(text);
    if (!sign) return std::nullopt;
    Float value = 0;
    const auto [end, ec] = std::from_chars(sign->body.data(), sign->body.data() + sign->body.size(), value);
    if (ec != std::errc() || end != sign->body.data() + sign->body.size()) return std::nullopt;
    return sign->negative ? -value : value;
}

}  // namespace

std::optional<std::int64_t> read_game_whole(std::string_view text) {
    const auto sign = split_sign(text);
    if (!sign || sign->body.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // The minus goes to the parser with the digits, so that the lowest value reads too.
    const std::string digits = sign->negative ? "-" + std::string(sign->body) : std::string(sign->body);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<double> read_game_decimal(std::string_view text) { return read_floating<double>(text); }

std::optional<float> read_game_float(std::string_view text) { return read_floating<float>(text); }

}  // namespace vrn
