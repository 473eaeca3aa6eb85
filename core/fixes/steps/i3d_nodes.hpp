#pragma once
// The text fixes of i3d files the TestRunner reported: lights at the top of a scene removed
// (stray_lights), levels of detail without a material given the one of their other level
// (materials), and material slots that can never load removed or pointed at the file their
// namesakes use (file_ids).
//
// Each finding is judged again against the file as it is now; what no longer matches is passed
// over or noted, never an error. A file the report names outside the map folder is passed over.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/fixes/textedits.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// ---- stray_lights ----

struct StrayLights {
    std::vector<FixNote> removed;
    // The file as the run names it -> spans of the lights to remove, in the order found.
    std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> spans;
    std::vector<FixNote> kept;
};

// The lights reported as (file, index among the scene's top nodes).
StrayLights find_stray_lights(const std::filesystem::path& map_dir,
                              const std::vector<std::pair<std::string, std::uint64_t>>& outside_lights);
// The number of lights removed.
Result<std::uint64_t> apply_stray_lights(const std::filesystem::path& map_dir, const TestResult& result,
                                         Backup& backup);

// ---- materials ----

struct MaterialFix {
    std::string material;
    std::size_t offset = 0;  // the shape's start tag
    std::string note;
};

struct MaterialPlan {
    std::map<std::string, std::vector<MaterialFix>> fixes;  // by the file as the run names it
    std::vector<FixNote> skipped;
};

// The shapes reported as (file, node id) with an empty material.
MaterialPlan plan_materials(const std::filesystem::path& map_dir,
                            const std::vector<std::pair<std::string, std::string>>& empty_material_nodes);
// The items of the plan: every fix's note, file after file.
std::vector<FixNote> material_items(const MaterialPlan& plan);
// The number of shapes given a material.
Result<std::uint64_t> apply_materials(const std::filesystem::path& map_dir, const TestResult& result, Backup& backup);

// ---- file_ids ----

struct FileIdScan {
    // The file as the run names it -> its edits (an empty text removes the element).
    std::map<std::string, std::vector<TextEdit>> edits;
    std::vector<FixNote> findings;
};

FileIdScan scan_file_ids(const std::filesystem::path& map_dir, const TestResult& result);
// The number of slots changed.
Result<std::uint64_t> apply_file_ids(const std::filesystem::path& map_dir, const TestResult& result, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_materials(FixPlanning& planning);
Result<FixDone> run_step_materials(const FixRunInputs& in);
inline constexpr FixTableRow kMaterialsRow{
    kFixMaterials,
    FixPhase::Direct,
    kNeedsTestRun,
    true,
    "Give levels of detail without a material one",
    "A LOD shape without a material (materialIds=\"\") gets the material of its other level of detail, when that is a single one.",
    plan_step_materials,
    run_step_materials};

Result<std::optional<FixPlanStep>> plan_step_stray_lights(FixPlanning& planning);
Result<FixDone> run_step_stray_lights(const FixRunInputs& in);
inline constexpr FixTableRow kStrayLightsRow{
    kFixStrayLights,
    FixPhase::Direct,
    kNeedsTestRun,
    true,
    "Remove lights left at the top of an i3d",
    "A light at the top level of a placeable, vehicle or foliage i3d is never used by the game. It is removed when nothing but lights follows it, so no node changes its index.",
    plan_step_stray_lights,
    run_step_stray_lights};

Result<std::optional<FixPlanStep>> plan_step_file_ids(FixPlanning& planning);
Result<FixDone> run_step_file_ids(const FixRunInputs& in);
inline constexpr FixTableRow kFileIdsRow{
    kFixFileIds,
    FixPhase::Direct,
    kNeedsTestRun,
    true,
    "Remove material maps that never load",
    "Texture slots of a material (Normalmap, Glossmap, ...) that name a file id the i3d does not list are removed, and so are custom maps (wearDiffuse, ...) its shader variation has no slot for. Neither ever loaded: GIANTS Editor and the game drop them already. Where every other material of the same name has one file in that slot (copies of one water material), the slot takes that file instead.",
    plan_step_file_ids,
    run_step_file_ids};

}  // namespace vrn
