#pragma once
// Editing a map's XML and i3d files as plain text: the list of files that can be edited, a file
// read strictly as UTF-8 (its byte-order mark reported, every other byte as stored), a save of
// edited text over a file inside an open backup, and the guard that keeps every path given by the
// front end (or read from a finding) inside the folder the map works in.
//
//   auto files = list_text_files(ctx.work_dir);
//   auto doc = read_map_text(ctx.work_dir, "maps/map.xml");          // {path, text, bom, version}
//   auto saved = save_map_text(ctx.work_dir, backup, doc->path, {edited, doc->bom, doc->version});

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/readlimits.hpp"

namespace vrn {

struct Backup;

// The UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One file of the list: its map-relative path ('/' separators) and its size in bytes.
struct MapTextFile {
    std::string path;
    std::uint64_t bytes = 0;
    bool operator==(const MapTextFile&) const = default;
};

// The two encodings the game's XML and i3d files come in. GIANTS Editor writes i3d files declared
// as ISO-8859-1, one byte a character.
enum class MapTextEncoding { Utf8, Latin1 };

// A file read for editing: `text` is every character after the byte-order mark as UTF-8, line
// endings as stored.
struct MapTextDoc {
    std::string path;  // map-relative, spelled as stored on disk
    std::string text;
    bool bom = false;  // the file began with EF BB BF
    MapTextEncoding encoding = MapTextEncoding::Utf8;
    std::string version;  // content_stamp of the bytes read: a save names it back
    bool operator==(const MapTextDoc&) const = default;
};

// What a save asks for: the new text, whether it gets the byte-order mark, the version of the
// file the text was edited from, and whether the user confirmed saving text that is not
// well-formed XML.
struct MapTextSave {
    std::string_view text;
    bool bom = false;
    std::string_view version;
    bool confirm_malformed = false;
};

// A save's outcome: whether the file was written, and the version it now has.
struct MapTextSaved {
    bool written = false;
    std::string version;
};

// Whether the XML declaration at the start of the text (after a byte-order mark and blank space)
// names ISO-8859-1 ("latin1" and the other spellings included) as its encoding.
bool declares_latin1(std::string_view text);

// The encoding a file's new text is written in: ISO-8859-1 when the text declares it, unless the
// file as it stands holds UTF-8 letters outside ASCII (a file declared one way and written the
// other keeps the form it has).
MapTextEncoding map_text_write_encoding(std::string_view text, std::string_view current_bytes);

// A file's resolved place: `full` is the folder as given joined with `relative`.
struct MapTextPath {
    std::filesystem::path full;
    std::string relative;
};

// Whether a file name ends in ".xml" or ".i3d" (any letter case) with a name before the dot.
bool is_map_text_file(std::string_view path);

// Every XML and i3d file below the folder: modDesc.xml at the top first, then by lower-cased path.
Result<std::vector<MapTextFile>> list_text_files(const std::filesystem::path& folder);

// The guard every read and save passes: the file must exist and, once links, "." and ".." are
// resolved, lie inside the folder. Absolute and drive-qualified paths are refused outright.
Result<MapTextPath> resolve_map_text_path(const std::filesystem::path& folder, std::string_view path);

// The file's text, refused when it is larger than the read limit, or when it is neither valid UTF-8
// nor declared as ISO-8859-1 (whose bytes are then read one a character).
Result<MapTextDoc> read_map_text(const std::filesystem::path& folder, std::string_view path);

// Writes the text (after EF BB BF when `bom`) over the file, recorded in the backup first. Not
// written when the file already holds exactly these bytes. Refused with ErrorCode::FileChanged
// when the file is no longer the version named, and with ErrorCode::MalformedXml (its text naming
// line and column) when the text does not parse and the save is not confirmed.
Result<MapTextSaved> save_map_text(const std::filesystem::path& folder, Backup& backup, std::string_view path,
                                   const MapTextSave& save);

// The path under which unsaved text is checked against the game's schemas: the folder joined with
// the path, refused like the guard refuses it when it is absolute or climbs out of the folder
// (the file need not exist).
Result<std::filesystem::path> map_text_document_path(const std::filesystem::path& folder, std::string_view path);

}  // namespace vrn
