#pragma once
// Small questions every run of the layer converter asks: whether it is there to run, and whether a
// run did what it had to.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/files.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

inline bool converter_ready(const std::filesystem::path& converter) {
    return !converter.empty() && path_is_regular_file(converter);
}

// A converter run that exited with success and left the file it had to write.
inline bool tool_wrote(const ToolOutput& out, const std::filesystem::path& written) {
    return out.ok && path_is_regular_file(written);
}

// The converter's output as the user is shown it.
inline std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

}  // namespace vrn
