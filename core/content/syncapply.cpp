#include "core/content/syncapply.hpp"

namespace vrn {

// The files, edits, crops and tip-on-ground types of added items are not written yet: the plan
// and the closing steps run around an apply step that changes nothing.
Result<AppliedItems> apply_added_items(SyncState&, SyncPlan&, Backup*) { return AppliedItems{}; }

}  // namespace vrn
