#pragma once
// Wine as the tests see it: PATH set, for the length of a test, to a folder that holds a
// stand-in "wine" script or to one without it.

#include <filesystem>
#include <optional>
#include <string>

#include "support/system/scopedenv.hpp"

namespace vrn::test {

// The stand-in appends its arguments, one a line, to a file, then runs `then_run` (a program of
// this host) with the arguments after the Windows program's path, or exits 0 without one.
class FakeWine {
public:
    FakeWine(const std::filesystem::path& folder, std::optional<std::filesystem::path> then_run = std::nullopt);
    const std::filesystem::path& program() const { return program_; }
    std::string arguments() const;

private:
    std::filesystem::path program_;
    std::filesystem::path arguments_;
    ScopedEnv path_;
};

// Whether this host starts the Windows program through Wine (Linux) rather than as it is
// (Windows, where the stand-ins above have nothing to stand in for).
bool runs_through_wine(const std::filesystem::path& windows_program);

// PATH set to an empty folder: no Wine anywhere.
class NoWine {
public:
    explicit NoWine(const std::filesystem::path& folder);

private:
    ScopedEnv path_;
};

}  // namespace vrn::test
