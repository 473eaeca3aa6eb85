#include <gtest/gtest.h>

#include <string>

#include "core/base/percent.hpp"

using namespace vrn;

// A field name goes into a header: whatever bytes it holds, the encoded text is plain ASCII
// without a line break, and it decodes back to the same bytes.
TEST(PercentTest, EncodedTextIsHeaderSafeAndDecodesBack) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"map:0/width", "map:0/width"},
        {"a b", "a%20b"},
        {"x\r\nSet-Cookie: y", "x%0D%0ASet-Cookie:%20y"},
        {"100%", "100%25"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
        {std::string("nul\0in", 6), "nul%00in"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string encoded = percent_encoded(c.text);
        EXPECT_EQ(encoded, c.encoded) << c.encoded;
        EXPECT_EQ(percent_decoded(encoded, false), c.text) << c.encoded;
    }
}
