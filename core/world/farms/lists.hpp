#pragma once
// The map's starting-equipment lists (placeables, vehicles, items and hand tools that exist when
// a new savegame starts): finding a list by its kind, reading all of them with a stamp of each
// file, the guard that makes sure an entry is still the one the user saw, and the text edits and
// whole-file write through which every change of a list goes, so bytes no edit touches stay.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"
#include "core/map/mapfacts.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

// The highest farm id a list entry may be given; 0 is nobody's.
inline constexpr std::uint32_t kMaxFarmId = 8;

inline constexpr std::string_view kListChangedText = "The list changed since it was read. Reload and try again.";
inline constexpr std::string_view kIndexGoneText = "The file changed since it was listed - reload and try again.";

// One list as farm_list reports it: the entries and a stamp of the file's bytes as read
// (content_stamp).
struct FarmListFile {
    DefaultListFile list;
    std::string stamp;  // empty when the file is absent or unreadable
};

// What the user saw of the entries a command acts on: the list file's stamp, and per entry its
// tag and key (uniqueId, or filename without one).
struct EntrySeen {
    std::uint64_t index = 0;
    std::string tag;
    std::string key;
};
struct ListSeen {
    std::string stamp;
    std::vector<EntrySeen> entries;
};

enum class ListUse { Read, Change };

// The key by which the user's view names an entry: its uniqueId, else its filename.
std::string entry_key(const XmlNode& entry);

// Every default list of the map, in the descriptor's order.
std::vector<FarmListFile> read_farm_lists(const MapFiles& files);

// The list file of the kind. Its path (".." collapsed, links followed) must lie inside the map's
// folder, to be read as much as to be changed; the refusal says which.
Result<std::filesystem::path> find_list_path(const MapFiles& files, std::string_view kind, ListUse use);

// A list as read for a command: its bytes' stamp, text (byte-order mark removed), the parsed
// document (named by the kind) and its entries, the root's element children (kept as node ids,
// so the record can move).
struct ListText {
    std::string stamp;
    std::string text;
    XmlDocument doc;
    std::vector<std::uint32_t> entry_ids;

    std::size_t size() const { return entry_ids.size(); }
    XmlNode entry(std::size_t index) const { return doc.node(entry_ids[index]); }
};
Result<ListText> read_list_text(const MapFiles& files, const std::filesystem::path& path, std::string_view kind);

// The error of reading a file of the map, a Git LFS pointer named as the map's own file
// ("maps/map.i3d"), as everywhere else, not by its path on this machine.
CoreError named_in_map(CoreError error, const MapFiles& files, const std::filesystem::path& path);
Result<ListText> list_text_from_bytes(std::string bytes, std::string_view kind);

// Refuses an index past the entries, and an entry (or file) that is not the one the user saw.
// Every index must have a seen record; a seen stamp that is not the file's refuses everything.
Status check_entries_seen(const ListText& list, const ListSeen& seen, const std::vector<std::uint64_t>& indices);

// Writes the whole file, keeping the UTF-8 byte-order mark the file at the path began with; the
// file is recorded in the backup first.
Status write_list_file(Backup& backup, const std::filesystem::path& path, std::string_view text);

// One replacement in a text as read: bytes [start, end) become `text`.
struct FarmListEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};
// Applies the edits from the end of the text towards its start. Overlapping edits are refused
// (two changes of the same bytes never go one over the other).
Result<std::string> apply_list_edits(std::string_view text, std::vector<FarmListEdit> edits);

// The byte range of an attribute's value (between its quotes) in the entry's start tag, and the
// quote character; none when the entry has no such attribute.
struct AttrValueSpan {
    std::size_t name_start = 0;
    std::size_t value_start = 0;
    std::size_t value_end = 0;
    char quote = '"';
};
std::optional<AttrValueSpan> find_attr_value(std::string_view text, const XmlNode& element, std::string_view name);

// Where new attributes go: after the last attribute's closing quote, or after the tag name.
std::size_t attr_insert_point(std::string_view text, const XmlNode& element);

// Edits that move the farmId of elements nested in the entry from `old_value` (trimmed) to
// `new_value` (written as given between the existing quotes).
void follow_nested_farm_ids(std::string_view text, const XmlNode& entry, std::string_view old_value,
                            std::string_view new_value, std::vector<FarmListEdit>& edits);

void to_json(nlohmann::ordered_json& json, const FarmListFile& list);
Status decode_json(const nlohmann::ordered_json& json, EntrySeen& out);
Status decode_json(const nlohmann::ordered_json& json, ListSeen& out);

}  // namespace vrn
