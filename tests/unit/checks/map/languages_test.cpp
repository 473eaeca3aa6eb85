/*
 * Checks that a known lower-case language code gets its English name with the code behind it,
 * while other text, capitals and the empty string included, comes back unchanged.
 */
#include "core/checks/map/languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vrn {
namespace {

TEST(LanguageLabel, KnownCodesAreNamedAndEverythingElseStaysAsItIs) {
    // cs and br do not follow ISO 639 here, where they mean Czech and Breton.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en", "English (en)"},
        {"br", "Portuguese (Brazil) (br)"},
        {"cs", "Chinese (simplified) (cs)"},
        {"uk", "Ukrainian (uk)"},
        {"EN", "EN"},
        {"eng", "eng"},
        {"xx", "xx"},
        {"", ""},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(language_label(code), label) << code;
}

}  // namespace
}  // namespace vrn
