#pragma once
// The self-closing elements fix: XML and i3d files that cannot be read because an element was
// written self-closing although an end tag further down closes it. Such an element loses its
// slash; only files that read after the change are taken, and only files the map loads (the
// audit's reference walk reaches them): another file is left alone and named as such.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/base/gameenv.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

struct SelfcloseRepair {
    std::filesystem::path path;
    TextDoc doc;  // as read, its text replaced by the repaired one
};

struct SelfcloseScan {
    FixPlanStep step;  // id xml_selfclose: one item per repaired file, one skipped per file left alone
    std::vector<SelfcloseRepair> repairs;
};

// Never fails: a file that cannot be read or repaired is passed over, and a file the map does
// not load (all of them when the map has no descriptor to walk from) is left alone.
SelfcloseScan fix_xml_selfclose(const std::filesystem::path& map_dir, const GameEnv& env,
                                std::span<const XmlProblem> problems);

// Scans the map again and writes every repaired file (each recorded first); the job's log names
// the files left alone.
Result<FixDone> apply_xml_selfclose(const std::filesystem::path& map_dir, const GameEnv& env, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_xml_selfclose(FixPlanning& planning);
Result<FixDone> run_step_xml_selfclose(const FixRunInputs& in);
inline constexpr FixTableRow kXmlSelfcloseRow{
    kFixXmlSelfclose,
    FixPhase::Direct,
    0,
    true,
    "Reopen elements written as self-closing",
    "An element written as <name ... /> although a </name> further down closes it makes the file unreadable (\"mismatched tag\"). The / is removed, so what stands between the two is inside the element again. Only files that cannot be read, and can after this, are changed.",
    plan_step_xml_selfclose,
    run_step_xml_selfclose};

}  // namespace vrn
