#pragma once
// The effects a sync brings: whole motion path effects of new items go into the map's synced
// effects file, listed once in the map's own effects list; new fill types join the type lists of
// the map's or the game's existing effects (a game file gets the map's own copy first). The
// map's own effects list is made from the game's when the map uses that one. Everything happens
// in the sync's document cache.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/content/sync/state.hpp"

namespace vrn {

// The path of an existing regular file in the game's data folder for a "$data/..." reference;
// none without a game folder, for any other reference, or when no such file is there.
std::optional<std::filesystem::path> resolve_game_data_ref(const std::optional<std::filesystem::path>& game_dir,
                                                           std::string_view ref);

// The map's list of effect files, made as a copy of the game's (map.xml pointed at it) when the
// map uses the game's list. Kept in the state: later calls answer the same path. Refused when
// map.xml names a list of the map's own that is missing or lies outside the mod folder, and
// when the game's list is needed but not available. (Both are defined in effectslist.cpp.)
Result<std::filesystem::path> effect_list_file(SyncState& state);

// Where an item's name belongs in an effects file: the effect whose `effectType` is the edit's
// and whose `filename` names the edit's file, and in it the element (`tag` with the list
// attribute `attr`, of the edit's material when it has one, a type definition or one listing
// names of `co`) that lists the most `co` names, the later one of equals.
struct EffectSlot {
    enum class Kind { Listed, Open, None };
    Kind kind = Kind::None;  // Listed: the slot holds the name already; None: no such effect or slot
    std::size_t start = 0;   // Open: the slot element's byte range in the text
    std::size_t end = 0;
};

// A text that does not parse has no slot.
EffectSlot find_effect_slot(const edit::EffectList& query, std::string_view name, std::string_view text);

// Adds a whole effect definition to the synced effects file, listed in the map's effects list.
Status apply_effect_edit(SyncState& state, const edit::Effect& edit);

// Lists the item `name` in the matching slot of an existing effect. True when settled (added, or
// already listed); false when no effect of the map or the game had a place for it.
Result<bool> apply_effect_list_edit(SyncState& state, const edit::EffectList& edit, std::string_view name);

}  // namespace vrn
