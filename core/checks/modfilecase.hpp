#pragma once
// A file the map names that is not there as written, but is there in another letter case: the
// game on Windows finds it, so the checks name the file found instead of calling it missing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/map/fileindex.hpp"

namespace vrn {

// The mod's files, listed on the first question only: most maps never ask one.
struct ModFileCase {
    std::filesystem::path mod_dir;
    std::optional<FileIndex> index;
};

// The listed spelling of a mod-relative path ('/' separators, dot parts collapsed) that differs
// from it only in letter case (with the game's other extensions too, when those count); none
// when the mod holds no such file or holds it as written.
std::optional<std::string> other_case_file(ModFileCase& files, std::string_view mod_path, bool with_alternatives);

// The same for a path on disk; none when it lies outside the mod folder.
std::optional<std::string> other_case_file_at(ModFileCase& files, const std::filesystem::path& path,
                                              bool with_alternatives);

// "{written} names the file {found} in another letter case: ...", what the game does and what to do.
std::string only_case_differs_text(std::string_view written, std::string_view found);

// That text for a path on disk that is there in another letter case; none otherwise.
std::optional<std::string> other_case_text_at(ModFileCase& files, const std::filesystem::path& path,
                                              std::string_view written, bool with_alternatives);

// The same for a picture, which the game also takes as its DDS twin: the picture's text, else the
// twin's.
std::optional<std::string> other_case_picture_text_at(ModFileCase& files, const std::filesystem::path& picture,
                                                      std::string_view written);

}  // namespace vrn
