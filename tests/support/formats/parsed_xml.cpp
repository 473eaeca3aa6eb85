/*
 * Parses test XML; a failure is reported without ending the test, which goes on with an empty
 * document.
 */
#include "support/formats/parsed_xml.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace vrn::test {

XmlDocument parsed_xml(std::string_view text) {
    auto doc = parse_xml(text, "test");
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : XmlDocument();
}

}  // namespace vrn::test
