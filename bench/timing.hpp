#pragma once
// Timing helpers the benchmarks that time whole steps share.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace vrn::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds `step` takes: a negative value when it fails.
template <class Step>
double timed(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = step();
    return ok ? seconds_since(start) : -1;
}

// Writes what the page cache holds for the drive of `dir`, so a timed step does not pay for the
// writes of the step before.
inline void settle_disk(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

// Resident memory in bytes from /proc/self/status ("VmRSS" now, "VmHWM" the peak).
inline double status_bytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stod(line.substr(line.find(':') + 1)) * 1024.0;
    return 0;
}

// Starts a new peak at what is resident now.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace vrn::bench
