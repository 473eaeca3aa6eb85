/*
 * Measures allocations through the sanitizer's malloc and free hooks, which add up sizes in
 * process-wide atomics while a flag is raised. Each measurement makes sure the hooks are in,
 * resets its own counters, raises the flag around the work and reads the result once it is
 * lowered. As the counters and the flag are shared, measurements must not nest or overlap.
 */
#include "support/system/allocwatch.hpp"

#include <algorithm>
#include <atomic>

// Present only in sanitizer builds.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace vrn::test {

namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
// Bytes held by the watched allocations; signed, as blocks made before the watch may be freed
// during it.
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

void raise_to(std::atomic<std::size_t>& most, std::size_t value) {
    std::size_t seen = most.load(std::memory_order_relaxed);
    // A failed exchange loads the current value into `seen`, so the loop ends as soon as another
    // thread has stored something at least as large.
    while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void on_malloc(const volatile void*, std::size_t size) {
    if (!g_watching.load(std::memory_order_relaxed)) return;
    raise_to(g_largest, size);
    // fetch_add returns the total from before, so the size is added once more: 100 held and 50
    // asked for gives 150.
    const long long held =
        g_held.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) + static_cast<long long>(size);
    long long seen = g_peak.load(std::memory_order_relaxed);
    while (held > seen && !g_peak.compare_exchange_weak(seen, held, std::memory_order_relaxed)) {
    }
}

void on_free(const volatile void* p) {
    if (!g_watching.load(std::memory_order_relaxed) || p == nullptr) return;
    // The hook is handed only the pointer, so the size has to be asked of the sanitizer.
    g_held.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool hooks_installed() {
    // The hooks stay installed for the rest of the process; they only count while watching.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}

}  // namespace

std::optional<std::size_t> largest_allocation(const std::function<void()>& work) {
    if (!hooks_installed()) return std::nullopt;
    g_largest = 0;
    g_watching = true;
    work();
    g_watching = false;
    return g_largest.load();
}

std::optional<std::size_t> peak_allocated_bytes(const std::function<void()>& work) {
    if (!hooks_installed()) {
        work();
        return std::nullopt;
    }
    g_held = 0;
    g_peak = 0;
    g_watching = true;
    work();
    g_watching = false;
    return static_cast<std::size_t>(std::max(0LL, g_peak.load()));
}

}  // namespace vrn::test
