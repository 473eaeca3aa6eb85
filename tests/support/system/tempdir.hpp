#pragma once
// A temporary folder for one test, removed with everything in it when the test ends, what the test
// put beside it in its parent folder included.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/pathtext.hpp"

namespace vrn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `rel` is UTF-8, as every name in the tests.
    std::filesystem::path operator/(std::string_view rel) const { return path_ / utf8_path(rel); }

    // Writes a file below the folder (parent folders created) and returns its path.
    std::filesystem::path write(std::string_view rel, std::string_view bytes) const;
    // Reads a file below the folder whole; empty when missing.
    std::string read(std::string_view rel) const;

private:
    std::filesystem::path outer_;
    std::filesystem::path path_;
};

// Writes bytes to a path, creating parent folders. Test fixtures only: plain, not atomic.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

}  // namespace vrn::test
