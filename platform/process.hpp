#pragma once
// Starting a child program and collecting what it prints. The only place that creates processes;
// a Windows build supplies its own process.cpp behind this header.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vrn {

struct ProcessSpec {
    std::filesystem::path program;  // run as given, never looked up on PATH or through a shell
    std::vector<std::string> args;  // arguments after the program name
    std::optional<std::filesystem::path> working_dir;
    // Added to (or replacing variables of) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // When it passes, the child and everything it started in its process group are killed.
    std::optional<std::chrono::milliseconds> time_limit;
};

// The number of the signal that ends a process by force (SIGKILL), on every system.
inline constexpr int kill_signal = 9;

struct ProcessResult {
    // The exit status when the child ended by itself; -1 when it was ended by a signal.
    int exit_code = -1;
    // The signal that ended the child, 0 when it exited. Windows has no signals: a child ended by
    // force (a time-out, end_process_tree) counts as ended by kill_signal there.
    int term_signal = 0;
    bool timed_out = false;
    std::string out;  // standard output, as far as it was written
    std::string err;  // standard error, as far as it was written

    bool success() const { return !timed_out && term_signal == 0 && exit_code == 0; }
};

// Runs the program with standard input from the null device and standard output and error each
// captured through a pipe of its own, both drained together so the child can never block on
// either. Waits until the child has ended and both streams are closed, or until the time limit.
// Only a failure to start the program (missing, not executable, no permission, missing working
// folder) or to set up the pipes is an error; any exit status is a result.
std::expected<ProcessResult, std::error_code> run_process(const ProcessSpec& spec);

// The command line that hands a Windows program exactly these arguments after its name (UTF-8):
// every argument quoted where CommandLineToArgvW would split or unescape it, never through a shell.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// Receives one line a child printed, its line end kept (the last line of a stream may lack one).
// Called on a reading thread of its own, one per stream.
using OutputLineSink = std::function<void(std::string_view line)>;

// How a child that is being watched stands; a query the system cannot answer is Unknown.
enum class ProcessState { Running, Ended, Unknown };

// Where starting a child with its output going into a file failed.
struct StartFailure {
    enum class Stage { OutputFile, Program };
    Stage stage = Stage::Program;
    std::error_code code;
};

// A child program that goes on running while the caller watches it. Standard input is inherited;
// standard output and error each go through a pipe read by a thread of its own, which hands every
// line to its sink and ends silently when the stream closes or fails. The threads are never
// waited for: they may outlive this object, until the child and whatever it started close the
// pipes. Driven from one thread.
class StartedProcess {
public:
    // Starts the program (its time_limit is not used: the caller watches the time).
    static std::expected<std::unique_ptr<StartedProcess>, std::error_code> start(const ProcessSpec& spec,
                                                                                 OutputLineSink on_out,
                                                                                 OutputLineSink on_err);
    // Starts the program with standard input from the null device and standard output and error
    // both appended to the existing or new file `output`, which others may read meanwhile.
    static std::expected<std::unique_ptr<StartedProcess>, StartFailure> start_with_output_file(
        const ProcessSpec& spec, const std::filesystem::path& output);
    // Ends the child's process group by force when it is still running and waits for the child.
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    std::uint32_t id() const;
    // Asked without waiting; a failed query counts as still running.
    bool running();
    // Asked without waiting.
    ProcessState state();
    // The status the child exited with; none while it runs, when a signal ended it, or when
    // someone else collected it.
    std::optional<int> exit_code() const { return exit_code_; }
    // Waits up to the limit; true when the child has ended.
    bool wait_for(std::chrono::milliseconds limit);
    // Ends the child and everything in its process group by force; harmless once it has ended.
    void kill_group();

private:
    explicit StartedProcess(int pid) : pid_(pid) {}
    StartedProcess(int pid, std::uintptr_t process, std::uintptr_t group)
        : pid_(pid), process_(process), group_(group) {}
    int pid_;
    // Windows: the handle of the child and of the job object that holds it and everything it
    // starts (the counterpart of its process group); unused elsewhere.
    std::uintptr_t process_ = 0;
    std::uintptr_t group_ = 0;
    bool ended_ = false;
    std::optional<int> exit_code_;
};

// ---- every process of the system ----

// One line of the process listing.
struct ProcessRow {
    std::uint32_t id = 0;
    std::uint32_t parent_id = 0;
    std::string name;  // the program's file name, as "editor.exe"

    bool operator==(const ProcessRow&) const = default;
};

// Every process with its parent and name; none when the listing cannot be made. A parent id that
// the system has since given to a later process counts as none (0): that process is no parent.
std::optional<std::vector<ProcessRow>> list_processes();

// Windows keeps the id of a parent that has ended and gives ids out again: a row's parent that was
// started after it (`started`, one start time a row, 0 where unknown) is a later process under the
// old id, and the row's parent id becomes 0.
void drop_reused_parent_ids(std::vector<ProcessRow>& rows, const std::vector<std::uint64_t>& started);
// The root followed by all its descendants: breadth first, children in the order of the rows.
std::vector<std::uint32_t> process_tree(const std::vector<ProcessRow>& rows, std::uint32_t root);

// Ends the process and all its descendants by force; every failure is ignored.
void end_process_tree(std::uint32_t id);

}  // namespace vrn
