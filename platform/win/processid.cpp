/*
 * Returns the calling process's identifier, converted from DWORD to int.
 */
#include "platform/processid.hpp"

#include <windows.h>

namespace vrn::platform {

int current_process_id() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace vrn::platform
