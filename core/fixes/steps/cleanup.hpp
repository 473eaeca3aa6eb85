#pragma once
// The clean-up fixes: files both the TestRunner and the app's file audit find unused are removed,
// and folders with no file anywhere in them are listed for removal.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

// Plans the removal of the reported unused files (`unused_files`, map paths) that the file audit
// finds unused too, that no script names and no broken reference could mean. An info layer stays
// when a game XML the map references names it.
FixPlanStep fix_unused(const FixAudit& audit, std::span<const std::string> unused_files,
                       const ClaimedFiles& claimed_files);

// Whether the folder holds something: a file, a folder whose name begins with ".", or a
// sub-folder that holds something (entries whose kind cannot be read are passed over). When it
// does, the topmost folder of each empty branch below it is added to `empty`. Removes nothing.
bool prune_empty_dirs(const std::filesystem::path& folder, std::vector<std::filesystem::path>& empty);

struct EmptyDirsPlan {
    FixPlanStep step;                            // one item per empty folder, map path, sorted
    std::vector<std::filesystem::path> folders;  // the same folders as full paths, in that order
};

EmptyDirsPlan fix_empty_dirs(const std::filesystem::path& work_dir);

}  // namespace vrn
