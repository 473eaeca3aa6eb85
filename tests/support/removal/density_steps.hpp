#pragma once
// What a density removal step writes into, kept together for the step tests to read back.

#include <vector>

#include "core/removal/removalsets.hpp"
#include "core/removal/textstore.hpp"

namespace vrn::test {

struct DensityStepOutput {
    TextStore store;
    std::vector<DensityWrite> writes;
    RemovalNotes notes;
};

}  // namespace vrn::test
