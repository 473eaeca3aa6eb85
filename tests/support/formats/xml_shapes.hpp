#pragma once
// Documents of the shapes that make an XML reader slow or large for its size, for the reader's
// tests and benchmarks.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vrn::test {

enum class XmlShape {
    LargeAttribute,     // one attribute value filling the text
    LargeComment,       // one comment filling the text
    SharedNameBytes,    // distinct element names that agree on their length and all but a few bytes
    ManyAttributes,     // one element holding every attribute, their names alike in the same way
    DeepNesting,        // towers of elements kXmlShapeTowerDepth levels deep, one after another
    ManySmallElements,  // empty elements "<e/>" and nothing else
    LargeText,          // one text filling the text
    ElementsOnLines,    // "<e/>" with a line break after each: the most nodes a byte can hold
};

inline constexpr std::array<XmlShape, 8> kXmlShapes = {
    XmlShape::LargeAttribute, XmlShape::LargeComment,      XmlShape::SharedNameBytes, XmlShape::ManyAttributes,
    XmlShape::DeepNesting,    XmlShape::ManySmallElements, XmlShape::LargeText,       XmlShape::ElementsOnLines,
};

inline constexpr std::size_t kXmlShapeTowerDepth = 1000;

std::string_view xml_shape_name(XmlShape shape);

// A well-formed document of that shape of about `bytes` bytes (at most one repeated piece more).
// Its root is <r>; the same shape and size always give the same text.
std::string make_xml_shape(XmlShape shape, std::size_t bytes);

// How many names, attributes or elements a shape of that size holds: what the reader must find.
std::size_t xml_shape_count(XmlShape shape, std::size_t bytes);

}  // namespace vrn::test
