#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrn {

// A count with its noun in the form the count takes: "1 file", "2 files", "2 entries", "5 keys".
// Every counted noun a user reads is formed here, so none says "file(s)" or "1 files".
std::string plural_count(std::uint64_t count, std::string_view noun);

}  // namespace vrn
