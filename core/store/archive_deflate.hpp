#pragma once
// Changed files deflated ahead of their turn. While a commit copies the unchanged entries, a few
// threads deflate the changed files side by side, each taking the next file in the order the zip
// takes them; libzip then takes each file's deflated bytes as they stand. The zlib settings are those libzip's own
// deflate uses, so the zip holds the bytes it always held.

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct DeflateAhead;

// Stops the thread (a file not yet deflated is left) and waits for it.
struct DeflateAheadEnd {
    void operator()(DeflateAhead* ahead) const;
};
using DeflateAheadPtr = std::unique_ptr<DeflateAhead, DeflateAheadEnd>;

// Starts deflating `files` at `level` on a few threads. Without any (`on_a_thread` false, or no thread
// to be had) each file is deflated as libzip reads it.
DeflateAheadPtr deflate_ahead(std::vector<std::filesystem::path> files, int level, bool on_a_thread = true);

// libzip's source of the deflated bytes of file `index` (null with the archive's error set). Its
// entry must be set to deflate at the same level, so that libzip writes the bytes as they are.
zip_source_t* deflated_source(zip_t* archive, DeflateAhead& ahead, std::size_t index);

// Why the file could not be read, once libzip has met that failure; null before and without one.
const CoreError* read_failure(const DeflateAhead& ahead, std::size_t index);

}  // namespace vrn
