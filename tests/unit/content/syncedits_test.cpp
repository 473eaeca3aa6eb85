/*
 * Checks two steps of applying a pack's edits to a map: adding height entries for tip types, and
 * finding the sound entry that uses a given template. Height edits pass through apply_item_edit,
 * which compares the item with the new tip types and changes documents in the cache of the sync
 * state. The sound lookup works on a parsed document alone.
 */
#include "core/content/syncedits.hpp"

#include <gtest/gtest.h>

#include "support/contentfix.hpp"
#include "support/syncfix.hpp"
#include "support/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

TEST(SyncEdits, HeightEditsAreAppliedOnlyForTheNewTipTypes) {
    test::TempDir tmp;
    test::write_content_map(tmp.path(), test::sync_target_map());
    SyncState state = test::open_sync_state(tmp.path());
    const SyncPlan plan{};
    // FLOUR is the one new tip type, which is why the SUGAR edit below has no effect.
    NewTipTypes new_tips;
    new_tips.names = {"FLOUR"};
    new_tips.lookup = {"FLOUR"};
    const EditInputs inputs{plan, new_tips};
    EditTally tally;

    const Item sugar = test::plain_item("fill", "SUGAR");
    apply_item_edit(state, inputs, tally, sugar, edit::Height{"<densityMapHeightType fillTypeName=\"SUGAR\"/>"});
    EXPECT_FALSE(state.cache.texts.contains(tmp / "maps/densityMapHeightTypes.xml"))
        << "no own copy for a type that is not new";

    const Item flour = test::plain_item("fill", "FLOUR");
    const Edit flour_height = edit::Height{"<densityMapHeightType fillTypeName=\"FLOUR\"/>"};
    apply_item_edit(state, inputs, tally, flour, flour_height);
    // The same edit again must find its entry in the cached list and leave it at one.
    apply_item_edit(state, inputs, tally, flour, flour_height);  // listed once
    // The message is evaluated only on failure, so an empty set is not dereferenced.
    EXPECT_TRUE(tally.left_out.empty()) << *tally.left_out.begin();
    const std::string list = state.cache.texts.at(tmp / "maps/densityMapHeightTypes.xml");
    const std::string entry = "<densityMapHeightType fillTypeName=\"FLOUR\"/>";
    const auto first = list.find(entry);
    ASSERT_NE(first, std::string::npos) << list;
    EXPECT_EQ(list.find(entry, first + entry.size()), std::string::npos) << list;
    EXPECT_NE(list.find("<densityMapHeightTypes>"), std::string::npos) << list;
}

TEST(SyncEdits, FindFillTypeSoundTakesTheFirstListedEntryOfTheTemplate) {
    auto doc = parse_xml("<fillTypeSounds>"
                         "<fillTypeSound><sound template=\"a\"/></fillTypeSound>"
                         "<fillTypeSound fillTypes=\"X\"><other template=\"a\"/><sound template=\"b\"/></fillTypeSound>"
                         "<fillTypeSound fillTypes=\"Y\"><sound template=\"a\"/></fillTypeSound>"
                         "<fillTypeSound fillTypes=\"Z\"><sound template=\"a\"/></fillTypeSound>"
                         "</fillTypeSounds>",
                         "t")
                   .value();
    // The first entry uses the template but lists no fill types, and in the second the match is on
    // an element other than sound. Y is therefore the first that counts, ahead of Z.
    const XmlNode found = find_fill_type_sound(doc.root(), "a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.attribute("fillTypes"), "Y");
    EXPECT_EQ(find_fill_type_sound(doc.root(), "b").attribute("fillTypes"), "X");
    EXPECT_FALSE(find_fill_type_sound(doc.root(), "A")) << "templates compare exactly";
}

}  // namespace
}  // namespace vrn
