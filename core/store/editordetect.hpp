#pragma once
// Finding the installed GIANTS Editors, reading an editor's version and picking the newest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/store/detectinputs.hpp"

namespace vrn {

// Most significant number first. std::vector's ordering is the version order: the first differing
// number decides, and a list that begins another is the smaller one.
using EditorVersion = std::vector<std::uint32_t>;

// Every run of digits in the text that reads as an unsigned 32-bit number, in order.
std::vector<std::uint32_t> editor_parse_version_digits(std::string_view text);

// The fixed file version of the executable's version resource, trailing zeros dropped down to
// three numbers. Never fails; empty when the program has no readable version (or only zeros).
EditorVersion editor_version(const std::filesystem::path& exe);

// Every editor.exe found: the package registry's entries, then the install folders of the
// uninstall entries and of "GIANTS Software" in the program folders. Existing files, no repeats.
std::vector<std::filesystem::path> detect_editors();
std::vector<std::filesystem::path> detect_editors(const DetectInputs& inputs);

// The existing file of greatest version among the candidates; the earlier wins a tie.
std::optional<std::filesystem::path> newest_editor(const std::vector<std::filesystem::path>& candidates);

// The editor to run: the configured one (trimmed; ignored when blank) and the detected ones,
// the newest winning; the configured one wins a tie.
std::optional<std::filesystem::path> resolve_editor_exe(std::string_view configured);
std::optional<std::filesystem::path> resolve_editor_exe(std::string_view configured, const DetectInputs& inputs);

}  // namespace vrn
