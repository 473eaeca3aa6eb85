#pragma once
// What tells one state of a file from another without reading it: its length and when it was last
// written. A cache keeps the stamp of what it read and reads again when the stamp differs.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vrn {

struct FileStamp {
    std::uint64_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
};

// None when the file cannot be asked about.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace vrn
