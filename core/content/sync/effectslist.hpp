#pragma once
// The map's list of effect files as the sync sees it: where map.xml names it, and the entries it
// holds. The list writer itself (effect_list_file, resolve_game_data_ref) is declared with the
// sync's effect steps in synceffects.hpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/sync/state.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// The list the game reads when map.xml names none.
inline constexpr std::string_view kGameEffectsList = "$data/effects/motionPathEffects.xml";

// map.xml's `motionPathEffects` element, the first one under the root.
struct EffectsListRef {
    bool found = false;
    std::size_t start = 0;                // its '<' in map.xml's current text
    std::optional<std::string> filename;  // trimmed, '/' separators; none when blank or absent
};

// Reads map.xml through the cache and parses it as "map.xml"; the read or parse error otherwise.
Result<EffectsListRef> map_effects_list_ref(SyncState& state);

// A `filename` value of an effects list as the sync compares it: trimmed, '/' separators.
std::string effect_ref_text(std::string_view value);

// The `filename` values of every `motionPathEffect` element, in document order.
std::vector<std::string> listed_effect_refs(const XmlDocument& list);

// The first `motionPathEffect` element whose `filename` equals `path` exactly (compared as
// effect_ref_text gives it); an empty node when none does.
XmlNode find_effect_entry(const XmlDocument& list, std::string_view path);

}  // namespace vrn
