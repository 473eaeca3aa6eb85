#pragma once
// File writes that must survive a crash: the bytes go to a temporary file beside the target,
// are flushed to disk and renamed over the target in one step.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vrn::platform {

// Writes the whole file atomically. The target keeps its permission bits when it existed.
std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vrn::platform
