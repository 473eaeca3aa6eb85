#pragma once
// Counts, for as long as the object lives, the folder questions that reach the disk through the
// file-operation table: the listings of each folder, the questions about each path (what is there,
// its status, size or time) and the resolutions through links. What an open read scope answers
// from memory does not reach the disk and is not counted. The calls may come from several threads.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/fileops.hpp"

namespace vrn::test {

class CountingFileOps {
public:
    CountingFileOps();
    CountingFileOps(const CountingFileOps&) = delete;
    CountingFileOps& operator=(const CountingFileOps&) = delete;

    struct Counts {
        std::map<std::string, std::size_t> listings;  // by the folder's normalised path
        std::map<std::string, std::size_t> stats;     // by the path's normalised path
        std::size_t resolves = 0;
    };
    Counts counts() const;

    struct State {
        mutable std::mutex lock;
        Counts counts;
    };

private:
    std::shared_ptr<State> state_;
    ScopedFileOps scope_;
};

// The normalised path text the counts are kept by.
std::string counted_path(const std::filesystem::path& path);

}  // namespace vrn::test
