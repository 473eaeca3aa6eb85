#pragma once
// Fixture text edits shared by the world tests.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrn::test {

// The text with each (from, to) edit made at the first place `from` occurs; the test fails when
// `from` is not there.
std::string with_edits(std::string text, const std::vector<std::pair<std::string_view, std::string_view>>& edits);

}  // namespace vrn::test
