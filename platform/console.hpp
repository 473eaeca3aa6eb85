#pragma once
// Where a windowed program's own output goes, and how its text reaches a console. On Windows the
// program is a GUI-subsystem program, which gets no console of its own: started from a console it
// writes to that one, started with its output redirected it keeps that, and otherwise its output
// goes to its log file. On Linux the output stays where the program was started with it.

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vrn::platform {

// Points standard output and error at the parent's console or, without one, appends them to
// `log_file` (started afresh once it has grown past a megabyte). Call it before anything prints.
void route_output(const std::filesystem::path& log_file);

// Writes UTF-8 text to the stream. A Windows console is given it as UTF-16, which it shows
// whatever its code page; a file or a pipe (and every stream on Linux) gets the bytes as they are.
void write_text(std::FILE* stream, std::string_view text);
// The text and a line end.
void write_line(std::FILE* stream, std::string_view text);

}  // namespace vrn::platform
