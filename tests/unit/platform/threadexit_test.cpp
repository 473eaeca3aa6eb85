/*
 * Runs three threads in turn, each asking thread_object twice for its object. Destructor entries
 * in one shared list show how many objects were made and when each was deleted.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/perthread.hpp"

using namespace vrn;

namespace {

// An object that, when deleted, tells whether it was still whole.
struct Kept {
    std::vector<std::string>* deleted_whole;
    // 200 characters are too long for a string's inline buffer, so the destructor compares heap
    // memory that must still be held.
    std::string text = std::string(200, 'k');
    ~Kept() { deleted_whole->push_back(text == std::string(200, 'k') ? "whole" : "freed before"); }
};

TEST(ThreadObject, OneObjectPerThreadDeletedWholeWhenItsThreadEnds) {
    std::vector<std::string> deleted;
    for (int t = 0; t < 3; ++t) {
        std::thread([&, t] {
            thread_local Kept* slot = nullptr;
            const Kept& first = thread_object(slot, [&] { return Kept{&deleted}; });
            const Kept& again = thread_object(slot, [&] { return Kept{&deleted}; });
            EXPECT_EQ(&first, &again);
            EXPECT_EQ(deleted.size(), static_cast<std::size_t>(t)) << "kept while its thread runs";
        }).join();
        EXPECT_EQ(deleted.size(), static_cast<std::size_t>(t + 1));
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"whole", "whole", "whole"}));
}

}  // namespace
