#pragma once
// What the layer rules read of the layer fixes' planning: the files the info layers fix can create,
// the layers sharing one file, the files too large for their targets and the game's field layers
// the map needs its own copy of. The fixes compute it; the check is handed the function that does,
// so the checks stay below the fixes.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/checks/layer/check.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// What a layer file too large for its target is for: it decides how the fix shrinks it.
enum class SizeProblemKind : std::uint8_t { Layer = 0, WeightMap = 1, Collision = 2 };

// Field-ground or weed layers whose references name one file.
struct SharedLayerFile {
    std::string file;                   // the first layer's file
    std::string names;                  // the distinct declaring files, joined with " and "
    std::vector<std::string> purposes;  // the kinds of all the group's layers
};

struct SizeProblemView {
    std::string file;
    std::uint32_t target = 0;  // the side it must have
    std::string reason;        // what the target comes from
    // How the fix shrinks it: a density map by the most common value, a picture layer by its
    // purpose (every n-th pixel, a block's average or a block's bits together).
    LayerFormat format = LayerFormat::Gdm;
    SizeProblemKind purpose = SizeProblemKind::Layer;
    std::uint32_t current = 0;  // its side now
};
struct OwnFieldLayerView {
    std::string file;
    std::uint32_t size = 0;
    bool has_own = false;
    std::string target_file;
    bool blank = false;
};
// All empty when no fix applies.
struct LayerFixFacts {
    std::set<std::string, std::less<>> creatable;
    std::vector<SharedLayerFile> shared;
    std::vector<SizeProblemView> size_problems;
    std::vector<OwnFieldLayerView> own_field_layers;
    std::optional<std::string> own_config_copy;
};

// What the layer fixes would do for the map over its inventory.
using LayerFixFactsFn = LayerFixFacts (*)(const MapFiles& files, const LayerInventory& inventory);

}  // namespace vrn
