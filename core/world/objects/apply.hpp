#pragma once
// Bringing a map's objects closer: every node of a chosen scan row that is drawn farther than
// the new distance gets it, in the map's own files only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct ObjectChange {
    std::string object;  // a scan row's id: "placeable:{}", "ref:{}" or "built:{}"
    std::uint32_t to = 0;
};

struct ObjectClipResult {
    std::uint64_t nodes = 0;
    std::vector<std::string> files;
    std::vector<std::string> skipped;
};

// Reads the map's objects again, plans every edit, and writes the files through the open backup.
Result<ObjectClipResult> apply_object_clips(const MapFiles& files, Backup& backup,
                                            const std::vector<ObjectChange>& changes);

}  // namespace vrn
