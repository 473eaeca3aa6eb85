#pragma once
// Steps and small helpers the file fixes share: a PNG turned into a GRLE info layer by the
// converter, the game's own file that stands for a file a map names but does not have, files of
// the game and of the map, picture channel counts, and the lookups in i3d and XML texts that
// single fixes decide with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"

namespace re2 {
class RE2;
}

namespace vrn {

// The GRLE the converter makes of the picture with that many channels (1 to 8); works on a copy in
// a folder of its own under the system's temporary folder, removed again.
Result<std::string> resave_png_plain(const std::filesystem::path& converter, const std::filesystem::path& png,
                                     std::uint32_t channels);

// A greyscale PNG of that size, every pixel 0, at 8 or 16 bits a pixel; encoded row by row from one
// zeroed row, so a large layer needs no picture in memory.
Result<std::string> blank_grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t bits);

// ---- the game's files ----

// The path below the game's "data" folder ("/" separators) of the one game file the reference
// ("/"-separated) means: a file of its name, or of a name the game takes in its place, whose
// folders agree best with the reference's, counted from the name outward. None when the game has
// no such file or two fit equally well. Found through the alternative extension, the answer keeps
// the reference's own name. The game's "data" folder is walked once per game folder and run.
std::optional<std::string> resolve_broken_reference(const std::filesystem::path& game_dir, std::string_view reference);

// How many single-character insertions, deletions, substitutions and swaps of neighbouring
// characters turn one text into the other (characters are Unicode scalar values).
std::size_t edit_distance(std::string_view a, std::string_view b);

struct GameDataFile {
    std::filesystem::path full;  // the file on disk
    std::string rel;             // the data-relative path that matched ("/" separators)
};

// The game's file at the data-relative path or at one of its alternative names, the path itself
// first; none without a game folder or when none of them is a file.
std::optional<GameDataFile> game_data_file(const std::optional<std::filesystem::path>& game_dir, std::string_view rel);

// ---- files of the map ----

// The last-write time of folder/path in 100-nanosecond steps, asked through the file-operation
// table; none when it cannot be read.
std::optional<std::int64_t> file_write_time_in(const std::filesystem::path& folder, std::string_view path);
// A write time in those steps.
std::int64_t write_time_ticks(std::filesystem::file_time_type time);

// "parent/name" (the name alone without a parent) when no taken path (lower-cased) is that path
// lower-cased; else the first free of the names numbered 2 to 999 ("stem_2.ext" for a single file
// whose name has a ".", "name_2" otherwise); none when all are taken.
std::optional<std::string> first_free_path(std::string_view name, std::string_view parent,
                                           const std::unordered_set<std::string>& taken, bool single_file);

// ---- pictures ----

// "1 channel", "3 channels" when found, else the fallback text.
std::string channel_text(bool found, std::uint64_t count, std::string_view fallback);

// numChannels="N" with the number as group 1; compiled once.
const re2::RE2& num_channels_regex();

// The numChannels value (0 to 255) of the first tag of the text that names the file (in the case
// given) and has one; larger values pass the tag over.
std::optional<std::uint32_t> num_channels_in_tags(std::string_view text, std::string_view file_name);

// ---- texts and i3d documents ----

struct TextSpan {
    std::size_t start = 0;
    std::string text;
};

// The span removing the element [start, end) takes: its whole lines, line break included, when
// only white space shares them with it; else the element alone.
TextSpan removal_span_text(std::string_view text, std::size_t start, std::size_t end);

// Whether the entry's path begins with the prefix (bytes compared) and its file is not excluded.
bool entry_under_prefix_not_excluded(std::string_view prefix, const std::unordered_set<std::size_t>& excluded,
                                     std::string_view path, std::size_t file);

// The fileId values of the document's File elements whose file name (after the last "/" or "\")
// lower-cased is the given lower-cased name.
std::unordered_set<std::string> file_ids_named(const XmlDocument& document, std::string_view lower_name);

}  // namespace vrn
