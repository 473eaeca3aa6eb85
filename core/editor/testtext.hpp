#pragma once
// The TestRunner's console and log text made plain, paths into the game's own "data" folder, and
// the patterns that read the TestRunner's console and log.

#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vrn {

// Plain lines of console or log text: Windows line ends made "\n", each line reduced to the last
// state of a progress line redrawn in place (carriage returns, erase-line and cursor-to-column-one
// sequences), colour and other terminal sequences removed, trailing white space dropped. The
// result ends with exactly one "\n" (an empty text gives "\n").
std::string clean_console_text(std::string_view text);

// The text with every terminal control sequence (`re_ansi_escape`) removed.
std::string strip_ansi_escapes(std::string_view text);

// The part below the game's own "data" folder of a "/"-separated path: the rest after the first
// "/data/" (any case) whose folder before it begins with "farming simulator" or "farmingsimulator"
// (any case), in the path's own case; it may be empty. None when no such "/data/" exists.
std::optional<std::string_view> game_data_relative_path(std::string_view path);

// The console patterns, each compiled once per thread on first use. Their character classes are
// Unicode classes and "." stops at a line feed.
//
// A terminal control sequence: ESC, "[", digits, ";" and "?", and a closing letter.
const re2::RE2& re_ansi_escape();
// An XML file the TestRunner cannot parse: 1 the file, 2 the parser's message on the next line,
// 3 the line, 4 the column.
const re2::RE2& re_xml_parse_error();
// A file the TestRunner could not open: 1 its path.
const re2::RE2& re_file_not_found();
// A log line of level CRITICAL (multi-line mode): 1 the message after " - ".
const re2::RE2& re_critical_line();

}  // namespace vrn
