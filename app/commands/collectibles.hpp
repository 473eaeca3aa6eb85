#pragma once
// The collectibles commands: reading the list, saving the edited list, placing a copy of a
// collectible on the map, and removing every collectible (planned first, then applied). Every
// change is one backed-up change of the map.

#include <span>
#include <string>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "core/world/collectibles/list.hpp"
#include "core/world/collectibles/place.hpp"
#include "core/world/collectibles/write.hpp"

namespace vrn::commands {

Result<CollectibleList> collectibles_list(const WorkLock& lock, const std::string& id);
Result<CollectiblesReport> collectibles_save(const WorkLock& lock, const std::string& id, const CollectibleList& list,
                                             bool drop_nodes);
Result<CollectiblesReport> collectibles_place(const WorkLock& lock, const std::string& id, const PlaceRequest& req);
Result<CollectiblesReport> collectibles_remove_all(const WorkLock& lock, const std::string& id, bool apply);
// Names the list file the map has but map.xml does not name in map.xml.
Result<CollectiblesReport> collectibles_use_file(const WorkLock& lock, const std::string& id);

std::span<const CommandRow> collectibles_commands();

}  // namespace vrn::commands
