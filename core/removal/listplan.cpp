#include "core/removal/listplan.hpp"

#include <cassert>
#include <optional>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool blank(std::string_view piece) { return trim_white_space(piece).empty(); }

// Start of the line holding `at` when only white space stands before `at` on that line. `floor`
// is where the text not yet copied begins: a line that starts before it holds an earlier change.
std::optional<std::size_t> blank_line_start(std::string_view text, std::size_t floor, std::size_t at) {
    const std::size_t nl = text.substr(floor, at - floor).rfind('\n');
    std::size_t line = floor;
    if (nl != kNone) {
        line = floor + nl + 1;
    } else if (floor > 0 && text[floor - 1] != '\n') {
        return std::nullopt;
    }
    if (!blank(text.substr(line, at - line))) return std::nullopt;
    return line;
}

// Just after the line break ending the line that holds `at` (the text's end on its last line),
// when only white space follows `at` on that line. `ceiling` is where the next change begins.
std::optional<std::size_t> blank_line_end(std::string_view text, std::size_t at, std::size_t ceiling) {
    const std::size_t nl = text.substr(at, ceiling - at).find('\n');
    std::size_t line_end = text.size();
    if (nl != kNone) {
        line_end = at + nl + 1;
    } else if (ceiling != text.size()) {
        return std::nullopt;
    }
    if (!blank(text.substr(at, line_end - at))) return std::nullopt;
    return line_end;
}

bool has_line_break(std::string_view text, std::size_t from, std::size_t to) {
    return text.substr(from, to - from).find('\n') != kNone;
}

}  // namespace

void ListChanges::remove(const XmlNode& element) {
    assert(changes_.empty() || changes_.back().end <= element.start());
    changes_.push_back({element.start(), element.end(), {}, true});
    ++elements_removed_;
}

void ListChanges::rewrite_start_tag(const XmlNode& element, std::string tag) {
    assert(changes_.empty() || changes_.back().end <= element.start());
    changes_.push_back({element.start(), static_cast<std::size_t>(element.start_tag_end()), std::move(tag), false});
}

void ListChanges::drop_inside(const XmlNode& element) {
    while (!changes_.empty() && changes_.back().start >= element.start()) changes_.pop_back();
}

// Removing elements one by one takes a line out when the last of them leaves it blank. So a run
// of removals with nothing but white space between them on shared lines takes its lines out
// exactly when the lines hold only white space around the whole run; otherwise only the elements
// go, whatever the order.
void ListChanges::cut_line_group(std::string_view text, std::size_t first, std::size_t last, std::size_t& copied,
                                 std::string& out) const {
    bool gaps_blank = true;
    for (std::size_t k = first; k < last && gaps_blank; ++k) {
        gaps_blank = blank(text.substr(changes_[k].end, changes_[k + 1].start - changes_[k].end));
    }
    const std::size_t ceiling = last + 1 < changes_.size() ? changes_[last + 1].start : text.size();
    const auto line = gaps_blank ? blank_line_start(text, copied, changes_[first].start) : std::nullopt;
    const auto line_end = line ? blank_line_end(text, changes_[last].end, ceiling) : std::nullopt;
    if (line && line_end) {
        out.append(text.substr(copied, *line - copied));
        copied = *line_end;
        return;
    }
    for (std::size_t k = first; k <= last; ++k) {
        out.append(text.substr(copied, changes_[k].start - copied));
        copied = changes_[k].end;
    }
}

ListEdit ListChanges::apply(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < changes_.size();) {
        const Change& change = changes_[i];
        if (!change.whole_element) {
            out.append(text.substr(copied, change.start - copied));
            out.append(change.replacement);
            copied = change.end;
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < changes_.size() && changes_[last + 1].whole_element &&
               !has_line_break(text, changes_[last].end, changes_[last + 1].start)) {
            ++last;
        }
        cut_line_group(text, i, last, copied, out);
        i = last + 1;
    }
    out.append(text.substr(copied));
    return ListEdit{std::move(out), tokens_removed_, elements_removed_};
}

std::string_view start_tag_text(std::string_view text, const XmlNode& element) {
    const std::size_t end = static_cast<std::size_t>(element.start_tag_end());
    return text.substr(element.start(), end - element.start());
}

}  // namespace vrn
