/*
 * Reads text values from the Windows registry, either one named value or the name and folder of
 * each program listed for uninstalling. Both paths open keys through OpenKey, which closes them on
 * every return, and read through read_text_value, which leaves decoding to registry_text_value.
 * Keys and values that cannot be read give no text rather than an error.
 */
#include "platform/registry.hpp"

#include <windows.h>

#include "platform/win/text.hpp"

namespace vrn::platform {

namespace {

// A key opened for reading, closed when it goes.
struct OpenKey {
    HKEY key = nullptr;
    OpenKey() = default;
    // A copy would close the same key twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key != nullptr) ::RegCloseKey(key);
    }
};

// Pass an OpenKey that holds nothing yet: the handle is written over without closing an earlier
// one.
bool open_key_for_reading(HKEY parent, const std::wstring& name, REGSAM view, OpenKey& out) {
    return ::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | view, &out.key) == ERROR_SUCCESS;
}

// A value of the key as text; none when it is missing, not a text or cannot be read.
std::optional<std::string> read_text_value(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    // The value may grow between the two calls: asked again until it fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Rounded up to whole UTF-16 units: 7 bytes give 4 units, room for 8 bytes.
        std::u16string data((bytes + 1) / 2, u'\0');
        DWORD got = static_cast<DWORD>(data.size() * 2);
        const LSTATUS status =
            ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (status == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA the call has left the size now needed in got.
            bytes = got;
            continue;
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        // The count is in bytes: 10 become 5 units. A terminating zero stored with the value is
        // still among them.
        data.resize(got / 2);
        return registry_text_value(type, data);
    }
    return std::nullopt;
}

void append_uninstall_entries(HKEY root, const wchar_t* path, std::vector<UninstallEntry>& out) {
    OpenKey uninstall;
    if (!open_key_for_reading(root, path, 0, uninstall)) return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[2048];
        // Set again for each subkey: the call takes the buffer's capacity here and replaces it
        // with the name's length, without the terminator.
        DWORD length = 2048;
        const LSTATUS status = ::RegEnumKeyExW(uninstall.key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        OpenKey entry;
        if (!open_key_for_reading(uninstall.key, std::wstring(name, length), 0, entry)) continue;
        // A subkey lacking either value is still listed, with empty text in its place.
        out.push_back({read_text_value(entry.key, L"DisplayName").value_or(""),
                       read_text_value(entry.key, L"InstallLocation").value_or("")});
    }
}

}  // namespace

// Lists are appended in the order of the calls and duplicates are kept, so a program registered in
// two places appears twice.
std::vector<UninstallEntry> uninstall_entries() {
    // Opened in the program's own view; the WOW6432Node twin is the 32-bit programs' view.
    std::vector<UninstallEntry> entries;
    append_uninstall_entries(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", entries);
    append_uninstall_entries(HKEY_LOCAL_MACHINE,
                             L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", entries);
    append_uninstall_entries(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", entries);
    return entries;
}

// An empty value_name reads the key's default value.
std::optional<std::string> registry_text(RegistryRoot root, std::string_view key, std::string_view value_name,
                                         RegistryView view) {
    const HKEY parent = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // With 0 the key is opened in the program's own view.
    const REGSAM sam = view == RegistryView::bits64   ? KEY_WOW64_64KEY
                       : view == RegistryView::bits32 ? KEY_WOW64_32KEY
                                                      : 0;
    OpenKey opened;
    if (!open_key_for_reading(parent, win::to_utf16(key), sam, opened)) return std::nullopt;
    const std::wstring name = win::to_utf16(value_name);
    return read_text_value(opened.key, name.c_str());
}

}  // namespace vrn::platform
