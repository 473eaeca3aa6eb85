#pragma once
// The density-map steps of a removal: removed crops taken out of the crop layer of the map i3d,
// removed heap types out of the map's height-type list, and the fruit and tip-on-ground density
// maps renumbered to match (removed types cleared, later ones moved down). Both steps work on
// the run's texts and hand the new density maps to its write phase; neither writes a file, so a
// preview reports exactly what the application would do.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/mapfacts.hpp"
#include "core/removal/removalsets.hpp"
#include "core/removal/textstore.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

inline constexpr std::string_view crop_layer_not_found_text = "The map's crop layer was not found in its i3d.";
inline constexpr std::string_view crop_layer_needs_repair_text =
    "The map's foliage layer has to be repaired first (Foliage layers tab).";
inline constexpr std::string_view heaps_need_game_folder_text =
    "This map has heaps placed in its tip-on-ground layer. Set the game folder in Settings first, so the app knows "
    "which heap types move when tip types are removed.";

// Takes the foliage types named in `layer_names` (foliage layer names, any case) out of the crop
// layer (of the layers with type-index channels, the one with the most types; the later one on a
// tie): their FoliageType elements leave the map i3d's text in `store`, with the File entries no
// other id attribute still names, and the fruit density map is renumbered so every kept type
// keeps its pixels. Adds the write, the notes and the missing-density-map warning. Does nothing
// when `layer_names` is empty.
Status clear_crop_layer(const MapFiles& files, const std::vector<FoliageLayer>& layers,
                        const std::vector<std::string>& layer_names, TextStore& store,
                        std::vector<DensityWrite>& writes, RemovalNotes& notes);

// Takes the heap types named in `height_names` (trimmed, upper case) out of the map's own
// height-type list and renumbers the tip-on-ground density map: the game's types come first in
// the layer and never move, the map's own follow them. Without the game's list the layer can only
// be left alone when nothing is painted on it. True when the density map is rewritten.
Result<bool> clear_heap_types(const MapFiles& files, const MapDocs& docs, const GameEnv& env,
                              const std::vector<std::string>& height_names, TextStore& store,
                              std::vector<DensityWrite>& writes, RemovalNotes& notes);

// The rewritten density maps as whole-file writes, in the order the steps recorded them, for the
// run to write after its changed texts.
std::vector<PlannedWrite> density_map_writes(std::vector<DensityWrite> writes);

// ---- parts of the crop-layer step, for its tests ----

// The i3d text with the layer's FoliageType elements named in `removed_names` (lower case) cut
// out, and the self-closing File element of each cut type's foliageXmlId once no other
// attribute named like "...Id" (other than the ids of nodes, shapes and materials) holds that
// id. The text is unchanged when no layer has that densityMapId. `name` names the text in a
// parse error.
Result<std::string> cut_crop_types(std::string_view i3d_text, std::string_view name, std::string_view density_map_id,
                                   const std::vector<std::string>& removed_names);

}  // namespace vrn
