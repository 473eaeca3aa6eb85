/*
 * Tests for powers of two and converts separators in a copied text.
 */
#include "core/checks/checkhelpers.hpp"

namespace vrn {

// Subtracting 1 flips the lowest set bit and those below: 8 & 7 is 0, 6 & 5 is 4.
bool is_power_of_two(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::string backslashes_to_slashes(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace vrn
