/*
 * Checks the last step of a scan, where items get their readable titles, their text names and
 * their cleaned-up links. content_regex_scan adds the names behind $l10n_ references to a set, and
 * english_text looks one name up in the English texts. finish_items changes the item vector in
 * place and returns the text names used across the items. Links between items are keys of the form
 * kind:name, which titled_item builds. Cases without files pass a folder that does not exist, so
 * their results come from the items and texts alone.
 */
#include "core/content/scan/itemtexts.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;
using TextNames = std::set<std::string>;

// The key is put together before kind and name are moved away, because it needs both values.
// titled_item("fill", "A") gives the key "fill:A".
Item titled_item(std::string kind, std::string name, std::string title = "") {
    Item item;
    item.key = kind + ":" + name;
    item.kind = std::move(kind);
    item.name = std::move(name);
    item.title = std::move(title);
    return item;
}

// A name is the run of ASCII letters, digits and underscores after "$l10n_", so "$l10n_price.unit"
// gives "price". The prefix is case-sensitive and needs its dollar sign.
TEST(ContentRegexScan, FindsEveryTextReferenceName) {
    struct Case {
        std::string_view text;
        TextNames names;
    };
    // In "$l10n_$l10n_x" the first reference has no name because a dollar sign follows at once,
    // yet the second one must still be found. The accented case begins with a byte outside ASCII,
    // so it has no name either.
    const Case cases[] = {
        {"<x title=\"$l10n_price.unit\"/>", {"price"}},
        {"$l10n_a_B9 and $l10n_a_B9, then $l10n_other", {"a_B9", "other"}},
        {"$l10n_$l10n_x", {"x"}},
        {"$l10n_ $L10N_upper l10n_plain $l10n_\xc3\xa9t\xc3\xa9", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The set starts with an entry of its own to show that the scan adds to it and does not
        // clear it.
        TextNames names{"kept"};
        content_regex_scan(c.text, names);
        TextNames expected = c.names;
        expected.insert("kept");
        EXPECT_EQ(names, expected) << c.text;
    }
}

TEST(EnglishText, OnlyTheEnglishLanguageAnswers) {
    // "b" exists in German alone, so looking it up gives no value instead of falling back to
    // another language.
    const PackTexts texts = {{"de", {{"a", "A de"}, {"b", "B de"}}}, {"en", {{"a", "A"}}}};
    EXPECT_EQ(english_text(texts, "a"), "A");
    EXPECT_EQ(english_text(texts, "b"), std::nullopt);
    EXPECT_EQ(english_text({{"de", {{"a", "A de"}}}}, "a"), std::nullopt);
}

TEST(FinishItems, LinksKeepOnlyOtherItemsOfTheScanAndDepsAreSortedOnce) {
    std::vector<Item> items = {titled_item("fill", "A"), titled_item("fill", "B"), titled_item("crop", "C")};
    // "fill:WHEAT" is no item of this scan, "crop:C" is the item itself and "fill:B" stands here
    // twice, which leaves two sorted deps.
    items[2].deps = {"fill:B", "fill:A", "fill:WHEAT", "crop:C", "fill:B"};
    // Companions lose the same kinds of entries but keep their order, so "fill:B" stays in front
    // of "fill:A".
    items[2].companions = {"fill:B", "vehicle:gone", "crop:C", "fill:A"};
    finish_items(items, "/nonexistent", {});
    EXPECT_EQ(items[2].deps, (std::vector<std::string>{"fill:A", "fill:B"}));
    EXPECT_EQ(items[2].companions, (std::vector<std::string>{"fill:B", "fill:A"}));
}

// A text name is recorded when any language defines it, while the title needs the English text.
// With German texts alone the title ends up empty, but the name stays in l10n so that the text can
// still travel with the item.
TEST(FinishItems, TitlesResolveToEnglishAfterTheirNamesAreTaken) {
    struct Case {
        std::string title;
        PackTexts texts;
        std::string resolved;
        std::vector<std::string> l10n;
    };
    const PackTexts english = {{"en", {{"fillType_myCrop", "My crop"}}}};
    const PackTexts german = {{"de", {{"fillType_myCrop", "Meine Frucht"}}}};
    // With no texts at all, the name is defined nowhere and is dropped. A title that starts with a
    // dollar sign but is no text reference becomes empty, and plain titles stay as they are.
    const Case cases[] = {
        {"$l10n_fillType_myCrop", english, "My crop", {"fillType_myCrop"}},
        {"$l10n_fillType_myCrop", german, "", {"fillType_myCrop"}},
        {"$l10n_fillType_myCrop", {}, "", {}},
        {"$other", english, "", {}},
        {"Plain title", english, "Plain title", {}},
        // The whole rest of the title names the text, not just the reference's run of letters.
        {"$l10n_fillType_myCrop!", english, "", {"fillType_myCrop"}},
    };
    for (const Case& c : cases) {
        std::vector<Item> items = {titled_item("fill", "MYCROP", c.title)};
        const TextNames used = finish_items(items, "/nonexistent", c.texts);
        EXPECT_EQ(items[0].title, c.resolved) << c.title;
        EXPECT_EQ(items[0].l10n, c.l10n) << c.title;
        EXPECT_EQ(used, TextNames(c.l10n.begin(), c.l10n.end())) << c.title;
    }
}

TEST(FinishItems, CropsWithoutATitleTakeTheResolvedTitleOfTheirFillType) {
    // The crops stand before their fill types, so a crop can take its title only once the fill
    // titles are resolved. Copying earlier would hand over the raw "$l10n_" reference.
    std::vector<Item> items = {titled_item("crop", "MYCROP"), titled_item("crop", "TITLED", "Own"),
                               titled_item("crop", "mycrop"), titled_item("fill", "MYCROP", "$l10n_fillType_myCrop"),
                               titled_item("fill", "TITLED", "From fill")};
    finish_items(items, "/nonexistent", {{"en", {{"fillType_myCrop", "My crop"}}}});
    EXPECT_EQ(items[0].title, "My crop");
    EXPECT_EQ(items[1].title, "Own");
    EXPECT_EQ(items[2].title, "");  // names match exactly
}

TEST(FinishItems, NamesComeFromTextEditsAndXmlFilesOnly) {
    TempDir dir;
    test::write_tree(dir.path(), {{"items/a.XML", "<v name=\"$l10n_fromFile\"/>"},
                                  {"items/shared.xml", "<v name=\"$l10n_shared\"/>"},
                                  {"items/a.i3d", "<i3D name=\"$l10n_notXml\"/>"}});
    // The values are empty and German on purpose: a name counts as defined whatever its language
    // or text. "notXml" and "mission" are defined too, so their absence from the result shows that
    // their sources are not read.
    const PackTexts texts = {{"de",
                              {{"fromFile", ""},
                               {"shared", ""},
                               {"notXml", ""},
                               {"child", ""},
                               {"height", ""},
                               {"effect", ""},
                               {"mission", ""},
                               {"title", ""}}}};

    Item a = titled_item("vehicle", "a", "$l10n_title");
    // The upper-case extension still counts as XML, the i3d file is left unread, and the missing
    // file is passed over without an error.
    a.files = {"items/a.XML", "items/a.i3d", "items/missing.xml", "items/shared.xml"};
    edit::Child child;
    // "undefined" stands in no language of the texts, so it is dropped although the edit refers to
    // it.
    child.xml = "<x t=\"$l10n_child $l10n_undefined\"/>";
    // A mission edit holds XML as well, but its names are not collected.
    edit::Mission mission;
    mission.xml = "<m n=\"$l10n_mission\"/>";
    a.edits = {child, edit::Height{"<h n=\"$l10n_height\"/>"}, edit::Effect{"<e n=\"$l10n_effect\"/>"}, mission};
    Item b = titled_item("vehicle", "b");
    // Both items list the shared file, and both must get its name, not just the first one that
    // reads it.
    b.files = {"items/shared.xml"};
    std::vector<Item> items = {a, b};

    const TextNames used = finish_items(items, dir.path(), texts);
    EXPECT_EQ(items[0].l10n, (std::vector<std::string>{"child", "effect", "fromFile", "height", "shared", "title"}));
    EXPECT_EQ(items[1].l10n, (std::vector<std::string>{"shared"}));
    EXPECT_EQ(used, (TextNames{"child", "effect", "fromFile", "height", "shared", "title"}));
}

}  // namespace
}  // namespace vrn
