/*
 * Checks how the translated texts of a mod are gathered into one table of language, name and text.
 * read_l10n_texts takes the inline texts of modDesc.xml and then those of the language files that
 * its filenamePrefix points to. The files are found through an index of the mod's folder, so each
 * test writes its tree first and lists it afterwards. Descriptors without a usable declaration
 * give an empty table, not an error.
 */
#include "core/content/scan/modtexts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

class ModTextsTest : public ::testing::Test {
protected:
    TempDir dir;

    // The index is made after the write, or the new files would be missing from it. Files of an
    // earlier call in the same test stay in the folder unless they are overwritten or removed.
    PackTexts read(std::vector<test::TreeFile> files) {
        test::write_tree(dir.path(), files);
        auto index = list_files(dir.path());
        EXPECT_TRUE(index) << index.error().message();
        MapFiles map;
        map.mod_dir = dir.path();
        return read_l10n_texts(map, *index);
    }
};

// "a" is given inline and in the English file, and the file's text wins, while the German text has
// no file and stays. Entries lacking a name or a value are left out, and so is the x element
// although it has both k and v. Text files are searched at any depth, which is how "d" is found.
TEST_F(ModTextsTest, InlineTextsAndTextFilesMergeWithTheFilesWinning) {
    const PackTexts texts = read({
        {"modDesc.xml",
         "<modDesc><l10n filenamePrefix=\"translations/texts\">"
         "<text name=\"a\"><en>Inline A</en><de>Inline A de</de></text>"
         "<text name=\"b\"><en><!-- note -->Hidden</en><fr/></text>"
         "<text><en>no name</en></text>"
         "<text name=\"c\">loose text<en>Inline C</en></text>"
         "<text name=\"a\"><en>Later A</en></text>"
         "</l10n></modDesc>"},
        {"translations/texts_en.xml",
         "<l10n><texts><text name=\"a\" text=\"File A\"/><text name=\"onlyname\"/>"
         "<deep><e k=\"d\" v=\"File D\"/><e k=\"nov\"/><x k=\"x\" v=\"ignored\"/></deep></texts></l10n>"},
    });
    const PackTexts expected = {
        {"de", {{"a", "Inline A de"}}},
        // A comment before the text leaves the language's text empty; an empty element is empty.
        {"en", {{"a", "File A"}, {"b", ""}, {"c", "Inline C"}, {"d", "File D"}}},
        {"fr", {{"b", ""}}},
    };
    EXPECT_EQ(texts, expected);
}

// The language code is what stands between the underscore and the extension, in lower case, so
// texts_pt_BR.xml gives "pt_br" and texts_.xml gives an empty code. A file that is not well-formed
// or not XML adds no language.
TEST_F(ModTextsTest, PrefixFindsItsFilesWhateverTheSlashesAndLetterCase) {
    struct Case {
        std::string_view prefix;
        std::vector<std::string> languages;
    };
    const Case cases[] = {
        {"  Translations\\Texts ", {"", "de", "en", "pt_br"}},
        {"translations/texts", {"", "de", "en", "pt_br"}},
        {"$dataS/l10n/texts", {}},  // a file of the game, not of the mod
        {"   ", {}},
        {"translations/tex", {}},  // the language code must follow an underscore
    };
    // Each case has a folder of its own because the descriptor differs while the text files stay
    // the same.
    for (const Case& c : cases) {
        TempDir case_dir;
        test::write_tree(case_dir.path(), {{"modDesc.xml", "<modDesc><l10n filenamePrefix=\"" + std::string(c.prefix) +
                                                               "\"/></modDesc>"},
                                           {"translations/texts_EN.xml", "<l10n><text name=\"x\" text=\"1\"/></l10n>"},
                                           {"Translations/TEXTS_de.XML", "<l10n/>"},
                                           {"translations/texts_pt_BR.xml", "<l10n/>"},
                                           {"translations/texts_.xml", "<l10n/>"},
                                           {"translations/texts_fr.txt", "<l10n/>"},
                                           {"translations/texts_it.xml", "<l10n><broken></l10n>"},
                                           {"texts_es.xml", "<l10n/>"}});
        auto index = list_files(case_dir.path());
        ASSERT_TRUE(index);
        MapFiles map;
        map.mod_dir = case_dir.path();
        std::vector<std::string> languages;
        // A language counts as soon as its file is readable, even with no texts in it, as the
        // empty German file shows.
        for (const auto& [code, names] : read_l10n_texts(map, *index)) languages.push_back(code);
        EXPECT_EQ(languages, c.languages) << c.prefix;
    }
}

TEST_F(ModTextsTest, OnlyADeclarationDirectlyUnderTheRootOfAReadableDescriptorCounts) {
    const std::string_view descriptors[] = {
        "<modDesc><maps><l10n><text name=\"a\"><en>A</en></text></l10n></maps></modDesc>",
        "<modDesc><l10n><text name=\"a\"><en>A</en></text></l10n>",  // not well-formed
        "<modDesc/>",
    };
    // Each round overwrites the descriptor of the round before, as all of them share one folder.
    for (std::string_view desc : descriptors) {
        EXPECT_TRUE(read({{"modDesc.xml", desc}}).empty()) << desc;
    }
    // read writes just the files it is given, so the last descriptor must be removed by hand to
    // test a mod that has none.
    std::filesystem::remove(dir / "modDesc.xml");
    EXPECT_TRUE(read({}).empty());
}

}  // namespace
}  // namespace vrn
