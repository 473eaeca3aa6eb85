#include "core/store/detect.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/editordetect.hpp"
#include "core/base/pathtext.hpp"
#include "platform/env.hpp"

namespace vrn {

namespace {

const RE2& vdf_path_pattern() {
    static const RE2 re(R"re("path"\s+"([^"]+)")re");
    return re;
}

std::string collapse_doubled_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
    }
    return out;
}

// The libraries a Steam root names in its "libraryfolders.vdf", then the root itself.
void add_steam_libraries(const fs::path& root, std::vector<fs::path>& libraries) {
    auto bytes = read_file(root / "steamapps" / "libraryfolders.vdf");
    if (bytes && is_valid_utf8(*bytes)) {
        re2::StringPiece input(*bytes);
        re2::StringPiece captured;
        while (RE2::FindAndConsume(&input, vdf_path_pattern(), &captured))
            libraries.push_back(path_from_utf8(collapse_doubled_backslashes(captured)));
    }
    libraries.push_back(root);
}

// Steam's roots on Linux. "~/.steam/steam" usually links to "~/.local/share/Steam"; they are
// taken in their resolved form, once each, so one install is not listed under two names.
std::vector<fs::path> linux_steam_roots(const std::optional<fs::path>& home) {
    std::vector<fs::path> roots;
    if (!home) return roots;
    for (const fs::path& root : {*home / ".steam" / "steam", *home / ".local" / "share" / "Steam"}) {
        if (!path_is_folder(root)) continue;
        std::error_code ec;
        fs::path resolved = fs::canonical(root, ec);
        if (ec) continue;
        if (std::find(roots.begin(), roots.end(), resolved) == roots.end()) roots.push_back(std::move(resolved));
    }
    return roots;
}

// The folder and its ancestors, at most `limit` in all, stopping at the root.
void add_ancestors(fs::path folder, std::size_t limit, std::vector<fs::path>& out) {
    for (std::size_t i = 0; i < limit && !folder.empty(); ++i) {
        out.push_back(folder);
        fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = std::move(parent);
    }
}

// The subfolders of `folder` in name order (listing order differs between file systems).
std::vector<fs::path> sorted_subfolders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (path_is_folder(it->path())) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool is_game_dir(const fs::path& folder) {
    // An empty path would be taken relative to the current folder.
    if (folder.empty()) return false;
    if (!path_is_folder(folder / "data")) return false;
    return path_is_file(folder / "FarmingSimulator2025.exe") || path_is_folder(folder / "x64") ||
           path_is_file(folder / "dataS.gar");
}

std::vector<fs::path> profile_mods_dirs(const fs::path& profile) {
    std::vector<fs::path> dirs;
    if (auto text = read_text(profile / "gameSettings.xml")) {
        // The game reads this file as XML, so a commented-out override is not active and the
        // directory's entities are decoded.
        if (auto doc = parse_xml(*text, "gameSettings.xml")) {
            XmlNode found;
            XmlNode root = doc->root();
            if (root && root.qname() == "modsDirectoryOverride") {
                found = root;
            } else if (root) {
                for (XmlNode n : root.descendants()) {
                    if (n.is_element() && n.qname() == "modsDirectoryOverride") {
                        found = n;
                        break;
                    }
                }
            }
            if (found) {
                const auto active = found.attribute("active");
                const auto directory = found.attribute("directory");
                if (active == "true" && directory && !trim_white_space(*directory).empty())
                    dirs.push_back(path_from_utf8(*directory));
            }
        }
    }
    dirs.push_back(profile / "mods");
    std::erase_if(dirs, [](const fs::path& p) { return !path_is_folder(p); });
    return dirs;
}

namespace {

void add_if_game_dir(DetectedPaths& out, const fs::path& candidate) {
    if (is_game_dir(candidate)) add_unique_path(out.game_dirs, candidate);
}

// Where the Windows installers, Steam's Windows libraries and the Epic store put the game.
void add_windows_game_dirs(const DetectInputs& in, DetectedPaths& out) {
    for (std::string_view name : {"Farming Simulator 25", "Farming Simulator 2025"})
        for (const fs::path& location : uninstall_locations(name, in.uninstall_entries)) add_if_game_dir(out, location);
    if (in.program_files_x86) add_if_game_dir(out, *in.program_files_x86 / "Farming Simulator 2025");
    if (in.program_files) add_if_game_dir(out, *in.program_files / "Farming Simulator 2025");

    std::vector<fs::path> libraries;
    if (in.program_files_x86) add_steam_libraries(*in.program_files_x86 / "Steam", libraries);
    if (in.program_files) add_steam_libraries(*in.program_files / "Steam", libraries);
    for (const fs::path& drive : in.drive_roots) {
        libraries.push_back(drive / "Steam");
        libraries.push_back(drive / "SteamLibrary");
    }
    for (const fs::path& library : libraries)
        add_if_game_dir(out, library / "steamapps" / "common" / "Farming Simulator 25");
    for (const fs::path& drive : in.drive_roots) {
        add_if_game_dir(out, drive / "Program Files" / "Epic Games" / "FarmingSimulator25");
        add_if_game_dir(out, drive / "Epic Games" / "FarmingSimulator25");
        add_if_game_dir(out, drive / "Farming Simulator 2025");
    }
}

// A profile folder, with its mods folders listed before it.
void add_profile(DetectedPaths& out, const fs::path& candidate) {
    if (!path_is_folder(candidate)) return;
    for (const fs::path& mods : profile_mods_dirs(candidate)) add_unique_path(out.mods_dirs, mods);
    add_unique_path(out.profile_dirs, candidate);
}

// The profile under the user's documents, on the disk or in OneDrive.
void add_windows_profiles(const DetectInputs& in, DetectedPaths& out) {
    std::vector<fs::path> bases;
    if (auto user = env_value(in, "USERPROFILE")) {
        const fs::path u = path_from_utf8(*user);
        bases.push_back(u / "Documents");
        bases.push_back(u / "OneDrive" / "Documents");
    }
    if (auto onedrive = env_value(in, "OneDrive")) bases.push_back(path_from_utf8(*onedrive) / "Documents");
    for (const fs::path& base : bases) add_profile(out, base / "My Games" / "FarmingSimulator2025");
}

// Under Proton the profile lives in the game's prefix; a non-Steam copy added to Steam gets a
// prefix of its own, so every prefix is looked at.
void add_proton_profiles(const std::vector<fs::path>& linux_libraries, DetectedPaths& out) {
    std::vector<std::string> seen_libraries;
    for (const fs::path& library : linux_libraries) {
        const std::size_t before = seen_libraries.size();
        add_unique_path(seen_libraries, library);
        if (seen_libraries.size() == before) continue;
        for (const fs::path& prefix : sorted_subfolders(library / "steamapps" / "compatdata"))
            add_profile(out, prefix / "pfx" / "drive_c" / "users" / "steamuser" / "Documents" / "My Games" /
                                 "FarmingSimulator2025");
    }
}

// TestRunner, beside the program or the current folder.
void add_testrunners(const DetectInputs& in, DetectedPaths& out) {
    std::vector<fs::path> runner_bases;
    if (in.exe_path) add_ancestors(in.exe_path->parent_path(), 5, runner_bases);
    if (in.current_dir) add_ancestors(*in.current_dir, 3, runner_bases);
    static constexpr std::array<std::string_view, 3> kRunnerPaths = {
        "giants/TestRunner/TestRunner_public.exe", "giants/TestRunner_public.exe", "TestRunner/TestRunner_public.exe"};
    for (const fs::path& base : runner_bases) {
        for (std::string_view rel : kRunnerPaths) {
            const fs::path candidate = base / utf8_path(rel);
            if (path_is_file(candidate)) add_unique_path(out.testrunner_exes, candidate);
        }
    }
}

}  // namespace

DetectedPaths detect_installs() { return detect_installs(system_detect_inputs()); }

DetectedPaths detect_installs(const DetectInputs& in) {
    DetectedPaths out;
    add_windows_game_dirs(in, out);
    // Steam on Linux runs the game through Proton from an ordinary library.
    std::vector<fs::path> linux_libraries;
    for (const fs::path& root : linux_steam_roots(in.home)) add_steam_libraries(root, linux_libraries);
    for (const fs::path& library : linux_libraries)
        add_if_game_dir(out, library / "steamapps" / "common" / "Farming Simulator 25");

    add_windows_profiles(in, out);
    add_proton_profiles(linux_libraries, out);
    // GIANTS Editor: only the newest.
    if (auto editor = newest_editor(detect_editors(in))) out.editor_exes.push_back(path_display(*editor));
    add_testrunners(in, out);
    return out;
}

}  // namespace vrn
