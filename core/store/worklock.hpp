#pragma once
// The one process-wide lock that serialises every command that changes stored data or a map.
//
// Holding it is proven by a token: a WorkLock exists only while the lock is held, so a function
// that needs the lock takes `const WorkLock&` and the compiler checks that its caller holds it.

#include <mutex>

namespace vrn {

class WorkLock {
public:
    // Waits for the lock and holds it until the token goes out of scope. A command that fails or
    // throws while holding it releases it on the way out, so the next command takes it normally.
    [[nodiscard]] static WorkLock take() { return WorkLock(); }

    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;
    WorkLock(WorkLock&&) = delete;
    WorkLock& operator=(WorkLock&&) = delete;

private:
    WorkLock();
    std::lock_guard<std::mutex> held_;
};

// The lock itself, for the test that checks nothing else holds it.
std::mutex& work_lock_mutex();

}  // namespace vrn
