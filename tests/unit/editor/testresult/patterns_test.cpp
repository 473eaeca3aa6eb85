/*
 * Checks the regular expressions that pick names and numbers out of TestRunner messages. A search
 * returns the whole match followed by its captured groups, or nothing; a second function tests
 * only the start of a text. Callers depend on the exact borders of a match, so the table compares
 * every group, including blanks that stay inside one. The last test searches from several threads
 * at once.
 */
#include "core/editor/testresult/patterns.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vrn {
namespace {

using P = TestResultPattern;

// The first group is the whole match and the rest are the captures in order. An empty capture
// still counts, as with the last one of UnusedCustommap.
struct SearchCase {
    P pattern;
    std::string_view text;
    std::vector<std::string_view> groups;  // empty: no match
};

TEST(TestResultPatterns, FindTheirGroups) {
    // Blanks and digits are meant in the Unicode sense: U+3000 separates a size, and U+0663 passes
    // as a digit, so a match does not prove that a number can be parsed. Letters like é and the
    // underscore continue a word, which is why the i3d name runs on to c.I3D. An XmlFile match
    // cannot cross a middle dot, and the DdsMips name keeps its leading blank.
    const SearchCase cases[] = {
        {P::TagName, "x </abc d>", {"</abc", "/", "abc"}},
        {P::TagName, "<?x <!y <\u00A0z", {}},
        {P::RawTexture, "Texture 'C:/a/b.PNG' loaded", {"Texture 'C:/a/b.PNG' ", "C:/a/b.PNG"}},
        {P::RawTexture, "texture x.jpeg", {"texture x.jpeg", "x.jpeg"}},
        {P::RawTexture, "Texture 'x.pngs'", {}},
        {P::InvalidPhysics,
         "node 'a' (-1|3|45) has invalid physics",
         {"node 'a' (-1|3|45) has invalid physics", "a", "-1|3|45"}},
        {P::InvalidPhysics,
         "node 'a' (-1|\u0663) has invalid physics",
         {"node 'a' (-1|\u0663) has invalid physics", "a", "-1|\u0663"}},
        {P::ClipDistance, "Node 'it's' has a clip distance of 9", {"Node 'it's' has a clip distance of", "it's"}},
        {P::UnusedCustommap,
         R"(material "m" custommap "c" is not referenced in variation "")",
         {R"(material "m" custommap "c" is not referenced in variation "")", "m", "c", ""}},
        {P::TextureAbove, "above 8192\u3000x\t2048", {"above 8192\u3000x\t2048", "8192", "2048"}},
        {P::StoreIcon, "storeIcon 'a.png'", {"storeIcon 'a.png'", "a.png"}},
        {P::I3dParseError, "ERROR WHILE PARSING\u00A0a.i3d", {"ERROR WHILE PARSING\u00A0a.i3d", "a.i3d"}},
        {P::I3dParseError,
         "Error while parsing a.i3dé b.i3d_x c.I3D!",
         {"Error while parsing a.i3dé b.i3d_x c.I3D!", "a.i3dé b.i3d_x c.I3D"}},
        {P::XmlFile, "xmlfile: a/b.xml \u00B7 c.xml", {"xmlfile: a/b.xml", "a/b.xml"}},
        {P::XmlFile, "xmlfile: a \u00B7 b.xml", {}},
        {P::RequiredPixels,
         "'i.dds' has to be 512x256 pixels",
         {"'i.dds' has to be 512x256 pixels", "i.dds", "512", "256"}},
        {P::DdsMips,
         "x \u00B7 store_a.DDS has 10 mips but up to 3",
         {" store_a.DDS has 10 mips but up to 3", " store_a.DDS", "3"}},
        {P::HasToBeSize, "HAS TO BE 2048 X 1024", {"HAS TO BE 2048 X 1024", "2048", "1024"}},
        {P::AllowedMips, "has 9 mips but only 1 is allowed", {"but only 1 is", "1"}},
    };
    for (const SearchCase& c : cases) {
        const auto match = search_test_result_pattern(c.pattern, c.text);
        if (c.groups.empty()) {
            EXPECT_FALSE(match.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(match.has_value()) << c.text;
        EXPECT_EQ(*match, c.groups) << c.text;
    }
}

TEST(TestResultPatterns, EntityReferencesMatchOnlyAtTheStart) {
    // The last text holds a valid reference but not at the start, so it must fail.
    EXPECT_TRUE(test_result_pattern_matches_at_start(P::EntityReference, "&amp; x"));
    EXPECT_TRUE(test_result_pattern_matches_at_start(P::EntityReference, "&caf\u00E9;"));
    EXPECT_FALSE(test_result_pattern_matches_at_start(P::EntityReference, "x &amp;"));
}

TEST(TestResultPatterns, EveryThreadCompilesItsOwn) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves. Each thread adds to its own
    // element, which needs no lock.
    std::vector<int> found(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&found, t] {
            for (int i = 0; i < 200; ++i)
                if (search_test_result_pattern(P::StoreIcon, "storeIcon 'a'")) ++found[static_cast<std::size_t>(t)];
        });
    // All threads must have ended before found is read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(found, (std::vector<int>{200, 200, 200, 200}));
}

}  // namespace
}  // namespace vrn
