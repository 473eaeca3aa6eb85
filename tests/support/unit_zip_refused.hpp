#pragma once
// File operations under which writing one zip fails, for commits that must roll back.

#include <filesystem>

#include "core/base/fileops.hpp"

namespace vrn::test {

// The real file operations, except that renaming or copying onto `zip` fails with an I/O error.
FileOps zip_refused(const std::filesystem::path& zip);

}  // namespace vrn::test
