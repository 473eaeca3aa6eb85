/*
 * Turns paths into UTF-8 text for comparing in tests and finds the user's local data folder on
 * Windows.
 */
#include "support/system/hostpaths.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

#include <algorithm>

#include "core/base/pathtext.hpp"

namespace vrn::test {

std::string slashed_text(std::string text) {
    // Each backslash is replaced, on Linux too, where it can be part of a name.
    std::ranges::replace(text, '\\', '/');
    return text;
}

std::string slashed(const std::filesystem::path& path) { return slashed_text(path_utf8(path)); }

std::string host_joined(const std::filesystem::path& folder, std::string_view name) {
    // The join uses the host's separator: "maps" and "a.xml" give "maps\a.xml" on Windows.
    return path_utf8(folder / utf8_path(name));
}

std::optional<std::filesystem::path> known_local_data_folder() {
#ifdef _WIN32
    // The system allocates this text, so it is copied into a path and then freed; CoTaskMemFree
    // accepts null, which covers a failed lookup.
    PWSTR text = nullptr;
    std::optional<std::filesystem::path> found;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &text)) &&
        text != nullptr)
        found = std::filesystem::path(text);
    ::CoTaskMemFree(text);
    return found;
#else
    return std::nullopt;
#endif
}

}  // namespace vrn::test
