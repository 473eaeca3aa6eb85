#pragma once
// Text-preserving XML edits. Elements are located through the parsed tree (core/xml) and
// changed by rewriting only the bytes that must change, so comments, attribute order, quoting,
// indentation and line endings of the game's files survive every edit.
//
// Every offset is a byte offset into the UTF-8 text the tree was parsed from and lies on a
// character boundary. "White space" means Unicode White_Space unless spaces and tabs are named.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// One step of an element path: an element name and an optional attribute filter
// (attribute name, value). The first step of a path names a child of the root element.
struct Step {
    std::string tag;
    std::optional<std::pair<std::string, std::string>> attr;

    Step() = default;
    explicit Step(std::string tag_name) : tag(std::move(tag_name)) {}
    Step(std::string tag_name, std::string attr_name, std::string attr_value)
        : tag(std::move(tag_name)), attr(std::pair{std::move(attr_name), std::move(attr_value)}) {}

    bool operator==(const Step&) const = default;
};

// Printable form, e.g. Step { tag: "fillType", attr: ("name", "WHEAT") }; equal steps give equal
// text and different steps different text (quotes and backslashes are escaped).
std::string step_text(const Step& step);

// Where one element lies in the text.
struct ElementSpan {
    std::size_t start = 0;                  // its '<'
    std::size_t end = 0;                    // just after its end tag or "/>"
    std::string tag;                        // the name as written in the start tag, prefix included
    std::optional<std::size_t> last_child;  // '<' of its last child element
};

struct PathMatch {
    XmlNode element;        // deepest element reached (the root when nothing matched)
    std::size_t count = 0;  // number of leading steps that matched
};

// Follows the path from the root element, taking at each level the first child element whose
// local name equals the step's tag and, with a filter, whose attribute value (trimmed) equals
// the filter value ignoring ASCII case. No backtracking into later siblings.
PathMatch find_path(const XmlDocument& doc, const std::vector<Step>& path);

// The span of a parsed element. The tag is the element's qualified name, which the reader keeps
// exactly as written in the start tag, so no text is needed.
ElementSpan element_span(const XmlNode& element);

// Offset of the '>' ending the start tag that begins at `offset`; '>' inside single- or
// double-quoted values is skipped. The text's last offset when there is none.
std::size_t start_tag_end(std::string_view text, std::size_t offset);

// The run of spaces and tabs starting the line that holds `offset` (a piece of `text`).
std::string_view line_indent(std::string_view text, std::size_t offset);

// ---- Edits -------------------------------------------------------------------------------
//
// Attribute values written in double or single quotes are both recognised; a value replaced in
// single quotes keeps its apostrophes (an apostrophe inside it is written as &apos;). An
// attribute is matched only outside the quoted values of other attributes, and an existing
// attribute is always replaced, never written a second time.

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;"; apostrophes stay.
std::string escape_attr(std::string_view text);
// A value written between `quote`s (a double quote or an apostrophe): "&", "<" and ">" escaped as
// escape_attr does, the quote in use as "&quot;" or "&apos;" (the other one stays), and the line
// feed, carriage return and tab as "&#10;", "&#13;" and "&#9;", which a reader would otherwise turn
// into blanks.
std::string escape_attr_value(std::string_view text, char quote = '"');

// Sets the attribute in the start tag at `offset` to `value` (plain text, escaped here):
// replaces the value in place, or adds ` name="value"` after the last attribute (before "/>" of
// a self-closing tag).
std::string set_attribute(std::string_view text, std::size_t offset, std::string_view name, std::string_view value);

struct AttrEdit {
    std::size_t offset = 0;  // '<' of a start tag
    std::string value;       // plain text
};

// set_attribute for many start tags in one pass. Edits are taken in offset order (stable); of
// several edits at one offset only the first listed applies, and an edit that falls inside a
// start tag already edited is dropped.
std::string set_attribute_many(std::string_view text, std::span<const AttrEdit> edits, std::string_view name);

// Removes the attribute (with the white space before it) from the start tag at `offset`; an
// unchanged copy when the tag has none.
std::string remove_attribute(std::string_view text, std::size_t offset, std::string_view name);

// Adds `child` as the parent's last child on lines of its own, indented like the parent's last
// child element (when that child begins its line) or one unit deeper than the parent (a tab when
// the parent's indentation holds one, else four spaces), in the text's line-ending style. The
// child's first line is taken to begin at its element (as one cut out of another file); its later
// lines keep their depth below it, one level per step of their own indentation, written in the
// file's unit (what the last child adds to the parent's indentation). A self-closing parent is
// opened.
std::string insert_child(std::string_view text, const ElementSpan& parent, std::string_view child);
// insert_child with the element's span and the child trimmed of white space.
std::string insert_child_node(std::string_view text, const XmlNode& element, std::string_view child);

// Parses the text (as "xml"), follows the path as far as it exists, wraps the fragment in the
// missing levels (four spaces per level; a filter becomes an attribute of the new element) and
// inserts it under the deepest element found. A text that does not parse gives the reader's
// error and no text.
Result<std::string> insert_at_path(std::string_view text, const std::vector<Step>& path, std::string_view fragment);

// Removes [start, end); when only white space stands around it on its line(s), the whole
// line(s) go with the line break.
std::string remove_span(std::string_view text, std::size_t start, std::size_t end);

// Strips the common indentation of the fragment's lines, puts `indent` before each non-blank line
// (the first line loses all its leading white space) and joins them with `line_ending`.
std::string reindent(std::string_view fragment, std::string_view indent, std::string_view line_ending);

// ---- Token lists ---------------------------------------------------------------------------
//
// A token list is text split at runs of white space; tokens compare ignoring ASCII case only.
// The list of an element lies in the named attribute of its start tag, or, without an attribute
// name, in the element's text (after its start tag up to its last "</").

bool list_has_token(std::string_view list, std::string_view token);

// Appends the token to the list; none when the list already holds it or does not exist (an
// absent attribute is not created). A self-closing element gets the token as its text and an
// end tag named `element_name`.
std::optional<std::string> add_list_token(std::string_view text, std::size_t element_start, std::size_t element_end,
                                          std::string_view element_name, std::optional<std::string_view> attr_name,
                                          std::string_view token);

struct TokenRemoval {
    std::string text;
    bool list_empty = false;  // the list holds nothing but white space now
};

// Removes every occurrence of the token from the list; none when nothing changes.
std::optional<TokenRemoval> remove_list_token(std::string_view text, std::size_t element_start, std::size_t element_end,
                                              std::optional<std::string_view> attr_name, std::string_view token);

}  // namespace vrn
