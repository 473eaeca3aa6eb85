/*
 * EXPECT_NE only records the failure, so the guard stops replace() from throwing on npos; the text
 * returns unchanged.
 */
#include "support/maps/replaced_first.hpp"

#include <gtest/gtest.h>

namespace vrn::test {

std::string replaced_first(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace vrn::test
