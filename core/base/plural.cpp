#include "core/base/plural.hpp"

#include <fmt/format.h>

namespace vrn {

namespace {

constexpr bool is_vowel_before_y(char c) { return c == 'a' || c == 'e' || c == 'o' || c == 'u'; }

}  // namespace

std::string plural_count(std::uint64_t count, std::string_view noun) {
    if (count == 1) return fmt::format("1 {}", noun);
    // A byte of a multi-byte character before the "y" is never one of the ASCII vowels.
    const bool ends_in_y = !noun.empty() && noun.back() == 'y';
    if (ends_in_y && (noun.size() == 1 || !is_vowel_before_y(noun[noun.size() - 2])))
        return fmt::format("{} {}ies", grouped(count), noun.substr(0, noun.size() - 1));
    return fmt::format("{} {}s", grouped(count), noun);
}

std::string grouped(std::uint64_t n) {
    const std::string digits = fmt::format("{}", n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string sides_text(std::uint64_t width, std::uint64_t height) {
    return fmt::format("{} x {}", grouped(width), grouped(height));
}

std::string bytes_text(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024, mib = kib << 10, gib = mib << 10;
    if (bytes < kib) return fmt::format("{} B", bytes);
    // Rounded to the nearest as the page rounds; a size just below a MiB stays in KB.
    if (bytes < mib) return fmt::format("{} KB", grouped((bytes + kib / 2) / kib));
    if (bytes < gib) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(mib));
    return fmt::format("{:.2f} GB", static_cast<double>(bytes) / static_cast<double>(gib));
}

}  // namespace vrn
