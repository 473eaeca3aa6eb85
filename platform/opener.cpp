#include "platform/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <future>
#include <string>
#include <thread>

#include "platform/env.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace vrn::platform {

namespace fs = std::filesystem;

namespace {

// How a detached child ended, once its reaper knows: its exit status, or -1 when a signal ended it.
using ChildEnd = std::shared_future<int>;

std::expected<ChildEnd, std::error_code> start_detached(const fs::path& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(std::error_code(rc, std::system_category()));
    }
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

    std::string prog = program.native();
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    argv.push_back(prog.data());
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (rc == 0) rc = posix_spawnp(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
    // Reaped by a thread of its own so it never lingers as a zombie; the caller may wait a while.
    std::promise<int> ended;
    ChildEnd end = ended.get_future().share();
    std::thread([pid, ended = std::move(ended)]() mutable {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended.set_value(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return end;
}

// The desktop's opener says with its exit status that nothing could show the address.
struct OpenerCategory final : std::error_category {
    const char* name() const noexcept override { return "opener"; }
    std::string message(int status) const override {
        if (status == 3) return "the desktop has no program to show it";
        return "the desktop's opener ended with status " + std::to_string(status);
    }
};

const std::error_category& opener_category() {
    static const OpenerCategory category;
    return category;
}

// An opener still running after this long has started a program that shows the address.
constexpr auto opener_verdict_time = std::chrono::seconds(3);

}  // namespace

std::error_code spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    const auto started = start_detached(program, args);
    return started ? std::error_code{} : started.error();
}

std::optional<fs::path> find_on_path(std::string_view name) {
    const auto path = env_var("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        const auto colon = rest.find(':');
        const fs::path dir(std::string(rest.substr(0, colon)));
        // An empty or relative entry would depend on the current folder.
        if (dir.is_absolute()) {
            const fs::path candidate = dir / name;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

namespace {

// file:// URI of an absolute path, every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const fs::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    const std::string text = ec ? path.string() : full.string();
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::error_code open_path(const fs::path& path) { return spawn_detached("xdg-open", {path.string()}); }

std::error_code select_path(const fs::path& path) {
    // The D-Bus call answers at once when a file manager offers ShowItems; it is the only child
    // that is waited for, and only briefly.
    if (const auto gdbus = find_on_path("gdbus")) {
        ProcessSpec spec;
        spec.program = *gdbus;
        spec.args = {"call",
                     "--session",
                     "--dest",
                     "org.freedesktop.FileManager1",
                     "--object-path",
                     "/org/freedesktop/FileManager1",
                     "--method",
                     "org.freedesktop.FileManager1.ShowItems",
                     "['" + file_uri(path) + "']",
                     ""};
        spec.time_limit = std::chrono::seconds(5);
        if (auto r = run_process(spec); r && r->success()) return {};
    }
    fs::path folder = path;
    if (path.has_parent_path()) folder = path.parent_path();
    return open_path(folder);
}

bool can_show_pages() { return env_var("DISPLAY") || env_var("WAYLAND_DISPLAY"); }

std::error_code open_address(std::string_view address) {
    const auto started = start_detached("xdg-open", {std::string(address)});
    if (!started) return started.error();
    if (started->wait_for(opener_verdict_time) != std::future_status::ready) return {};
    const int status = started->get();
    return status == 0 ? std::error_code{} : std::error_code(status < 0 ? 4 : status, opener_category());
}

std::optional<fs::path> find_vscode() { return find_on_path("code"); }

}  // namespace vrn::platform
