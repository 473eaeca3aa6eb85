#pragma once
// An issue element of a TestRunner result turned into the two strings of an item: the file it
// concerns, made map-relative where it can be, and a one-line text of its details joined with
// " · ". Also the small element readers the whole issue reading shares.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// Joins the details of an item.
inline constexpr std::string_view kIssueSeparator = " \u00B7 ";

// The element readers of the TestRunner result have a namespace of their own: the content
// library's child_text reads an element differently.
namespace testrun {

// The direct text children of the node (CDATA included) in document order, trimmed at both ends;
// text inside child elements is not included.
std::string node_text(XmlNode node);
// node_text of the first child element of that local name; empty when there is none.
std::string child_text(XmlNode node, std::string_view name);

}  // namespace testrun

// The attributes of the element that are not namespace declarations, in document order.
std::vector<XmlAttribute> issue_attributes(XmlNode element);
// The local name of an attribute (its name without a prefix).
std::string_view attribute_local_name(std::string_view name);

struct IssueDescription {
    std::string file;
    std::string text;
};

// The file and the details of an issue element.
IssueDescription describe_issue(XmlNode element, const TestDataContext& context);
// Adds the element's details to `parts` (attributes, then its text, then its children, depth
// first); the first file-like value met fills `file` instead.
void walk_issue_element(XmlNode element, bool top, std::string& file, std::vector<std::string>& parts,
                        const TestDataContext& context);
std::string join_issue_parts(const std::vector<std::string>& parts);

// Appends the text unless it is empty or the list holds it already, ignoring ASCII case; the
// index is the list's own.
void push_unique_path(std::vector<std::string>& list, KeyIndex& index, std::string_view text);

// The name is one of the names, spelled exactly.
bool is_one_of_names(std::string_view name, std::span<const std::string_view> names);

}  // namespace vrn
