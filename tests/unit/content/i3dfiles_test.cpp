/*
 * Checks that register_foliage_files adds foliage files and types to the text of an i3d and leaves
 * the rest of it unchanged. A call gets the text, the density map id that selects the layer, and
 * entries of type name and file path; it returns the new text or an error. Expected texts are
 * compared in full, so indentation, line endings and escaping count as well.
 */
#include "core/content/i3dfiles.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vrn {
namespace {

// The text must have bare "\n" endings: a "\r\n" already in it would become "\r\r\n" when nl is
// "\r\n".
std::string with_line_ending(std::string_view text, std::string_view nl) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += nl;
        else
            out += c;
    }
    return out;
}

// The highest id that counts here is 10. The twenty-digit id does not fit a 64-bit number and id
// 50 stands inside a comment, so new files start at 11.
constexpr std::string_view kI3dFilesMap =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<i3D name=\"map\">\n"
    "  <Files>\n"
    "    <File fileId=\"10\" filename=\"textures/a.png\"/>\n"
    "    <File fileId=\"99999999999999999999\" filename=\"textures/huge.png\"/>\n"
    "    <File fileId=\"1\" filename=\"maps\\Foliage\\Wheat\\wheat.xml\"/>\n"
    "    <File fileId=\"2\" filename=\"textures/b.png\"/>\n"
    "  </Files>\n"
    "  <Scene>\n"
    "    <!-- <File fileId=\"50\" filename=\"old.xml\"/> -->\n"
    "    <Layers>\n"
    "        <FoliageMultiLayer densityMapId=\"5\" numChannels=\"10\">\n"
    "          <FoliageType name=\"wheat\" foliageXmlId=\"1\"/>\n"
    "        </FoliageMultiLayer>\n"
    "    </Layers>\n"
    "  </Scene>\n"
    "</i3D>\n";

TEST(RegisterFoliageFiles, NewFilesGetFreshIdsAndKnownFilesAndTypesAreReused) {
    const std::vector<FoliageFileEntry> entries = {
        {"plum", "synced/src/foliage/plum/plum.xml"},
        {"Pear & \"co\"", "synced/src/a<b>.xml"},
        {"reuse", "maps/foliage/wheat/./WHEAT.xml"},        // the table's file 1
        {"WHEAT", "synced/src/wheat.xml"},                  // the layer has it already
        {"plum2", "synced\\src\\foliage\\plum\\plum.xml"},  // added above in this call
    };
    // Five entries give two new files and four new types. "reuse" finds file 1 despite its
    // slashes, letter case and "./", "WHEAT" is left out because the layer has wheat, and "plum2"
    // shares id 11 with "plum".
    std::string want(kI3dFilesMap);
    // The search text includes the indentation of the closing tag, so the new lines go in before
    // that whole line.
    want.insert(want.find("  </Files>"),
                "    <File fileId=\"11\" filename=\"synced/src/foliage/plum/plum.xml\"/>\n"
                "    <File fileId=\"12\" filename=\"synced/src/a&lt;b&gt;.xml\"/>\n");
    want.insert(want.find("        </FoliageMultiLayer>"),
                "          <FoliageType name=\"plum\" foliageXmlId=\"11\"/>\n"
                "          <FoliageType name=\"Pear &amp; &quot;co&quot;\" foliageXmlId=\"12\"/>\n"
                "          <FoliageType name=\"reuse\" foliageXmlId=\"1\"/>\n"
                "          <FoliageType name=\"plum2\" foliageXmlId=\"11\"/>\n");
    // The second round checks that added lines take over the "\r\n" of the text around them.
    for (std::string_view nl : {"\n", "\r\n"}) {
        SCOPED_TRACE(nl.size());
        const auto text = register_foliage_files(with_line_ending(kI3dFilesMap, nl), "5", entries);
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_EQ(*text, with_line_ending(want, nl));
    }
    EXPECT_EQ(register_foliage_files(kI3dFilesMap, "5", {}).value(), kI3dFilesMap);
}

TEST(RegisterFoliageFiles, TypesGoInsideTheLayerWhereverItsClosingTagStands) {
    struct Case {
        const char* what;
        std::string_view layer;
        std::string_view expected;
    };
    // New types are indented two blanks deeper than the line on which the closing tag stands: 6 +
    // 2 in the first case, 4 + 2 in the second. In the first case the new type goes before the
    // existing one, since the closing tag has no line of its own. In the second the line is split
    // after the opening tag.
    const Case cases[] = {
        {"closing tag after a foliage type",
         "    <FoliageMultiLayer densityMapId=\"5\">\n      <FoliageType name=\"a\" foliageXmlId=\"1\"/></FoliageMultiLayer>\n",
         "    <FoliageMultiLayer densityMapId=\"5\">\n        <FoliageType name=\"plum\" foliageXmlId=\"2\"/>\n"
         "      <FoliageType name=\"a\" foliageXmlId=\"1\"/></FoliageMultiLayer>\n"},
        {"opened and closed on one line", "    <FoliageMultiLayer densityMapId=\"5\"></FoliageMultiLayer>\n",
         "    <FoliageMultiLayer densityMapId=\"5\">\n      <FoliageType name=\"plum\" foliageXmlId=\"2\"/>\n"
         "    </FoliageMultiLayer>\n"},
    };
    const std::string head = "<i3D>\n  <Files>\n    <File fileId=\"1\" filename=\"a.xml\"/>\n  </Files>\n";
    const std::string head_after =
        "<i3D>\n  <Files>\n    <File fileId=\"1\" filename=\"a.xml\"/>\n"
        "    <File fileId=\"2\" filename=\"plum.xml\"/>\n  </Files>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = register_foliage_files(head + std::string(c.layer) + "</i3D>\n", "5", {{"plum", "plum.xml"}});
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_EQ(*text, head_after + std::string(c.expected) + "</i3D>\n");
    }
}

TEST(RegisterFoliageFiles, RefusesAnI3dItCannotRegisterIn) {
    struct Case {
        std::string_view i3d;
        std::string_view message;
    };
    // An empty file table and one whose single id is not a number give the same message, as
    // neither offers an id to continue from. A layer with another density map id is not found, a
    // self-closing layer has no closing tag to insert before, and a file table after the layer is
    // refused.
    const Case cases[] = {
        {"<i3D><Files/><FoliageMultiLayer densityMapId=\"5\"></FoliageMultiLayer></i3D>", i3d_without_files_text},
        {"<i3D><Files><File fileId=\"x\" filename=\"a\"/></Files>"
         "<FoliageMultiLayer densityMapId=\"5\"></FoliageMultiLayer></i3D>",
         i3d_without_files_text},
        {"<i3D><Files><File fileId=\"1\"/></Files><FoliageMultiLayer densityMapId=\"6\"></FoliageMultiLayer></i3D>",
         "FoliageMultiLayer 5 not found in the i3d text"},
        {"<i3D><Files><File fileId=\"1\"/></Files><FoliageMultiLayer densityMapId=\"5\"/></i3D>",
         "Unterminated FoliageMultiLayer"},
        {"<i3D>\n<FoliageMultiLayer densityMapId=\"5\">\n</FoliageMultiLayer>\n<Files><File fileId=\"1\"/></Files></i3D>",
         i3d_files_after_layer_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i3d);
        const auto text = register_foliage_files(c.i3d, "5", {{"plum", "plum.xml"}});
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), c.message);
    }
}

}  // namespace
}  // namespace vrn
