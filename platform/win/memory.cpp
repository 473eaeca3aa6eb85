#include "platform/memory.hpp"

#include <windows.h>
#include <malloc.h>

namespace vrn::platform {

// The process heap is one pool shared by every thread already.
void share_allocator_pools() {}

// The heap gives blocks of half a megabyte and more pages of their own, freed with them.
void return_large_blocks_at_once() {}

void return_free_memory() {
    // The C runtime's free blocks go back to the process heap, whose free pages go back to the system.
    ::_heapmin();
    ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace vrn::platform
