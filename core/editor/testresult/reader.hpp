#pragma once
// A TestRunner result file read into a TestResult: the run's outcome, one entry per test it ran,
// the issues it listed grouped per test and code, and the facts the fixes use. A file that is not
// well-formed is repaired first.

#include <string_view>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"

namespace vrn {

// Fails only when the text does not parse even after the repair, with the first parse's error.
Result<TestResult> parse_test_result(std::string_view text);

// Where the TestRunner says it found the map, from the text of its "testdatapath" element.
TestDataContext test_data_context(std::string_view test_data_path);

}  // namespace vrn
