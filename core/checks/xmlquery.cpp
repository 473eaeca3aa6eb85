#include "core/checks/xmlquery.hpp"

#include <string>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace {

// The node that the chain of names before the last '.' leads to; the start itself without a chain.
XmlNode follow_chain(const XmlNode& start, std::string_view chain) {
    return chain.empty() ? start : walk_xml_path(start, chain);
}

// The texts of the element's own text children up to its first child element, joined.
std::string leading_own_text(const XmlNode& element) {
    std::string joined;
    for (XmlNode child : element.children()) {
        if (child.is_element()) break;
        if (child.is_text()) joined += child.value();
    }
    return joined;
}

}  // namespace

std::vector<XmlNode> select_elements(const XmlNode& start, std::string_view dotted_path) {
    if (!start) return {};
    const auto last_dot = dotted_path.rfind('.');
    const bool has_chain = last_dot != std::string_view::npos;
    const std::string_view chain = has_chain ? dotted_path.substr(0, last_dot) : std::string_view{};
    const std::string_view wanted = has_chain ? dotted_path.substr(last_dot + 1) : dotted_path;
    if (has_chain && chain.empty()) return {};

    const XmlNode parent = follow_chain(start, chain);
    std::vector<XmlNode> found;
    if (!parent) return found;
    for (XmlNode child : child_elements_named(parent, wanted)) found.push_back(child);
    return found;
}

bool element_has_text(std::string_view xml_text, const XmlNode& element) {
    if (!element || !element.is_element() || element.name() == "en") return false;
    if (trim_white_space(leading_own_text(element)).empty()) return false;
    return element_text_span(xml_text, element.start(), element.end()).has_value();
}

}  // namespace vrn
