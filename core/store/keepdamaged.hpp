#pragma once
// Keeping a damaged data file (the library, the settings) before a save replaces it, so that what
// the user had is never lost to a file we could not read.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

// Whether a file's bytes read as what the file is meant to hold.
using ReadableCheck = std::function<bool(std::string_view bytes)>;

// When something stands at `file` that `readable` refuses, or that cannot be read at all, it is
// renamed to "<file name>.bad-<UTC stamp>" beside it ("-2", "-3", ... added while that name is
// taken), and the new path is returned; none when nothing needed keeping. When the rename fails
// the error says so, and the caller must not write over the file.
Result<std::optional<std::filesystem::path>> keep_damaged_file(const std::filesystem::path& file,
                                                               const ReadableCheck& readable);

}  // namespace vrn
