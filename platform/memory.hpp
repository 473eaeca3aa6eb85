#pragma once
// The process's free memory handed back to the operating system.

namespace vrn::platform {

// After a command that held hundreds of megabytes: the allocator keeps pages it was given back
// for later use, and a program that sits idle for hours should not hold them. Cheap when little
// is free; does nothing where the allocator has no such call.
void return_free_memory();

}  // namespace vrn::platform
