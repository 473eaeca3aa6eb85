// Writing a changed field value back into its part's text, changing only the bytes of the value.

#include <fmt/format.h>

#include "core/content/items/fieldread.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

namespace {

constexpr std::string_view element_gone_template = "{}: the element it belongs to is no longer in the XML.";

// Both writers report through this. A field labelled "Price" gives "Price: the element it belongs
// to is no longer in the XML."
CoreError element_gone(std::string_view field_label) {
    return CoreError::msg(fmt::format(fmt::runtime(element_gone_template), field_label));
}

// Looks at direct children only and skips any other node before the text. With no text child it
// gives an empty node, which tests as false.
XmlNode first_text_child(const XmlNode& element) {
    for (const XmlNode child : element.children()) {
        if (child.is_text()) return child;
    }
    return {};
}

}  // namespace

Result<std::string> write_field_value(std::string_view part_text, std::string_view part_label,
                                      const target::Attribute& where, std::string_view field_label,
                                      std::string_view value) {
    auto doc = parse_xml(part_text, part_label);
    if (!doc) return fail(std::move(doc.error()));
    // The path is resolved in a fresh parse of the same text that is edited below, so start() is a
    // valid offset into part_text.
    const XmlNode element = itemfield::element_at(*doc, where.path);
    if (!element) return fail(element_gone(field_label));
    return set_attribute(part_text, element.start(), where.attribute, value);
}

Result<std::string> write_field_value(std::string_view part_text, std::string_view part_label,
                                      const target::ElementText& where, std::string_view field_label,
                                      std::string_view value) {
    auto doc = parse_xml(part_text, part_label);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode element = itemfield::element_at(*doc, where.path);
    // A missing element also becomes an empty node, so one check covers both failures.
    const XmlNode text = element ? first_text_child(element) : XmlNode();
    if (!text) return fail(element_gone(field_label));
    // In "<a>12</a>" the text node spans bytes 3 to 5, so writing 15 joins "<a>", "15" and "</a>".
    // Text nodes after the first stay as they were.
    std::string written(part_text.substr(0, text.start()));
    written += escape_attr(value);
    written += part_text.substr(text.end());
    return written;
}

}  // namespace vrn
