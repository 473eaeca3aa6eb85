#pragma once
// The file operations precision farming shares: map paths in normal form and their containment,
// GRLE sizes from file heads, the Precision Farming mod in the mods folders, and the soil map
// info layer of the map i3d.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct MapFiles;
struct XmlDocument;
class XmlNode;

inline constexpr std::string_view kPfModName = "FS25_precisionFarming";

// Trimmed, '\' as '/'.
std::string trimmed_with_slashes(std::string_view text);
// Trimmed, '\' as '/', empty and "." segments dropped, ".." removing the segment before it.
std::string normalize_map_path(std::string_view text);
// The same, but none when the text is absolute, drive-qualified or a URL, or a ".." would climb
// above its start: a path a map file names that may be written or deleted inside the mod folder.
std::optional<std::string> contained_map_path(std::string_view text);
// Whether a reference is absolute or drive-qualified (either separator).
bool is_rooted_ref(std::string_view text);

// Both reduced to their layer key (separators, extension and letter case aside) and compared.
bool same_layer_key(std::string_view a, std::string_view b);

// The first 20 bytes of the file; none when it cannot be read or is shorter.
std::optional<std::array<char, 20>> read_file_head(const std::filesystem::path& path);
// Width and height of a GRLE from its head; none when the file is no GRLE.
std::optional<std::pair<std::uint32_t, std::uint32_t>> grle_size(const std::filesystem::path& path);

// The mod's zip, or its folder holding PrecisionFarming.xml, directly in the folder.
std::optional<std::filesystem::path> pf_mod_in_folder(const std::filesystem::path& folder);
// Every mods folder directly first, then their direct subfolders.
std::optional<std::filesystem::path> find_pf_mod(const std::vector<std::filesystem::path>& mods_folders);
// A file of the mod (folder or zip; zip names without ASCII case); none when it has none.
Result<std::optional<std::string>> read_mod_entry(const std::filesystem::path& mod, std::string_view entry);
// The entry as text without a byte-order mark; none when missing or unreadable.
std::optional<std::string> read_mod_text(const std::filesystem::path& mod, std::string_view entry);

// The path of `file` relative to `folder`, component by component, with '/' separators.
std::string relative_path(const std::filesystem::path& folder, const std::filesystem::path& file);

// ---- the soil map layer of the map i3d ----

struct SoilLayerInfo {
    std::optional<std::string> file_ref;  // relative to the i3d's folder, '/' separators
    std::optional<std::uint32_t> num_channels;
    std::filesystem::path dest_folder;  // where a new soil map of the map goes
    std::string dest_ref;               // the farmland file name it came from; empty for the default
};

Result<SoilLayerInfo> find_soil_layer(std::string_view i3d_text, const MapFiles& files);

// The InfoLayer named "soilMap" in any ASCII letter case; an empty node when there is none.
XmlNode exact_soil_layer(const XmlDocument& doc);

// The i3d text with its soilMap layer naming `file_name` (relative to the i3d's folder); none when
// it already does.
Result<std::optional<std::string>> link_soil_layer(std::string_view i3d_text, std::string_view file_name);

}  // namespace vrn
