/*
 * Checks the helpers that turn TestRunner keys, messages and XML into fields of an IssueFacts.
 * Paths are first made relative to the tested map, texts are split into labelled parts, and
 * numbers are read strictly before a fact is stored. The recording tests pass one IssueFacts
 * through many calls, so each expectation covers what the earlier calls left behind, and a new
 * call in the middle can change later counts. Many calls are there to show that nothing is added.
 */
#include "core/editor/testresult/facts.hpp"

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"

namespace vrn {
namespace {

// Path and name are in lower case while the reported paths below are in mixed case, so the match
// has to fold the reported text.
const TestDataContext kGreenValley{"c:/mods/greenvalley", "greenvalley"};

struct PathCase {
    TestDataContext context;
    std::string_view reported;
    std::string_view expected;
};

TEST(ReportedMapPath, DropsTheTestedFolderOrTheMapName) {
    // Blanks around the text go and backslashes become slashes before the folder is compared. The
    // folder only counts when a slash follows it: "greenvalleyx" and the bare folder stay whole.
    // An empty context still tidies the path, and GRÜNE matches grüne, so folding goes beyond
    // ASCII.
    const PathCase cases[] = {
        {kGreenValley, R"( C:\Mods\GreenValley\maps\data\fruits.xml )", "maps/data/fruits.xml"},
        {kGreenValley, "GreenValley/map.i3d", "map.i3d"},
        {kGreenValley, R"(D:\other\x.dds)", "D:/other/x.dds"},
        {kGreenValley, "c:/mods/greenvalley", "c:/mods/greenvalley"},
        {kGreenValley, "c:/mods/greenvalleyx/a.dds", "c:/mods/greenvalleyx/a.dds"},
        {{}, R"( a\b.dds )", "a/b.dds"},
        {{"d:/karten/grüne", "grüne"}, "D:/Karten/GRÜNE/a.dds", "a.dds"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(reported_map_path(c.context, c.reported), c.expected) << c.reported;
}

TEST(FileFactsFor, SharesOneEntryPerFileIgnoringAsciiCase) {
    IssueFacts facts;
    // Both calls reach one entry, which keeps the spelling of the first call and collects the
    // flags of both.
    file_facts_for(facts, "Maps/A.dds").missing_mipmaps = true;
    file_facts_for(facts, "maps/a.DDS").excess_channels = true;
    ASSERT_EQ(facts.files.size(), 1u);
    EXPECT_EQ(facts.files[0].file, "Maps/A.dds");
    EXPECT_TRUE(facts.files[0].missing_mipmaps && facts.files[0].excess_channels);
}

TEST(DetailSegment, TakesTheFirstPartWithTheLabel) {
    // Parts are divided by a middle dot. The first "index: " part wins over the later 3, and the
    // blanks around 12 are trimmed.
    EXPECT_EQ(detail_segment("node: a \u00B7 index:  12  \u00B7 index: 3", "index: "), "12");
    // An absent label gives nullopt, while a label with nothing after it gives an empty string, so
    // a caller can tell the two apart.
    EXPECT_EQ(detail_segment("node: a", "index: "), std::nullopt);
    EXPECT_EQ(detail_segment("index: ", "index: "), "");
}

TEST(RecordIssueFacts, ReadsTheFactsOfEachKey) {
    IssueFacts facts;
    // A modDesc.xml inside a folder is left out, the one at the root is kept. MODDESC.XML then
    // counts as the same file, and an empty file name adds nothing.
    record_issue_facts("fileNotFound", "Maps/ModDesc.xml", "", facts);
    record_issue_facts("FILENOTFOUND", "modDesc.xml", "", facts);
    record_issue_facts("filenotfound", "MODDESC.XML", "", facts);
    record_issue_facts("filenotfound", "", "", facts);
    EXPECT_EQ(facts.missing_file_refs, (std::vector<std::string>{"modDesc.xml"}));

    record_issue_facts("missingShapesFile", "maps/A.i3d", "", facts);
    record_issue_facts("missingshapesfile", "maps/a.i3d", "", facts);
    EXPECT_EQ(facts.resave_i3ds, (std::vector<std::string>{"maps/A.i3d"}));

    // This list compares names exactly, so a.i3d and A.i3d both stay and only the repeated a.i3d
    // is dropped, unlike the resave list above.
    record_issue_facts("undefinedFileIdUsed", "a.i3d", "", facts);
    record_issue_facts("undefinedFileIdUsed", "A.i3d", "", facts);
    record_issue_facts("undefinedFileIdUsed", "a.i3d", "", facts);
    EXPECT_EQ(facts.undefined_file_ids, (std::vector<std::string>{"a.i3d", "A.i3d"}));

    // The icon name comes from between the quotes. Without an item file there is nothing to pair
    // it with, so lost.png is not stored.
    record_issue_facts("storeiconname", "items/shed.xml", "info: storeIcon 'shed.png'", facts);
    record_issue_facts("storeiconname", "", "info: storeIcon 'lost.png'", facts);
    EXPECT_EQ(facts.store_icons, (std::vector<FilePair>{{"items/shed.xml", "shed.png"}}));

    // The attribute must be spelled materialIds exactly and a node must be named, which leaves
    // only the rock message.
    record_issue_facts("emptyAttribute", "a.i3d", "node: rock \u00B7 attribute: materialIds", facts);
    record_issue_facts("emptyAttribute", "a.i3d", "node: tree \u00B7 attribute: materialIDs", facts);
    record_issue_facts("emptyAttribute", "a.i3d", "attribute: materialIds", facts);
    EXPECT_EQ(facts.empty_material_ids, (std::vector<FilePair>{{"a.i3d", "rock"}}));

    // Only "+12" is a whole number that fits 64 bits. A minus sign, a trailing letter, a missing
    // index and an overflowing value each record nothing.
    for (const char* details : {"index: +12", "index: -1", "index: 12a", "node: x", "index: 99999999999999999999"})
        record_issue_facts("outsideComponentLight", "a.i3d", details, facts);
    EXPECT_EQ(facts.lights_outside_component, (std::vector<std::pair<std::string, std::uint64_t>>{{"a.i3d", 12}}));

    EXPECT_FALSE(facts.placeables_missing_bought_flag);
    record_issue_facts("placeableMissingBoughtWithFarmland", "", "", facts);
    EXPECT_TRUE(facts.placeables_missing_bought_flag);
}

TEST(RecordIssueMeasures, ReadsFilesSizesAndMipmapCounts) {
    IssueFacts facts;
    // The name is shortened with the context before it is compared, so maps/A.I3D in the second
    // message repeats maps/a.i3d.
    record_issue_measures("ParseError", "Error while parsing  C:/mods/GreenValley/maps/a.i3d: bad", kGreenValley,
                          facts);
    record_issue_measures("parseerror", "error while parsing maps/A.I3D", kGreenValley, facts);
    record_issue_measures("parseerror", "Error while parsing maps/b.i3dx and maps/c.i3d.", kGreenValley, facts);
    // The name runs on past ".i3d" followed by a letter, to the first ".i3d" that ends a word.
    EXPECT_EQ(facts.parse_error_i3ds, (std::vector<std::string>{"maps/a.i3d", "maps/b.i3dx and maps/c.i3d"}));

    record_issue_measures("filenotfound", "xmlfile: GreenValley/xml/x.xml \u00B7 line: 3", kGreenValley, facts);
    record_issue_measures("filenotfound", "xml/x.xml", kGreenValley, facts);
    EXPECT_EQ(facts.missing_file_refs, (std::vector<std::string>{"xml/x.xml"}));

    // An allowance of 0 mipmaps is stored as 1.
    record_issue_measures("storeiconmipmaps", "store_a.dds has 10 mips but only 0 are allowed", kGreenValley, facts);
    record_issue_measures("storeiconresolution", "'store_b.dds' has to be 512x512 pixels", kGreenValley, facts);
    ASSERT_EQ(facts.files.size(), 2u);
    EXPECT_EQ(facts.files[0].file, "store_a.dds");
    EXPECT_EQ(facts.files[0].icon_mipmaps, 1u);
    EXPECT_EQ(facts.files[1].icon_resolution, (PixelSize{512, 512}));

    // The kind need not be an exact name: the xyz in front does not stop this from setting the
    // overview limit.
    record_issue_measures("xyzMapOverviewMipmaps", "has 12 mips but up to 3 are allowed", {}, facts);
    record_issue_measures("mappreviewmipmaps", "but only 2 is", {}, facts);
    record_issue_measures("customPreviewResolution", "has to be 1024 x 512", {}, facts);
    // A message without a size leaves the 1024 x 512 already stored. In the next one the second
    // number exceeds 32 bits, so neither half is kept.
    record_issue_measures("customPreviewResolution", "wrong size", {}, facts);
    record_issue_measures("overviewresolution", "Has To Be 4096x99999999999", {}, facts);
    EXPECT_EQ(facts.overview_mipmaps, 3u);
    EXPECT_EQ(facts.preview_mipmaps, 2u);
    EXPECT_EQ(facts.preview_resolution, (PixelSize{1024, 512}));
    EXPECT_EQ(facts.overview_resolution, std::nullopt);
}

TEST(RecordTextureLimits, GivesEachNamedTextureItsLimit) {
    // The limit is the larger side: 2048 x 16384 gives 16384 for c.dds. A.DDS shares the entry of
    // a.dds and takes it from 8192 to 16384. The first number for b.dds does not fit, so it gets
    // 4096 instead.
    auto doc = parse_xml(R"(<textureResolutionTooHigh>
        <t file="a.dds">above 8192 x 2048</t>
        <t><info>too large</info><f><file>b.dds</file><n>above 99999999999 x 2</n></f></t>
        <t><file>c.dds</file><info>above 2048 x 16384</info></t>
        <t file="A.DDS">above 16384x4096</t>
      </textureResolutionTooHigh>)",
                         "t");
    ASSERT_TRUE(doc.has_value());
    IssueFacts facts;
    record_texture_limits(doc->root(), {}, facts);
    ASSERT_EQ(facts.files.size(), 3u);
    EXPECT_EQ(facts.files[0].file, "a.dds");
    EXPECT_EQ(facts.files[0].texture_limit, 16384u);
    EXPECT_EQ(facts.files[1].file, "b.dds");
    EXPECT_EQ(facts.files[1].texture_limit, 4096u);
    EXPECT_EQ(facts.files[2].file, "c.dds");
    EXPECT_EQ(facts.files[2].texture_limit, 16384u);

    // A section that carries the file itself is read as its own entry. It goes behind the three
    // files already in facts.
    auto single =
        parse_xml(R"(<textureResolutionTooHigh file="d.dds">above 8192 x 2048</textureResolutionTooHigh>)", "t");
    ASSERT_TRUE(single.has_value());
    record_texture_limits(single->root(), {}, facts);
    EXPECT_EQ(facts.files.back().texture_limit, 8192u);
    // A limit without a file name has no entry to go to, so the count stays at four.
    auto nameless = parse_xml("<textureResolutionTooHigh><t>above 8192 x 2048</t></textureResolutionTooHigh>", "t");
    ASSERT_TRUE(nameless.has_value());
    record_texture_limits(nameless->root(), {}, facts);
    EXPECT_EQ(facts.files.size(), 4u);
}

TEST(ParseDecimal, TakesAPlusAndDigitsThatFit) {
    // One plus sign is allowed, then digits up to the end. 18446744073709551615 is the largest
    // 64-bit value; one more fails instead of wrapping to 0, just as 4294967296 does for 32 bits.
    EXPECT_EQ(parse_decimal_u64("+8"), 8u);
    EXPECT_EQ(parse_decimal_u64("18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"", "+", "-3", "8a", " 8", "18446744073709551616", "++1"})
        EXPECT_EQ(parse_decimal_u64(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_decimal_u32("4294967296"), std::nullopt);
}

}  // namespace
}  // namespace vrn
