#include "core/formats/xml/xmledit.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "core/base/unicode.hpp"
#include "core/base/perthread.hpp"

namespace vrn {

namespace {

// What this module says to the user: the name a text that cannot be parsed goes by.
constexpr struct { std::string_view document = "xml"; } xmledit_texts;

// Unicode White_Space as an RE2 class (RE2's own \s is ASCII only).
constexpr std::string_view kWs =
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

bool all_white_space(std::string_view text) { return trim_white_space(text).empty(); }

std::size_t line_start(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const auto nl = text.substr(0, offset).rfind('\n');
    return nl == std::string_view::npos ? 0 : nl + 1;
}

std::string_view line_ending_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Tracks whether a position of a start tag lies inside a quoted attribute value, scanning
// forward only, so that checking many candidates stays linear.
class QuoteScanner {
public:
    explicit QuoteScanner(std::string_view tag) : tag_(tag) {}
    bool inside_at(std::size_t pos) {
        for (; pos_ < pos && pos_ < tag_.size(); ++pos_) {
            const char c = tag_[pos_];
            if (quote_ == 0) {
                if (c == '"' || c == '\'') quote_ = c;
            } else if (c == quote_) {
                quote_ = 0;
            }
        }
        return quote_ != 0;
    }

private:
    std::string_view tag_;
    std::size_t pos_ = 0;
    char quote_ = 0;
};

// One attribute found in a start tag; offsets relative to the start tag.
struct AttrMatch {
    std::size_t begin = 0;  // start of the run of white space before the name
    std::size_t end = 0;    // just after the closing quote
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
    char quote = '"';
};

// The attribute pattern: the name, '=' with optional white space around it and a value in
// double or single quotes (groups 1 and 2). The white space that must precede the name is
// checked by find_attr, which tries the pattern only where the name occurs literally; that keeps
// one regex run per candidate instead of a scan of every tag.
std::string attr_pattern(std::string_view name) {
    std::string p = RE2::QuoteMeta(re2::StringPiece(name.data(), name.size()));
    p.append(kWs).append("*=").append(kWs).append("*");
    p.append(R"re((?:"([^"]*)"|'([^']*)'))re");
    return p;
}

// Patterns of the edits are built from a name; a name that cannot form a pattern (invalid
// UTF-8) cannot occur in a parsed text either, so it simply matches nothing.
RE2::Options edit_options() {
    RE2::Options o;
    o.set_log_errors(false);
    return o;
}

// The compiled attribute pattern of a name. A removal can edit one attribute thousands of times,
// and compiling costs far more than matching, so each thread keeps the patterns of the names it
// used last (a handful in practice; the cache starts afresh when it grows past that).
const RE2& attr_regex(std::string_view name) {
    constexpr std::size_t kKept = 64;
    using Compiled = std::unordered_map<std::string, std::unique_ptr<RE2>>;
    thread_local Compiled* slot = nullptr;
    Compiled& compiled = thread_object(slot, [] { return Compiled(); });
    if (auto found = compiled.find(std::string(name)); found != compiled.end()) return *found->second;
    if (compiled.size() >= kKept) compiled.clear();
    auto re = std::make_unique<RE2>(attr_pattern(name), edit_options());
    return *compiled.emplace(std::string(name), std::move(re)).first->second;
}

// Byte length of the white-space character that ends just before `pos`, 0 when there is none.
std::size_t white_space_before(std::string_view text, std::size_t pos) {
    std::size_t from = pos;
    for (int k = 0; k < 4 && from > 0; ++k) {
        --from;
        if ((static_cast<unsigned char>(text[from]) & 0xC0) != 0x80) break;
    }
    if (from == pos) return 0;
    std::size_t len = 0;
    const char32_t cp = decode_utf8(text, from, len);
    return from + len == pos && is_white_space(cp) ? len : 0;
}

// First attribute of that name in the start tag: white space, the name, the pattern's rest.
// Text inside another attribute's quoted value is passed over, since a value may well hold text
// that looks like an attribute.
std::optional<AttrMatch> find_attr(const RE2& re, std::string_view tag, std::string_view name) {
    if (name.empty() || !re.ok()) return std::nullopt;
    QuoteScanner quotes(tag);
    const re2::StringPiece input(tag.data(), tag.size());
    re2::StringPiece groups[3];
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        if (white_space_before(tag, at) == 0 || quotes.inside_at(at)) continue;
        if (!re.Match(input, at, tag.size(), RE2::ANCHOR_START, groups, 3)) continue;
        AttrMatch m;
        m.begin = at;
        while (const std::size_t len = white_space_before(tag, m.begin)) m.begin -= len;
        m.end = at + groups[0].size();
        const bool single = groups[1].data() == nullptr;
        const auto& v = single ? groups[2] : groups[1];
        m.quote = single ? '\'' : '"';
        m.value_begin = static_cast<std::size_t>(v.data() - tag.data());
        m.value_end = m.value_begin + v.size();
        return m;
    }
    return std::nullopt;
}

// The start tag at `offset` as [offset, close) with close at its '>' (clamped to the text).
std::string_view start_tag_at(std::string_view text, std::size_t offset, std::size_t& close) {
    offset = std::min(offset, text.size());
    close = std::max(offset, std::min(start_tag_end(text, offset), text.size()));
    return text.substr(offset, close - offset);
}

void append_value(std::string& out, std::string_view value, char quote) {
    const std::string escaped = escape_attr(value);
    if (quote == '"') {
        out += escaped;
        return;
    }
    for (char c : escaped) {
        if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
}

// Appends the start tag [offset, close) of `text` with the attribute set (set_attribute's core).
void append_tag_with_attr(std::string& out, std::string_view text, std::size_t offset, std::size_t close, const RE2& re,
                          std::string_view name, std::string_view value) {
    const std::string_view tag = text.substr(offset, close - offset);
    if (auto m = find_attr(re, tag, name)) {
        out.append(tag.substr(0, m->value_begin));
        append_value(out, value, m->quote);
        out.append(tag.substr(m->value_end));
        return;
    }
    std::size_t p = tag.size();
    if (p > 0 && close < text.size() && text[close - 1] == '/') --p;
    const std::size_t at = trim_end_white_space(tag.substr(0, p)).size();
    out.append(tag.substr(0, at));
    out += ' ';
    out.append(name);
    out += "=\"";
    out += escape_attr(value);
    out += '"';
    out.append(tag.substr(at));
}

// The piece of text holding the token list of an element, as [begin, end) of the whole text.
struct ListPlace {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<ListPlace> attribute_list(std::string_view text, std::size_t start, std::string_view attr_name) {
    std::size_t close = 0;
    const std::string_view tag = start_tag_at(text, start, close);
    const RE2& re = attr_regex(attr_name);
    const auto m = find_attr(re, tag, attr_name);
    if (!m) return std::nullopt;
    return ListPlace{start + m->value_begin, start + m->value_end};
}

// Element text list: none when there is no "</" after the start tag within the element.
std::optional<ListPlace> text_list(std::string_view text, std::size_t start, std::size_t end) {
    end = std::min(end, text.size());
    if (start >= end) return std::nullopt;
    const std::size_t open = start_tag_end(text, start) + 1;
    const auto rel = text.substr(start, end - start).rfind("</");
    if (rel == std::string_view::npos) return std::nullopt;
    const std::size_t close = start + rel;
    if (close < open) return std::nullopt;
    return ListPlace{open, close};
}

bool self_closing(std::string_view text, std::size_t start) {
    const std::size_t close = start_tag_end(text, start);
    return close > start && close < text.size() && text[close] == '>' && text[close - 1] == '/';
}

// Calls f(begin, end) for every token of the list, stopping when f returns true.
template <class F>
void for_each_token(std::string_view list, F&& f) {
    std::size_t i = 0;
    std::size_t token_begin = std::string_view::npos;
    while (i < list.size()) {
        std::size_t len = 1;
        const bool ws = is_white_space(decode_utf8(list, i, len));
        if (ws && token_begin != std::string_view::npos) {
            if (f(token_begin, i)) return;
            token_begin = std::string_view::npos;
        } else if (!ws && token_begin == std::string_view::npos) {
            token_begin = i;
        }
        i += len;
    }
    if (token_begin != std::string_view::npos) f(token_begin, list.size());
}

bool valid_token(std::string_view token) {
    if (token.empty()) return false;
    for (std::size_t i = 0; i < token.size();) {
        std::size_t len = 1;
        if (is_white_space(decode_utf8(token, i, len))) return false;
        i += len;
    }
    return true;
}

// Inserts the token after the list's last non-blank character, with one space before it when
// the list is not blank.
std::string append_token(std::string_view text, ListPlace place, std::string_view token) {
    const std::string_view list = text.substr(place.begin, place.end - place.begin);
    const std::size_t kept = trim_end_white_space(list).size();
    const std::size_t at = place.begin + kept;
    std::string out;
    out.reserve(text.size() + token.size() + 1);
    out.append(text.substr(0, at));
    if (kept > 0) out += ' ';
    out.append(token);
    out.append(text.substr(at));
    return out;
}

}  // namespace

std::string step_text(const Step& step) {
    const auto quoted = [](std::string& out, std::string_view s) {
        out += '"';
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    };
    std::string out = "Step { tag: ";
    quoted(out, step.tag);
    out += ", attr: ";
    if (step.attr) {
        out += '(';
        quoted(out, step.attr->first);
        out += ", ";
        quoted(out, step.attr->second);
        out += ')';
    } else {
        out += "none";
    }
    out += " }";
    return out;
}

PathMatch find_path(const XmlDocument& doc, const std::vector<Step>& path) {
    PathMatch found{doc.root(), 0};
    for (const Step& step : path) {
        XmlNode next;
        for (XmlNode child : found.element.child_elements()) {
            if (child.name() != step.tag) continue;
            if (step.attr) {
                const auto value = child.attribute(step.attr->first);
                if (!value || !iequals_ascii(trim_white_space(*value), step.attr->second)) continue;
            }
            next = child;
            break;
        }
        if (!next) break;
        found.element = next;
        ++found.count;
    }
    return found;
}

ElementSpan element_span(const XmlNode& element) {
    ElementSpan span;
    span.start = element.start();
    span.end = element.end();
    span.tag = std::string(element.qname());
    if (const XmlNode last = element.last_child_element()) span.last_child = last.start();
    return span;
}

std::size_t start_tag_end(std::string_view text, std::size_t offset) {
    char quote = 0;
    for (std::size_t i = offset; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == 0) {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                return i;
        } else if (c == quote) {
            quote = 0;
        }
    }
    return text.empty() ? 0 : text.size() - 1;
}

std::string_view line_indent(std::string_view text, std::size_t offset) {
    const std::size_t ls = line_start(text, offset);
    std::size_t i = ls;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(ls, i - ls);
}

namespace {

// The one attribute escaper: `quote` is the quote the value stands in; line breaks and tabs become
// character references only when asked, as the form that keeps them raw is the one some callers write.
std::string escape_in_attribute(std::string_view text, char quote, bool break_references) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\n':
            case '\r':
            case '\t':
                if (break_references)
                    out += c == '\n' ? "&#10;" : c == '\r' ? "&#13;" : "&#9;";
                else
                    out += c;
                break;
            case '"':
            case '\'':
                if (c == quote)
                    out += c == '"' ? "&quot;" : "&apos;";
                else
                    out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string escape_attr(std::string_view text) { return escape_in_attribute(text, '"', false); }

std::string escape_attr_value(std::string_view text, char quote) { return escape_in_attribute(text, quote, true); }

std::string set_attribute(std::string_view text, std::size_t offset, std::string_view name, std::string_view value) {
    const AttrEdit edit{offset, std::string(value)};
    return set_attribute_many(text, std::span<const AttrEdit>(&edit, 1), name);
}

std::string set_attribute_many(std::string_view text, std::span<const AttrEdit> edits, std::string_view name) {
    std::vector<std::size_t> order(edits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return edits[a].offset < edits[b].offset; });
    // Of several edits at one offset, the first listed wins.
    order.erase(std::unique(order.begin(), order.end(),
                            [&](std::size_t a, std::size_t b) { return edits[a].offset == edits[b].offset; }),
                order.end());

    const RE2& re = attr_regex(name);
    std::string out;
    out.reserve(text.size() + (name.size() + 10) * order.size());
    std::size_t cursor = 0;
    for (std::size_t idx : order) {
        const AttrEdit& edit = edits[idx];
        if (edit.offset < cursor || edit.offset > text.size()) continue;
        std::size_t close = 0;
        start_tag_at(text, edit.offset, close);
        out.append(text.substr(cursor, edit.offset - cursor));
        append_tag_with_attr(out, text, edit.offset, close, re, name, edit.value);
        cursor = close;
    }
    out.append(text.substr(cursor));
    return out;
}

std::string remove_attribute(std::string_view text, std::size_t offset, std::string_view name) {
    std::size_t close = 0;
    const std::string_view tag = start_tag_at(text, offset, close);
    const RE2& re = attr_regex(name);
    const auto m = find_attr(re, tag, name);
    if (!m) return std::string(text);
    offset = std::min(offset, text.size());
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(0, offset + m->begin));
    out.append(text.substr(offset + m->end));
    return out;
}

namespace {

// Walks an XML fragment byte by byte, keeping where the walk stands (text, a tag, a quoted
// value, a comment, a CDATA section or a processing instruction) and marking each line as it
// begins.
class LayoutScan {
public:
    explicit LayoutScan(std::string_view fragment) : fragment_(fragment) {}

    std::vector<bool> lines() && {
        for (std::size_t i = 0; i < fragment_.size(); ++i) step(i);
        end_text(fragment_.size());
        return std::move(out_);
    }

private:
    enum class In { text, tag, quoted, comment, cdata, pi };

    void step(std::size_t& i) {
        const char c = fragment_[i];
        if (c == '\n') {
            begin_line();
            return;
        }
        switch (in_) {
            case In::text:
                if (c == '<') enter_markup(i);
                break;
            case In::tag: step_in_tag(i, c); break;
            case In::quoted:
                if (c == quote_) in_ = In::tag;
                break;
            case In::comment:
                if (at(i, "-->")) leave(i, 2);
                break;
            case In::cdata:
                if (at(i, "]]>")) leave(i, 2);
                break;
            case In::pi:
                if (at(i, "?>")) leave(i, 1);
                break;
        }
    }

    // A line that begins in text waits for the end of that text; inside a tag it is layout.
    void begin_line() {
        if (in_ == In::text) in_text_.push_back(out_.size());
        out_.push_back(in_ == In::tag);
    }

    void enter_markup(std::size_t i) {
        end_text(i);
        in_ = at(i, "<!--") ? In::comment : at(i, "<![CDATA[") ? In::cdata : at(i, "<?") ? In::pi : In::tag;
        end_tag_ = at(i, "</");
    }

    void step_in_tag(std::size_t& i, char c) {
        if (c == '"' || c == '\'') {
            quote_ = c;
            in_ = In::quoted;
        } else if (c == '>') {
            if (end_tag_)
                depth_ -= depth_ > 0 ? 1 : 0;
            else if (fragment_[i - 1] != '/')
                ++depth_;
            leave(i, 0);
        }
    }

    // The lines that began in the text just ended are layout when it held only blanks between
    // elements, or stood outside every element of the fragment.
    void end_text(std::size_t end) {
        const bool blank = depth_ == 0 || all_white_space(fragment_.substr(text_start_, end - text_start_));
        for (const std::size_t line : in_text_) out_[line] = blank;
        in_text_.clear();
    }

    void leave(std::size_t& i, std::size_t skip) {
        in_ = In::text;
        i += skip;
        text_start_ = i + 1;
    }

    bool at(std::size_t i, std::string_view what) const { return fragment_.substr(i).starts_with(what); }

    std::string_view fragment_;
    std::vector<bool> out_{true};
    std::vector<std::size_t> in_text_;  // the lines that begin in the current text
    In in_ = In::text;
    char quote_ = 0;
    bool end_tag_ = false;
    std::size_t depth_ = 0;  // of elements open in the fragment
    std::size_t text_start_ = 0;
};

// Per line of an XML fragment (split at "\n"): whether its leading blanks are layout, standing
// between markup or inside a tag outside its attribute values, so that re-indenting may change
// them. A line that begins inside an element's text with content, a CDATA section, a comment, a
// processing instruction or an attribute value is part of what the file says and is kept as it
// stands.
std::vector<bool> layout_lines(std::string_view fragment) { return LayoutScan(fragment).lines(); }

bool is_layout_line(const std::vector<bool>& layout, std::size_t line) { return line >= layout.size() || layout[line]; }

}  // namespace

std::string reindent(std::string_view fragment, std::string_view indent, std::string_view line_ending) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < fragment.size()) {
        auto nl = fragment.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(fragment.substr(pos));
            break;
        }
        std::string_view line = fragment.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = nl + 1;
    }
    if (lines.empty()) lines.emplace_back();

    const std::vector<bool> layout = layout_lines(fragment);
    std::optional<std::size_t> min;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (all_white_space(lines[i]) || !is_layout_line(layout, i)) continue;
        const std::size_t n = lines[i].find_first_not_of(" \t");
        min = std::min(min.value_or(n), n);
    }

    std::string out;
    out.reserve(fragment.size() + lines.size() * (indent.size() + line_ending.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append(line_ending);
        const std::string_view line = lines[i];
        if (!is_layout_line(layout, i)) {
            out.append(line);
            continue;
        }
        if (all_white_space(line)) continue;
        out.append(indent);
        if (i == 0)
            out.append(trim_start_white_space(line));
        else
            out.append(line.substr(min.value_or(0)));
    }
    return out;
}

namespace {

std::vector<std::string_view> fragment_lines(std::string_view fragment) {
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos <= fragment.size();) {
        const auto nl = fragment.find('\n', pos);
        std::string_view line = fragment.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

std::size_t leading_blanks(std::string_view line) { return std::min(line.find_first_not_of(" \t"), line.size()); }

// The column where the line's text begins, a tab reaching the next multiple of four: a file that
// mixes tabs and spaces compares its lines as an editor shows them.
std::size_t leading_columns(std::string_view line) {
    constexpr std::size_t kTabStop = 4;
    std::size_t column = 0;
    for (const char c : line.substr(0, leading_blanks(line)))
        column = c == '\t' ? (column / kTabStop + 1) * kTabStop : column + 1;
    return column;
}

// The fragment's first line after `indent`, and each later line at its depth below it in the
// file's indentation unit. The first line begins at its element, cut from its own line (an
// element taken out of another file), so depths are measured from the least indented later line
// (the element's end tag) in steps of the fragment's own unit: the smallest step between them.
// Depths are measured in columns; what a line has beyond whole steps stays as spaces. Lines that
// begin inside a text, CDATA or comment neither count nor move.
std::string relevel_in_file_unit(std::string_view fragment, std::string_view indent, std::string_view unit,
                                 std::string_view line_ending) {
    const std::vector<std::string_view> lines = fragment_lines(fragment);
    const std::vector<bool> layout = layout_lines(fragment);
    const auto counts = [&](std::size_t i) { return is_layout_line(layout, i) && !all_white_space(lines[i]); };
    std::optional<std::size_t> base;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (counts(i)) base = std::min(base.value_or(leading_columns(lines[i])), leading_columns(lines[i]));
    std::optional<std::size_t> step;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t extra = counts(i) ? leading_columns(lines[i]) - *base : 0;
        if (extra > 0) step = std::min(step.value_or(extra), extra);
    }

    std::string out;
    out.reserve(fragment.size() + lines.size() * (indent.size() + 2 * unit.size() + line_ending.size()));
    if (!all_white_space(lines[0])) out.append(indent).append(trim_start_white_space(lines[0]));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        out.append(line_ending);
        if (!is_layout_line(layout, i)) {
            out.append(lines[i]);
            continue;
        }
        if (all_white_space(lines[i])) continue;
        const std::size_t extra = leading_columns(lines[i]) - *base;
        out.append(indent);
        for (std::size_t level = 0; step && level < extra / *step; ++level) out.append(unit);
        out.append(step ? extra % *step : extra, ' ');
        out.append(lines[i].substr(leading_blanks(lines[i])));
    }
    return out;
}

// The file's own indentation step below the parent: what its last child adds to the parent's
// indentation; without such a child, a tab when the parent's indentation holds one, else four
// spaces.
std::string_view file_indent_unit(std::string_view parent_indent, std::string_view child_indent) {
    if (child_indent.size() > parent_indent.size() && child_indent.starts_with(parent_indent))
        return child_indent.substr(parent_indent.size());
    return parent_indent.find('\t') != std::string_view::npos ? "\t" : "    ";
}

}  // namespace

std::string insert_child(std::string_view text, const ElementSpan& parent, std::string_view child) {
    const std::string_view nl = line_ending_of(text);
    const std::size_t start = std::min(parent.start, text.size());
    const std::size_t end = std::min(std::max(parent.end, start), text.size());
    const std::string_view parent_indent = line_indent(text, start);

    std::string child_indent;
    std::string_view unit = file_indent_unit(parent_indent, {});
    if (parent.last_child && *parent.last_child <= text.size() &&
        all_white_space(text.substr(line_start(text, *parent.last_child),
                                    *parent.last_child - line_start(text, *parent.last_child)))) {
        child_indent = line_indent(text, *parent.last_child);
        unit = file_indent_unit(parent_indent, line_indent(text, *parent.last_child));
    } else {
        child_indent.append(parent_indent).append(unit);
    }
    const std::string body = relevel_in_file_unit(child, child_indent, unit, nl);

    std::string out;
    out.reserve(text.size() + body.size() + parent_indent.size() + parent.tag.size() + 16);
    if (end - start > 1 && start_tag_end(text, start) + 1 == end && text.substr(end - 2, 2) == "/>") {
        out.append(text.substr(0, end - 2));
        out += '>';
        out.append(nl).append(body).append(nl).append(parent_indent);
        out.append("</").append(parent.tag).append(">");
        out.append(text.substr(end));
        return out;
    }

    const auto rel = text.substr(start, end - start).rfind("</");
    const std::size_t close = rel == std::string_view::npos ? end : start + rel;
    const std::size_t ls = line_start(text, close);
    if (all_white_space(text.substr(ls, close - ls))) {
        out.append(text.substr(0, ls));
        out.append(body).append(nl);
        out.append(text.substr(ls));
    } else {
        out.append(text.substr(0, close));
        out.append(nl).append(body).append(nl).append(parent_indent);
        out.append(text.substr(close));
    }
    return out;
}

std::string insert_child_node(std::string_view text, const XmlNode& element, std::string_view child) {
    return insert_child(text, element_span(element), trim_white_space(child));
}

Result<std::string> insert_at_path(std::string_view text, const std::vector<Step>& path, std::string_view fragment) {
    const std::string_view nl = line_ending_of(text);
    auto doc = parse_xml(text, xmledit_texts.document);
    if (!doc) return fail(std::move(doc.error()));
    const PathMatch found = find_path(*doc, path);
    const ElementSpan span = element_span(found.element);

    std::string inner(trim_white_space(fragment));
    for (std::size_t i = path.size(); i > found.count; --i) {
        const Step& step = path[i - 1];
        std::string wrapped = "<";
        wrapped += step.tag;
        if (step.attr) {
            wrapped += ' ';
            wrapped += step.attr->first;
            wrapped += "=\"";
            wrapped += escape_attr(step.attr->second);
            wrapped += '"';
        }
        wrapped += '>';
        wrapped.append(nl).append(relevel_in_file_unit(inner, "    ", "    ", nl)).append(nl);
        wrapped.append("</").append(step.tag).append(">");
        inner = std::move(wrapped);
    }
    return insert_child(text, span, inner);
}

std::string remove_span(std::string_view text, std::size_t start, std::size_t end) {
    end = std::min(end, text.size());
    start = std::min(start, end);
    const std::size_t ls = line_start(text, start);
    const auto nl = text.find('\n', end);
    const std::size_t le = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t cut_begin = start;
    std::size_t cut_end = end;
    if (all_white_space(text.substr(ls, start - ls)) && all_white_space(text.substr(end, le - end))) {
        cut_begin = ls;
        cut_end = le;
    }
    std::string out;
    out.reserve(text.size() - (cut_end - cut_begin));
    out.append(text.substr(0, cut_begin));
    out.append(text.substr(cut_end));
    return out;
}

bool list_has_token(std::string_view list, std::string_view token) {
    if (!valid_token(token)) return false;
    bool found = false;
    for_each_token(list, [&](std::size_t b, std::size_t e) {
        found = iequals_ascii(list.substr(b, e - b), token);
        return found;
    });
    return found;
}

std::optional<std::string> add_list_token(std::string_view text, std::size_t element_start, std::size_t element_end,
                                          std::string_view element_name, std::optional<std::string_view> attr_name,
                                          std::string_view token) {
    if (element_start >= text.size()) return std::nullopt;
    std::optional<ListPlace> place;
    if (attr_name) {
        place = attribute_list(text, element_start, *attr_name);
    } else if (self_closing(text, element_start)) {
        const std::size_t close = start_tag_end(text, element_start);
        const std::size_t end = std::min(element_end, text.size());
        std::string out;
        out.reserve(text.size() + token.size() + element_name.size() + 3);
        out.append(text.substr(0, close - 1));
        out += '>';
        out.append(token).append("</").append(element_name).append(">");
        out.append(text.substr(std::max(end, close + 1)));
        return out;
    } else {
        place = text_list(text, element_start, element_end);
    }
    if (!place) return std::nullopt;
    if (list_has_token(text.substr(place->begin, place->end - place->begin), token)) return std::nullopt;
    return append_token(text, *place, token);
}

std::optional<TokenRemoval> remove_list_token(std::string_view text, std::size_t element_start, std::size_t element_end,
                                              std::optional<std::string_view> attr_name, std::string_view token) {
    if (element_start >= text.size()) return std::nullopt;
    std::optional<ListPlace> place;
    if (attr_name) {
        place = attribute_list(text, element_start, *attr_name);
    } else if (!self_closing(text, element_start)) {
        place = text_list(text, element_start, element_end);
    }
    if (!place) return std::nullopt;
    const std::string_view list = text.substr(place->begin, place->end - place->begin);
    if (!list_has_token(list, token)) return std::nullopt;

    std::string copy(list);
    for (;;) {
        std::optional<std::pair<std::size_t, std::size_t>> hit;
        for_each_token(copy, [&](std::size_t b, std::size_t e) {
            if (!iequals_ascii(std::string_view(copy).substr(b, e - b), token)) return false;
            hit = {b, e};
            return true;
        });
        if (!hit) break;
        const auto [i, j] = *hit;
        const std::string_view after = std::string_view(copy).substr(j);
        const std::size_t ws_after = leading_white_space(after);
        if (ws_after > 0 && ws_after < after.size()) {
            copy.erase(i, j - i + ws_after);
        } else {
            const std::size_t from = trim_end_white_space(std::string_view(copy).substr(0, i)).size();
            copy.erase(from, j - from);
        }
    }

    TokenRemoval result;
    result.list_empty = all_white_space(copy);
    result.text.reserve(text.size());
    result.text.append(text.substr(0, place->begin));
    result.text.append(copy);
    result.text.append(text.substr(place->end));
    return result;
}

}  // namespace vrn
