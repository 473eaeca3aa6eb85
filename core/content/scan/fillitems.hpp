#pragma once
// The map's fill types as library items: the lists they are read from, the names the map
// declares, the base game's names, and one item of kind "fill" per new fill type.

#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"

namespace vrn {

// The base game's crops, also the base fill-type names when the game's list cannot be read.
inline constexpr std::string_view base_crop_names[] = {
    "WHEAT",         "BARLEY",    "CANOLA",    "OAT",    "MAIZE",   "SUNFLOWER", "SOYBEAN",       "POTATO", "RICE",
    "RICELONGGRAIN", "SUGARBEET", "SUGARCANE", "COTTON", "SORGHUM", "GRAPE",     "OLIVE",         "POPLAR", "BEETROOT",
    "CARROT",        "PARSNIP",   "GREENBEAN", "PEA",    "SPINACH", "GRASS",     "OILSEEDRADISH", "MEADOW"};
static_assert(std::size(base_crop_names) == 26);

// The fill types list (a malformed one fails with the parser's error, which names the list) and
// the height types, spray types and foliage damage lists (each absent when missing or malformed).
Result<FillDocs> load_fill_docs(const ScanContext& ctx);

// Every name the map's fill types list declares, base fill types included.
NameSet map_fill_names(const FillDocs& docs);

// The game's fill-type names, or the base crop names without a game folder or when the game's
// list gives none.
NameSet base_fill_names(const GameEnv& env);

// What the edits of a fill item read besides its element.
struct FillEditInputs {
    const FillDocs& docs;
    const std::optional<LoadedList>& animal_food;
    const MapXml& map_xml;
    const NameSet& map_fill_names;
    const StoreEntries& store_entries;
};

// One item per fill type of the map's list that the base game lacks, the first declaration of a
// name winning, in document order; each with its edits, and its pallet claimed when it has one.
std::vector<Item> scan_fill_items(ScanContext& ctx, const NameSet& base_names, const FillEditInputs& inputs,
                                  std::vector<ClaimedPallet>& claimed_pallets);

}  // namespace vrn
