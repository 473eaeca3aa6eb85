#pragma once
// The map's own copies of game lists, and entries added to a list without repeats. A map keeps
// each content list in a file of its own, inline in map.xml, or takes the game's; before a sync
// adds to a list the game provides, the map gets its own copy in its config folder with map.xml
// pointed at it. Everything happens in the sync's document cache; nothing is written here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/sync/state.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/mapfacts.hpp"

namespace vrn {

// The header every list file the sync creates begins with.
inline constexpr std::string_view kOwnListHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n";

// The map file that a map-relative reference read from one of the map's files names: trimmed,
// "\" read as "/", "." and ".." collapsed, spelled as found on disk. None when the reference is
// empty, absolute (a leading "/", a drive or any ":"), climbs above the mod folder or leads out
// of it through a link.
std::optional<std::filesystem::path> mod_file_of_ref(const MapFiles& map, std::string_view ref);

// Refuses, with a plain message naming the path, a file of the sync that lies outside the mod
// folder.
Status require_inside_mod(const SyncState& state, const std::filesystem::path& path);

// Whether the cache holds a text for the path or anything at all stands there on disk.
bool doc_name_taken(const DocCache& cache, const std::filesystem::path& path);

// A free path for a new list file in the config folder: "{stem}.xml", else "{stem}_added.xml",
// else the first free "{stem}_added_N.xml"; no existing file is ever replaced.
std::filesystem::path free_list_path(const SyncState& state, std::string_view stem);

// map.xml's text with the attribute `attr` of the element starting at `element_start` set to
// `rel`, or, without such an element, `<element attr="rel"/>` added as the root's last child.
Result<std::string> point_map_element(std::string_view map_text, std::optional<std::size_t> element_start,
                                      std::string_view element, std::string_view attr, std::string_view rel);

// The file that holds the map's list of `kind`, making the map's own copy first when it has
// none (a new document and a changed map.xml in the cache, one note, one `own_copies` entry).
// Refused, with a plain message, when the map takes a list that cannot be copied from the game,
// when the content to start from is missing, and when the file or map.xml would lie outside the
// mod folder.
Result<std::filesystem::path> own_list_file(SyncState& state, DocKind kind);

// Adds the entry `xml` under the element path `parent` of the list of `kind`, unless an entry
// with the same tag and the same `ids` attribute values is already there. With `requires_tag`,
// nothing is added when the map has no list of that kind or the list's root element has no such
// child. A store item for a map that uses the game's shop list goes into modDesc.xml. File
// references in the entry are pointed at the synced folder first. True when added.
Result<bool> add_child_entry(SyncState& state, DocKind kind, const std::vector<Step>& parent, std::string_view xml,
                             const std::vector<std::string>& ids, const std::optional<std::string>& requires_tag);

}  // namespace vrn
