#pragma once
// The parts of the environment that installation detection reads: environment variables, drive
// roots, the fixed program folders, the home folder, the running program's path and the current
// folder. A Windows build supplies its own env.cpp behind this header.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::platform {

// The value of an environment variable; none when it is unset or empty (an empty value would
// otherwise turn into a path relative to the current folder).
std::optional<std::string> env_var(std::string_view name);

// The existing drive roots from C:\ to Z:\, in letter order. Linux has none.
std::vector<std::filesystem::path> drive_roots();

// The fixed program folders programs are installed in: "C:\Program Files (x86)" and
// "C:\Program Files" on Windows; none on Linux.
struct ProgramFolders {
    std::optional<std::filesystem::path> x86;
    std::optional<std::filesystem::path> native;
};
ProgramFolders program_folders();

// The user's home folder (HOME, else the password database); none when unknown.
std::optional<std::filesystem::path> home_dir();

// The file name of the program `name`: the name itself on Linux, with ".exe" on Windows.
std::string program_file_name(std::string_view name);

// The running program's own executable; none when it cannot be found out.
std::optional<std::filesystem::path> current_exe_path();

// The current working folder; none when it cannot be found out.
std::optional<std::filesystem::path> current_dir();

// The program's command-line arguments after its own name, as UTF-8: argv on Linux; on Windows the
// system's UTF-16 command line, since argv there holds only what the ANSI code page can spell.
std::vector<std::string> program_arguments(int argc, char** argv);

// Has the C library read the system's time zone once for the whole run: with TZ unset, glibc
// looks at /etc/localtime again at every conversion of a local time, and libzip converts one for
// every entry of a zip it opens, which made opening a zip of 20,000 entries take four times as
// long. TZ is set to that same file, so the zone is the system's as before (and that of the
// programs started from here). Call it before any thread starts. Nothing on Windows.
void read_time_zone_once();

}  // namespace vrn::platform
