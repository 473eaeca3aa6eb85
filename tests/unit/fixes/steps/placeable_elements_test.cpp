/*
 * Checks the step that adds missing elements to placeable XML files. find_daily_upkeep_anchor
 * picks the spot for a new dailyUpkeep, has_place_sound tells whether a sound is already there,
 * fix_placeable_elements sorts reported pairs of file and element into additions and explanations,
 * and apply_placeable_elements writes the additions through a backup. The inputs mix line endings
 * and indentation, since added lines have to match the file around them.
 */
#include "core/fixes/steps/placeable_elements.hpp"

#include <gtest/gtest.h>

#include "support/fixes/file_fix_maps.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

// Every line ends in CRLF, and only the price line is indented with tabs. That shows whether an
// added line copies its neighbour's indentation or the one used in the rest of the file.
constexpr std::string_view kFixShed =
    "<placeable type=\"simplePlaceable\">\r\n"
    "    <storeData>\r\n"
    "        <name>Shed</name>\r\n"
    "\t\t<price>1000</price>\r\n"
    "        <brush><type>placeable</type></brush>\r\n"
    "    </storeData>\r\n"
    "    <placement>\r\n"
    "        <testAreas/>\r\n"
    "    </placement>\r\n"
    "</placeable>\r\n";

// The spaces around grass check that the brush type is trimmed before it is compared.
constexpr std::string_view kGrassBrush =
    "<placeable>\n  <storeData>\n    <name>Grass</name>\n    <brush>\n      <type> grass </type>\n    </brush>\n"
    "  </storeData>\n</placeable>\n";

using test::path_bar_notes;

TEST(FileFixPlaceables, TheAnchorOfDailyUpkeepFollowsPriceOrTheLastElement) {
    struct Case {
        const char* text;
        DailyUpkeepAnchor::Kind kind;
        const char* reason_or_after;  // the reason, or the text just before the insertion point
        const char* line_start;
    };
    // A price counts at any depth, so the first case inserts after the one inside <x> and takes
    // the indentation of that line. Without a price the last element is used, so the second case
    // inserts between <image/> and the comment. A comment is no element, which makes the third
    // <storeData> empty. An existing dailyUpkeep is found at any depth too.
    const Case cases[] = {
        {"<p><storeData>\n  <name/>\n  <x><price>1</price></x>\n  <other/>\n</storeData></p>",
         DailyUpkeepAnchor::Kind::Insert, "<price>1</price>", "\n  "},
        {"<p><storeData>\r\n\t<name/>\r\n\t<image/> <!-- c -->\r\n</storeData></p>", DailyUpkeepAnchor::Kind::Insert,
         "<image/>", "\r\n\t"},
        {"<p><storeData><!-- only --></storeData></p>", DailyUpkeepAnchor::Kind::Refused, "its <storeData> is empty",
         ""},
        {"<p><other/></p>", DailyUpkeepAnchor::Kind::Refused, "it has no <storeData>", ""},
        {"<p><storeData>", DailyUpkeepAnchor::Kind::Refused, "the XML cannot be read", ""},
        {"<p><storeData><a><dailyUpkeep>5</dailyUpkeep></a></storeData></p>", DailyUpkeepAnchor::Kind::Present, "", ""},
    };
    for (const Case& c : cases) {
        const DailyUpkeepAnchor anchor = find_daily_upkeep_anchor(c.text);
        ASSERT_EQ(anchor.kind, c.kind) << c.text;
        if (c.kind == DailyUpkeepAnchor::Kind::Refused) {
            EXPECT_EQ(anchor.reason, c.reason_or_after);
        }
        // Only an insertion has an offset and a line start to compare.
        if (c.kind != DailyUpkeepAnchor::Kind::Insert) continue;
        // The offset is a position in the given text, so the part before it must end with the
        // element the new line follows.
        EXPECT_TRUE(std::string_view(c.text).substr(0, anchor.offset).ends_with(c.reason_or_after)) << c.text;
        EXPECT_EQ(anchor.line_start, c.line_start);
    }
}

TEST(FileFixPlaceables, ThePlanAddsWhatTheAppKnowsAndExplainsTheRest) {
    test::FileFixMap map;
    map.write("placeables/shed.xml", kFixShed);
    map.write("placeables/brush.xml", kGrassBrush);
    map.write("placeables/sounded.xml",
              "<placeable><storeData><price>1</price><dailyUpkeep>3</dailyUpkeep></storeData>"
              "<placement><sounds><place template=\"x\"/></sounds></placement></placeable>");
    map.write("placeables/broken.xml", "<placeable>");
    // Element names are matched without regard to case or spaces: "place sound", "PLACESOUND" and
    // "placeSound" all mean the same. The repeated dailyUpkeep of shed.xml must give one note, and
    // sounded.xml already has both elements, so it gives none.
    const std::vector<FilePair> missing = {
        {"placeables/shed.xml", "dailyUpkeep"},   {"placeables/shed.xml", "dailyUpkeep"},
        {"placeables/shed.xml", "place sound"},   {"placeables/shed.xml", "levelArea"},
        {"placeables/shed.xml", "fancyThing"},    {"placeables/brush.xml", "PLACESOUND"},
        {"placeables/brush.xml", "clearArea"},    {"placeables/brush.xml", "dailyUpkeep"},
        {"placeables/sounded.xml", "placeSound"}, {"placeables/sounded.xml", "dailyUpkeep"},
        {"placeables/broken.xml", "placeSound"},  {"placeables/missing.xml", "dailyUpkeep"},
    };
    const PlaceableScan scan = fix_placeable_elements(map.dir(), missing);
    // Files keep the order in which they were first reported, shed before brush. The grass brush
    // still gets its upkeep; only the sound and the areas make no sense for it.
    EXPECT_EQ(path_bar_notes(scan.step.items),
              (std::vector<std::string>{
                  "placeables/shed.xml | <dailyUpkeep> added under storeData",
                  "placeables/shed.xml | place sound added under placement/sounds (smallImp, the game's usual one)",
                  "placeables/brush.xml | <dailyUpkeep> added under storeData"}));
    // The two refused elements of brush.xml, PLACESOUND and clearArea, share a single note.
    EXPECT_EQ(
        path_bar_notes(scan.step.skipped),
        (std::vector<std::string>{
            "placeables/shed.xml | <levelArea> marks the ground under the placeable with nodes of its i3d (start, "
            "width and height), which only you can place: add them in GIANTS Editor, then name them in the XML "
            "as the game's placeables do",
            "placeables/shed.xml | the app does not know where <fancyThing> goes: add it with \"View\"",
            "placeables/brush.xml | nothing to add: a grass brush paints rather than placing an object, so it has "
            "no place sound, clear area or level area, like the game's own brushes (grassBrush.xml). The "
            "TestRunner lists them anyway.",
            "placeables/broken.xml | the XML cannot be read"}));
    // These lists hold each file once per kind of addition, however often it was reported.
    EXPECT_EQ(scan.upkeep, (std::vector<std::string>{"placeables/shed.xml", "placeables/brush.xml"}));
    EXPECT_EQ(scan.sound, std::vector<std::string>{"placeables/shed.xml"});
}

TEST(FileFixPlaceables, ApplyAddsTheSoundAndTheUpkeepInTheFilesOwnStyle) {
    test::FileFixMap map;
    map.write("shed.xml", kFixShed);
    // There is no <placement> here, so adding the sound means creating the elements around it as
    // well.
    map.write("bare.xml", "<placeable>\n    <storeData>\n        <price>5</price>\n    </storeData>\n</placeable>\n");
    const std::vector<FilePair> missing = {
        {"shed.xml", "dailyUpkeep"}, {"shed.xml", "placeSound"}, {"bare.xml", "placeSound"}};
    // The 0 is the upkeep amount to write, and it shows up in the summary.
    const auto done = map.apply([&](Backup& b) { return apply_placeable_elements(map.dir(), missing, 0, b); });
    ASSERT_TRUE(done) << done.error().message();
    // Additions are counted, not files: shed.xml gets an upkeep and a sound, bare.xml a sound,
    // which makes 3.
    EXPECT_EQ(done->done, 3u);
    EXPECT_EQ(done->summary, "dailyUpkeep 0 added to 1 placeable, place sound added to 2 placeables");
    const std::string shed = map.read("shed.xml");
    // The new line follows price and repeats its CRLF and two tabs, not the eight spaces of the
    // lines around it.
    EXPECT_TRUE(
        shed.starts_with("<placeable type=\"simplePlaceable\">\r\n    <storeData>\r\n        <name>Shed</name>\r\n"
                         "\t\t<price>1000</price>\r\n\t\t<dailyUpkeep>0</dailyUpkeep>\r\n        <brush>"))
        << shed;
    EXPECT_TRUE(has_place_sound(shed));
    EXPECT_TRUE(shed.contains("<place template=\"smallImp\" />"));
    EXPECT_TRUE(shed.ends_with("</placement>\r\n</placeable>\r\n"));
    EXPECT_TRUE(has_place_sound(map.read("bare.xml")));
    // shed.xml is changed twice but recorded once.
    EXPECT_EQ(map.recorded(), (std::vector<std::string>{"shed.xml", "bare.xml"}));

    // The amount is now 7, yet the 0 written before stays: an element that is present is left
    // alone whatever its value.
    const auto again = map.apply([&](Backup& b) { return apply_placeable_elements(map.dir(), missing, 7, b); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->done, 0u);
    EXPECT_EQ(again->summary, "nothing to add");
}

TEST(FileFixPlaceables, APlaceSoundCountsOnlyInsidePlacementSounds) {
    // Other elements may stand between the three levels, but <place> must be inside <sounds> and
    // that inside <placement>. A commented-out <place/> does not count, and text that is not
    // complete XML gives false even though the elements can be seen in it.
    EXPECT_TRUE(has_place_sound("<p><placement><a><sounds><b><place/></b></sounds></a></placement></p>"));
    EXPECT_FALSE(has_place_sound("<p><placement><sounds><!-- <place/> --></sounds></placement></p>"));
    EXPECT_FALSE(has_place_sound("<p><sounds><place/></sounds><placement/></p>"));
    EXPECT_FALSE(has_place_sound("<p><placement><sounds><place/></sounds>"));
}

}  // namespace
}  // namespace vrn
