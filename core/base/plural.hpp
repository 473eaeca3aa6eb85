#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrn {

// A count with its noun in the form the count takes: "1 file", "2 files", "2 entries", "5 keys".
// Every counted noun a user reads is formed here, so none says "file(s)" or "1 files".
// Counts of a thousand and more are grouped as the page groups them ("16,384 files").
std::string plural_count(std::uint64_t count, std::string_view noun);

// A whole number as the user reads it, in groups of three digits: "4,096", "16,777,216".
std::string grouped(std::uint64_t n);

}  // namespace vrn
