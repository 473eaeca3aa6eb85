#pragma once
// Helpers the parts of the schema check share: namespace lookups on the element tree, which
// the XML reader leaves to its callers, and a few text rules.

#include <optional>
#include <string>
#include <string_view>

#include "core/formats/xml/xml.hpp"

namespace vrn::xsd {

// Names the game reads on a map's root element outside its schemas.
inline constexpr std::string_view kAlwaysKnown[] = {"precisionFarming", "i3dMappings", "requiredDLC"};

// The text before the first ":" of a qualified name; empty when there is none.
std::string_view name_prefix(std::string_view qname);
// The text after the last ":" (the whole name when there is none).
std::string_view local_part(std::string_view qname);

// The namespace bound to `prefix` in scope at the element (an empty prefix asks for the default
// namespace); none when nothing binds it.
std::optional<std::string_view> namespace_of_prefix(const XmlNode& element, std::string_view prefix);
bool prefix_is_xsd(const XmlNode& element, std::string_view prefix);
// An element in the XML Schema namespace with that local name.
bool is_xs_element(const XmlNode& node, std::string_view local);
// Whether the element belongs to a namespace, through a prefix or a default namespace in scope.
bool element_in_namespace(const XmlNode& element);

// The name without its last extension; a name whose only "." is its first character is its own
// stem. Folders before the name are dropped.
std::string file_stem_of(std::string_view path);

}  // namespace vrn::xsd
