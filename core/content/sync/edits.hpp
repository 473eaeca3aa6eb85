#pragma once
// The edits an added item makes to the target map's lists, one routine per kind of edit: entries
// under a parent element, the item's name in a list, a fill-type sound, a tip-on-ground type,
// contract vehicles, effects and animal feed. A failing edit never ends the sync: its text is
// kept as a left-out setting and the next edit follows. Edits that find no place are silent
// (lists, missions) or counted (feed groups, effect slots). Everything happens in the sync's
// document cache.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/content/records.hpp"
#include "core/content/sync/plan.hpp"
#include "core/content/sync/room.hpp"
#include "core/content/sync/state.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// (mission type in ASCII lower case, variant trimmed and in ASCII upper case)
using MissionPair = std::pair<std::string, std::string>;

// What the edits of one sync gather across its items.
struct EditTally {
    std::set<std::string> left_out;  // display texts of the edits that failed
    std::size_t unplaced_feeds = 0;
    std::size_t unplaced_effect_lists = 0;
    // The contract-vehicle groups the map had when the first mission edit came through.
    std::optional<std::set<MissionPair>> mission_pairs;
};

// What the edits read of the sync besides its state: the plan (for mission needs) and the new
// tip-on-ground types (only their height edits are applied).
struct EditInputs {
    const SyncPlan& plan;
    const NewTipTypes& new_tips;
};

// Applies one edit of the added `item`; a failure goes into the tally's left-out settings.
void apply_item_edit(SyncState& state, const EditInputs& inputs, EditTally& tally, const Item& item, const Edit& edit);

// The first `fillTypeSound` below `sounds` that has a `fillTypes` attribute and whose first
// `sound` child uses `sound_template`; an empty node when none does.
XmlNode find_fill_type_sound(const XmlNode& sounds, std::string_view sound_template);

}  // namespace vrn
