/*
 * Finds the editor's settings folder and builds the text of the Lua script that ties the editor to
 * this program. The folder is found by listing LOCALAPPDATA, keeping the folders with the editor's
 * prefix and choosing among them by version digits. The script text is put together from a fixed
 * header, one constant per link file the script uses, and a fixed body that refers to those
 * constants. The job file switches the script on, the script reports loads and saves in files of
 * its own, and a close file makes it end the editor.
 */
#include "core/editor/editorlink.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/store/editordetect.hpp"
#include "platform/env.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view settings_folder_prefix = "GIANTS Editor";

struct SettingsCandidate {
    fs::path path;
    EditorVersion digits;
};

// Each search starts again at the front, so text that closes up into another hit goes too:
// "64b64bitit" without "64bit" ends empty. `gone` must not be empty, or the loop would not end.
std::string without_all(std::string text, std::string_view gone) {
    for (std::size_t at; (at = text.find(gone)) != std::string::npos;) text.erase(at, gone.size());
    return text;
}

// The "64bit" in a folder name goes first, so that its 6 and 4 do not reach the version parser.
EditorVersion folder_version_digits(const fs::path& folder) {
    return editor_parse_version_digits(without_all(path_display(folder.filename()), "64bit"));
}

// Every settings folder candidate in listing order; unreadable entries are skipped.
Result<std::vector<SettingsCandidate>> list_settings_candidates(const fs::path& local) {
    std::error_code ec;
    fs::directory_iterator it(local, ec);
    if (ec) return fail(io_error(local, ec));
    std::vector<SettingsCandidate> out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        // A failure while listing ends the search but keeps the folders found so far; only a
        // failure to open the folder is an error.
        if (ec) break;
        if (!is_editor_settings_folder(it->path())) continue;
        out.push_back({it->path(), folder_version_digits(it->path())});
    }
    return out;
}

std::optional<fs::path> matching_candidate(const std::vector<SettingsCandidate>& candidates,
                                           const EditorVersion& version) {
    for (const SettingsCandidate& c : candidates)
        if (c.digits == version) return c.path;
    return std::nullopt;
}

std::optional<fs::path> newest_candidate(std::vector<SettingsCandidate> candidates) {
    if (candidates.empty()) return std::nullopt;
    // Sorting by digits and then by path makes the choice independent of the order in which the
    // directory is listed, even when two folders carry the same digits.
    std::sort(candidates.begin(), candidates.end(), [](const SettingsCandidate& a, const SettingsCandidate& b) {
        return std::tie(a.digits, a.path) < std::tie(b.digits, b.path);
    });
    return candidates.back().path;
}

std::string replace_all(std::string text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == from)
            out.append(to);
        else
            out.push_back(c);
    }
    return out;
}

constexpr std::string_view script_header =
    "-- Author: VRN Map Manager\n"
    "-- Name: zzVrnMapManagerCacheRefresh\n"
    "-- Namespace: local\n"
    "-- Description: Tells VRN Map Manager when a map has finished loading or saving, and closes the editor "
    "when the app asks. Does nothing unless the app is running a save.\n"
    "-- Icon:\n"
    "-- Hide: yes\n"
    "-- AlwaysLoaded: yes\n"
    "\n";

// Everything after the link-file constants. Every editor function that an editor version may lack
// is tested before it is used, so the script never raises an error.
constexpr std::string_view script_body =
    "\n"
    "local function active()\n"
    "    return fileExists(JOB)\n"
    "end\n"
    "\n"
    "local function mark(path, text)\n"
    "    local file = createFile(path, FileAccess.WRITE)\n"
    "    if file ~= nil and file ~= 0 then\n"
    "        fileWrite(file, text)\n"
    "        delete(file)\n"
    "    end\n"
    "end\n"
    "\n"
    "local function scene()\n"
    "    if getSceneFilename == nil then\n"
    "        return nil\n"
    "    end\n"
    "    local name = getSceneFilename()\n"
    "    if name == nil or name == \"\" then\n"
    "        return nil\n"
    "    end\n"
    "    local slashed = string.gsub(name, \"\\\\\", \"/\")\n"
    "    return slashed\n"
    "end\n"
    "\n"
    "local hooked = false\n"
    "local current = nil\n"
    "local watcher = nil\n"
    "\n"
    "local function onSaved()\n"
    "    if active() then\n"
    "        mark(SAVED, scene() or \"\")\n"
    "    end\n"
    "end\n"
    "\n"
    "local function hook()\n"
    "    if not hooked and addEventListener ~= nil and HookType ~= nil then\n"
    "        addEventListener(HookType.ON_SAVE, onSaved)\n"
    "        hooked = true\n"
    "    end\n"
    "end\n"
    "\n"
    "local function everyFrame()\n"
    "    hook()\n"
    "    local name = scene()\n"
    "    if name ~= nil and name ~= current then\n"
    "        current = name\n"
    "        if active() then\n"
    "            mark(OPENED, name)\n"
    "        end\n"
    "    end\n"
    "    if fileExists(CLOSE) and editorExit ~= nil then\n"
    "        if watcher ~= nil and removeDrawListener ~= nil then\n"
    "            removeDrawListener(watcher)\n"
    "            watcher = nil\n"
    "        end\n"
    "        mark(CLOSING, \"1\")\n"
    "        editorExit(0)\n"
    "    end\n"
    "end\n"
    "\n"
    "if active() and addDrawListener ~= nil then\n"
    "    hook()\n"
    "    watcher = addDrawListener(\"zzVrnMapManagerWatch\", nil, everyFrame)\n"
    "end\n";

}  // namespace

bool is_editor_settings_folder(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec) || ec) return false;
    const fs::path name = path.filename();
    // A path that ends in a separator has an empty file name and is turned down.
    if (name.empty()) return false;
    return path_display(name).starts_with(settings_folder_prefix);
}

Result<fs::path> editor_settings_folder(const fs::path& exe) {
    return editor_settings_folder(exe, [](std::string_view name) { return platform::env_var(name); });
}

Result<fs::path> editor_settings_folder(const fs::path& exe, const EnvLookup& env) {
    std::optional<std::string> local = env ? env("LOCALAPPDATA") : std::nullopt;
    if (!local || local->empty()) return fail_msg("LOCALAPPDATA is not set.");
    auto candidates = list_settings_candidates(path_from_utf8(*local));
    if (!candidates) return fail(std::move(candidates.error()));

    const EditorVersion version = editor_version(exe);
    // A known version must match exactly and does not fall back to the newest folder, so the
    // failure below can occur although folders of other editor versions exist.
    std::optional<fs::path> chosen =
        version.empty() ? newest_candidate(std::move(*candidates)) : matching_candidate(*candidates, version);
    if (!chosen) return fail_msg(std::string(editor_settings_not_found_text));
    return *chosen;
}

EditorMarkers editor_marker_paths(const fs::path& folder) {
    // The paths fill EditorMarkers by position, so their order has to follow its fields.
    return {folder / "ge_job.txt",   folder / "ge_opened.txt",  folder / "ge_saved.txt",
            folder / "ge_close.txt", folder / "ge_closing.txt", folder / "ge_editor.xml"};
}

std::string lua_path_literal(const fs::path& path) {
    // Separators are replaced first: done after the quotes, this would turn each escaping
    // backslash into a slash, and the quote would end the Lua string.
    std::string text = replace_all(path_display(path), '\\', "/");
    text = replace_all(std::move(text), '"', "\\\"");
    return "\"" + text + "\"";
}

// The constant names have to match those used in script_body. The body tests the job file once
// while the script is loaded, so that file has to exist by then or no watcher is set up. The
// watcher reports a scene only when its name differs from the last one, and it writes the closing
// mark before calling editorExit so that the mark is there when the editor ends.
std::string editor_script_text(const EditorMarkers& markers) {
    const std::pair<std::string_view, const fs::path*> constants[] = {
        {"JOB", &markers.job},     {"OPENED", &markers.opened},   {"SAVED", &markers.saved},
        {"CLOSE", &markers.close}, {"CLOSING", &markers.closing},
    };
    std::string text(script_header);
    for (const auto& [name, path] : constants)
        text += "local " + std::string(name) + " = " + lua_path_literal(*path) + "\n";
    text += script_body;
    return text;
}

}  // namespace vrn
