// The strict reader of "pack.json". It reads the text directly rather than through a parsed tree
// so that every fault can name the line and column where the reader met it.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/content/packs/json.hpp"

namespace vrn {

namespace {

// What this module says to the user. The record faults are worded as the library's other JSON
// readers word them; each message gets " at line N column M".
constexpr struct {
    std::string_view located = "{} at line {} column {}";
    std::string_view missing_field = "missing field `{}`";
    std::string_view duplicate_field = "duplicate field `{}`";
    std::string_view unknown_variant = "unknown variant `{}`, expected {}";
    std::string_view invalid_type = "invalid type: {}, expected {}";
    std::string_view invalid_value = "invalid value: {}, expected {}";
    std::string_view invalid_length = "invalid length {}, expected {}";
    std::string_view trailing = "trailing characters";
    std::string_view trailing_comma = "trailing comma";
    std::string_view expected_value = "expected value";
    std::string_view expected_ident = "expected ident";
    std::string_view expected_colon = "expected `:`";
    std::string_view expected_list_end = "expected `,` or `]`";
    std::string_view expected_object_end = "expected `,` or `}`";
    std::string_view key_not_string = "key must be a string";
    std::string_view eof_value = "EOF while parsing a value";
    std::string_view eof_string = "EOF while parsing a string";
    std::string_view eof_list = "EOF while parsing a list";
    std::string_view eof_object = "EOF while parsing an object";
    std::string_view bad_escape = "invalid escape";
    std::string_view bad_unicode = "invalid unicode code point";
    std::string_view lone_surrogate = "lone leading surrogate in hex escape";
    std::string_view control_char = "control character (\\u0000-\\u001F) found while parsing a string";
    std::string_view bad_number = "invalid number";
    std::string_view too_deep = "recursion limit exceeded";
    std::string_view a_string = "a string";
    std::string_view a_sequence = "a sequence";
    std::string_view a_boolean = "a boolean";
    std::string_view a_map = "a map";
    std::string_view a_pair = "a pair of strings";
    std::string_view u64 = "u64";
    std::string_view u8 = "u8";
    std::string_view one_of = "one of ";
    std::string_view listed = "`{}`";
    std::string_view separator = ", ";
} packjson_read_texts;

constexpr int kEnd = -1;

// A position in the text and what reading needs around it. Faults are reported at `end`, the
// offset just after the last character that belongs to the fault: the column is that
// character's column, counted from 1.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::size_t pos = 0;
    std::size_t depth = 0;

    std::string_view text() const { return text_; }
    bool at_end() const { return pos >= text_.size(); }

    // The next character after white space, not taken; kEnd at the end of the text.
    int peek() {
        while (pos < text_.size() && is_json_blank(text_[pos])) ++pos;
        return pos < text_.size() ? static_cast<unsigned char>(text_[pos]) : kEnd;
    }

    CoreError error_at(std::size_t end, std::string_view what) const {
        end = std::min(end, text_.size());
        const std::size_t line_start = text_.rfind('\n', end == 0 ? 0 : end - 1);
        const std::size_t start = (line_start == std::string_view::npos || line_start >= end) ? 0 : line_start + 1;
        std::size_t line = 1;
        for (std::size_t i = 0; i < start; ++i) line += text_[i] == '\n' ? 1 : 0;
        return CoreError::msg(fmt::format(packjson_read_texts.located, what, line, end - start));
    }
    // A fault of what was read last.
    std::unexpected<CoreError> here(std::string_view what) const { return fail(error_at(pos, what)); }
    // A fault of the character about to be read.
    std::unexpected<CoreError> at_next(std::string_view what) const { return fail(error_at(pos + 1, what)); }

private:
    std::string_view text_;

    static bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
};

// ---- tokens ----

Status enter(Reader& r) {
    if (++r.depth > max_pack_json_depth) return r.at_next(packjson_read_texts.too_deep);
    ++r.pos;
    return {};
}

Result<std::uint32_t> hex4(Reader& r) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (r.at_end()) return r.here(packjson_read_texts.eof_string);
        const char c = r.text()[r.pos++];
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0) return r.here(packjson_read_texts.bad_escape);
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

Status unicode_escape(Reader& r, std::string& out) {
    auto first = hex4(r);
    if (!first) return fail(std::move(first.error()));
    std::uint32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return r.here(packjson_read_texts.lone_surrogate);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (r.text().substr(r.pos, 2) != "\\u") return r.here(packjson_read_texts.lone_surrogate);
        r.pos += 2;
        auto second = hex4(r);
        if (!second) return fail(std::move(second.error()));
        if (*second < 0xDC00 || *second > 0xDFFF) return r.here(packjson_read_texts.lone_surrogate);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(cp));
    return {};
}

Status escape(Reader& r, std::string& out) {
    if (r.at_end()) return r.here(packjson_read_texts.eof_string);
    const char c = r.text()[r.pos++];
    switch (c) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': return unicode_escape(r, out);
        default: return r.here(packjson_read_texts.bad_escape);
    }
}

// A string token; the reader stands on its opening quote.
Result<std::string> string_token(Reader& r) {
    ++r.pos;
    std::string out;
    std::size_t run = r.pos;  // start of the characters not yet copied
    const std::string_view text = r.text();
    auto flush = [&]() -> Status {
        const std::string_view piece = text.substr(run, r.pos - run);
        if (!is_valid_utf8(piece)) return r.here(packjson_read_texts.bad_unicode);
        out.append(piece);
        return {};
    };
    while (true) {
        if (r.at_end()) return r.here(packjson_read_texts.eof_string);
        const char c = text[r.pos];
        if (c == '"' || c == '\\') {
            if (Status ok = flush(); !ok) return fail(std::move(ok.error()));
            ++r.pos;
            if (c == '"') return out;
            if (Status ok = escape(r, out); !ok) return fail(std::move(ok.error()));
            run = r.pos;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) return r.at_next(packjson_read_texts.control_char);
        ++r.pos;
    }
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

struct NumberToken {
    std::string_view text;
    bool integral = true;  // no fraction, no exponent
};

// A number token; the reader stands on its first character ('-' or a digit).
Result<NumberToken> number_token(Reader& r) {
    const std::string_view text = r.text();
    const std::size_t start = r.pos;
    auto digits = [&] {
        const std::size_t from = r.pos;
        while (!r.at_end() && is_digit(text[r.pos])) ++r.pos;
        return r.pos > from;
    };
    NumberToken token;
    if (text[r.pos] == '-') ++r.pos;
    if (!r.at_end() && text[r.pos] == '0') {
        ++r.pos;
    } else if (!digits()) {
        return r.at_next(packjson_read_texts.bad_number);
    }
    if (!r.at_end() && text[r.pos] == '.') {
        ++r.pos;
        token.integral = false;
        if (!digits()) return r.at_next(packjson_read_texts.bad_number);
    }
    if (!r.at_end() && (text[r.pos] == 'e' || text[r.pos] == 'E')) {
        ++r.pos;
        token.integral = false;
        if (!r.at_end() && (text[r.pos] == '+' || text[r.pos] == '-')) ++r.pos;
        if (!digits()) return r.at_next(packjson_read_texts.bad_number);
    }
    token.text = text.substr(start, r.pos - start);
    return token;
}

Status literal(Reader& r, std::string_view word) {
    for (const char c : word) {
        if (r.at_end()) return r.here(packjson_read_texts.eof_value);
        if (r.text()[r.pos] != c) return r.at_next(packjson_read_texts.expected_ident);
        ++r.pos;
    }
    return {};
}

Status skip_value(Reader& r);

// Walks the members or elements of an open container; `member` reads one (the reader stands on
// its first character, or on a key's quote for an object).
template <class F>
Status container_body(Reader& r, char close, F&& member) {
    const bool object = close == '}';
    const std::string_view eof = object ? packjson_read_texts.eof_object : packjson_read_texts.eof_list;
    auto finish = [&]() -> Status {
        ++r.pos;
        --r.depth;
        return {};
    };
    if (r.peek() == close) return finish();
    while (true) {
        if (r.peek() == kEnd) return r.here(eof);
        if (Status ok = member(); !ok) return ok;
        const int c = r.peek();
        if (c == close) return finish();
        if (c == kEnd) return r.here(eof);
        if (c != ',')
            return r.at_next(object ? packjson_read_texts.expected_object_end : packjson_read_texts.expected_list_end);
        ++r.pos;
        if (r.peek() == close) return r.at_next(packjson_read_texts.trailing_comma);
    }
}

// A member's key and the colon after it; the reader then stands before the value.
struct Key {
    std::string name;
    std::size_t end = 0;  // just after the key's closing quote
};

Result<Key> member_key(Reader& r) {
    if (r.peek() != '"') return r.at_next(packjson_read_texts.key_not_string);
    auto name = string_token(r);
    if (!name) return fail(std::move(name.error()));
    Key key{std::move(*name), r.pos};
    if (r.peek() != ':') {
        if (r.at_end()) return r.here(packjson_read_texts.eof_object);
        return r.at_next(packjson_read_texts.expected_colon);
    }
    ++r.pos;
    return key;
}

Status skip_value(Reader& r) {
    const int c = r.peek();
    switch (c) {
        case kEnd: return r.here(packjson_read_texts.eof_value);
        case '"': {
            auto s = string_token(r);
            if (!s) return fail(std::move(s.error()));
            return {};
        }
        case 't': return literal(r, "true");
        case 'f': return literal(r, "false");
        case 'n': return literal(r, "null");
        case '[':
            if (Status ok = enter(r); !ok) return ok;
            return container_body(r, ']', [&] { return skip_value(r); });
        case '{':
            if (Status ok = enter(r); !ok) return ok;
            return container_body(r, '}', [&]() -> Status {
                auto key = member_key(r);
                if (!key) return fail(std::move(key.error()));
                return skip_value(r);
            });
        default:
            if (c == '-' || is_digit(c)) {
                auto n = number_token(r);
                if (!n) return fail(std::move(n.error()));
                return {};
            }
            return r.at_next(packjson_read_texts.expected_value);
    }
}

// Reads over a value of the wrong type and refuses it, naming what was found: a map or sequence
// where it begins, anything else where it ends.
std::unexpected<CoreError> wrong_type(Reader& r, std::string_view expected) {
    const int c = r.peek();
    std::string found;
    if (c == '{' || c == '[')
        return r.at_next(fmt::format(packjson_read_texts.invalid_type, c == '{' ? "map" : "sequence", expected));
    if (c == '"') {
        auto s = string_token(r);
        if (!s) return fail(std::move(s.error()));
        found = fmt::format("string \"{}\"", *s);
    } else if (c == 't' || c == 'f') {
        if (Status ok = literal(r, c == 't' ? "true" : "false"); !ok) return fail(std::move(ok.error()));
        found = fmt::format("boolean `{}`", c == 't' ? "true" : "false");
    } else if (c == 'n') {
        if (Status ok = literal(r, "null"); !ok) return fail(std::move(ok.error()));
        found = "null";
    } else if (c == '-' || is_digit(c)) {
        auto n = number_token(r);
        if (!n) return fail(std::move(n.error()));
        found = fmt::format(fmt::runtime(n->integral ? "integer `{}`" : "floating point `{}`"), n->text);
    } else {
        if (Status ok = skip_value(r); !ok) return fail(std::move(ok.error()));
    }
    return r.here(fmt::format(packjson_read_texts.invalid_type, found, expected));
}

// ---- values ----

Status read(Reader& r, std::string& out) {
    if (r.peek() != '"') return wrong_type(r, packjson_read_texts.a_string);
    auto s = string_token(r);
    if (!s) return fail(std::move(s.error()));
    out = std::move(*s);
    return {};
}

Status read(Reader& r, bool& out) {
    const int c = r.peek();
    if (c != 't' && c != 'f') return wrong_type(r, packjson_read_texts.a_boolean);
    if (Status ok = literal(r, c == 't' ? "true" : "false"); !ok) return ok;
    out = c == 't';
    return {};
}

Result<std::uint64_t> read_unsigned(Reader& r, std::string_view type, std::uint64_t max) {
    const int c = r.peek();
    if (c != '-' && !is_digit(c)) return wrong_type(r, type);
    auto n = number_token(r);
    if (!n) return fail(std::move(n.error()));
    if (!n->integral)
        return r.here(fmt::format(packjson_read_texts.invalid_type, fmt::format("floating point `{}`", n->text), type));
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), value);
    if (n->text.starts_with('-') || ec != std::errc() || end != n->text.data() + n->text.size() || value > max)
        return r.here(fmt::format(packjson_read_texts.invalid_value, fmt::format("integer `{}`", n->text), type));
    return value;
}

Status read(Reader& r, std::uint64_t& out) {
    auto v = read_unsigned(r, packjson_read_texts.u64, UINT64_MAX);
    if (!v) return fail(std::move(v.error()));
    out = *v;
    return {};
}

Status read(Reader& r, std::uint8_t& out) {
    auto v = read_unsigned(r, packjson_read_texts.u8, UINT8_MAX);
    if (!v) return fail(std::move(v.error()));
    out = static_cast<std::uint8_t>(*v);
    return {};
}

std::string expected_names(const auto& names) {
    std::string out(packjson_read_texts.one_of);
    bool first = true;
    for (std::string_view name : names) {
        if (!first) out += packjson_read_texts.separator;
        first = false;
        out += fmt::format(packjson_read_texts.listed, name);
    }
    return out;
}

Status read(Reader& r, DocKind& out) {
    std::string value;
    if (Status ok = read(r, value); !ok) return ok;
    if (auto kind = doc_kind_from_value(value)) {
        out = *kind;
        return {};
    }
    std::vector<std::string_view> names;
    for (const DocKindRow& row : kDocKinds) names.push_back(row.value);
    return r.here(fmt::format(packjson_read_texts.unknown_variant, value, expected_names(names)));
}

template <class T>
Status read(Reader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
        if (Status ok = literal(r, "null"); !ok) return ok;
        out.reset();
        return {};
    }
    T value{};
    if (Status ok = read(r, value); !ok) return ok;
    out = std::move(value);
    return {};
}

template <class T>
Status read(Reader& r, std::vector<T>& out) {
    if (r.peek() != '[') return wrong_type(r, packjson_read_texts.a_sequence);
    if (Status ok = enter(r); !ok) return ok;
    std::vector<T> list;
    Status body = container_body(r, ']', [&] { return read(r, list.emplace_back()); });
    if (!body) return body;
    out = std::move(list);
    return {};
}

// Exactly two strings in an array.
Status read(Reader& r, AttrPair& out) {
    if (r.peek() != '[') return wrong_type(r, packjson_read_texts.a_pair);
    std::vector<std::string> list;
    if (Status ok = read(r, list); !ok) return ok;
    if (list.size() != 2)
        return r.here(fmt::format(packjson_read_texts.invalid_length, list.size(), packjson_read_texts.a_pair));
    out = AttrPair{std::move(list[0]), std::move(list[1])};
    return {};
}

// ---- records ----

struct Field {
    std::string_view name;
    bool required;
};

// Reads one record object: members in any order, unknown ones skipped, a known one at most once,
// then every required one present (the first missing in field order is named).
template <std::size_t N, class F>
Status read_record(Reader& r, std::string_view record, const std::array<Field, N>& fields, F&& read_field) {
    if (r.peek() != '{') return wrong_type(r, fmt::format("struct {}", record));
    if (Status ok = enter(r); !ok) return ok;
    std::array<bool, N> seen{};
    Status body = container_body(r, '}', [&]() -> Status {
        auto key = member_key(r);
        if (!key) return fail(std::move(key.error()));
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != key->name) continue;
            if (seen[i]) return fail(r.error_at(key->end, fmt::format(packjson_read_texts.duplicate_field, key->name)));
            seen[i] = true;
            return read_field(i);
        }
        return skip_value(r);
    });
    if (!body) return body;
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i])
            return r.here(fmt::format(packjson_read_texts.missing_field, fields[i].name));
    }
    return {};
}

Status read(Reader& r, Step& out) {
    static constexpr std::array<Field, 2> fields{{{"tag", true}, {"attr", false}}};
    return read_record(r, "Step", fields,
                       [&](std::size_t i) -> Status { return i == 0 ? read(r, out.tag) : read(r, out.attr); });
}

Status read(Reader& r, FoliageReg& out) {
    static constexpr std::array<Field, 4> fields{
        {{"layer_name", true}, {"xml", true}, {"state_channels", false}, {"fruit", true}}};
    return read_record(r, "FoliageReg", fields, [&](std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, out.layer_name);
            case 1: return read(r, out.xml);
            case 2: return read(r, out.state_channels);
            default: return read(r, out.fruit);
        }
    });
}

// ---- edits ----
//
// An edit's "op" may stand anywhere among its members, so its object is first read over to find
// where each member's value lies, and the operation's members are read from there.

struct RawMember {
    std::string key;
    std::size_t key_end = 0;
    std::size_t value_pos = 0;
};

Result<std::vector<RawMember>> raw_members(Reader& r) {
    if (Status ok = enter(r); !ok) return fail(std::move(ok.error()));
    std::vector<RawMember> members;
    Status body = container_body(r, '}', [&]() -> Status {
        auto key = member_key(r);
        if (!key) return fail(std::move(key.error()));
        r.peek();
        members.push_back(RawMember{std::move(key->name), key->end, r.pos});
        return skip_value(r);
    });
    if (!body) return fail(std::move(body.error()));
    return members;
}

// Reads the members named in `fields` from where `raw_members` found them, in text order.
template <std::size_t N, class F>
Status read_members(const Reader& inside, std::size_t end, const std::vector<RawMember>& members,
                    const std::array<Field, N>& fields, F&& read_field) {
    std::array<bool, N> seen{};
    for (const RawMember& m : members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != m.key) continue;
            if (seen[i])
                return fail(inside.error_at(m.key_end, fmt::format(packjson_read_texts.duplicate_field, m.key)));
            seen[i] = true;
            Reader at = inside;
            at.pos = m.value_pos;
            if (Status ok = read_field(at, i); !ok) return ok;
            break;
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i])
            return fail(inside.error_at(end, fmt::format(packjson_read_texts.missing_field, fields[i].name)));
    }
    return {};
}

struct EditInput {
    const Reader& inside;  // a reader at the edit's nesting depth
    std::size_t end;       // just after the edit's closing brace
    const std::vector<RawMember>& members;
};

Status read_op(const EditInput& in, edit::Child& e) {
    static constexpr std::array<Field, 5> fields{
        {{"doc", true}, {"parent", true}, {"xml", true}, {"ids", true}, {"requires", false}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, e.doc);
            case 1: return read(r, e.parent);
            case 2: return read(r, e.xml);
            case 3: return read(r, e.ids);
            default: return read(r, e.requires_tag);
        }
    });
}

Status read_op(const EditInput& in, edit::List& e) {
    static constexpr std::array<Field, 5> fields{
        {{"doc", true}, {"path", true}, {"attr", false}, {"create", false}, {"requires", false}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, e.doc);
            case 1: return read(r, e.path);
            case 2: return read(r, e.attr);
            case 3: return read(r, e.create);
            default: return read(r, e.requires_tag);
        }
    });
}

Status read_op(const EditInput& in, edit::Sound& e) {
    static constexpr std::array<Field, 1> fields{{{"template", true}}};
    return read_members(in.inside, in.end, in.members, fields,
                        [&](Reader& r, std::size_t) { return read(r, e.sound_template); });
}

Status read_op(const EditInput& in, edit::Height& e) {
    static constexpr std::array<Field, 1> fields{{{"xml", true}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t) { return read(r, e.xml); });
}

Status read_op(const EditInput& in, edit::Mission& e) {
    static constexpr std::array<Field, 4> fields{
        {{"mission", true}, {"variant", true}, {"xml", true}, {"needs", true}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, e.mission);
            case 1: return read(r, e.variant);
            case 2: return read(r, e.xml);
            default: return read(r, e.needs);
        }
    });
}

Status read_op(const EditInput& in, edit::Effect& e) {
    static constexpr std::array<Field, 1> fields{{{"xml", true}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t) { return read(r, e.xml); });
}

Status read_op(const EditInput& in, edit::EffectList& e) {
    static constexpr std::array<Field, 6> fields{
        {{"effect_type", true}, {"file", true}, {"tag", true}, {"attr", true}, {"material", false}, {"co", true}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, e.effect_type);
            case 1: return read(r, e.file);
            case 2: return read(r, e.tag);
            case 3: return read(r, e.attr);
            case 4: return read(r, e.material);
            default: return read(r, e.co);
        }
    });
}

Status read_op(const EditInput& in, edit::Feed& e) {
    static constexpr std::array<Field, 5> fields{
        {{"tag", true}, {"parent_tag", true}, {"parent_key", false}, {"own_key", false}, {"co", true}}};
    return read_members(in.inside, in.end, in.members, fields, [&](Reader& r, std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, e.tag);
            case 1: return read(r, e.parent_tag);
            case 2: return read(r, e.parent_key);
            case 3: return read(r, e.own_key);
            default: return read(r, e.co);
        }
    });
}

// An edit of the operation at `index` in edit_op_names, default-valued.
template <std::size_t I = 0>
Edit empty_edit(std::size_t index) {
    if constexpr (I + 1 < std::variant_size_v<Edit>) {
        if (index != I) return empty_edit<I + 1>(index);
    }
    return Edit(std::in_place_index<I>);
}

// The operation that "op" names; the reader stands before its value.
Result<std::size_t> read_op_name(Reader& r) {
    std::string op;
    if (Status ok = read(r, op); !ok) return fail(std::move(ok.error()));
    for (std::size_t i = 0; i < std::size(edit_op_names); ++i) {
        if (edit_op_names[i] == op) return i;
    }
    return r.here(fmt::format(packjson_read_texts.unknown_variant, op, expected_names(edit_op_names)));
}

Status read(Reader& r, Edit& out) {
    if (r.peek() != '{') return wrong_type(r, "internally tagged enum Edit");
    Reader inside = r;
    inside.depth = r.depth + 1;
    auto members = raw_members(r);
    if (!members) return fail(std::move(members.error()));
    const EditInput in{inside, r.pos, *members};

    const RawMember* op = nullptr;
    for (const RawMember& m : *members) {
        if (m.key != "op") continue;
        if (op) return fail(r.error_at(m.key_end, fmt::format(packjson_read_texts.duplicate_field, m.key)));
        op = &m;
    }
    if (!op) return fail(r.error_at(in.end, fmt::format(packjson_read_texts.missing_field, "op")));
    Reader at = inside;
    at.pos = op->value_pos;
    auto index = read_op_name(at);
    if (!index) return fail(std::move(index.error()));

    Edit e = empty_edit(*index);
    if (Status ok = std::visit([&](auto& record) { return read_op(in, record); }, e); !ok) return ok;
    out = std::move(e);
    return {};
}

// ---- item and pack ----

Status read(Reader& r, Item& out) {
    static constexpr std::array<Field, 17> fields{{{"key", true},
                                                   {"kind", true},
                                                   {"name", true},
                                                   {"title", true},
                                                   {"group", true},
                                                   {"detail", true},
                                                   {"files", true},
                                                   {"bytes", true},
                                                   {"deps", true},
                                                   {"companions", false},
                                                   {"foliage", false},
                                                   {"edits", true},
                                                   {"l10n", true},
                                                   {"blocked", false},
                                                   {"needs_mods", false},
                                                   {"edited", false},
                                                   {"icon", false}}};
    return read_record(r, "Item", fields, [&](std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, out.key);
            case 1: return read(r, out.kind);
            case 2: return read(r, out.name);
            case 3: return read(r, out.title);
            case 4: return read(r, out.group);
            case 5: return read(r, out.detail);
            case 6: return read(r, out.files);
            case 7: return read(r, out.bytes);
            case 8: return read(r, out.deps);
            case 9: return read(r, out.companions);
            case 10: return read(r, out.foliage);
            case 11: return read(r, out.edits);
            case 12: return read(r, out.l10n);
            case 13: return read(r, out.blocked);
            case 14: return read(r, out.needs_mods);
            case 15: return read(r, out.edited);
            default: return read(r, out.icon);
        }
    });
}

// A map of string values; a key given twice keeps the later value.
template <class V, class ReadValue>
Status read_map(Reader& r, std::map<std::string, V>& out, ReadValue&& read_value) {
    if (r.peek() != '{') return wrong_type(r, packjson_read_texts.a_map);
    if (Status ok = enter(r); !ok) return ok;
    std::map<std::string, V> map;
    Status body = container_body(r, '}', [&]() -> Status {
        auto key = member_key(r);
        if (!key) return fail(std::move(key.error()));
        V value{};
        if (Status ok = read_value(value); !ok) return ok;
        map.insert_or_assign(std::move(key->name), std::move(value));
        return {};
    });
    if (!body) return body;
    out = std::move(map);
    return {};
}

Status read(Reader& r, PackTexts& out) {
    return read_map(r, out, [&](std::map<std::string, std::string>& language) {
        return read_map(r, language, [&](std::string& text) { return read(r, text); });
    });
}

Status read(Reader& r, Pack& out) {
    static constexpr std::array<Field, 10> fields{{{"id", true},
                                                   {"title", true},
                                                   {"source", true},
                                                   {"version", true},
                                                   {"author", true},
                                                   {"created", true},
                                                   {"items", true},
                                                   {"l10n", true},
                                                   {"mission_base", false},
                                                   {"skipped", false}}};
    return read_record(r, "Pack", fields, [&](std::size_t i) -> Status {
        switch (i) {
            case 0: return read(r, out.id);
            case 1: return read(r, out.title);
            case 2: return read(r, out.source);
            case 3: return read(r, out.version);
            case 4: return read(r, out.author);
            case 5: return read(r, out.created);
            case 6: return read(r, out.items);
            case 7: return read(r, out.l10n);
            case 8: return read(r, out.mission_base);
            default: return read(r, out.skipped);
        }
    });
}

}  // namespace

Result<Pack> deserialize_pack(std::string_view bytes) {
    Reader r(bytes);
    Pack pack;
    if (Status ok = read(r, pack); !ok) return fail(std::move(ok.error()));
    if (r.peek() != kEnd) return r.at_next(packjson_read_texts.trailing);
    return pack;
}

}  // namespace vrn
