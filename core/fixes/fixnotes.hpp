#pragma once
// Plan notes and reference markers that several fixes share.

#include <string_view>

namespace vrn {

// A reference to a file of the game: this, then the path below the game's "data" folder.
inline constexpr std::string_view kGameFilePrefix = "$data/";

// The failure of a run that finds a file other than the plan saw it ({} is the file).
inline constexpr std::string_view kChangedWhileFixing =
    "{} changed while it was being fixed. Nothing was changed; try again.";

inline constexpr std::string_view kClaimedByAnotherFix =
    "another fix moves or removes files in it first: fix again afterwards";

// Why a node of an i3d the TestRunner reported is left alone.
inline constexpr std::string_view kMovedI3d = "the i3d is not where it was when the TestRunner ran";
inline constexpr std::string_view kUnreadableI3d = "the i3d cannot be read";
inline constexpr std::string_view kNodeGone = "the node is not there any more";

// Why a file a fix would have GIANTS Editor save is left alone while no editor is set.
inline constexpr std::string_view kNeedsEditorNote =
    "set the GIANTS Editor location in Settings so the app can have GIANTS Editor save it again";

}  // namespace vrn
