/*
 * Checks the corrections to the texts of modDesc.xml: versions, repeated titles, l10n entries
 * without English, and untidy CDATA. The first tests run the pure text edit, which returns the new
 * text, the items changed and the notes on what it left alone. The step tests add the disk, where
 * the descriptor and the English language file are planned, applied and rolled back together. The
 * last group covers how missing keys are gathered from the other language files into the English
 * one.
 */
#include "core/fixes/steps/moddesc_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixes/text_fix_map.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

using test::note_texts;

// Uses EXPECT because ASSERT needs a function returning void. After a failure the caller gets an
// empty result, so its own comparisons fail as well instead of reading an error as a value.
ModDescTextFix corrected(std::string_view text) {
    auto fixed = edit_xml_texts(text);
    EXPECT_TRUE(fixed) << (fixed ? std::string() : fixed.error().message());
    return fixed ? std::move(*fixed) : ModDescTextFix{};
}

TEST(TextFixModDesc, VersionsAreWrittenAsFourNumbersFromOne) {
    struct Case {
        const char* content;
        const char* written;  // the content afterwards
        const char* item;     // empty: none
        const char* note;     // empty: none
    };
    const Case cases[] = {
        {"1.0.0.0", "1.0.0.0", "", ""},
        {"1.02.0.0", "1.02.0.0", "", ""},
        {"1.0", "1.0.0.0", "version 1.0 becomes 1.0.0.0 (a.b.c.d with a at least 1)", ""},
        {"0.0.0.0", "1.0.0.0", "version 0.0.0.0 becomes 1.0.0.0 (a.b.c.d with a at least 1)", ""},
        {"00.1.0.0", "1.1.0.0", "version 00.1.0.0 becomes 1.1.0.0 (a.b.c.d with a at least 1)", ""},
        {"0", "1.0.0.0", "version 0 becomes 1.0.0.0 (a.b.c.d with a at least 1)", ""},
        {"\n  1.2.3.4 ", "1.2.3.4", "version 1.2.3.4: the spaces around it removed", ""},
        {"1.0.0.0.0", "1.0.0.0.0", "",
         "version \"1.0.0.0.0\" is not made of numbers; write it as a.b.c.d with a at least 1, e.g. 1.0.0.0"},
        {"beta", "beta", "",
         "version \"beta\" is not made of numbers; write it as a.b.c.d with a at least 1, e.g. 1.0.0.0"},
        {"1..0", "1..0", "",
         "version \"1..0\" is not made of numbers; write it as a.b.c.d with a at least 1, e.g. 1.0.0.0"},
        {"99999999999999999999", "99999999999999999999", "",
         "version \"99999999999999999999\" is not made of numbers; write it as a.b.c.d with a at least 1, e.g. 1.0.0.0"},
        {"", "", "", "version \"\" is not made of numbers; write it as a.b.c.d with a at least 1, e.g. 1.0.0.0"},
        {"<!-- x -->1.0", "<!-- x -->1.0", "", ""},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("<modDesc>\n    <version>") + c.content + "</version>\n</modDesc>\n";
        const ModDescTextFix fixed = corrected(text);
        // Comparing the whole document shows that nothing outside the version element moved.
        EXPECT_EQ(fixed.text, std::string("<modDesc>\n    <version>") + c.written + "</version>\n</modDesc>\n")
            << c.content;
        EXPECT_EQ(note_texts(fixed.items), *c.item ? std::vector<std::string>{c.item} : std::vector<std::string>{})
            << c.content;
        EXPECT_EQ(note_texts(fixed.notes), *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{})
            << c.content;
    }
    // A self-closing version or a second one means no change and no note, while the empty but open
    // element above does get a note.
    for (const char* text :
         {"<modDesc><version/></modDesc>", "<modDesc><version>1.0</version><version>2</version></modDesc>"}) {
        const ModDescTextFix fixed = corrected(text);
        EXPECT_EQ(fixed.text, text);
        EXPECT_TRUE(fixed.items.empty() && fixed.notes.empty()) << text;
    }
}

TEST(TextFixModDesc, TitlesThatRepeatEnglishGoWithTheirLines) {
    // The French title equals the English one once the spaces around it are ignored, so it goes
    // too. The Italian one differs and stays.
    const std::string title =
        "<title>\n        <en>My Map</en>\n        <de>My Map</de>\n        <fr> My Map </fr>\n        <it>Ma carte</it>\n    </title>";
    // The map's title sits on one line, so just the de element may be cut there, not the line.
    const std::string text =
        "<modDesc>\n    " + title +
        "\n    <maps>\n        <map id=\"Riverbend\">\n            <title><en>R</en><de>R</de></title>\n        </map>\n    </maps>\n</modDesc>\n";
    const ModDescTextFix fixed = corrected(text);
    EXPECT_EQ(
        fixed.text,
        "<modDesc>\n    <title>\n        <en>My Map</en>\n        <it>Ma carte</it>\n    </title>\n    <maps>\n"
        "        <map id=\"Riverbend\">\n            <title><en>R</en></title>\n        </map>\n    </maps>\n</modDesc>\n");
    // Each title gives one item that lists the languages removed, and a map's title is told apart
    // by its path with the map's id.
    EXPECT_EQ(note_texts(fixed.items),
              (std::vector<std::string>{
                  "title: de, fr removed, the same as en (\"My Map\"); the game shows en for them",
                  "maps/map Riverbend/title: de removed, the same as en (\"R\"); the game shows en for them"}));
    // A blank English title is no reason to remove the others, even when they are equal to it.
    for (const char* empty : {"<modDesc><title><en></en><de></de></title></modDesc>",
                              "<modDesc><title><en> </en><de> </de></title></modDesc>"})
        EXPECT_EQ(corrected(empty).text, empty);
}

TEST(TextFixModDesc, L10nTextsWithoutEnglishGetACopy) {
    struct Case {
        const char* what;
        const char* entry;
        const char* expected;  // the entry afterwards
        const char* item;      // empty: none
    };
    // German is the preferred source even when French stands first; French serves when there is no
    // German. A new en becomes the first child and takes the layout of its siblings, while an
    // empty or self-closing en is filled where it stands. A single space counts as content, and an
    // entry without a name is left alone.
    const Case cases[] = {
        {"one line, German only", "<text name=\"a\"><de>Hallo</de></text>",
         "<text name=\"a\"><en>Hallo</en><de>Hallo</de></text>", "l10n text a: en added, copied from de"},
        {"several lines", "<text name=\"a\">\r\n        <fr>Salut</fr>\r\n        <de>Hallo</de>\r\n    </text>",
         "<text name=\"a\">\r\n        <en>Hallo</en>\r\n        <fr>Salut</fr>\r\n        <de>Hallo</de>\r\n    </text>",
         "l10n text a: en added, copied from de"},
        {"empty en", "<text name=\"a\"><en></en><de>Hallo</de></text>",
         "<text name=\"a\"><en>Hallo</en><de>Hallo</de></text>", "l10n text a: en added, copied from de"},
        {"self-closing en", "<text name=\"a\"><en/><fr>Salut</fr></text>",
         "<text name=\"a\"><en>Salut</en><fr>Salut</fr></text>", "l10n text a: en added, copied from fr"},
        {"blank en counts as filled", "<text name=\"a\"><en> </en><de>Hallo</de></text>",
         "<text name=\"a\"><en> </en><de>Hallo</de></text>", ""},
        {"no name", "<text><de>Hallo</de></text>", "<text><de>Hallo</de></text>", ""},
        {"entities and CDATA copied as written", "<text name=\"a\"><de>A &amp; <![CDATA[<b>]]></de></text>",
         "<text name=\"a\"><en>A &amp; <![CDATA[<b>]]></en><de>A &amp; <![CDATA[<b>]]></de></text>",
         "l10n text a: en added, copied from de"},
    };
    for (const Case& c : cases) {
        // The wrapper uses the line ends of the entry, so that no case mixes two kinds.
        const std::string crlf = std::string(c.entry).find('\r') != std::string::npos ? "\r\n" : "\n";
        const auto wrap = [&](std::string_view entry) {
            return "<modDesc>" + crlf + "    <l10n>" + std::string(entry) + "</l10n>" + crlf + "</modDesc>";
        };
        const ModDescTextFix fixed = corrected(wrap(c.entry));
        EXPECT_EQ(fixed.text, wrap(c.expected)) << c.what;
        EXPECT_EQ(note_texts(fixed.items), *c.item ? std::vector<std::string>{c.item} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(TextFixModDesc, CdataTextsLoseTabsAndDeepIndentation) {
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
        const char* item;
    };
    // Tabs become four spaces first, then deep indentation goes. In the first case the tab line,
    // the line with eight spaces and the four spaces before the closing marker make 3 lines.
    // Spaces right after the opening marker stay if other text precedes the marker on its line.
    // Among blank middle lines, one of spaces alone stays, while one with a tab ends up empty and
    // counts just as a tab. An item starts with a bare colon when the section sits directly in the
    // root, whose path is empty.
    const Case cases[] = {
        {"tab and deep lines",
         "<modDesc><description><en><![CDATA[Line one\n\tIndented line\n        Deep line\n    ]]></en></description></modDesc>",
         "<modDesc><description><en><![CDATA[Line one\nIndented line\nDeep line\n]]></en></description></modDesc>",
         "description/en: 1 tab replaced by 4 spaces, leading spaces removed on 3 lines"},
        {"first line after text on its line stays", "<modDesc><en><![CDATA[      Six\n]]></en></modDesc>",
         "<modDesc><en><![CDATA[      Six\n]]></en></modDesc>", ""},
        {"first line of a marker alone on its line goes", "<modDesc>\n  <![CDATA[      Six\n]]></modDesc>",
         "<modDesc>\n  <![CDATA[Six\n]]></modDesc>", ": leading spaces removed on 1 line"},
        {"blank middle lines", "<modDesc><en><![CDATA[a\n        \n  \t\nb]]></en></modDesc>",
         "<modDesc><en><![CDATA[a\n        \n\nb]]></en></modDesc>", "en: 1 tab replaced by 4 spaces"},
        {"carriage returns stay", "<modDesc><en><![CDATA[a\r\n        b\r\n]]></en></modDesc>",
         "<modDesc><en><![CDATA[a\r\nb\r\n]]></en></modDesc>", "en: leading spaces removed on 1 line"},
        {"a marker in a comment is no section", "<modDesc><!-- <![CDATA[ --><en>\tx</en></modDesc>",
         "<modDesc><!-- <![CDATA[ --><en>\tx</en></modDesc>", ""},
    };
    for (const Case& c : cases) {
        const ModDescTextFix fixed = corrected(c.text);
        EXPECT_EQ(fixed.text, c.expected) << c.what;
        EXPECT_EQ(note_texts(fixed.items), *c.item ? std::vector<std::string>{c.item} : std::vector<std::string>{})
            << c.what;
    }
}

// Malformed XML is an error here, not an empty result, so callers can tell it from a descriptor
// with nothing to correct.
TEST(TextFixModDesc, ATidyDescriptorComesBackUnchangedAndABrokenOneFails) {
    const std::string tidy = "<?xml version=\"1.0\"?>\n<modDesc>\n    <author>Me</author>\n</modDesc>\n";
    const ModDescTextFix fixed = corrected(tidy);
    EXPECT_EQ(fixed.text, tidy);
    EXPECT_TRUE(fixed.items.empty() && fixed.notes.empty());
    EXPECT_FALSE(edit_xml_texts("<modDesc>"));
}

// ---- the mod_desc_text step ----

constexpr std::string_view kUntidy =
    "\xEF\xBB\xBF<modDesc>\r\n    <author>GIANTS Software</author>\r\n    <version>1.0</version>\r\n"
    "    <title>\r\n        <en>Map</en>\r\n        <de>Map</de>\r\n        <fr>Map</fr>\r\n    </title>\r\n"
    "    <l10n filenamePrefix=\"$mapdir$/translations/translation\"/>\r\n</modDesc>\r\n";

TEST(TextFixModDescStep, PlansAppliesAndRollsBackTheDescriptorAndTheEnglishFile) {
    test::TextFixMap map;
    map.write("modDesc.xml", kUntidy);
    map.write("translations/translation_en.xml",
              "<l10n>\n    <texts>\n        <text name=\"a\" text=\"A\"/>\n    </texts>\n</l10n>\n");
    // The upper-case DE in the file name must still be recognised as German. Key b exists nowhere
    // else, and its value holds escaped quotes.
    map.write("translations/translation_DE.xml",
              "<l10n><texts><text name=\"a\" text=\"A\"/><text name=\"b\" text=\"B &quot;x&quot;\"/></texts></l10n>");
    // Items come grouped by kind of correction, not in document order: the version stands before
    // the title in the file but is listed after it. The language file's item comes last.
    EXPECT_EQ(note_texts(plan_mod_desc_text(map.dir())),
              (std::vector<std::string>{"title: de, fr removed, the same as en (\"Map\"); the game shows en for them",
                                        "version 1.0 becomes 1.0.0.0 (a.b.c.d with a at least 1)",
                                        "1 key only in the de file copied to en: b"}));
    // The author is a matter of its own: noted, but neither planned nor changed, as the unchanged
    // author line after applying shows.
    EXPECT_EQ(note_texts(author_note(map.dir())),
              (std::vector<std::string>{
                  "the author \"GIANTS Software\" names GIANTS, which ModHub does not allow: put your own "
                  "name in \"Mod settings\u2026\" on the Overview's Mod card"}));

    const auto before = map.snapshot();
    Backup backup = map.open_backup();
    const auto count = apply_mod_desc_text(map.dir(), backup);
    ASSERT_TRUE(count) << count.error().message();
    // The sum over both files: one title, one version, one copied key.
    EXPECT_EQ(*count, 3u);
    EXPECT_EQ(map.read("modDesc.xml"),
              "\xEF\xBB\xBF<modDesc>\r\n    <author>GIANTS Software</author>\r\n    <version>1.0.0.0</version>\r\n"
              "    <title>\r\n        <en>Map</en>\r\n    </title>\r\n"
              "    <l10n filenamePrefix=\"$mapdir$/translations/translation\"/>\r\n</modDesc>\r\n");
    // The new entry takes the indentation and the text/name form of the entry before it, and the
    // quotes stay escaped, or the attribute would end early.
    EXPECT_EQ(
        map.read("translations/translation_en.xml"),
        "<l10n>\n    <texts>\n        <text name=\"a\" text=\"A\"/>\n        <text name=\"b\" text=\"B &quot;x&quot;\"/>\n"
        "    </texts>\n</l10n>\n");
    // One backup covers both files, so a single rollback restores the pair.
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
}

TEST(TextFixModDescStep, NothingToDoWritesNothing) {
    test::TextFixMap map;
    // No descriptor exists yet, and that has to count as nothing to plan rather than as a failure.
    EXPECT_TRUE(plan_mod_desc_text(map.dir()).empty());
    EXPECT_TRUE(author_note(map.dir()).empty());
    // "giant" without the s isn't the name looked for, and a Latin-1 file must be readable without
    // being rewritten.
    map.write("modDesc.xml", test::textfix_latin1("<modDesc><author>Jos\xC3\xA9 giant</author></modDesc>"));
    EXPECT_TRUE(plan_mod_desc_text(map.dir()).empty());
    EXPECT_TRUE(author_note(map.dir()).empty());
    Backup backup = map.open_backup();
    // The fallback of 99 keeps an error from looking like zero changes.
    EXPECT_EQ(apply_mod_desc_text(map.dir(), backup).value_or(99), 0u);
    EXPECT_TRUE(backup.manifest.files.empty());
}

TEST(TextFixModDescStep, AuthorsNamingGiantsAreNoted) {
    struct Case {
        const char* author;
        bool noted;
    };
    // The word is found in any letter case and with more text around it. No note is given if the
    // content starts with a comment or if there are two author elements.
    const Case cases[] = {{"<author>giants-fan</author>", true},
                          {"<author> GIANTS Software </author>", true},
                          {"<author>giant</author>", false},
                          {"<author><!-- x -->GIANTS</author>", false},
                          {"<author>Me</author><author>GIANTS</author>", false}};
    for (const Case& c : cases) {
        test::TextFixMap map;
        map.write("modDesc.xml", std::string("<modDesc>") + c.author + "</modDesc>");
        EXPECT_EQ(author_note(map.dir()).size(), c.noted ? 1u : 0u) << c.author;
    }
    test::TextFixMap map;
    // The unclosed root makes the descriptor unreadable, so even an exact match gives no note.
    map.write("modDesc.xml", "<modDesc><author>GIANTS</author>");
    EXPECT_TRUE(author_note(map.dir()).empty());
}

TEST(TextFixModDescStep, AnEnglishFileThatCannotHoldTheCopyFailsTheWholeStep) {
    test::TextFixMap map;
    map.write("modDesc.xml", "<modDesc><version>1.0</version><l10n filenamePrefix=\"l10n/t\"/></modDesc>");
    // The English file is in Latin-1, which has no euro sign, and the German value to be copied
    // contains one. It can't be written without changing the file's encoding or losing the
    // character.
    map.write("l10n/t_en.xml",
              test::textfix_latin1("<l10n><texts><text name=\"x\" text=\"\xC3\xA9\"/></texts></l10n>"));
    map.write("l10n/t_de.xml", "<l10n><texts><text name=\"k\" text=\"5 \xE2\x82\xAC\"/></texts></l10n>");
    const auto before = map.snapshot();
    Backup backup = map.open_backup();
    // The version could be corrected on its own, but one file that can't be written fails the step
    // as a whole.
    EXPECT_FALSE(apply_mod_desc_text(map.dir(), backup));
    // The English file is intact even before the rollback. For the descriptor just the state after
    // the rollback is checked, so a caller has to roll back after a failure.
    EXPECT_EQ(map.read("l10n/t_en.xml"), before.at("l10n/t_en.xml"));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
}

// ---- completing the English language file ----

struct L10nCase {
    // A map whose descriptor points at translations/translation, with a helper that writes
    // language files in the elements form. Tests add files first and then run the completion,
    // which reads the descriptor from disk again.
    test::TextFixMap map;
    L10nCase() {
        map.write("modDesc.xml", "<modDesc><l10n filenamePrefix=\"$mapdir$/translations/translation\"/></modDesc>");
    }
    L10nCompletion run() const { return fix_l10n_texts(map.dir(), map.read("modDesc.xml")); }
    void lang(std::string_view name, std::string_view pairs) const {
        map.write("translations/" + std::string(name), "<l10n><elements>" + std::string(pairs) + "</elements></l10n>");
    }
};

TEST(TextFixL10n, KeysMostLanguagesHaveAreCopiedFromGermanFirst) {
    L10nCase c;
    c.lang("translation_en.xml", "<e k=\"have\" v=\"x\"/>");
    // The same key twice in one file counts once, and its first value, D, is the one copied.
    c.lang("translation_DE.xml", "<e k=\"de_only\" v=\"D\"/><e k=\"de_only\" v=\"again\"/>");
    // A key in German is copied even if no other language has it. Any other key needs more
    // support: fr_it and tab are in two files and are copied, fr_only is in one and is just noted.
    c.lang("Translation_fr.xml",
           "<e k=\"fr_only\" v=\"F\"/><e k=\"fr_it\" v=\"F2\"/><e k=\"tab\" v=\"a&#9;&amp;&#10;\"/>");
    c.lang("translation_it.xml", "<e k=\"fr_it\" v=\"I\"/><e k=\"tab\" v=\"t\"/>");
    c.lang("translation_pl.xml", "<e k=\"have\" v=\"x\"/>");
    // A language file that can't be parsed is passed over and doesn't stop the others from being
    // used.
    c.lang("translation_cz.xml", "<broken");
    const L10nCompletion done = c.run();
    ASSERT_TRUE(done.file);
    EXPECT_EQ(note_texts(done.file->items),
              (std::vector<std::string>{"1 key only in the de file copied to en: de_only",
                                        "2 keys only in the fr file copied to en: fr_it, tab"}));
    EXPECT_EQ(done.file->items[0].path, "translations/translation_en.xml");
    ASSERT_EQ(done.notes.size(), 1u);
    // The path keeps the spelling found on disk, capital T included.
    EXPECT_EQ(done.notes[0].path, "translations/Translation_fr.xml");
    EXPECT_EQ(done.notes[0].note,
              "key not in the English file and in few other languages, so not copied (a misspelt key?): fr_only");
    // The character references must survive as written: an XML parser turns a raw tab or line feed
    // inside an attribute into a space.
    EXPECT_EQ(done.file->text,
              "<l10n><elements><e k=\"have\" v=\"x\"/>\n    <e k=\"de_only\" v=\"D\"/>\n    <e k=\"fr_it\" v=\"F2\"/>\n"
              "    <e k=\"tab\" v=\"a&#9;&amp;&#10;\"/>\n</elements></l10n>");
}

TEST(TextFixL10n, WhatCannotBeCompletedIsNoted) {
    {
        L10nCase c;
        c.lang("translation_fr.xml", "");
        c.lang("translation_de.xml", "");
        const L10nCompletion done = c.run();
        EXPECT_FALSE(done.file);
        ASSERT_EQ(done.notes.size(), 1u);
        // With no English file there is nothing to complete, and the note is attached to the
        // German file although the French one was written first.
        EXPECT_EQ(done.notes[0].path, "translations/translation_de.xml");
        EXPECT_EQ(
            done.notes[0].note,
            "the map has no English l10n file; players whose language has no file of its own get one of the others");
    }
    {
        L10nCase c;
        // An English file without a container offers no place for new entries, so the result is a
        // note instead of an edit.
        c.map.write("translations/translation_en.xml", "<l10n/>");
        c.lang("translation_fr.xml", "<e k=\"a\" v=\"b\"/>");
        const L10nCompletion done = c.run();
        EXPECT_FALSE(done.file);
        EXPECT_EQ(note_texts(done.notes),
                  (std::vector<std::string>{"has neither <texts> nor <elements>, so the missing keys were not added"}));
    }
    {
        L10nCase c;
        // A text entry without a text attribute doesn't count as having the key. The copy goes
        // into elements, so it is written in the e/k/v form although its source uses text/name,
        // and the self-closing container is opened up for it.
        c.map.write("translations/translation_en.xml", "<l10n><texts><text name=\"a\"/></texts><elements/></l10n>");
        c.map.write("translations/translation_de.xml", "<l10n><texts><text name=\"a\" text=\"A\"/></texts></l10n>");
        const L10nCompletion done = c.run();
        ASSERT_TRUE(done.file);
        EXPECT_EQ(done.file->text,
                  "<l10n><texts><text name=\"a\"/></texts><elements>\n    <e k=\"a\" v=\"A\"/>\n</elements></l10n>");
    }
    // A prefix that leads into the game's data, out of the map or nowhere must not yield a file to
    // write.
    for (const char* prefix : {"$data/x/translation", "../outside/translation", ""}) {
        test::TextFixMap map;
        // Real language files lie beside the map with a key to copy, so the ../outside case passes
        // because the path is refused, not because nothing is there.
        const fs::path outside = map.beside("outside");
        test::write_bytes(outside / "translation_en.xml", "<l10n><texts/></l10n>");
        test::write_bytes(outside / "translation_de.xml", "<l10n><texts><text name=\"k\" text=\"v\"/></texts></l10n>");
        map.write("modDesc.xml", std::string("<modDesc><l10n filenamePrefix=\"") + prefix + "\"/></modDesc>");
        EXPECT_FALSE(fix_l10n_texts(map.dir(), map.read("modDesc.xml")).file) << prefix;
    }
}

TEST(TextFixL10n, SevenGermanKeysAreSummedUp) {
    L10nCase c;
    // No entries, but the helper still writes an elements container, so the keys have a place to
    // go.
    c.lang("translation_en.xml", "");
    std::string pairs;
    for (const char* key : {"k1", "k2", "k3", "k4", "k5", "k6", "k7"})
        pairs += std::string("<e k=\"") + key + "\" v=\"v\"/>";
    c.lang("translation_de.xml", pairs);
    const L10nCompletion done = c.run();
    ASSERT_TRUE(done.file);
    // The item names at most five keys and counts the rest: 7 keys, 5 named, 2 more.
    EXPECT_EQ(note_texts(done.file->items),
              (std::vector<std::string>{"7 keys only in the de file copied to en: k1, k2, k3, k4, k5 and 2 more"}));
}

}  // namespace
}  // namespace vrn
