#pragma once
// Whether another program holds a file open so that it cannot be replaced: Windows refuses to
// rename over a file that any other handle has open, with or without FILE_SHARE_DELETE (the game
// keeps its mods' zips open). Linux replaces a name whatever holds the file open.

#include <filesystem>

namespace vrn::platform {

// True when the file exists and some other open handle of it forbids its replacement.
bool file_held_open_elsewhere(const std::filesystem::path& file);

}  // namespace vrn::platform
