#include "platform/threadexit.hpp"

#include <utility>
#include <vector>

namespace vrn::platform {

namespace {

// glibc runs thread_local destructors while the thread's variables are still there.
struct ThreadExitList {
    std::vector<std::pair<void*, void (*)(void*)>> entries;
    ~ThreadExitList() {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) it->second(it->first);
    }
};

}  // namespace

void at_thread_exit(void* object, void (*destroy)(void*)) {
    thread_local ThreadExitList list;
    list.entries.emplace_back(object, destroy);
}

}  // namespace vrn::platform
