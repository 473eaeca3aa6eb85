#include "core/formats/xml.hpp"
#include "core/formats/xmlwatch.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

namespace vrn {

namespace {

// What this module says to the user (CoreError::xml puts "XML: " before each).
constexpr struct {
    std::string_view no_parser = "{}: {}";
    std::string_view failed = "{}: {} at line {}, column {}";
    std::string_view too_many_nodes = "too many nodes";
    std::string_view entity_element = "element inside an entity reference";
} xml_texts;

// Names and values are copied into large blocks so a 50 MB file costs a few dozen allocations.
constexpr std::size_t kPoolBlock = std::size_t{1} << 20;
// Strings at least this long get a block of their own instead of wasting the rest of one.
constexpr std::size_t kPoolLarge = kPoolBlock / 4;

// Stand-in for the data of an empty handle: a kind that is neither element nor text, no links.
const XmlNodeData kNoNode = [] {
    XmlNodeData d;
    d.kind = static_cast<XmlNodeKind>(0xFF);
    return d;
}();

struct Builder {
    XML_Parser parser = nullptr;
    std::string_view source;  // the whole text, which the offsets count
    XmlDocument doc;
    std::vector<std::uint32_t> open;  // element ids from the root down to the current one

    char* block = nullptr;
    std::size_t block_left = 0;

    // Character data is gathered here until the next markup event ends the text node.
    std::string text;
    bool text_pending = false;
    std::uint64_t text_start = 0;
    std::uint64_t text_end = 0;

    std::string failure;  // our own reason to stop (out of memory, too many nodes)

    std::string_view store(const char* s, std::size_t n) {
        if (n == 0) return {};
        if (n >= kPoolLarge) {
            auto big = std::make_unique_for_overwrite<char[]>(n);
            std::memcpy(big.get(), s, n);
            const char* p = big.get();
            doc.pool.push_back(std::move(big));  // the current block stays the one being filled
            return {p, n};
        }
        if (n > block_left) {
            doc.pool.push_back(std::make_unique_for_overwrite<char[]>(kPoolBlock));
            block = doc.pool.back().get();
            block_left = kPoolBlock;
        }
        std::memcpy(block, s, n);
        std::string_view v(block, n);
        block += n;
        block_left -= n;
        return v;
    }

    // Element and attribute names repeat endlessly in a scene file; a small cache keeps one
    // copy of each recent name instead of one per occurrence.
    std::array<std::string_view, 512> names{};

    std::string_view store_name(const char* s) {
        const std::size_t n = std::strlen(s);
        if (n == 0) return {};
        const std::size_t slot =
            (n * 131 + static_cast<unsigned char>(s[0]) * 31 + static_cast<unsigned char>(s[n - 1]) * 7 +
             static_cast<unsigned char>(s[n / 2])) %
            names.size();
        std::string_view& cached = names[slot];
        if (cached.size() == n && std::memcmp(cached.data(), s, n) == 0) return cached;
        cached = store(s, n);
        return cached;
    }

    std::uint64_t event_start() const {
        return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser));
    }
    std::uint64_t event_end() const {
        return event_start() + static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
    }

    // Appends a node under the current element; the caller fills in the rest.
    std::uint32_t add_node(XmlNodeKind kind) {
        if (doc.nodes.size() >= kXmlNone) throw std::length_error(std::string(xml_texts.too_many_nodes));
        const auto id = static_cast<std::uint32_t>(doc.nodes.size());
        XmlNodeData& n = doc.nodes.emplace_back();
        n.kind = kind;
        n.subtree_end = id + 1;
        if (!open.empty()) {
            const std::uint32_t pid = open.back();
            n.parent = pid;
            XmlNodeData& p = doc.nodes[pid];
            if (p.last_child == kXmlNone) {
                p.first_child = id;
            } else {
                doc.nodes[p.last_child].next_sibling = id;
                n.prev_sibling = p.last_child;
            }
            p.last_child = id;
        }
        return id;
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
        n.start = text_start;
        n.end = std::max(text_start, text_end);
        n.text = store(text.data(), text.size());
        text_end = 0;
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
    } catch (const std::length_error&) {
        b->stop(xml_texts.too_many_nodes);
    }
}

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(ud);
    // An element that an entity reference expands to has no start tag of its own in the text:
    // its range would be the reference's, and an edit made there would break the file.
    const std::uint64_t at = b->event_start();
    if (at >= b->source.size() || b->source[at] != '<') return b->stop(xml_texts.entity_element);
    guarded(b, [&] {
        b->flush_text();
        const std::uint32_t id = b->add_node(XmlNodeKind::Element);
        const auto attr_begin = static_cast<std::uint32_t>(b->doc.attrs.size());
        for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
            b->doc.attrs.push_back({b->store_name(a[0]), b->store(a[1], std::strlen(a[1]))});
        }
        XmlNodeData& n = b->doc.nodes[id];
        n.qname = b->store_name(name);
        n.attr_begin = attr_begin;
        n.attr_count = static_cast<std::uint32_t>(b->doc.attrs.size()) - attr_begin;
        n.start = b->event_start();
        n.start_tag_end = b->event_end();
        n.end = n.start_tag_end;
        if (b->open.empty()) b->doc.root_id = id;
        b->open.push_back(id);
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
        if (XML_GetCurrentByteCount(b->parser) > 0) n.end = b->event_end();
        n.subtree_end = static_cast<std::uint32_t>(b->doc.nodes.size());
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
        n.start = b->event_start();
        n.end = b->event_end();
        n.text = b->store(data, std::strlen(data));
    });
}

void XMLCALL on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
    auto* b = static_cast<Builder*>(ud);
    if (b->open.empty()) return;
    guarded(b, [&] {
        b->flush_text();
        const std::uint32_t id = b->add_node(XmlNodeKind::ProcessingInstruction);
        XmlNodeData& n = b->doc.nodes[id];
        n.start = b->event_start();
        n.end = b->event_end();
        n.qname = b->store_name(target);
        n.text = b->store(data, std::strlen(data));
    });
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// expat takes an int length: a text beyond that goes in pieces; offsets keep counting.
XML_Status xml_feed_whole_text(XML_Parser parser, std::string_view text) {
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    std::size_t pos = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t n = std::min(kChunk, text.size() - pos);
        const bool last = pos + n == text.size();
        status = XML_Parse(parser, text.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        pos += n;
    } while (status == XML_STATUS_OK && pos < text.size());
    return status;
}

}  // namespace

const XmlNodeData& XmlNode::data() const {
    if (!*this) return kNoNode;
    return doc_->nodes[id_];
}

std::string_view XmlNode::name() const {
    const std::string_view q = data().qname;
    const auto colon = q.rfind(':');
    return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

std::span<const XmlAttribute> XmlNode::attributes() const {
    if (!*this) return {};
    const XmlNodeData& d = data();
    return std::span<const XmlAttribute>(doc_->attrs).subspan(d.attr_begin, d.attr_count);
}

std::optional<std::string_view> XmlNode::attribute(std::string_view name) const {
    for (const XmlAttribute& a : attributes()) {
        if (a.name == name) return a.value;
    }
    return std::nullopt;
}

std::optional<std::string_view> XmlNode::text() const {
    if (!*this) return std::nullopt;
    const XmlNodeData& d = data();
    if (d.kind == XmlNodeKind::Text) return d.text;
    if (d.kind == XmlNodeKind::Element && d.first_child != kXmlNone) {
        const XmlNodeData& c = doc_->nodes[d.first_child];
        if (c.kind == XmlNodeKind::Text) return c.text;
    }
    return std::nullopt;
}

XmlNode XmlNode::parent() const { return *this ? XmlNode(doc_, data().parent) : XmlNode(); }
XmlNode XmlNode::first_child() const { return *this ? XmlNode(doc_, data().first_child) : XmlNode(); }
XmlNode XmlNode::last_child() const { return *this ? XmlNode(doc_, data().last_child) : XmlNode(); }
XmlNode XmlNode::next_sibling() const { return *this ? XmlNode(doc_, data().next_sibling) : XmlNode(); }
XmlNode XmlNode::prev_sibling() const { return *this ? XmlNode(doc_, data().prev_sibling) : XmlNode(); }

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

XmlNode::Range XmlNode::children() const {
    return {doc_, first_child().id(), kXmlNone, Range::Mode::Children};
}

XmlNode::Range XmlNode::child_elements() const {
    return {doc_, first_child_element().id(), kXmlNone, Range::Mode::Elements};
}

XmlNode::Range XmlNode::descendants() const {
    if (!*this) return {doc_, kXmlNone, kXmlNone, Range::Mode::Descendants};
    return {doc_, id_ + 1, data().subtree_end, Range::Mode::Descendants};
}

XmlNode::Range::iterator& XmlNode::Range::iterator::operator++() {
    switch (mode) {
        case Mode::Descendants: ++id; break;
        case Mode::Children: id = doc->nodes[id].next_sibling; break;
        case Mode::Elements: id = XmlNode(doc, id).next_sibling_element().id(); break;
    }
    return *this;
}

namespace {
thread_local XmlParseWatch* open_watch = nullptr;
}  // namespace

XmlParseWatch::XmlParseWatch(Seen seen) : outer_(open_watch), seen_(std::move(seen)) { open_watch = this; }

XmlParseWatch::~XmlParseWatch() { open_watch = outer_; }

void note_xml_parse(std::string_view text) {
    if (open_watch && open_watch->seen_) open_watch->seen_(text);
}

Result<XmlDocument> parse_xml(std::string_view text, std::string_view name) {
    note_xml_parse(text);
    // The text is UTF-8 already: forcing the encoding keeps a declared one from re-decoding it.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return fail(CoreError::xml(fmt::format(xml_texts.no_parser, name, out_of_memory_text)));

    Builder b;
    b.parser = parser.get();
    b.source = text;
    {
        // Upper bounds from one pass over the text: every node but a text needs a '<', texts
        // lie between them, every attribute needs a '='. Reserved pages that are never
        // touched cost nothing, while growing would copy the arrays of a large file.
        std::size_t lts = 0;
        std::size_t eqs = 0;
        for (const char c : text) {
            lts += c == '<';
            eqs += c == '=';
        }
        b.doc.nodes.reserve(std::min<std::size_t>(2 * lts + 1, kXmlNone));
        b.doc.attrs.reserve(eqs);
        b.open.reserve(64);
    }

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
        const std::string what =
            b.failure.empty() ? XML_ErrorString(XML_GetErrorCode(b.parser)) : b.failure;
        return fail(CoreError::xml(fmt::format(xml_texts.failed, name, what,
                                               XML_GetCurrentLineNumber(b.parser),
                                               XML_GetCurrentColumnNumber(b.parser) + 1)));
    }
    return std::move(b.doc);
}

std::optional<XmlSyntaxError> xml_syntax_error(std::string_view text) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return XmlSyntaxError{1, 1, std::string(out_of_memory_text)};
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    if (xml_feed_whole_text(parser.get(), text) == XML_STATUS_OK) return std::nullopt;
    return XmlSyntaxError{static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser.get())),
                          static_cast<std::uint32_t>(XML_GetCurrentColumnNumber(parser.get()) + 1),
                          XML_ErrorString(XML_GetErrorCode(parser.get()))};
}

Result<XmlDocument> parse_xml_checked(std::string_view text, const std::filesystem::path& path) {
    return parse_xml(text, path_display(path));
}

}  // namespace vrn
