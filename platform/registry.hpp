#pragma once
// Read-only access to the registry's uninstall entries of installed software. Linux has no
// registry and yields no entries; a Windows build supplies its own reader behind this header.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::platform {

// One subkey of an uninstall key. A value that is missing or not a text counts as empty.
struct UninstallEntry {
    std::string display_name;
    std::string install_location;
};

// The subkeys of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, then of its
// WOW6432Node twin, then of HKCU's, each in the registry's own order. Keys, subkeys and names
// that cannot be read are passed over.
std::vector<UninstallEntry> uninstall_entries();

// Registry value types that hold text.
inline constexpr std::uint32_t reg_sz = 1;
inline constexpr std::uint32_t reg_expand_sz = 2;
inline constexpr std::uint32_t reg_multi_sz = 7;

// The text of a registry value as UTF-8: a plain or expandable string (variables left as they
// are) or a multi-string whose separating NULs become line breaks. Trailing NULs are dropped and
// invalid UTF-16 becomes U+FFFD. None for any other type.
std::optional<std::string> registry_text_value(std::uint32_t type, std::u16string_view data);

}  // namespace vrn::platform
