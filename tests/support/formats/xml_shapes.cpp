/*
 * Generates XML documents of a requested size by repeating one piece between a fixed root start
 * and end tag. xml_shape_count turns the bytes into a number of pieces through piece_size, and
 * make_xml_shape writes exactly that number, so a test can ask for the count it should find.
 * piece_size and the writing switch must therefore agree on each piece's length. Names come from a
 * counter, with nothing random, which keeps the text repeatable.
 */
#include "support/formats/xml_shapes.hpp"

namespace vrn::test {

namespace {

// Twelve bytes, alike in the first, the last and those at a third and a half of the length; the
// counter's eight digits fill the others, so 10^8 names differ.
constexpr std::size_t kNameSize = 12;

void append_alike_name(std::string& out, std::size_t counter) {
    char name[kNameSize] = {'n', '0', '0', '0', 'x', '0', 'x', '0', '0', '0', '0', 'n'};
    // Lowest digit first, from the right, stepping over the fixed bytes: counter 12345 gives
    // n000x1x2345n.
    constexpr std::size_t kDigitAt[] = {10, 9, 8, 7, 5, 3, 2, 1};
    for (const std::size_t at : kDigitAt) {
        name[at] = static_cast<char>('0' + counter % 10);
        // Whatever is left after eight digits is dropped, so counter 10^8 would repeat the name of
        // 0. For attributes that would be a duplicate, which well-formed XML forbids.
        counter /= 10;
    }
    out.append(name, kNameSize);
}

constexpr std::string_view kOpen = "<r>";
constexpr std::string_view kClose = "</r>";
constexpr std::size_t kFrame = kOpen.size() + kClose.size();

// Bytes each repeated piece of a shape takes.
std::size_t piece_size(XmlShape shape) {
    switch (shape) {
        case XmlShape::SharedNameBytes: return kNameSize + 3;        // <name/>
        case XmlShape::ManyAttributes: return kNameSize + 4;         // ' name=""'
        case XmlShape::DeepNesting: return kXmlShapeTowerDepth * 7;  // <a>...</a>
        case XmlShape::ManySmallElements: return 4;                  // <e/>
        case XmlShape::ElementsOnLines: return 5;                    // <e/> and a line break
        // The large shapes repeat a single character, so their count is a number of characters.
        default: return 1;
    }
}

std::string tower() {
    std::string out;
    for (std::size_t i = 0; i < kXmlShapeTowerDepth; ++i) out += "<a>";
    for (std::size_t i = 0; i < kXmlShapeTowerDepth; ++i) out += "</a>";
    return out;
}

}  // namespace

std::string_view xml_shape_name(XmlShape shape) {
    switch (shape) {
        case XmlShape::LargeAttribute: return "large_attribute";
        case XmlShape::LargeComment: return "large_comment";
        case XmlShape::SharedNameBytes: return "names_sharing_bytes";
        case XmlShape::ManyAttributes: return "many_attributes";
        case XmlShape::DeepNesting: return "deep_nesting";
        case XmlShape::ManySmallElements: return "many_small_elements";
        case XmlShape::LargeText: return "large_text";
        case XmlShape::ElementsOnLines: return "elements_on_lines";
    }
    return "";
}

std::size_t xml_shape_count(XmlShape shape, std::size_t bytes) {
    // The 16 bytes cover the fixed characters around the pieces, at most 9 (the attribute shape).
    // Up to 23 bytes the room is set to 1, which keeps the unsigned subtraction from wrapping and
    // still yields one piece.
    const std::size_t room = bytes > kFrame + 16 ? bytes - kFrame - 16 : 1;
    // Rounds up. For 100 bytes of small elements the room is 77, so (77 + 3) / 4 = 20 elements.
    return (room + piece_size(shape) - 1) / piece_size(shape);
}

std::string make_xml_shape(XmlShape shape, std::size_t bytes) {
    const std::size_t count = xml_shape_count(shape, bytes);
    std::string out;
    // Large enough for the pieces, the root tags and the fixed characters, so appending does not
    // reallocate.
    out.reserve(count * piece_size(shape) + kFrame + 16);
    out += kOpen;
    switch (shape) {
        case XmlShape::LargeAttribute: out += "<e a=\"" + std::string(count, 'v') + "\"/>"; break;
        case XmlShape::LargeComment: out += "<!--" + std::string(count, 'c') + "-->"; break;
        case XmlShape::SharedNameBytes:
            for (std::size_t i = 0; i < count; ++i) {
                out += '<';
                append_alike_name(out, i);
                out += "/>";
            }
            break;
        case XmlShape::ManyAttributes:
            out += "<e";
            for (std::size_t i = 0; i < count; ++i) {
                out += ' ';
                append_alike_name(out, i);
                out += "=\"\"";
            }
            out += "/>";
            break;
        case XmlShape::DeepNesting: {
            const std::string one = tower();
            // Towers stand side by side below the root, so a larger size adds towers while the
            // depth stays the same.
            for (std::size_t i = 0; i < count; ++i) out += one;
            break;
        }
        case XmlShape::ManySmallElements:
            for (std::size_t i = 0; i < count; ++i) out += "<e/>";
            break;
        case XmlShape::LargeText: out += std::string(count, 't'); break;
        case XmlShape::ElementsOnLines:
            for (std::size_t i = 0; i < count; ++i) out += "<e/>\n";
            break;
    }
    out += kClose;
    return out;
}

}  // namespace vrn::test
