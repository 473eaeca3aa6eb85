#pragma once
// Setting a file's write time to the millisecond, on Windows too (std::filesystem sets whole
// seconds there and fails before 1970).

#include <chrono>
#include <filesystem>

namespace vrn::test {

// Sets the file's last write time; a failure stops the test.
void set_write_time(const std::filesystem::path& file, std::chrono::milliseconds since_1970);

}  // namespace vrn::test
