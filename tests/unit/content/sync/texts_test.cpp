/*
 * Checks how names from a pack get their texts into a map, either as entries inside modDesc.xml or
 * as lines in separate translation files. The filenamePrefix of the l10n element decides which:
 * the fixtures build a map with a given prefix, add_texts_to_moddesc edits documents in the cache,
 * and the tests compare the cached text exactly. Some tests then write the cache to disk and read
 * the texts back as the scan would. The rest cover prefixes and files that lead outside the map,
 * broken files, and prefixes that match nothing.
 */
#include "core/content/sync/texts.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/content/scan/modtexts.hpp"
#include "core/map/fileindex.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/links.hpp"
#include "support/content/sync_state.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/replaced_first.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::replaced_first;

// The texts as the content scan reads them back from the map on disk.
PackTexts texts_on_disk(const SyncState& state) {
    // The edits live in the cache until now, while the file index and the reader work from disk,
    // so the order matters.
    test::write_changed_docs(state);
    auto index = list_files(state.map.mod_dir);
    EXPECT_TRUE(index);
    return read_l10n_texts(state.map, *index);
}

class SyncTextsTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path mod = dir / "mod";

    // A generated map whose modDesc.xml has this <l10n> start tag and children (none without).
    SyncState map_with_l10n(std::string_view start_tag, std::string_view children, PackTexts texts) {
        test::ContentMap parts;
        parts.l10n = children;
        test::write_content_map(mod, parts);
        // An empty start tag leaves the generated modDesc.xml alone. Otherwise the plain tag is
        // swapped for one that can carry a filenamePrefix.
        if (!start_tag.empty()) {
            test::write_bytes(mod / "modDesc.xml",
                              replaced_first(test::read_bytes(mod / "modDesc.xml"), "<l10n>", start_tag));
        }
        Pack pack;
        pack.id = "FS25_Source";
        pack.l10n = std::move(texts);
        return test::sync_state_on(mod, std::move(pack));
    }
};

// The plum text covers a line break, a double space and the characters XML has to escape; newB has
// spaces at both ends that must not be trimmed.
const PackTexts kInlinePack = {
    {"de", {{"fillType_plum", "Pflaume\nzweite  Zeile"}}},
    {"en", {{"fillType_cheese", "Cheese again"}, {"fillType_plum", "Plum & <Co> \"best\" 'n'"}, {"newB", " B "}}},
    {"en (old)", {{"fillType_plum", "old"}}},  // no element name: left out
};

// The map's " FILLTYPE_CHEESE " matches fillType_cheese once spaces and case are ignored, so the
// first case adds no cheese entry. The second case has no l10n element, so one is created before
// the closing modDesc tag and cheese is added as well.
TEST_F(SyncTextsTest, InlineEntriesGetOneLinePerLanguageAndSkipNamesPresentInAnyCase) {
    struct Case {
        const char* what;
        std::string_view children;  // of modDesc.xml's <l10n>; empty: no <l10n> at all
        std::string_view at;        // where the entries land
        std::string_view before;    // what the entries are inserted before
        std::string_view cheese;    // the entry of fillType_cheese when the map lacks it
    };
    const Case cases[] = {
        {"existing l10n", "        <text name=\" FILLTYPE_CHEESE \"><en>Cheese</en></text>", "    </l10n>", "", ""},
        {"created l10n", "", "</modDesc>", "    <l10n>\n",
         "        <text name=\"fillType_cheese\">\n            <en>Cheese again</en>\n        </text>\n"},
    };
    // Entries follow name order and, within a name, language order: de before en. The line break
    // becomes a character reference, which keeps each text on one line.
    const std::string entries =
        "        <text name=\"fillType_plum\">\n"
        "            <de>Pflaume&#10;zweite  Zeile</de>\n"
        "            <en>Plum &amp; &lt;Co&gt; &quot;best&quot; 'n'</en>\n"
        "        </text>\n"
        "        <text name=\"newB\">\n"
        "            <en> B </en>\n"
        "        </text>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncState state = map_with_l10n("", c.children, kInlinePack);
        const std::string before = test::read_bytes(mod / "modDesc.xml");
        // The pack has no text for noText in any language, so it must produce no entry and no
        // error.
        ASSERT_TRUE(add_texts_to_moddesc(state, {"fillType_cheese", "fillType_plum", "newB", "noText"}));

        const std::string closing = c.before.empty() ? "" : "    </l10n>\n";
        // Everything goes in just before the anchor, which is then repeated. When the l10n block
        // is new, its opening tag precedes the entries and its closing tag follows them.
        const std::string expected =
            replaced_first(before, c.at, fmt::format("{}{}{}{}{}", c.before, c.cheese, entries, closing, c.at));
        EXPECT_EQ(state.cache.texts.at(state.docs.mod_desc), expected);
        EXPECT_EQ(test::changed_docs(state), std::vector<fs::path>{state.docs.mod_desc});

        // Every added text reads back exactly as the pack has it.
        const PackTexts back = texts_on_disk(state);
        EXPECT_EQ(back.at("de").at("fillType_plum"), kInlinePack.at("de").at("fillType_plum"));
        EXPECT_EQ(back.at("en").at("fillType_plum"), kInlinePack.at("en").at("fillType_plum"));
        EXPECT_EQ(back.at("en").at("newB"), " B ");
        EXPECT_FALSE(back.contains("en (old)"));
    }
}

TEST_F(SyncTextsTest, NoNamesReadsNothing) {
    SyncState state = map_with_l10n("", "", kInlinePack);
    ASSERT_TRUE(add_texts_to_moddesc(state, {}));
    // With no names the call returns before it loads modDesc.xml, so the cache stays empty.
    EXPECT_TRUE(state.cache.texts.empty());
}

class TranslationFilesTest : public SyncTextsTest {
protected:
    // onlyGerman has no English text and contains a tab and a line break, which makes it the test
    // of both the language fallback and attribute escaping.
    const PackTexts pack_texts = {
        {"de", {{"fillType_plum", "Pflaume"}, {"onlyGerman", "Nur\tdeutsch\nzwei"}}},
        {"en", {{"fillType_cheese", "Cheese!"}, {"fillType_plum", "Plum & \"co\""}}},
    };
    const std::set<std::string> names = {"fillType_cheese", "fillType_plum", "onlyGerman", "missing"};

    // Each file has its own form: the English one uses e, k and v with spaces, the German one uses
    // text and name with tabs and CRLF line ends, and the French one is an empty root. The prefix
    // reaches them all, though their names differ in case.
    SyncState map_with_files(std::string_view prefix) {
        SyncState state = map_with_l10n(fmt::format("<l10n filenamePrefix=\"{}\">", prefix),
                                        "        <text name=\"inlineOnly\"><en>Inline</en></text>", pack_texts);
        test::write_bytes(mod / "Translations/texts_en.xml",
                          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<l10n>\n    <elements>\n"
                          "        <e k=\"fillType_cheese\" v=\"Cheese\"/>\n    </elements>\n</l10n>\n");
        test::write_bytes(mod / "Translations/TEXTS_DE.xml",
                          "<l10n>\r\n\t<texts>\r\n\t\t<text name=\"fillType_cheese\" text=\"K\xc3\xa4se\"/>\r\n"
                          "\t</texts>\r\n</l10n>\r\n");
        test::write_bytes(mod / "Translations/texts_fr.xml", "<l10n/>\n");
        // Not translation files of the prefix.
        test::write_bytes(mod / "Translations/texts_en.xml.bak", "<broken");
        // The decoys hold broken XML, so opening one would make the sync fail instead of passing
        // unnoticed.
        test::write_bytes(mod / "Translations/other_en.xml", "<broken");
        test::write_bytes(mod / "Translations/sub/texts_it.xml", "<broken");
        // A folder whose name fits the prefix: matching on the name is not enough, it has to be a
        // file.
        fs::create_directories(mod / "Translations/texts_es.xml");
        return state;
    }
};

TEST_F(TranslationFilesTest, EachFileGetsTheMissingNamesInItsLanguageAndForm) {
    // The prefix has spaces around it, a backslash and a lower-case folder name, and must still
    // find Translations/TEXTS_DE.xml.
    SyncState state = map_with_files(" translations\\texts ");
    ASSERT_TRUE(add_texts_to_moddesc(state, names));

    const std::string plum_en = "Plum &amp; &quot;co&quot;";
    // XML parsers turn a raw tab or line break in an attribute into a space, so both have to be
    // written as references to read back unchanged.
    const std::string german = "Nur&#9;deutsch&#10;zwei";
    const std::vector<std::pair<fs::path, std::string>> expected = {
        {mod / "Translations/TEXTS_DE.xml",
         fmt::format("<l10n>\r\n\t<texts>\r\n\t\t<text name=\"fillType_cheese\" text=\"K\xc3\xa4se\"/>\r\n"
                     "\t\t<text name=\"fillType_plum\" text=\"Pflaume\"/>\r\n"
                     "\t\t<text name=\"onlyGerman\" text=\"{}\"/>\r\n\t</texts>\r\n</l10n>\r\n",
                     german)},
        {mod / "Translations/texts_en.xml",
         fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<l10n>\n    <elements>\n"
                     "        <e k=\"fillType_cheese\" v=\"Cheese\"/>\n"
                     "        <e k=\"fillType_plum\" v=\"{}\"/>\n"
                     "        <e k=\"onlyGerman\" v=\"{}\"/>\n    </elements>\n</l10n>\n",
                     plum_en, german)},
        // A language the pack lacks takes English, else the first language that has the name.
        {mod / "Translations/texts_fr.xml",
         fmt::format("<l10n>\n    <texts>\n        <text name=\"fillType_cheese\" text=\"Cheese!\"/>\n"
                     "        <text name=\"fillType_plum\" text=\"{}\"/>\n"
                     "        <text name=\"onlyGerman\" text=\"{}\"/>\n    </texts>\n</l10n>\n",
                     plum_en, german)},
    };
    // The expected list is also in the order changed_docs returns, with upper-case TEXTS_DE.xml
    // before the lower-case names.
    std::vector<fs::path> paths;
    for (const auto& [path, text] : expected) {
        paths.push_back(path);
        EXPECT_EQ(state.cache.texts.at(path), text) << path;
    }
    EXPECT_EQ(test::changed_docs(state), paths);  // modDesc.xml stays as it is
    EXPECT_TRUE(state.warnings.empty());

    // A second sync of the same names adds nothing.
    const auto after_first = state.cache.texts;
    // Works on the edited cache, so the names added by the first call have to be recognised as
    // present in each of the three forms.
    ASSERT_TRUE(add_texts_to_moddesc(state, names));
    EXPECT_EQ(state.cache.texts, after_first);

    const PackTexts back = texts_on_disk(state);
    EXPECT_EQ(back.at("de").at("onlyGerman"), "Nur\tdeutsch\nzwei");
    EXPECT_EQ(back.at("en").at("fillType_plum"), "Plum & \"co\"");
    EXPECT_EQ(back.at("fr").at("fillType_cheese"), "Cheese!");
}

TEST_F(TranslationFilesTest, PrefixesOutsideTheMapAreRefusedAndChangeNothing) {
    test::write_bytes(dir / "outside/texts_en.xml", "<l10n><texts/></l10n>");
    // The link needs its parent folder, which map_with_files would create only later.
    fs::create_directories(mod);
    VRN_LINK_OR_SKIP(dir / "outside", mod / "linked");
    // Two prefixes climb out through parent steps, one of them after a valid folder. C:/texts is a
    // relative path on POSIX systems, so it needs its own check, and linked/texts looks harmless
    // until the link is resolved.
    const std::string_view prefixes[] = {
        "../outside/texts", "translations/../../outside/texts", "/tmp/texts", "C:/texts", "linked/texts",
    };
    for (std::string_view prefix : prefixes) {
        SCOPED_TRACE(prefix);
        SyncState state = map_with_files(prefix);
        const auto refused = add_texts_to_moddesc(state, names);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), fmt::format(translation_prefix_outside_text, prefix));
        EXPECT_TRUE(test::changed_docs(state).empty());
    }
    EXPECT_EQ(test::read_bytes(dir / "outside/texts_en.xml"), "<l10n><texts/></l10n>");
}

TEST_F(TranslationFilesTest, AFileLinkedOutsideOrBrokenChangesNoFile) {
    struct Case {
        const char* what;
        std::string_view file;
        std::string_view error_part;
    };
    const Case cases[] = {
        {"linked", "texts_fr.xml", "The translation file Translations/texts_fr.xml leads outside the map folder"},
        {"broken", "texts_fr.xml", "XML: Translations/texts_fr.xml: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncState state = map_with_files("translations/texts");
        const fs::path file = mod / "Translations" / c.file;
        // The fixture's ordinary file has to go first, or the link could not take its name.
        fs::remove(file);
        if (std::string_view(c.what) == "linked") {
            // The target is well-formed XML, so the failure can come only from where the link
            // leads.
            test::write_bytes(dir / "outside.xml", "<l10n/>");
            VRN_LINK_OR_SKIP(dir / "outside.xml", file);
        } else {
            test::write_bytes(file, "<l10n>");
        }
        const auto failed = add_texts_to_moddesc(state, names);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message().find(c.error_part), std::string::npos) << failed.error().message();
        // All files are worked out before any is kept, so one bad file leaves the cache without
        // changes.
        EXPECT_TRUE(test::changed_docs(state).empty());  // de and en were worked out but not kept
    }
}

TEST_F(TranslationFilesTest, PrefixesTheGameResolvesOrThatFindNoFiles) {
    struct Case {
        std::string_view prefix;
        // Whether the names are expected in modDesc.xml; when false, no document may change.
        bool inline_texts;
        std::string_view warning;
    };
    // A $data prefix points into the game's data rather than the map, and a blank prefix counts as
    // none, so both fall back to inline entries. A map prefix that finds no file is not an error:
    // the call succeeds, adds nothing and leaves a warning naming the pattern it looked for.
    const Case cases[] = {
        {"$data/l10n/texts", true, ""},
        {"  ", true, ""},
        {"translations/none", false,
         "No translation files found at translations/none_*.xml; the new names will show as missing texts in game."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        SyncState state = map_with_files(c.prefix);
        ASSERT_TRUE(add_texts_to_moddesc(state, names));
        EXPECT_EQ(test::changed_docs(state),
                  c.inline_texts ? std::vector<fs::path>{state.docs.mod_desc} : std::vector<fs::path>{});
        EXPECT_EQ(state.warnings,
                  c.warning.empty() ? std::set<std::string>{} : std::set<std::string>{std::string(c.warning)});
    }
}

}  // namespace
}  // namespace vrn
