#pragma once
// What the layer fixes would do, as the layer check finds it: blank info layers for the ones a map
// lacks (and files of their own for field layers that share one), layer files scaled down to the
// size their partner layer gives them, and the map's own copies of the game's field state layers at
// the ground's size. Each planner only reads; the layer fixes apply the plans, and the layer check
// is handed layer_fix_facts to say what they would do.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/checks/layer/check.hpp"
#include "core/checks/layer/fixfacts.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// ---- blank info layers ----

// One file to write, or one existing file an entry is pointed at.
struct BlankLayer {
    std::string names;  // the kinds of the layers it serves, joined with ", "
    std::filesystem::path path;
    std::string file;                                  // `path` relative to the map folder
    std::optional<std::filesystem::path> config_path;  // the config whose entry is pointed at it
    std::string element;                               // that entry's element: the field-ground name, or "weed"
    std::string reference;                             // the entry's new "filename"
    std::uint32_t size = 0;                            // px a side
    bool exists = false;                               // only the entry changes
};

struct SkippedLayer {
    std::string file;
    std::string reason;
    bool operator==(const SkippedLayer&) const = default;
};

struct InfoLayerPlan {
    std::vector<BlankLayer> blanks;
    std::vector<SkippedLayer> skipped;
    std::vector<SharedLayerFile> shared;
    std::set<std::string, std::less<>> creatable;  // inventory `file` texts the plan gives a file

    // Refuses a size that is no positive multiple of 256 (recording why); a second layer for a
    // path already planned joins that blank's names. True when the layer has its file.
    bool add_blank_layer(BlankLayer layer);
};

// Which missing info layers get a blank file of which size, and which field-ground and weed
// layers sharing a file get one of their own. Pure; never fails.
InfoLayerPlan collision_layer_sizes(const std::filesystem::path& mod_dir, const LayerInventory& inventory);
// The plan of the map as it is now; empty without an inventory.
InfoLayerPlan info_layers_plan(const MapFiles& files, const std::filesystem::path& converter,
                               const std::filesystem::path& scratch);

// An all-zero GRLE of `side` px a side, one byte a pixel; empty unless the side is a positive
// multiple of 256.
std::string blank_grle(std::uint32_t side);

// ---- layer files larger than their targets ----

// One file to scale down by 2, 4 or 8.
struct SizeProblem {
    std::string kind;
    std::filesystem::path path;
    std::string file;
    std::string reason;  // what the target comes from
    std::uint32_t current = 0;
    std::uint32_t target = 0;
    SizeProblemKind purpose = SizeProblemKind::Layer;
    LayerFormat format = LayerFormat::Unrecognised;
};

struct ResizableLayer {
    std::filesystem::path path;
    std::uint32_t current = 0;
    LayerFormat format = LayerFormat::Unrecognised;
};
// The layer's file when it is the map's own, square, readable, and shrinks to `target` by 2, 4
// or 8 (a GRLE only to a multiple of 256; a DDS never).
std::optional<ResizableLayer> resizable_layer(const InventoryLayer& layer, const std::filesystem::path& mod_dir,
                                              std::uint32_t target);
// Appends the layer's problem unless it cannot be resized or its path is listed already.
void add_size_problem(const std::filesystem::path& mod_dir, std::vector<SizeProblem>& problems,
                      const InventoryLayer& layer, std::uint32_t target, std::string reason, SizeProblemKind purpose);

// The layer files larger than the layer they go with: crop, weed and field state layers against
// the ground, heap and tip collision against each other, navigation and weight maps against the
// terrain. Never fails.
std::vector<SizeProblem> layer_size_problems(const MapFiles& files, const LayerInventory& inventory);

// ---- the map's own field state layers ----

// The field-ground entries that hold field state: these take the ground's size.
inline constexpr std::string_view kFieldStateLayers[] = {"limeLevel", "plowLevel", "sprayLevel", "rollerLevel",
                                                         "stubbleShredLevel"};

struct OwnFieldLayer {
    std::string kind;
    std::string element;  // the field-ground entry whose "filename" changes
    std::string file;
    std::filesystem::path game_path;
    std::filesystem::path target;  // the map's own file, there already or to be written
    std::string target_file;       // `target` relative to the map folder: the new "filename"
    std::uint32_t game_size = 0;
    std::uint32_t size = 0;  // the ground's side
    bool blank = false;      // the game's file is the blank GRLE of its size
    bool has_own = false;    // the map has a file of the ground's size at `target` already
};

struct OwnFieldLayers {
    std::vector<OwnFieldLayer> entries;
    std::vector<SkippedLayer> skipped;
    std::optional<std::filesystem::path> source_config;  // none when there is nothing to do
    std::filesystem::path target_config;
    std::optional<std::string> config_copy;  // map-relative, when the game's config is copied
};

// What giving the map its own field state layers takes. Never fails.
OwnFieldLayers own_field_layers_status(const MapFiles& files, std::span<const InventoryLayer> layers);
// The game's field state layers (named by "$" references, readable) not of the ground's size.
std::vector<const InventoryLayer*> game_field_layers(std::span<const InventoryLayer> layers, std::uint32_t ground);
// Records each layer as skipped because its declaring file could not be read.
void unreadable_sources(OwnFieldLayers& status, std::span<const InventoryLayer* const> layers);

// ---- what the layer check is handed ----

// What the layer fixes would do for the map, as the layer rules read it: the function the map
// check is given for its layer findings.
LayerFixFacts layer_fix_facts(const MapFiles& files, const LayerInventory& inventory);

}  // namespace vrn
