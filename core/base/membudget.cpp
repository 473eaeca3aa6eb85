/*
 * Hands out shares of a fixed number of bytes and takes them back when a lease ends.
 * acquire_memory sleeps on the budget's condition variable until its share fits, while
 * try_acquire_memory gives up at once; both add to in_use under the mutex. MemoryLease::release
 * subtracts the same bytes and wakes the sleepers. A budget must outlive its leases, which point
 * to it.
 */
#include "core/base/membudget.hpp"

#include <algorithm>
#include <utility>

namespace vrn {

MemoryLease::MemoryLease(MemoryLease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryLease& MemoryLease::operator=(MemoryLease&& other) noexcept {
    if (this != &other) {
        // What this lease already holds goes back first: overwriting budget_ would leave those
        // bytes counted for good.
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryLease::release() {
    if (!budget_) return;
    {
        std::lock_guard lock(budget_->mutex);
        budget_->in_use -= bytes_;
    }
    // All are woken, since waiters want different shares: the one that notify_one picked might
    // still not fit while another would.
    budget_->freed.notify_all();
    budget_ = nullptr;
    bytes_ = 0;
}

namespace {

// The share a request counts for: never above the capacity, so an oversized one can still run.
std::uint64_t memory_share(const MemoryBudget& budget, std::uint64_t bytes) { return std::min(bytes, budget.capacity); }

bool memory_fits(const MemoryBudget& budget, std::uint64_t share) { return budget.in_use + share <= budget.capacity; }

}  // namespace

MemoryLease acquire_memory(MemoryBudget& budget, std::uint64_t bytes) {
    const std::uint64_t share = memory_share(budget, bytes);
    if (share == 0) return {};
    std::unique_lock lock(budget.mutex);
    budget.freed.wait(lock, [&] { return memory_fits(budget, share); });
    budget.in_use += share;
    return MemoryLease(budget, share);
}

std::optional<MemoryLease> try_acquire_memory(MemoryBudget& budget, std::uint64_t bytes) {
    const std::uint64_t share = memory_share(budget, bytes);
    if (share == 0) return MemoryLease{};
    std::lock_guard lock(budget.mutex);
    if (!memory_fits(budget, share)) return std::nullopt;
    budget.in_use += share;
    return MemoryLease(budget, share);
}

MemoryBudget& decode_budget() {
    static MemoryBudget budget(kDecodeBudgetBytes);
    return budget;
}

MemoryLease acquire_decode_memory(std::uint64_t bytes) {
    if (bytes < kLargeDecodeBytes) return {};
    return acquire_memory(decode_budget(), bytes);
}

}  // namespace vrn
