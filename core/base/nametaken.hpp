#pragma once
// Whether a new file or folder may take a name. Windows and zips hold one of two names that
// differ only in letter case, so a name already there in another letter case counts as taken:
// writing beside it would, there, replace what it holds.

#include <filesystem>
#include <optional>

namespace vrn {

// What already stands at the path or, in its folder, under its name in another letter case
// (Unicode lower case compared); none when the name is free. A link counts as itself. Asked
// through the file-operation table; where a question fails the name counts as taken (the path
// itself), since nothing may be written where the program could not look.
std::optional<std::filesystem::path> entry_taking_name(const std::filesystem::path& path);

// entry_taking_name has something.
bool name_taken(const std::filesystem::path& path);

}  // namespace vrn
