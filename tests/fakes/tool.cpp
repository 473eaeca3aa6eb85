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
//   args-hex                   print each of the remaining arguments (as the program received
//                              them, UTF-8) in hex, one per line, and stop
//   exit N                     exit with code N
// On Windows the arguments are taken from the wide command line as CommandLineToArgvW splits it,
// and "grandchild" starts this program again with "sleep MS".

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

#ifdef _WIN32
long write_some(int fd, const char* data, std::size_t size) { return ::_write(fd, data, static_cast<unsigned>(size)); }
long read_some(int fd, char* data, std::size_t size) { return ::_read(fd, data, static_cast<unsigned>(size)); }

std::string utf8_of(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(utf8_of(wide[i]));
    ::LocalFree(wide);
    return args;
}

// This program again, sleeping, with the standard streams inherited; its id, or 0.
unsigned long start_sleeping_copy(long ms) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + std::to_wstring(ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return 0;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return info.dwProcessId;
}
#else
long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
long read_some(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

void put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = write_some(fd, bytes.data(), bytes.size());
        if (n <= 0) std::exit(90);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string hex_of(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

void put_mb(int fd, long mb) {
    const std::string chunk(1 << 20, 'x');
    for (long i = 0; i < mb; ++i) put(fd, chunk);
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc_given, char** argv_given) {
#ifdef _WIN32
    // Bytes go out as they are, never with "\n" turned into "\r\n".
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
#endif
    const std::vector<std::string> args = arguments(argc_given, argv_given);
    const int argc = static_cast<int>(args.size());
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = args[i];
        const char* arg = i + 1 < argc ? args[i + 1].c_str() : "";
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
#ifdef _WIN32
            const unsigned long pid = start_sleeping_copy(ms);
            if (pid == 0) return 91;
#else
            const pid_t pid = ::fork();
            if (pid == 0) {
                sleep_ms(ms);
                ::_exit(0);
            }
            if (pid < 0) return 91;
#endif
            put(1, "grandchild " + std::to_string(pid) + "\n");
        } else if (step == "pwd") {
            const std::u8string folder = std::filesystem::current_path().u8string();
            put(1, std::string(folder.begin(), folder.end()));
        } else if (step == "env") {
            const char* value = std::getenv(arg);
            put(1, value != nullptr ? value : ""), ++i;
        } else if (step == "stdin") {
            char buf[4096];
            std::size_t total = 0;
            for (long n; (n = read_some(0, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
            put(1, "stdin " + std::to_string(total));
        } else if (step == "args-hex") {
            for (++i; i < argc; ++i) put(1, hex_of(args[i]) + "\n");
        } else if (step == "exit") {
            return std::atoi(arg);
        } else {
            put(2, "unknown step " + std::string(step) + "\n");
            return 99;
        }
    }
    return 0;
}
