#pragma once
// A budget of bytes shared by large allocations (picture decodes above all), so that several
// requests at once wait for each other instead of exhausting memory together.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vrn {

struct MemoryBudget {
    explicit MemoryBudget(std::uint64_t capacity_bytes) : capacity(capacity_bytes) {}
    const std::uint64_t capacity;
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t in_use = 0;
};

// Bytes taken from a budget; given back when the lease ends. A lease taken for 0 bytes (or moved
// from) holds nothing.
class MemoryLease {
public:
    MemoryLease() = default;
    MemoryLease(MemoryLease&& other) noexcept;
    MemoryLease& operator=(MemoryLease&& other) noexcept;
    MemoryLease(const MemoryLease&) = delete;
    MemoryLease& operator=(const MemoryLease&) = delete;
    ~MemoryLease() { release(); }
    void release();
    std::uint64_t bytes() const { return bytes_; }

private:
    friend MemoryLease acquire_memory(MemoryBudget& budget, std::uint64_t bytes);
    friend std::optional<MemoryLease> try_acquire_memory(MemoryBudget& budget, std::uint64_t bytes);
    // Only the acquiring functions, which have counted the bytes, make a holding lease.
    MemoryLease(MemoryBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}

    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// Waits until the bytes fit beside what others hold. A request above the whole capacity is
// counted as the whole capacity: it waits until the budget is empty and then runs alone.
MemoryLease acquire_memory(MemoryBudget& budget, std::uint64_t bytes);
// The same without waiting: none when the bytes do not fit now.
std::optional<MemoryLease> try_acquire_memory(MemoryBudget& budget, std::uint64_t bytes);

// Decodes whose output is at least this large take a lease from the process-wide decode budget.
inline constexpr std::uint64_t kLargeDecodeBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t{3} << 29;  // 1.5 GiB

// The process-wide budget of large decodes.
MemoryBudget& decode_budget();
// A lease from decode_budget() for a decode of that many output bytes, waiting for room; an
// empty lease, taken at once, for a small decode.
MemoryLease acquire_decode_memory(std::uint64_t bytes);

}  // namespace vrn
