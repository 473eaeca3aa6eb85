/*
 * Measures the largest single allocation made while a piece of work runs, using hooks found in
 * sanitizer builds; where they cannot be installed, the work is not run and the result is empty.
 */
#include "support/allocwatch.hpp"

#include <atomic>

// Present only in sanitizer builds.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace vrn::test {

namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

void on_malloc(const volatile void*, std::size_t size) {
    if (!g_watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has recorded one at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void on_free(const volatile void*) {}

}  // namespace

std::optional<std::size_t> largest_allocation(const std::function<void()>& work) {
    // The hooks stay installed for the rest of the process; they only count while watching.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    if (!installed) return std::nullopt;
    // Cleared before watching starts, so an earlier call's maximum cannot leak into this one.
    g_largest = 0;
    g_watching = true;
    work();
    g_watching = false;
    return g_largest.load();
}

}  // namespace vrn::test
