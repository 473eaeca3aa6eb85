#pragma once
// The precision-farming commands: the status of a map, saving its settings, setting its soil map
// and taking precision farming out. The three changes run as one change of the map each; when
// the change took effect but its backup could not be closed, the answer is the change's report
// with that warning among its notes.

#include <span>
#include <string>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "core/world/pf/soil.hpp"
#include "core/world/pf/status.hpp"

namespace vrn::commands {

Result<PfStatus> pf_status(const WorkLock& lock, const std::string& id);
Result<PfReport> pf_save(const WorkLock& lock, const std::string& id, const Config& config);
Result<PfReport> pf_set_soil(const WorkLock& lock, const std::string& id, const SoilRequest& request);
Result<PfReport> pf_remove(const WorkLock& lock, const std::string& id, const RemoveRequest& request);

std::span<const CommandRow> pf_commands();

}  // namespace vrn::commands
