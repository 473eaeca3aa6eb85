/*
 * Sets a file's write time from milliseconds since 1970, with the Windows API there and
 * std::filesystem elsewhere.
 */
#include "support/system/filetimes.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>

namespace vrn::test {

void set_write_time(const std::filesystem::path& file, std::chrono::milliseconds since_1970) {
#ifdef _WIN32
    // Ticks of 100 ns since 1601.
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    // A millisecond is 10000 ticks, so 1000 ms gives 116444736010000000; a time before 1970 is
    // negative and just lowers the sum.
    const auto ticks = static_cast<std::uint64_t>(since_1970.count() * 10000 + ticks_1601_to_1970);
    FILETIME when{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    // The backup flag lets the call open a folder as well as a file.
    HANDLE handle =
        ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file;
    // The result is kept so that the handle is closed before a failed assertion returns from the
    // function.
    const bool set = ::SetFileTime(handle, nullptr, nullptr, &when) != 0;
    ::CloseHandle(handle);
    ASSERT_TRUE(set) << file;
#else
    const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(since_1970);
    // This overload throws when the time cannot be set.
    std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(sys));
#endif
}

}  // namespace vrn::test
