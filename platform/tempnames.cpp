#include "platform/files.hpp"

// The names of write_file_atomic's temporary files, the same on every system, so that a file a
// killed program left is known for one whichever build looks.
namespace vrn::platform {

namespace {

constexpr std::string_view atomic_temp_infix = ".tmp-";

}  // namespace

std::string atomic_write_temp_suffix(std::uint32_t process_id, unsigned count) {
    return std::string(atomic_temp_infix) + std::to_string(process_id) + "-" + std::to_string(count);
}

bool is_atomic_write_temp(std::string_view name, std::string_view target) {
    if (!name.starts_with(target)) return false;
    name.remove_prefix(target.size());
    if (!name.starts_with(atomic_temp_infix)) return false;
    name.remove_prefix(atomic_temp_infix.size());
    const std::size_t dash = name.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

}  // namespace vrn::platform
