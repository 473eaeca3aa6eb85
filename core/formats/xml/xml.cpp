#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmlwatch.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "core/base/membudget.hpp"
#include "core/base/plural.hpp"

namespace vrn {

namespace {

// What this module says to the user (CoreError::xml puts "XML: " before each).
constexpr struct {
    std::string_view no_parser = "{}: {}";
    std::string_view failed = "{}: {} at line {}, column {}";
    std::string_view too_many_nodes = "too many nodes";
    std::string_view entity_element = "element inside an entity reference";
    std::string_view too_large = "document too large";
    std::string_view too_deep = "nesting deeper than 1024 levels";
    std::string_view too_much = "document needs more memory than 16 times its size";
    std::string_view beyond_budget =
        "{}: {} of XML needs about {} of memory to read, more than the {} set aside for reading one file, so it "
        "was not read. Split it into smaller files or remove what it repeats, then try again";
} xml_texts;

// expat holds some 140 bytes for each open element, twenty times what a level takes in the text,
// and the readers that walk a tree go down it level by level: deeper documents are refused.
constexpr std::size_t kMaxDepth = 1024;

// The tree of any document holds less than 8 bytes for each byte of its text (16 for a node,
// and a node takes at least two bytes of markup); default attributes from the document type and
// entities can make it much more, so beyond this (and some room for small texts) it is refused
// before it fills the memory.
constexpr std::size_t kTreeBytesPerTextByte = 16;
constexpr std::size_t kTreeRoom = std::size_t{16} << 20;

// What a parse stops for on its own: its text from the table above.
struct ParseLimit {
    std::string_view why;
};

// Texts this long or longer are refused: a name id must fit in a node beside its kind.
constexpr std::size_t kMaxText = std::size_t{1} << XmlNodeData::kNameBits;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A string the parser decoded, kept after those before it: its offset counts on past the text.
XmlSpan keep_decoded(XmlDocument& doc, const char* s, std::size_t n) {
    const std::size_t offset = doc.text.size() + doc.decoded.size();
    if (offset + n >= kXmlNone) throw ParseLimit{xml_texts.too_large};
    doc.decoded.append(s, n);
    return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(n)};
}

// Element and attribute names repeat endlessly in a scene file: each is kept once, looked up by
// its bytes in an open-addressed table of name ids.
class NameTable {
public:
    std::uint32_t id_of(XmlDocument& doc, const char* s, std::size_t n, std::uint32_t at_in_text) {
        if (doc.names.size() * 2 >= slots_.size()) grow(doc);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(s, n) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t id = slots_[slot];
            if (id == kXmlNone) {
                slots_[slot] = add(doc, s, n, at_in_text);
                return slots_[slot];
            }
            const std::string_view known = doc.name_of(id);
            if (known.size() == n && std::memcmp(known.data(), s, n) == 0) return id;
        }
    }

private:
    std::vector<std::uint32_t> slots_;

    // Every byte counts: names that agree on their length and most of their bytes (numbered
    // copies of one name) must still spread over the table.
    static std::size_t hash(const char* s, std::size_t n) { return std::hash<std::string_view>{}({s, n}); }

    // A name is read from the text where it is written there, else kept with the decoded strings.
    static std::uint32_t add(XmlDocument& doc, const char* s, std::size_t n, std::uint32_t at_in_text) {
        XmlSpan span{at_in_text, static_cast<std::uint32_t>(n)};
        const bool written =
            std::size_t{at_in_text} + n <= doc.text.size() && std::memcmp(doc.text.data() + at_in_text, s, n) == 0;
        if (!written) span = keep_decoded(doc, s, n);
        doc.names.push_back(span);
        const std::size_t colon = std::string_view(s, n).rfind(':');
        doc.prefix_sizes.push_back(colon == std::string_view::npos ? 0 : static_cast<std::uint32_t>(colon + 1));
        return static_cast<std::uint32_t>(doc.names.size() - 1);
    }

    void grow(XmlDocument& doc) {
        slots_.assign(std::max<std::size_t>(256, slots_.size() * 2), kXmlNone);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t id = 0; id < doc.names.size(); ++id) {
            const std::string_view name = doc.name_of(id);
            std::size_t slot = hash(name.data(), name.size()) & mask;
            while (slots_[slot] != kXmlNone) slot = (slot + 1) & mask;
            slots_[slot] = id;
        }
    }
};

// Where the attribute values of a start tag are written: expat hands over decoded copies, and
// those equal to their bytes in the text are read from there instead of kept.
class StartTagReader {
public:
    StartTagReader(std::string_view text, std::size_t start, std::size_t stop)
        : text_(text), pos_(start + 1), stop_(stop) {
        while (pos_ < stop_ && !is_space(text_[pos_]) && text_[pos_] != '/' && text_[pos_] != '>') ++pos_;
    }

    // The next attribute as written: where its name and its value lie. False past the last one.
    bool next(std::size_t& name_at, std::size_t& name_size, std::size_t& value_at, std::size_t& value_size) {
        while (pos_ < stop_ && is_space(text_[pos_])) ++pos_;
        if (pos_ >= stop_ || text_[pos_] == '/' || text_[pos_] == '>') return false;
        name_at = pos_;
        while (pos_ < stop_ && text_[pos_] != '=' && !is_space(text_[pos_])) ++pos_;
        name_size = pos_ - name_at;
        while (pos_ < stop_ && text_[pos_] != '"' && text_[pos_] != '\'') ++pos_;
        if (pos_ >= stop_) return false;
        const char quote = text_[pos_];
        value_at = pos_ + 1;
        const std::size_t close = text_.find(quote, value_at);
        if (close == std::string_view::npos || close >= stop_) return false;
        value_size = close - value_at;
        pos_ = close + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_;
    std::size_t stop_;
};

struct Builder {
    XML_Parser parser = nullptr;
    XmlDocument doc;
    std::vector<std::uint32_t> open;  // element ids from the root down to the current one
    NameTable names;

    // Character data is gathered here until the next markup event ends the text node.
    std::string text;
    bool text_pending = false;
    std::uint64_t text_start = 0;
    std::uint64_t text_end = 0;

    std::string failure;          // our own reason to stop (out of memory, too many nodes)
    std::size_t tree_budget = 0;  // the most bytes the tree may hold

    // Called after each event that adds to the tree.
    void check_budget() const {
        const std::size_t held = doc.nodes.size() * sizeof(XmlNodeData) + doc.attrs.size() * sizeof(XmlAttributeData) +
                                 (doc.subtree_ends.size() + doc.record_begins.size()) * sizeof(std::uint32_t) +
                                 doc.names.size() * (sizeof(XmlSpan) + sizeof(std::uint32_t)) + doc.decoded.size();
        if (held > tree_budget) throw ParseLimit{xml_texts.too_much};
    }

    std::string_view source() const { return doc.text; }

    std::uint32_t name_id(const char* s, std::size_t n, std::size_t at_in_text) {
        return names.id_of(doc, s, n, static_cast<std::uint32_t>(at_in_text));
    }

    // A value that reads as the text's bytes at `at` is kept as their place, another as a copy.
    XmlSpan value_span(const char* s, std::size_t n, std::size_t at) {
        if (at + n <= doc.text.size() && std::memcmp(doc.text.data() + at, s, n) == 0)
            return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(n)};
        return keep_decoded(doc, s, n);
    }

    // A record of the node added last: its first marks it as a node with records.
    void add_record(std::uint32_t name, XmlSpan value) {
        const auto last = static_cast<std::uint32_t>(doc.nodes.size() - 1);
        if (!doc.with_records.test(last)) {
            doc.with_records.set_last();
            doc.record_begins.push_back(static_cast<std::uint32_t>(doc.attrs.size()));
        }
        doc.attrs.push_back({name, value});
    }

    // The node's value kept apart when it is not the bytes the node's range implies.
    void keep_value_unless(const char* s, std::size_t n, std::size_t at) {
        if (at + n <= doc.text.size() && std::memcmp(doc.text.data() + at, s, n) == 0) return;
        add_record(kXmlNone, keep_decoded(doc, s, n));
    }

    std::uint64_t event_start() const { return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)); }
    std::uint64_t event_end() const {
        return event_start() + static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
    }

    // Appends a node under the current element; the caller fills in the rest. The first child of
    // an element comes just after it, so the element is the last node when it gets its first.
    std::uint32_t add_node(XmlNodeKind kind, std::uint32_t name = XmlNodeData::kNoName) {
        if (doc.nodes.size() >= kXmlNone - 1) throw ParseLimit{xml_texts.too_many_nodes};
        const auto id = static_cast<std::uint32_t>(doc.nodes.size());
        const std::uint32_t parent = open.empty() ? kXmlNone : open.back();
        if (parent != kXmlNone && parent + 1 == id) {
            doc.with_children.set_last();
            doc.subtree_ends.push_back(id + 1);
        }
        XmlNodeData& n = doc.nodes.emplace_back();
        n.kind_name = static_cast<std::uint32_t>(kind) << XmlNodeData::kNameBits | name;
        n.parent = parent;
        doc.with_children.push();
        doc.with_records.push();
        return id;
    }

    // The element's subtree ends at the last node added, when it has one.
    void close_subtree(std::uint32_t id) {
        if (doc.with_children.test(id))
            doc.subtree_ends[doc.with_children.rank(id)] = static_cast<std::uint32_t>(doc.nodes.size());
    }

    void extend_text(std::uint64_t from, std::uint64_t to) {
        if (!text_pending) {
            text_pending = true;
            text_start = from;
            text.clear();
        }
        text_end = std::max(text_end, to);
    }

    void flush_text() {
        if (!text_pending) return;
        text_pending = false;
        const std::uint32_t id = add_node(XmlNodeKind::Text);
        XmlNodeData& n = doc.nodes[id];
        n.start = static_cast<std::uint32_t>(text_start);
        n.end = static_cast<std::uint32_t>(std::max(text_start, text_end));
        if (text.size() != n.end - n.start)
            add_record(kXmlNone, keep_decoded(doc, text.data(), text.size()));
        else
            keep_value_unless(text.data(), text.size(), n.start);
        text_end = 0;
        check_budget();
    }

    void stop(std::string_view why) {
        if (failure.empty()) failure = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

// Handlers run inside C code: nothing may be thrown through it.
template <class F>
void guarded(Builder* b, F&& f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
        b->stop(out_of_memory_text);
    } catch (const ParseLimit& limit) {
        b->stop(limit.why);
    } catch (const std::length_error&) {
        b->stop(xml_texts.too_many_nodes);
    }
}

// The attributes expat reports, each read from the start tag where it is written as reported;
// those it adds from the document type, or decodes, are kept apart.
void add_attributes(Builder& b, const XML_Char** atts, std::size_t tag_start, std::size_t tag_end) {
    StartTagReader tag(b.source(), tag_start, tag_end);
    bool in_tag = true;
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
        const std::size_t name_size = std::strlen(a[0]);
        const std::size_t value_size = std::strlen(a[1]);
        std::size_t name_at = 0, written_name = 0, value_at = 0, written_value = 0;
        in_tag = in_tag && tag.next(name_at, written_name, value_at, written_value);
        const bool same_name =
            in_tag && written_name == name_size && std::memcmp(b.source().data() + name_at, a[0], name_size) == 0;
        const std::uint32_t name = b.name_id(a[0], name_size, same_name ? name_at : kXmlNone);
        const XmlSpan value = same_name && written_value == value_size ? b.value_span(a[1], value_size, value_at)
                                                                       : keep_decoded(b.doc, a[1], value_size);
        b.add_record(name, value);
    }
}

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(ud);
    // An element that an entity reference expands to has no start tag of its own in the text:
    // its range would be the reference's, and an edit made there would break the file.
    const std::uint64_t at = b->event_start();
    if (at >= b->source().size() || b->source()[at] != '<') return b->stop(xml_texts.entity_element);
    if (b->open.size() >= kMaxDepth) return b->stop(xml_texts.too_deep);
    guarded(b, [&] {
        b->flush_text();
        const std::uint32_t name_id = b->name_id(name, std::strlen(name), at + 1);
        const std::uint32_t id = b->add_node(XmlNodeKind::Element, name_id);
        const std::uint64_t tag_end = b->event_end();
        add_attributes(*b, atts, at, tag_end);
        XmlNodeData& n = b->doc.nodes[id];
        n.start = static_cast<std::uint32_t>(at);
        n.end = static_cast<std::uint32_t>(tag_end);
        if (b->open.empty()) b->doc.root_id = id;
        b->open.push_back(id);
        b->check_budget();
    });
}

void XMLCALL on_end(void* ud, const XML_Char*) {
    auto* b = static_cast<Builder*>(ud);
    // expat still reports the end of an empty element whose start stopped the parse.
    if (!b->failure.empty()) return;
    guarded(b, [&] {
        b->flush_text();
        const std::uint32_t id = b->open.back();
        b->open.pop_back();
        XmlNodeData& n = b->doc.nodes[id];
        // A count of 0 marks a self-closed element: it ends with its start tag.
        if (XML_GetCurrentByteCount(b->parser) > 0) n.end = static_cast<std::uint32_t>(b->event_end());
        b->close_subtree(id);
    });
}

void XMLCALL on_chars(void* ud, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(ud);
    if (b->open.empty()) return;
    guarded(b, [&] {
        b->extend_text(b->event_start(), b->event_end());
        b->text.append(s, static_cast<std::size_t>(len));
    });
}

// The markers of a CDATA section belong to the text node that holds its content.
void XMLCALL on_cdata_edge(void* ud) {
    auto* b = static_cast<Builder*>(ud);
    if (b->open.empty()) return;
    guarded(b, [&] { b->extend_text(b->event_start(), b->event_end()); });
}

void XMLCALL on_comment(void* ud, const XML_Char* data) {
    auto* b = static_cast<Builder*>(ud);
    if (b->open.empty()) return;  // only the root element's content is kept
    guarded(b, [&] {
        b->flush_text();
        const std::uint32_t id = b->add_node(XmlNodeKind::Comment);
        XmlNodeData& n = b->doc.nodes[id];
        n.start = static_cast<std::uint32_t>(b->event_start());
        n.end = static_cast<std::uint32_t>(b->event_end());
        const std::size_t size = std::strlen(data);
        // Read between "<!--" and "-->" unless the parser changed it (line ends).
        if (n.end - n.start != size + 7)
            b->add_record(kXmlNone, keep_decoded(b->doc, data, size));
        else
            b->keep_value_unless(data, size, n.start + 4);
        b->check_budget();
    });
}

void XMLCALL on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
    auto* b = static_cast<Builder*>(ud);
    if (b->open.empty()) return;
    guarded(b, [&] {
        b->flush_text();
        const auto start = static_cast<std::uint32_t>(b->event_start());
        const std::uint32_t target_id = b->name_id(target, std::strlen(target), start + 2);
        const std::uint32_t id = b->add_node(XmlNodeKind::ProcessingInstruction, target_id);
        XmlNodeData& n = b->doc.nodes[id];
        n.start = start;
        n.end = static_cast<std::uint32_t>(b->event_end());
        // The data always has its record: it ends just before "?>".
        const std::size_t size = std::strlen(data);
        const std::size_t at = n.end - n.start >= size + 4 ? n.end - 2 - size : n.start;
        b->add_record(kXmlNone, b->value_span(data, size, at));
        b->check_budget();
    });
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Where the parser stopped reading: the start of the token it waits to see whole. It scans such
// a token again from its start each time more text comes, so the next piece must grow with what
// it waits on. Where it cannot tell, all the text given counts as waiting, which only makes the
// pieces larger.
std::size_t xml_waiting_bytes(XML_Parser parser, std::size_t given) {
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    return at < 0 || static_cast<std::size_t>(at) > given ? given : given - static_cast<std::size_t>(at);
}

constexpr std::size_t kFeedPiece = std::size_t{64} << 10;
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;  // what expat's int length holds

// The length of the piece to give after `pos`. A piece is never smaller than the token left
// waiting, so each token is scanned a few times at most however long it is (the piece after a
// long one at least doubles what the parser holds). Every token that can be long ends with a
// '>': the piece after one longer than a piece reaches the next '>', where it may end, so the
// parser mostly sees it whole at its second scan. (An expat that puts off scanning a waiting
// token until what it holds has doubled, as 2.6 and the Windows build's patched 2.5 do, is given
// that at once.)
std::size_t next_piece(std::string_view text, std::size_t pos, std::size_t waiting) {
    std::size_t n = std::clamp(waiting, kFeedPiece, kLargestPiece);
    if (waiting >= kFeedPiece) {
        const std::size_t close = text.find('>', pos);
        const std::size_t reach = close == std::string_view::npos ? text.size() - pos : close + 1 - pos;
        n = std::max(n, std::min(reach, kLargestPiece));
    }
    return std::min(n, text.size() - pos);
}

// expat copies what it is given into a buffer of its own, sized up to twice that: the text goes
// in pieces so that buffer stays small beside the text, unless one token needs it large. Offsets
// keep counting.
XML_Status xml_feed_whole_text(XML_Parser parser, std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t n = next_piece(text, pos, xml_waiting_bytes(parser, pos));
        const bool last = pos + n == text.size();
        const XML_Status status =
            XML_Parse(parser, text.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        pos += n;
        if (status != XML_STATUS_OK || last) return status;
    }
}

}  // namespace

namespace {

std::pair<std::uint32_t, std::uint32_t> records_of(const XmlDocument& doc, std::uint32_t id) { return doc.records(id); }

}  // namespace

XmlAttribute XmlNode::Attributes::iterator::operator*() const {
    const XmlAttributeData& a = doc->attrs[at];
    return {doc->name_of(a.name), doc->string(a.value)};
}

XmlNode::Attributes XmlNode::attributes() const {
    if (!*this || !is_element()) return {};
    const auto [begin, end] = records_of(*doc_, id_);
    return {doc_, begin, end};
}

std::optional<std::string_view> XmlNode::attribute(std::string_view name) const {
    for (const XmlAttribute a : attributes()) {
        if (a.name == name) return a.value;
    }
    return std::nullopt;
}

std::size_t XmlNode::start_tag_end() const {
    if (!*this || !is_element()) return 0;
    const std::string_view text = doc_->text;
    const XmlNodeData& d = data();
    const auto [begin, end] = records_of(*doc_, id_);
    // After the last value written in the tag only blanks and '/' come before its '>'.
    if (begin != end && doc_->attrs[end - 1].value.offset < text.size()) {
        const XmlSpan& last = doc_->attrs[end - 1].value;
        const std::size_t close = text.find('>', std::size_t{last.offset} + last.size + 1);
        return close < d.end ? close + 1 : d.end;
    }
    for (std::size_t pos = d.start + 1; pos < d.end; ++pos) {
        if (text[pos] == '>') return pos + 1;
        if (text[pos] == '"' || text[pos] == '\'') {
            pos = text.find(text[pos], pos + 1);
            if (pos >= d.end) break;
        }
    }
    return d.end;
}

std::string_view XmlNode::value() const {
    if (!*this) return {};
    const XmlNodeData& d = data();
    const auto [begin, end] = records_of(*doc_, id_);
    switch (d.kind()) {
        case XmlNodeKind::Text:
            return begin != end ? doc_->string(doc_->attrs[begin].value) : doc_->text.substr(d.start, d.end - d.start);
        case XmlNodeKind::Comment:
            return begin != end ? doc_->string(doc_->attrs[begin].value)
                                : doc_->text.substr(d.start + 4, d.end - d.start - 7);
        case XmlNodeKind::ProcessingInstruction:
            return begin != end ? doc_->string(doc_->attrs[begin].value) : std::string_view();
        default: return {};
    }
}

std::optional<std::string_view> XmlNode::text() const {
    if (!*this) return std::nullopt;
    if (is_text()) return value();
    const XmlNode c = first_child();
    if (is_element() && c.is_text()) return c.value();
    return std::nullopt;
}

std::uint32_t XmlNode::subtree_end() const { return *this ? doc_->subtree_end(id_) : kXmlNone; }

XmlNode XmlNode::parent() const { return *this ? XmlNode(doc_, data().parent) : XmlNode(); }

XmlNode XmlNode::first_child() const {
    if (!*this) return {};
    return XmlNode(doc_, doc_->with_children.test(id_) ? id_ + 1 : kXmlNone);
}

XmlNode XmlNode::next_sibling() const {
    if (!*this) return {};
    const std::uint32_t parent = data().parent;
    const std::uint32_t after = doc_->subtree_end(id_);
    if (parent == kXmlNone || after >= doc_->subtree_end(parent)) return {};
    return XmlNode(doc_, after);
}

namespace {

// The ancestor-or-self of `id` that is a child of `parent` (nodes are in document order, so the
// node just before a sibling or just before the end of a subtree lies below the one wanted).
std::uint32_t child_holding(const XmlDocument& doc, std::uint32_t id, std::uint32_t parent) {
    while (id != kXmlNone && doc.nodes[id].parent != parent) id = doc.nodes[id].parent;
    return id;
}

}  // namespace

XmlNode XmlNode::last_child() const {
    if (!*this || !doc_->with_children.test(id_)) return {};
    return XmlNode(doc_, child_holding(*doc_, doc_->subtree_end(id_) - 1, id_));
}

XmlNode XmlNode::prev_sibling() const {
    if (!*this) return {};
    const std::uint32_t parent = data().parent;
    if (parent == kXmlNone || id_ == parent + 1) return {};
    return XmlNode(doc_, child_holding(*doc_, id_ - 1, parent));
}

XmlNode XmlNode::first_child_element() const {
    XmlNode c = first_child();
    while (c && !c.is_element()) c = c.next_sibling();
    return c;
}

XmlNode XmlNode::last_child_element() const {
    XmlNode c = last_child();
    while (c && !c.is_element()) c = c.prev_sibling();
    return c;
}

XmlNode XmlNode::next_sibling_element() const {
    XmlNode c = next_sibling();
    while (c && !c.is_element()) c = c.next_sibling();
    return c;
}

XmlNode XmlNode::child(std::string_view name) const {
    for (XmlNode c = first_child_element(); c; c = c.next_sibling_element()) {
        if (c.name() == name) return c;
    }
    return {};
}

XmlNode::Range XmlNode::children() const { return {doc_, first_child().id(), kXmlNone, Range::Mode::Children}; }

XmlNode::Range XmlNode::child_elements() const {
    return {doc_, first_child_element().id(), kXmlNone, Range::Mode::Elements};
}

XmlNode::Range XmlNode::descendants() const {
    if (!*this) return {doc_, kXmlNone, kXmlNone, Range::Mode::Descendants};
    return {doc_, id_ + 1, doc_->subtree_end(id_), Range::Mode::Descendants};
}

XmlNode::Range::iterator& XmlNode::Range::iterator::operator++() {
    switch (mode) {
        case Mode::Descendants: ++id; break;
        case Mode::Children: id = XmlNode(doc, id).next_sibling().id(); break;
        case Mode::Elements: id = XmlNode(doc, id).next_sibling_element().id(); break;
    }
    return *this;
}

std::size_t XmlDocument::own_bytes() const {
    return nodes.capacity() * sizeof(XmlNodeData) + attrs.capacity() * sizeof(XmlAttributeData) +
           with_children.own_bytes() + with_records.own_bytes() +
           (subtree_ends.capacity() + record_begins.capacity()) * sizeof(std::uint32_t) +
           names.capacity() * sizeof(XmlSpan) + prefix_sizes.capacity() * sizeof(std::uint32_t) + decoded.capacity();
}

namespace {
thread_local XmlParseWatch* open_watch = nullptr;
}  // namespace

XmlParseWatch::XmlParseWatch(Seen seen) : outer_(open_watch), seen_(std::move(seen)) { open_watch = this; }

XmlParseWatch::~XmlParseWatch() { open_watch = outer_; }

void note_xml_parse(std::string_view text) {
    if (open_watch && open_watch->seen_) open_watch->seen_(text);
}

namespace {

// Upper bounds of what the tree of a text holds, from one pass over the text. A node other than
// a text starts with a '<' that no '/' follows; a text follows the '>' that ends the node before
// it, and there a '<' can only open CDATA, counted already; and texts are at most twice as many as
// the other nodes, one after each tag. A node has children only after a start tag's '>' that no
// end tag follows. An attribute needs a '=' and five bytes, and a node's value is kept apart only
// for a reference, a carriage return, CDATA or a processing instruction.
struct TreeBounds {
    std::size_t nodes = 0;
    std::size_t parents = 0;
    std::size_t records = 0;

    // The bytes the tree would hold at most, its text aside (names are read from the text).
    std::size_t bytes() const {
        return nodes * sizeof(XmlNodeData) + records * sizeof(XmlAttributeData) +
               (parents + std::min(records, nodes)) * sizeof(std::uint32_t) + nodes / 4;
    }
};

struct BoundCounts {
    std::size_t opens = 0;
    std::size_t after_close = 0;
    std::size_t open_tags = 0;
    std::size_t eqs = 0;
    std::size_t apart = 0;
};

// One byte's share of the counts, from it and its neighbours ('\0' past either end of the text).
inline void count_byte(BoundCounts& n, unsigned char before, unsigned char c, unsigned char next, unsigned char after) {
    n.opens += (c == '<') & (next != '/');
    n.after_close += (c == '>') & (next != '<');
    // A '>' that ends neither an empty element nor a start tag an end tag follows at once.
    n.open_tags += (c == '>') & (before != '/') & !((next == '<') & (after == '/'));
    n.eqs += c == '=';
    n.apart += (c == '&') | (c == '\r') | (c == '!') | (c == '?');
}

// The pass looks at every byte of a large text with no branch, so the compiler may count many at
// once. A fuzzer learns nothing from its compares but would pay a call for each: they are left out
// of its coverage.
#if defined(__clang__)
#define VRN_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#else
#define VRN_NO_COVERAGE
#endif

VRN_NO_COVERAGE TreeBounds tree_bounds(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    BoundCounts n;
    if (size >= 2) count_byte(n, 0, p[0], p[1], size > 2 ? p[2] : 0);
    for (std::size_t i = 1; i + 2 < size; ++i) count_byte(n, p[i - 1], p[i], p[i + 1], p[i + 2]);
    if (size >= 3) count_byte(n, p[size - 3], p[size - 2], p[size - 1], 0);
    TreeBounds bounds;
    bounds.nodes = n.opens + std::min(n.after_close, 2 * n.opens) + 1;
    bounds.parents = std::min(n.open_tags, n.opens);
    bounds.records = std::min(n.eqs, size / 5) + std::min(n.apart, bounds.nodes);
    return bounds;
}

// The arrays of a large file are reserved from its bounds, so they are never copied to grow, nor
// much larger than what they hold; a bound too small only lets them grow.
void reserve_tree(Builder& b, const TreeBounds& bounds) {
    const std::size_t nodes = std::min<std::size_t>({bounds.nodes, kXmlNone, b.tree_budget / sizeof(XmlNodeData)});
    try {
        b.doc.nodes.reserve(nodes);
        b.doc.with_children.reserve(nodes);
        b.doc.with_records.reserve(nodes);
        b.doc.subtree_ends.reserve(std::min(bounds.parents, nodes));
        b.doc.attrs.reserve(std::min(bounds.records, b.tree_budget / sizeof(XmlAttributeData)));
        b.doc.record_begins.reserve(std::min(bounds.records, nodes));
        b.open.reserve(64);
    } catch (const std::bad_alloc&) {
        // Growing as they fill will do.
    }
}

// A text whose tree could not be held beside it within the budget of large decodes is refused
// before the parse holds anything: with its size and what to do.
std::optional<CoreError> beyond_memory_budget(std::string_view text, const TreeBounds& bounds, std::string_view name) {
    const std::uint64_t need = std::uint64_t{text.size()} + bounds.bytes();
    if (need <= kDecodeBudgetBytes) return std::nullopt;
    return CoreError::xml(fmt::format(xml_texts.beyond_budget, name, bytes_text(text.size()), bytes_text(need),
                                      bytes_text(kDecodeBudgetBytes)));
}

// Parses the text the document holds already.
Result<XmlDocument> parse_held(XmlDocument held, std::string_view name) {
    const std::string_view text = held.text;
    note_xml_parse(text);
    if (text.size() >= kMaxText) {
        return fail(CoreError::xml(fmt::format(xml_texts.failed, name, xml_texts.too_large, 1, 1)));
    }
    const TreeBounds bounds = tree_bounds(text);
    if (auto refusal = beyond_memory_budget(text, bounds, name)) return fail(std::move(*refusal));
    // The text is UTF-8 already: forcing the encoding keeps a declared one from re-decoding it.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return fail(CoreError::xml(fmt::format(xml_texts.no_parser, name, out_of_memory_text)));

    Builder b;
    b.parser = parser.get();
    b.doc = std::move(held);
    b.tree_budget = kTreeBytesPerTextByte * text.size() + kTreeRoom;
    reserve_tree(b, bounds);

    XML_SetUserData(b.parser, &b);
    XML_SetElementHandler(b.parser, on_start, on_end);
    XML_SetCharacterDataHandler(b.parser, on_chars);
    XML_SetCdataSectionHandler(b.parser, on_cdata_edge, on_cdata_edge);
    XML_SetCommentHandler(b.parser, on_comment);
    XML_SetProcessingInstructionHandler(b.parser, on_pi);
    // No external DTD or parameter entity is ever read; with no external entity handler an
    // external general entity is skipped, not loaded. Entity amplification limits stay at
    // expat's defaults.
    XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    if (xml_feed_whole_text(b.parser, text) != XML_STATUS_OK) {
        const std::string what = b.failure.empty() ? XML_ErrorString(XML_GetErrorCode(b.parser)) : b.failure;
        return fail(CoreError::xml(fmt::format(xml_texts.failed, name, what, XML_GetCurrentLineNumber(b.parser),
                                               XML_GetCurrentColumnNumber(b.parser) + 1)));
    }
    return std::move(b.doc);
}

}  // namespace

Result<XmlDocument> parse_xml(std::string_view text, std::string_view name) {
    return parse_shared_xml(std::make_shared<const std::string>(text), name);
}

Result<XmlDocument> parse_shared_xml(std::shared_ptr<const std::string> text, std::string_view name) {
    XmlDocument held;
    held.text = *text;
    held.text_owner = std::move(text);
    return parse_held(std::move(held), name);
}

namespace {

// The syntax check counts the levels open, so that a text the reader refuses for its depth does
// not pass, nor make expat hold a record for each of its levels.
struct DepthWatch {
    XML_Parser parser = nullptr;
    std::size_t depth = 0;
    bool too_deep = false;
};

void XMLCALL on_depth_start(void* ud, const XML_Char*, const XML_Char**) {
    auto* w = static_cast<DepthWatch*>(ud);
    if (++w->depth <= kMaxDepth || w->too_deep) return;
    w->too_deep = true;
    XML_StopParser(w->parser, XML_FALSE);
}

void XMLCALL on_depth_end(void* ud, const XML_Char*) { --static_cast<DepthWatch*>(ud)->depth; }

}  // namespace

std::optional<XmlSyntaxError> xml_syntax_error(std::string_view text) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return XmlSyntaxError{1, 1, std::string(out_of_memory_text)};
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    DepthWatch watch{parser.get()};
    XML_SetUserData(parser.get(), &watch);
    XML_SetElementHandler(parser.get(), on_depth_start, on_depth_end);

    if (xml_feed_whole_text(parser.get(), text) == XML_STATUS_OK) return std::nullopt;
    return XmlSyntaxError{static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser.get())),
                          static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(parser.get()) + 1),
                          watch.too_deep ? std::string(xml_texts.too_deep)
                                         : std::string(XML_ErrorString(XML_GetErrorCode(parser.get())))};
}

Result<XmlDocument> parse_xml_checked(std::string_view text, const std::filesystem::path& path) {
    return parse_xml(text, path_display(path));
}

}  // namespace vrn
