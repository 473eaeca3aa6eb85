#pragma once
// Bytes written out as numbers in a test.

#include <initializer_list>
#include <string>

namespace vrn::test {

// The bytes with these values (0 to 255), in order.
inline std::string byte_string(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

}  // namespace vrn::test
