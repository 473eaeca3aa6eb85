#pragma once
// How a program file is started on this host. GIANTS Editor and the TestRunner are Windows
// programs: on Linux they run through Wine, found on PATH, and without Wine they cannot run at
// all. A Windows build supplies its own launch.cpp, where every program runs itself.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::platform {

// What to spawn: the program (an absolute path or as given) and the arguments after it.
struct LaunchLine {
    std::filesystem::path program;
    std::vector<std::string> args;
};

enum class LaunchError {
    wine_missing,  // a Windows program, and no Wine to run it
};

// Whether the file is a Windows program image: its bytes begin with the DOS header "MZ". The
// kernel refuses to run one ("Exec format error"); a program built for this host runs itself
// whatever its name.
bool is_windows_program(const std::filesystem::path& file);

// The line that starts the program with these arguments: Wine followed by the program's absolute
// path for a Windows program, the program itself otherwise.
std::expected<LaunchLine, LaunchError> launch_line(const std::filesystem::path& program, std::vector<std::string> args);

// Why the program cannot be started here, or none; the same decision as launch_line.
std::optional<LaunchError> launch_problem(const std::filesystem::path& program);

}  // namespace vrn::platform
