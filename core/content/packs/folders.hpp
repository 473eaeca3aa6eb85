#pragma once
// Where a pack lives in the content library: its folder, the two folders a save uses beside it
// (the new pack while it is assembled, the old one while it is swapped out), the checked path of
// a file stored in it, and deleting it. Every name beside a pack carries a '.', so no listing
// ever takes it for a pack.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

inline constexpr std::string_view pack_saving_suffix = ".saving";
inline constexpr std::string_view pack_replaced_suffix = ".replaced";
inline constexpr std::string_view pack_deleting_suffix = ".deleting";

// The library root joined with the id; the id is not checked and nothing is looked at.
std::filesystem::path pack_dir(const std::filesystem::path& library_root, std::string_view id);
// Where a save assembles the new pack.
std::filesystem::path pack_saving_dir(const std::filesystem::path& library_root, std::string_view id);
// Where a save keeps the old pack until the new one is in place.
std::filesystem::path pack_replaced_dir(const std::filesystem::path& library_root, std::string_view id);
// Where a deleted pack's folder goes before it is removed.
std::filesystem::path pack_deleting_dir(const std::filesystem::path& library_root, std::string_view id);

// A file path as an item of a pack stores it, read as outside input: '\' counts as '/', empty and
// "." segments go and ".." takes away the segment before it. Refused when it is empty, absolute
// (a leading separator or a drive letter) or climbs out of the pack's "files" folder.
Result<std::string> checked_stored_path(std::string_view stored);

// The copy of a stored file below the pack folder's "files" folder, refused as
// checked_stored_path refuses it, and also when links lead it out of that folder.
Result<std::filesystem::path> stored_file_path(const std::filesystem::path& pack_folder, std::string_view stored);
Result<std::filesystem::path> pack_file_path(const std::filesystem::path& library_root, std::string_view id,
                                             std::string_view stored);

// Removes the pack's folder with everything in it, and what an interrupted save left beside it.
// Fails with load_pack's "Invalid library entry." or "That library entry no longer exists."
// without touching anything; a pack whose "pack.json" is there but does not load is deleted too,
// since the library lists it so that it can be removed. The folder is first renamed aside in one
// step, so the library never holds a pack that is half removed; a failed rename names the folder
// and leaves the pack whole. What a removal could not finish beside the root is cleared by the
// next call.
Status delete_pack(const std::filesystem::path& library_root, std::string_view id);

}  // namespace vrn
