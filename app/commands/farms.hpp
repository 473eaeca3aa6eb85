#pragma once
// The farms commands: the map's starting-equipment lists read, one entry viewed, and entries
// edited, removed or given to another farm, each change one backed-up change of the map.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "core/world/farms/add.hpp"
#include "core/world/farms/edit.hpp"
#include "core/world/farms/map.hpp"
#include "core/world/farms/pictures.hpp"
#include "core/world/farms/store.hpp"

namespace vrn::commands {

// The change title of farm_set: that many entries of the list kind moved to the farm.
std::string farm_set_title(std::uint64_t count, std::string_view kind, std::uint32_t farm_id);

Result<std::vector<FarmListFile>> farm_list(const WorkLock& lock, const std::string& id);
Result<EntryView> farm_entry(const WorkLock& lock, const std::string& id, const std::string& kind, std::uint64_t index);
// The changes answer {count, warning}: the warning tells of a backup that could not be closed
// after the change took effect (the change stands).
Result<nlohmann::ordered_json> farm_edit(const WorkLock& lock, const std::string& id, const std::string& kind,
                                         const std::vector<EntryEdit>& edits, const std::string& label,
                                         const ListSeen& seen);
Result<nlohmann::ordered_json> farm_remove(const WorkLock& lock, const std::string& id, const std::string& kind,
                                           const std::vector<std::uint64_t>& indices, const std::string& label,
                                           const ListSeen& seen);
Result<nlohmann::ordered_json> farm_set(const WorkLock& lock, const std::string& id, const std::string& kind,
                                        const std::vector<std::uint64_t>& indices, std::uint32_t farm_id,
                                        const ListSeen& seen);

// The added entry, with the warning of a backup left open.
Result<nlohmann::ordered_json> farm_add(const WorkLock& lock, const std::string& id, const NewEntry& entry,
                                        const std::string& label);

// The shop a starting entry is picked from: the map's items, then the game's.
Result<std::vector<StoreItem>> farm_store(const WorkLock& lock, const std::string& id);

// The map's size and overview picture (cut to its middle half).
Result<MapOverview> map_overview(const WorkLock& lock, const std::string& id);
// The map picture the Data layers view, the painter and the Farms tab lay things on: PNG bytes,
// or null when the map has none; takes no lock.
Result<std::optional<RawBytes>> map_picture(const std::string& id);
// The shop picture of a list entry's XML, or null; takes no lock.
Result<std::optional<nlohmann::ordered_json>> object_icon(const std::string& id, const std::string& filename);

// Everything the Farms tab shows: the lists' entries on the map, farmlands, holders and notes.
Result<FarmMap> farm_map(const WorkLock& lock, const std::string& id, bool pictures);

std::span<const CommandRow> farm_commands();

}  // namespace vrn::commands
