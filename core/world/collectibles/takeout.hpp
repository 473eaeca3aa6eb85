#pragma once
// Taking scene nodes out of an i3d as a text edit: the chosen nodes' elements with everything
// below them, and the UserAttribute elements of every node that goes. Refused when a skinned
// shape that stays is bound to a bone that would go.

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/base/error.hpp"

namespace vrn {

using NodeIdSet = std::unordered_set<std::string>;

Result<std::string> take_out_nodes(std::string_view text, const NodeIdSet& ids);

}  // namespace vrn
