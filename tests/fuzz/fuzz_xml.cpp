// XML: the reader with byte ranges, the read helpers that walk its tree and scan its text, the
// repair of self-closed elements, and the text edits the program makes on a parsed file. The
// ranges must nest inside the text, and each edit of a parsed element must leave a text that
// still reads with the change in place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/formats/xml/xmlrepair.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

// Edits reparse the whole text, so only the first few elements and the root are edited, and of a
// large text (a real map file of near a MiB) only the attributes of the first element, to keep
// within the large pass's time for each input.
constexpr std::uint32_t kEditedElements = 6;
constexpr std::uint32_t kEditedElementsOfLargeText = 1;
constexpr std::size_t kLargeText = 64 << 10;
constexpr std::string_view kValue = "v<&\"'>";
// An attribute found by name is looked for from the first, and a line's indent from the line's
// start: the walk asks for the first few of an element's attributes and the last, and for the
// indent of the elements it edits only, as the program does, so a long line or a long start tag
// costs it no more than its length.
constexpr std::size_t kLookedUpAttributes = 8;

void check_ranges(std::string_view text, XmlNode node) {
    const XmlNodeData& d = node.data();
    require(d.start <= d.end && d.end <= text.size(), "a node's range leaves the text");
    if (!node.is_element()) return;
    require(d.start < node.start_tag_end() && node.start_tag_end() <= d.end, "a start tag lies outside its element");
    if (const XmlNode parent = node.parent())
        require(parent.start() <= d.start && d.end <= parent.end(), "an element lies outside its parent");
    (void)element_text_span(text, node.start(), node.end());
    const XmlNode::Attributes attributes = node.attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i >= kLookedUpAttributes && i + 1 < attributes.size()) continue;
        const XmlAttribute a = attributes[i];
        require(node.attribute(a.name).has_value(), "an attribute is not found by its name");
        (void)attribute_u32(node, a.name);
    }
}

// Parses an edited text, which must still read, and checks the edited element (same id: the
// edits add no node before it).
template <class Check>
void reparse(std::string_view edited, std::uint32_t id, const char* what, Check&& check) {
    auto doc = parse_xml(edited, "edited");
    require(doc.has_value(), what);
    check(doc->node(id));
}

// Of a large text only the attribute edits are checked, each a reparse; a small one is edited
// every way.
void check_edits(std::string_view text, XmlNode element) {
    const bool every_edit = text.size() <= kLargeText;
    const std::size_t at = element.start();
    reparse(set_attribute(text, at, "vrnFuzz", kValue), element.id(), "setting an attribute breaks the text",
            [](XmlNode set) { require(set.attribute("vrnFuzz") == kValue, "the attribute set is not read back"); });

    if (!element.attributes().empty()) {
        // A document type may give the attribute a default, which then reads in its place.
        const bool defaults = text.find("<!DOCTYPE") != std::string_view::npos;
        const std::string name(element.attributes()[0].name);
        reparse(remove_attribute(text, at, name), element.id(), "removing an attribute breaks the text",
                [&](XmlNode removed) {
                    require(defaults || !removed.has_attribute(name), "a removed attribute is still there");
                });
    }

    if (!every_edit) return;
    reparse(insert_child_node(text, element, "<vrnFuzz a=\"1\"/>"), element.id(), "inserting a child breaks the text",
            [](XmlNode parent) { require(bool(parent.child("vrnFuzz")), "the inserted child is not there"); });

    const auto added = add_list_token(text, at, element.end(), element.qname(), std::nullopt, "vrnFuzz");
    if (!added) return;
    reparse(*added, element.id(), "adding a token to an element's text breaks the text", [&](XmlNode grown) {
        require(remove_list_token(*added, at, grown.end(), std::nullopt, "vrnFuzz").has_value(),
                "an added token cannot be removed");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    require(strip_xml_comments(text).size() == text.size(), "hiding comments moves the text");
    (void)reopen_selfclosing(text);

    auto doc = parse_xml(text, "fuzz");
    if (!doc) return 0;
    const XmlNode root = doc->root();
    if (!root) return 0;
    check_ranges(text, root);
    std::uint32_t edited = 0;
    const std::uint32_t edits = text.size() > kLargeText ? kEditedElementsOfLargeText : kEditedElements;
    for (XmlNode node : root.descendants()) {
        check_ranges(text, node);
        (void)node.text();
        if (node.is_element() && edited < edits) {
            (void)line_indent(text, node.start());
            check_edits(text, node);
            ++edited;
        }
    }
    if (text.size() <= kLargeText) check_edits(text, root);
    const XmlNode first = root.first_child_element();
    const std::string first_name = first ? std::string(first.name()) : "vrnFuzz";
    (void)walk_xml_path(root, first_name + ".b");
    for (XmlNode child : child_elements_named(root, first_name)) (void)child.qname();
    if (text.size() > kLargeText) return 0;
    const std::vector<Step> path{Step(first_name), Step("vrnFuzz", "name", "x")};
    auto inserted = insert_at_path(text, path, "<leaf/>");
    require(inserted.has_value() && parse_xml(*inserted, "inserted").has_value(),
            "inserting at a path breaks the text");
    return 0;
}
