#pragma once
// The one process-wide lock that serialises every command that changes stored data or a map.

#include <mutex>

namespace vrn {

std::mutex& work_lock();

// Holds the work lock for its scope. A body that fails or throws while holding it releases it on
// the way out, so the next body takes it normally.
class WorkLockGuard {
public:
    WorkLockGuard() : lock_(work_lock()) {}
    WorkLockGuard(const WorkLockGuard&) = delete;
    WorkLockGuard& operator=(const WorkLockGuard&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

}  // namespace vrn
