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

// A size of two sides as every text writes it, grouped: "2,048 x 2,048". A unit follows where the
// text gives one ("2,048 x 2,048 m", "4,096 x 4,096 pixels").
std::string sides_text(std::uint64_t width, std::uint64_t height);

// A file's size as the page writes it too: bytes below a KiB ("812 B"), whole KiB rounded to the
// nearest ("147 KB" for 150,695 bytes), MiB with one decimal ("12.4 MB"), GiB with two.
std::string bytes_text(std::uint64_t bytes);

}  // namespace vrn
