#pragma once
// A read-only XML element tree with the byte range of every node in the text it was parsed
// from (expat underneath). Elements are found here and edited as text by core/xmledit.
//
// Offsets are byte offsets into the parsed text. The document keeps its own copies of names,
// attribute values and texts, so it stays valid when the text goes away; offsets only mean
// something against that same text.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

enum class XmlNodeKind : std::uint8_t { Element, Text, Comment, ProcessingInstruction };

struct XmlAttribute {
    std::string_view name;   // as written, prefix included
    std::string_view value;  // entity and character references resolved
};

inline constexpr std::uint32_t kXmlNone = 0xFFFFFFFFu;

struct XmlNodeData {
    XmlNodeKind kind = XmlNodeKind::Element;
    std::uint32_t parent = kXmlNone;
    std::uint32_t first_child = kXmlNone;
    std::uint32_t last_child = kXmlNone;
    std::uint32_t next_sibling = kXmlNone;
    std::uint32_t prev_sibling = kXmlNone;
    std::uint32_t subtree_end = 0;  // one past the last descendant (nodes are in document order)
    std::uint32_t attr_begin = 0;
    std::uint32_t attr_count = 0;
    std::uint64_t start = 0;  // element: its '<'; text: first byte; comment: its "<!--"
    std::uint64_t end = 0;    // just after the node (after "/>" or the end tag's '>')
    std::uint64_t start_tag_end = 0;  // element: just after the '>' of its start tag
    std::string_view qname;  // element: name as written; processing instruction: its target
    std::string_view text;   // text: decoded text (CDATA included); comment: its content
};

struct XmlDocument;

class XmlNode {
public:
    XmlNode() = default;
    XmlNode(const XmlDocument* doc, std::uint32_t id) : doc_(doc), id_(id) {}

    explicit operator bool() const { return doc_ != nullptr && id_ != kXmlNone; }
    bool operator==(const XmlNode& o) const { return doc_ == o.doc_ && id_ == o.id_; }
    std::uint32_t id() const { return id_; }
    const XmlDocument* document() const { return doc_; }
    const XmlNodeData& data() const;

    XmlNodeKind kind() const { return data().kind; }
    bool is_element() const { return data().kind == XmlNodeKind::Element; }
    bool is_text() const { return data().kind == XmlNodeKind::Text; }

    // Element name without a namespace prefix.
    std::string_view name() const;
    // Element name as written in the start tag, prefix included.
    std::string_view qname() const { return data().qname; }
    std::size_t start() const { return static_cast<std::size_t>(data().start); }
    std::size_t end() const { return static_cast<std::size_t>(data().end); }

    std::span<const XmlAttribute> attributes() const;
    std::optional<std::string_view> attribute(std::string_view name) const;
    bool has_attribute(std::string_view name) const { return attribute(name).has_value(); }

    // Text node: its text. Element: the text of its first child when that is a text node.
    std::optional<std::string_view> text() const;

    XmlNode parent() const;
    XmlNode first_child() const;
    XmlNode last_child() const;
    XmlNode next_sibling() const;
    XmlNode prev_sibling() const;
    XmlNode first_child_element() const;
    XmlNode last_child_element() const;
    XmlNode next_sibling_element() const;
    // First child element with that (local) name.
    XmlNode child(std::string_view name) const;

    // Iteration over children, child elements and descendants (document order).
    struct Range;
    Range children() const;
    Range child_elements() const;
    Range descendants() const;  // elements and other nodes below this one, not itself

private:
    const XmlDocument* doc_ = nullptr;
    std::uint32_t id_ = kXmlNone;
};

struct XmlNode::Range {
    enum class Mode { Children, Elements, Descendants };
    const XmlDocument* doc;
    std::uint32_t first;
    std::uint32_t stop;  // descendants: one past the last
    Mode mode;

    struct iterator {
        const XmlDocument* doc;
        std::uint32_t id;
        std::uint32_t stop;
        Mode mode;
        XmlNode operator*() const { return XmlNode(doc, id); }
        iterator& operator++();
        bool operator==(const iterator& o) const { return id == o.id; }
    };
    iterator begin() const { return {doc, first, stop, mode}; }
    iterator end() const { return {doc, mode == Mode::Descendants ? stop : kXmlNone, stop, mode}; }
};

struct XmlDocument {
    std::vector<XmlNodeData> nodes;
    std::vector<XmlAttribute> attrs;
    std::uint32_t root_id = kXmlNone;
    // Storage behind every string_view above; blocks never move.
    std::vector<std::unique_ptr<char[]>> pool;

    XmlDocument() = default;
    XmlDocument(XmlDocument&&) = default;
    XmlDocument& operator=(XmlDocument&&) = default;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    XmlNode root() const { return XmlNode(this, root_id); }
    XmlNode node(std::uint32_t id) const { return XmlNode(this, id); }
};

inline XmlNode xml_root_element(const XmlDocument& doc) { return doc.root(); }

// Parses a whole text. A document type declaration is accepted; no external entity is ever
// loaded. A failure is the Xml form "{name}: {reader's message with line and column}".
Result<XmlDocument> parse_xml(std::string_view text, std::string_view name);
// parse_xml with the display text of the path as the name.
Result<XmlDocument> parse_xml_checked(std::string_view text, const std::filesystem::path& path);

// Where a text stops being well-formed XML: the reader's first error, its line and column
// counting from 1.
struct XmlSyntaxError {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::string message;
    bool operator==(const XmlSyntaxError&) const = default;
};
// None when the whole text is well-formed (read as UTF-8, like parse_xml). Builds no tree.
std::optional<XmlSyntaxError> xml_syntax_error(std::string_view text);

}  // namespace vrn
