#pragma once
// The program itself started for a black-box test: --no-window on a port of its own, a data folder
// of the test's, a fixed token, and the address read from its start line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrn {
class StartedProcess;
}

namespace vrn::test {

struct AppRunOptions {
    std::filesystem::path exe;
    std::filesystem::path local_app_data;
    std::string token;
    std::vector<std::string> args{"--no-window", "--port", "0"};
    std::optional<std::string> path_var;  // replaces PATH when given
    bool test_commands = true;            // VRN_MM_TEST_COMMANDS=1
};

class AppRun {
public:
    // Starts the program and waits up to a minute for its start line.
    explicit AppRun(AppRunOptions options);
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // 0 when the program did not say where it listens.
    int port() const { return port_; }
    // The program's process id, 0 once it has ended.
    std::uint32_t pid() const;
    // Its first line of output, its line end taken off.
    const std::string& first_line() const { return first_line_; }

    // Ends the program the way the system asks it to end and waits for it: the exit status, -1
    // when it was ended by force. Linux sends SIGTERM, which the program answers by stopping its
    // server; on Windows a program without a console is ended through its job object.
    int stop();
    // Ends the program at once by force, as a crash or a kill would, and waits for it.
    void kill();
    // Waits up to the limit for the program to end by itself: its exit status, none while it runs
    // (or when a signal ended it).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

private:
    struct Lines;
    std::string wait_for_first_line();
    std::shared_ptr<Lines> lines_;
    std::unique_ptr<StartedProcess> process_;
    int port_ = 0;
    std::optional<int> exit_code_;
    std::string first_line_;
};

}  // namespace vrn::test
