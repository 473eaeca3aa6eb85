/*
 * Stops the whole process on a broken fixture, and stores numbers into existing byte buffers.
 */
#include "support/maps/fixturetools.hpp"

#include <cstdio>
#include <cstdlib>

namespace vrn::test {

void abort_fixture(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", what, why.c_str());
    std::abort();
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Least significant byte first. The buffer must already hold at + 4 bytes, since indexing does
    // not grow it.
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}

}  // namespace vrn::test
