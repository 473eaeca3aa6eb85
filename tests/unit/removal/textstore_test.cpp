/*
 * Checks the in-memory layer between reading and writing map texts: text() reads a file and
 * remembers it, put() replaces its text, peek() looks without remembering, and changed() lists
 * what would have to be written.
 */
#include "core/removal/textstore.hpp"

#include <gtest/gtest.h>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using Changed = std::vector<std::pair<std::filesystem::path, std::string>>;

TEST(TextStore, ListsOnlyTextsThatDifferFromTheirFirstReadInPathOrder) {
    test::TempDir dir;
    const auto map_xml = dir.write("maps/map.xml", "<map/>");
    const auto fruits = dir.write("maps/config/fruits.xml", "<fruitTypes/>");
    const auto same = dir.write("a.xml", "<same/>");
    TextStore store;

    // Edited twice in turn: one entry holding both edits. Read again: the edited text, not the disk.
    ASSERT_EQ(*store.text(map_xml), "<map/>");
    store.put(map_xml, "<map a=\"1\"/>");
    store.put(map_xml, *store.text(map_xml) + "\n");
    // Edited back to its first text: not changed.
    ASSERT_TRUE(store.text(same));
    store.put(same, "<x/>");
    store.put(same, "<same/>");
    // Never read: changed, whatever its text.
    store.put(dir / "new.xml", "");
    store.put(fruits, "<fruitTypes></fruitTypes>");

    // The fruits text was put last but comes first, as the order is by path. a.xml is absent
    // because it ended as it was read.
    const Changed expected = {
        {dir / "maps/config/fruits.xml", "<fruitTypes></fruitTypes>"},
        {dir / "maps/map.xml", "<map a=\"1\"/>\n"},
        {dir / "new.xml", ""},
    };
    EXPECT_EQ(store.changed(), expected);
}

TEST(TextStore, PeekSeesEditsWithoutRecordingAndReadFailuresRecordNothing) {
    test::TempDir dir;
    const auto list = dir.write("maps/list.xml", "<list/>");
    TextStore store;
    EXPECT_EQ(store.peek(dir.path(), "maps/list.xml"), "<list/>");
    EXPECT_EQ(store.peek(dir.path(), "maps/gone.xml"), std::nullopt);
    // A text that was only looked at must not count as changed.
    EXPECT_TRUE(store.changed().empty());

    store.put(list, "<list>edited</list>");
    EXPECT_EQ(store.peek(dir.path(), "maps/list.xml"), "<list>edited</list>");

    auto gone = store.text(dir / "maps/gone.xml");
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().message().find("gone.xml"), std::string::npos);
    // The one entry is the edited list; the failed read left none for gone.xml.
    EXPECT_EQ(store.changed().size(), 1u);
}

}  // namespace
}  // namespace vrn
