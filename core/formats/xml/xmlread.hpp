#pragma once
// Small helpers for reading XML: walking elements by name, numbers from attributes, the content
// range of an element, comments hidden from text scans without moving any offset, and the
// slash form of relative paths.
//
// Element names are compared with an element's local name (no prefix), byte for byte. An absent
// element is an empty XmlNode (false when tested), as elsewhere in core/xml.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/xml/xml.hpp"

namespace vrn {

// First child element of `element` named `name`, or an empty node.
XmlNode child_element(const XmlNode& element, std::string_view name);
// The next sibling element after `previous` with that name, or an empty node.
XmlNode next_child_element(const XmlNode& previous, std::string_view name);

// The child elements of one name, produced one at a time (a caller that needs only the first
// stops there). Usable in range-for and with std::ranges algorithms.
class NamedChildren {
public:
    class iterator {
    public:
        using value_type = XmlNode;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        iterator() = default;
        iterator(XmlNode node, std::string_view name) : node_(node), name_(name) {}
        XmlNode operator*() const { return node_; }
        iterator& operator++() {
            node_ = next_child_element(node_, name_);
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return node_ == o.node_; }

    private:
        XmlNode node_;
        std::string_view name_;
    };

    NamedChildren(XmlNode first, std::string_view name) : first_(first), name_(name) {}
    iterator begin() const { return first_ ? iterator(first_, name_) : iterator(); }
    iterator end() const { return iterator(); }
    bool empty() const { return !first_; }

private:
    XmlNode first_;
    std::string_view name_;
};

// The child elements of `element` named `name`, in document order. `name` must outlive the range.
NamedChildren child_elements_named(const XmlNode& element, std::string_view name);

// Follows a dotted path ("fillTypes.fillType") from `element`, taking the first child element of
// each name; an empty node when a level is missing. An empty segment matches nothing.
XmlNode walk_xml_path(const XmlNode& element, std::string_view dotted_path);

// The attribute as an unsigned 32-bit number: trimmed, an optional '+', decimal digits only.
std::optional<std::uint32_t> attribute_u32(const XmlNode& element, std::string_view name);

// Copy of the text with every comment's bytes turned into spaces (line feeds and carriage
// returns kept); same length, so offsets and line numbers stay those of the text.
std::string strip_xml_comments(std::string_view text);

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The content of the element [start, end): after its start tag up to its last "</". None for a
// self-closing element or one without an end tag inside the range.
std::optional<ByteRange> element_text_span(std::string_view text, std::size_t start, std::size_t end);

// rel_path with every backslash turned into a forward slash.
std::string rel_slash_path(const std::filesystem::path& base, const std::filesystem::path& path);

// The text before the last '/' that stands before `end`; empty when there is none.
std::string find_slash_from(std::string_view text, std::size_t end);

}  // namespace vrn
