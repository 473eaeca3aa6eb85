#pragma once
// Starting a child program and collecting what it prints. The only place that creates processes;
// a Windows build supplies its own process.cpp behind this header.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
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

struct ProcessResult {
    // The exit status when the child ended by itself; -1 when it was ended by a signal.
    int exit_code = -1;
    // The signal that ended the child, 0 when it exited.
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

}  // namespace vrn
