// How the program's text reaches where its output goes: a file or a pipe gets the UTF-8 bytes as
// they are; a Windows console shows the text as it is whatever its code page, where the bytes
// written as they are would be read in the code page ("Ω" as "╬⌐" in code page 437).

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace vrn {
namespace {

constexpr std::string_view sample = "Z:\\Users\\Ωmega\\Åsa map";

TEST(ConsoleText, AFileGetsTheBytesAsTheyAre) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_NE(file, nullptr);
    platform::write_text(file.get(), sample);
    platform::write_line(file.get(), " and more");
    std::rewind(file.get());
    std::string read(256, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), file.get()));
    EXPECT_EQ(read, std::string(sample) + " and more\n");
}

#ifdef _WIN32

// A console of the test's own in code page 437, written as the program's output is pointed at its
// console (CONOUT$ for reading and writing: a console's mode is read through the handle), and its
// screen read back through a handle of its own. The test's standard handles (the pipes ctest reads)
// are given back afterwards.
class OwnConsole {
public:
    OwnConsole() {
        for (int i = 0; i < 3; ++i) saved_[i] = ::GetStdHandle(which_[i]);
        ::FreeConsole();
        if (!::AllocConsole()) return;
        ::SetConsoleOutputCP(437);
        const int fd = ::_wopen(L"CONOUT$", _O_RDWR);
        if (fd >= 0) stream_ = ::_fdopen(fd, "w");
        if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
        screen_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    }
    ~OwnConsole() {
        if (stream_ != nullptr) std::fclose(stream_);
        if (screen_ != INVALID_HANDLE_VALUE) ::CloseHandle(screen_);
        ::FreeConsole();
        for (int i = 0; i < 3; ++i) ::SetStdHandle(which_[i], saved_[i]);
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    std::FILE* stream() const { return stream_; }

    // The text from the start of the line the cursor stands on, as far as `length`.
    std::wstring line_at_cursor(std::size_t length) const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!::GetConsoleScreenBufferInfo(screen_, &info)) return L"(no screen buffer)";
        std::wstring text(length, L'\0');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen_, text.data(), static_cast<DWORD>(length), {0, info.dwCursorPosition.Y},
                                      &read);
        text.resize(read);
        return text;
    }

private:
    static constexpr DWORD which_[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved_[3] = {};
    std::FILE* stream_ = nullptr;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST(ConsoleText, AConsoleOfCodePage437ShowsTextOutsideItAsItIs) {
    OwnConsole console;
    ASSERT_NE(console.stream(), nullptr) << "no console could be made";
    const std::wstring expected = L"Z:\\Users\\\u03A9mega\\\u00C5sa map";
    platform::write_text(console.stream(), sample);
    EXPECT_EQ(console.line_at_cursor(expected.size()), expected);
    platform::write_line(console.stream(), "");
    // A line after a line starts where a line starts.
    platform::write_text(console.stream(), sample);
    EXPECT_EQ(console.line_at_cursor(expected.size()), expected);
}

#endif

}  // namespace
}  // namespace vrn
