#pragma once
// An object each thread makes once and keeps for its life, such as a regular expression it
// compiled: `slot` is a thread_local pointer (no destructor of its own, see
// platform/threadexit.hpp), and the object is deleted when the thread ends.

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/threadexit.hpp"

namespace vrn {

// The calling thread's object in `slot`, made by `make()` on the thread's first call.
template <class T, class Make>
T& thread_object(T*& slot, Make&& make) {
    using Object = std::remove_const_t<T>;
    if (slot == nullptr) {
        std::unique_ptr<Object> made(new Object(std::forward<Make>(make)()));
        platform::at_thread_exit(made.get(), [](void* object) { delete static_cast<Object*>(object); });
        slot = made.release();
    }
    return *slot;
}

}  // namespace vrn
