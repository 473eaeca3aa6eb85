/*
 * Supplies the tools for comparing XML the map and the game may write differently.
 * find_list_element and index_by_name locate a list and its entries, flatten_element turns an
 * entry into pairs of path and value, and values_equal decides whether two values mean the same.
 * The rest reads game files, resolves "$data/" references and makes identifiers readable. Nothing
 * is kept between calls.
 */
#include "core/content/basegame/compare.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include <utf8proc.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// Attributes that tell repeated children of one tag apart, tried in this order.
constexpr std::string_view kIdentifyingAttributes[] = {"period", "name", "particleType", "fillType", "type"};

// Crops whose readable name is not their identifier made readable.
constexpr std::pair<std::string_view, std::string_view> kCropNames[] = {
    {"RICELONGGRAIN", "Long grain rice"},
    {"GREENBEAN", "Green beans"},
    {"OILSEEDRADISH", "Oilseed radish"},
    {"SUGARBEET", "Sugar beet"},
    {"SUGARCANE", "Sugarcane"},
    {"BEETROOT", "Beetroot"},
    {"PEA", "Peas"},
    {"MAIZE", "Corn"},
    {"SOYBEAN", "Soybeans"},
    {"POTATO", "Potatoes"},
    {"CARROT", "Carrots"},
    {"PARSNIP", "Parsnips"},
    {"GRAPE", "Grapes"},
    {"OLIVE", "Olives"},
};

// An absolute limit, not one relative to the size of the numbers.
constexpr double kNumberTolerance = 1e-9;

// Drops namespace declarations and prefixed attributes, so keys are made from the element's plain
// attributes alone.
bool flattened_attribute(std::string_view name) {
    return name.find(':') == std::string_view::npos && !name.starts_with("xmlns");
}

// The first attribute present wins: an element with both "period" and "name" is told apart by its
// period.
std::optional<std::pair<std::string_view, std::string_view>> identifying_attribute(const XmlNode& element) {
    for (std::string_view attr : kIdentifyingAttributes) {
        if (auto value = element.attribute(attr)) return std::pair{attr, *value};
    }
    return std::nullopt;
}

// The path segment of each child element, in document order.
std::vector<std::string> child_segments(const XmlNode& element) {
    // Tags are counted in a pass of their own, because the first child must already know whether
    // another of its tag follows.
    std::map<std::string_view, std::size_t, std::less<>> tag_count;
    for (XmlNode child : element.child_elements()) ++tag_count[child.qname()];

    std::map<std::string_view, std::size_t, std::less<>> place;
    std::vector<std::string> segments;
    for (XmlNode child : element.child_elements()) {
        const std::string_view tag = child.qname();
        // Identifying by attribute makes the order of entries irrelevant: repeated factors become
        // "factor[period=1]" and "factor[period=2]" wherever they stand. Repeated children without
        // such an attribute are numbered, "size" and then "size(2)", and a tag that occurs once
        // stays bare.
        const auto id = tag_count[tag] > 1 ? identifying_attribute(child) : std::nullopt;
        if (id) {
            segments.push_back(std::string(tag) + "[" + std::string(id->first) + "=" + std::string(id->second) + "]");
            continue;
        }
        // Counts only the children that got no identifying attribute, so identified ones do not
        // shift the numbers.
        const std::size_t n = ++place[tag];
        segments.push_back(n == 1 ? std::string(tag) : std::string(tag) + "(" + std::to_string(n) + ")");
    }
    return segments;
}

// One piece of a number list: an optional sign, digits with an optional fraction (or a fraction
// alone) and an optional exponent. Words such as "inf" or "nan" are not numbers here.
bool is_decimal_number(std::string_view s) {
    // The position i is shared with the lambda, which moves it over a run of digits and returns
    // the run's length. "-.5e3" passes: no digits before the point, one after it, one in the
    // exponent. "." and "1e" fail for lack of digits.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over makes it text: "1,5" stops at the comma with i at 1 of 3.
    return i == s.size();
}

std::optional<double> parse_decimal(std::string_view piece) {
    return is_decimal_number(piece) ? read_game_decimal(piece) : std::nullopt;
}

// The pieces of a text between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
    // The pieces are views into the text, which the caller must keep alive while using them.
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    std::size_t piece_start = std::string_view::npos;
    while (pos < text.size()) {
        // Steps by whole characters, with decode_utf8 setting the length, so white space longer
        // than one byte also separates pieces.
        std::size_t len = 1;
        const bool blank = is_white_space(decode_utf8(text, pos, len));
        if (blank && piece_start != std::string_view::npos) {
            pieces.push_back(text.substr(piece_start, pos - piece_start));
            piece_start = std::string_view::npos;
        } else if (!blank && piece_start == std::string_view::npos) {
            piece_start = pos;
        }
        pos += len;
    }
    // The last piece has no blank after it to close it.
    if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
    return pieces;
}

bool numbers_equal(const std::vector<double>& a, const std::vector<double>& b) {
    // Two empty lists are not called equal here; values_equal has settled two empty texts before
    // it gets this far.
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Written as a negated "less than" so that a difference that is not a number counts as
        // different.
        if (!(std::fabs(a[i] - b[i]) < kNumberTolerance)) return false;
    }
    return true;
}

// The text with its first character upper-cased (any script).
std::string upper_first(std::string text) {
    if (text.empty()) return text;
    std::size_t len = 1;
    const char32_t first = decode_utf8(text, 0, len);
    // The upper-case form can take a different number of bytes, so the text is built anew instead
    // of being changed in place.
    const auto upper = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(first)));
    std::string out;
    append_utf8(out, upper);
    out.append(text, len);
    return out;
}

}  // namespace

// Records attributes alone, not text content. With an empty prefix, <fillType
// name="WHEAT"><economy pricePerLiter="0.5"/></fillType> gives "#name" and
// "economy#pricePerLiter". When two siblings get the same segment, the later one's values replace
// the earlier one's.
void flatten_element(const XmlNode& element, std::string_view prefix, FlatMap& out) {
    for (const XmlAttribute& attr : element.attributes()) {
        if (!flattened_attribute(attr.name)) continue;
        out.insert_or_assign(std::string(prefix) + "#" + std::string(attr.name), std::string(attr.value));
    }
    const std::vector<std::string> segments = child_segments(element);
    // Advances in step with the loop, as child_segments returns one segment per child in the same
    // order.
    std::size_t i = 0;
    for (XmlNode child : element.child_elements()) {
        const std::string& segment = segments[i++];
        flatten_element(child, prefix.empty() ? segment : std::string(prefix) + "." + segment, out);
    }
}

// An empty text gives an empty list, not none. One piece that is not a number makes the whole text
// count as not a list.
std::optional<std::vector<double>> parse_number_list(std::string_view text) {
    std::vector<double> numbers;
    for (std::string_view piece : split_white_space(text)) {
        auto value = parse_decimal(piece);
        if (!value) return std::nullopt;
        numbers.push_back(*value);
    }
    return numbers;
}

// Tries three readings in turn: same text ignoring ASCII case, same numbers, same path with either
// kind of slash. "0.50 1" equals "0.5 1.0" by the second. Once both sides are number lists, their
// comparison is final.
bool values_equal(std::string_view a, std::string_view b) {
    a = trim_white_space(a);
    b = trim_white_space(b);
    if (a.size() == b.size() && iequals_ascii(a, b)) return true;
    const auto numbers_a = parse_number_list(a);
    const auto numbers_b = parse_number_list(b);
    if (numbers_a && numbers_b) return numbers_equal(*numbers_a, *numbers_b);
    const std::string path_a = to_forward_slashes(a);
    const std::string path_b = to_forward_slashes(b);
    return path_a.size() == path_b.size() && iequals_ascii(path_a, path_b);
}

XmlNode find_list_element(const XmlDocument& doc, std::string_view list_tag, bool in_map_xml) {
    for (XmlNode child : doc.root().child_elements()) {
        if (child.qname() != list_tag) continue;
        // In the map XML such an element only refers to a list held in another file.
        if (in_map_xml && child.has_attribute("filename")) continue;
        return child;
    }
    return {};
}

std::map<std::string, XmlNode, std::less<>> index_by_name(const XmlNode& list, std::string_view entry_tag) {
    std::map<std::string, XmlNode, std::less<>> entries;
    if (!list) return entries;
    for (XmlNode entry : list.child_elements()) {
        if (entry.qname() != entry_tag) continue;
        // Of two entries with the same name the later one is kept, and entries without the
        // attribute are left out. Lookups must use a name passed through upper_name.
        if (auto name = entry.attribute("name")) entries.insert_or_assign(upper_name(*name), entry);
    }
    return entries;
}

// The reason for a failed read is dropped; callers only learn that there is no text.
std::optional<std::string> read_game_file(const std::filesystem::path& data_dir, std::string_view relative) {
    auto text = read_text(data_dir / utf8_path(relative));
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::filesystem::path> game_data_path(const std::filesystem::path& data_dir, std::string_view reference) {
    const std::string ref = to_forward_slashes(trim_white_space(reference));
    constexpr std::string_view data_prefix = "$data/";
    // Slashes are unified first, so "$data\maps\a.xml" is accepted as well. The prefix itself must
    // match in case, and a reference without it gives none.
    if (!ref.starts_with(data_prefix)) return std::nullopt;
    return join_below_root(data_dir, std::string_view(ref).substr(data_prefix.size()));
}

std::string display_name(std::string_view identifier) {
    std::string lower = to_lower_unicode(identifier);
    for (char& c : lower) {
        // Replacing single bytes is fine in UTF-8, as '_' cannot occur inside a longer character.
        // "ROUND_BALE" becomes "Round bale".
        if (c == '_') c = ' ';
    }
    return upper_first(std::move(lower));
}

std::string crop_display_name(std::string_view name) {
    for (const auto& [crop, readable] : kCropNames) {
        // Matches exactly, so the name has to come in upper case: "MAIZE" gives "Corn", but
        // "maize" gives "Maize".
        if (name == crop) return std::string(readable);
    }
    return display_name(name);
}

// Lower-cased so that names can be compared without regard to case. A reference that ends in a
// slash gives an empty name.
std::string ref_file_name(std::string_view reference) {
    const std::string ref = to_forward_slashes(trim_white_space(reference));
    const std::size_t slash = ref.rfind('/');
    return to_lower_unicode(slash == std::string::npos ? std::string_view(ref)
                                                       : std::string_view(ref).substr(slash + 1));
}

}  // namespace vrn
