#pragma once
// The step of a sync that turns each item of the add list into changes of the target map: the
// foliage-layer widening (applied sync only), new crops and tip-on-ground types, then each item's
// files, text names, fruit type line, edits and needed mods, and the notes that sum them up.
// Every change goes into the state's document cache and pending writes and copies; only the
// widening writes at once, through the backup.

#include <cstdint>

#include "core/base/error.hpp"
#include "core/content/sync/plan.hpp"
#include "core/content/sync/state.hpp"

namespace vrn {

struct Backup;

// What the copied files come to: how many distinct targets and the sizes of their sources.
struct AppliedItems {
    std::uint64_t new_files = 0;
    std::uint64_t new_bytes = 0;
};

// Works through the plan's add list. `backup` is none for a plan; the add list may still shrink
// (through block_plan_item) but entries are never added.
Result<AppliedItems> apply_added_items(SyncState& state, SyncPlan& plan, Backup* backup);

}  // namespace vrn
