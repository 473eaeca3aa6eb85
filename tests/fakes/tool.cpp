// A stand-in external tool for the process tests. Its arguments are steps done in order:
//   out TEXT | err TEXT        write TEXT to standard output / standard error
//   out-hex HEX                write raw bytes (hex pairs) to standard output
//   out-mb N | err-mb N        write N MiB of 'x' to standard output / standard error
//   sleep MS                   sleep MS milliseconds
//   grandchild MS              start a child that sleeps MS milliseconds holding both streams,
//                              and print "grandchild PID\n" to standard output
//   pwd                        print the working folder
//   env NAME                   print the variable's value (nothing when unset)
//   stdin                      read standard input to its end and print "stdin N" (N bytes)
//   exit N                     exit with code N

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace {

void put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) std::exit(90);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void put_mb(int fd, long mb) {
    const std::string chunk(1 << 20, 'x');
    for (long i = 0; i < mb; ++i) put(fd, chunk);
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        if (step == "out") {
            put(1, arg), ++i;
        } else if (step == "err") {
            put(2, arg), ++i;
        } else if (step == "out-hex") {
            std::string bytes;
            for (const char* p = arg; p[0] != '\0' && p[1] != '\0'; p += 2) {
                bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
            }
            put(1, bytes), ++i;
        } else if (step == "out-mb") {
            put_mb(1, std::atol(arg)), ++i;
        } else if (step == "err-mb") {
            put_mb(2, std::atol(arg)), ++i;
        } else if (step == "sleep") {
            sleep_ms(std::atol(arg)), ++i;
        } else if (step == "grandchild") {
            const long ms = std::atol(arg);
            ++i;
            const pid_t pid = ::fork();
            if (pid == 0) {
                sleep_ms(ms);
                ::_exit(0);
            }
            if (pid < 0) return 91;
            put(1, "grandchild " + std::to_string(pid) + "\n");
        } else if (step == "pwd") {
            put(1, std::filesystem::current_path().string());
        } else if (step == "env") {
            const char* value = std::getenv(arg);
            put(1, value != nullptr ? value : ""), ++i;
        } else if (step == "stdin") {
            char buf[4096];
            std::size_t total = 0;
            for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
            put(1, "stdin " + std::to_string(total));
        } else if (step == "exit") {
            return std::atoi(arg);
        } else {
            put(2, "unknown step " + std::string(step) + "\n");
            return 99;
        }
    }
    return 0;
}
