// The platform's Windows behaviour that Linux has no counterpart for: the command line a child
// gets, the job object that ends a child's own children, paths past the old length limit and
// outside ASCII, replacing a file that is open for reading, the registry, and Winsock.
#ifdef _WIN32

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/launch.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/sockets.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The arguments are a script for the child, worked through from left to right: {"out", "|",
// "exit", "3"} prints a bar and then ends with code 3.
ProcessSpec fake_tool(std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = VRN_FAKE_TOOL;
    spec.args = std::move(args);
    return spec;
}

// Two lowercase digits per byte, so "ä" in UTF-8 gives "c3a4". The loop variable is unsigned
// because a negative char would index outside the digits.
std::string hex_of(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The detour over char8_t makes fs::path read the bytes as UTF-8. From a plain char string Windows
// would convert them with the active code page and garble names such as "Größe".
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Whether the process has ended (or is gone) within the time.
bool process_ends(unsigned long id, std::chrono::milliseconds within) {
    // SYNCHRONIZE is the one right the wait below needs. A process that cannot be opened counts as
    // gone.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return true;
    // A process handle is signalled when the process ends, so a timeout gives false here.
    const bool ended = ::WaitForSingleObject(process, static_cast<DWORD>(within.count())) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// The names in a folder, listed by the system itself: the C runtime's listing behind
// std::filesystem cannot take a folder past the old length limit.
std::vector<std::wstring> names_in(const fs::path& folder) {
    std::wstring pattern = folder.native();
    // MAX_PATH is 260, so the prefix is added from 248 characters on. A prefixed path is taken
    // literally by the system, so the folder has to be absolute and written with backslashes.
    if (pattern.size() >= MAX_PATH - 12) pattern = L"\\\\?\\" + pattern;
    pattern += L"\\*";
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    // A folder that cannot be listed gives an empty result, which fails a caller's comparison with
    // the expected names.
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first entry, so the body runs before the next one
    // is fetched.
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Wine's own ntdll exports wine_get_version and the one in Windows does not. The library is loaded
// in each process, so asking for its handle is enough and nothing has to be freed.
bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Reads the id from the line the child prints about its own child: "grandchild 4312" gives 4312,
// as the marker is 11 characters long and stoul stops at the first non-digit. 0 means the marker
// has not been printed.
unsigned long grandchild_in(const std::string& out) {
    const auto at = out.find("grandchild ");
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + 11));
}

TEST(WindowsCommandLine, EveryArgumentReachesTheChildUnchanged) {
    // A Windows child gets one command line string and splits it itself, so quoting has to survive
    // that split. Backslashes matter only before a quote: in "C:\My Maps\" the last one must be
    // doubled, or it would escape the closing quote and swallow the next argument.
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "a\"quote",
        "\"",
        "trailing\\",
        "two\\\\",
        "back\\\"slash",
        "C:\\My Maps\\",
        "tab\there",
        "ends in blank ",
        "\\\\server\\share\\dir with blank\\",
        "a\\\\\"b c",
        "Kartenordner äöü 地图",
    };
    // The child answers in hex, so neither a console code page nor a tab or quote in the output
    // can blur the comparison.
    std::vector<std::string> steps = {"args-hex"};
    steps.insert(steps.end(), args.begin(), args.end());
    auto r = run_process(fake_tool(steps));
    ASSERT_TRUE(r) << r.error().message();
    std::string expected;
    // One line per argument: the empty argument is expected as an empty line, so dropping it would
    // show.
    for (const std::string& arg : args) expected += hex_of(arg) + "\n";
    EXPECT_EQ(r->out, expected);
    EXPECT_TRUE(r->success());
}

TEST(WindowsProcess, OutputStreamsWorkingFolderAndEnvironment) {
    test::TempDir dir;
    const fs::path folder = dir / "Ordner mit Leerzeichen äö";
    fs::create_directories(folder);
    ProcessSpec spec =
        fake_tool({"stdin", "out", "|", "pwd", "out", "|", "env", "VRN_TEST_VALUE", "err", "to err", "exit", "3"});
    spec.working_dir = folder;
    spec.env = {{"vrn_test_value", "a b=c"}};  // names are matched without case
    // The parent holds the same variable in another case. The child must see the value from the
    // spec, whole, including its second "=", and not the inherited one.
    test::ScopedEnv inherited("VRN_TEST_VALUE", "inherited");
    auto r = run_process(spec);
    ASSERT_TRUE(r) << r.error().message();
    const std::u8string shown = folder.u8string();
    EXPECT_EQ(r->out, "stdin 0|" + std::string(shown.begin(), shown.end()) + "|a b=c");
    EXPECT_EQ(r->err, "to err");
    EXPECT_EQ(r->exit_code, 3);
    // A child that ends by itself has its exit code and no signal; the time limit test below
    // expects the reverse.
    EXPECT_EQ(r->term_signal, 0);
}

TEST(WindowsProcess, StartFailuresAreReportedAsSystemErrors) {
    test::TempDir dir;
    const fs::path text = dir.write("plain.exe", "not a program");
    struct Case {
        fs::path program;
        std::optional<fs::path> working_dir;
        std::errc expected;
    };
    // Four different causes, each with its own error: no file, a file that is no program, a folder
    // in place of a program, and a good program whose working folder is missing.
    const Case cases[] = {
        {dir / "missing.exe", std::nullopt, std::errc::no_such_file_or_directory},
        {text, std::nullopt, std::errc::executable_format_error},
        {dir.path(), std::nullopt, std::errc::permission_denied},
        {VRN_FAKE_TOOL, dir / "no-such-folder", std::errc::no_such_file_or_directory},
    };
    for (const Case& c : cases) {
        ProcessSpec spec;
        spec.program = c.program;
        spec.working_dir = c.working_dir;
        auto r = run_process(spec);
        ASSERT_FALSE(r) << c.program;
        EXPECT_EQ(r.error(), c.expected) << c.program << ": " << r.error().message();
    }
}

TEST(WindowsProcess, ATimeLimitEndsTheChildAndWhatItStarted) {
    // Child and grandchild would both run for a minute, so an end within seconds can only come
    // from the limit.
    ProcessSpec spec = fake_tool({"grandchild", "60000", "out", "waiting", "sleep", "60000"});
    spec.time_limit = 2s;
    auto r = run_process(spec);
    // Running into the limit is still a result and not an error, and what the child printed before
    // it is kept.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->term_signal, kill_signal);
    EXPECT_EQ(r->exit_code, -1);
    EXPECT_NE(r->out.find("waiting"), std::string::npos);
    const unsigned long grandchild = grandchild_in(r->out);
    ASSERT_NE(grandchild, 0u) << r->out;
    // The grandchild is no child of this test, so its end is checked from outside through its id.
    EXPECT_TRUE(process_ends(grandchild, 5s)) << "grandchild " << grandchild << " still runs";
}

TEST(WindowsStartedProcess, KillingTheGroupEndsTheChildsChildAndLeavesNoExitCode) {
    // The callback may run while the test polls, so both sides take the mutex. The callback holds
    // its own shares of list and mutex, so they last as long as it does.
    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    auto started = StartedProcess::start(fake_tool({"grandchild", "60000", "sleep", "60000"}),
                                         [lines, mutex](std::string_view line) {
                                             std::lock_guard lock(*mutex);
                                             lines->emplace_back(line);
                                         },
                                         {});
    ASSERT_TRUE(started) << started.error().message();
    StartedProcess& process = **started;
    unsigned long grandchild = 0;
    // Polls for at most 500 times 10 ms, about 5 s. The lock is taken after the sleep and released
    // at the end of each round, so the callback is not kept waiting meanwhile.
    for (int i = 0; i < 500 && grandchild == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(*mutex);
        if (!lines->empty()) grandchild = grandchild_in(lines->front());
    }
    ASSERT_NE(grandchild, 0u);
    EXPECT_TRUE(process.running());
    EXPECT_FALSE(process.wait_for(50ms));
    process.kill_group();
    EXPECT_TRUE(process.wait_for(5s));
    // A killed process reports no exit code at all, so it cannot be mistaken for one that ended by
    // itself.
    EXPECT_EQ(process.exit_code(), std::nullopt);
    EXPECT_TRUE(process_ends(grandchild, 5s));
    process.kill_group();  // harmless once ended
}

TEST(WindowsStartedProcess, EndProcessTreeEndsTheChildAndItsChild) {
    auto started = StartedProcess::start(fake_tool({"grandchild", "60000", "sleep", "60000"}), {}, {});
    ASSERT_TRUE(started);
    std::vector<std::uint32_t> tree;
    // The tree has two entries once the child has started its own child. A failed process listing
    // counts as an empty one and is tried again.
    for (int i = 0; i < 500 && tree.size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        tree = process_tree(list_processes().value_or(std::vector<ProcessRow>{}), (*started)->id());
    }
    ASSERT_EQ(tree.size(), 2u);
    end_process_tree((*started)->id());
    EXPECT_TRUE((*started)->wait_for(5s));
    EXPECT_EQ((*started)->exit_code(), std::nullopt);
    // The ids were taken before the kill, as the tree cannot be walked afterwards. The root comes
    // first, so entry 1 is the grandchild.
    EXPECT_TRUE(process_ends(tree[1], 5s));
}

TEST(WindowsStartedProcess, BothStreamsGoIntoTheOutputFileAndTheExitCodeIsKept) {
    test::TempDir dir;
    // The file has content beforehand to show that output is appended and does not replace it.
    const fs::path out = dir.write("console.txt", "before\n");
    auto started =
        StartedProcess::start_with_output_file(fake_tool({"out", "out\n", "err", "err\n", "stdin", "exit", "3"}), out);
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE((*started)->wait_for(5s));
    EXPECT_EQ((*started)->exit_code(), 3);
    EXPECT_EQ(dir.read("console.txt"), "before\nout\nerr\nstdin 0");
}

TEST(WindowsPath, ABareProgramNameIsCompletedWithThePathExtensionsInPathOrder) {
    test::TempDir dir;
    dir.write("first/notes.txt", "");
    const fs::path tool = dir.write("second dir/tool.EXE", "MZ");
    dir.write("third/tool.cmd", "@echo off");
    dir.write("third/code.cmd", "@echo off");
    // The list mixes a relative entry, a plain one, a quoted one with a blank in its name, and a
    // last one. The quotes must be taken off or the second folder is never found.
    const std::string path = "relative;" + dir.path().string() + "\\first;\"" + dir.path().string() +
                             "\\second dir\";" + dir.path().string() + "\\third";
    test::ScopedEnv on_path("PATH", path);
    test::ScopedEnv extensions("PATHEXT", ".COM;.EXE;.BAT;.CMD");
    // The folder order decides before the extension order: tool.EXE in the second folder wins over
    // tool.cmd in the third.
    EXPECT_EQ(platform::find_on_path("tool"), tool);
    EXPECT_EQ(platform::find_on_path("tool.cmd"), dir / "third/tool.cmd");
    // first/notes.txt exists, but .txt is not among the PATHEXT extensions.
    EXPECT_EQ(platform::find_on_path("notes"), std::nullopt);
    EXPECT_EQ(platform::find_on_path("missing"), std::nullopt);
}

TEST(WindowsPath, VsCodeIsTheCodeCommandsInstallBeforeAnyOther) {
    test::TempDir dir;
    const fs::path on_path = dir.write("VS Code/Code.exe", "MZ");
    dir.write("VS Code/bin/code.cmd", "@echo off");
    const fs::path per_user = dir.write("local/Programs/Microsoft VS Code/Code.exe", "MZ");
    // These variables lead into the temporary folder, so an editor installed on the machine
    // running the test cannot be found through them.
    test::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
    test::ScopedEnv program_files("ProgramFiles", (dir / "none").string());
    test::ScopedEnv program_files_x86("ProgramFiles(x86)", (dir / "none").string());
    {
        // The command lies in bin and Code.exe one folder above it. The per-user install exists
        // too, so this shows which of them comes first.
        test::ScopedEnv path("PATH", (dir / "VS Code/bin").string());
        EXPECT_EQ(platform::find_vscode(), on_path);
    }
    test::ScopedEnv path("PATH", (dir / "elsewhere").string());
    EXPECT_EQ(platform::find_vscode(), per_user);
}

TEST(WindowsLaunch, EveryProgramRunsItself) {
    // Program and arguments must come back as given, with no other program put in front.
    auto line = platform::launch_line(VRN_FAKE_TOOL, {"C:\\maps\\map.i3d", "-noVersionSelection"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->program, fs::path(VRN_FAKE_TOOL));
    EXPECT_EQ(line->args, (std::vector<std::string>{"C:\\maps\\map.i3d", "-noVersionSelection"}));
    EXPECT_TRUE(platform::is_windows_program(VRN_FAKE_TOOL));
    EXPECT_EQ(platform::launch_problem(VRN_FAKE_TOOL), std::nullopt);
}

TEST(WindowsFiles, LongAndNonAsciiPathsAreWrittenReplacedReadAndMeasured) {
    test::TempDir dir;
    fs::path folder = dir.path();
    while (folder.native().size() < 300) folder /= utf8_path("Kartenordner äöü 地图 0123456789");
    std::error_code ec;
    // The path has at least 300 UTF-16 units, past the classic limit of 260, and several of its
    // levels do not exist yet.
    ASSERT_EQ(platform::make_private_folder(folder), std::error_code()) << folder.native().size();
    const fs::path file = folder / utf8_path("Größe.xml");
    ASSERT_EQ(platform::write_file_atomic(file, "first"), std::error_code());
    // The second write meets an existing file, so it takes the replacing path and not the creating
    // one.
    ASSERT_EQ(platform::write_file_atomic(file, "second version"), std::error_code());
    const auto info = platform::entry_info(file);
    ASSERT_TRUE(info);
    // "second version" has 14 bytes; 5 would mean that "first" is still there.
    EXPECT_EQ(info->size, 14u);
    EXPECT_FALSE(info->is_dir);
    std::FILE* in = platform::open_file(file, false);
    ASSERT_NE(in, nullptr);
    char buffer[64] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
    std::fclose(in);
    EXPECT_EQ(std::string(buffer, got), "second version");
    EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"Gr\u00f6\u00dfe.xml"}) << "no temporary file is left";
    EXPECT_TRUE(platform::zip_library_path(file).ends_with("/Größe.xml") ||
                platform::zip_library_path(file).ends_with("\\Größe.xml"));
}

TEST(WindowsFiles, AnAtomicReplaceOverAFileOpenForReadingLeavesTheReaderTheOldBytes) {
    test::TempDir dir;
    const fs::path file = dir.write("map.xml", "old bytes");
    std::FILE* reader = platform::open_file(file, false);
    ASSERT_NE(reader, nullptr);
    // The reader is open but has read nothing yet, so its buffer is empty and the bytes it gets
    // below come from the file as it was opened.
    const std::error_code replaced = platform::write_file_atomic(file, "new bytes");
    char buffer[32] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, reader);
    std::fclose(reader);
    EXPECT_EQ(std::string(buffer, got), "old bytes");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"map.xml"}) << "no temporary file is left";
    if (running_under_wine()) {
        // Wine has no rename with POSIX semantics: the replace is refused and the file stays whole.
        EXPECT_TRUE(!replaced || replaced == std::errc::permission_denied) << replaced.message();
        // An error code is true when it holds an error: after a refused replace the old bytes must
        // be complete, after a successful one the new bytes.
        EXPECT_EQ(dir.read("map.xml"), replaced ? "old bytes" : "new bytes");
        return;
    }
    EXPECT_EQ(replaced, std::error_code());
    EXPECT_EQ(dir.read("map.xml"), "new bytes");
}

TEST(WindowsFiles, NewFilesAreNeverWrittenThroughAnExistingName) {
    test::TempDir dir;
    const fs::path taken = dir.write("installer.exe.part", "planted");
    // Cleared first, so that the EEXIST checked below comes from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_EQ(platform::create_new_file(taken), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(dir.read("installer.exe.part"), "planted");
    std::FILE* made = platform::create_new_file(dir / "fresh.part");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
}

TEST(WindowsFolders, TheDataFolderFollowsLocalAppData) {
    test::TempDir dir;
    {
        test::ScopedEnv local("LOCALAPPDATA", dir.path().string());
        EXPECT_EQ(platform::local_data_dir(), dir.path());
    }
    test::ScopedEnv unset("LOCALAPPDATA", "");
    const auto known = platform::local_data_dir();
    ASSERT_TRUE(known) << known.error();
    EXPECT_TRUE(known->is_absolute());
}

// A key of its own under HKCU, removed afterwards.
struct TestKey {
    // Lies below the Uninstall key so that uninstall_entries comes across it among the real
    // entries.
    static constexpr const wchar_t* path =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VrnMapManagerTest";
    HKEY key = nullptr;
    TestKey() { ::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr); }
    // Deleting the key takes its values along. RegDeleteKeyW refuses a key that has subkeys, so
    // tests must not create any below it.
    ~TestKey() {
        ::RegCloseKey(key);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, path);
    }
    // The registry stores the size in bytes and the data as passed, so the caller includes the
    // closing nulls: 23 characters become 46 bytes.
    void set(const wchar_t* name, DWORD type, std::wstring_view data) const {
        ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
};

TEST(WindowsRegistry, UninstallEntriesAndSingleValuesAreReadAsText) {
    TestKey key;
    ASSERT_NE(key.key, nullptr);
    // The length is given because a view made from the literal alone would stop at the first null:
    // 22 characters of text and the null make 23.
    key.set(L"DisplayName", REG_SZ, std::wstring_view(L"Farming Simulator 25 \u00e4\0", 23));
    key.set(L"InstallLocation", REG_EXPAND_SZ, std::wstring_view(L"%ProgramFiles%\\FS25\0", 21));
    key.set(L"Parts", REG_MULTI_SZ, std::wstring_view(L"one\0two\0\0", 9));
    const auto entries = platform::uninstall_entries();
    const auto ours = std::find_if(entries.begin(), entries.end(), [](const platform::UninstallEntry& e) {
        return e.display_name == "Farming Simulator 25 \xc3\xa4";
    });
    ASSERT_NE(ours, entries.end());
    // The variable in a REG_EXPAND_SZ value is handed on as written and not expanded.
    EXPECT_EQ(ours->install_location, "%ProgramFiles%\\FS25");
    const std::string subkey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VrnMapManagerTest";
    // The strings of a REG_MULTI_SZ value are joined by line breaks, without one for the closing
    // nulls.
    EXPECT_EQ(platform::registry_text(platform::RegistryRoot::current_user, subkey, "Parts"), "one\ntwo");
    EXPECT_EQ(platform::registry_text(platform::RegistryRoot::current_user, subkey, "Missing"), std::nullopt);
    EXPECT_EQ(platform::registry_text(platform::RegistryRoot::local_machine, subkey + "Gone", "DisplayName"),
              std::nullopt);
}

TEST(WindowsSockets, AConnectionIsAcceptedReadAndWrittenAndTheWakerWakesTheWait) {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // bound_port tells which one it was.
    const int listener = platform::listen_on_loopback(0);
    ASSERT_GE(listener, 0);
    const int port = platform::bound_port(listener);
    ASSERT_GT(port, 0);
    EXPECT_LT(platform::listen_on_loopback(port), 0) << "a second listener must not share the port";

    // The client side uses plain Winsock calls and does not start Winsock itself, so that must
    // have happened by now.
    const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection from the listener's backlog, so connect returns before
    // accept_connection is called and one thread can play both sides.
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    platform::Watch watch{listener};
    ASSERT_TRUE(platform::wait_readable(std::span(&watch, 1), 5000ms));
    const int connection = platform::accept_connection(listener);
    ASSERT_GE(connection, 0);

    char buffer[16] = {};
    // The accepted connection must not block: a blocking read would hang here, since the client
    // sends only afterwards.
    EXPECT_EQ(platform::read_some(connection, buffer), -1) << "nothing has arrived yet";
    ASSERT_EQ(::send(client, "GET /", 5, 0), 5);
    platform::Watch readable{connection};
    ASSERT_TRUE(platform::wait_readable(std::span(&readable, 1), 5000ms));
    EXPECT_EQ(platform::read_some(connection, buffer), 5);
    EXPECT_TRUE(platform::write_all(connection, "HTTP/1.1 200", 1000ms));
    // 12 is the length of "HTTP/1.1 200", so the whole text has arrived.
    EXPECT_EQ(::recv(client, buffer, sizeof buffer, 0), 12);
    EXPECT_FALSE(platform::peer_closed(connection));
    ::closesocket(client);
    // The close reaches the other end a little later, so it is polled for up to about a second.
    for (int i = 0; i < 100 && !platform::peer_closed(connection); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(platform::peer_closed(connection));

    platform::Waker waker;
    ASSERT_GE(waker.socket(), 0);
    // The thread is joined before the wait begins, so the wake-up has to be kept until someone
    // waits for it.
    std::thread([&waker] { waker.wake(); }).join();
    platform::Watch woken{waker.socket()};
    ASSERT_TRUE(platform::wait_readable(std::span(&woken, 1), 5000ms));
    EXPECT_TRUE(woken.readable);
    waker.drain();
    // Reset by hand so that a flag left from the first wait cannot pass for a new wake-up.
    woken.readable = false;
    // A wait that runs out of time is still a success; the flag alone tells whether something was
    // ready. With 0 ms it only looks and returns.
    ASSERT_TRUE(platform::wait_readable(std::span(&woken, 1), 0ms));
    EXPECT_FALSE(woken.readable) << "drained";
    platform::close_socket(connection);
    platform::close_socket(listener);
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
