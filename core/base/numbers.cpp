#include "core/base/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

struct Signed {
    bool negative = false;
    std::string_view body;  // what follows the sign; never itself signed
};

// A byte that is neither white space nor the start of a character that could be: the text needs
// no trimming when it begins and ends with one (nearly every number of a scene).
bool is_plain_edge(char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; }

std::optional<Signed> split_sign(std::string_view text) {
    const bool plain = !text.empty() && is_plain_edge(text.front()) && is_plain_edge(text.back());
    Signed out{false, plain ? text : trim_white_space(text)};
    out.negative = out.body.starts_with('-');
    if (out.negative || out.body.starts_with('+')) out.body.remove_prefix(1);
    if (out.body.empty() || out.body.front() == '+' || out.body.front() == '-') return std::nullopt;
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a well-formed number that from_chars found out of range is large (else it is tiny):
// the place of its first significant digit plus its exponent, counted without overflow.
bool is_large(std::string_view number) {
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    long long magnitude =
        first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point);
    if (e == std::string_view::npos) return magnitude > 0;
    std::string_view exponent = number.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    if (negative || exponent.starts_with('+')) exponent.remove_prefix(1);
    long long power = 0;
    for (char c : exponent) power = std::min(power * 10 + (c - '0'), 1'000'000'000LL);
    magnitude += negative ? -power : power;
    return magnitude > 0;
}

template <class Float>
std::optional<Float> read_floating(std::string_view text) {
    const auto sign = split_sign(text);
    // from_chars also takes "nan(...)", which is no number to the game.
    if (!sign || sign->body.find('(') != std::string_view::npos) return std::nullopt;
    Float value = 0;
    const auto [end, ec] = std::from_chars(sign->body.data(), sign->body.data() + sign->body.size(), value);
    if (end != sign->body.data() + sign->body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = is_large(sign->body) ? std::numeric_limits<Float>::infinity() : Float(0);
    else if (ec != std::errc())
        return std::nullopt;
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

std::optional<std::uint64_t> read_plain_unsigned(std::string_view text, std::uint64_t largest) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > largest) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_game_unsigned(std::string_view text, std::uint64_t largest) {
    return read_plain_unsigned(trim_white_space(text), largest);
}

std::optional<std::uint32_t> read_game_u32(std::string_view text) {
    const auto value = read_game_unsigned(text, UINT32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::vector<std::uint64_t>> read_node_index_path(std::string_view text) {
    constexpr std::string_view kRoot = "-1";
    if (!text.starts_with(kRoot)) return std::nullopt;
    text.remove_prefix(kRoot.size());
    std::vector<std::uint64_t> positions;
    while (!text.empty()) {
        if (!text.starts_with('|')) return std::nullopt;
        text.remove_prefix(1);
        const std::string_view part = text.substr(0, text.find('|'));
        if (part.starts_with('+')) return std::nullopt;  // digits alone, unlike a count's text
        const auto value = read_plain_unsigned(part);
        if (!value) return std::nullopt;
        positions.push_back(*value);
        text.remove_prefix(part.size());
    }
    return positions;
}

}  // namespace vrn
