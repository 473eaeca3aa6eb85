#include "platform/memory.hpp"

#include <windows.h>
#include <malloc.h>

namespace vrn::platform {

void return_free_memory() {
    // The C runtime's free blocks go back to the process heap, whose free pages go back to the system.
    ::_heapmin();
    ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace vrn::platform
