#include "platform/launch.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "platform/env.hpp"

namespace vrn::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view wine_program_name = "wine";

bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool is_windows_program(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, sizeof magic)) return false;
    return magic[0] == 'M' && magic[1] == 'Z';
}

std::optional<fs::path> find_program_on_path(std::string_view name) {
    const std::optional<std::string> path = env_var("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const fs::path folder(std::string(rest.substr(0, colon)));
        // An empty or relative entry would depend on the current folder.
        if (folder.is_absolute() && is_executable_file(folder / name)) return folder / name;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::expected<LaunchLine, LaunchError> launch_line(const fs::path& program, std::vector<std::string> args) {
    if (!is_windows_program(program)) return LaunchLine{program, std::move(args)};
    auto wine = find_program_on_path(wine_program_name);
    if (!wine) return std::unexpected(LaunchError::wine_missing);
    // Wine runs in the program's working folder too, so the program must not stay relative.
    std::error_code ec;
    fs::path absolute = fs::absolute(program, ec);
    if (ec) absolute = program;
    args.insert(args.begin(), absolute.string());
    return LaunchLine{std::move(*wine), std::move(args)};
}

std::optional<LaunchError> launch_problem(const fs::path& program) {
    auto line = launch_line(program, {});
    if (line) return std::nullopt;
    return line.error();
}

}  // namespace vrn::platform
