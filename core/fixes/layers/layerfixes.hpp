#pragma once
// The layer fixes: blank info layers for the ones a map lacks (and files of their own for field
// layers that share one), layer files scaled down to the size their partner layer gives them, and
// the map's own copies of the game's field state layers at the ground's size, each from the plan the
// layer check finds. Each fix records every file in the open backup before its first write, writes
// nothing before every conversion has succeeded, and refuses any path that would lead outside the
// map folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct InfoLayersFixed {
    std::size_t blanks_written = 0;
    std::size_t entries_changed = 0;
};
// Fix "info_layers": writes the plan's blank files, then points the config entries at them.
Result<InfoLayersFixed> apply_info_layers_fix(const MapFiles& files, Backup& backup,
                                              const std::filesystem::path& converter,
                                              const std::filesystem::path& scratch);

// The picture at `target` px: collision bits OR-ed and weight maps averaged over each block of
// an 8-bit grey picture, anything else keeping every n-th pixel.
Result<std::string> shrink_layer_png(std::string_view png, std::uint32_t current, std::uint32_t target,
                                     SizeProblemKind purpose);

// Scales every file down, verifies each, and writes them only when all succeeded; a weight map
// change also drops the terrain's LOD type cache. The number of files written.
Result<std::size_t> resize_layers(const MapFiles& files, Backup& backup, const std::filesystem::path& converter,
                                  const std::filesystem::path& scratch, std::span<const SizeProblem> problems);

// Fix "layer_sizes": every size problem but the weight maps'.
Result<std::size_t> apply_layer_sizes_fix(const MapFiles& files, Backup& backup, const std::filesystem::path& converter,
                                          const std::filesystem::path& scratch);
// Fix "weight_map_sizes": the weight maps' size problems.
Result<std::size_t> apply_weight_map_sizes_fix(const MapFiles& files, Backup& backup,
                                               const std::filesystem::path& converter,
                                               const std::filesystem::path& scratch);

// Fix "own_field_layers": the number of entries handled (those only re-pointed included).
Result<std::size_t> apply_own_field_layers_fix(const MapFiles& files, Backup& backup,
                                               const std::filesystem::path& converter,
                                               const std::filesystem::path& scratch);

// ---- shared by the fixes ----

// Refuses, before anything is written, a path that lies outside the map folder once ".." is
// collapsed (links followed as far as the path exists).
Status require_inside_map(const MapFiles& files, const std::filesystem::path& path);
// Records the file in the backup, makes its folder and writes it.
Status write_layer_file(Backup& backup, const std::filesystem::path& path, std::string_view bytes);
// The first element named `name` whose parent element is named "densityMaps"; empty when none.
XmlNode density_map_entry(const XmlDocument& doc, std::string_view name);
// The text with the "filename" of each start tag set, the last offset first.
struct FilenameEdit {
    std::size_t offset = 0;
    std::string value;
};
std::string set_filenames(std::string text, std::vector<FilenameEdit> edits);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_info_layers(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_info_layers(const MapRun& run);
inline constexpr FixTableRow kInfoLayersRow{
    kFixInfoLayers,
    FixPhase::Direct,
    kNeedsGame | kNeedsConverter,
    true,
    "Make missing field and info layers",
    "A field layer (spray, lime, plow, stubble shred, roller level, field type), the weed info layer or a collision, indoor or environment info layer whose file is missing gets the layer the game starts its own maps with: blank, as a .grle, at the size this map needs (the ground density map's for field layers, the heap density map's for tip collision, the terrain's for placement and navigation). Field and weed layers that share one file each get a file of their own, named the way the game names them, and their entry in the field ground or weed XML is pointed at it, since the savegame keeps only one layer of a name. Farmland, soil and other layers painted for the map are left alone.",
    plan_step_info_layers,
    run_step_info_layers};

FixPlanStep plan_step_own_field_layers(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_own_field_layers(const MapRun& run);
inline constexpr FixTableRow kOwnFieldLayersRow{
    kFixOwnFieldLayers,
    FixPhase::Direct,
    kNeedsGame | kNeedsConverter,
    true,
    "Give the map its own field layers at the ground's size",
    "A spray, lime, plow, stubble shred or roller level layer the map takes from the game, at another size than the map's ground density map, is replaced by a layer of the map's own at the ground's size: blank, as the game's are, or the game's scaled when it holds values. The files keep the game's names, so savegames find them. Where the field ground XML that names them is the game's too, the map gets a copy of it next to map.xml and map.xml is pointed at the copy; nothing else in it changes. A savegame started before keeps the layers it saved at the old size.",
    plan_step_own_field_layers,
    run_step_own_field_layers};

FixPlanStep plan_step_layer_sizes(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_layer_sizes(const MapRun& run);
inline constexpr FixTableRow kLayerSizesRow{
    kFixLayerSizes,
    FixPhase::Direct,
    kNeedsGame | kNeedsConverter,
    true,
    "Scale down layers larger than the ones they must match",
    "Where the game needs two terrain layers the same size and one is larger - the crop or weed density map or a field layer against the ground density map, the heap density map against the tip collision layer - the larger one is scaled down to the other's size, as a map whose density maps were enlarged for row crops and only partly brought back needs. Each new pixel keeps the value most of the pixels it replaces had. A layer smaller than the one it must match is left alone, since enlarging the other would only invent detail. The AI navigation layer is scaled down to the terrain's size when it is larger, as every map of the game has it: a pixel stays blocked when any of the pixels it replaces was.",
    plan_step_layer_sizes,
    run_step_layer_sizes};

FixPlanStep plan_step_weight_map_sizes(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_weight_map_sizes(const MapRun& run);
inline constexpr FixTableRow kWeightMapSizesRow{
    kFixWeightMapSizes,
    FixPhase::Direct,
    kNeedsGame | kNeedsConverter,
    false,
    "Scale the weight maps down to the terrain's size",
    "The weight maps of the terrain textures, when they are larger than the terrain has height map cells, are scaled down to that size, as every map of the game has them. Nothing is wrong with larger ones: this only makes the map smaller. Each new pixel gets the average of the ones it replaces, so what was painted finer than a terrain cell is blended. The terrain's texture cache next to the map i3d is removed; the game and GIANTS Editor make it again. Not ticked unless you tick it.",
    plan_step_weight_map_sizes,
    run_step_weight_map_sizes};

}  // namespace vrn
