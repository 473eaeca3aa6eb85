#pragma once
// The text fixes of the map's default lists (the vehicles, hand tools, placeables and items lists
// the descriptor's map elements name): entries that reach a map file through a mod name pointed
// at "$mapdir$/" with the missing mods declared (mod_refs), and default placeables given the
// boughtWithFarmlandOverwrite their own XML says (bought_flags).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/fixes/textedits.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// ---- mod_refs ----

struct ListFileEdits {
    std::vector<AttributeEdit> edits;
    std::vector<FixNote> notes;
};

struct ModRefScan {
    // (mod name as written in the entry, map path of the list that needs it), no two names equal
    // ignoring ASCII case.
    std::vector<std::pair<std::string, std::string>> dependencies_to_add;
    std::map<std::filesystem::path, ListFileEdits> files;  // list files with at least one edit
};

ModRefScan scan_mod_refs(const std::filesystem::path& map_dir, std::string_view mod_name);
std::vector<FixNote> plan_mod_refs(const std::filesystem::path& map_dir, const GameEnv& env);
// Entries rewritten plus dependencies added.
Result<std::uint64_t> apply_mod_refs(const std::filesystem::path& map_dir, const GameEnv& env, Backup& backup);

// ---- bought_flags ----

struct BoughtFlagsPlan {
    std::vector<FixNote> items;  // one per list file that gets at least one attribute
    std::map<std::filesystem::path, std::vector<AttributeEdit>> edits;
    std::vector<FixNote> notes;  // one per reference whose placeable XML could not be read
};

BoughtFlagsPlan plan_bought_flags(const std::filesystem::path& map_dir, const GameEnv& env);
// The number of attributes written.
Result<std::uint64_t> apply_bought_flags(const std::filesystem::path& map_dir, const GameEnv& env, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_mod_refs(FixPlanning& planning);
Result<FixDone> run_step_mod_refs(const FixRunInputs& in);
inline constexpr FixTableRow kModRefsRow{
    kFixModRefs,
    FixPhase::Direct,
    kNeedsGame,
    true,
    "Point default entries at the map's own files",
    "Entries of vehicles.xml, placeables.xml and the other default lists that reach a file of the map through its mod name ($moddir$<map>/..., modName=\"<map>\") or through another mod whose file the map has are written as $mapdir$/... without modName, and so are the map icons of preplaced buildings (customImage) named by the map's mod name. An entry from a mod whose file the map does not have gets that mod added to <dependencies>.",
    plan_step_mod_refs,
    run_step_mod_refs};

Result<std::optional<FixPlanStep>> plan_step_bought_flags(FixPlanning& planning);
Result<FixDone> run_step_bought_flags(const FixRunInputs& in);
inline constexpr FixTableRow kBoughtFlagsRow{
    kFixBoughtFlags,
    FixPhase::Direct,
    kNeedsTestRun | kNeedsGame,
    true,
    "Say whether placeables go with their farmland",
    "Entries of the default placeables list get boughtWithFarmlandOverwrite, set to what the placeable's own XML says, so the game behaves as before and the TestRunner is satisfied.",
    plan_step_bought_flags,
    run_step_bought_flags};

}  // namespace vrn
