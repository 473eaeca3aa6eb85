#include <gtest/gtest.h>

#include "core/base/unicode.hpp"

using namespace vrn;

TEST(UnicodeTest, LossyDecodingReplacesEachInvalidSequence) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        // A truncated three-byte sequence is one replacement, not two.
        {"x\xE2\x82", "x\xEF\xBF\xBD"},
        // Surrogates encoded in UTF-8 are invalid.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

// ASCII is skipped a word at a time: a bad or good sequence is found wherever it falls in one, and
// a sequence cut off by the end is bad however much ASCII comes before it.
TEST(UnicodeTest, SequencesAreFoundAtEveryPlaceInALongAsciiRun) {
    for (std::size_t at = 0; at <= 17; ++at) {
        const std::string ascii(at, 'a');
        EXPECT_FALSE(is_valid_utf8(ascii + "\xFF" + ascii)) << at;
        EXPECT_TRUE(is_valid_utf8(ascii + "\xC3\xA9" + ascii)) << at;
        EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82")) << at;
        EXPECT_EQ(utf8_lossy(ascii + "\xFF" + ascii), ascii + "\xEF\xBF\xBD" + ascii) << at;
    }
}

TEST(UnicodeTest, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
    // U+200B ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(leading_white_space("\xE2\x80\xA8<a/>"), 3u);
}

TEST(UnicodeTest, FullLowerCasing) {
    EXPECT_EQ(to_lower_unicode("Maps/TEXTURES/Grass.DDS"), "maps/textures/grass.dds");
    EXPECT_EQ(to_lower_unicode("\xC3\x84PFEL"), "\xC3\xA4pfel");          // Ä
    EXPECT_EQ(to_lower_unicode("\xC4\xB0"), "i\xCC\x87");                 // İ becomes two characters
    EXPECT_EQ(to_lower_unicode("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
    EXPECT_EQ(to_lower_unicode("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");  // sigma not at the end
}

TEST(UnicodeTest, AsciiFolding) {
    EXPECT_TRUE(iequals_ascii("modDesc.xml", "MODDESC.XML"));
    EXPECT_FALSE(iequals_ascii("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(iequals_ascii("abc", "ab"));
    EXPECT_TRUE(ends_with_ascii_ci("map.I3D", ".i3d"));
}

// The word boundary's characters, at the cases where the scans' own copies of the rule once
// differed: letter numbers, the joiners and a stray byte before the position.
TEST(UnicodeTest, WordCharactersOfTheUnicodeWordBoundary) {
    struct Case {
        std::string_view text;  // the character before the word "w"
        bool word;
    };
    const Case cases[] = {
        {"a", true},
        {"_", true},
        {"7", true},
        {"\xC3\xA9", true},      // é
        {"\xCC\x81", true},      // a combining acute accent (a mark)
        {"\xE2\x85\xA0", true},  // U+2160 ROMAN NUMERAL ONE, a letter number
        {"\xE1\x9B\xAE", true},  // U+16EE RUNIC ARLAUG SYMBOL, a letter number
        {"\xE2\x80\x8C", true},  // U+200C ZERO WIDTH NON-JOINER
        {"\xE2\x80\x8D", true},  // U+200D ZERO WIDTH JOINER
        {"\xE2\x80\xBF", true},  // U+203F UNDERTIE, connector punctuation
        {"-", false},
        {" ", false},
        {"\xC2\xBD", false},      // ½, a number but no letter number
        {"\xE2\x80\x8B", false},  // U+200B ZERO WIDTH SPACE
        {"\xC3\xA9\x80", false},  // é and then a stray continuation byte
        {"\xE2\x85", false},      // a cut three-byte character
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.text) + "w";
        EXPECT_EQ(word_char_before(text, c.text.size()), c.word) << c.text;
        // Read from its start, the character stands alone: the é before a stray byte is a letter.
        const bool starts_word = c.word || c.text == "\xC3\xA9\x80";
        EXPECT_EQ(word_char_at(c.text, 0), starts_word) << c.text;
    }
    EXPECT_FALSE(word_char_before("w", 0));
    EXPECT_FALSE(word_char_at("w", 1));
}
