#pragma once
// File operations for the layer tests: the n-th write of a map file fails (a backup's
// manifest.json is written through the same table and never counts), or nothing can be
// written at all.

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/base/fileops.hpp"

namespace vrn::test {

// Counting from 0.
inline FileOps failing_map_write(int failing) {
    FileOps ops = real_file_ops();
    auto seen = std::make_shared<int>(0);
    ops.write_file = [seen, failing, real = ops.write_file](const std::filesystem::path& path, std::string_view bytes) {
        if (path.filename() != "manifest.json" && (*seen)++ == failing)
            return std::make_error_code(std::errc::no_space_on_device);
        return real(path, bytes);
    };
    return ops;
}

inline FileOps failing_everything() {
    const auto refused = [] { return std::make_error_code(std::errc::read_only_file_system); };
    FileOps ops;
    ops.rename = [=](const std::filesystem::path&, const std::filesystem::path&) { return refused(); };
    ops.copy_file = [=](const std::filesystem::path&, const std::filesystem::path&) { return refused(); };
    ops.remove = [=](const std::filesystem::path&) { return refused(); };
    ops.remove_all = [=](const std::filesystem::path&) { return refused(); };
    ops.create_directories = [=](const std::filesystem::path&) { return refused(); };
    ops.write_file = [=](const std::filesystem::path&, std::string_view) { return refused(); };
    ops.sync_tree = [=](const std::filesystem::path&) { return refused(); };
    return ops;
}

}  // namespace vrn::test
