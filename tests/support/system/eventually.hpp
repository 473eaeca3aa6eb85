#pragma once
// Waiting for what another thread or process does where nothing can be awaited: the condition is
// asked again every few milliseconds until it holds, within a deadline generous enough for a
// loaded machine (a test that waits that long has failed anyway).

#include <chrono>
#include <thread>

namespace vrn::test {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vrn::test
