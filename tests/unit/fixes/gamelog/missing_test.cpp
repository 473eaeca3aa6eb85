/*
 * Checks the fix for XML files that the log reports as missing, and what the layer fixes answer
 * when there is nothing to mend. A reference is first pointed at a file of the same name in the
 * map, then at one of the game; failing both, an entry that had no effect anyway is taken out, and
 * anything else is left to the user in a note. The fixture builds the map folder, and a game
 * folder is known only after a test adds a game file. The last test covers the blank pictures.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/fixsteps.hpp"
#include "core/fixes/gamelog/fixes.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

struct MissingXmlTest : ::testing::Test {
    test::TempDir dir;
    LogFixContext context;

    MissingXmlTest() {
        context.files.mod_dir = dir / "FS25_MyMap";
        context.mod_name = "FS25_MyMap";
        dir.write("FS25_MyMap/modDesc.xml", "<modDesc/>");
    }
    void write(std::string_view rel, std::string_view text) const { dir.write("FS25_MyMap/" + std::string(rel), text); }
    // Asks for the plan with a path as the log gives it. The context is read anew on each call, so
    // a test can add files or a game folder and plan again.
    Result<LogFixPlan> plan(std::string_view rel) const {
        return plan_missing_xml(context, {"C:/mods/FS25_MyMap/" + std::string(rel)});
    }
    void add_game_file(std::string_view below_data) {
        dir.write("game/data/" + std::string(below_data), "<x/>");
        // Until this is set the planner cannot look in the game, and its notes say so.
        context.env.game_dir = dir / "game";
    }
};

// Three ways to write the same path: from the map's folder, through the mod's name and without any
// prefix.
constexpr std::string_view kItems =
    "<map>\n  <storeItems>\n    <storeItem xmlFilename=\"$mapdir$/pallets/seed.xml\"/>\n"
    "    <storeItem xmlFilename=\"$moddir$FS25_MyMap/pallets/seed.xml\"/>\n    <storeItem xmlFilename=\"pallets/seed.xml\"/>\n"
    "  </storeItems>\n</map>\n";

TEST_F(MissingXmlTest, ReferencesFollowTheMapsOwnFileOfThatName) {
    write("maps/items.xml", kItems);
    write("xml/pallets/seed.xml", "<pallet/>");
    // A second file of that name, but its folder does not agree with pallets/, so
    // xml/pallets/seed.xml is chosen without doubt.
    write("other/seed.xml", "<pallet/>");
    const auto planned = plan("pallets/seed.xml");
    ASSERT_TRUE(planned) << planned.error().message();
    // The changes run from the last reference in the file to the first. Each keeps its own prefix,
    // and only the part behind it is replaced.
    const std::vector<LogFixChange> expected = {
        {"maps/items.xml", "pallets/seed.xml becomes xml/pallets/seed.xml (the map's file of that name)"},
        {"maps/items.xml",
         "$moddir$FS25_MyMap/pallets/seed.xml becomes $moddir$FS25_MyMap/xml/pallets/seed.xml (the "
         "map's file of that name)"},
        {"maps/items.xml",
         "$mapdir$/pallets/seed.xml becomes $mapdir$/xml/pallets/seed.xml (the map's file of that name)"},
    };
    EXPECT_EQ(planned->result.changes, expected);
    ASSERT_EQ(planned->writes.size(), 1u);
    EXPECT_EQ(planned->writes[0].bytes,
              "<map>\n  <storeItems>\n    <storeItem xmlFilename=\"$mapdir$/xml/pallets/seed.xml\"/>\n"
              "    <storeItem xmlFilename=\"$moddir$FS25_MyMap/xml/pallets/seed.xml\"/>\n"
              "    <storeItem xmlFilename=\"xml/pallets/seed.xml\"/>\n  </storeItems>\n</map>\n");
}

TEST_F(MissingXmlTest, TwoEqualCandidatesLeaveItToTheGameOrTakeTheEntriesOut) {
    write("maps/items.xml", "<map><storeItems><storeItem xmlFilename=\"pallets/seed.xml\"/></storeItems></map>");
    // Found although its extension is in capitals. It holds one entry that may be removed, the
    // pallet, and one that the fix does not know, <other>, which must stay.
    write("maps/fillTypes.XML",
          "<map>\n  <fillTypes>\n    <fillType name=\"SEED\">\n      <pallet filename=\"pallets/seed.xml\"/>\n"
          "    </fillType>\n  </fillTypes>\n  <other file=\"pallets/seed.xml\"/>\n</map>\n");
    // Neither a/ nor b/ agrees with pallets/, so the two files are equal candidates and none is
    // taken.
    write("a/seed.xml", "<x/>");
    write("b/seed.xml", "<x/>");
    auto planned = plan("pallets/seed.xml");
    ASSERT_TRUE(planned) << planned.error().message();
    EXPECT_EQ(
        planned->result.changes,
        (std::vector<LogFixChange>{{"maps/fillTypes.XML",
                                    "the pallet of fill type SEED removed: the game cannot load pallets/seed.xml and "
                                    "spawns no pallet for it either way"},
                                   {"maps/items.xml", "store item pallets/seed.xml removed: the shop never had it"}}));
    EXPECT_EQ(
        planned->result.notes,
        (std::vector<std::string>{
            "The map has 2 files named seed.xml, and their folders do not tell which one is meant.",
            "maps/fillTypes.XML names pallets/seed.xml in <other>. The map has no file of that name, the game has "
            "not been looked in (set the game folder in Settings): put the file back, or take the entry out by hand."}));
    ASSERT_EQ(planned->writes.size(), 2u);
    // The pallet goes with its whole line, while the fill type around it stays, now without
    // content.
    EXPECT_EQ(planned->writes[0].bytes,
              "<map>\n  <fillTypes>\n    <fillType name=\"SEED\">\n    </fillType>\n  </fillTypes>\n"
              "  <other file=\"pallets/seed.xml\"/>\n</map>\n");

    // The first plan left the files as they were, so the same references are there to be planned
    // again. With the game folder known they are redirected, and the store item is no longer
    // removed.
    add_game_file("shared/pallets/seed.xml");
    planned = plan("pallets/seed.xml");
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->result.changes.back(),
              (LogFixChange{"maps/items.xml",
                            "pallets/seed.xml becomes $data/shared/pallets/seed.xml (the game's file of "
                            "that name; the map has none)"}));
}

TEST_F(MissingXmlTest, NothingToDoIsSaidInANote) {
    write("maps/items.xml", "<map/>");
    auto planned = plan("pallets/seed.xml");
    ASSERT_TRUE(planned);
    EXPECT_TRUE(planned->result.changes.empty());
    EXPECT_EQ(
        planned->result.notes,
        std::vector<std::string>{"No XML file of the map names pallets/seed.xml: it is named somewhere else (a mod "
                                 "the map depends on, or an i3d). Look at the log lines before this one."});
    // Once the file itself is there, that is the answer, whether or not anything names it.
    write("pallets/seed.xml", "<x/>");
    planned = plan("pallets/seed.xml");
    EXPECT_EQ(planned->result.notes,
              std::vector<std::string>{"pallets/seed.xml is in the map now. Start the game again to load it."});
}

TEST_F(MissingXmlTest, LayerFixesSayWhenThereIsNothingToMend) {
    // Goes through the common entry, where the type of the request decides which planner runs.
    const auto layer = plan_log_fixes(context, {log_request::DensityMap{"C:/mods/FS25_MyMap/maps/data/lime.grle"}});
    ASSERT_TRUE(layer) << layer.error().message();
    EXPECT_EQ(layer->result.notes,
              std::vector<std::string>{"No field ground or weed layer of the map names maps/data/lime.grle now."});
    write("maps/map.i3d", "<i3D><Scene/></i3D>");
    // The fixture leaves this path unset, so the test sets it once the file is written.
    context.files.map_i3d = context.files.mod_dir / "maps/map.i3d";
    const auto heaps = plan_log_fixes(context, {log_request::HeapTypes{{"x"}, 3}});
    ASSERT_TRUE(heaps) << heaps.error().message();
    EXPECT_EQ(heaps->result.notes, std::vector<std::string>{"The map's i3d has no terrainDetailHeight layer (the heap "
                                                            "layer), so there is nothing to widen."});
}

TEST(BlankGreyPngTest, APictureOfZerosAtEitherDepth) {
    for (const std::uint8_t bits : {std::uint8_t{8}, std::uint8_t{16}}) {
        const auto png = blank_grey_png(300, 200, bits);
        ASSERT_TRUE(png);
        // Starts at 1 because the first byte of a PNG signature is not a letter.
        EXPECT_EQ(png->substr(1, 3), "PNG");
        // The signature takes 8 bytes, the chunk's length and name 8, and width and height 8,
        // which puts the bit depth at 24 and the colour type right behind it.
        EXPECT_EQ(static_cast<std::uint8_t>((*png)[24]), bits);  // IHDR bit depth
        EXPECT_EQ((*png)[25], 0);                                // grey
    }
    // A picture without width is refused instead of being written as an invalid file.
    EXPECT_FALSE(blank_grey_png(0, 10, 8));
}

}  // namespace
}  // namespace vrn
