// The validation walk: a document against one schema model, in the user's words, with a
// "Did you mean" suggestion where one declared name is close to an undeclared one.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/checks/schema/check.hpp"
#include "core/checks/schema/detail.hpp"

namespace vrn {

namespace {

constexpr struct {
    std::string_view unknown_attribute = "{}#{}: the game reads no attribute {} on <{}> ({}), so it is ignored.{}";
    std::string_view did_you_mean = " Did you mean {}?";
    std::string_view check_spelling = " Check the spelling, or remove it.";
    std::string_view attribute_value = "{}#{}=\"{}\": {} ({}).";
    std::string_view missing_attribute = "{}: <{}> has no {}, which the game needs ({}). Add {}=\"...\" to it.";
    std::string_view element_text = "{}: the text \"{}\" of <{}> does not fit: {} ({}).";
    std::string_view unknown_root_child =
        "{}.{}: the game itself reads no <{}> in <{}> ({}). It is ignored, unless a script mod the map is played with reads it.";
    std::string_view unknown_child =
        "{}.{}: the game reads no <{}> inside <{}> ({}), so it is ignored with everything in it. Check the spelling and the "
        "level it is at; it may be left from another game version.";
    std::string_view unknown_child_suggested =
        "{}.{}: the game reads no <{}> inside <{}> ({}), so it is ignored with everything in it. Did you mean <{}>?";
    std::string_view places = " ({} places in this file; this is the first.)";
    std::string_view ellipsis = "\u2026";
} walk_texts;

// Language codes that hold translated texts below elements without declared children.
constexpr std::array<std::string_view, 27> kLanguageCodes = {"en", "de", "fr", "es", "it", "pl", "cz", "ru", "br",
                                                             "pt", "nl", "hu", "jp", "kr", "ct", "cs", "tr", "ro",
                                                             "da", "fi", "no", "sv", "ea", "fc", "uk", "id", "vi"};
constexpr std::size_t kShownValueChars = 40;
// Elements nested deeper than this are not checked: a map's XML is outside input, and a schema
// type that contains itself would otherwise let a file run the walk out of stack.
constexpr std::size_t kMaxWalkDepth = 256;

bool is_always_known(std::string_view name) {
    return std::ranges::find(xsd::kAlwaysKnown, name) != std::end(xsd::kAlwaysKnown);
}

// State of one validation run. The references must outlive the walk; findings grows through add
// and is moved out by validate_document at the end. That function fills the struct by position, so
// the order of the fields matters.
struct WalkContext {
    const SchemaModel& model;
    const XmlDocument& doc;
    std::string_view text;
    const ScriptWords& words;
    // Cleared when the root has a parentFile child, which turns off the search for missing
    // attributes in the whole document.
    bool check_required = true;
    // When set, child_is_excused passes over every undeclared child of a type that declares no
    // children.
    bool lenient_leaves = false;
    // Set only for the model named mission00.xsd; it lets check_attributes accept an undeclared
    // filename just below the root.
    bool map_file_schema = false;
    std::vector<SchemaFinding> findings;

    bool is_script_word(std::string_view name) const { return words.contains(std::string(name)); }
    void add(std::string text_, std::uint64_t pos, FindingKind kind) {
        findings.push_back({std::move(text_), pos, kind});
    }
};

// The close declared name, when exactly one is closest within the limit.
std::optional<std::string> suggest_name(std::string_view name, const NameMap<std::uint32_t>& declared) {
    // The allowed distance grows with the length in bytes: below 3 only a difference in case, from
    // 3 to 7 one edit, from 8 on two. "colr" is one edit from "color" and gets the suggestion;
    // "widht" is two edits from "width" and gets none.
    const std::size_t limit = name.size() < 3 ? 0 : name.size() < 8 ? 1 : 2;
    const std::string lower = to_lower_unicode(name);
    std::optional<std::string> best;
    // One above the limit, so the first candidate within the limit is always taken.
    std::size_t best_distance = limit + 1;
    bool tied = false;
    for (const auto& [candidate, type] : declared) {
        const std::string candidate_lower = to_lower_unicode(candidate);
        const std::size_t distance = candidate_lower == lower ? 0 : name_distance(lower, candidate_lower);
        if (distance > limit) continue;
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
            // A closer name clears a tie among farther ones. Only a tie at the smallest distance
            // leaves the result empty, so the order of the declared names does not matter.
            tied = false;
        } else if (distance == best_distance) {
            tied = true;
        }
    }
    return tied ? std::nullopt : best;
}

// Byte offsets of the start tag's attributes, in document order; none when the tag cannot be read.
std::vector<std::uint64_t> attribute_offsets(std::string_view text, const XmlNode& element) {
    std::vector<std::uint64_t> offsets;
    const auto& data = element.data();
    const std::size_t tag_end = element.start_tag_end();
    // A start past the end would make the unsigned length below wrap around, so such a tag yields
    // no offsets.
    if (tag_end > text.size() || data.start >= tag_end) return offsets;
    const std::string_view tag = text.substr(data.start, tag_end - data.start);
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 1 + element.qname().size();
    for (;;) {
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') return offsets;
        offsets.push_back(data.start + i);
        const auto quote_at = tag.find_first_of("\"'", i);
        if (quote_at == std::string_view::npos) return offsets;
        // A value closes only at the kind of quote that opened it. In a="it's > b" neither the
        // apostrophe nor the ">" ends anything, and the scan goes on after the closing quote.
        const auto close = tag.find(tag[quote_at], quote_at + 1);
        if (close == std::string_view::npos) return offsets;
        i = close + 1;
    }
}

void check_attributes(WalkContext& ctx, const XmlNode& element, const ElementType& type, std::string_view path) {
    const auto attrs = element.attributes();
    std::vector<std::uint64_t> offsets;
    // The tag is scanned only when a finding needs a position. The offsets count only if the scan
    // found as many attributes as the parser did; otherwise index i could point at the wrong one,
    // and the start of the element is used.
    const auto offset_of = [&](std::size_t i) {
        if (offsets.empty()) offsets = attribute_offsets(ctx.text, element);
        return i < offsets.size() && offsets.size() == attrs.size() ? offsets[i] : element.data().start;
    };
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        const std::string_view name = attrs[i].name;
        // Prefixed attributes, such as xsi:type, and namespace declarations are left out before
        // the lookup, so they are never reported as unknown.
        if (name.find(':') != std::string_view::npos || name == "xmlns") continue;
        if (const auto declared = type.attributes.find(name); declared != type.attributes.end()) {
            if (auto problem = check_value(ctx.model.simple_types[declared->second], attrs[i].value))
                ctx.add(fmt::format(fmt::runtime(walk_texts.attribute_value), path, name,
                                    shorten_for_message(attrs[i].value), problem->text, ctx.model.name),
                        offset_of(i), problem->kind);
            continue;
        }
        if (type.any_attributes || is_always_known(name) || ctx.is_script_word(name)) continue;
        // One dot in the path means a direct child of the root, as in "map.a". At "map.a.b" the
        // same undeclared filename goes on to be reported.
        if (ctx.map_file_schema && name == "filename" && std::ranges::count(path, '.') == 1) continue;
        const auto suggestion = suggest_name(name, type.attributes);
        const std::string advice = suggestion ? fmt::format(fmt::runtime(walk_texts.did_you_mean), *suggestion)
                                              : std::string(walk_texts.check_spelling);
        ctx.add(fmt::format(fmt::runtime(walk_texts.unknown_attribute), path, name, name, element.name(),
                            ctx.model.name, advice),
                offset_of(i), FindingKind::UnknownAttribute);
    }
}

void check_required(WalkContext& ctx, const XmlNode& element, const ElementType& type, std::string_view path) {
    if (!ctx.check_required) return;
    for (const auto& name : type.required_attributes)
        if (!element.has_attribute(name))
            ctx.add(fmt::format(fmt::runtime(walk_texts.missing_attribute), path, element.name(), name, ctx.model.name,
                                name),
                    element.data().start, FindingKind::MissingAttribute);
}

void check_text(WalkContext& ctx, const XmlNode& element, const ElementType& type, std::string_view path) {
    if (!type.text_type) return;
    std::string joined;
    // Only direct text nodes are joined, so the text of a nested element is left to that element's
    // own check. Text split by a child element is judged as one value, and an element without text
    // gives "", which check_value lets pass.
    for (const XmlNode child : element.children())
        if (child.is_text()) joined += child.value();
    if (auto problem = check_value(ctx.model.simple_types[*type.text_type], joined))
        ctx.add(fmt::format(fmt::runtime(walk_texts.element_text), path, shorten_for_message(joined), element.name(),
                            problem->text, ctx.model.name),
                element.data().start, problem->kind);
}

// A child excused here is neither reported nor walked into, so everything below it stays
// unchecked.
bool child_is_excused(const WalkContext& ctx, const ElementType& type, std::string_view name) {
    if (type.any_children || is_always_known(name) || ctx.is_script_word(name)) return true;
    // Language codes and lenient_leaves count only where the type declares no children. Beside
    // declared children, <en> is as unknown as any other name.
    if (!type.children.empty()) return false;
    return ctx.lenient_leaves || std::ranges::find(kLanguageCodes, name) != kLanguageCodes.end();
}

void report_unknown_child(WalkContext& ctx, const XmlNode& element, const XmlNode& child, const ElementType& type,
                          std::string_view path) {
    const std::string_view name = child.name();
    // A suggestion takes precedence over the level: a misspelled child of the root is
    // UnknownChild, and only one without a close name becomes UnknownRootChild. A path without a
    // dot means that the parent is the root.
    const auto suggestion = suggest_name(name, type.children);
    const std::string_view schema = ctx.model.name;
    if (suggestion)
        ctx.add(fmt::format(fmt::runtime(walk_texts.unknown_child_suggested), path, name, name, element.name(), schema,
                            *suggestion),
                child.data().start, FindingKind::UnknownChild);
    else if (path.find('.') == std::string_view::npos)
        ctx.add(fmt::format(fmt::runtime(walk_texts.unknown_root_child), path, name, name, element.name(), schema),
                child.data().start, FindingKind::UnknownRootChild);
    else
        ctx.add(fmt::format(fmt::runtime(walk_texts.unknown_child), path, name, name, element.name(), schema),
                child.data().start, FindingKind::UnknownChild);
}

void walk_element(WalkContext& ctx, const XmlNode& element, std::uint32_t type_index, std::string& path,
                  std::size_t depth) {
    // The descent ends without a finding at an open type, at an index outside the model's table,
    // and below the depth limit. The root has depth 1, so level 256 is still checked and level 257
    // is not.
    if (type_index == kOpenElementType || type_index >= ctx.model.element_types.size() || depth > kMaxWalkDepth) return;
    const ElementType& type = ctx.model.element_types[type_index];
    check_attributes(ctx, element, type, path);
    check_required(ctx, element, type, path);
    check_text(ctx, element, type, path);
    for (const XmlNode child : element.child_elements()) {
        // Elements with a prefix or under a non-empty default namespace are skipped with all their
        // contents.
        if (xsd::element_in_namespace(child)) continue;
        const std::string_view name = child.name();
        if (const auto declared = type.children.find(name); declared != type.children.end()) {
            // All levels share one path string. Each appends its name and cuts back to the
            // remembered length, so "map" becomes "map.a" for the child and is "map" again for the
            // next one.
            const std::size_t before = path.size();
            path += '.';
            path += name;
            walk_element(ctx, child, declared->second, path, depth + 1);
            path.resize(before);
        } else if (!child_is_excused(ctx, type, name)) {
            report_unknown_child(ctx, element, child, type, path);
        }
    }
}

// Line and column of ascending byte positions, counted the way the XML reader counts them:
// a line break is "\n", "\r\n" or "\r"; a column is a character.
class PositionCounter {
public:
    explicit PositionCounter(std::string_view text) : text_(text) {}
    // Counting goes on from where the last call stopped, so ascending positions cost one pass over
    // the text. A smaller position starts over and still gets the right answer; one past the end
    // is taken as the end.
    std::pair<std::uint32_t, std::uint32_t> at(std::uint64_t pos) {
        const std::size_t stop = static_cast<std::size_t>(std::min<std::uint64_t>(pos, text_.size()));
        if (stop < at_) reset();
        for (; at_ < stop; ++at_) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '\n' || (c == '\r' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '\n'))) {
                ++line_;
                column_ = 1;
            } else if (c != '\r' && (c & 0xC0) != 0x80) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character and do not get here, so a
                // two-byte letter moves the column by one.
                ++column_;
            }
        }
        return {line_, column_};
    }

private:
    void reset() { at_ = 0, line_ = 1, column_ = 1; }
    std::string_view text_;
    std::size_t at_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
};

}  // namespace

// Levenshtein distance: the fewest insertions, deletions and replacements that turn one name into
// the other. Both are decoded first, so a two-byte letter replaced by a plain one is one edit.
// Case counts here; suggest_name lowers both names before calling.
std::size_t name_distance(std::string_view a, std::string_view b) {
    const auto chars = [](std::string_view s) {
        std::u32string out;
        for (std::size_t i = 0, len = 0; i < s.size(); i += len) out.push_back(decode_utf8(s, i, len));
        return out;
    };
    const std::u32string x = chars(a);
    const std::u32string y = chars(b);
    // One row is enough: after round i, row[j] is the distance between the first i characters of x
    // and the first j of y.
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            // The old row[j] stands for a deletion, the new row[j - 1] for an insertion, and
            // diagonal, the old row[j - 1], for a match or replacement. It must be saved before it
            // is overwritten, hence above and diagonal.
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

std::string shorten_for_message(std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    const std::size_t kept = utf8_prefix_bytes(trimmed, kShownValueChars);
    if (kept == trimmed.size()) return std::string(trimmed);
    return std::string(trimmed.substr(0, kept)) + std::string(walk_texts.ellipsis);
}

std::vector<SchemaFinding> validate_document(const SchemaModel& model, const XmlDocument& doc, std::string_view text,
                                             const ScriptWords& words, bool lenient_leaves) {
    const XmlNode root = xml_root_element(doc);
    if (!root) return {};
    // A root element the model does not declare gives no findings at all, not an unknown-element
    // one.
    const auto declared = model.elements.find(root.name());
    if (declared == model.elements.end()) return {};
    WalkContext ctx{model, doc, text, words, true, false, false, {}};
    ctx.check_required = !root.child("parentFile");
    ctx.lenient_leaves = lenient_leaves;
    ctx.map_file_schema = iequals_ascii(model.name, "mission00.xsd");
    // The path starts as the bare root name. The checks below tell the level from the number of
    // dots, so nothing may be put in front of it.
    std::string path(root.name());
    walk_element(ctx, root, declared->second, path, 1);
    return std::move(ctx.findings);
}

std::vector<LocatedFinding> locate_findings(const std::vector<FindingGroup>& groups, std::string_view text) {
    std::vector<LocatedFinding> located;
    located.reserve(groups.size());
    // Shared by all groups so that each continues the count of the one before; groups sorted by
    // position avoid repeated passes.
    PositionCounter counter(text);
    for (const auto& group : groups) {
        const auto [line, column] = counter.at(group.pos);
        std::string message = group.text;
        if (group.count >= 2) message += fmt::format(fmt::runtime(walk_texts.places), group.count);
        located.push_back({std::move(message), line, column, group.kind});
    }
    return located;
}

}  // namespace vrn
