#include "core/content/synceffects.hpp"

namespace vrn {

namespace fs = std::filesystem;

// Not built yet: no effect is added and every effect-list edit stays unplaced.
std::optional<fs::path> resolve_game_data_ref(const std::optional<fs::path>&, std::string_view) { return std::nullopt; }
Result<fs::path> effect_list_file(SyncState&) { return fail_msg("effects were not added"); }
Status apply_effect_edit(SyncState&, const edit::Effect&) { return {}; }
Result<bool> apply_effect_list_edit(SyncState&, const edit::EffectList&, std::string_view) { return false; }

}  // namespace vrn
