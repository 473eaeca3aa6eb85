// Zip archives: the reader opens a path, so each input is written to one temporary file made
// once per run. Every entry is listed, looked up by name and read (decompressed and checked).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/formats/zipread.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

constexpr std::size_t kMaxEntries = 64;
// The program reads map files of many megabytes; a few kilobytes of deflate can claim that much,
// so the fuzzer reads with a smaller limit.
constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 20;

// The temporary file, removed when the run ends normally.
struct ScratchFile {
    std::filesystem::path path;
    ScratchFile() {
        std::string name = (std::filesystem::temp_directory_path() / "vrn-fuzz-zip-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        require(fd >= 0, "cannot create the temporary file");
        ::close(fd);
        path = name;
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& scratch_path(std::string_view bytes) {
    static const ScratchFile file;
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(out.good(), "cannot write the temporary file");
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& path = scratch_path(fuzz::as_text(data, size));
    auto zip = open_zip(path);
    if (!zip) return 0;
    const std::size_t count = std::min(zip->entry_count(), kMaxEntries);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = zip->entry_name(i);
        const auto found = zip->find(name);
        require(found && *found <= i, "an entry is not found by its own name");
        auto stat = zip->stat(i);
        auto bytes = zip->read(i, kReadLimit);
        if (bytes) require(stat && bytes->size() == stat->size, "an entry reads to another size than it declares");
    }
    auto names = zip_entry_names(path);
    require(names && names->size() == zip->entry_count(), "listing the names disagrees with the open archive");
    if (count > 0) (void)read_zip_entry(path, zip->entry_name(0), kReadLimit);
    return 0;
}
