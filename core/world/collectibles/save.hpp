#pragma once
// Saving the list the editor sends back: the list file (a new one named in map.xml when the map
// has none of its own), the i3d nodes of renamed collectibles, and, when asked, taking the nodes
// of deleted collectibles out of the map i3d.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/store/backup.hpp"
#include "core/world/collectibles/list.hpp"
#include "core/world/collectibles/nodes.hpp"
#include "core/world/collectibles/takeout.hpp"
#include "core/world/collectibles/write.hpp"

namespace vrn {

using CollectibleRenames = std::unordered_map<std::string, std::string>;  // old name -> new name
using TakenOutNames = std::unordered_set<std::string>;

struct RenamedText {
    std::string text;
    std::size_t count = 0;
};

// Renames the "name" user attribute of collectible nodes (never of targets).
Result<RenamedText> rename_collectible_nodes(std::string_view text, const CollectibleRenames& renames);

NodeIdSet collect_taken_out_ids(const std::vector<CollectibleNode>& nodes, const TakenOutNames& names);

// "a, b, c is/are taken out", at most six names, sorted.
std::string taken_out_names_text(const TakenOutNames& names);

Result<CollectiblesReport> save_collectibles(const MapFiles& files, const GameEnv& env, Backup& backup,
                                             const CollectibleList& edited, bool drop_nodes);

// Names the map's unnamed list file (CollectibleList::unnamed_file) in map.xml, so that the game
// loads it; the file itself is left as it is.
Result<CollectiblesReport> use_unnamed_list_file(const MapFiles& files, const GameEnv& env, Backup& backup);

}  // namespace vrn
