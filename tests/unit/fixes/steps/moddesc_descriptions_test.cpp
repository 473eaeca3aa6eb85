/*
 * Checks that an English description without a German one gets a copy of it, for the mod itself
 * and for each map. Planning lists one note per description, and applying does the same work on
 * disk through a backup and returns how many were copied. The tests also pin down the layout of
 * the inserted line, the encoding of the file and what a missing or malformed descriptor leads to.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/moddesc_text.hpp"
#include "support/fixes/text_fix_map.hpp"

namespace vrn {
namespace {

TEST(TextFixDescriptions, EnglishDescriptionsWithoutGermanGetACopy) {
    // An empty list of notes stands for a descriptor that must stay byte for byte the same.
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
        std::vector<std::string> notes;
    };
    // The copy goes on a new line right after en, with the indentation of the line en is on and
    // the file's own line ends: four spaces in the first case, CRLF in the second. Its content is
    // taken over as written, so CDATA and &amp; aren't decoded and escaped again. Tag names are
    // case-sensitive, which is why DE doesn't count as German, while an empty de does stop the
    // copy. Descriptions of store items are passed over.
    const Case cases[] = {
        {"the mod's description on one line",
         "<modDesc>\n    <description><en>Hi</en></description>\n</modDesc>",
         "<modDesc>\n    <description><en>Hi</en>\n    <de>Hi</de></description>\n</modDesc>",
         {"description of the mod: de copied from en"}},
        {"a map's description, CRLF, CDATA and entities",
         "<modDesc>\r\n<maps><map id=\"MapFR\">\r\n  <description>\r\n    <en><![CDATA[a & b]]> &amp;</en>\r\n  </description></map></maps></modDesc>",
         "<modDesc>\r\n<maps><map id=\"MapFR\">\r\n  <description>\r\n    <en><![CDATA[a & b]]> &amp;</en>\r\n    <de><![CDATA[a & b]]> &amp;</de>\r\n  </description></map></maps></modDesc>",
         {"description of map MapFR: de copied from en"}},
        {"a self-closing en",
         "<modDesc><description><en/></description></modDesc>",
         "<modDesc><description><en/>\n<de></de></description></modDesc>",
         {"description of the mod: de copied from en"}},
        {"an empty de counts",
         "<modDesc><description><en>Hi</en><de/></description></modDesc>",
         "<modDesc><description><en>Hi</en><de/></description></modDesc>",
         {}},
        {"DE is not German",
         "<modDesc><description><en>Hi</en><DE>x</DE></description></modDesc>",
         "<modDesc><description><en>Hi</en>\n<de>Hi</de><DE>x</DE></description></modDesc>",
         {"description of the mod: de copied from en"}},
        {"no en",
         "<modDesc><description><fr>Hi</fr></description></modDesc>",
         "<modDesc><description><fr>Hi</fr></description></modDesc>",
         {}},
        {"a store item's description is not a map's",
         "<modDesc><storeItems><item><description><en>x</en></description></item></storeItems></modDesc>",
         "<modDesc><storeItems><item><description><en>x</en></description></item></storeItems></modDesc>",
         {}},
        {"two maps",
         "<modDesc><map id=\"A\"><description><en>a</en></description></map><map id=\"B\"><description><en>b</en></description></map></modDesc>",
         "<modDesc><map id=\"A\"><description><en>a</en>\n<de>a</de></description></map><map id=\"B\"><description><en>b</en>\n<de>b</de></description></map></modDesc>",
         {"description of map A: de copied from en", "description of map B: de copied from en"}},
    };
    for (const Case& c : cases) {
        test::TextFixMap map;
        map.write("modDesc.xml", c.text);
        std::vector<std::string> notes;
        // The plan has to be read before applying, since afterwards de exists and there would be
        // nothing left to list.
        for (const FixNote& item : plan_texts(map.dir())) {
            EXPECT_EQ(item.path, "modDesc.xml");
            notes.push_back(item.note);
        }
        EXPECT_EQ(notes, c.notes) << c.what;
        Backup backup = map.open_backup();
        const auto count = apply_texts(map.dir(), backup);
        ASSERT_TRUE(count) << c.what;
        // Plan and application must agree: one copy for each note.
        EXPECT_EQ(*count, c.notes.size()) << c.what;
        EXPECT_EQ(map.read("modDesc.xml"), c.expected) << c.what;
        // The descriptor enters the backup once however many descriptions changed, and not at all
        // when none did.
        EXPECT_EQ(backup.manifest.files.size(), c.notes.empty() ? 0u : 1u) << c.what;
    }
}

TEST(TextFixDescriptions, TheDescriptorKeepsItsEncodingAndComesBack) {
    // Runs once with UTF-8 behind a byte order mark and once with Latin-1. The inserted copy
    // repeats the accented letter, so a writer that mixed encodings would show up in the
    // comparison.
    for (const bool latin1 : {false, true}) {
        test::TextFixMap map;
        const std::string text = "<modDesc><description><en>Caf\xC3\xA9</en></description></modDesc>\n";
        const std::string bytes = latin1 ? test::textfix_latin1(text) : "\xEF\xBB\xBF" + text;
        map.write("modDesc.xml", bytes);
        const auto before = map.snapshot();
        Backup backup = map.open_backup();
        ASSERT_TRUE(apply_texts(map.dir(), backup));
        const std::string after =
            "<modDesc><description><en>Caf\xC3\xA9</en>\n<de>Caf\xC3\xA9</de></description></modDesc>\n";
        EXPECT_EQ(map.read("modDesc.xml"), latin1 ? test::textfix_latin1(after) : "\xEF\xBB\xBF" + after);
        ASSERT_TRUE(rollback_backup(std::move(backup)));
        EXPECT_EQ(map.snapshot(), before);
    }
}

TEST(TextFixDescriptions, AMissingOrBrokenDescriptorGivesNothing) {
    test::TextFixMap map;
    EXPECT_TRUE(plan_texts(map.dir()).empty());
    Backup backup = map.open_backup();
    // Without a descriptor, planning is merely empty but applying fails.
    EXPECT_FALSE(apply_texts(map.dir(), backup));
    map.write("modDesc.xml", "<modDesc><description><en>x</en>");
    EXPECT_TRUE(plan_texts(map.dir()).empty());
    // A malformed descriptor, by contrast, applies successfully with 0 changes. The fallback of 9
    // keeps an error from passing as that 0.
    EXPECT_EQ(apply_texts(map.dir(), backup).value_or(9), 0u);
}

}  // namespace
}  // namespace vrn
