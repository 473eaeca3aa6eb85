/*
 * Exercises the edit helpers, from plain string edits up to guarded writes on disk. The first two
 * tests pass literal strings and offsets into the text as it was before editing. The last two work
 * on a folder held by a TextFixMap, where paths are resolved against the folder and writes go
 * through a Backup opened on it. Order matters there: snapshot, open the backup, read, write, roll
 * back, compare.
 */
#include "core/fixes/textedits.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/system/links.hpp"
#include "support/fixes/text_fix_map.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// An edit is start, end and replacement, with the end excluded. Offsets refer to the input text,
// so an earlier replacement does not shift a later one. In the overlap case {1, 4} consumes bcd
// and {2, 3} starts before 4, so it is dropped and a-ef remains.
TEST(TextFixEdits, EditsApplyInOnePassByStart) {
    struct Case {
        const char* what;
        std::vector<TextEdit> edits;
        const char* expected;
    };
    const Case cases[] = {
        {"no edits", {}, "abcdef"},
        {"two insertions at one offset keep their order", {{2, 2, "X"}, {2, 2, "Y"}}, "abXYcdef"},
        {"edits given out of order", {{4, 5, "E"}, {0, 1, "A"}}, "AbcdEf"},
        {"an edit starting inside the one before is dropped", {{1, 4, "-"}, {2, 3, "!"}}, "a-ef"},
        {"a removal", {{1, 3, ""}}, "adef"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_text_edits("abcdef", c.edits), c.expected) << c.what;
}

TEST(TextFixEdits, AttributeEditsKeepTheirOrderPerTagAndEscapeValues) {
    const std::string text = "<a x=\"1\" y=\"2\"/>\n<b/>\n";
    // Offset 0 is the < of the first tag and 17 that of the second, since the first line is 16
    // characters plus its newline. On the second tag z is added and then removed; in the other
    // order it would stay.
    const std::string edited = apply_attribute_edits(
        text, {{"x", 0, "R&D"}, {"y", 0, std::nullopt}, {"z", 17, "new"}, {"z", 17, std::nullopt}});
    EXPECT_EQ(edited, "<a x=\"R&amp;D\"/>\n<b/>\n");
    EXPECT_EQ(apply_attribute_edits(text, {{"z", 17, "1"}, {"w", 0, "2"}}),
              "<a x=\"1\" y=\"2\" w=\"2\"/>\n<b z=\"1\"/>\n");
}

TEST(TextFixEdits, LabelsNameMapsAndTextsByTheirIds) {
    const auto doc = parse_xml(
        "<modDesc><title/><maps><map id=\"Riverbend\"><title/></map></maps>"
        "<l10n><text name=\"intro\"><en/></text></l10n></modDesc>",
        "modDesc.xml");
    ASSERT_TRUE(doc);
    std::vector<std::string> labels;
    for (const XmlNode node : doc->root().descendants())
        if (node.is_element()) labels.push_back(xml_path_label(node));
    EXPECT_EQ(labels, (std::vector<std::string>{"title", "maps", "maps/map Riverbend", "maps/map Riverbend/title",
                                                "l10n", "l10n/text intro", "l10n/text intro/en"}));
    EXPECT_EQ(xml_path_label(doc->root()), "");
}

TEST(TextFixEdits, MapPathsFromMapFilesStayInsideTheMap) {
    test::TextFixMap map;
    map.write("maps/a.xml", "<a/>");
    fs::create_directories(map.dir().parent_path() / "outside");
    // The link lies in the map folder but leads to a folder beside it, so a check of the spelling
    // alone would accept link/x.xml.
    VRN_LINK_OR_SKIP(map.dir().parent_path() / "outside", map.dir() / "link");
    struct Case {
        const char* rel;
        const char* expected;  // below the map folder; empty: refused
    };
    const Case cases[] = {{"maps/a.xml", "maps/a.xml"},
                          {"maps\\a.xml", "maps/a.xml"},
                          {"maps/../maps/./a.xml", "maps/a.xml"},
                          {"../outside/x.xml", ""},
                          {"/etc/passwd", ""},
                          {"C:/x.xml", ""},
                          {"c:x.xml", ""},
                          {"", ""},
                          {"link/x.xml", ""}};
    for (const Case& c : cases) {
        const auto path = inside_map_path(map.dir(), c.rel);
        if (std::string(c.expected).empty()) {
            EXPECT_FALSE(path) << c.rel;
        } else {
            ASSERT_TRUE(path) << c.rel;
            EXPECT_EQ(*path, map.dir() / c.expected) << c.rel;
        }
    }
}

TEST(TextFixEdits, WritesKeepTheFormReadAndRefuseWhatWouldBreak) {
    test::TextFixMap map;
    const fs::path bom = map.write("bom.xml", "\xEF\xBB\xBF<a>x</a>\r\n");
    const fs::path latin = map.write("latin.xml", test::textfix_latin1("<a>\xC3\xA9</a>"));
    const auto before = map.snapshot();
    Backup backup = map.open_backup();

    auto bom_read = read_text_doc(bom);
    ASSERT_TRUE(write_fixed_file(backup, bom, *bom_read, "<a>y</a>\r\n"));
    EXPECT_EQ(map.read("bom.xml"), "\xEF\xBB\xBF<a>y</a>\r\n");
    auto latin_read = read_text_doc(latin);
    ASSERT_TRUE(latin_read->latin1);
    // The new text is handed over as UTF-8, and the form remembered in latin_read turns it back
    // into Latin-1 on disk.
    ASSERT_TRUE(write_fixed_file(backup, latin, *latin_read, "<b>\xC3\xA9</b>"));
    EXPECT_EQ(map.read("latin.xml"), test::textfix_latin1("<b>\xC3\xA9</b>"));

    const auto broken = write_edited_xml(backup, bom, "bom.xml", *bom_read, "<a>");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().find(
                    "bom.xml would not be valid XML after the edit, so it was left as it was (") != std::string::npos)
        << broken.error().message();
    // The refused edit leaves the y of the earlier write; the x comes back with the rollback
    // below.
    EXPECT_EQ(map.read("bom.xml"), "\xEF\xBB\xBF<a>y</a>\r\n");

    const fs::path outside = map.dir().parent_path() / "outside.xml";
    EXPECT_FALSE(write_fixed_file(backup, outside, *bom_read, "<a/>"));
    EXPECT_FALSE(fs::exists(outside));

    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
}

}  // namespace
}  // namespace vrn
