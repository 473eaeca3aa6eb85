#include "platform/opener.hpp"

#include <fcntl.h>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vrn::platform {

namespace {

// Starts `xdg-open path` (found on PATH) in a process group of its own, with the standard
// streams on the null device; a detached thread reaps it so it never lingers as a zombie.
std::error_code spawn_xdg_open(const std::filesystem::path& path) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return {rc, std::system_category()};
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return {rc, std::system_category()};
    }
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

    std::string program = "xdg-open";
    std::string arg = path.native();
    std::vector<char*> argv{program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (rc == 0) rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return {rc, std::system_category()};
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace

std::error_code open_path(const std::filesystem::path& path) { return spawn_xdg_open(path); }

std::error_code reveal_path(const std::filesystem::path& path) {
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(path, ec);
    return spawn_xdg_open(folder || !path.has_parent_path() ? path : path.parent_path());
}

}  // namespace vrn::platform
