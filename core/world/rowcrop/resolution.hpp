#pragma once
// The resolution of the fruit density map for row crops: checking the side a request asks for,
// and converting every layer that keeps its proportion to the fruit density map (fruit, weed and
// ground density maps, field info layers) by one whole factor, in memory, each density map
// verified by its pixel statistics before it is accepted. Writes nothing into the map.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/world/rowcrop/status.hpp"

namespace vrn {

struct CropChoice {
    std::string name;
    double spacing = 0;
};

// One row-crop request of the tab.
struct RowcropRequest {
    bool enable = false;
    std::vector<CropChoice> crops;
    std::optional<std::uint64_t> dimension;
};

struct ResolutionPlan {
    std::optional<std::uint64_t> current;
    std::optional<std::uint64_t> target;
    bool resize = false;
    std::optional<double> pitch;
};

// One layer file's new contents.
struct LayerRewrite {
    std::filesystem::path file;
    std::string bytes;
};

struct ResizedGrids {
    std::vector<LayerRewrite> rewrites;
    std::vector<std::string> done;
    std::vector<std::string> notes;
};

Result<ResolutionPlan> resolution_plan(const RowcropState& state, const RowcropRequest& request);

// Called only for a plan that resizes. The converter path may be empty.
Result<ResizedGrids> resize_grids(const std::vector<GridEntry>& grids, const ResolutionPlan& plan,
                                  const std::filesystem::path& converter, const std::filesystem::path& scratch);

}  // namespace vrn
