#pragma once
// Small helpers several fixture builders share.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrn::test {

// A fixture that cannot be built is a broken test, not a result to check.
[[noreturn]] void abort_fixture(const char* what, const std::string& why);

// Writes the value little-endian over the four bytes at `at`.
void put32(std::string& bytes, std::size_t at, std::uint32_t value);

}  // namespace vrn::test
