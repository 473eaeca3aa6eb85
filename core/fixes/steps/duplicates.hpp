#pragma once
// The duplicate file fixes. Base-game duplicates: map files the TestRunner finds byte for byte the
// same as a game file (and the map files identical to those) are compared again and, when still
// identical, replaced by the game's file ("$data/..."). Duplicates: of each set of identical map
// files one referenced copy is kept and the others are merged into it. Nothing is written here;
// the runner's file removal rewrites the references and removes the copies.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

// Whether both files can be read and hold the same bytes; sizes are compared before any reading.
bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b);

// Plans the replacement of the run's base-game copies (`facts.basegame_copies`, widened by the
// run's sets of identical map files) by the game's files.
FixPlanStep fix_base_dupes(const FixAudit& audit, const IssueFacts& facts, const ClaimedFiles& claimed_files);

// Plans the merges of the run's sets of identical map files (`duplicate_sets`), each member
// compared again with the kept file.
FixPlanStep fix_duplicates(const FixAudit& audit, std::span<const std::vector<std::string>> duplicate_sets,
                           const ClaimedFiles& claimed_files);

}  // namespace vrn
