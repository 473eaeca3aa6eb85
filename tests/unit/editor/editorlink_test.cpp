/*
 * Checks how the editor's settings folder is found and what the app places there to talk to the
 * editor. The lookup takes the version from the program file and the parent folder from an
 * environment function passed in, so the cases use temporary folders and leave the real
 * environment alone. With a known version just a folder of the same digits will do; without one
 * the highest number wins. The marker paths are then written as Lua texts into the helper script,
 * which is checked as text and not run.
 */
#include "core/editor/editorlink.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "support/system/links.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The returned function keeps its own copy of the folder text, so it stays valid when `folder` was
// a temporary such as `dir / "nowhere"`. Any other variable name counts as unset.
EnvLookup local_app_data(const fs::path& folder) {
    return [text = folder.string()](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") return text;
        return std::nullopt;
    };
}

// An editor program with the version resource, or without any when none is given; its folder
// names another version, which never counts.
fs::path editor_exe_of(const TempDir& dir, std::optional<PeFileVersion> version) {
    const fs::path exe = dir / "programs/GIANTS Editor 9.9.9/editor.exe";
    // Plain text has no version resource to read, which leads the lookup to its rule for unknown
    // versions.
    if (!version) return dir.write("programs/GIANTS Editor 9.9.9/editor.exe", "not an executable");
    return test::write_pe(exe, {.version = *version});
}

TEST(EditorSettingsFolder, KnownVersionMatchesOnlyEqualDigits) {
    TempDir dir;
    const fs::path local = dir / "local";
    // For 10.0.3 just the last of these fits. `64bit` written as one word does not disturb the
    // digits, while `64-bit` does, and 10.0.2 is another version.
    for (const char* name : {"GIANTS Editor 64-bit 10.0.3", "GIANTS Editor 10.0.2", "GIANTS Editor 10.0.3 64bit"})
        fs::create_directories(local / name);
    // Its name starts with the right version, but it is a file, and only folders count.
    dir.write("local/GIANTS Editor 10.0.3.txt", "a file named like a folder");

    auto found = editor_settings_folder(editor_exe_of(dir, PeFileVersion{10, 0, 3, 0}), local_app_data(local));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->filename(), "GIANTS Editor 10.0.3 64bit");

    // Updated but never started: the other folders do not stand in for it.
    auto missing = editor_settings_folder(editor_exe_of(dir, PeFileVersion{10, 0, 4, 0}), local_app_data(local));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), editor_settings_not_found_text);
}

TEST(EditorSettingsFolder, SameDigitsTwiceTakesTheFirstListed) {
    TempDir dir;
    const fs::path local = dir / "local";
    fs::create_directories(local / "GIANTS Editor 10.0.3");
    fs::create_directories(local / "GIANTS Editor 64bit 10.0.3");
    fs::path first_listed;
    // The order in which a folder is listed is not specified, so the expected name is read from
    // the same kind of listing and not written down. The folder must stay unchanged between this
    // loop and the lookup.
    for (const auto& entry : fs::directory_iterator(local)) {
        first_listed = entry.path();
        break;
    }
    auto found = editor_settings_folder(editor_exe_of(dir, PeFileVersion{10, 0, 3, 0}), local_app_data(local));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, first_listed);
}

TEST(EditorSettingsFolder, UnknownVersionTakesTheNewestByNumbers) {
    TempDir dir;
    const fs::path local = dir / "local";
    // Compared as text, 9.0.1 would beat 10.0.0; compared as numbers it loses. The shorter `10`
    // loses to `10.0.0` as well, and `giants editor 11.0.0` is left out despite its higher number
    // because the prefix must match in case.
    for (const char* name : {"GIANTS Editor 9.0.1", "GIANTS Editor 10.0.0", "GIANTS Editor 10", "giants editor 11.0.0"})
        fs::create_directories(local / name);
    auto found = editor_settings_folder(editor_exe_of(dir, std::nullopt), local_app_data(local));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->filename(), "GIANTS Editor 10.0.0");
}

// Three failures are kept apart: the variable is unset, its folder cannot be listed, or the folder
// holds no settings. The program file has no version here, so a missing match of digits cannot be
// the cause.
TEST(EditorSettingsFolder, FailuresSayWhatIsMissing) {
    TempDir dir;
    const fs::path exe = editor_exe_of(dir, std::nullopt);

    auto unset = editor_settings_folder(exe, [](std::string_view) { return std::optional<std::string>(); });
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().message(), "LOCALAPPDATA is not set.");

    auto unlisted = editor_settings_folder(exe, local_app_data(dir / "nowhere"));
    ASSERT_FALSE(unlisted);
    // A folder that cannot be listed is an input/output error that carries its path, unlike the
    // empty folder below, which gives the general not-found text.
    EXPECT_EQ(unlisted.error().kind, CoreError::Kind::Io);
    EXPECT_EQ(unlisted.error().text, path_display(dir / "nowhere"));

    fs::create_directories(dir / "empty");
    auto none = editor_settings_folder(exe, local_app_data(dir / "empty"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), editor_settings_not_found_text);
}

TEST(IsEditorSettingsFolder, FolderFirstThenExactPrefix) {
    TempDir dir;
    fs::create_directories(dir / "GIANTS Editor");
    fs::create_directories(dir / "GIANTS editor 10");
    // The leading space shows that the prefix is compared from the very first character, without
    // trimming.
    fs::create_directories(dir / " GIANTS Editor 10");
    dir.write("GIANTS Editor 10 file", "x");
    // A link that leads to a folder counts as one. The second link points to nothing and is
    // refused although its name fits.
    VRN_LINK_OR_SKIP(dir / "GIANTS Editor", dir / "GIANTS Editor link");
    VRN_LINK_OR_SKIP(dir / "gone", dir / "GIANTS Editor broken");

    const std::map<std::string, bool> cases = {
        {"GIANTS Editor", true},          {"GIANTS editor 10", false},  {" GIANTS Editor 10", false},
        {"GIANTS Editor 10 file", false}, {"GIANTS Editor link", true}, {"GIANTS Editor broken", false},
        {"GIANTS Editor missing", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_editor_settings_folder(dir / name), expected) << name;
}

TEST(LuaPathLiteral, SlashesAndEscapedQuotes) {
    EXPECT_EQ(lua_path_literal(R"(C:\Users\me\AppData\ge_job.txt)"), R"("C:/Users/me/AppData/ge_job.txt")");
    // Slashes have to be turned before quotes are escaped. In the other order the backslash added
    // in front of a quote would itself become a slash and the Lua text would end early.
    EXPECT_EQ(lua_path_literal(R"(C:\odd "name"\x.txt)"), R"("C:/odd \"name\"/x.txt")");
    EXPECT_EQ(lua_path_literal("/plain/path"), R"("/plain/path")");
}

// The full names are written out because the app and the script meet only through these files, so
// both sides must agree on them.
TEST(EditorMarkers, SixFilesInTheFolder) {
    const EditorMarkers m = editor_marker_paths("/data/editor");
    EXPECT_EQ(m.job, fs::path("/data/editor/ge_job.txt"));
    EXPECT_EQ(m.opened, fs::path("/data/editor/ge_opened.txt"));
    EXPECT_EQ(m.saved, fs::path("/data/editor/ge_saved.txt"));
    EXPECT_EQ(m.close, fs::path("/data/editor/ge_close.txt"));
    EXPECT_EQ(m.closing, fs::path("/data/editor/ge_closing.txt"));
    EXPECT_EQ(m.editor_xml, fs::path("/data/editor/ge_editor.xml"));
}

TEST(EditorScriptText, HeaderConstantsAndGuardedCalls) {
    const std::string text = editor_script_text(editor_marker_paths(R"(C:\data\editor)"));
    // The head is compared word for word, up to the five path constants. The folder was given with
    // backslashes, and the constants must hold forward slashes, which need no escaping in Lua.
    EXPECT_TRUE(
        text.starts_with("-- Author: VRN Map Manager\n-- Name: zzVrnMapManagerCacheRefresh\n"
                         "-- Namespace: local\n-- Description: Tells VRN Map Manager when a map has finished "
                         "loading or saving, and closes the editor when the app asks. Does nothing unless the "
                         "app is running a save.\n-- Icon:\n-- Hide: yes\n-- AlwaysLoaded: yes\n\n"
                         "local JOB = \"C:/data/editor/ge_job.txt\"\n"
                         "local OPENED = \"C:/data/editor/ge_opened.txt\"\n"
                         "local SAVED = \"C:/data/editor/ge_saved.txt\"\n"
                         "local CLOSE = \"C:/data/editor/ge_close.txt\"\n"
                         "local CLOSING = \"C:/data/editor/ge_closing.txt\"\n"))
        << text;
    // The sixth marker path is not passed to the script; just the five above are.
    EXPECT_EQ(text.find("ge_editor.xml"), std::string::npos);
    // Line ends are plain newlines, also when the text is made on Windows.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(text.ends_with("end\n"));
    // Functions an editor version may lack are tested before use.
    for (const char* guard : {"getSceneFilename == nil", "addEventListener ~= nil and HookType ~= nil",
                              "removeDrawListener ~= nil", "editorExit ~= nil", "addDrawListener ~= nil",
                              "file ~= nil and file ~= 0", "string.gsub(name, \"\\\\\", \"/\")"})
        EXPECT_NE(text.find(guard), std::string::npos) << guard;
}

}  // namespace
}  // namespace vrn
