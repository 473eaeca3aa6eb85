#pragma once
// Where a windowed program's own output goes. On Windows the program is a GUI-subsystem program,
// which gets no console of its own: started from a console it writes to that one, started with
// its output redirected it keeps that, and otherwise its output goes to its log file. On Linux
// the output stays where the program was started with it.

#include <filesystem>

namespace vrn::platform {

// Points standard output and error at the parent's console or, without one, appends them to
// `log_file` (started afresh once it has grown past a megabyte). Call it before anything prints.
void route_output(const std::filesystem::path& log_file);

}  // namespace vrn::platform
