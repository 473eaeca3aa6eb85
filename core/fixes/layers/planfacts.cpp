// The layer fixes' plans as the layer check reads them: only what its findings say of each fix.

#include <utility>

#include "core/fixes/layers/plans.hpp"

namespace vrn {

LayerFixFacts layer_fix_facts(const MapFiles& files, const LayerInventory& inventory) {
    LayerFixFacts facts;
    InfoLayerPlan plan = collision_layer_sizes(files.mod_dir, inventory);
    facts.creatable = std::move(plan.creatable);
    facts.shared = std::move(plan.shared);
    for (const SizeProblem& problem : layer_size_problems(files, inventory))
        facts.size_problems.push_back(
            {problem.file, problem.target, problem.reason, problem.format, problem.purpose, problem.current});
    OwnFieldLayers own = own_field_layers_status(files, inventory.layers);
    for (const OwnFieldLayer& entry : own.entries)
        facts.own_field_layers.push_back({entry.file, entry.size, entry.has_own, entry.target_file, entry.blank});
    facts.own_config_copy = std::move(own.config_copy);
    return facts;
}

}  // namespace vrn
