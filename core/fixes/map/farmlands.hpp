#pragma once
// The "farmlands" fix: adds an entry to farmlands.xml for every id the farmland layer uses and the
// file lacks, and takes out entries the layer does not use or that define an id a second time. The
// layer itself is never changed.

#include <cstddef>

#include "core/base/error.hpp"
#include "core/checks/map/farmlands.hpp"

namespace vrn {

struct Backup;  // core/store/backup.hpp

// Edits farmlands.xml as text (encoding, byte-order mark and line ends kept), records it in the
// backup and writes it once. Refuses a file outside the backup's folder, a file without
// <farmlands>, and an edit whose result would not parse; nothing is written then. Answers the
// number of ids added plus entries removed.
Result<std::size_t> apply_farmlands_fix(Backup& backup, const FarmlandsFix& fix);

}  // namespace vrn
