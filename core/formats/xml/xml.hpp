#pragma once
// A read-only XML element tree with the byte range of every node in the text it was parsed
// from (expat underneath). Elements are found here and edited as text by core/xmledit.
//
// Offsets are byte offsets into the parsed text. The document keeps that text (a copy, or a share
// of the caller's) and its names, values and texts are read from it where they are written as
// they read; only those the parser decoded (references, CDATA, normalised white space) are kept
// apart. So the document stays valid when the caller's text goes away, and a scene file's
// document holds less than its text again beside it.

#include <cstdint>
#include <memory>
#include <optional>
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

// A string of the document: its bytes lie in the text when `offset` is below the text's size,
// else in the document's own decoded strings.
struct XmlSpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// An attribute as the document holds it; a text, comment or processing instruction whose value
// is not its bytes as written holds that value in one record with no name.
struct XmlAttributeData {
    std::uint32_t name = kXmlNone;  // into the document's names
    XmlSpan value;
};

// Nodes are in document order: a node's children follow it up to `subtree_end`, so siblings and
// children are worked out from the parent and the subtree ends, never stored.
struct XmlNodeData {
    XmlNodeKind kind = XmlNodeKind::Element;
    std::uint32_t parent = kXmlNone;
    std::uint32_t subtree_end = 0;  // one past the last descendant
    std::uint32_t start = 0;        // element: its '<'; text: first byte; comment: its "<!--"
    std::uint32_t end = 0;          // just after the node (after "/>" or the end tag's '>')
    std::uint32_t attr_begin = 0;   // its attribute records run up to the next node's attr_begin
    std::uint32_t name = kXmlNone;  // element: name as written; processing instruction: its target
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
    // Element name as written in the start tag, prefix included; a processing instruction's target.
    std::string_view qname() const;
    std::size_t start() const { return data().start; }
    std::size_t end() const { return data().end; }
    // Element: just after the '>' of its start tag (end() for a self-closed one). Others: 0.
    std::size_t start_tag_end() const;

    class Attributes;
    Attributes attributes() const;
    std::optional<std::string_view> attribute(std::string_view name) const;
    bool has_attribute(std::string_view name) const { return attribute(name).has_value(); }

    // Text node: its text. Element: the text of its first child when that is a text node.
    std::optional<std::string_view> text() const;
    // Text: its decoded text (CDATA included); comment: its content; processing instruction: its
    // data; element: empty.
    std::string_view value() const;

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

// An element's attributes in the order written, each read as a name and a value.
class XmlNode::Attributes {
public:
    Attributes() = default;
    Attributes(const XmlDocument* doc, std::uint32_t begin, std::uint32_t end) : doc_(doc), begin_(begin), end_(end) {}

    struct iterator {
        const XmlDocument* doc;
        std::uint32_t at;
        XmlAttribute operator*() const;
        iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator==(const iterator& o) const { return at == o.at; }
    };
    iterator begin() const { return {doc_, begin_}; }
    iterator end() const { return {doc_, end_}; }
    std::size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    XmlAttribute operator[](std::size_t i) const { return *iterator{doc_, begin_ + static_cast<std::uint32_t>(i)}; }

private:
    const XmlDocument* doc_ = nullptr;
    std::uint32_t begin_ = 0;
    std::uint32_t end_ = 0;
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
    std::vector<XmlAttributeData> attrs;
    std::uint32_t root_id = kXmlNone;
    std::vector<XmlSpan> names;  // element, attribute and target names, each once
    std::string decoded;         // values that differ from their bytes in the text
    std::string_view text;       // what the offsets count, held by `text_owner`
    std::shared_ptr<const void> text_owner;

    XmlDocument() = default;
    XmlDocument(XmlDocument&&) = default;
    XmlDocument& operator=(XmlDocument&&) = default;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    XmlNode root() const { return XmlNode(this, root_id); }
    XmlNode node(std::uint32_t id) const { return XmlNode(this, id); }
    std::string_view string(XmlSpan s) const {
        return s.offset < text.size() ? text.substr(s.offset, s.size)
                                      : std::string_view(decoded).substr(s.offset - text.size(), s.size);
    }
    std::string_view name_of(std::uint32_t id) const {
        return id < names.size() ? string(names[id]) : std::string_view();
    }
    // The memory the document holds besides its text, reserved room included.
    std::size_t own_bytes() const;
};

inline XmlNode xml_root_element(const XmlDocument& doc) { return doc.root(); }

// Parses a whole text, which the document keeps a copy of. A document type declaration is
// accepted; no external entity is ever loaded. A failure is the Xml form "{name}: {reader's
// message with line and column}".
Result<XmlDocument> parse_xml(std::string_view text, std::string_view name);
// parse_xml of a text the document keeps a share of instead of a copy.
Result<XmlDocument> parse_shared_xml(std::shared_ptr<const std::string> text, std::string_view name);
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
