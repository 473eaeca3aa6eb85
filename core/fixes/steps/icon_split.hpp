#pragma once
// The icon split fix: when modDesc.xml names one picture both as the mod icon and as a map's
// preview, the map preview gets a copy of its own under a free name and modDesc.xml names that
// copy, so each picture can be brought to its own size.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// The decision: the shared picture's map path without extension, the free stem of its copy, and
// the map-relative files ("<stem>.dds", "<stem>.png") that exist and are copied.
struct IconSplit {
    std::string shared_stem;
    std::string new_stem;
    std::vector<std::string> extensions;  // of the shared picture's files that exist, "dds" before "png"
};

// Whether the map's mod icon and a map preview name the same picture, and the copy the previews
// get; none when they do not share one, the picture is not in the folder, modDesc.xml cannot be
// read or every name for the copy is taken.
std::optional<IconSplit> fix_icon_split(const std::filesystem::path& work_dir, std::string_view mod_name);

// The plan step: one item on "modDesc.xml" naming the shared picture and its copy, or none.
FixPlanStep icon_split_step(const std::filesystem::path& work_dir, std::string_view mod_name);

// Decides afresh, then copies the picture and repoints the previews in modDesc.xml, each file
// recorded in the backup first. Nothing is copied when no element changes; a copy never replaces
// an existing file. Done is 1 when modDesc.xml was changed.
Result<FixDone> apply_icon_split(const std::filesystem::path& work_dir, std::string_view mod_name, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_icon_split(FixPlanning& planning);
Result<FixDone> run_step_icon_split(const FixRunInputs& in);
inline constexpr FixTableRow kIconSplitRow{
    kFixIconSplit,
    FixPhase::Direct,
    kNeedsGame,
    true,
    "Give the map preview its own picture",
    "The mod icon has to be 512 x 512 and the map preview 2048 x 2048, so they cannot be one file. When modDesc.xml names the same picture for both, one of them gets a copy of its own and modDesc.xml names that copy, so the texture fix can bring each to its size.",
    plan_step_icon_split,
    run_step_icon_split};

}  // namespace vrn
