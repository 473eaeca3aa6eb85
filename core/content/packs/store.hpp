#pragma once
// The content library on disk: one folder per pack inside the library root, named by the pack's
// id, holding "pack.json" and the "files" folder with copies of the items' files.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/content/records.hpp"

namespace vrn {

inline constexpr std::string_view pack_json_name = "pack.json";
inline constexpr std::string_view pack_files_folder = "files";

// Whether the id may name a folder of the library: not empty, and no '\', '/' or '.'.
bool is_valid_pack_id(std::string_view id);

// A folder that holds something named "pack.json" is a pack, even when that cannot be read;
// the library listing and its clean-up make the same test.
bool holds_pack_json(const std::filesystem::path& folder);

// Reads the pack stored in the folder `id` of the library root. Fails with "Invalid library
// entry." (nothing read), "That library entry no longer exists." or the file's path, ": " and the
// reader's message. The returned pack's id is always the folder's name, whatever "pack.json"
// stores, so that a caller never addresses another pack's folder through it.
Result<Pack> load_pack(const std::filesystem::path& root, std::string_view id);

// Writes "pack.json" of the pack into the folder named by its id (created when missing), through
// a temporary file that is flushed and renamed into place. An id that cannot name a folder is
// refused before anything is written.
Status save_pack_json(const std::filesystem::path& root, const Pack& pack);

// Every character other than an ASCII letter, digit, '-' or '_' becomes one '_', then the '_' at
// both ends go.
std::string sanitize_name(std::string_view name);

// sanitize_name of a map's name as a pack id, refused with a clear text when nothing is left.
Result<std::string> pack_id_for_name(std::string_view name);

}  // namespace vrn
