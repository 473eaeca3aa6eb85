#pragma once
// Room in the map's density layers for what a sync adds: the multi-type foliage layer widened
// for new crops (an applied sync only, written at once through the backup), the tip-on-ground
// layer widened for new tip types, and the foliage types of new crops registered in the i3d.
// Everything but the foliage widening and the tip density map's re-pack goes into the cache.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/sync/plan.hpp"
#include "core/content/sync/state.hpp"

namespace vrn {

struct Backup;

// The tip-on-ground types the sync adds, in add-list order; only these items' height edits are
// applied.
struct NewTipTypes {
    std::vector<std::string> names;
    std::unordered_set<std::string> lookup;
    bool contains(std::string_view name) const { return lookup.contains(std::string(name)); }
};

// Runs the foliage widening the plan decided (only with a backup), then the tip-on-ground types,
// then the foliage registrations of the crops left in the add list.
Result<NewTipTypes> make_room_for_new_items(SyncState& state, const SyncPlan& plan, Backup* backup);

}  // namespace vrn
