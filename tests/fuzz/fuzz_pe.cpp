// Windows executables: the version reader over an image in memory, and the reader of a file on
// disk, which reads only the headers and resource parts it needs; both must read one version.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/formats/peversion.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

// One file per process, written again for every input and removed when the process ends.
struct PeFuzzFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vrn_fuzz_pe_" + std::to_string(::getpid()) + ".exe");
    ~PeFuzzFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const std::filesystem::path& pe_fuzz_file() {
    static const PeFuzzFile file;
    return file.path;
}

bool write_pe_fuzz_file(const std::uint8_t* data, std::size_t size) {
    // An ofstream takes the path as it is (UTF-16 on Windows, where fopen would want the ANSI page).
    std::ofstream file(pe_fuzz_file(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    return !file.fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto from_memory = pe_image_version(fuzz::as_text(data, size));
    if (!write_pe_fuzz_file(data, size)) return 0;
    const auto from_file = pe_file_version(pe_fuzz_file());
    require(from_memory == from_file, "the file reader and the image reader read different versions");
    return 0;
}
