#include "platform/process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/text.hpp"

namespace vrn {

namespace fs = std::filesystem;
namespace win = platform::win;

namespace {

// The exit status a child gets when this program ends it by force; it is read back as "ended by
// kill_signal". A debugger's own termination status, which no program exits with by itself.
constexpr UINT kForcedExit = 0x40010004;

// A program that dies of an unhandled exception (an access violation, a stack overflow, a failed
// check) exits with the exception's status, 0xC0000000 to 0xCFFFFFFF, which no program returns by
// itself (unlike -1 and its neighbours): it reads as ended by a signal, SIGSEGV's number, as a
// crash does on Linux.
constexpr int kCrashSignal = 11;
bool is_crash_status(DWORD code) { return (code & 0xF0000000u) == 0xC0000000u; }

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h != nullptr) ::CloseHandle(h);
        h = nullptr;
    }
    HANDLE release() { return std::exchange(h, nullptr); }
};

// The two ends of a pipe; neither is inheritable, the child gets a copy of its end at the start.
bool make_child_pipe(Handle& read_end, Handle& write_end) {
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, nullptr, 0)) return false;
    read_end.h = r;
    write_end.h = w;
    return true;
}

HANDLE open_null_device() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// The environment block: the inherited variables (names compared without case, as Windows does)
// with the ones the caller gives replaced or added.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> added;
    for (const auto& [name, value] : extra) added.push_back(win::to_utf16(name));
    std::wstring block;
    if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = inherited; *entry != 0; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // Entries such as "=C:=C:\dir" keep the current folders of drives; their names start with '='.
            const std::wstring_view name = text.substr(0, text.find(L'=', 1));
            const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::wstring& a) {
                return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), name.data(),
                                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
            });
            if (!replaced) block.append(text).push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(inherited);
    }
    for (const auto& [name, value] : extra) block.append(win::to_utf16(name + "=" + value)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

struct Spawned {
    Handle process;
    Handle job;
    DWORD id = 0;
};

// Children are started one at a time: each start makes inheritable copies of its own three
// handles, and another child started meanwhile must not inherit them.
std::mutex& spawn_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::error_code check_start(const ProcessSpec& spec, fs::path& program) {
    // A program path relative to our folder must not be re-read relative to the working folder.
    program = spec.program;
    std::error_code ec;
    if (spec.working_dir && program.is_relative()) {
        program = fs::absolute(program, ec);
        if (ec) return ec;
    }
    if (spec.working_dir && !fs::is_directory(*spec.working_dir, ec))
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (fs::is_directory(program, ec)) return std::make_error_code(std::errc::permission_denied);
    return {};
}

// A job that holds the child and whatever it starts, ended together; closing its last handle
// ends them too, so no child outlives this program by accident.
HANDLE make_kill_job() {
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The attribute list that limits what the child inherits to exactly its standard handles.
struct InheritList {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    HANDLE handles[3] = {};
    bool make(HANDLE in, HANDLE out, HANDLE err) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
        std::size_t count = 0;
        for (HANDLE h : {in, out, err})
            if (std::find(handles, handles + count, h) == handles + count) handles[count++] = h;
        if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                        nullptr, nullptr))
            return true;
        ::DeleteProcThreadAttributeList(list);
        list = nullptr;
        return false;
    }
    ~InheritList() {
        if (list != nullptr) ::DeleteProcThreadAttributeList(list);
    }
};

HANDLE inheritable_copy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// Starts the program suspended, puts it into its job and lets it run. Standard input, output and
// error are the given handles (standard input none: the program's own, when it has one).
std::expected<Spawned, std::error_code> spawn_child(const ProcessSpec& spec, HANDLE in, HANDLE out, HANDLE err) {
    fs::path program;
    if (const std::error_code ec = check_start(spec, program)) return std::unexpected(ec);
    std::wstring command = win::to_utf16(windows_command_line(win::path_utf8(program), spec.args));
    const std::wstring application = win::system_path(program);
    const std::wstring environment = spec.env.empty() ? std::wstring() : environment_block(spec.env);
    const std::wstring folder = spec.working_dir ? win::system_path(*spec.working_dir) : std::wstring();

    Spawned child;
    child.job.h = make_kill_job();
    std::lock_guard lock(spawn_mutex());
    Handle child_in(inheritable_copy(in)), child_out(inheritable_copy(out)), child_err(inheritable_copy(err));
    if (child_out.h == nullptr || child_err.h == nullptr) return std::unexpected(win::last_win32_error());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in.h;
    startup.StartupInfo.hStdOutput = child_out.h;
    startup.StartupInfo.hStdError = child_err.h;
    InheritList inherit;
    DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
    if (inherit.make(child_in.h != nullptr ? child_in.h : child_out.h, child_out.h, child_err.h)) {
        startup.lpAttributeList = inherit.list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, flags,
                          environment.empty() ? nullptr : const_cast<wchar_t*>(environment.data()),
                          folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info))
        return std::unexpected(win::last_win32_error());
    Handle thread(info.hThread);
    child.process.h = info.hProcess;
    child.id = info.dwProcessId;
    if (child.job.h != nullptr && !::AssignProcessToJobObject(child.job.h, child.process.h)) child.job.reset();
    ::ResumeThread(thread.h);
    return child;
}

// How the ended child stands: its exit status, or ended by force.
void decode_exit(HANDLE process, int& exit_code, int& term_signal) {
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    if (code == kForcedExit) {
        exit_code = -1;
        term_signal = kill_signal;
    } else if (is_crash_status(code)) {
        exit_code = -1;
        term_signal = kCrashSignal;
    } else {
        exit_code = static_cast<int>(code);
        term_signal = 0;
    }
}

void end_child(const Spawned& child) {
    if (child.job.h != nullptr)
        ::TerminateJobObject(child.job.h, kForcedExit);
    else
        ::TerminateProcess(child.process.h, kForcedExit);
}

// What both output pipes of a child delivered; the readers hold it, so it outlives a caller that
// stopped waiting.
struct Drained {
    std::mutex mutex;
    std::condition_variable closed;
    std::string out, err;
    int open = 2;
};

void drain_pipe(HANDLE pipe, std::shared_ptr<Drained> drained, std::string Drained::*sink) {
    char buffer[64 * 1024];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard lock(drained->mutex);
        ((*drained).*sink).append(buffer, got);
    }
    ::CloseHandle(pipe);
    std::lock_guard lock(drained->mutex);
    --drained->open;
    drained->closed.notify_all();
}

}  // namespace

std::expected<ProcessResult, std::error_code> run_process(const ProcessSpec& spec) {
    Handle out_read, out_write, err_read, err_write;
    if (!make_child_pipe(out_read, out_write) || !make_child_pipe(err_read, err_write))
        return std::unexpected(win::last_win32_error());
    Handle null_in(open_null_device());
    auto spawned = spawn_child(spec, null_in.h, out_write.h, err_write.h);
    out_write.reset();
    err_write.reset();
    if (!spawned) return std::unexpected(spawned.error());

    auto drained = std::make_shared<Drained>();
    try {
        std::thread(drain_pipe, out_read.h, drained, &Drained::out).detach();
        out_read.release();
        std::thread(drain_pipe, err_read.h, drained, &Drained::err).detach();
        err_read.release();
    } catch (const std::system_error& e) {
        end_child(*spawned);
        return std::unexpected(e.code());
    }

    using Clock = std::chrono::steady_clock;
    const bool has_deadline = spec.time_limit.has_value();
    const Clock::time_point deadline = has_deadline ? Clock::now() + *spec.time_limit : Clock::time_point::max();
    ProcessResult result;
    const DWORD wait_ms = has_deadline
                              ? static_cast<DWORD>(std::max<long long>(
                                    0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()))
                              : INFINITE;
    bool ended = ::WaitForSingleObject(spawned->process.h, wait_ms) == WAIT_OBJECT_0;
    std::unique_lock lock(drained->mutex);
    const auto streams_closed = [&] { return drained->open == 0; };
    if (ended && has_deadline)
        ended = drained->closed.wait_until(lock, deadline, streams_closed);
    else if (ended)
        drained->closed.wait(lock, streams_closed);
    if (!ended) {
        result.timed_out = true;
        lock.unlock();
        end_child(*spawned);
        ::WaitForSingleObject(spawned->process.h, 5000);
        lock.lock();
    }
    result.out = drained->out;
    result.err = drained->err;
    lock.unlock();
    decode_exit(spawned->process.h, result.exit_code, result.term_signal);
    if (result.timed_out) {
        result.exit_code = -1;
        result.term_signal = kill_signal;
    }
    return result;
}

namespace {

// Hands every line of the pipe to the sink until it ends or fails; owns the handle.
void read_lines_until_closed(HANDLE pipe, const OutputLineSink& sink) {
    char buffer[8192];
    std::string pending;
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        std::size_t from = 0;
        for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
            sink(std::string_view(pending).substr(from, end + 1 - from));
        pending.erase(0, from);
    }
    if (!pending.empty()) sink(pending);
    ::CloseHandle(pipe);
}

// A detached reader; without a thread the pipe is closed, so the child gets a broken pipe
// instead of blocking on a full one.
void start_line_reader(Handle& read_end, OutputLineSink sink) {
    const HANDLE pipe = read_end.release();
    try {
        std::thread([pipe, sink = std::move(sink)] { read_lines_until_closed(pipe, sink); }).detach();
    } catch (const std::system_error&) {
        ::CloseHandle(pipe);
    }
}

}  // namespace

std::expected<std::unique_ptr<StartedProcess>, std::error_code> StartedProcess::start(const ProcessSpec& spec,
                                                                                      OutputLineSink on_out,
                                                                                      OutputLineSink on_err) {
    Handle out_read, out_write, err_read, err_write;
    if (!make_child_pipe(out_read, out_write) || !make_child_pipe(err_read, err_write))
        return std::unexpected(win::last_win32_error());
    const HANDLE own_in = ::GetStdHandle(STD_INPUT_HANDLE);
    Handle null_in(own_in == nullptr || own_in == INVALID_HANDLE_VALUE ? open_null_device() : nullptr);
    auto spawned = spawn_child(spec, null_in.h != nullptr ? null_in.h : own_in, out_write.h, err_write.h);
    out_write.reset();
    err_write.reset();
    if (!spawned) return std::unexpected(spawned.error());
    std::unique_ptr<StartedProcess> process(
        new StartedProcess(static_cast<int>(spawned->id), reinterpret_cast<std::uintptr_t>(spawned->process.release()),
                           reinterpret_cast<std::uintptr_t>(spawned->job.release())));
    start_line_reader(
        out_read, on_out ? std::move(on_out) : [](std::string_view) {});
    start_line_reader(
        err_read, on_err ? std::move(on_err) : [](std::string_view) {});
    return process;
}

std::expected<std::unique_ptr<StartedProcess>, StartFailure> StartedProcess::start_with_output_file(
    const ProcessSpec& spec, const fs::path& output) {
    const std::wstring name = win::system_path(output);
    Handle out(::CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.h == nullptr)
        return std::unexpected(StartFailure{StartFailure::Stage::OutputFile, win::last_win32_error()});
    Handle null_in(open_null_device());
    auto spawned = spawn_child(spec, null_in.h, out.h, out.h);
    if (!spawned) return std::unexpected(StartFailure{StartFailure::Stage::Program, spawned.error()});
    return std::unique_ptr<StartedProcess>(
        new StartedProcess(static_cast<int>(spawned->id), reinterpret_cast<std::uintptr_t>(spawned->process.release()),
                           reinterpret_cast<std::uintptr_t>(spawned->job.release())));
}

StartedProcess::~StartedProcess() {
    kill_group();
    while (!ended_ && state() != ProcessState::Unknown) wait_for(std::chrono::milliseconds(1000));
    if (process_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(process_));
    if (group_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(group_));
}

std::uint32_t StartedProcess::id() const { return static_cast<std::uint32_t>(pid_); }

bool StartedProcess::running() { return state() != ProcessState::Ended; }

ProcessState StartedProcess::state() {
    if (ended_) return ProcessState::Ended;
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    const DWORD waited = ::WaitForSingleObject(process, 0);
    if (waited == WAIT_TIMEOUT) return ProcessState::Running;
    if (waited != WAIT_OBJECT_0) return ProcessState::Unknown;
    ended_ = true;
    int code = -1, signal = 0;
    decode_exit(process, code, signal);
    if (signal == 0) exit_code_ = code;
    return ProcessState::Ended;
}

bool StartedProcess::wait_for(std::chrono::milliseconds limit) {
    if (ended_) return true;
    const auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(process_), static_cast<DWORD>(ms));
    return state() == ProcessState::Ended;
}

void StartedProcess::kill_group() {
    if (!running()) return;
    if (group_ != 0)
        ::TerminateJobObject(reinterpret_cast<HANDLE>(group_), kForcedExit);
    else
        ::TerminateProcess(reinterpret_cast<HANDLE>(process_), kForcedExit);
}

// ---- every process of the system ----

namespace {

std::uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// When the process was started; 0 when it cannot be asked (ended, or the system's own).
std::uint64_t creation_time_of(std::uint32_t id) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    return process.h != nullptr ? creation_time(process.h) : 0;
}

}  // namespace

std::optional<std::vector<ProcessRow>> list_processes() {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.h == nullptr) return std::nullopt;
    std::vector<ProcessRow> rows;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more; more = ::Process32NextW(snapshot.h, &entry))
        rows.push_back({entry.th32ProcessID, entry.th32ParentProcessID, win::to_utf8(entry.szExeFile)});
    std::vector<std::uint64_t> started(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) started[i] = creation_time_of(rows[i].id);
    drop_reused_parent_ids(rows, started);
    return rows;
}

namespace {

// Never this program, the idle process or the system.
bool may_end_process(std::uint32_t id) { return id > 4 && id != ::GetCurrentProcessId(); }

}  // namespace

void end_process_tree(std::uint32_t id) {
    if (!may_end_process(id)) return;
    Handle root(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    const std::uint64_t root_started = root.h != nullptr ? creation_time(root.h) : 0;
    // Windows keeps a parent's id in the rows after the parent ended, and the id may be given to
    // a new process: only processes started after the root count as its descendants.
    std::vector<std::uint32_t> ended;
    for (bool grew = true; grew;) {
        grew = false;
        const auto rows = list_processes();
        const std::vector<std::uint32_t> tree = rows ? process_tree(*rows, id) : std::vector<std::uint32_t>{id};
        for (std::uint32_t member : tree) {
            if (!may_end_process(member) || std::find(ended.begin(), ended.end(), member) != ended.end()) continue;
            ended.push_back(member);
            Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, member));
            if (process.h == nullptr) continue;
            if (member != id && creation_time(process.h) < root_started) continue;
            ::TerminateProcess(process.h, kForcedExit);
            grew = true;
        }
    }
}

}  // namespace vrn
