// A stand-in for GIANTS' TestRunner in the TestRunner tests. It takes the TestRunner's command line
// (the map, "--outputPath" and a folder, "--logPath" and a folder, "--noPause", "--disableAutoOpen",
// optionally "-g" and the game folder, "-e" and GIANTS Editor), prints progress lines redrawn in
// place and coloured verdicts, and writes "TestRunner.log", an HTML report and a result XML into
// the output folder, as the real one does.
//
// The file named by VRN_FAKE_TESTRUNNER_CONTROL, read at start, changes its behaviour; one step a line:
//   run-ms N        take N milliseconds over the progress (default 100)
//   progress N      redraw the progress line N times (default 5)
//   log-lines N     write N more lines into TestRunner.log than usual
//   print TEXT      print TEXT as a line on standard output first
//   exit N          end with exit code N (default 0)
//   damaged-xml     write a result XML that is not well-formed
//   capital-ext     write the report as "….HTML" and the result as "….XML"
//   no-results      write neither report nor result
//   tests FILE      the result's test entries are FILE's text instead of the usual two
//   hang            after the progress, run until killed (no results)
//   crash           after the progress, end abruptly (no results)
//   stall           start GIANTS Editor (-e), write a stalled check script into its log
//                   (LOCALAPPDATA/GIANTS Editor*/editor_log.txt), and when the editor has gone, end
//                   with exit code 1 and no results; `hang` as well keeps it running after that
// Every start appends its arguments, one a line and then "--", to VRN_FAKE_TESTRUNNER_LOG, if set.
//
// Started under the name "editor.exe" (a link to it, a copy on Windows) it stands in for GIANTS
// Editor: it runs until it is killed.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Behaviour {
    long run_ms = 100;
    long progress = 5;
    long log_lines = 0;
    int exit_code = 0;
    bool damaged_xml = false;
    bool capital_ext = false;
    bool no_results = false;
    bool hang = false;
    bool crash = false;
    bool stall = false;
    std::string tests_file;
    std::vector<std::string> prints;
};

struct Args {
    std::string map;
    fs::path output = ".";
    fs::path log = ".";
    std::optional<std::string> editor;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_all(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

Behaviour read_behaviour() {
    Behaviour b;
    const char* control = std::getenv("VRN_FAKE_TESTRUNNER_CONTROL");
    if (control == nullptr) return b;
    std::istringstream lines(read_all(control));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "run-ms")
            b.run_ms = std::atol(value.c_str());
        else if (key == "progress")
            b.progress = std::atol(value.c_str());
        else if (key == "log-lines")
            b.log_lines = std::atol(value.c_str());
        else if (key == "print")
            b.prints.push_back(value);
        else if (key == "exit")
            b.exit_code = std::atoi(value.c_str());
        else if (key == "damaged-xml")
            b.damaged_xml = true;
        else if (key == "capital-ext")
            b.capital_ext = true;
        else if (key == "no-results")
            b.no_results = true;
        else if (key == "hang")
            b.hang = true;
        else if (key == "crash")
            b.crash = true;
        else if (key == "stall")
            b.stall = true;
        else if (key == "tests")
            b.tests_file = value;
    }
    return b;
}

Args read_args(int argc, char** argv) {
    Args a;
    if (argc > 1) a.map = argv[1];
    for (int i = 2; i + 1 < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--outputPath")
            a.output = argv[++i];
        else if (key == "--logPath")
            a.log = argv[++i];
        else if (key == "-e")
            a.editor = argv[++i];
        else if (key == "-g")
            ++i;
    }
    return a;
}

void record_arguments(int argc, char** argv) {
    const char* log = std::getenv("VRN_FAKE_TESTRUNNER_LOG");
    if (log == nullptr) return;
    std::ofstream out(log, std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out << "--\n";
}

[[noreturn]] void run_until_killed() {
    for (;;) std::this_thread::sleep_for(1s);
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

void show_progress(const Behaviour& b) {
    for (long step = 1; step <= b.progress; ++step) {
        std::cout << "\x1b[2K\x1b[1GChecking the map... " << (step * 100 / b.progress) << "%" << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(b.run_ms / (b.progress > 0 ? b.progress : 1)));
    }
    std::cout << "\n\x1b[32mPASS\x1b[0m Store\n\x1b[31mFAIL\x1b[0m XML files\n" << std::flush;
    std::cerr << "WARNING: 1 texture has no mipmaps\n" << std::flush;
}

void append_log(const Args& a, const std::string& lines) {
    std::ofstream log(a.log / "TestRunner.log", std::ios::binary | std::ios::app);
    log << lines;
}

void log_start(const Args& a, const Behaviour& b) {
    std::string lines = "10:00:00 INFO TestRunner - start\r\n";
    for (long i = 0; i < b.log_lines; ++i)
        lines += "10:00:01 DEBUG TestRunner - detail line " + std::to_string(i) + "\r\n";
    append_log(a, lines);
}

std::string result_xml(const Args& a, const Behaviour& b) {
    const bool damaged = b.damaged_xml;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TestRunner>\n  <testdatapath>" +
                      xml_escaped(a.map) + "</testdatapath>\n  <results testrunOutcome=\"FAIL\">\n    <tests>\n";
    if (!b.tests_file.empty()) return xml + read_all(b.tests_file) + "    </tests>\n  </results>\n</TestRunner>\n";
    xml += "      <testGroup name=\"Store\" passed=\"True\"><!-- no problems found --></testGroup>\n";
    if (damaged)
        return xml +
               "      <testGroup name=\"XML files\" passed=\"False\">\n        <1st issue>size < 2048 & more</1st issue>\n";
    return xml +
           "      <testGroup name=\"XML files\" passed=\"False\"><!-- maps/map.xml: unknown element --></testGroup>\n"
           "    </tests>\n  </results>\n</TestRunner>\n";
}

void write_results(const Args& a, const Behaviour& b) {
    const std::string name = fs::path(a.map).stem().string().empty() ? "map" : fs::path(a.map).stem().string();
    write_all(a.output / (name + (b.capital_ext ? "_report.HTML" : "_report.html")),
              "<html><body><h1>TestRunner report of " + xml_escaped(name) + "</h1></body></html>\n");
    write_all(a.output / (name + (b.capital_ext ? "_result.XML" : "_result.xml")), result_xml(a, b));
}

// GIANTS Editor's settings folder, as the editor finds it.
std::optional<fs::path> editor_settings_folder() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr) return std::nullopt;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(local, ec))
        if (entry.path().filename().string().starts_with("GIANTS Editor")) return entry.path();
    return std::nullopt;
}

#ifdef _WIN32
// A started editor, waited for until it has gone.
struct EditorChild {
    HANDLE process = nullptr;
};

EditorChild start_editor(const Args& a) {
    std::wstring line = L"\"" + fs::path(*a.editor).wstring() + L"\" \"" + fs::path(a.map).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return {};
    ::CloseHandle(info.hThread);
    return {info.hProcess};
}

void wait_for_editor(EditorChild editor) {
    if (editor.process == nullptr) return;
    ::WaitForSingleObject(editor.process, INFINITE);
    ::CloseHandle(editor.process);
}
#else
struct EditorChild {
    pid_t pid = -1;
};

// Returns once the child runs as the editor: a pipe closed on exec tells when, so the editor is
// known by its name before anything is written into its log.
EditorChild start_editor(const Args& a) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return {};
    const pid_t editor = ::fork();
    if (editor == 0) {
        ::close(ready[0]);
        ::execl(a.editor->c_str(), a.editor->c_str(), a.map.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    while (editor > 0 && ::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return {editor};
}

void wait_for_editor(EditorChild editor) {
    if (editor.pid < 0) return;
    int status = 0;
    while (::waitpid(editor.pid, &status, 0) < 0 && errno == EINTR) {
    }
}
#endif

// Starts the editor, has its check script hang in its log, and waits until the editor is gone.
void stall_in_editor(const Args& a) {
    if (!a.editor) return;
    const EditorChild editor = start_editor(a);
    if (auto folder = editor_settings_folder()) {
        write_all(*folder / "editor_log.txt",
                  "Started GIANTS Editor\nNEW_FILE[[ maps/placeables/barn.i3d ]]\n"
                  "Script error: checkScript.lua:120: attempt to call method 'getMaterial' (a nil value)\n"
                  "Running LUA method 'onUpdate'\n");
    }
    wait_for_editor(editor);
    std::cout << "GIANTS Editor closed before the check finished\n" << std::flush;
}

}  // namespace

// Ends as a crashed program does: by a signal on Linux; on Windows with the status of an unhandled
// exception (abort() there exits with 3), set directly so that Wine starts no debugger.
[[noreturn]] void end_by_a_crash() {
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);  // STATUS_ACCESS_VIOLATION
#endif
    std::abort();
}

int main(int argc, char** argv) {
    if (fs::path(argv[0]).filename() == "editor.exe") run_until_killed();
    record_arguments(argc, argv);
    const Behaviour b = read_behaviour();
    const Args a = read_args(argc, argv);
    for (const std::string& text : b.prints) std::cout << text << "\n" << std::flush;
    log_start(a, b);
    if (b.stall) {
        stall_in_editor(a);
        if (b.hang) run_until_killed();
        return 1;
    }
    show_progress(b);
    if (b.hang) run_until_killed();
    if (b.crash) end_by_a_crash();
    if (!b.no_results) write_results(a, b);
    append_log(a, "10:00:02 INFO TestRunner - done\r\n");
    return b.exit_code;
}
