/*
 * Applies edits to a map's documents and checks the resulting text, down to its whitespace. The
 * tests that apply edits write a map into a temporary folder, open a SyncState on it, send edits
 * through apply_item_edit and read the outcome from state.cache.texts, keyed by full path. The
 * EditTally passed along should end with nothing in left_out. The sound lookup needs no map and
 * queries a small parsed document directly.
 */
#include "core/content/sync/edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmlread.hpp"

#include "support/content/content_scan_maps.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// SUGAR goes first on purpose: once the FLOUR edit has put the height type list into the cache,
// its absence could no longer be checked.
TEST(SyncEdits, HeightEditsAreAppliedOnlyForTheNewTipTypes) {
    test::TempDir tmp;
    test::write_content_map(tmp.path(), test::sync_target_map());
    SyncState state = test::open_sync_state(tmp.path());
    const SyncPlan plan{};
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
    apply_item_edit(state, inputs, tally, flour, flour_height);  // listed once
    // Dereferencing begin() in the message is fine, because gtest evaluates the streamed operands
    // only after a failed check, when left_out has an element.
    EXPECT_TRUE(tally.left_out.empty()) << *tally.left_out.begin();
    const std::string list = state.cache.texts.at(tmp / "maps/densityMapHeightTypes.xml");
    const std::string entry = "<densityMapHeightType fillTypeName=\"FLOUR\"/>";
    const auto first = list.find(entry);
    // This has to stop the test on failure: npos plus the entry's length would wrap round to a
    // small offset, and the next search would start from there.
    ASSERT_NE(first, std::string::npos) << list;
    EXPECT_EQ(list.find(entry, first + entry.size()), std::string::npos) << list;
    EXPECT_NE(list.find("<densityMapHeightTypes>"), std::string::npos) << list;
}

// A fill type as a map's fillTypes.xml holds it, in the indentation unit given: the element two
// levels below the root, its children one and two levels below it.
std::string map_fill_type_lines(std::string_view unit, std::string_view name) {
    // Repeats the unit once per level: at(2) is two tabs for a tab unit and eight spaces for a
    // unit of four.
    const auto at = [&](int depth) {
        std::string indent;
        for (int i = 0; i < depth; ++i) indent += unit;
        return indent;
    };
    // Arguments 0 to 3 are the indents of depths 2 to 5, and argument 4 is the name, used in both
    // name and title.
    return fmt::format(
        "{0}<fillType name=\"{4}\" title=\"$l10n_fillType_{4}\" showOnPriceTable=\"true\">\n"
        "{1}<physics massPerLiter=\"0.5\" maxPhysicalSurfaceAngle=\"30\" />\n"
        "{1}<economy pricePerLiter=\"0.35\">\n"
        "{2}<factors>\n"
        "{3}<factor period=\"1\" value=\"1.0\" />\n"
        "{2}</factors>\n"
        "{1}</economy>\n"
        "{0}</fillType>\n",
        at(2), at(3), at(4), at(5), name);
}

// fill_types must consist of whole lines, each ending in a newline, because the closing tag's
// indent follows it directly. Several blocks may be joined, as the expected text below does.
std::string map_fill_types_text(std::string_view unit, std::string_view fill_types) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<map>\n{0}<fillTypes>\n{1}{0}</fillTypes>\n</map>\n",
        unit, fill_types);
}

TEST(SyncEdits, AnAddedFillTypeIsIndentedAsTheMapsFillTypesFileIs) {
    struct Case {
        std::string_view source_unit;  // of the file the fill type was taken from
        std::string_view map_unit;
    };
    // Two pairs need the indentation converted, one in each direction; in the other two the units
    // agree and the text must come through unchanged.
    for (const Case& c : {Case{"    ", "\t"}, Case{"\t", "    "}, Case{"    ", "    "}, Case{"\t", "\t"}}) {
        test::TempDir tmp;
        test::write_content_map(tmp.path(), test::sync_target_map());
        const fs::path fill_types = tmp / "maps/config/fillTypes.xml";
        test::write_bytes(fill_types, map_fill_types_text(c.map_unit, map_fill_type_lines(c.map_unit, "WHEAT")));
        SyncState state = test::open_sync_state(tmp.path());
        const std::string source = map_fill_types_text(c.source_unit, map_fill_type_lines(c.source_unit, "OAT"));
        const XmlDocument source_doc = test::parsed_xml(source);
        const XmlNode oat = child_element(child_element(source_doc.root(), "fillTypes"), "fillType");
        // The element's text is cut from the source as written, so its inner lines still carry the
        // source's unit when the edit is applied.
        const Edit added = edit::Child{
            DocKind::Fill, {Step("fillTypes")}, std::string(element_span_text(source, oat)), {"name"}, std::nullopt};

        EditTally tally;
        const SyncPlan plan{};
        const NewTipTypes new_tips;
        apply_item_edit(state, EditInputs{plan, new_tips}, tally, test::plain_item("fill", "OAT"), added);
        EXPECT_TRUE(tally.left_out.empty());
        // The whole file is compared: WHEAT keeps its lines and OAT follows it. With a source of
        // four spaces and a map of tabs, the economy line's twelve spaces have to become three
        // tabs.
        EXPECT_EQ(state.cache.texts.at(fill_types),
                  map_fill_types_text(
                      c.map_unit, map_fill_type_lines(c.map_unit, "WHEAT") + map_fill_type_lines(c.map_unit, "OAT")))
            << "source unit " << c.source_unit.size() << ", map unit " << c.map_unit.size();
    }
}

// For "a", the first entry is passed over because it has no fillTypes, and X because its "a" sits
// on an element other than sound. Y and Z both qualify, and the earlier one wins.
TEST(SyncEdits, FindFillTypeSoundTakesTheFirstListedEntryOfTheTemplate) {
    auto doc = parse_xml(
                   "<fillTypeSounds>"
                   "<fillTypeSound><sound template=\"a\"/></fillTypeSound>"
                   "<fillTypeSound fillTypes=\"X\"><other template=\"a\"/><sound template=\"b\"/></fillTypeSound>"
                   "<fillTypeSound fillTypes=\"Y\"><sound template=\"a\"/></fillTypeSound>"
                   "<fillTypeSound fillTypes=\"Z\"><sound template=\"a\"/></fillTypeSound>"
                   "</fillTypeSounds>",
                   "t")
                   .value();
    const XmlNode found = find_fill_type_sound(doc.root(), "a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.attribute("fillTypes"), "Y");
    EXPECT_EQ(find_fill_type_sound(doc.root(), "b").attribute("fillTypes"), "X");
    EXPECT_FALSE(find_fill_type_sound(doc.root(), "A")) << "templates compare exactly";
}

}  // namespace
}  // namespace vrn
