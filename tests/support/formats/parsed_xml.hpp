#pragma once
// A test's XML text as a parsed document.

#include <string_view>

#include "core/formats/xml/xml.hpp"

namespace vrn::test {

// The parsed document; the test fails, and the document is empty, when the text does not parse.
XmlDocument parsed_xml(std::string_view text);

}  // namespace vrn::test
