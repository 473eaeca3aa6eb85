#pragma once
// What the fuzz targets share: the input as text, and a check that stops the run when a property
// of the reader does not hold (libFuzzer and the replay driver both report the abort as a crash).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace vrn::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, const char* what, std::source_location at = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "%s:%u: fuzz check failed: %s\n", at.file_name(), static_cast<unsigned>(at.line()), what);
    std::abort();
}

}  // namespace vrn::fuzz
