/*
 * Looks up the process's surroundings through the C library, the password database and /proc, and
 * turns a failed or empty lookup into an empty optional. Home lookup goes through env_var, so an
 * empty HOME falls through to the password entry. Only the time zone setup changes the
 * environment.
 */
#include "platform/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace vrn::platform {

std::optional<std::string> env_var(std::string_view name) {
    // The copy supplies the terminating null that getenv needs and a string_view may lack.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

void read_time_zone_once() {
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

std::vector<std::filesystem::path> drive_roots() { return {}; }

ProgramFolders program_folders() { return {}; }

std::optional<std::filesystem::path> home_dir() {
    if (auto home = env_var("HOME")) return std::filesystem::path(*home);
    // getpwuid_r: the plain call is not thread-safe and detection runs on worker threads.
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A missing entry also returns 0, with found left null; pw_dir points into buffer, so the path
    // must copy it before returning.
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> current_exe_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec || dir.empty()) return std::nullopt;
    return dir;
}

std::string program_file_name(std::string_view name) { return std::string(name); }

std::vector<std::string> program_arguments(int argc, char** argv) {
    // With argc 0, argv + 1 would lie past argv + argc; argc 3 yields argv[1] and argv[2].
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vrn::platform
