#pragma once
// Editing a test's fixture text in one place.

#include <string>
#include <string_view>

namespace vrn::test {

// The text with the first `from` replaced by `to`; the test fails when `from` is not there.
std::string replaced_first(std::string text, std::string_view from, std::string_view to);

}  // namespace vrn::test
