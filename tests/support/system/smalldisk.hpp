#pragma once
// A small file system of its own (a tmpfs mount in a temporary folder), for tests that must see a
// disk fill up for real. Mounting needs root on Linux; where it is refused (or on Windows) the
// object holds no mount and says why, for the test to skip with that reason.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/system/tempdir.hpp"

namespace vrn::test {

class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return dir_.path(); }

    // Bytes free on it now.
    std::uint64_t free_bytes() const;
    // Fills it with a file of its own until about `left` bytes stay free (to the page); `release`
    // frees them again.
    void fill_leaving(std::uint64_t left);
    void release();

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace vrn::test
