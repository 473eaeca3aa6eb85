#pragma once
// Bodies of the foliage and heap layer commands: pixel statistics, re-packing a foliage layer
// (expand, reduce, repair), widening the heap layer and converting savegame copies. Each holds
// the work lock for its whole run; an error's message() is the command's error text.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/gdm.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/heaps.hpp"

namespace vrn::commands {

Result<GdmStats> layer_stats(const std::string& id, const std::string& density_map_id);
Result<RepackResult> expand_layer(const std::string& id, const std::string& density_map_id, std::uint8_t type_bits);
Result<RepackResult> reduce_layer(const std::string& id, const std::string& density_map_id, std::uint8_t type_bits);
Result<RepackResult> repair_layer(const std::string& id, const std::string& density_map_id);
Result<HeapExpandReport> expand_heaps(const std::string& id, std::uint8_t type_bits);
// One line per path: "Converted ...", "... already in the new layout - skipped." or "SKIPPED {}: {}".
Result<std::vector<std::string>> convert_savegame_gdms(const std::string& id, const std::vector<std::string>& paths,
                                                       Layout from, Layout to);

}  // namespace vrn::commands
