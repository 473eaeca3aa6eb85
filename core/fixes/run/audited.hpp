#pragma once
// The run steps of the fixes that work on a fresh file audit: each plans again on the files as the
// fixes before it left them, makes the edits it owns and ends in remove_map_files. Each is a row's
// run in the fix table.

#include "core/base/error.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

struct FixRunInputs;

// What an audited fix runs on: the audit made just before it, and the files it must leave alone.
struct AuditedRun {
    const FixRunInputs& in;
    const FixAudit& audit;
    const ClaimedFiles& claimed;
};

}  // namespace vrn
