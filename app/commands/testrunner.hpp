#pragma once
// Bodies of the TestRunner commands and their rows: a run on a map with its live output and the
// user's stop beside it, the map's stored runs, and the detail of one of them.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/editor/testrun/run.hpp"
#include "core/store/worklock.hpp"

namespace vrn {
class DeferredWorkLock;
struct TestDetail;  // core/editor/testexplain.hpp
}  // namespace vrn

namespace vrn::commands {

// Forgets any earlier stop, waits for the work lock, then runs the TestRunner on the map and
// stores its report (a stop pressed meanwhile holds).
Result<TestReport> run_tests(DeferredWorkLock& lock, const std::string& id);
// The run itself, under the lock, at the given pace (tests shorten it).
Result<TestReport> run_tests_locked(const WorkLock& lock, const std::string& id, const TestRunPace& pace);
// The output of the run going on; none when no run is going on.
std::optional<std::string> test_live();
// Asks the run going on (or about to start) to stop.
Status test_cancel();
// The map's stored runs, newest first.
Result<std::vector<TestReport>> test_runs(const WorkLock& lock, const std::string& id);
// Deletes every stored run of the map.
Status test_clear(const WorkLock& lock, const std::string& id);
// A stored run's parsed result, why its result file could not be read, or, when it wrote none,
// what its console output or log tells of the reason. Runs beside the work lock.
Result<TestDetail> test_detail(const std::string& id, const std::string& run);

std::span<const CommandRow> testrunner_commands();

}  // namespace vrn::commands
