#pragma once
// Watching what a piece of code allocates, for tests that a reader does not size an allocation
// from a hostile header alone.

#include <cstddef>
#include <functional>
#include <optional>

namespace vrn::test {

// The largest single allocation made (on any thread) while `work` runs. Only AddressSanitizer
// reports every allocation, so without it the answer is none and `work` is not run.
std::optional<std::size_t> largest_allocation(const std::function<void()>& work);

// The most bytes held at once (on any thread) by the allocations made while `work` runs, those
// made before not counted; none without AddressSanitizer (`work` still runs).
std::optional<std::size_t> peak_allocated_bytes(const std::function<void()>& work);

}  // namespace vrn::test
