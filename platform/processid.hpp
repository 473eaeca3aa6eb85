#pragma once
// The id of this program's own process, as the system numbers processes.

namespace vrn::platform {

int current_process_id();

}  // namespace vrn::platform
