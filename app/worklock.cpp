/*
 * Hands out one mutex, constructed on the first call, to every caller.
 */
#include "app/worklock.hpp"

namespace vrn {

std::mutex& work_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace vrn
