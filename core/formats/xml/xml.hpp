#pragma once
// A read-only XML element tree with the byte range of every node in the text it was parsed
// from (expat underneath). Elements are found here and edited as text by core/xmledit.
//
// Offsets are byte offsets into the parsed text. The document keeps that text (a copy, or a share
// of the caller's) and its names, values and texts are read from it where they are written as
// they read; only those the parser decoded (references, CDATA, normalised white space) are kept
// apart. So the document stays valid when the caller's text goes away, and a scene file's
// document holds less than its text again beside it.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A node as the document holds it, in 16 bytes whatever its kind. Nodes are in document order: a
// node's children follow it up to the end of its subtree, so siblings and children are worked out
// from the parent and the subtree ends, never stored. Only nodes with children keep where their
// subtree ends, and only nodes with records where their records begin (the document's sparse
// lists, found by counting in XmlNodeBits).
struct XmlNodeData {
    static constexpr std::uint32_t kNameBits = 30;
    static constexpr std::uint32_t kNoName = (std::uint32_t{1} << kNameBits) - 1;

    std::uint32_t start = 0;  // element: its '<'; text: first byte; comment: its "<!--"
    std::uint32_t end = 0;    // just after the node (after "/>" or the end tag's '>')
    std::uint32_t parent = kXmlNone;
    std::uint32_t kind_name = kNoName;  // the kind in the top two bits, the name id below

    XmlNodeKind kind() const { return static_cast<XmlNodeKind>(kind_name >> kNameBits); }
    // Element: name as written; processing instruction: its target; others kXmlNone.
    std::uint32_t name() const {
        const std::uint32_t id = kind_name & kNoName;
        return id == kNoName ? kXmlNone : id;
    }
};
static_assert(sizeof(XmlNodeData) == 16);

// One bit for each node, with the count of the bits set before any node found in constant time:
// a node's place in a list kept only for the nodes whose bit is set. Bits are pushed for each
// node in order and only the last one pushed is ever set.
class XmlNodeBits {
public:
    void push() {
        if ((size_ & 63) == 0) {
            words_.push_back(0);
            before_.push_back(count_);
        }
        ++size_;
    }
    void set_last() {
        const std::uint64_t bit = std::uint64_t{1} << ((size_ - 1) & 63);
        if ((words_.back() & bit) == 0) ++count_;
        words_.back() |= bit;
    }
    bool test(std::uint32_t id) const { return id < size_ && ((words_[id >> 6] >> (id & 63)) & 1) != 0; }
    // How many of the nodes before `id` have their bit set.
    std::uint32_t rank(std::uint32_t id) const {
        const std::uint64_t below = words_[id >> 6] & ((std::uint64_t{1} << (id & 63)) - 1);
        return before_[id >> 6] + static_cast<std::uint32_t>(std::popcount(below));
    }
    void reserve(std::size_t nodes) {
        words_.reserve(nodes / 64 + 1);
        before_.reserve(nodes / 64 + 1);
    }
    std::size_t own_bytes() const {
        return words_.capacity() * sizeof(std::uint64_t) + before_.capacity() * sizeof(std::uint32_t);
    }

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> before_;  // bits set in the words before each
    std::uint32_t size_ = 0;
    std::uint32_t count_ = 0;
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

    // The kind of an empty handle is none of the four.
    XmlNodeKind kind() const { return *this ? data().kind() : static_cast<XmlNodeKind>(0xFF); }
    bool is_element() const { return kind() == XmlNodeKind::Element; }
    bool is_text() const { return kind() == XmlNodeKind::Text; }

    // Element name without a namespace prefix.
    std::string_view name() const;
    // Element name as written in the start tag, prefix included; a processing instruction's target.
    std::string_view qname() const;
    std::size_t start() const { return data().start; }
    std::size_t end() const { return data().end; }
    // The id one past its last descendant: the node after its subtree in document order.
    std::uint32_t subtree_end() const;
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
    XmlNodeBits with_children;                 // nodes with at least one child
    std::vector<std::uint32_t> subtree_ends;   // of those, one past the last descendant
    XmlNodeBits with_records;                  // nodes with attribute or value records
    std::vector<std::uint32_t> record_begins;  // of those, the first record; the next one's ends it
    std::uint32_t root_id = kXmlNone;
    std::vector<XmlSpan> names;               // element, attribute and target names, each once
    std::vector<std::uint32_t> prefix_sizes;  // of each name, the bytes up to its last ':' included
    std::string decoded;                      // values that differ from their bytes in the text
    std::string_view text;                    // what the offsets count, held by `text_owner`
    std::shared_ptr<const void> text_owner;

    XmlDocument() = default;
    XmlDocument(XmlDocument&&) = default;
    XmlDocument& operator=(XmlDocument&&) = default;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    XmlNode root() const { return XmlNode(this, root_id); }
    XmlNode node(std::uint32_t id) const { return XmlNode(this, id); }
    // The spans the parse made lie inside the text or the decoded strings.
    std::string_view string(XmlSpan s) const {
        const char* at = s.offset < text.size() ? text.data() + s.offset : decoded.data() + (s.offset - text.size());
        return {at, s.size};
    }
    std::string_view name_of(std::uint32_t id) const {
        return id < names.size() ? string(names[id]) : std::string_view();
    }
    // One past the node's last descendant.
    std::uint32_t subtree_end(std::uint32_t id) const {
        return with_children.test(id) ? subtree_ends[with_children.rank(id)] : id + 1;
    }
    // The node's attribute (or value) records, [first, second).
    std::pair<std::uint32_t, std::uint32_t> records(std::uint32_t id) const {
        if (!with_records.test(id)) return {0, 0};
        const std::uint32_t at = with_records.rank(id);
        const auto end =
            at + 1 < record_begins.size() ? record_begins[at + 1] : static_cast<std::uint32_t>(attrs.size());
        return {record_begins[at], end};
    }
    // The memory the document holds besides its text, reserved room included.
    std::size_t own_bytes() const;
};

// The walks over a scene ask these of every node: inline, they cost no call.

// Stand-in for the data of an empty handle: no range, no links.
inline constexpr XmlNodeData kXmlNoNodeData{};

inline const XmlNodeData& XmlNode::data() const { return *this ? doc_->nodes[id_] : kXmlNoNodeData; }

inline std::string_view XmlNode::qname() const { return *this ? doc_->name_of(data().name()) : std::string_view(); }

inline std::string_view XmlNode::name() const {
    if (!*this) return {};
    const std::uint32_t id = doc_->nodes[id_].name();
    if (id >= doc_->names.size()) return {};
    const XmlSpan whole = doc_->names[id];
    const std::uint32_t prefix = doc_->prefix_sizes[id];
    return doc_->string({whole.offset + prefix, whole.size - prefix});
}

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
