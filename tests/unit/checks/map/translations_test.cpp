/*
 * Tests which texts of a mod are missing in which language, and how the findings word it. Each run
 * writes a modDesc.xml built from a short table of texts and a map.xml that refers to some of
 * them, then checks the folder. English is judged apart: it is a warning when a text that the
 * mod's files use has no English. Gaps in other languages are gathered in one info finding,
 * whether the texts are used or not.
 */
#include "core/checks/map/translations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// One text of the descriptor: its name and the languages that have it, e.g. "en de".
struct TextFix {
    std::string name;
    std::string languages;
};

struct TranslationCase {
    std::string label;
    std::vector<TextFix> texts;
    std::string used;  // text of "maps/map.xml": where the mod's files refer to texts
    std::vector<std::pair<std::string, std::string>> expected;  // severity, text
};

// A text called title with the languages "en de" becomes an entry holding <en>title
// en</en><de>title de</de>, so no value is empty.
std::string moddesc_with(const std::vector<TextFix>& texts) {
    std::string entries;
    for (const TextFix& text : texts) {
        std::string values;
        std::string_view rest = text.languages;
        while (!rest.empty()) {
            // Cuts one language code per round. For "en de" the first end is 2 and three
            // characters go. For the remaining "de" no blank is found, so the end is the size, 2,
            // and the smaller of 3 and 2 is removed, which empties the rest and ends the loop.
            const std::size_t end = std::min(rest.find(' '), rest.size());
            const std::string_view language = rest.substr(0, end);
            values += fmt::format("<{0}>{1} {0}</{0}>", language, text.name);
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        entries += fmt::format("    <text name=\"{}\">{}</text>\n", text.name, values);
    }
    return fmt::format("<modDesc descVersion=\"92\">\n  <l10n>\n{}  </l10n>\n</modDesc>\n", entries);
}

// An empty list gives a map.xml that refers to no text at all.
std::string uses(std::initializer_list<std::string_view> names) {
    std::string text = "<map>\n";
    for (const std::string_view name : names) text += fmt::format("  <item title=\"$l10n_{}\"/>\n", name);
    return text + "</map>\n";
}

constexpr std::string_view kEnglishTail =
    ". Players whose language the map does not have see \"Missing 'en' translation\" there.";
constexpr std::string_view kOthersHead =
    "Some languages lack texts the map has in others, and players with them see \"Missing translation\" there: ";

// `count` brings its noun with it, "a text" or "2 texts", because the wording changes with the
// number.
std::string english_lacks(std::string_view count, std::string_view names) {
    return fmt::format("English lacks {} the map has in other languages: {}{}", count, names, kEnglishTail);
}
std::string others_lack(std::string_view parts) { return fmt::format("{}{}.", kOthersHead, parts); }

class MapCheckTranslations : public ::testing::Test {
protected:
    // Each call writes the same two files again, so a loop of cases can share one folder. Other
    // files that a test put there before stay and are checked along with them.
    std::vector<MapCheckFinding> run(const std::vector<TextFix>& texts, std::string_view used) {
        dir.write("modDesc.xml", moddesc_with(texts));
        dir.write("maps/map.xml", used);
        MapFiles files;
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        return check_map_translations(files, GameEnv{});
    }
    test::TempDir dir;
};

TEST_F(MapCheckTranslations, MissingTextsByLanguage) {
    // A language counts only once some text has it, so a mod with English alone gives nothing.
    // Names are sorted and cut after six, with the rest as a number: eight names become six "and 2
    // more". The text d has no English and no use, and is not held against French, which lacks it
    // too.
    const std::vector<TranslationCase> cases = {
        {"english texts used by the map", {{"title", "en"}, {"hint", "en"}}, uses({"title", "hint"}), {}},
        {"a german text nobody uses", {{"title", "en de"}, {"extra", "de"}}, uses({"title"}), {}},
        {"english lacks one used text",
         {{"title", "en de"}, {"extra", "de"}},
         uses({"title", "extra"}),
         {{"warning", english_lacks("a text", "extra")}}},
        {"english lacks two used texts",
         {{"title", "en de"}, {"b", "de"}, {"a", "de"}},
         uses({"a", "b"}),
         {{"warning", english_lacks("2 texts", "a, b")}}},
        {"eight names are cut after six",
         {{"t1", "en"},
          {"t2", "en"},
          {"t3", "en"},
          {"t4", "en"},
          {"t5", "en"},
          {"t6", "en"},
          {"t7", "en"},
          {"t8", "en"},
          {"own", "de en"}},
         uses({}),
         {{"info", others_lack("German (de) lacks 8 texts (t1, t2, t3, t4, t5, t6 and 2 more)")}}},
        {"languages in code order, an unknown code named as one",
         {{"a", "en"}, {"b", "en fr xx"}, {"c", "en fr xx"}, {"d", "de xx"}},
         uses({}),
         {{"info",
           others_lack(
               "German (de) lacks 3 texts (a, b, c); French (fr) lacks a text (a); the language code xx lacks a text (a)")}}},
        {"english first, the others together",
         {{"a", "en"}, {"b", "de"}},
         uses({"b"}),
         {{"warning", english_lacks("a text", "b")}, {"info", others_lack("German (de) lacks a text (a)")}}},
    };
    for (const TranslationCase& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const MapCheckFinding& f : run(c.texts, c.used)) {
            got.emplace_back(f.severity, f.text);
            EXPECT_EQ(f.area, "Translations");
            EXPECT_EQ(f.file, "modDesc.xml");
            EXPECT_EQ(f.fix, std::nullopt);
        }
        EXPECT_EQ(got, c.expected) << c.label;
    }
}

TEST_F(MapCheckTranslations, ReferencesCountInXmlI3dAndLuaFilesOnly) {
    // The upper-case extension counts, and so does a reference inside a Lua comment, as files are
    // searched as plain text. The .txt file is not searched, so fromText stays unused and is not
    // among the two texts reported.
    dir.write("scripts/Main.LUA", "g_i18n:getText(\"x\") -- $l10n_fromLua");
    dir.write("maps/map.i3d", "<i3D name=\"$l10n_fromI3d\"/>");
    dir.write("docs/readme.txt", "$l10n_fromText");
    const auto findings = run({{"own", "en de"}, {"fromLua", "de"}, {"fromI3d", "de"}, {"fromText", "de"}}, uses({}));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text, english_lacks("2 texts", "fromI3d, fromLua"));
}

TEST_F(MapCheckTranslations, NoFindingWithoutTextsOrWithoutAFolder) {
    // The map refers to a title that the descriptor does not define in any language. That is no
    // gap between languages, so it is not reported here.
    EXPECT_TRUE(run({}, uses({"title"})).empty());
    MapFiles gone;
    gone.mod_dir = dir / "no-such-folder";
    EXPECT_TRUE(check_map_translations(gone, GameEnv{}).empty());
}

}  // namespace
}  // namespace vrn
