#pragma once
// Carrying out a fix's file plan: files moved, merged into another, given way to a game file or
// removed, with every reference in the map's XML and i3d files that reached them written anew.
// Everything is checked before the first write (destinations free and inside the map, no planned
// file changed since the audit listed it, every reference still where the audit found it), and
// every file is recorded in the backup before anything is written.

#include <cstdint>

#include "core/base/error.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/store/backup.hpp"

namespace vrn {

struct RemovalCounts {
    std::uint64_t rewritten = 0;  // references whose text was replaced
    std::uint64_t removed = 0;    // files deleted (merged, given way to a game file, removed)
    std::uint64_t moved = 0;      // files moved

    friend bool operator==(const RemovalCounts&, const RemovalCounts&) = default;
};

// Carries out the file plan, whose file numbers are those of `audit` (made for this one fix just
// before), in the audit's work folder. Folders the removals leave empty go too (never the work
// folder itself). Logs one line per file to the running job. On failure after the first write the
// backup holds every file touched, for the caller to roll back.
Result<RemovalCounts> remove_map_files(const FixAudit& audit, Backup& backup, const FilePlan& plan);

// remove_map_files on the step's file plan: done is the number of files in the plan, bytes the
// step's, and the summary "2 files moved, 1 reference rewritten" or "3 files removed".
Result<FixDone> remove_files_step(const FixAudit& audit, Backup& backup, const FixPlanStep& step);

}  // namespace vrn
