#pragma once
// The "map_entry" fix: the map entries of modDesc.xml that the game refuses to load get what they
// lack. A bad class name becomes "Mission00", a missing default list gets an empty list file, a
// missing title or icon is copied from the mod's own, and default list files the entries name but
// that do not exist are created as empty lists. The fix planner lists the changes; the fix runner
// applies them inside the backup it opened.

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// One thing the fix would add or change for one entry.
struct MapEntryChange {
    std::string id;    // the entry's id attribute as written; empty when it has none
    std::string text;  // what changes, e.g. "className="Mission00""
    bool operator==(const MapEntryChange&) const = default;
};

// What the fix would change, entry by entry in document order; empty when modDesc.xml cannot be
// read or parsed. Never fails.
std::vector<MapEntryChange> plan_map_entry_fix(const MapFiles& files);

struct MapEntryFixResult {
    std::size_t changes = 0;           // changes made to modDesc.xml and list files created
    std::vector<MapEntryChange> left;  // what still needs work afterwards, as the plan words it
    bool operator==(const MapEntryFixResult&) const = default;
};

// Makes the changes of the plan. Every change is worked out in memory first, one at a time on the
// text as it then stands; a change that would leave the text as it was, or would leave no less to
// do, is dropped and the pass goes on with the rest, which ends when nothing it can change is
// left. Then each file is recorded in the backup and written: the new list files, modDesc.xml
// (with its byte-order mark and encoding), and the missing list files the entries name. Nothing is
// written outside the mod folder. The first error ends the fix; the caller's backup puts back
// what was written.
Result<MapEntryFixResult> apply_map_entry_fix(const MapFiles& files, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_map_entry(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_map_entry(const MapRun& run);
inline constexpr FixTableRow kMapEntryRow{
    kFixMapEntry,
    FixPhase::Direct,
    kNeedsGame,
    true,
    "Complete the map entry in modDesc.xml",
    "The game does not load a map whose <map> entry in modDesc.xml lacks a default list (vehicles, hand tools, placeables, items), a title, an icon or a valid className. Each missing list is added as an empty file next to map.xml; a missing title or icon is copied from the mod's own.",
    plan_step_map_entry,
    run_step_map_entry};

}  // namespace vrn
