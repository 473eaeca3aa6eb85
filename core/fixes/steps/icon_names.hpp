#pragma once
// The icon naming fixes: shop icons the TestRunner reports as wrongly named become
// "store_<name>.<ext>", and the mod icon that modDesc.xml names becomes "icon_<modName>.<ext>",
// each in its own folder. Both only plan the moves; the runner's file-moving step moves the icons
// and rewrites every reference to them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

// The number of references in all the map's files that lead to the file, each counted once.
std::size_t count_references_to(const FixAudit& audit, std::size_t file);

// "store_<name>.<ext>" for a shop icon's file name ("storeTractor.dds" -> "store_Tractor.dds", no
// extension gives ".dds"); none when it begins with "store_" already or leaves no name part.
std::optional<std::string> store_icon_name(std::string_view file_name);

// The mod name as the mod icon's name holds it: without ".zip" endings and without a leading
// "FS25_" (any case) when a name is left after it.
std::string_view mod_icon_name_part(std::string_view mod_name);

// Plans the renames for the reported shop icons, each a (store item XML, icon as it names it) pair.
FixPlanStep fix_store_icons(const FixAudit& audit,
                            std::span<const std::pair<std::string, std::string>> store_icon_names,
                            const ClaimedFiles& claimed_files);

// Plans the rename of the mod icon; reads modDesc.xml at the top of the map folder. Empty when the
// descriptor cannot be read, names no icon in the map or the icon is named as required already.
FixPlanStep fix_icon_name(const FixAudit& audit, const ClaimedFiles& claimed_files);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_icon_name(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_icon_name(const AuditedRun& run);
inline constexpr FixTableRow kIconNameRow{
    kFixIconName,
    FixPhase::AfterAudit,
    0,
    true,
    "Rename the mod icon",
    "The mod icon is renamed to icon_<modName>, as ModHub wants it, and every reference to it is rewritten.",
    plan_step_icon_name,
    run_step_icon_name};

FixPlanStep plan_step_store_icons(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_store_icons(const AuditedRun& run);
inline constexpr FixTableRow kStoreIconsRow{
    kFixStoreIcons,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Rename shop icons",
    "Shop icons are renamed to store_<name>.dds, as ModHub wants them, and every reference to them is rewritten.",
    plan_step_store_icons,
    run_step_store_icons};

}  // namespace vrn
