#include "platform/console.hpp"

#include <string>

namespace vrn::platform {

void route_output(const std::filesystem::path&) {}

void write_text(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// One write, so that lines from two threads do not run into each other.
void write_line(std::FILE* stream, std::string_view text) { write_text(stream, std::string(text) + '\n'); }

}  // namespace vrn::platform
