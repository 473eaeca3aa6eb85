/*
 * Creates the shared mutex on first use; each WorkLock locks it.
 */
#include "core/store/worklock.hpp"

namespace vrn {

std::mutex& work_lock_mutex() {
    static std::mutex lock;
    return lock;
}

WorkLock::WorkLock() : held_(work_lock_mutex()) {}

}  // namespace vrn
