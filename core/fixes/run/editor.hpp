#pragma once
// Having GIANTS Editor save a list of the map's i3d files again for a fix run: every file of each
// i3d is kept aside first, and the files of an i3d whose editor job failed are put back, so one
// failing i3d neither stops the others nor leaves half-written files.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/automation/jobs.hpp"
#include "core/store/backup.hpp"

namespace vrn {

struct ResavedI3ds {
    std::uint64_t saved = 0;
    std::vector<std::string> notes;  // "<i3d file name>: <why>", one per failed i3d, in list order
};

// `i3ds` are map paths ("/"), in the order to save them; one that leads out of the work folder is
// refused before anything is touched. Fails with "Stopped. Nothing was changed." when a stop is
// asked for before or during the editor run.
Result<ResavedI3ds> apply_fixes_step(const std::filesystem::path& work_dir, Backup& backup,
                                     const std::vector<std::string>& i3ds, const EditorRun& editor,
                                     const EditorDriver& driver = {});

}  // namespace vrn
