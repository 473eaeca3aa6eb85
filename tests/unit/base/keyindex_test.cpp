/*
 * Checks an index that finds a key's position in a list it does not own. The list is passed to
 * each look-up, so the index must notice when it has changed in between.
 */
#include "core/base/keyindex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrn {
namespace {

using List = std::vector<std::string>;

TEST(KeyIndex, FindsTheFirstEntryIgnoringAsciiCaseOnlyWhenAsked) {
    const List list{"maps/A.dds", "Maps/a.DDS", "maps/\xC3\x84.dds"};
    KeyIndex caseless;
    // Entries 0 and 1 are equal when case is ignored; the lower position wins.
    EXPECT_EQ(caseless.find(list, "MAPS/a.dds"), 0u);
    EXPECT_EQ(caseless.find(list, "maps/\xC3\x84.DDS"), 2u);
    EXPECT_EQ(caseless.find(list, "maps/\xC3\xA4.dds"), std::nullopt);  // ASCII case only
    KeyIndex exact(KeyCase::Kept);
    EXPECT_EQ(exact.find(list, "Maps/a.DDS"), 1u);
    EXPECT_EQ(exact.find(list, "maps/a.dds"), std::nullopt);
}

// The list is the owner's: entries appended or removed between look-ups are seen.
TEST(KeyIndex, FollowsTheListWhenItGrowsOrShrinksBetweenLookUps) {
    List list{"a", "b"};
    KeyIndex index;
    ASSERT_EQ(index.find(list, "B"), 1u);
    list.push_back("c");
    EXPECT_EQ(index.find(list, "C"), 2u);
    // Moves b from position 1 to 0, so a position remembered from the first look-up would now be
    // wrong.
    list.erase(list.begin());
    EXPECT_EQ(index.find(list, "b"), 0u);
    EXPECT_EQ(index.find(list, "a"), std::nullopt);
}

struct Named {
    std::string name;
};

TEST(KeyIndex, ReadsTheKeyOfEachEntryThroughTheGivenFunction) {
    const std::vector<Named> list{{"x.i3d"}, {"y.i3d"}};
    KeyIndex index;
    // The return type is spelled out so that the function gives a view into the entry; a deduced
    // one would return a copy of the name.
    EXPECT_EQ(index.find(list, "Y.I3D", [](const Named& n) -> std::string_view { return n.name; }), 1u);
}

}  // namespace
}  // namespace vrn
