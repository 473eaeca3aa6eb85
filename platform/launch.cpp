/*
 * Chooses by a file's first two bytes whether it runs directly or through Wine, and starts nothing
 * itself. launch_problem builds the same line without arguments and keeps just the error.
 */
#include "platform/launch.hpp"

#include <fstream>
#include <system_error>

#include "platform/opener.hpp"

namespace vrn::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view wine_program_name = "wine";

}  // namespace

bool is_windows_program(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    // A missing, unreadable or one-byte file fails here and counts as no Windows program, so
    // launch_line returns it unchanged, without an error.
    if (!in.read(magic, sizeof magic)) return false;
    return magic[0] == 'M' && magic[1] == 'Z';
}

std::expected<LaunchLine, LaunchError> launch_line(const fs::path& program, std::vector<std::string> args) {
    if (!is_windows_program(program)) return LaunchLine{program, std::move(args)};
    auto wine = find_on_path(wine_program_name);
    if (!wine) return std::unexpected(LaunchError::wine_missing);
    // Wine runs in the program's working folder too, so the program must not stay relative.
    std::error_code ec;
    fs::path absolute = fs::absolute(program, ec);
    if (ec) absolute = program;
    // The program goes ahead of its own arguments: /m/a.exe with {"-x"} gives Wine the arguments
    // /m/a.exe, -x.
    args.insert(args.begin(), absolute.string());
    return LaunchLine{std::move(*wine), std::move(args)};
}

std::optional<LaunchError> launch_problem(const fs::path& program) {
    auto line = launch_line(program, {});
    if (line) return std::nullopt;
    return line.error();
}

}  // namespace vrn::platform
