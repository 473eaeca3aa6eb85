#include "core/content/syncroom.hpp"

namespace vrn {

// Not built yet: no layer gets room and no tip type is new.
Result<NewTipTypes> make_room_for_new_items(SyncState&, const SyncPlan&, Backup*) { return NewTipTypes{}; }

}  // namespace vrn
