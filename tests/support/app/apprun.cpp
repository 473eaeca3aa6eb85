#include "support/app/apprun.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/base/pathtext.hpp"
#include "platform/process.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

namespace vrn::test {

// Written by the output thread, which may outlive the runner.
struct AppRun::Lines {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<std::string> first;
};

namespace {

std::string app_line_without_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

ProcessSpec app_run_spec(const AppRunOptions& options) {
    ProcessSpec spec;
    spec.program = options.exe;
    spec.args = options.args;
    spec.env = {{"LOCALAPPDATA", path_utf8(options.local_app_data)}, {"VRN_MM_TOKEN", options.token}};
    if (options.test_commands) spec.env.emplace_back("VRN_MM_TEST_COMMANDS", "1");
    if (options.path_var) spec.env.emplace_back("PATH", *options.path_var);
    // The program's update check, four seconds after its start, asks a closed port on the loopback
    // unless the test serves a feed of its own: no test needs the network or reaches the maker's site.
    if (std::getenv("VRN_MM_UPDATE_FEED") == nullptr)
        spec.env.emplace_back("VRN_MM_UPDATE_FEED", "http://127.0.0.1:9/latest");
    return spec;
}

}  // namespace

AppRun::AppRun(AppRunOptions options) : lines_(std::make_shared<Lines>()) {
    auto on_out = [lines = lines_](std::string_view line) {
        std::lock_guard lock(lines->mutex);
        if (lines->first) return;
        lines->first = app_line_without_end(line);
        lines->arrived.notify_all();
    };
    // What it says on standard error goes into the test's output.
    auto on_err = [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); };
    auto started = StartedProcess::start(app_run_spec(options), on_out, on_err);
    if (!started) return;
    process_ = std::move(*started);
    first_line_ = wait_for_first_line();
    const std::string prefix = "listening on http://127.0.0.1:";
    if (first_line_.starts_with(prefix)) port_ = std::stoi(first_line_.substr(prefix.size()));
}

// Until the line comes or the program ends without it (a busy port), a minute at most.
std::string AppRun::wait_for_first_line() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock lock(lines_->mutex);
    while (!lines_->first && std::chrono::steady_clock::now() < end) {
        if (lines_->arrived.wait_for(lock, std::chrono::milliseconds(100),
                                     [this] { return lines_->first.has_value(); }))
            break;
        lock.unlock();
        const bool ended = !process_->running();
        lock.lock();
        if (ended) break;
    }
    return lines_->first.value_or("");
}

AppRun::~AppRun() { stop(); }

int AppRun::stop() {
    if (!process_) return exit_code_.value_or(-1);
#ifndef _WIN32
    if (process_->running()) ::kill(static_cast<pid_t>(process_->id()), SIGTERM);
    process_->wait_for(std::chrono::seconds(60));
#else
    // An earlier end (a busy port) keeps its own status.
    process_->wait_for(std::chrono::milliseconds(0));
#endif
    exit_code_ = process_->exit_code();
    process_->kill_group();
    process_.reset();
    return exit_code_.value_or(-1);
}

void AppRun::kill() {
    if (!process_) return;
    process_->kill_group();
    process_.reset();
}

std::optional<int> AppRun::wait_for_exit(std::chrono::milliseconds limit) {
    if (!process_) return exit_code_;
    if (!process_->wait_for(limit)) return std::nullopt;
    return process_->exit_code();
}

std::uint32_t AppRun::pid() const { return process_ ? process_->id() : 0; }

}  // namespace vrn::test
