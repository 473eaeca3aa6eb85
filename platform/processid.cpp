/*
 * Asks the system anew on each call and keeps nothing.
 */
#include "platform/processid.hpp"

#include <unistd.h>

namespace vrn::platform {

int current_process_id() { return static_cast<int>(::getpid()); }

}  // namespace vrn::platform
