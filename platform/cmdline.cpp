#include "platform/process.hpp"

// The command line Windows programs get: one text that each program splits into its arguments
// by the rules of CommandLineToArgvW (and of the C runtime, which splits the same way).
namespace vrn {

namespace {

// Backslashes count as themselves except before a quote, where each must be doubled and the
// quote escaped; a quoted argument's trailing backslashes are doubled so the closing quote stays one.
void append_quoted_argument(std::string& line, std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        line += arg;
        return;
    }
    line += '"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        line += arg[i];
    }
    line += '"';
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    // The program's name is read up to the next blank, or between quotes without any escapes;
    // a file name cannot hold a quote, so quoting it whole is always right.
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& arg : args) {
        line += ' ';
        append_quoted_argument(line, arg);
    }
    return line;
}

}  // namespace vrn
