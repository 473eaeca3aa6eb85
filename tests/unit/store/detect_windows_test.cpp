// Detection on Windows against the registry itself: uninstall entries written by the test into the
// machine's and the user's keys (the 32-bit programs' WOW6432Node twin too), read back through the
// system's detection inputs, with the editors' versions read from their program files.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/pathtext.hpp"
#include "core/store/detect.hpp"
#include "core/store/editordetect.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* uninstall_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The 32-bit view is named by its literal path, so the create call needs no view flag such as
// KEY_WOW64_32KEY.
constexpr const wchar_t* uninstall_key_32 = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Uninstall subkeys written for one test and deleted after it.
class UninstallEntries {
public:
    UninstallEntries() = default;
    // A copy would hold the same key list, and the first of the two to be destroyed would delete
    // entries the other still needs.
    UninstallEntries(const UninstallEntries&) = delete;
    UninstallEntries& operator=(const UninstallEntries&) = delete;
    ~UninstallEntries() {
        // This also runs when a fatal assertion leaves the test early. The subkey goes with its
        // values, and a failed deletion is ignored.
        for (const auto& [root, key] : written_) ::RegDeleteTreeW(root, key.c_str());
    }
    void add(HKEY root, const wchar_t* parent, const std::wstring& subkey, const std::wstring& name,
             const std::wstring& location) {
        const std::wstring key = std::wstring(parent) + L"\\" + subkey;
        HKEY opened = nullptr;
        // An existing subkey is opened rather than refused, and is then deleted at the end like a
        // new one, so test names must not match real entries. Writing under HKEY_LOCAL_MACHINE
        // normally needs an elevated process.
        ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        // Noted only once the key exists, so the destructor deletes nothing that add() did not
        // open.
        written_.emplace_back(root, key);
        set_text(opened, L"DisplayName", name);
        set_text(opened, L"InstallLocation", location);
        ::RegCloseKey(opened);
    }

private:
    // The registry counts REG_SZ data in bytes with the terminating null: "abc" is stored as (3 +
    // 1) * 2 = 8 bytes.
    static void set_text(HKEY key, const wchar_t* value, const std::wstring& text) {
        ::RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    std::vector<std::pair<HKEY, std::wstring>> written_;
};

// Compares exact UTF-8 text, so a leftover quote, a trailing backslash or other letter case counts
// as not found.
bool lists(const std::vector<std::string>& texts, const fs::path& path) {
    return std::find(texts.begin(), texts.end(), path_utf8(path)) != texts.end();
}

TEST(WindowsDetection, TheGameIsFoundThroughTheUsersUninstallEntryQuotedWithATrailingBackslash) {
    test::TempDir dir;
    const fs::path game = dir.path() / fs::path(u8"Spiele Ö") / "Farming Simulator 2025";
    fs::create_directories(game / "data");
    test::write_bytes(game / "FarmingSimulator2025.exe", "MZ");
    UninstallEntries entries;
    entries.add(HKEY_CURRENT_USER, uninstall_key, L"VrnDetectTestGame", L"Farming Simulator 25",
                L"\"" + game.wstring() + L"\\\"");

    // The real registry may hold further games, so the test looks for its own folder instead of
    // comparing the whole list.
    const DetectedPaths found = detect_installs();
    EXPECT_TRUE(lists(found.game_dirs, game));
}

TEST(WindowsDetection, EditorsOfBothViewsAreFoundAndTheNewestByItsProgramFileIsChosen) {
    test::TempDir dir;
    // As text "10.0.3" sorts after "10.0.11", so only a numeric comparison picks the right editor.
    const fs::path older = test::write_pe(dir.path() / "GE 10.0.3" / "editor.exe", {.version = {10, 0, 3, 0}});
    const fs::path newer =
        test::write_pe(dir.path() / "GE 10.0.11" / "x64" / "editor.exe", {.version = {10, 0, 11, 0}});
    UninstallEntries entries;
    entries.add(HKEY_LOCAL_MACHINE, uninstall_key_32, L"VrnDetectTestEditor32", L"GIANTS Editor 10.0.3 (32 bit)",
                (dir / "GE 10.0.3").wstring());
    entries.add(HKEY_CURRENT_USER, uninstall_key, L"VrnDetectTestEditor", L"GIANTS Editor 10.0.11",
                (dir / "GE 10.0.11").wstring());

    const std::vector<fs::path> editors = detect_editors();
    const auto at_older = std::find(editors.begin(), editors.end(), older);
    const auto at_newer = std::find(editors.begin(), editors.end(), newer);
    // Both must be found first, as the order check below means nothing for an end iterator.
    ASSERT_NE(at_older, editors.end());
    ASSERT_NE(at_newer, editors.end());
    EXPECT_LT(at_older, at_newer) << "the machine's keys come before the user's";
    EXPECT_EQ(editor_version(newer), (EditorVersion{10, 0, 11}));
    // Only the newest is kept: 10.0.3 is dropped although it comes earlier in the editors' list.
    EXPECT_EQ(detect_installs().editor_exes, std::vector<std::string>{path_utf8(newer)});
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
