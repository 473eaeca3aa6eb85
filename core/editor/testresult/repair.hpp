#pragma once
// Two text-to-text passes that let a damaged TestRunner result be read: tag names that are no XML
// names are rewritten before the first parse, and a text that still does not parse is rebuilt as
// well-formed XML, keeping everything that can be made sense of (stray "<" and "&" escaped,
// unclosed elements closed, end tags paired loosely with the elements they close).

#include <string>
#include <string_view>

namespace vrn {

// The text with every tag name that is not a valid XML name rewritten (1stTest -> _1stTest).
std::string fix_tag_names(std::string_view text);
// False only when fix_tag_names would leave the text as it is: a scan by hand, much quicker than
// the pattern, which runs only where a name is no XML name or has bytes past ASCII.
bool may_have_tag_names_to_fix(std::string_view text);
// The text rebuilt as well-formed XML.
std::string repair_result_xml(std::string_view text);

// The ASCII letters and digits of a tag name, lower-cased: end tags close elements by it.
std::string tag_match_key(std::string_view raw_name);
// The name with only ASCII letters, digits, "_", "-" and "." kept, and "_" in front when it would
// not start with "_" or a letter.
std::string xml_safe_name(std::string_view raw_name);
// Whether an entity or character reference starts at the "&" at `at`.
bool is_entity_reference(std::string_view text, std::size_t at);

enum class QuoteEscape { None, DoubleQuote };
// The text as XML character data: "<" and stray "&" escaped, characters XML does not allow
// removed; with DoubleQuote also '"', for an attribute value.
std::string escape_xml_text(std::string_view text, QuoteEscape quote);

}  // namespace vrn
