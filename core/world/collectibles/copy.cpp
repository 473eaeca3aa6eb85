/*
 * Copies a scene node of a map i3d, with the user attributes of its subtree, by inserting into the
 * file's text, so everything around the insertions keeps its bytes. copy_collectible_node leads:
 * it finds the largest id in use, maps the subtree's ids to fresh ones, builds the node copy and
 * the attribute copies from that one map, and inserts both. The parsed document only locates
 * things; its spans are offsets into the text, so document, node and element must all belong to
 * the text passed in.
 */
#include "core/world/collectibles/copy.hpp"

#include <limits>
#include <vector>

#include <re2/re2.h>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/scene.hpp"
#include "core/mods/moddesc.hpp"

namespace vrn {

namespace {

constexpr std::string_view no_section_text = "The map i3d has no UserAttributes section.";
constexpr std::string_view section_first_text =
    "The map i3d lists its user attributes before the scene; place it in GIANTS Editor instead.";
constexpr std::string_view ids_exhausted_text =
    "The map i3d's node ids are too large to number a copy; renumber the map in GIANTS Editor first.";
constexpr std::string_view kNodeIdName = "nodeId";

// digits is a view into the scanned text, so it is usable only while that text lives unchanged.
struct NodeIdMatch {
    std::size_t start = 0;  // the 'n' of nodeId
    std::size_t end = 0;    // after the closing quote
    std::string_view digits;
};

bool is_word_byte(unsigned char c) {
    // Bytes of multi-byte characters count as word characters: letters of any script do.
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    return pos + leading_white_space(text.substr(pos));
}

// nodeId, white space, '=', white space, '"', digits, '"', not glued to a word before it.
std::optional<NodeIdMatch> match_node_id_at(std::string_view text, std::size_t at) {
    if (at > 0 && is_word_byte(static_cast<unsigned char>(text[at - 1]))) return std::nullopt;
    std::size_t pos = skip_white_space(text, at + kNodeIdName.size());
    if (pos >= text.size() || text[pos] != '=') return std::nullopt;
    pos = skip_white_space(text, pos + 1);
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    const std::size_t digits_start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == digits_start || pos >= text.size() || text[pos] != '"') return std::nullopt;
    // For nodeId = "42" at offset 10, start is 10, digits is 42 and end is 23, one past the
    // closing quote.
    return NodeIdMatch{at, pos + 1, text.substr(digits_start, pos - digits_start)};
}

std::vector<NodeIdMatch> node_id_matches(std::string_view text) {
    std::vector<NodeIdMatch> matches;
    std::size_t at = text.find(kNodeIdName);
    while (at != std::string_view::npos) {
        const auto match = match_node_id_at(text, at);
        if (match) matches.push_back(*match);
        // After a match the scan goes on behind its closing quote, so matches come in text order
        // and never overlap, as renumber_node_ids needs.
        at = text.find(kNodeIdName, match ? match->end : at + 1);
    }
    return matches;
}

std::string node_id_attribute(std::string_view id) { return "nodeId=\"" + std::string(id) + "\""; }

// An id outside the map comes back as given. The view points into ids or digits and must not
// outlive them.
std::string_view mapped_id(const NodeIdMap& ids, std::string_view digits) {
    const auto found = ids.find(std::string(digits));
    return found == ids.end() ? digits : std::string_view(found->second);
}

std::vector<XmlNode> subtree_elements(const XmlNode& element) {
    std::vector<XmlNode> out{element};
    for (const XmlNode below : element.descendants())
        if (below.is_element()) out.push_back(below);
    return out;
}

std::uint64_t numbered_count(const XmlNode& element) {
    std::uint64_t count = 0;
    for (const XmlNode node : subtree_elements(element)) count += node.has_attribute("nodeId") ? 1 : 0;
    return count;
}

// Numbers the element first, then its descendants: if the file's largest id is 120, first is 121,
// and ids 7, 9 and 8 in that order become 121, 122 and 123. Keys are the ids as written, so
// lookups compare text, not numbers.
NodeIdMap fresh_ids(const XmlNode& element, std::uint64_t first) {
    NodeIdMap ids;
    for (const XmlNode node : subtree_elements(element)) {
        if (const auto id = node.attribute("nodeId")) ids[std::string(*id)] = std::to_string(first++);
    }
    return ids;
}

std::string node_copy(std::string_view text, const CollectibleNode& node, const XmlNode& element, const NodeIdMap& ids,
                      std::string_view new_name, std::string_view translation) {
    // Renumbering works on the exact source span; set_attribute then edits at offset 0, where the
    // copy's own start tag begins.
    std::string copy = renumber_node_ids(text.substr(node.span.first, node.span.second - node.span.first), ids);
    copy = set_attribute(copy, 0, "translation", translation);
    if (node.name && element.attribute("name") == std::string_view(*node.name))
        copy = set_attribute(copy, 0, "name", new_name);
    return copy;
}

std::string user_attribute_copies(std::string_view text, const XmlDocument& doc, const CollectibleNode& node,
                                  const XmlNode& element, const NodeIdMap& ids, std::string_view new_name,
                                  std::string_view eol) {
    const UserAttrIndex index = read_user_attributes(doc);
    std::string copies;
    for (const XmlNode below : subtree_elements(element)) {
        const auto id = below.attribute("nodeId");
        if (!id) continue;
        const auto found = index.find(std::string(*id));
        if (found == index.end()) continue;
        const auto [start, end] = found->second.span;
        std::string copy(text.substr(start, end - start));
        if (const auto matches = node_id_matches(copy); !matches.empty()) {
            const NodeIdMatch& first = matches.front();
            // ids was built from this same subtree, so at() finds the id. Only the first nodeId of
            // the entry is replaced.
            copy.replace(first.start, first.end - first.start, node_id_attribute(ids.at(std::string(*id))));
        }
        if (*id == node.node_id) copy = rename_name_attribute(copy, new_name);
        // Each copy starts with a line break and repeats the indent of its source line;
        // copy_collectible_node drops the first break.
        copies.append(eol).append(line_indent(text, start)).append(copy);
    }
    return copies;
}

}  // namespace

XmlNode find_template_element(const XmlDocument& doc, const CollectibleNode& node) {
    for (const XmlNode element : elements_in_order(doc)) {
        // Offsets alone could hit an unrelated element once the text has changed, so the id must
        // agree too; no match gives an empty XmlNode.
        if (element.start() == node.span.first && element.end() == node.span.second &&
            element.attribute("nodeId") == std::string_view(node.node_id))
            return element;
    }
    return {};
}

bool is_skinned_subtree(const XmlNode& element) {
    for (const XmlNode node : subtree_elements(element))
        if (node.has_attribute("skinBindNodeIds")) return true;
    return false;
}

std::optional<std::uint64_t> max_node_id(std::string_view text) {
    std::optional<std::uint64_t> largest;
    for (const NodeIdMatch& match : node_id_matches(text)) {
        const auto value = read_plain_unsigned(match.digits);
        // Compared as numbers, since as text 9 would rank above 10; digits that give no value are
        // passed over.
        if (value && (!largest || *value > *largest)) largest = value;
    }
    return largest;
}

std::string renumber_node_ids(std::string_view text, const NodeIdMap& ids) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const NodeIdMatch& match : node_id_matches(text)) {
        // Ids are mapped in one pass over the source, so a result is never mapped again: with 5 to
        // 6 and 6 to 7, an old 5 ends as 6. Spacing around the equals sign is dropped even for ids
        // not in the map.
        out.append(text.substr(copied, match.start - copied)).append(node_id_attribute(mapped_id(ids, match.digits)));
        copied = match.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string rename_name_attribute(std::string_view text, std::string_view new_name) {
    static const RE2 pattern(R"re((<Attribute\b[^>]*\bname\s*=\s*"name"[^>]*\bvalue\s*=\s*")[^"]*("))re");
    // In a rewrite template a backslash starts an escape: the name's own backslashes are doubled.
    std::string rewrite = "\\1";
    // A name A\B gives the template \1A\\B\2. RE2 reads one digit after a backslash, so a name
    // that starts with a digit does not change the group number.
    for (const char c : escape_attr(new_name)) {
        if (c == '\\') rewrite += '\\';
        rewrite += c;
    }
    rewrite += "\\2";
    std::string out(text);
    RE2::Replace(&out, pattern, rewrite);
    return out;
}

std::optional<std::size_t> find_user_attributes_section(const XmlDocument& doc, std::string_view text) {
    const XmlNode section = first_element_named(doc, "UserAttributes");
    if (!section) return std::nullopt;
    const std::size_t close = text.substr(0, section.end()).rfind("</UserAttributes>");
    if (close == std::string_view::npos) return std::nullopt;
    // The result is the start of the closing tag's line, so new entries go above that line; it is
    // 0 when no line feed comes before the tag.
    const std::size_t line_feed = text.substr(0, close).rfind('\n');
    return line_feed == std::string_view::npos ? 0 : line_feed + 1;
}

Result<std::string> copy_collectible_node(std::string_view text, const XmlDocument& doc, const CollectibleNode& node,
                                          const XmlNode& element, std::string_view new_name,
                                          std::string_view translation) {
    const std::string_view eol = text_line_ending(text);
    const std::optional<std::uint64_t> largest = max_node_id(text);
    const std::uint64_t first_id = largest ? *largest + 1 : 1;
    // Refused rather than wrapped round to ids the file already uses.
    if (largest && numbered_count(element) > std::numeric_limits<std::uint64_t>::max() - *largest)
        return fail_msg(std::string(ids_exhausted_text));
    const NodeIdMap ids = fresh_ids(element, first_id);
    const std::string copy = node_copy(text, node, element, ids, new_name, translation);
    const std::string attrs = user_attribute_copies(text, doc, node, element, ids, new_name, eol);
    const auto insert_at = find_user_attributes_section(doc, text);
    if (!insert_at) return fail_msg(std::string(no_section_text));
    if (*insert_at <= node.span.second) return fail_msg(std::string(section_first_text));
    std::string out(text.substr(0, *insert_at));
    // The insertion point is a line start, so the leading break is dropped here and one is added
    // after the last entry instead.
    out.append(attrs.substr(attrs.find_first_not_of("\r\n") == std::string::npos ? attrs.size()
                                                                                 : attrs.find_first_not_of("\r\n")));
    out.append(eol).append(text.substr(*insert_at));
    // The later insertion was made first, so the node's end offset still holds here; this is why
    // the section must come after the node.
    out.insert(node.span.second, std::string(eol) + std::string(line_indent(text, node.span.first)) + copy);
    // The edits are made on plain text, so the result is parsed once more and a malformed one
    // becomes an error.
    if (auto check = parse_xml(out, "map i3d"); !check) return fail(std::move(check.error()));
    return out;
}

}  // namespace vrn
