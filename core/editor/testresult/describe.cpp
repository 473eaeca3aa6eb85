/*
 * Flattens an issue element and all its descendants into one file path and one line of details.
 * describe_issue starts walk_issue_element, which visits the elements in document order and hands
 * each to walk_attributes and then to walk_text. Both share the `file` string and the `parts`
 * list: while `file` is empty the next file-like value fills it, and later ones become details.
 * The parts are joined at the end.
 */
#include "core/editor/testresult/describe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/base/unicode.hpp"
#include "core/editor/testresult/facts.hpp"
#include "core/editor/testresult/texts.hpp"

namespace vrn {

namespace {

// The names in these lists are compared exactly, so "File" is not taken for "file".
constexpr std::array<std::string_view, 5> kFileAttributes = {"file", "path", "test", "storeitem", "referencedin"};
constexpr std::array<std::string_view, 7> kFileElements = {"file",         "path",         "xml",          "vehiclexml",
                                                           "placeablexml", "storeitemxml", "placeablesxml"};
constexpr std::array<std::string_view, 6> kPlainTextElements = {"error",  "info",    "note",
                                                                "reason", "warning", "message"};

std::string labelled(std::string_view name, std::string_view value) {
    return fmt::format("{}: {}", key_label(name), value);
}

void walk_attributes(XmlNode element, std::string& file, std::vector<std::string>& parts,
                     const TestDataContext& context) {
    for (const XmlAttribute& attribute : issue_attributes(element)) {
        const std::string_view name = attribute_local_name(attribute.name);
        if (!is_one_of_names(name, kFileAttributes)) {
            parts.push_back(labelled(name, attribute.value));
        } else if (file.empty()) {
            file = reported_map_path(context, attribute.value);
        } else {
            parts.push_back(labelled(name, reported_map_path(context, attribute.value)));
        }
    }
}

void walk_text(XmlNode element, bool top, std::string& file, std::vector<std::string>& parts,
               const TestDataContext& context) {
    std::string text = testrun::node_text(element);
    const std::string_view name = element.name();
    // An element without text counts only when it is nested and bare, with no child elements or
    // attributes; its name is then the whole message. Otherwise it adds nothing here.
    if (text.empty()) {
        if (!top && !element.first_child_element() && issue_attributes(element).empty())
            parts.push_back(key_label(name));
        return;
    }
    // Once `file` is filled, a nested file element falls through to the labelled cases, so a
    // second path is kept as a detail: a nested path element holding "maps/b.xml" becomes a
    // labelled part.
    if (is_one_of_names(name, kFileElements) && file.empty()) {
        file = reported_map_path(context, text);
    } else if (top || is_one_of_names(name, kPlainTextElements)) {
        parts.push_back(std::move(text));
    } else if (text.contains('/') || text.contains('\\')) {
        parts.push_back(labelled(name, reported_map_path(context, text)));
    } else {
        parts.push_back(labelled(name, text));
    }
}

}  // namespace

bool is_one_of_names(std::string_view name, std::span<const std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

namespace testrun {

std::string node_text(XmlNode node) {
    std::string text;
    // Pieces on both sides of a child element are joined without a gap, and only the outer ends
    // are trimmed: "a", a child element, then "b" gives "ab".
    for (XmlNode child : node.children())
        if (child.is_text()) text += child.value();
    return std::string(trim_white_space(text));
}

std::string child_text(XmlNode node, std::string_view name) {
    const XmlNode child = node.child(name);
    return child ? node_text(child) : std::string();
}

}  // namespace testrun

std::vector<XmlAttribute> issue_attributes(XmlNode element) {
    std::vector<XmlAttribute> attributes;
    for (const XmlAttribute& attribute : element.attributes())
        if (attribute.name != "xmlns" && !attribute.name.starts_with("xmlns:")) attributes.push_back(attribute);
    return attributes;
}

// The last colon counts, so "xsi:type" gives "type". The result is a view into the text behind
// `name` and must not outlive it.
std::string_view attribute_local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

IssueDescription describe_issue(XmlNode element, const TestDataContext& context) {
    IssueDescription description;
    std::vector<std::string> parts;
    walk_issue_element(element, true, description.file, parts, context);
    description.text = join_issue_parts(parts);
    return description;
}

void walk_issue_element(XmlNode element, bool top, std::string& file, std::vector<std::string>& parts,
                        const TestDataContext& context) {
    // Document order is the walk's order (each element before its children, depth first), and it
    // needs no stack however deep the elements nest.
    walk_attributes(element, file, parts, context);
    walk_text(element, top, file, parts, context);
    for (XmlNode node : element.descendants()) {
        // Text nodes are passed over because node_text has read them with their parent element.
        if (!node.is_element()) continue;
        walk_attributes(node, file, parts, context);
        walk_text(node, false, file, parts, context);
    }
}

std::string join_issue_parts(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // The separator depends on the part's position, not on the text so far, so an empty first
        // part still leaves its separator: "" and "a" give " · a".
        if (!text.empty() || &part != &parts.front()) text += kIssueSeparator;
        text += part;
    }
    return text;
}

void push_unique_path(std::vector<std::string>& list, KeyIndex& index, std::string_view text) {
    if (text.empty() || index.find(list, text)) return;
    list.emplace_back(text);
}

}  // namespace vrn
