#pragma once
// The layer rules of the map check: layer files missing, unlisted, unreadable or shared, the
// height map, the weight maps, the ground, detail, crop and field layers, and the collision,
// navigation, indoor and farmland layers, each reported as what the game does and what to do.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks/finding.hpp"
#include "core/checks/layer/check.hpp"
#include "core/checks/layer/fixfacts.hpp"

namespace vrn {

// The layer findings of the map, sorted stably by severity; empty when the map i3d cannot be
// read. `fix_facts` says what the layer fixes would do (the fixes' layer_fix_facts). Changes
// nothing on disk but the inventory's scratch folder.
std::vector<MapCheckFinding> check_map_layers(const MapFiles& files, const std::filesystem::path& converter,
                                              const std::filesystem::path& scratch, LayerFixFactsFn fix_facts);
// The same over an inventory already built and the fixes' facts.
std::vector<MapCheckFinding> check_layer_inventory(const LayerInventory& inventory, std::string_view i3d_file,
                                                   const LayerFixFacts& facts);

// Up to six items joined with ", "; more give the first six and " and {} more".
std::string join_capped(const std::vector<std::string>& items);

// "2048 x 2048 px".
std::string size_text(std::uint32_t width, std::uint32_t height);
// Same file for the fixes: equal length, equal bytes once ASCII letters are lower case.
bool same_layer_file(std::string_view a, std::string_view b);

// The last sentence of a size finding: how the size gets right.
std::string resize_advice(const InventoryLayer& layer, std::uint32_t width, std::uint32_t height);
std::string scale_down_advice(const SizeProblemView& problem);
std::string ground_size_advice(const LayerFixFacts& facts, const InventoryLayer& layer, std::uint32_t width,
                               std::uint32_t height);
std::optional<std::string> ground_size_fix(const LayerFixFacts& facts, std::string_view layer_file);

// One step of the rules each; they append to `out`.
struct LayerRuleInput {
    const LayerInventory& inventory;
    std::string_view i3d_file;
    const LayerFixFacts& facts;
};
void check_layer_files(const LayerRuleInput& in, std::vector<MapCheckFinding>& out);
void check_height_and_weight_maps(const LayerRuleInput& in, std::vector<MapCheckFinding>& out);
void check_ground_layers(const LayerRuleInput& in, std::vector<MapCheckFinding>& out);
void check_collision_layers(const LayerRuleInput& in, std::vector<MapCheckFinding>& out);

// The first size problem of that file; null when none.
const SizeProblemView* size_problem_of(const LayerFixFacts& facts, std::string_view file);
MapCheckFinding terrain_finding(std::string severity, std::string text, std::string file,
                                std::optional<std::string> fix = std::nullopt);

}  // namespace vrn
