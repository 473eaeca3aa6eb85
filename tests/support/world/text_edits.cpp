/*
 * Makes the edits in list order, each searching the text as the earlier ones left it; one whose
 * `from` is missing changes nothing.
 */
#include "support/world/text_edits.hpp"

#include <gtest/gtest.h>

namespace vrn::test {

std::string with_edits(std::string text, const std::vector<std::pair<std::string_view, std::string_view>>& edits) {
    for (const auto& [from, to] : edits) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace vrn::test
