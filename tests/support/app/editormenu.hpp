#pragma once
// Whether a run can save a scene through the stand-in editor here. On Windows the program posts
// Save from the editor's own menu, which needs one process to read another's menu: Wine cannot
// (the item count comes back -1), so such runs are skipped under Wine and run on Windows. Elsewhere
// the stand-in answers through files and this is always true.

#include <filesystem>

namespace vrn::test {

// `stand_in` is the stand-in editor's program; it is started once, on Windows only, to look.
bool editor_menu_reachable(const std::filesystem::path& stand_in);

}  // namespace vrn::test
