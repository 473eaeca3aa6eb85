#include "core/editor/testtext.hpp"

#include <re2/re2.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/base/perthread.hpp"

namespace vrn {

namespace {

// RE2's \d, \s and \S know ASCII only; the patterns spell out their Unicode classes.
#define VRN_DIGIT R"(\p{Nd})"
#define VRN_NOT_SPACE \
    R"([^\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"

enum class ConsolePattern : std::size_t { AnsiEscape, XmlParseError, FileNotFound, CriticalLine, Count };

constexpr std::array<std::string_view, static_cast<std::size_t>(ConsolePattern::Count)> console_pattern_sources = {
    R"(\x1b\[[0-9;?]*[A-Za-z])",
    R"(XML parse error in (.+?)\r?\n(.+?): line ()" VRN_DIGIT R"(+), column ()" VRN_DIGIT R"(+))",
    R"(No such file or directory: '([^'\r\n]+)')",
    R"((?m)^)" VRN_NOT_SPACE R"(+ CRITICAL )" VRN_NOT_SPACE R"(+ - (.+)$)",
};

#undef VRN_DIGIT
#undef VRN_NOT_SPACE

// Every worker keeps its own compiled patterns, built the first time it asks for each.
const RE2& console_pattern(ConsolePattern which) {
    thread_local std::array<RE2*, console_pattern_sources.size()> compiled{};
    const auto index = static_cast<std::size_t>(which);
    return thread_object(compiled[index], [index] {
        RE2::Options options;
        options.set_log_errors(false);
        const std::string_view source = console_pattern_sources[index];
        return RE2(re2::StringPiece(source.data(), source.size()), options);
    });
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + 1)
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

// What a line redrawn in place shows last: its last piece between carriage returns that is not
// blank, or an empty piece when all are.
std::string last_drawn_state(std::string line) {
    replace_all(line, "\x1b[2K", "\r");
    replace_all(line, "\x1b[1G", "\r");
    std::string_view kept;
    for (std::string_view piece : split_at(line, '\r'))
        if (!trim_white_space(piece).empty()) kept = piece;
    return std::string(kept);
}

}  // namespace

const RE2& re_ansi_escape() { return console_pattern(ConsolePattern::AnsiEscape); }
const RE2& re_xml_parse_error() { return console_pattern(ConsolePattern::XmlParseError); }
const RE2& re_file_not_found() { return console_pattern(ConsolePattern::FileNotFound); }
const RE2& re_critical_line() { return console_pattern(ConsolePattern::CriticalLine); }

std::string strip_ansi_escapes(std::string_view text) {
    std::string out(text);
    RE2::GlobalReplace(&out, re_ansi_escape(), "");
    return out;
}

std::string clean_console_text(std::string_view text) {
    std::string unified(text);
    replace_all(unified, "\r\n", "\n");

    std::string out;
    out.reserve(unified.size() + 1);
    for (std::string_view line : split_at(unified, '\n')) {
        const std::string plain = strip_ansi_escapes(last_drawn_state(std::string(line)));
        out += trim_end_white_space(plain);
        out += '\n';
    }
    while (out.ends_with("\n\n")) out.pop_back();
    return out;
}

std::optional<std::string_view> game_data_relative_path(std::string_view path) {
    constexpr std::string_view marker = "/data/";
    constexpr std::array<std::string_view, 2> game_folder_starts = {"farming simulator", "farmingsimulator"};
    const std::string lower = ascii_lower(path);
    for (std::size_t at = lower.find(marker); at != std::string::npos; at = lower.find(marker, at + 1)) {
        const std::size_t slash = at == 0 ? std::string::npos : lower.rfind('/', at - 1);
        const std::size_t folder_start = slash == std::string::npos ? 0 : slash + 1;
        const std::string_view folder = std::string_view(lower).substr(folder_start, at - folder_start);
        for (std::string_view start : game_folder_starts)
            if (folder.starts_with(start)) return path.substr(at + marker.size());
    }
    return std::nullopt;
}

}  // namespace vrn
