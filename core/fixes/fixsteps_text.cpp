// Small decisions of single file fixes: free names, write times, channel counts in i3d tags,
// the span an element removal takes, and lookups in parsed i3d documents.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The bound handed to read_plain_unsigned; when that gives no value, the tag counts as having no
// channel count.
constexpr std::uint32_t kMaxChannels = 255;

// An empty parent gives the bare name, without a leading '/', so results at the top folder compare
// equal to plain relative paths.
std::string joined_path(std::string_view parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    return fmt::format("{}/{}", parent, name);
}

// For a file the number goes before the last dot: "a.b.dds" with 2 becomes "a.b_2.dds". A folder,
// or a name without a dot, gets it at the end: "v1.2" becomes "v1.2_2".
std::string numbered_name(std::string_view name, unsigned number, bool single_file) {
    const std::size_t dot = name.rfind('.');
    if (single_file && dot != std::string_view::npos)
        return fmt::format("{}_{}.{}", name.substr(0, dot), number, name.substr(dot + 1));
    return fmt::format("{}_{}", name, number);
}

std::optional<std::uint32_t> channels_in_tag(std::string_view tag) {
    std::string digits;
    if (!RE2::PartialMatch(re2::StringPiece(tag.data(), tag.size()), num_channels_regex(), &digits))
        return std::nullopt;
    const auto value = read_plain_unsigned(digits, kMaxChannels);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Needs from <= to, as the difference is unsigned. An empty range counts as blank.
bool blank_between(std::string_view text, std::size_t from, std::size_t to) {
    return trim_white_space(text.substr(from, to - from)).empty();
}

}  // namespace

// The pattern is built once, on the first call, and shared by reference afterwards. Spaces around
// '=' are accepted, but only double quotes and decimal digits.
const RE2& num_channels_regex() {
    static const RE2 pattern(R"re(numChannels\s*=\s*"(\d+)")re");
    return pattern;
}

// One tick is 100 ns, so one second gives 10,000,000. The count starts at the epoch of the
// standard library's file clock, so compare it only with ticks made the same way.
std::int64_t write_time_ticks(fs::file_time_type time) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(time.time_since_epoch()).count();
}

std::optional<std::int64_t> file_write_time_in(const fs::path& folder, std::string_view path) {
    fs::file_time_type time;
    if (file_ops().write_time(folder / utf8_path(path), time)) return std::nullopt;
    return write_time_ticks(time);
}

// The set must hold lower-cased paths that include the parent, since that is the form looked up;
// the returned path keeps its own case. With "textures/icon.dds" taken, "Icon.dds" in "textures"
// gives "textures/Icon_2.dds". The set is not changed, so a caller placing several files adds each
// result before asking again. When the numbers 2 to 999 are all taken the answer is none.
std::optional<std::string> first_free_path(std::string_view name, std::string_view parent,
                                           const std::unordered_set<std::string>& taken, bool single_file) {
    std::string candidate = joined_path(parent, name);
    if (!taken.contains(to_lower_unicode(candidate))) return candidate;
    for (unsigned number = 2; number <= 999; ++number) {
        candidate = joined_path(parent, numbered_name(name, number, single_file));
        if (!taken.contains(to_lower_unicode(candidate))) return candidate;
    }
    return std::nullopt;
}

std::string channel_text(bool found, std::uint64_t count, std::string_view fallback) {
    return found ? plural_count(count, "channel") : std::string(fallback);
}

std::optional<std::uint32_t> num_channels_in_tags(std::string_view text, std::string_view file_name) {
    std::size_t open = text.find('<');
    while (open != std::string_view::npos) {
        const std::size_t close = text.find_first_of("<>", open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // A second '<' before any '>' means the first one opened no complete tag, so the scan
        // starts again from the later one.
        if (text[close] == '<') {
            open = close;
            continue;
        }
        const std::string_view tag = text.substr(open, close + 1 - open);
        // The name is compared byte for byte, case included. A tag that names the file but has no
        // usable count does not end the search.
        if (tag.find(file_name) != std::string_view::npos)
            if (auto channels = channels_in_tag(tag)) return channels;
        open = text.find('<', close + 1);
    }
    return std::nullopt;
}

TextSpan removal_span_text(std::string_view text, std::size_t start, std::size_t end) {
    // At start 0 the subtraction would wrap round to npos and rfind would search the whole text,
    // finding a newline after the element.
    const std::size_t newline_before = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    const std::size_t line_start = newline_before == std::string_view::npos ? 0 : newline_before + 1;
    const std::size_t newline_after = text.find('\n', end);
    const std::size_t line_end = newline_after == std::string_view::npos ? text.size() : newline_after + 1;
    // An element alone on its line goes with its indent and newline, so no blank line stays
    // behind: in "a\n  <b/>\nc" the element at 4 to 8 gives the span from 2 with "  <b/>\n". If
    // other text shares the line, only the element itself is taken.
    if (blank_between(text, line_start, start) && blank_between(text, end, line_end))
        return {line_start, std::string(text.substr(line_start, line_end - line_start))};
    return {start, std::string(text.substr(start, end - start))};
}

// A plain byte comparison: a prefix meant as a folder needs its closing '/', or "tex" would match
// "textures/a.dds" too. An empty prefix matches every path.
bool entry_under_prefix_not_excluded(std::string_view prefix, const std::unordered_set<std::size_t>& excluded,
                                     std::string_view path, std::size_t file) {
    return path.starts_with(prefix) && !excluded.contains(file);
}

std::unordered_set<std::string> file_ids_named(const XmlDocument& document, std::string_view lower_name) {
    std::unordered_set<std::string> ids;
    const XmlNode root = document.root();
    if (!root) return ids;
    for (const XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "File") continue;
        const auto filename = node.attribute("filename");
        const auto id = node.attribute("fileId");
        if (!filename || !id) continue;
        const std::size_t sep = filename->find_last_of("/\\");
        const std::string_view name = sep == std::string_view::npos ? *filename : filename->substr(sep + 1);
        // Only the last part of the path is compared, so lower_name must be a bare file name
        // already lowered by to_lower_unicode. Several File elements may match, and each distinct
        // id is kept once.
        if (to_lower_unicode(name) == lower_name) ids.emplace(*id);
    }
    return ids;
}

}  // namespace vrn
