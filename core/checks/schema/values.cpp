// Value checks of the schema check, and the namespace and name helpers its parts share.

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/checks/schema/check.hpp"
#include "core/checks/schema/detail.hpp"

namespace vrn {

namespace {

constexpr struct {
    std::string_view boolean = "the game expects true or false";
    std::string_view count_list = "the game expects {} numbers separated by spaces";
    std::string_view list = "the game expects numbers separated by spaces";
    std::string_view list_count = "the game's schema has {} numbers here, this has {}";
    std::string_view one_of = "the game expects one of {}{}";
    std::string_view number = "the game expects {} (decimals with a point, not a comma)";
    std::string_view whole_number = "a whole number";
    std::string_view any_number = "a number";
} value_texts;

// An enumeration's miss names at most this many of its values.
constexpr std::size_t kShownValues = 12;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns i unchanged when no digit stands there, so callers get the number of digits by
// subtracting the two indexes.
std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

// An optional sign, then inf, infinity or nan, or a decimal mantissa with an optional exponent.
bool is_number(std::string_view s) {
    // One sign is stepped over here, so "-inf" and "-5" share the code below. A lone "-" leaves
    // nothing behind it and fails at the digit count.
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    const std::string_view rest = s.substr(i);
    if (iequals_ascii(rest, "inf") || iequals_ascii(rest, "infinity") || iequals_ascii(rest, "nan")) return true;
    const std::size_t int_end = skip_digits(s, i);
    // Digits on both sides of the point are counted together: "5." and ".5" have one each and
    // pass, while "." has none and fails.
    std::size_t digits = int_end - i;
    i = int_end;
    if (i < s.size() && s[i] == '.') {
        const std::size_t frac_end = skip_digits(s, i + 1);
        digits += frac_end - (i + 1);
        i = frac_end;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exp_end = skip_digits(s, i);
        if (exp_end == i) return false;
        i = exp_end;
    }
    // Anything left over makes the text no number: "1,5" stops at the comma, with i = 1 of 3.
    return i == s.size();
}

std::vector<std::string_view> split_at_space_runs(std::string_view s) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_ascii_space(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_ascii_space(s[i])) ++i;
        if (i > start) pieces.push_back(s.substr(start, i - start));
    }
    return pieces;
}

// Pieces are judged before their count, so one bad piece gives WrongValue even if the count is off
// too. With a count of 3, "1 2 x" is WrongValue, "1 2" is SuspectValue and "1 2 3" passes. Without
// a count, any length passes.
std::optional<ValueProblem> check_number_list(const SimpleType& type, std::string_view text) {
    const auto pieces = split_at_space_runs(text);
    for (const auto piece : pieces) {
        if (is_number(piece)) continue;
        return ValueProblem{FindingKind::WrongValue,
                            type.count ? fmt::format(fmt::runtime(value_texts.count_list), *type.count)
                                       : std::string(value_texts.list)};
    }
    if (type.count && *type.count != pieces.size())
        return ValueProblem{FindingKind::SuspectValue,
                            fmt::format(fmt::runtime(value_texts.list_count), *type.count, pieces.size())};
    return std::nullopt;
}

std::optional<ValueProblem> check_enumeration(const SimpleType& type, std::string_view text) {
    for (const auto& value : type.values)
        if (iequals_ascii(value, text)) return std::nullopt;
    std::string shown;
    for (std::size_t i = 0; i < type.values.size() && i < kShownValues; ++i) {
        if (i > 0) shown += ", ";
        shown += type.values[i];
    }
    // With 14 values the message shows the first 12 and then ", ..."; with exactly 12 nothing is
    // added.
    const std::string_view more = type.values.size() > kShownValues ? ", ..." : "";
    return ValueProblem{FindingKind::SuspectValue, fmt::format(fmt::runtime(value_texts.one_of), shown, more)};
}

}  // namespace

// Call this only after is_number has refused the text, as it does not test that itself. The kind
// depends on how the text begins after an optional sign and point: "1,5" and "-.5x" reach a digit
// and are SuspectValue, "abc" is WrongValue.
ValueProblem number_problem(std::string_view text, std::string_view what) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i < text.size() && text[i] == '.') ++i;
    const bool starts_like_number = i < text.size() && is_digit(text[i]);
    return ValueProblem{starts_like_number ? FindingKind::SuspectValue : FindingKind::WrongValue,
                        fmt::format(fmt::runtime(value_texts.number), what)};
}

std::optional<ValueProblem> check_value(const SimpleType& type, std::string_view raw) {
    const std::string_view text = trim_white_space(raw);
    // An empty or blank value passes for every kind, even a Boolean or a list with a fixed count,
    // because this comes before the switch.
    if (text.empty()) return std::nullopt;
    using Kind = SimpleType::Kind;
    switch (type.kind) {
        case Kind::Any: return std::nullopt;
        case Kind::Boolean:
            if (iequals_ascii(text, "true") || iequals_ascii(text, "false")) return std::nullopt;
            return ValueProblem{FindingKind::WrongValue, std::string(value_texts.boolean)};
        case Kind::Integer:
            if (is_number(text)) return std::nullopt;
            return number_problem(text, value_texts.whole_number);
        case Kind::Number:
            if (is_number(text)) return std::nullopt;
            return number_problem(text, value_texts.any_number);
        case Kind::NumberList: return check_number_list(type, text);
        case Kind::Enumeration: return check_enumeration(type, text);
    }
    return std::nullopt;
}

namespace xsd {

// Cuts at the first colon, while local_part cuts at the last. "xs:element" gives "xs" and
// "element"; a name without a colon has an empty prefix and is its own local part.
std::string_view name_prefix(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::string_view local_part(std::string_view qname) {
    const auto colon = qname.rfind(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::optional<std::string_view> namespace_of_prefix(const XmlNode& element, std::string_view prefix) {
    if (prefix == "xml") return std::string_view("http://www.w3.org/XML/1998/namespace");
    // The search goes from the element up through its ancestors, so the nearest declaration wins,
    // as XML scoping demands.
    for (XmlNode at = element; at && at.is_element(); at = at.parent()) {
        for (const auto& attr : at.attributes()) {
            const std::string_view name = attr.name;
            // An empty prefix looks for plain xmlns, the default namespace. For "xs" the name must
            // be 6 + 2 bytes long, 6 being the length of "xmlns:".
            if (prefix.empty()
                    ? name == "xmlns"
                    : (name.size() == 6 + prefix.size() && name.starts_with("xmlns:") && name.substr(6) == prefix))
                return attr.value;
        }
    }
    return std::nullopt;
}

bool prefix_is_xsd(const XmlNode& element, std::string_view prefix) {
    // An unprefixed name is refused even where the default namespace is the schema one;
    // is_xs_element accepts that case for elements.
    if (prefix.empty()) return false;
    const auto ns = namespace_of_prefix(element, prefix);
    return ns && *ns == kXsdNamespace;
}

bool is_xs_element(const XmlNode& node, std::string_view local) {
    if (!node || !node.is_element() || node.name() != local) return false;
    const auto ns = namespace_of_prefix(node, name_prefix(node.qname()));
    return ns && *ns == kXsdNamespace;
}

bool element_in_namespace(const XmlNode& element) {
    const std::string_view prefix = name_prefix(element.qname());
    // Any prefix counts as a namespace without being looked up. For an unprefixed element, a
    // nearest xmlns="" yields an empty namespace, which counts as none.
    if (!prefix.empty()) return true;
    const auto ns = namespace_of_prefix(element, {});
    return ns && !ns->empty();
}

std::string file_stem_of(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A dot in first place does not start an extension: ".cfg" stays whole, while "maps/a.b.xml"
    // gives "a.b".
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

}  // namespace xsd

}  // namespace vrn
