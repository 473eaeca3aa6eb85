/*
 * Finds files in the mod's listing whose path matches a given one except for letter case, and
 * words the message about it. The lookups build on each other: a disk path is made relative to the
 * mod folder, looked up in the listing, and the spelling found goes into the text. The first
 * lookup stores the listing in the caller's ModFileCase, so one object can serve many questions.
 */
#include "core/checks/modfilecase.hpp"

#include <fmt/format.h>

#include "core/base/quoted.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOnlyCaseDiffers =
    "{} names the file {} in another letter case: the game finds it on Windows, but not on a Linux server or a "
    "console, where letter case counts. Write the name as the file has it.";

// The '/'-separated path below the mod folder, lexically; none outside it.
std::optional<std::string> mod_relative_text(const fs::path& mod_dir, const fs::path& path) {
    // Works on the text of the paths, so the file need not exist: below "/mod",
    // "/mod/maps/../a.png" becomes "a.png", while "/other/a.png" comes out starting with ".." and
    // is refused.
    const fs::path relative = path.lexically_normal().lexically_relative(mod_dir.lexically_normal());
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return generic_path_utf8(relative);
}

}  // namespace

std::optional<std::string> other_case_file(ModFileCase& files, std::string_view mod_path, bool with_alternatives) {
    if (mod_path.empty()) return std::nullopt;
    // A folder that cannot be listed is stored as an empty index: it is not tried again, and
    // lookups find nothing.
    if (!files.index) files.index = list_files(files.mod_dir).value_or(FileIndex{});
    const FileIndex& index = *files.index;
    std::optional<std::size_t> found;
    if (with_alternatives) {
        if (const auto match = find_listed_file(index, mod_path); match && !match->exact) found = match->index;
    } else if (const auto listed = index.by_lower.find(to_lower_unicode(mod_path)); listed != index.by_lower.end()) {
        found = listed->second;
    }
    // The lower-case key also finds a file spelled exactly as asked, which is no case difference.
    if (!found || index.files[*found].path == mod_path) return std::nullopt;
    return index.files[*found].path;
}

std::optional<std::string> other_case_file_at(ModFileCase& files, const fs::path& path, bool with_alternatives) {
    const auto relative = mod_relative_text(files.mod_dir, path);
    if (!relative) return std::nullopt;
    return other_case_file(files, *relative, with_alternatives);
}

std::string only_case_differs_text(std::string_view written, std::string_view found) {
    return fmt::format(kOnlyCaseDiffers, quoted_value(written), quoted_value(found));
}

std::optional<std::string> other_case_text_at(ModFileCase& files, const fs::path& path, std::string_view written,
                                              bool with_alternatives) {
    const auto found = other_case_file_at(files, path, with_alternatives);
    if (!found) return std::nullopt;
    return only_case_differs_text(written, *found);
}

std::optional<std::string> other_case_picture_text_at(ModFileCase& files, const fs::path& picture,
                                                      std::string_view written) {
    if (auto text = other_case_text_at(files, picture, written, false)) return text;
    fs::path twin = picture;
    // The message keeps the name as written even when the twin is found: "a.png" is told about
    // "A.dds".
    twin.replace_extension("dds");
    return other_case_text_at(files, twin, written, false);
}

}  // namespace vrn
