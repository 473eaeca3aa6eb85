#include "core/store/mapentry.hpp"

#include <algorithm>

namespace vrn {

namespace fs = std::filesystem;

fs::path library_path(std::string_view text) {
    std::u8string u8(text.size(), u8'\0');
    std::transform(text.begin(), text.end(), u8.begin(), [](char c) { return static_cast<char8_t>(c); });
    return fs::path(u8);
}

}  // namespace vrn
