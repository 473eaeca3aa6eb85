#pragma once
// Viewing one entry of a starting-equipment list, and the three changes made to entries in place:
// attribute edits, removal, and giving entries to another farm. Each change is planned on the
// list's text (byte-exact outside the edits, the result parsed again) before its step writes the
// file through the open backup.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/store/backup.hpp"
#include "core/world/farms/lists.hpp"

namespace vrn {

struct MapFiles;

struct EntryView {
    std::string kind;
    std::string file;
    std::uint64_t line = 0;
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::uint64_t children = 0;
};

// [name, value], a null value removing the attribute.
struct AttrChange {
    std::string name;
    std::optional<std::string> value;
};
struct EntryEdit {
    std::uint64_t index = 0;
    std::vector<AttrChange> changes;
};

// A planned change of a list: its new text and how many entries it touched.
struct ListPlan {
    std::string text;
    std::uint64_t count = 0;
};

Result<EntryView> read_entry_view(const MapFiles& files, std::string_view kind, std::uint64_t index);

// The plans, on a list as read. Each refuses an index past the entries and a text that no
// longer parses once changed (nothing is written then).
Result<ListPlan> plan_entry_edits(const ListText& list, std::string_view kind, const std::vector<EntryEdit>& edits);
Result<ListPlan> plan_entry_removal(const ListText& list, std::string_view kind,
                                    const std::vector<std::uint64_t>& indices);
Result<ListPlan> plan_farm_set(const ListText& list, std::string_view kind, std::vector<std::uint64_t> indices,
                               std::uint32_t farm_id);

// The steps run inside a change of the map: the list is found (inside the map folder), read,
// checked against what the user saw, planned, and written through the backup. An edit that
// changes nothing writes nothing.
Result<std::uint64_t> edit_entries(const MapFiles& files, Backup& backup, std::string_view kind,
                                   const std::vector<EntryEdit>& edits, const ListSeen& seen);
Result<std::uint64_t> remove_entries(const MapFiles& files, Backup& backup, std::string_view kind,
                                     const std::vector<std::uint64_t>& indices, const ListSeen& seen);
Result<std::uint64_t> set_entries_farm(const MapFiles& files, Backup& backup, std::string_view kind,
                                       const std::vector<std::uint64_t>& indices, std::uint32_t farm_id,
                                       const ListSeen& seen);

// "Farm id must be 0 (common ground) to 8." for an id above the highest.
Status check_farm_id(std::uint32_t farm_id);

void to_json(nlohmann::ordered_json& json, const EntryView& view);
Status decode_json(const nlohmann::ordered_json& json, AttrChange& out);
Status decode_json(const nlohmann::ordered_json& json, EntryEdit& out);

}  // namespace vrn
