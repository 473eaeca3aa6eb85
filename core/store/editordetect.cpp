#include "core/store/editordetect.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <limits>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/peversion.hpp"

namespace vrn {

namespace {

// Runs of any decimal digits, so that a run mixing other scripts' digits is skipped whole
// instead of being split into ASCII pieces.
const RE2& digit_run_pattern() {
    static const RE2 re(R"re((\p{Nd}+))re");
    return re;
}

const RE2& registry_editor_pattern() {
    static const RE2 re(R"re(<editor\b[^>]*\bpath="([^"]+)")re");
    return re;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<fs::path> subfolders_by_name(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code st_ec;
        if (fs::is_directory(it->path(), st_ec) && !st_ec) out.push_back(it->path());
    }
    // Listing order differs between file systems; name order keeps ties stable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::uint32_t> editor_parse_version_digits(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece run;
    while (RE2::FindAndConsume(&input, digit_run_pattern(), &run)) {
        std::uint64_t value = 0;
        bool ok = true;
        for (char c : run) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                ok = false;
                break;
            }
        }
        if (ok) numbers.push_back(static_cast<std::uint32_t>(value));
    }
    return numbers;
}

EditorVersion editor_version(const fs::path& exe) {
    // Only the program itself knows its version: the name of the folder that holds it may carry
    // any digits ("bin2", "x64") and would match the wrong settings folder.
    const auto fixed = pe_file_version(exe);
    if (!fixed || std::all_of(fixed->begin(), fixed->end(), [](std::uint16_t n) { return n == 0; })) return {};
    EditorVersion version(fixed->begin(), fixed->end());
    while (version.size() > 3 && version.back() == 0) version.pop_back();
    return version;
}

std::vector<fs::path> detect_editors() { return detect_editors(system_detect_inputs()); }

std::vector<fs::path> detect_editors(const DetectInputs& in) {
    std::vector<fs::path> folders = uninstall_locations("GIANTS Editor", in.uninstall_entries);
    for (const auto& programs : {in.program_files, in.program_files_x86}) {
        if (!programs) continue;
        for (fs::path& sub : subfolders_by_name(*programs / "GIANTS Software")) folders.push_back(std::move(sub));
    }

    std::vector<std::string> candidates;
    if (auto local = env_value(in, "LOCALAPPDATA")) {
        const fs::path file = path_from_utf8(*local) / "GIANTSPackageRegistry" / "giantsPackageRegistry_v1.xml";
        auto bytes = read_file(file);
        if (bytes && is_valid_utf8(*bytes)) {
            re2::StringPiece input(*bytes);
            re2::StringPiece captured;
            const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
            while (RE2::FindAndConsume(&input, registry_editor_pattern(), &captured)) {
                // The registry writes forward slashes, some doubled; the host's separator is used.
                std::string text = replace_all(std::string_view(captured.data(), captured.size()), "//", "/");
                text = replace_all(text, "/", separator);
                const fs::path path = path_from_utf8(text);
                if (path_is_file(path)) add_unique_path(candidates, path);
            }
        }
    }
    for (const fs::path& folder : folders) {
        // An empty install location would name "editor.exe" in the current folder.
        if (folder.empty()) continue;
        for (const fs::path& exe : {folder / "editor.exe", folder / "x64" / "editor.exe"})
            if (path_is_file(exe)) add_unique_path(candidates, exe);
    }

    std::vector<fs::path> out;
    out.reserve(candidates.size());
    for (const std::string& text : candidates) out.push_back(path_from_utf8(text));
    return out;
}

std::optional<fs::path> newest_editor(const std::vector<fs::path>& candidates) {
    std::optional<fs::path> chosen;
    EditorVersion best;
    for (const fs::path& candidate : candidates) {
        if (!path_is_file(candidate)) continue;
        EditorVersion version = editor_version(candidate);
        if (!chosen || version > best) {
            chosen = candidate;
            best = std::move(version);
        }
    }
    return chosen;
}

std::optional<fs::path> resolve_editor_exe(std::string_view configured) {
    return resolve_editor_exe(configured, system_detect_inputs());
}

std::optional<fs::path> resolve_editor_exe(std::string_view configured, const DetectInputs& inputs) {
    std::vector<fs::path> candidates;
    const std::string_view trimmed = trim_white_space(configured);
    if (!trimmed.empty()) candidates.push_back(path_from_utf8(trimmed));
    for (fs::path& detected : detect_editors(inputs)) candidates.push_back(std::move(detected));
    return newest_editor(candidates);
}

}  // namespace vrn
