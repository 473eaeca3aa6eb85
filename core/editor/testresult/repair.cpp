#include "core/editor/testresult/repair.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/editor/testresult/patterns.hpp"

namespace vrn {

namespace {

// Room the repair's output has beyond the input's length for the escapes and end tags it adds.
constexpr std::size_t kRepairHeadroom = 1024;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_valid_tag_name(std::string_view name) {
    if (name.empty() || is_ascii_digit(name[0]) || name[0] == '-' || name[0] == '.') return false;
    return std::ranges::all_of(
        name, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; });
}

std::string renamed_tag(std::string_view name) {
    std::string fixed;
    for (char c : name)
        if (is_ascii_alnum(c) || c == '_') fixed.push_back(c);
    if (fixed.empty() || is_ascii_digit(fixed[0])) fixed.insert(fixed.begin(), '_');
    return fixed;
}

bool is_xml_char(std::uint64_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// A reference the parser resolves without a document type: one of XML's five entities, or a
// character XML allows. Any other would make the repaired text fail to parse as the damaged one
// did, so its "&" is escaped instead.
bool parses_as_reference(std::string_view reference) {
    reference = reference.substr(1, reference.find(';') - 1);
    if (!reference.starts_with('#'))
        return reference == "amp" || reference == "lt" || reference == "gt" || reference == "quot" ||
               reference == "apos";
    const bool hex = reference.starts_with("#x");
    const std::string_view digits = reference.substr(hex ? 2 : 1);
    std::uint64_t cp = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    return error == std::errc() && end == digits.data() + digits.size() && is_xml_char(cp);
}

struct OpenElement {
    std::string name;  // as written to the output
    std::string key;
};

struct RepairState {
    std::string_view in;
    std::string out;
    std::vector<OpenElement> open;
    std::size_t copy = 0;  // the input before it has been written
    std::size_t scan = 0;  // where the search for the next "<" resumes
};

// The end of a piece that runs to just after `closer`, or to the end of the input.
std::size_t piece_end(std::string_view in, std::size_t from, std::string_view closer) {
    const std::size_t found = in.find(closer, from);
    return found == std::string_view::npos ? in.size() : found + closer.size();
}

bool starts_markup(std::string_view in, std::size_t at) {
    if (at + 1 >= in.size()) return false;
    const char next = in[at + 1];
    if (next == '<' || next == '=') return false;
    std::size_t len = 1;
    return !is_white_space(decode_utf8(in, at + 1, len));
}

// A comment's text that XML accepts: no "--" inside, no control characters, no "-" at its end.
std::string comment_text(std::string_view piece) {
    while (piece.starts_with("<!--")) piece.remove_prefix(4);
    while (piece.ends_with("-->")) piece.remove_suffix(3);
    std::string inner;
    for (std::size_t at = 0; at < piece.size(); ++at) {
        const auto c = static_cast<unsigned char>(piece[at]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (c == 0x7F) continue;
        if (c == 0xC2 && at + 1 < piece.size() && static_cast<unsigned char>(piece[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(piece[at + 1]) <= 0x9F) {
            ++at;  // a C1 control character
            continue;
        }
        if (c == 0xEF && piece.substr(at, 3) >= "\xEF\xBF\xBE" && piece.substr(at, 3) <= "\xEF\xBF\xBF") {
            at += 2;  // U+FFFE, U+FFFF
            continue;
        }
        if (c == '-' && !inner.empty() && inner.back() == '-') inner.push_back(' ');
        inner.push_back(static_cast<char>(c));
    }
    if (inner.ends_with('-')) inner.push_back(' ');
    return inner;
}

bool output_is_blank(const std::string& out) { return trim_white_space(out).empty(); }

void write_processing_instruction(RepairState& s, std::string_view piece) {
    if (!s.open.empty() || !piece.ends_with("?>")) return;
    if (!ascii_lower(piece.substr(0, 5)).starts_with("<?xml")) {
        s.out += piece;
        return;
    }
    if (!output_is_blank(s.out)) return;
    // A declaration must be the document's first bytes; white space before it would not parse.
    s.out.clear();
    s.out += piece;
}

// Comments, CDATA sections, declarations and processing instructions at `at`; false for a tag.
bool write_special_piece(RepairState& s, std::size_t at) {
    const std::string_view rest = s.in.substr(at);
    std::size_t end = 0;
    if (rest.starts_with("<?")) {
        end = piece_end(s.in, at + 2, "?>");
        write_processing_instruction(s, s.in.substr(at, end - at));
    } else if (rest.starts_with("<!--")) {
        end = piece_end(s.in, at + 4, "-->");
        s.out += "<!--" + comment_text(s.in.substr(at, end - at)) + "-->";
    } else if (rest.starts_with("<![CDATA[")) {
        end = piece_end(s.in, at + 9, "]]>");
        const std::string_view piece = s.in.substr(at, end - at);
        if (piece.ends_with("]]>")) s.out += piece;
    } else if (rest.starts_with("<!")) {
        end = piece_end(s.in, at + 2, ">");
        const std::string_view piece = s.in.substr(at, end - at);
        if (s.open.empty() && piece.ends_with('>')) s.out += piece;
    } else {
        return false;
    }
    s.copy = s.scan = end;
    return true;
}

// The ">" that ends the tag at `at`, skipping quoted values; nothing when a "<" or the end of the
// input comes first.
std::optional<std::size_t> tag_end(std::string_view in, std::size_t at) {
    bool after_equals = false;
    for (std::size_t k = at + 1; k < in.size(); ++k) {
        const char c = in[k];
        if (after_equals && (c == '"' || c == '\'')) {
            k = in.find(c, k + 1);
            if (k == std::string_view::npos) return std::nullopt;
            after_equals = false;
        } else if (c == '=') {
            after_equals = true;
        } else if (!is_tag_space(c)) {
            after_equals = false;
            if (c == '<') return std::nullopt;
            if (c == '>') return k;
        }
    }
    return std::nullopt;
}

void close_to(RepairState& s, std::size_t position) {
    while (s.open.size() > position) {
        s.out += "</" + s.open.back().name + ">";
        s.open.pop_back();
    }
}

// An end tag closes the nearest open element of its key, or the innermost one when none has it;
// never the outermost, which stays open to the end of the text.
void write_end_tag(RepairState& s, std::string_view name) {
    const std::string key = tag_match_key(name);
    const auto match = std::ranges::find(s.open.rbegin(), s.open.rend(), key, &OpenElement::key);
    std::size_t position = 0;
    if (match != s.open.rend())
        position = static_cast<std::size_t>(std::distance(match, s.open.rend())) - 1;
    else if (key.empty())
        return;
    else if (!s.open.empty())
        position = s.open.size() - 1;
    position = std::max<std::size_t>(position, 1);
    if (position > s.open.size()) return;
    close_to(s, position);
}

struct StartTag {
    std::string raw_name;
    std::vector<std::pair<std::string, std::string>> attributes;  // raw name, value
    bool self_closing = false;
};

std::size_t skip_tag_space(std::string_view inner, std::size_t at) {
    while (at < inner.size() && is_tag_space(inner[at])) ++at;
    return at;
}

std::string_view attribute_value(std::string_view inner, std::size_t& at) {
    if (at < inner.size() && (inner[at] == '"' || inner[at] == '\'')) {
        const std::size_t close = std::min(inner.find(inner[at], at + 1), inner.size());
        const std::string_view value = inner.substr(at + 1, close - at - 1);
        at = std::min(close + 1, inner.size());
        return value;
    }
    const std::size_t begin = at;
    while (at < inner.size() && !is_tag_space(inner[at])) ++at;
    return inner.substr(begin, at - begin);
}

StartTag read_start_tag(std::string_view inner) {
    StartTag tag;
    inner = trim_end_white_space(inner);
    if (inner.ends_with('/')) {
        tag.self_closing = true;
        inner.remove_suffix(1);
    }
    std::size_t at = skip_tag_space(inner, 0);
    while (at < inner.size()) {
        const std::size_t begin = at;
        while (at < inner.size() && !is_tag_space(inner[at]) && inner[at] != '=') ++at;
        const std::string_view token = inner.substr(begin, at - begin);
        at = skip_tag_space(inner, at);
        if (at < inner.size() && inner[at] == '=') {
            at = skip_tag_space(inner, at + 1);
            const std::string_view value = attribute_value(inner, at);
            if (!token.empty() || !tag.raw_name.empty() || !tag.attributes.empty())
                tag.attributes.emplace_back(token, value);
        } else if (tag.attributes.empty()) {
            tag.raw_name += token;
        }
        at = skip_tag_space(inner, at);
    }
    return tag;
}

void write_start_tag(RepairState& s, std::string_view inner) {
    const StartTag tag = read_start_tag(inner);
    std::string key = tag_match_key(tag.raw_name);
    if (key.empty()) return;
    std::string name = xml_safe_name(tag.raw_name);
    s.out += "<" + name;
    std::vector<std::string> written;
    for (const auto& [raw, value] : tag.attributes) {
        std::string attribute = xml_safe_name(raw);
        if (std::ranges::find(written, attribute) != written.end()) continue;
        s.out += " " + attribute + "=\"" + escape_xml_text(value, QuoteEscape::DoubleQuote) + "\"";
        written.push_back(std::move(attribute));
    }
    if (tag.self_closing) {
        s.out += "/>";
        return;
    }
    s.out += ">";
    s.open.push_back({std::move(name), std::move(key)});
}

// The markup at `at`, a "<" that starts markup.
void write_markup(RepairState& s, std::size_t at) {
    if (write_special_piece(s, at)) return;
    const auto end = tag_end(s.in, at);
    if (!end) {
        s.copy = at;
        s.scan = at + 1;
        return;
    }
    const std::string_view inner = s.in.substr(at + 1, *end - at - 1);
    if (inner.starts_with('/'))
        write_end_tag(s, inner.substr(1));
    else
        write_start_tag(s, inner);
    s.copy = s.scan = *end + 1;
}

}  // namespace

namespace {

bool is_ascii_tag_space(char c) { return is_tag_space(c) || c == '\v'; }
bool ends_tag_name(char c) { return is_ascii_tag_space(c) || c == '<' || c == '>' || c == '/'; }

// Whether the tag name at `at` (just after "<" or "</") may have to be rewritten: a name that
// is no XML name, or one touching a byte past ASCII, where a Unicode space may end it.
bool tag_name_may_need_fixing(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    const char first = text[at];
    if (static_cast<unsigned char>(first) >= 0x80) return true;
    if (ends_tag_name(first) || first == '!' || first == '?') return false;
    std::size_t end = at;
    while (end < text.size() && !ends_tag_name(text[end])) {
        if (static_cast<unsigned char>(text[end]) >= 0x80) return true;
        ++end;
    }
    return !is_valid_tag_name(text.substr(at, end - at));
}

}  // namespace

bool may_have_tag_names_to_fix(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::size_t name = at + 1 < text.size() && text[at + 1] == '/' ? at + 2 : at + 1;
        if (tag_name_may_need_fixing(text, name)) return true;
    }
    return false;
}

std::string fix_tag_names(std::string_view text) {
    if (!may_have_tag_names_to_fix(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for_each_test_result_match(TestResultPattern::TagName, text, [&](std::span<const std::string_view> groups) {
        const std::string_view name = groups[2];
        if (is_valid_tag_name(name)) return;
        const auto begin = static_cast<std::size_t>(groups[0].data() - text.data());
        out.append(text.substr(copied, begin - copied));
        out += '<';
        out += groups[1];
        out += renamed_tag(name);
        copied = begin + groups[0].size();
    });
    out.append(text.substr(copied));
    return out;
}

std::string repair_result_xml(std::string_view text) {
    RepairState s{text, {}, {}, 0, 0};
    s.out.reserve(text.size() + kRepairHeadroom);
    while (true) {
        const std::size_t at = text.find('<', s.scan);
        if (at == std::string_view::npos) break;
        if (!starts_markup(text, at)) {
            s.scan = at + 1;
            continue;
        }
        s.out += escape_xml_text(text.substr(s.copy, at - s.copy), QuoteEscape::None);
        write_markup(s, at);
    }
    s.out += escape_xml_text(text.substr(s.copy), QuoteEscape::None);
    close_to(s, 0);
    return std::move(s.out);
}

std::string tag_match_key(std::string_view raw_name) {
    std::string key;
    for (char c : raw_name)
        if (is_ascii_alnum(c)) key.push_back(ascii_lower(c));
    return key;
}

std::string xml_safe_name(std::string_view raw_name) {
    std::string name;
    for (char c : raw_name)
        if (is_ascii_alnum(c) || c == '_' || c == '-' || c == '.') name.push_back(c);
    if (name.empty() || !(name[0] == '_' || is_ascii_letter(name[0]))) name.insert(name.begin(), '_');
    return name;
}

bool is_entity_reference(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] == '&' &&
           test_result_pattern_matches_at_start(TestResultPattern::EntityReference, text.substr(at));
}

std::string escape_xml_text(std::string_view text, QuoteEscape quote) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' && quote == QuoteEscape::DoubleQuote)
            out += "&quot;";
        else if (c == '&')
            out += is_entity_reference(text, at) && parses_as_reference(text.substr(at)) ? "&" : "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && quote == QuoteEscape::None && out.ends_with("]]"))
            out += "&gt;";
        else if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        else if (byte == 0xEF && text.substr(at, 3) >= "\xEF\xBF\xBE" && text.substr(at, 3) <= "\xEF\xBF\xBF")
            at += 2;
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace vrn
