#pragma once
// Changing how far a map's trees are drawn: the clipDistance of placed trees, of the parts of
// trees in the map's own tree files or built-in copies, and of the groups above trees.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

enum class TreePart : std::uint8_t { Tree, Lods, Physical };

struct TreeChange {
    std::string tree;  // a kind id of the scan
    TreePart part = TreePart::Tree;
    std::uint32_t to = 0;
    bool closer = false;  // only bring nearer
    bool unset = false;   // with part Tree: only placed trees without a value of their own
};

struct TreeGroupChange {
    std::string group;                // "group:{file}#{position}"
    std::optional<std::uint32_t> to;  // none takes the group's value away
};

struct TreeClipResult {
    std::uint64_t nodes = 0;
    std::vector<std::string> files;
    std::vector<std::string> skipped;
};

inline constexpr std::string_view tree_group_moved_text =
    "A group above the trees is not where it was: the map has changed. Reload the trees and try again.";
// "{ids} {is|are} not on the map any more: ..." for the ids a change names that no longer match.
std::string ids_not_found_text(const std::vector<std::string>& ids);

// One clipDistance edit at a start tag of a file: a value set, or the attribute removed.
struct NodeClipEdit {
    std::uint64_t position = 0;
    std::string tag;                   // the element name expected at the position
    std::optional<std::string> value;  // none removes the attribute
};

// The new bytes of one of the map's own files with its edits made: the path must lie inside the
// mod folder, each position must still hold its start tag, and the edited text must still parse.
// Removals go first, highest position down; the text keeps its byte-order mark and encoding.
// `read` is the file's text as it was read for the plan, when it was kept; else it is read here.
Result<PlannedWrite> plan_clip_edits(const MapFiles& files, const std::string& rel, std::vector<NodeClipEdit> edits,
                                     const TextDoc* read = nullptr);

// Reads the map again, plans every edit and writes the changed files through the open backup.
Result<TreeClipResult> apply_tree_clip(const MapFiles& files, Backup& backup, const std::vector<TreeChange>& changes,
                                       const std::vector<TreeGroupChange>& groups);

// The bounds every distance of a change must keep.
Status check_clip_distance(std::uint32_t to);

}  // namespace vrn
