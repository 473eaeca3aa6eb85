/*
 * Turns the log of a TestRunner that stopped early into a finding the user can act on.
 * explain_test_log cleans the text and tries three patterns in a fixed order, and the first that
 * matches picks the function that fills the TestFinding. Parse errors and unopened files get a
 * map-relative path where there is one; a parse error also reads the map's copy of the file for
 * the surrounding lines and a possible repair. `fix` names a repair and stays unset where none
 * applies. The to_json functions write absent values as null.
 */
#include "core/editor/testresult/explain.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testresult/facts.hpp"
#include "core/editor/testtext.hpp"
#include "core/formats/xml/xmlrepair.hpp"
#include "core/map/fixids.hpp"
#include "core/store/mapentry.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace {

// What this file says to the user.
constexpr struct {
    // The texts with {} go through fmt::runtime, so the compiler does not check them: placeholders
    // and the arguments at the call have to be kept in step, and too few arguments throw when the
    // text is formatted.
    std::string_view xml_title = "XML error: {}";
    std::string_view run_again =
        "The TestRunner stops at the first file it cannot read. After the fix, run it again to see the full report.";
    std::string_view reopened_explain =
        "An element is closed that is not open: its opening tag ends in />, which already closes it, so the closing tag on this line has nothing to close.";
    std::string_view reopened_step =
        "<{} ... /> on line {} is written as self-closing (ends in />), but </{}> further down closes it. Click \"Fix and run again\": the app removes the / from the opening tag{}.";
    // The second placeholder takes the plural s: three reopened elements give ", here and at 2
    // more places", two give ", here and at 1 more place".
    std::string_view reopened_tail = ", here and at {} more place{}";
    std::string_view reopened_by_hand = "By hand: open the file and delete the / at the end of that opening tag.";
    std::string_view mismatched_explain =
        "An element is closed with the wrong name, or one was never closed: the closing tag on this line does not match the element that is open.";
    std::string_view mismatched_compare =
        "Open the file at the line shown and compare the opening and closing tags above it.";
    std::string_view mismatched_cause = "A common cause is a deleted or half commented-out block.";
    std::string_view game_copy_title = "A copy of the game's folder is inside the map";
    std::string_view game_copy_explain =
        "GIANTS Editor saved base game files into the map under their full path (\"Program Files (x86)/.../Farming Simulator 25/data/...\"). The resulting path is {} characters long{}, and those files belong to the game, not the map.";
    std::string_view game_copy_tail = ", more than Windows allows (260)";
    std::string_view game_copy_fix =
        "Click \"Fix and run again\": the app points every reference to these copies at the game's own file ($data/...) and removes the copied folder.";
    std::string_view then_run_again = "Then run the TestRunner again.";
    std::string_view too_long_title = "File path too long";
    std::string_view too_long_explain =
        "The path is {} characters long. Windows programs stop at 260, so the TestRunner cannot open the file.";
    std::string_view too_long_move =
        "Move the map to a shorter folder path, or shorten the folder names inside the map.";
    std::string_view too_long_nested =
        "The \"Folders nested too deep\" fix moves deeply nested folders up and rewrites the references.";
    std::string_view unopened_title = "A file could not be opened";
    std::string_view unopened_explain = "The TestRunner found this file in the map but could not open it.";
    std::string_view unopened_exists = "Check that the file exists and is not open in another program.";
    std::string_view unopened_onedrive =
        "When the map is in a OneDrive folder, make sure the file is downloaded (\"Always keep on this device\").";
    // Not shown to the user: explain_critical looks for these exact words, case included, in the
    // logged message.
    std::string_view no_editor_marker = "No editor installation path";
    std::string_view no_editor_title = "GIANTS Editor was not found";
    std::string_view no_editor_explain =
        "The TestRunner loads every i3d in GIANTS Editor and does not start without it (version 10.0.3 or newer).";
    std::string_view no_editor_settings = "Open Settings and set the GIANTS Editor location (editor.exe).";
    std::string_view critical_title = "The TestRunner stopped with an error";
    std::string_view critical_output =
        "The output below shows where it stopped. Check the GIANTS Editor and game folder locations in Settings, then run it again.";
} testexplain_texts;

// From this many characters on, a path is too long for the TestRunner to open.
constexpr std::size_t kLongPath = 250;
// The lines shown around an error: from three before it, five in all, each cut to this length.
constexpr std::uint64_t kContextBefore = 3;
constexpr std::size_t kContextLines = 5;
constexpr std::size_t kContextLineChars = 240;

// A kind of XML parse error: the first whose words the lower-cased message holds.
struct ParseErrorKind {
    std::array<std::string_view, 3> words;  // any of them; empty ones are unused
    // When set, explain_mismatched writes the texts, so the three fields below stay empty in that
    // row.
    bool mismatched;                        // explained by the self-closing repair
    std::string_view explain;
    std::array<std::string_view, 2> steps;  // before the last step every kind gets
    std::string_view fix;                   // empty: none
};

// The order matters, as the first row with a fitting word wins. The words have to be lower-case
// because the message is lowered before the search. The last row has no words and takes every
// message, so new kinds belong before it.
constexpr std::array<ParseErrorKind, 7> kParseErrorKinds = {{
    {{"declaration not at start"},
     false,
     "The file has an empty line or spaces before its first line. The <?xml ... ?> line must be the very first thing in an XML file.",
     {"Click \"Fix and run again\": the app removes what stands before <?xml in every XML file of the map that has this.",
      "By hand: open the file, delete everything before <?xml, save."},
     kFixXmlProlog},
    {{"mismatched tag"}, true, {}, {}, {}},
    {{"junk after document element"},
     false,
     "There is content after the root element was closed. An XML file has exactly one root element.",
     {"Open the file at the line shown: either a block was pasted after the final closing tag, or a closing tag comes too early."},
     {}},
    {{"unclosed token", "no element found"},
     false,
     "The file ends in the middle of an element: a tag or a comment was opened and never closed.",
     {"Open the file at the line shown and close the tag or comment that starts there.",
      "If the file is cut off, restore it from a backup."},
     {}},
    {{"duplicate attribute"},
     false,
     "An element has the same attribute twice.",
     {"Open the file at the line shown and remove one of the two."},
     {}},
    {{"undefined entity", "invalid token", "not well-formed"},
     false,
     "The line holds a character XML does not allow there. Usually a bare & or < in a text or attribute, or a quote that is not closed.",
     {"Open the file at the line and column shown.",
      "Write & as &amp; and < as &lt; inside texts and attributes, and check that every attribute value is closed with a quote."},
     {}},
    {{},
     false,
     "The file is not valid XML, so the TestRunner (and the game) cannot read it.",
     {"Open the file at the line shown and repair it."},
     {}},
}};

const ParseErrorKind& parse_error_kind(std::string_view message) {
    const std::string lowered = to_lower_unicode(message);
    for (const ParseErrorKind& kind : kParseErrorKinds) {
        const bool other = kind.words[0].empty();
        if (other ||
            std::ranges::any_of(kind.words, [&](std::string_view w) { return !w.empty() && lowered.contains(w); }))
            return kind;
    }
    return kParseErrorKinds.back();
}

// Counts code points, so "ä" is one although it takes two bytes in UTF-8. decode_utf8 sets `len`,
// the step to the next character.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0, len = 1; at < text.size(); at += len, ++count) (void)decode_utf8(text, at, len);
    return count;
}

std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t count = 0, len = 1; at < text.size() && count < limit; at += len, ++count)
        (void)decode_utf8(text, at, len);
    return std::string(text.substr(0, at));
}

// The map's copy of a file the log names; none unless it lies inside the tested map.
std::optional<std::filesystem::path> readable_map_file(const std::optional<std::string>& map_file,
                                                       const TestedMap& map) {
    if (!map_file || !map.files) return std::nullopt;
    // The log names files under `map.tested`, while the copy read here is looked up under
    // `map.files`; the relative path links the two. Joining alone does not keep the result inside
    // the folder, hence the check after it.
    const std::filesystem::path file = *map.files / utf8_path(*map_file);
    if (!path_inside_folder(*map.files, file)) return std::nullopt;
    return file;
}

// Lines `line` - 3 to `line` + 1 of the file, numbered from 1; empty when it cannot be read.
std::vector<std::pair<std::uint64_t, std::string>> context_lines(const std::optional<std::filesystem::path>& file,
                                                                 std::uint64_t line) {
    std::vector<std::pair<std::uint64_t, std::string>> context;
    if (!file) return context;
    auto doc = read_text_doc(*file);
    if (!doc) return context;
    const std::string_view text = doc->text;
    const std::uint64_t first = line > kContextBefore ? line - kContextBefore : 1;
    std::uint64_t number = 1;
    for (std::size_t at = 0; at < text.size() && context.size() < kContextLines; ++number) {
        // The last line may lack a line break; `end` is then the text's size and `at` passes it,
        // which ends the loop. A final line break adds no empty line.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view piece = text.substr(at, end - at);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (number >= first) context.emplace_back(number, first_characters(piece, kContextLineChars));
        at = end + 1;
    }
    return context;
}

// The self-closing repair's explanation of a mismatched tag, or the plain one.
void explain_mismatched(const std::optional<std::filesystem::path>& file, TestFinding& finding) {
    std::optional<ReopenResult> reopened;
    if (file) {
        if (auto doc = read_text_doc(*file)) reopened = reopen_selfclosing(doc->text);
    }
    // A missing or unreadable file and a repair with nothing to reopen all end in the general
    // advice, without a fix.
    if (!reopened || reopened->reopened.empty()) {
        finding.explain = testexplain_texts.mismatched_explain;
        finding.steps = {std::string(testexplain_texts.mismatched_compare),
                         std::string(testexplain_texts.mismatched_cause)};
        return;
    }
    // Only the first reopened element is named; the others are counted in the tail. The list is
    // not empty here, so front() is valid and the subtraction cannot wrap.
    const ReopenedElement& first = reopened->reopened.front();
    const std::size_t more = reopened->reopened.size() - 1;
    const std::string tail =
        more == 0 ? std::string()
                  : fmt::format(fmt::runtime(testexplain_texts.reopened_tail), more, more > 1 ? "s" : "");
    finding.explain = testexplain_texts.reopened_explain;
    finding.steps = {
        fmt::format(fmt::runtime(testexplain_texts.reopened_step), first.name, first.line, first.name, tail),
        std::string(testexplain_texts.reopened_by_hand)};
    finding.fix = std::string(kFixXmlSelfclose);
}

TestFinding explain_parse_error(std::string_view file, std::string_view message, std::string_view line_text,
                                const TestedMap& map) {
    TestFinding finding;
    finding.file = std::string(trim_white_space(file));
    finding.map_file = map_relative_log_path(*finding.file, map.tested);
    const std::string_view trimmed = trim_white_space(message);
    finding.title = fmt::format(fmt::runtime(testexplain_texts.xml_title), trimmed);
    finding.line = parse_decimal_u64(line_text).value_or(1);
    const std::optional<std::filesystem::path> readable = readable_map_file(finding.map_file, map);

    const ParseErrorKind& kind = parse_error_kind(trimmed);
    if (kind.mismatched) {
        explain_mismatched(readable, finding);
    } else {
        finding.explain = kind.explain;
        for (std::string_view step : kind.steps)
            if (!step.empty()) finding.steps.emplace_back(step);
        if (!kind.fix.empty()) finding.fix = std::string(kind.fix);
    }
    // Added after the branches because explain_mismatched assigns the whole step list and would
    // drop it.
    finding.steps.emplace_back(testexplain_texts.run_again);
    finding.context = context_lines(readable, *finding.line);
    return finding;
}

// Undoes doubled backslashes pair by pair: two become one and four become two. A single one is
// kept.
std::string single_backslashes(std::string_view path) {
    std::string out;
    for (std::size_t at = 0; at < path.size(); ++at) {
        out += path[at];
        if (path[at] == '\\' && at + 1 < path.size() && path[at + 1] == '\\') ++at;
    }
    return out;
}

TestFinding explain_unopened_file(std::string_view path, const TestedMap& map) {
    TestFinding finding;
    finding.file = single_backslashes(path);
    finding.map_file = map_relative_log_path(*finding.file, map.tested);
    std::string forward = *finding.file;
    // Only this copy gets forward slashes, for the game-folder check; the finding keeps the
    // backslashes.
    std::ranges::replace(forward, '\\', '/');
    const std::size_t length = character_count(*finding.file);
    const auto then = std::string(testexplain_texts.then_run_again);
    // Tested before the length, since a copied game path can be long too and this case has a fix
    // of its own, which the general advice on long paths would hide.
    if (game_data_relative_path(forward)) {
        finding.title = testexplain_texts.game_copy_title;
        finding.explain = fmt::format(fmt::runtime(testexplain_texts.game_copy_explain), length,
                                      length >= kLongPath ? testexplain_texts.game_copy_tail : std::string_view());
        finding.steps = {std::string(testexplain_texts.game_copy_fix), then};
        finding.fix = std::string(kFixEmbeddedGame);
    } else if (length >= kLongPath) {
        finding.title = testexplain_texts.too_long_title;
        finding.explain = fmt::format(fmt::runtime(testexplain_texts.too_long_explain), length);
        finding.steps = {std::string(testexplain_texts.too_long_move), std::string(testexplain_texts.too_long_nested),
                         then};
    } else {
        finding.title = testexplain_texts.unopened_title;
        finding.explain = testexplain_texts.unopened_explain;
        finding.steps = {std::string(testexplain_texts.unopened_exists),
                         std::string(testexplain_texts.unopened_onedrive), then};
    }
    return finding;
}

TestFinding explain_critical(std::string_view message) {
    TestFinding finding;
    if (message.contains(testexplain_texts.no_editor_marker)) {
        finding.title = testexplain_texts.no_editor_title;
        finding.explain = testexplain_texts.no_editor_explain;
        finding.steps = {std::string(testexplain_texts.no_editor_settings),
                         std::string(testexplain_texts.then_run_again)};
    } else {
        finding.title = testexplain_texts.critical_title;
        finding.explain = trim_white_space(message);
        finding.steps = {std::string(testexplain_texts.critical_output)};
    }
    return finding;
}

// The path's parts with "." dropped and ".." taking back the part before it; none when ".." would
// climb above the start, or a part holds a ":" (a drive or a stream name).
std::optional<std::string> collapsed_relative(std::string_view path) {
    std::vector<std::string_view> parts;
    // Each round moves `at` behind the next slash, and past the size after the last part, which
    // ends the loop. "a/./b/../c.xml" pushes a and b, takes b back and ends as "a/c.xml";
    // "a/../../b" finds nothing left to take back and gives none.
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part.contains(':')) return std::nullopt;
        if (part != "..") {
            parts.push_back(part);
        } else if (parts.empty()) {
            return std::nullopt;
        } else {
            parts.pop_back();
        }
    }
    // A path such as "a/.." leads back to the start and names no file in the map.
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (std::string_view part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

}  // namespace

std::optional<std::string> map_relative_log_path(std::string_view named, const std::filesystem::path& tested) {
    std::string path(trim_white_space(named));
    // Slashes are unified first, because rel_path_text is given `tested` in generic form and the
    // steps below look for "/" alone.
    std::ranges::replace(path, '\\', '/');
    if (path.empty()) return std::nullopt;
    // Inside the map, an absolute path comes back relative; outside it, whole and still absolute.
    const std::string relative = rel_path_text(generic_path_utf8(tested), path);
    // A leading slash means the path stayed absolute and lies outside the map. One that keeps its
    // drive, such as "D:/other/a.xml", is turned down by the colon check in collapsed_relative.
    if (relative.starts_with('/')) return std::nullopt;
    return collapsed_relative(relative);
}

std::optional<TestFinding> explain_test_log(std::string_view log_text, const TestedMap& map) {
    const std::string text = clean_console_text(log_text);
    std::string file, message, line, column, path;
    // The first pattern that fits decides, wherever in the log it stands, so a log with both a
    // parse error and a critical line is explained as the parse error. The line number is captured
    // as text and parsed in explain_parse_error, so an unusable number does not lose the match.
    if (RE2::PartialMatch(text, re_xml_parse_error(), &file, &message, &line, &column))
        return explain_parse_error(file, message, line, map);
    if (RE2::PartialMatch(text, re_file_not_found(), &path)) return explain_unopened_file(path, map);
    if (RE2::PartialMatch(text, re_critical_line(), &message)) return explain_critical(message);
    return std::nullopt;
}

// The JSON library finds this function by its name and argument types when a TestFinding is
// converted. ordered_json keeps the keys in the order they are set here, and each key is present
// even when its value is null.
void to_json(nlohmann::ordered_json& json, const TestFinding& finding) {
    json = nlohmann::ordered_json::object();
    json["title"] = finding.title;
    json["explain"] = finding.explain;
    json["steps"] = finding.steps;
    json["file"] = finding.file ? nlohmann::ordered_json(*finding.file) : nullptr;
    json["line"] = finding.line ? nlohmann::ordered_json(*finding.line) : nullptr;
    // Starts as an empty array, so that a finding without context gives [] and not a missing key.
    json["context"] = nlohmann::ordered_json::array();
    for (const auto& [number, text] : finding.context) json["context"].push_back({number, text});
    json["fix"] = finding.fix ? nlohmann::ordered_json(*finding.fix) : nullptr;
    json["map_file"] = finding.map_file ? nlohmann::ordered_json(*finding.map_file) : nullptr;
}

// All three keys are written, null where the detail has no value, so a reader can rely on them
// being there.
void to_json(nlohmann::ordered_json& json, const TestDetail& detail) {
    json = nlohmann::ordered_json::object();
    json["results"] = detail.results ? nlohmann::ordered_json(*detail.results) : nullptr;
    json["fatal"] = detail.fatal ? nlohmann::ordered_json(*detail.fatal) : nullptr;
    json["problem"] = detail.problem ? nlohmann::ordered_json(*detail.problem) : nullptr;
}

}  // namespace vrn
