/*
 * Checks a byte budget shared through leases: a lease adds its bytes to in_use and gives them back
 * when it is released, assigned over or destroyed. try_acquire_memory answers at once, while
 * acquire_memory waits until there is room.
 */
#include "core/base/membudget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vrn {
namespace {

// Leases held at once: each taken while the earlier ones are still held.
TEST(MemoryBudget, LeasesFitBesideEachOther) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> held;
        std::uint64_t asked;
        bool fits;
    };
    // A request above the limit counts as the whole budget, so 500 of 100 fits when nothing is
    // held but not beside a single byte. Otherwise it could never be met.
    const Case cases[] = {
        {"empty budget", {}, 100, true},
        {"room left", {60}, 40, true},
        {"one byte too many", {60}, 41, false},
        {"larger than the whole budget, alone", {}, 500, true},
        {"larger than the whole budget, beside another", {1}, 500, false},
        {"nothing asked beside a full budget", {100}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryBudget budget(100);
        std::vector<MemoryLease> leases;
        for (std::uint64_t bytes : c.held) leases.push_back(acquire_memory(budget, bytes));
        EXPECT_EQ(try_acquire_memory(budget, c.asked).has_value(), c.fits);
    }
}

TEST(MemoryBudget, EndedAndMovedLeasesGiveTheirBytesBackOnce) {
    MemoryBudget budget(100);
    {
        MemoryLease big = acquire_memory(budget, 500);  // counts as the whole budget
        EXPECT_EQ(budget.in_use, 100u);
        MemoryLease moved = std::move(big);
        EXPECT_EQ(budget.in_use, 100u);
        // Asking for 0 bytes succeeds even beside a full budget, so this line does not wait for
        // the lease it is about to replace.
        moved = acquire_memory(budget, 0);  // gives the first back before holding nothing
        EXPECT_EQ(budget.in_use, 0u);
        MemoryLease again = acquire_memory(budget, 30);
        again.release();
        // The second release must do nothing, or the 30 bytes would be taken off twice.
        again.release();
    }
    EXPECT_EQ(budget.in_use, 0u);
}

// A request that does not fit waits for a release instead of failing.
TEST(MemoryBudget, WaiterRunsOnceTheHolderReleases) {
    MemoryBudget budget(100);
    MemoryLease holder = acquire_memory(budget, 80);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        MemoryLease lease = acquire_memory(budget, 50);
        got = true;
    });
    EXPECT_FALSE(try_acquire_memory(budget, 50).has_value());
    // Holds whether or not the waiter has started: 80 and 50 exceed 100, so it cannot pass before
    // the release.
    EXPECT_FALSE(got.load());
    holder.release();
    // The waiter's lease ends with its function, so after the join its 50 bytes are back as well.
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(budget.in_use, 0u);
}

TEST(MemoryBudget, SmallDecodesTakeNothingFromTheProcessBudget) {
    // This budget belongs to the whole process, so the test compares with what was in use before,
    // not with zero.
    const std::uint64_t before = decode_budget().in_use;
    MemoryLease small = acquire_decode_memory(kLargeDecodeBytes - 1);
    EXPECT_EQ(small.bytes(), 0u);
    MemoryLease large = acquire_decode_memory(kLargeDecodeBytes);
    EXPECT_EQ(large.bytes(), kLargeDecodeBytes);
    EXPECT_EQ(decode_budget().in_use, before + kLargeDecodeBytes);
}

}  // namespace
}  // namespace vrn
