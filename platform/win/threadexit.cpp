#include "platform/threadexit.hpp"

#include <windows.h>

#include <utility>
#include <vector>

namespace vrn::platform {

namespace {

using ThreadExitEntries = std::vector<std::pair<void*, void (*)(void*)>>;

// A fiber-local slot's callback runs when its thread ends, with the slot's value, and needs none
// of the thread's emulated thread-local variables.
void WINAPI run_thread_exit_entries(void* data) {
    auto* entries = static_cast<ThreadExitEntries*>(data);
    if (entries == nullptr) return;
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) it->second(it->first);
    delete entries;
}

DWORD thread_exit_slot() {
    static const DWORD slot = ::FlsAlloc(run_thread_exit_entries);
    return slot;
}

}  // namespace

void at_thread_exit(void* object, void (*destroy)(void*)) {
    const DWORD slot = thread_exit_slot();
    // Without a slot the object is kept for the program's life.
    if (slot == FLS_OUT_OF_INDEXES) return;
    auto* entries = static_cast<ThreadExitEntries*>(::FlsGetValue(slot));
    if (entries == nullptr) {
        entries = new ThreadExitEntries();
        ::FlsSetValue(slot, entries);
    }
    entries->emplace_back(object, destroy);
}

}  // namespace vrn::platform
