#pragma once
// The editor re-save fix: i3d files GIANTS Editor reports attributes missing in, that lack their
// shapes file, or that the TestRunner cannot read are opened in GIANTS Editor and saved again.
// This only picks the files; the runner drives the editor.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

struct ResaveMapPlan {
    FixPlanStep step;
    std::optional<std::string> map_i3d;  // the map's own i3d (map path) when it is to be saved
    std::vector<std::string> others;     // the other i3d files to save, map paths, in the run's order
};

// The i3d files of the run's findings that are in the map folder, each once (letter case ignored);
// the others are skipped with the reason.
ResaveMapPlan fix_resave_map(const std::filesystem::path& work_dir, const IssueFacts& facts);

}  // namespace vrn
