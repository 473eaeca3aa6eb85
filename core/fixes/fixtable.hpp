#pragma once
// The fixes a run can apply, in the order it applies them: each one's id, texts, how it is planned
// and run and what it needs beside the map's folder and the open backup; and the values a plan or
// a run is made with. Each fix's header exports its row (id, texts, plan, run); fixtable.cpp lists
// the rows in run order, so adding a fix is its file and its place in that list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/automation/jobs.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

enum class FixPhase {
    Direct,      // works on the map's folder as the fixes before it left it
    AfterAudit,  // works on a file audit of the map's folder made just before it
};

// What a fix needs beside the map's folder and the backup (bits of FixTableRow::inputs).
enum FixInput : std::uint8_t {
    kNeedsTestRun = 1 << 0,      // the stored TestRunner result (an empty one without a run)
    kNeedsEditor = 1 << 1,       // GIANTS Editor set in the settings
    kNeedsConverter = 1 << 2,    // the GRLE converter
    kNeedsGame = 1 << 3,         // the map's game environment
    kNeedsClip = 1 << 4,         // the clip distances the user typed
    kNeedsDailyUpkeep = 1 << 5,  // the daily upkeep value the user typed
};

struct FixPlanning;
struct MapFiles;
struct FixAudit;
struct FixRunInputs;
struct MapRun;
struct AuditedRun;

// How a fix plans: on the map's folder (no step when it has nothing to show), on the map's
// located files (left out when they cannot be located), or on the plan's one file audit and the
// files the audit steps before it claimed.
using PlanOnFolder = Result<std::optional<FixPlanStep>> (*)(FixPlanning&);
using PlanOnMapFiles = FixPlanStep (*)(const MapFiles&, const FixPlanning&);
using PlanOnAudit = FixPlanStep (*)(const FixAudit&, FixPlanning&);
using FixPlanFunction = std::variant<PlanOnFolder, PlanOnMapFiles, PlanOnAudit>;

// How a fix runs: on the map's folder, on the map's files located for it, or on a file audit made
// just before it (the AfterAudit phase).
using RunOnFolder = Result<FixDone> (*)(const FixRunInputs&);
using RunOnMapFiles = Result<FixDone> (*)(const MapRun&);
using RunOnAudit = Result<FixDone> (*)(const AuditedRun&);
using FixRunFunction = std::variant<RunOnFolder, RunOnMapFiles, RunOnAudit>;

// When the planner calls a fix: in run order, or after every audit step claimed its files, for a
// fix that leaves claimed files alone.
enum class PlanTurn { InRunOrder, AfterFileClaims };

// What a fix's planned items are: the files it changes, one item each (a finding's file can be
// looked up in them), or anything else (entries, layers, settings).
enum class FixItems { Other, ChangedFiles };

// One fix: everything the planner, the runner and the front end know of it.
struct FixTableRow {
    std::string_view id;
    FixPhase phase = FixPhase::Direct;
    std::uint8_t inputs = 0;
    bool ticked_by_default = true;  // false: offered only when the user asks for it
    std::string_view title;
    std::string_view detail;
    FixPlanFunction plan;
    FixRunFunction run;
    PlanTurn plan_turn = PlanTurn::InRunOrder;
    FixItems items = FixItems::Other;
};

// Every fix, in run order; an id's position is its place in a plan and in a run.
extern const std::array<FixTableRow, 41> kFixTable;

// The row of the id (compared byte for byte); none for an id the table does not know.
const FixTableRow* fix_row(std::string_view id);
// The id's position in the table.
std::optional<std::size_t> fix_position(std::string_view id);

// The chosen ids a run applies, in table order: each once, ids the table does not know left out.
std::vector<std::string_view> chosen_in_run_order(std::span<const std::string> chosen);

// The values a plan or a run is made with, beside the map, the backup, the TestRunner result and
// the chosen fixes.
struct FixRunOptions {
    std::optional<EditorRun> editor;                 // planning reads only whether it is set
    std::optional<std::filesystem::path> converter;  // the GRLE converter, when it is there
    std::optional<std::filesystem::path> scratch;    // "import-tmp" in the data folder
    std::uint32_t daily_upkeep = 0;                  // 0: none given
    std::optional<std::uint32_t> clip;               // metres; only when given and above 0
    std::optional<std::uint32_t> light_clip;         // metres; only when given and above 0
};

// The folder-depth limit when the TestRunner run gives none.
inline constexpr std::uint64_t kDefaultDepthLimit = 5;

// The GRLE converter (empty when the options carry none) and the folder the layer conversions
// write into: "mapcheck" in the options' scratch folder, or in the system's temporary folder.
struct MapcheckScratch {
    std::filesystem::path converter;
    std::filesystem::path scratch;
};
MapcheckScratch mapcheck_scratch_paths(const FixRunOptions& options);

// The GRLE converter of the options when it names an existing regular file.
std::optional<std::filesystem::path> existing_converter(const FixRunOptions& options);

}  // namespace vrn
