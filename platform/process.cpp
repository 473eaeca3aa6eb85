#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <span>
#include <sstream>
#include <thread>

extern char** environ;

namespace vrn {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Both ends close on exec, so a child started at the same time by another thread never
// inherits them (it would keep our read ends from ever seeing the end of the stream). The
// child gets its ends through dup2, which clears the flag on the copy.
bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return true;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ok = false;
    bool attr_ok = false;
    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attr_ok) posix_spawnattr_destroy(&attr);
    }
};

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
        if (!replaced) vars.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) vars.push_back(name + "=" + value);
    return vars;
}

std::pair<int, int> decode_status(int status) {
    if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {-1, 0};
}

// A descriptor that becomes readable when the child ends, so the wait needs no polling.
// Older kernels lack it; then the loop checks the child at short intervals instead.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Starts the program in a process group of its own with standard output and error on the given
// descriptors; standard input is the null device or inherited.
std::expected<pid_t, std::error_code> spawn_child(const ProcessSpec& spec, bool stdin_from_null, int out_write,
                                                  int err_write) {
    SpawnSetup setup;
    if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) {
        return std::unexpected(std::error_code(rc, std::system_category()));
    }
    setup.actions_ok = true;
    if (int rc = posix_spawnattr_init(&setup.attr); rc != 0) {
        return std::unexpected(std::error_code(rc, std::system_category()));
    }
    setup.attr_ok = true;

    // A program path relative to our folder must not be re-read relative to the working folder.
    std::filesystem::path program = spec.program;
    if (spec.working_dir && program.is_relative()) {
        std::error_code ec;
        program = std::filesystem::absolute(program, ec);
        if (ec) return std::unexpected(ec);
    }

    int rc = 0;
    if (stdin_from_null) rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out_write, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err_write, STDERR_FILENO);
    if (rc == 0 && spec.working_dir) {
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());
    }
    // Its own process group, so a time-out can end the child together with whatever it started.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
    sigset_t signals;
    sigemptyset(&signals);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &signals);
    // Dispositions that a server commonly changes (SIGPIPE ignored) go back to their defaults.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, sig);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &signals);
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&setup.attr,
                                      POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));

    std::vector<std::string> argv_text;
    argv_text.reserve(spec.args.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    std::vector<char*> envp;
    char** env = environ;
    if (!spec.env.empty()) {
        env_text = child_environment(spec.env);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    // glibc's posix_spawn reports a failed exec (or chdir) of the child as its return value.
    pid_t pid = -1;
    rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), env);
    if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
    return pid;
}

using Clock = std::chrono::steady_clock;

// The read ends of the child's standard output and error; each is closed once its stream ends.
struct OutputPipes {
    Fd out_read;
    Fd err_read;
    bool open() const { return out_read.fd >= 0 || err_read.fd >= 0; }
};

// The child as the wait sees it: its pid, the descriptor that tells of its end (none on older
// kernels), and its status once reaped.
struct Child {
    pid_t pid = -1;
    Fd pidfd;
    bool reaped = false;
    int status = 0;

    // With WNOHANG only collects a child that has ended; with 0 waits for it.
    void try_reap(int flags) {
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, flags);
            if (r == pid) {
                reaped = true;
                return;
            }
            if (r < 0 && errno == EINTR) continue;
            return;
        }
    }
};

// A plain time point (max when there is no limit) rather than an optional: GCC 12 reports a
// false "maybe uninitialized" on the optional at -O3.
struct Deadline {
    bool set = false;
    Clock::time_point at = Clock::time_point::max();
};

// The descriptors one poll watches: the open streams with where their bytes go, then the child.
struct PollSet {
    pollfd fds[3];
    std::string* sinks[3] = {nullptr, nullptr, nullptr};
    Fd* owners[3] = {nullptr, nullptr, nullptr};
    nfds_t count = 0;
};

std::error_code start_child_with_pipes(const ProcessSpec& spec, OutputPipes& pipes, Child& child) {
    Fd out_write, err_write;
    if (!make_pipe(pipes.out_read, out_write) || !make_pipe(pipes.err_read, err_write)) return last_error();

    auto spawned = spawn_child(spec, true, out_write.fd, err_write.fd);
    out_write.reset();
    err_write.reset();
    if (!spawned) return spawned.error();
    child.pid = *spawned;
    child.pidfd.fd = open_pidfd(child.pid);
    return {};
}

PollSet poll_set_for(OutputPipes& pipes, const Child& child, ProcessResult& result) {
    PollSet set;
    if (pipes.out_read.fd >= 0) {
        set.fds[set.count] = {pipes.out_read.fd, POLLIN, 0};
        set.sinks[set.count] = &result.out;
        set.owners[set.count++] = &pipes.out_read;
    }
    if (pipes.err_read.fd >= 0) {
        set.fds[set.count] = {pipes.err_read.fd, POLLIN, 0};
        set.sinks[set.count] = &result.err;
        set.owners[set.count++] = &pipes.err_read;
    }
    if (!child.reaped && child.pidfd.fd >= 0) set.fds[set.count++] = {child.pidfd.fd, POLLIN, 0};
    return set;
}

// Without a pidfd the child is looked at every 20 ms; a time limit shortens any wait to what is left.
int poll_timeout_ms(const Child& child, const Deadline& deadline) {
    int timeout_ms = (!child.reaped && child.pidfd.fd < 0) ? 20 : -1;
    if (deadline.set) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
        const int left_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
    return timeout_ms;
}

void read_ready_streams(PollSet& set, std::span<char> buffer) {
    for (nfds_t i = 0; i < set.count; ++i) {
        if (set.sinks[i] == nullptr || set.fds[i].revents == 0) continue;
        const ssize_t n = ::read(set.fds[i].fd, buffer.data(), buffer.size());
        if (n > 0) {
            set.sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            set.owners[i]->reset();
        }
    }
}

// Reads both streams until they end and the child is reaped, or until the time limit passes
// (then marks the result timed out). Gives the poll's error when polling failed.
std::error_code collect_until_ended(OutputPipes& pipes, Child& child, const Deadline& deadline, ProcessResult& result) {
    char buffer[64 * 1024];
    while (pipes.open() || !child.reaped) {
        PollSet set = poll_set_for(pipes, child, result);
        const int ready = ::poll(set.fds, set.count, poll_timeout_ms(child, deadline));
        if (ready < 0 && errno != EINTR) return last_error();
        if (ready > 0) read_ready_streams(set, buffer);
        if (!child.reaped) child.try_reap(WNOHANG);

        const bool finished = !pipes.open() && child.reaped;
        if (!finished && deadline.set && Clock::now() >= deadline.at) {
            result.timed_out = true;
            break;
        }
    }
    return {};
}

// The group id is the child's pid; it stays reserved while any member is alive.
void end_child_group(Child& child) {
    ::kill(-child.pid, SIGKILL);
    if (!child.reaped) child.try_reap(0);
}

}  // namespace

std::expected<ProcessResult, std::error_code> run_process(const ProcessSpec& spec) {
    OutputPipes pipes;
    Child child;
    if (std::error_code ec = start_child_with_pipes(spec, pipes, child)) return std::unexpected(ec);
    Deadline deadline;
    if (spec.time_limit) deadline = {true, Clock::now() + *spec.time_limit};

    ProcessResult result;
    const std::error_code loop_error = collect_until_ended(pipes, child, deadline, result);
    if (result.timed_out || loop_error) end_child_group(child);
    if (loop_error) return std::unexpected(loop_error);
    std::tie(result.exit_code, result.term_signal) = decode_status(child.status);
    return result;
}

namespace {

// Hands every line of the stream to the sink until the stream ends or fails; owns the descriptor.
void read_lines_until_closed(int fd, const OutputLineSink& sink) {
    char buffer[8192];
    std::string pending;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
            sink(std::string_view(pending).substr(from, end + 1 - from));
        pending.erase(0, from);
    }
    if (!pending.empty()) sink(pending);
    ::close(fd);
}

// A detached reader; when no thread can be made the stream is drained by nobody and closed, so
// the child gets a broken pipe instead of blocking on a full one.
void start_reader(Fd& read_end, OutputLineSink sink) {
    const int fd = read_end.fd;
    read_end.fd = -1;
    try {
        std::thread([fd, sink = std::move(sink)] { read_lines_until_closed(fd, sink); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

}  // namespace

std::expected<std::unique_ptr<StartedProcess>, std::error_code> StartedProcess::start(const ProcessSpec& spec,
                                                                                      OutputLineSink on_out,
                                                                                      OutputLineSink on_err) {
    Fd out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return std::unexpected(last_error());
    auto spawned = spawn_child(spec, false, out_write.fd, err_write.fd);
    out_write.reset();
    err_write.reset();
    if (!spawned) return std::unexpected(spawned.error());

    std::unique_ptr<StartedProcess> process(new StartedProcess(*spawned));
    start_reader(
        out_read, on_out ? std::move(on_out) : [](std::string_view) {});
    start_reader(
        err_read, on_err ? std::move(on_err) : [](std::string_view) {});
    return process;
}

std::expected<std::unique_ptr<StartedProcess>, StartFailure> StartedProcess::start_with_output_file(
    const ProcessSpec& spec, const std::filesystem::path& output) {
    Fd out;
    out.fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out.fd < 0) return std::unexpected(StartFailure{StartFailure::Stage::OutputFile, last_error()});
    auto spawned = spawn_child(spec, true, out.fd, out.fd);
    if (!spawned) return std::unexpected(StartFailure{StartFailure::Stage::Program, spawned.error()});
    return std::unique_ptr<StartedProcess>(new StartedProcess(*spawned));
}

StartedProcess::~StartedProcess() {
    kill_group();
    while (!ended_) wait_for(std::chrono::milliseconds(1000));
}

std::uint32_t StartedProcess::id() const { return static_cast<std::uint32_t>(pid_); }

bool StartedProcess::running() { return state() != ProcessState::Ended; }

ProcessState StartedProcess::state() {
    if (ended_) return ProcessState::Ended;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        ended_ = true;
        if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
        return ProcessState::Ended;
    }
    // ECHILD means someone else reaped it: it has ended all the same.
    if (r < 0 && errno == ECHILD) ended_ = true;
    if (ended_) return ProcessState::Ended;
    return r == 0 ? ProcessState::Running : ProcessState::Unknown;
}

bool StartedProcess::wait_for(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    while (running()) {
        if (Clock::now() >= deadline) return false;
        ::usleep(5000);
    }
    return true;
}

void StartedProcess::kill_group() {
    // Once reaped, the group id may belong to an unrelated process group later.
    if (running()) ::kill(-pid_, SIGKILL);
}

// ---- every process of the system ----

namespace {

std::string read_small_file(const std::filesystem::path& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::uint32_t> decimal_u32(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A row from /proc/<id>: the parent from "stat" (after the name in parentheses, which may hold
// anything), the name from the program's first argument, or the kernel's short name without one.
std::optional<ProcessRow> proc_row(const std::filesystem::path& folder, std::uint32_t id) {
    const std::string stat = read_small_file(folder / "stat");
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, parent;
    if (!(rest >> state >> parent)) return std::nullopt;
    const auto parent_id = decimal_u32(parent);
    if (!parent_id) return std::nullopt;

    ProcessRow row{id, *parent_id, stat.substr(open + 1, close - open - 1)};
    const std::string cmdline = read_small_file(folder / "cmdline");
    const std::string first = cmdline.substr(0, cmdline.find('\0'));
    if (!first.empty()) row.name = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
    return row;
}

}  // namespace

std::optional<std::vector<ProcessRow>> list_processes() {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return std::nullopt;
    std::vector<ProcessRow> rows;
    for (const auto& entry : it) {
        const auto id = decimal_u32(entry.path().filename().native());
        if (!id) continue;
        // A process that ended since the folder was listed is left out.
        if (auto row = proc_row(entry.path(), *id)) rows.push_back(std::move(*row));
    }
    return rows;
}

namespace {

// Never this program, the system's first process, or a number kill() reads as a group.
bool may_end(std::uint32_t id) {
    return id > 1 && id <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()) &&
           static_cast<pid_t>(id) != ::getpid();
}

}  // namespace

void end_process_tree(std::uint32_t id) {
    if (!may_end(id)) return;
    // Stopped first, so that none can start more children and none is handed to another parent
    // while the tree is still being walked; then all ended together.
    std::vector<std::uint32_t> stopped;
    for (bool grew = true; grew;) {
        grew = false;
        const auto rows = list_processes();
        const std::vector<std::uint32_t> tree = rows ? process_tree(*rows, id) : std::vector<std::uint32_t>{id};
        for (std::uint32_t member : tree) {
            if (!may_end(member) || std::find(stopped.begin(), stopped.end(), member) != stopped.end()) continue;
            ::kill(static_cast<pid_t>(member), SIGSTOP);
            stopped.push_back(member);
            grew = true;
        }
    }
    for (std::uint32_t member : stopped) ::kill(static_cast<pid_t>(member), SIGKILL);
}

}  // namespace vrn
