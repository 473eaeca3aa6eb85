#include "platform/launch.hpp"

#include <fstream>

// Windows runs GIANTS Editor and the TestRunner itself: every program is started as it is.
namespace vrn::platform {

namespace fs = std::filesystem;

bool is_windows_program(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, sizeof magic)) return false;
    return magic[0] == 'M' && magic[1] == 'Z';
}

std::expected<LaunchLine, LaunchError> launch_line(const fs::path& program, std::vector<std::string> args) {
    return LaunchLine{program, std::move(args)};
}

std::optional<LaunchError> launch_problem(const fs::path&) { return std::nullopt; }

}  // namespace vrn::platform
