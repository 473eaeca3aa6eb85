// The Windows program files as Windows starts them: a windowed program and a console converter,
// both carrying the program's version, and where the windowed program's output goes.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <charconv>
#include <filesystem>
#include <string>

#include "app/shell/startup.hpp"
#include "core/base/pathtext.hpp"
#include "core/formats/peversion.hpp"
#include "platform/folders.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/converter.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kWindowed = 2;  // IMAGE_SUBSYSTEM_WINDOWS_GUI
constexpr std::uint16_t kConsole = 3;   // IMAGE_SUBSYSTEM_WINDOWS_CUI

PeFileVersion version_of_the_program() {
    PeFileVersion parts{};
    std::string_view text = app_version;
    for (std::uint16_t& part : parts) {
        if (text.empty()) break;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
        EXPECT_EQ(ec, std::errc());
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.starts_with('.')) text.remove_prefix(1);
    }
    return parts;
}

// Starts the program as Explorer or a console's command line starts a windowed program: with no
// standard handles of its own. Waits until it has ended and gives its exit code.
DWORD run_program(const std::wstring& args) {
    const fs::path exe(VRN_APP_EXE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + exe.native() + L"\" " + args;
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "the program did not start: " << ::GetLastError();
        return 255;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

// A console of the test's own for its length, as a console window's command line has; the test's
// own output stays where it was.
class OwnConsole {
public:
    OwnConsole() {
        ::FreeConsole();
        EXPECT_TRUE(::AllocConsole());
    }
    ~OwnConsole() {
        ::FreeConsole();
        ::SetStdHandle(STD_INPUT_HANDLE, in_);
        ::SetStdHandle(STD_OUTPUT_HANDLE, out_);
        ::SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    // Everything on the console's screen so far, a line a row.
    std::string text() const {
        const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string all;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info)) return all;
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            ::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
            std::string line = path_utf8(fs::path(row.substr(0, read)));
            line.erase(line.find_last_not_of(' ') + 1);
            all += line + "\n";
        }
        ::CloseHandle(screen);
        return all;
    }

private:
    HANDLE in_ = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err_ = ::GetStdHandle(STD_ERROR_HANDLE);
};

struct OutputCase {
    const wchar_t* args;
    DWORD exit_code;
    std::string says;
};

std::vector<OutputCase> output_cases() {
    return {{L"--version", 0, std::string(product_name) + " " + std::string(app_version)},
            {L"--no-such-option", 2, "usage: vrn-map-manager [--port N] [--no-window] [--version]"}};
}

TEST(WindowsProgramFiles, TheProgramIsWindowedAndTheConverterAConsoleProgram) {
    EXPECT_EQ(pe_file_subsystem(fs::path(VRN_APP_EXE)), kWindowed);
    EXPECT_EQ(pe_file_subsystem(test::built_converter()), kConsole);
}

TEST(WindowsProgramFiles, BothCarryTheProgramsVersion) {
    EXPECT_EQ(pe_file_version(fs::path(VRN_APP_EXE)), version_of_the_program());
    EXPECT_EQ(pe_file_version(test::built_converter()), version_of_the_program());
}

TEST(WindowsProgramOutput, StartedFromAConsoleItPrintsThere) {
    const OwnConsole console;
    for (const OutputCase& c : output_cases()) {
        EXPECT_EQ(run_program(c.args), c.exit_code) << c.says;
        EXPECT_NE(console.text().find(c.says), std::string::npos) << c.says << "\n" << console.text();
    }
}

TEST(WindowsProgramOutput, StartedWithoutAConsoleItWritesToItsLogFile) {
    test::TempDir dir;
    const test::ScopedEnv local("LOCALAPPDATA", path_utf8(dir.path()));
    ::FreeConsole();
    const fs::path log = dir / std::string(platform::app_identifier) / "vrn-map-manager.log";
    for (const OutputCase& c : output_cases()) {
        EXPECT_EQ(run_program(c.args), c.exit_code) << c.says;
        // Each start adds to the log.
        EXPECT_NE(test::read_bytes(log).find(c.says), std::string::npos) << c.says << "\n" << test::read_bytes(log);
    }
}

}  // namespace
}  // namespace vrn
#endif
