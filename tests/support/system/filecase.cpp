/*
 * Writes a file with a lower-case name into a temporary folder and asks for it in upper case, once
 * per process.
 */
#include "support/system/filecase.hpp"

#include <filesystem>
#include <system_error>

#include "support/system/tempdir.hpp"

namespace vrn::test {

bool file_names_ignore_case() {
    static const bool ignored = [] {
        const TempDir dir;
        dir.write("letter-case-probe", "");
        std::error_code ec;
        return std::filesystem::exists(dir / "LETTER-CASE-PROBE", ec);
    }();
    return ignored;
}

}  // namespace vrn::test
