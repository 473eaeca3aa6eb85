#pragma once
// How a map stands with the row-crop system: the crops of its crop layer and how each is set up
// for rows, the density maps and field info layers whose resolution goes with the fruit density
// map, the map's size with the resolutions that go with it, and notes for the user. Reads only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Where a crop's foliage xml or a layer file is. `Outside` is a file the map names that lies
// outside the mod folder: it is read, but never changed.
enum class RowcropSource { Map, Game, Missing, Outside };
std::string_view rowcrop_source_name(RowcropSource source);

struct CropInfo {
    std::string name;
    std::string xml;  // map-relative path of the map's own file, else the reference as written
    RowcropSource source = RowcropSource::Missing;
    std::optional<std::string> tag;
    std::optional<std::string> spacing_width;
    std::optional<std::string> spacing_length;
    std::optional<std::string> plant_separation;
    std::optional<double> suggested;
    bool restorable = false;
    std::optional<std::uint64_t> copy_bytes;
    std::optional<std::string> copied_from;
};

struct GridInfo {
    std::string role;  // "fruits", "weed", "ground", "info"
    std::string name;
    std::string path;
    std::string kind;  // "gdm", "grle", "png"
    RowcropSource source = RowcropSource::Missing;
    std::optional<std::uint64_t> dimension;
    std::uint64_t size = 0;
};

struct CropEntry : CropInfo {
    std::string reference;                            // the foliage xml reference as the i3d gives it
    std::optional<std::filesystem::path> local_file;  // the map's own foliage xml, inside the mod
};

struct GridEntry : GridInfo {
    std::optional<std::filesystem::path> file;  // an existing file of the map, inside the mod
    std::uint32_t type_bits = 0;
};

struct RowcropState {
    std::vector<CropEntry> crops;
    std::vector<GridEntry> grids;
    std::vector<std::string> notes;
    std::uint64_t map_size = 2048;
};

struct RowcropStatus {
    std::uint64_t map_size = 0;
    bool enabled = false;
    std::vector<CropInfo> crops;
    std::vector<GridInfo> grids;
    std::optional<std::uint64_t> dimension;
    std::uint64_t standard_dimension = 0;
    std::uint64_t row_crop_dimension = 16384;
    bool game_dir = false;
    std::vector<std::string> notes;
};

inline constexpr std::uint64_t row_crop_side = 16384;

// What a change says when a chosen row is narrower than two pixels of the fruit density map ({} the
// pixel's width in metres); the status carries it so the question can say it before the change.
inline constexpr std::string_view narrow_rows_note =
    "A pixel of the fruit density map is {} m wide. Rows less than two pixels apart run into each other; use the row "
    "crop resolution for them.";

Result<RowcropState> read_rowcrop_state(const MapFiles& files);
Result<RowcropStatus> build_rowcrop_status(const MapFiles& files);

// The side a standard map of that size has: the smallest power of two at least twice the size,
// kept within 1024 to 16384.
std::uint64_t standard_dimension_for(std::uint64_t map_size);

// The row width usually used for a crop of that name, if it is one planted in rows.
std::optional<double> suggested_row_width(std::string_view crop_name);

// The map XML root's width: a trimmed unsigned decimal with one optional "+", else 2048.
std::uint64_t map_size_from_width(std::optional<std::string_view> width);

// Every plain file below the folder, links not followed, unreadable entries skipped, in walk
// order, with its size (0 when it cannot be read).
struct FolderFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
};
std::vector<FolderFile> folder_files(const std::filesystem::path& folder);

}  // namespace vrn
