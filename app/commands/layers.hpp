#pragma once
// Bodies of the foliage and heap layer commands: pixel statistics, re-packing a foliage layer
// (expand, reduce, repair), widening the heap layer and converting savegame copies; and their
// rows. Each runs under the work lock; an error's message() is the command's error text.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/heaps.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// One line of a savegame conversion: the text shown to the user, and "done" (converted, or
// already in the new layout) or "skipped" (an error kept that file as it was).
struct SavegameLine {
    std::string text;
    std::string status;

    bool operator==(const SavegameLine&) const = default;
};

void to_json(nlohmann::ordered_json& json, const SavegameLine& line);

}  // namespace vrn

namespace vrn::commands {

Result<GdmStats> layer_stats(const WorkLock& lock, const std::string& id, const std::string& density_map_id);
Result<RepackResult> expand_layer(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                  std::uint8_t type_bits);
Result<RepackResult> reduce_layer(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                  std::uint8_t type_bits);
Result<RepackResult> repair_layer(const WorkLock& lock, const std::string& id, const std::string& density_map_id);
Result<HeapExpandReport> expand_heaps(const WorkLock& lock, const std::string& id, std::uint8_t type_bits);
// One line per path: "Converted ...", "... already in the new layout - skipped." (both "done") or
// "SKIPPED {}: {}" ("skipped").
Result<std::vector<SavegameLine>> convert_savegame_gdms(const WorkLock& lock, const std::string& id,
                                                        const std::vector<std::string>& paths, Layout from, Layout to);

std::span<const CommandRow> layer_commands();

}  // namespace vrn::commands
