#include <gtest/gtest.h>

#include "core/base/error.hpp"

using namespace vrn;

TEST(CoreErrorTest, MessageForms) {
    struct Case {
        CoreError error;
        std::string expected;
    };
    const Case cases[] = {
        {CoreError::gdm("bad header"), "GDM: bad header"},
        {CoreError::gdm(""), "GDM: "},
        {CoreError::msg(""), ""},
        {CoreError::msg("Set the GIANTS Editor location in Settings first."),
         "Set the GIANTS Editor location in Settings first."},
        {CoreError::xml("map.xml: unclosed token at line 1, column 2"),
         "XML: map.xml: unclosed token at line 1, column 2"},
        {io_error("C:\\maps\\x.xml", std::error_code(2, std::system_category())),
         "C:\\maps\\x.xml: No such file or directory (os error 2)"},
        {io_error("", std::error_code(13, std::system_category())), ": Permission denied (os error 13)"},
        {io_error("a.zip", std::string("unexpected end of file")), "a.zip: unexpected end of file"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

TEST(CoreErrorTest, IoPathWithInvalidBytesShowsReplacementButKeepsPath) {
    const std::filesystem::path p(std::string("bad\xFFname.xml"));
    const CoreError e = io_error(p, std::error_code(2, std::system_category()));
    EXPECT_EQ(e.text, "bad\xEF\xBF\xBDname.xml");
    EXPECT_EQ(p.native(), std::string("bad\xFFname.xml"));
}
