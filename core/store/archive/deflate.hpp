#pragma once
// Changed files deflated ahead of their turn. While a commit copies the unchanged entries, a few
// threads deflate the changed files in pieces of 1 MiB side by side, taking the pieces in the order
// the zip takes them; libzip then takes each file's deflated bytes as they stand. Each piece is
// primed with the 32 KiB before it and ends on a byte boundary, so that the pieces joined are one
// deflate stream, with libzip's own zlib settings; a large file takes about as long as a small one
// times the pieces over the threads. The bytes depend on the file alone, not on the threads.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct DeflateAhead;

// Stops the threads (pieces not yet deflated are left) and waits for them.
struct DeflateAheadEnd {
    void operator()(DeflateAhead* ahead) const;
};
using DeflateAheadPtr = std::unique_ptr<DeflateAhead, DeflateAheadEnd>;

// Starts deflating `files` at `level` on a few threads, taking each file's size now: a file that
// then changes size fails as it is read. Without any thread (`on_a_thread` false, or none to be
// had) each piece is deflated as libzip reads it. `taken`, when given, is told the bytes of the
// file each piece stands for as libzip takes it, on libzip's thread.
using PieceTaken = std::function<void(std::uint64_t)>;
DeflateAheadPtr deflate_ahead(std::vector<std::filesystem::path> files, int level, bool on_a_thread = true,
                              PieceTaken taken = {});

// libzip's source of the deflated bytes of file `index` (null with the archive's error set). Its
// entry must be set to deflate at the same level, so that libzip writes the bytes as they are.
zip_source_t* deflated_source(zip_t* archive, DeflateAhead& ahead, std::size_t index);

// What libzip took of file `index`, once it has taken all of it: the CRC and size of the file and
// the size of its deflated bytes. Every piece was inflated again as it was made and gave back its
// bytes, so these stand for a deflate stream that was checked whole.
struct DeflatedSums {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
};
std::optional<DeflatedSums> deflated_sums(const DeflateAhead& ahead, std::size_t index);

// Why the file could not be read, once libzip has met that failure; null before and without one.
const CoreError* read_failure(const DeflateAhead& ahead, std::size_t index);

}  // namespace vrn
