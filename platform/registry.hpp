#pragma once
// Read-only access to the registry: the uninstall entries of installed software and single text
// values. Linux has no registry and yields nothing; the Windows build reads the real one.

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

enum class RegistryRoot { current_user, local_machine };
// Which of a 64-bit system's two registry views a key is read in: the program's own, or one of
// them by name (32-bit programs' settings live in the 32-bit view).
enum class RegistryView { own, bits64, bits32 };

// The text of one value (the empty name is the key's default value), as registry_text_value
// reads it; none when the key or the value is missing, unreadable or not a text.
std::optional<std::string> registry_text(RegistryRoot root, std::string_view key, std::string_view value_name,
                                         RegistryView view = RegistryView::own);

// Registry value types that hold text.
inline constexpr std::uint32_t reg_sz = 1;
inline constexpr std::uint32_t reg_expand_sz = 2;
inline constexpr std::uint32_t reg_multi_sz = 7;

// The text of a registry value as UTF-8: a plain or expandable string (variables left as they
// are) or a multi-string whose separating NULs become line breaks. Trailing NULs are dropped and
// invalid UTF-16 becomes U+FFFD. None for any other type.
std::optional<std::string> registry_text_value(std::uint32_t type, std::u16string_view data);

}  // namespace vrn::platform
