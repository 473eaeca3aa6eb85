#pragma once
// What a thread keeps for its life and gives up when it ends.
//
// A thread_local object with a destructor cannot be used for this: MinGW emulates thread-local
// storage and frees a thread's variables before their destructors run, which then read freed
// memory. The system's own end-of-thread hook runs these instead.

namespace vrn::platform {

// Calls `destroy(object)` when the calling thread ends, the last registered first.
void at_thread_exit(void* object, void (*destroy)(void*));

}  // namespace vrn::platform
