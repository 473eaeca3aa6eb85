#pragma once
// The placeable elements fix: answers the TestRunner's findings of elements missing from
// placeable XML files by adding <dailyUpkeep> under storeData and the usual place sound under
// placement/sounds, and says for the other elements why nothing is added.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// Where <dailyUpkeep> goes in one placeable XML.
struct DailyUpkeepAnchor {
    enum class Kind { Present, Refused, Insert };
    Kind kind = Kind::Refused;
    std::string reason;      // Refused
    std::size_t offset = 0;  // Insert: just after the anchor element
    std::string line_start;  // Insert: the line ending and the anchor line's indentation
};

DailyUpkeepAnchor find_daily_upkeep_anchor(std::string_view text);

// A sounds element with a place element somewhere inside it.
bool sounds_with_place(const XmlNode& node);
// The text parses and has place inside sounds inside placement.
bool has_place_sound(std::string_view text);
// True when the XML already has what the place-sound edit adds.
bool find_placeable_missing_elements(std::string_view text);

struct UpkeepInsertion {
    std::size_t offset = 0;
    std::string line_start;
};
// The insertion point of <dailyUpkeep>; none when it is there already or cannot be added.
std::optional<UpkeepInsertion> add_placeable_daily_upkeep(std::string_view text);

struct PlaceableScan {
    FixPlanStep step;                 // id placeable_elements
    std::vector<std::string> upkeep;  // placeables that get <dailyUpkeep>, in finding order
    std::vector<std::string> sound;   // placeables that get a place sound, in finding order
};

// Never fails. `missing` holds (placeable map path, element name) pairs.
PlaceableScan fix_placeable_elements(const std::filesystem::path& map_dir, std::span<const FilePair> missing);

// Adds the place sounds, then the daily upkeep with the given value.
Result<FixDone> apply_placeable_elements(const std::filesystem::path& map_dir, std::span<const FilePair> missing,
                                         std::uint32_t daily_upkeep, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_placeable_elements(FixPlanning& planning);
Result<FixDone> run_step_placeable_elements(const FixRunInputs& in);
inline constexpr FixTableRow kPlaceableElementsRow{
    kFixPlaceableElements,
    FixPhase::Direct,
    kNeedsTestRun | kNeedsDailyUpkeep,
    true,
    "Add dailyUpkeep and place sounds to placeables",
    "Placeable XMLs the TestRunner lists without <dailyUpkeep> get one under storeData, after the price, with the value set here. Those without a place sound get the one most of the game's placeables use. Brushes that only paint need neither.",
    plan_step_placeable_elements,
    run_step_placeable_elements,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

}  // namespace vrn
