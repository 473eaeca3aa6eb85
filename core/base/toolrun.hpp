#pragma once
// Running an external tool (the GRLE converter) out of sight and collecting what it printed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

// The prepared command: the program, its arguments and, when set, the folder it runs in.
struct ToolCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
    // Added to the environment the tool inherits.
    std::vector<std::pair<std::string, std::string>> env = {};
};

struct ToolOutput {
    bool ok = false;   // the tool exited with code 0
    std::string text;  // standard output then standard error, each as lossy UTF-8, nothing between
};

// Runs the tool with empty standard input and waits for it. A non-zero exit is no failure
// (`ok` is false). Fails when the tool cannot be started ("Could not start {tool}: {error}"),
// or when it runs longer than `limit`: callers hold the work lock, so a hung tool must not
// block every other command; it is then stopped together with anything it started.
Result<ToolOutput> run_tool(const ToolCommand& command, std::string_view tool_name,
                            std::chrono::seconds limit = std::chrono::minutes(10));

// The GRLE converter's name as its runs report it.
inline constexpr std::string_view kConverterName = "grleconvert";

// Runs the GRLE converter from `input` to `output`, its options after them. The paths reach it as
// UTF-8, whatever code page the system would give them.
Result<ToolOutput> run_converter(const std::filesystem::path& converter, const std::filesystem::path& input,
                                 const std::filesystem::path& output, std::vector<std::string> options = {});

// Set to "1" in the converter's environment when the caller reads the output back at once and
// removes it: such scratch need not be flushed to the disk, as an output kept as a result is.
inline constexpr std::string_view kConverterScratchEnv = "VRN_GRLECONVERT_SCRATCH";

// run_converter for scratch: an output the caller reads back at once and removes.
Result<ToolOutput> run_converter_to_scratch(const std::filesystem::path& converter, const std::filesystem::path& input,
                                            const std::filesystem::path& output, std::vector<std::string> options = {});

}  // namespace vrn
