#pragma once
// A map as the library lists it, and the path form every stored path text is turned into.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

// One map of the library. Field order is the order of the JSON keys.
struct MapEntry {
    std::string id;     // unique in the library, compared byte for byte
    std::string path;   // zip file or map folder, as given (compared with same_path)
    std::string kind;   // "zip" or "folder"
    std::string title;  // sort key of the library
    std::string author;
    std::string version;
    std::uint64_t size = 0;                  // zip length; 0 for a folder
    std::optional<std::string> from_folder;  // the watched folder it was found in
    bool missing = false;
    bool reference = false;
    std::optional<std::string> active_map;  // chosen map of a mod holding several maps
    std::string desc_version{};             // modDesc's descVersion as written; empty when absent or not read yet
    // The descriptor_stamp of the map when its texts were read; empty when not known.
    std::string desc_stamp{};
    // The earlier game the map's own files are written for (older_game_files), whatever descVersion
    // says; empty when they are the current game's or cannot be told.
    std::string files_game{};
    // The files that told files_game, relative to the mod, '/'-separated.
    std::vector<std::string> files_game_by{};

    bool operator==(const MapEntry&) const = default;
};

// The earlier game a descriptor's descVersion is written for ("FS22", ...); none for the
// current game, or when the text is no whole number.
std::optional<std::string_view> older_game_of_desc_version(std::string_view desc_version);
// The same for a shapes file of that version.
std::optional<std::string_view> older_game_of_shapes_version(std::uint32_t version);
// The same for the editor that exported an i3d, from its <Export version="..."/> ("9.0.4"): the
// editor's major version is the game's; none when the text does not begin with a whole number.
std::optional<std::string_view> older_game_of_editor_version(std::string_view version);

// The most bytes a text taken from a map's descriptor (title, author, version) keeps in the
// library: a descriptor is outside input, and the library file and every library answer carry
// these texts. A longer one is cut at a character boundary and ends in "…".
inline constexpr std::size_t kEntryTextMaxBytes = 4096;
std::string capped_entry_text(std::string text);
// Caps the entry's descriptor texts.
void cap_entry_texts(MapEntry& entry);

}  // namespace vrn
