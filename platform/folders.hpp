#pragma once
// Known folders of the user and the facts about one directory entry that measuring needs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrn::platform {

// The application identifier: the name of the application's folder inside the user's local
// application-data folder.
inline constexpr std::string_view app_identifier = "com.vrn.mapmanager";

// The identifier earlier versions used; their data folder is moved to the current one at start.
inline constexpr std::string_view former_app_identifier = "com.vrnmods.mapmanager";

// The user's local application-data folder: LOCALAPPDATA when it is set and not empty, else
// XDG_DATA_HOME when it is an absolute path, else HOME joined with ".local/share". Nothing is
// created. The error is a text for the user when none of them gives a folder.
std::expected<std::filesystem::path, std::string> local_data_dir();

// One entry as it lies on disk, links not followed.
struct EntryInfo {
    bool is_dir = false;     // a real folder (never a link to one)
    bool is_link = false;    // a symbolic link (or, on Windows, a junction)
    std::uint64_t size = 0;  // the size the entry itself reports
};

// Facts about the entry without following a link; none when it is absent or cannot be examined.
std::optional<EntryInfo> entry_info(const std::filesystem::path& path);

}  // namespace vrn::platform
