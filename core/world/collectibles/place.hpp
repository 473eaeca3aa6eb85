#pragma once
// Placing a new collectible: a copy of an existing collectible's node at a spot on the map, as
// high above the ground as the template stands above its own, joined to the list.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/map/scene.hpp"
#include "core/store/backup.hpp"
#include "core/world/collectibles/write.hpp"

namespace vrn {

struct PlaceRequest {
    std::string template_name;  // "template" in JSON
    std::string name;
    std::string group;
    std::optional<std::int64_t> reward;
    std::optional<std::string> dialog_text;
    double x = 0;
    double z = 0;
};

// Fixed point with four decimals, trailing zeros and point dropped, "-0" as "0".
std::string format_coordinate(double value);

std::optional<NodeMatrix> invert_node_matrix(const NodeMatrix& m);

std::array<double, 3> transform_point(const NodeMatrix& m, double x, double y, double z);

struct PlacedHeight {
    double y = 0;
    std::optional<std::string> terrain_problem;  // why the terrain could not be read
};

// The copy's world height: the template's height above the ground at (x, z), or the template's
// own world height when the terrain cannot be read.
PlacedHeight placed_height(const MapFiles& files, const std::array<double, 3>& template_pos, double x, double z);

Result<CollectiblesReport> place_collectible(const MapFiles& files, const GameEnv& env, Backup& backup,
                                             const PlaceRequest& request);

Status decode_json(const nlohmann::ordered_json& value, PlaceRequest& request);

}  // namespace vrn
