#pragma once
// Opening a file that the user or a map names for reading, so that what stands at the name can
// never stall the program: only a regular file is opened for reading.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vrn::platform {

// A file opened for binary reading, with what its handle said about it before the first read.
struct OpenedForRead {
    std::FILE* file = nullptr;  // owned by the caller; null on failure
    std::uint64_t size = 0;     // the size it had when opened
    bool not_regular = false;   // something stands at the name, but no regular file (links followed)
    std::error_code error;      // why it could not be opened, when it is not `not_regular`
};

// Opens a regular file (links followed) for binary reading. A FIFO, device, socket or folder is
// refused at once (`not_regular`): the name is opened without waiting for a writer, asked what it
// is through its handle, and closed again before anything could block on it.
OpenedForRead open_regular_for_read(const std::filesystem::path& path);

}  // namespace vrn::platform
