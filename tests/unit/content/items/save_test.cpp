/*
 * Runs save_library_item on a pack written to a temporary folder and checks both the returned page
 * and what is stored afterwards. The fixture puts a fill item at index 0 and a store item at index
 * 1, and the tests send ItemChanges with field values, part texts or category lists. Results are
 * read back through load_pack or as raw bytes, so a change that reached the page but not the disk
 * would show. Saves inside one test build on each other, so their order matters. Refused and
 * failed saves are compared with the state taken before the call.
 */
#include "core/content/items/save.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/base/unicode.hpp"
#include "core/content/packs/store.hpp"
#include "support/system/fileopfault.hpp"
#include "support/content/edited_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using test::TempDir;

// The price of 1.5 differs on purpose-visible ground from the 9 in the item's detail text, so a
// detail rebuilt from this definition can be told from one left alone.
constexpr std::string_view kSavedFlourDefinition =
    R"(<fillType name="FLOUR" title="$l10n_fillType_flour" showOnPriceTable="true">
    <economy pricePerLiter="1.5"/>
    <physics massPerLiter="0.6"/>
</fillType>)";

// Begins with a byte-order mark; the shop's price element has no text.
constexpr std::string_view kSavedMillXml =
    "\xEF\xBB\xBF<placeable>\n"
    "  <storeData><name>$l10n_shop_mill</name><price></price>"
    "<lifetime>600</lifetime></storeData>\n"
    "  <base filename=\"mill.i3d\"/>\n"
    "</placeable>\n";

constexpr std::string_view kFlourPart = "edit:0";
constexpr std::string_view kMillPart = "file:mill/mill.xml";
// A field key is split by bars into the kind of value, the part it lies in, the path of the
// element and the attribute name.
constexpr std::string_view kPriceField = "attr|edit:0|economy|pricePerLiter";
constexpr std::string_view kMassField = "attr|edit:0|physics|massPerLiter";
// The empty path between the two bars addresses the part's outermost element, because
// showOnPriceTable sits on fillType itself.
constexpr std::string_view kPriceTableField = "attr|edit:0||showOnPriceTable";
// A text key has no attribute segment. Its path starts below the document element, so
// storeData/lifetime leaves out placeable.
constexpr std::string_view kLifetimeField = "text|file:mill/mill.xml|storeData/lifetime";

ItemChange change(std::string_view id, std::string_view value) { return {std::string(id), std::string(value)}; }

// The pack "Valley": a fill type whose detail has its price second, and a mill whose shop file
// is saved with it and whose shop name is a text of the pack.
class SaveItem : public ::testing::Test {
protected:
    TempDir root;
    fs::path mill_file = root / "Valley/files/mill/mill.xml";

    void SetUp() override {
        Item flour = test::fill_definition_item("FLOUR", std::string(kSavedFlourDefinition));
        flour.title = "Flour";
        // Holds an outdated price in second place and an empty entry, so that one save can show
        // the price refreshed, moved to the front and the empty entry dropped.
        flour.detail = "bulk, price 9/l, , heavy";
        Item mill = test::saved_store_item("mill", "mill/mill.xml");
        mill.title = "Mill";
        Pack pack = test::saved_pack("Valley", "Valley", {flour, mill});
        pack.l10n = {{"en", {{"fillType_flour", "Flour"}, {"shop_mill", "Mill"}}}};
        test::write_saved_pack(root / "Valley", pack, {{"mill/mill.xml", std::string(kSavedMillXml)}});
    }

    Result<ItemPage> save(std::string_view key, const ItemChanges& changes) {
        return save_library_item(root.path(), "Valley", key, changes, std::nullopt);
    }

    // Loads from disk on every call, so a test sees the state after its latest save. A Pack kept
    // in a variable does not follow later saves.
    Pack stored() const { return load_pack(root.path(), "Valley").value(); }
    // Returns a copy because callers pass the temporary from stored(). A reference into that pack
    // would dangle once the full expression ends.
    static Item stored_item(const Pack& pack, std::size_t index) { return pack.items.at(index); }
    // Relies on the fill item's first edit being the Child that holds its definition; std::get
    // throws if another kind of edit comes first.
    std::string flour_snippet() const { return std::get<edit::Child>(stored().items.at(0).edits.at(0)).xml; }
    std::string pack_json() const { return test::read_bytes(root / "Valley/pack.json"); }
    std::string mill_bytes() const { return test::read_bytes(mill_file); }

    // What a failed save must leave exactly as it was: pack.json, the mill's file and the folder.
    struct Snapshot {
        std::string pack_json;
        std::string mill;
        std::size_t entries = 0;
        // Compares both texts and the entry count, so a new member joins the comparison without
        // further code.
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const {
        std::size_t entries = 0;
        // Counts files and folders at every depth below the temporary root, which also catches a
        // working file or folder left beside the pack.
        for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(root.path())) ++entries;
        return {pack_json(), mill_bytes(), entries};
    }
};

// Even an empty change set marks the item as edited and rebuilds its detail: "bulk, price 9/l, ,
// heavy" becomes "price 1.5/l, bulk, heavy". The mill's file must stay identical to the byte.
TEST_F(SaveItem, WithoutChangesMarksTheItemEditedAndPutsThePriceFirst) {
    const auto page = save("fill:FLOUR", {});
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_TRUE(page->item.edited);
    const Item flour = stored_item(stored(), 0);
    EXPECT_TRUE(flour.edited);
    EXPECT_EQ(flour.detail, "price 1.5/l, bulk, heavy");
    EXPECT_EQ(mill_bytes(), kSavedMillXml);
}

// Numbers are trimmed and checked but not reformatted: " 0.6 " is stored as "0.6" and "1e3" stays
// "1e3". "-0" passes because it is not below zero, while "1e999" is refused for exceeding the
// range of a double. A value of blanks is quoted as "" in the message, since trimming comes first.
TEST_F(SaveItem, WritesFieldValuesAsTypedAndRefusesWhatTheKindDoesNotTake) {
    const struct {
        std::string_view field;
        std::string_view value;
        std::string error;  // empty when accepted
    } cases[] = {
        {kPriceField, " 0.6 ", ""},
        {kPriceField, "1e3", ""},
        {kPriceField, "-0", ""},
        {kPriceField, "+.5", ""},
        {kPriceField, "-1", "Sale price - Price per liter: \"-1\" is not a number of zero or more."},
        {kPriceField, "nan", "Sale price - Price per liter: \"nan\" is not a number of zero or more."},
        {kPriceField, "inf", "Sale price - Price per liter: \"inf\" is not a number of zero or more."},
        {kPriceField, "1e999", "Sale price - Price per liter: \"1e999\" is not a number of zero or more."},
        {kPriceField, "  ", "Sale price - Price per liter: \"\" is not a number of zero or more."},
        {kPriceField, "1.", ""},
        {kPriceField, "1e", "Sale price - Price per liter: \"1e\" is not a number of zero or more."},
        {kPriceTableField, "True", "Show on the price table: expected true or false."},
        {kPriceTableField, "1", "Show on the price table: expected true or false."},
        {"l10n|fillType_flour", "", "Name shown in game (English): cannot be empty or contain < > \"."},
        {"l10n|fillType_flour", "a<b", "Name shown in game (English): cannot be empty or contain < > \"."},
        {"attr|edit:0|economy|nothing", "1", "Unknown field attr|edit:0|economy|nothing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + std::string(c.value));
        // Taken anew for each case because accepted cases change the same pack, and a later
        // refusal has to be measured against their result.
        const std::string before = pack_json();
        const auto page = save("fill:FLOUR", {.fields = {change(c.field, c.value)}});
        if (!c.error.empty()) {
            ASSERT_FALSE(page);
            EXPECT_EQ(page.error().message(), c.error);
            EXPECT_EQ(pack_json(), before);
            continue;
        }
        ASSERT_TRUE(page) << page.error().message();
        // The accepted cases all set the price, which the two checks below depend on. An accepted
        // case for another field would need its own expectations.
        const std::string typed(trim_white_space(c.value));
        EXPECT_NE(flour_snippet().find("pricePerLiter=\"" + typed + "\""), std::string::npos) << flour_snippet();
        EXPECT_EQ(stored_item(stored(), 0).detail, "price " + typed + "/l, bulk, heavy");
    }
}

TEST_F(SaveItem, AddsAMissingBoolAttributeAndEscapesText) {
    const std::string without_flag =
        "<fillType name=\"FLOUR\" title=\"$l10n_fillType_flour\">\n  <physics/>\n</fillType>";
    // Replaces the definition with one that has neither the flag nor an economy element, so the
    // next save must create the attribute rather than overwrite it.
    ASSERT_TRUE(save("fill:FLOUR", {.parts = {change(kFlourPart, without_flag)}}));
    ASSERT_TRUE(save("fill:FLOUR",
                     {.fields = {change(kPriceTableField, "true"), change("l10n|fillType_flour", "Flour & co")}}));
    EXPECT_EQ(
        flour_snippet(),
        "<fillType name=\"FLOUR\" title=\"$l10n_fillType_flour\" showOnPriceTable=\"true\">\n  <physics/>\n</fillType>");
    // The snippet's title names the text, so the item's title follows it.
    EXPECT_EQ(stored().l10n.at("en").at("fillType_flour"), "Flour & co");
    // The ampersand stays plain in the pack's texts and in the title; escaping belongs to the XML
    // form alone.
    EXPECT_EQ(stored_item(stored(), 0).title, "Flour & co");

    ASSERT_TRUE(
        save("store:mill",
             {.parts = {change(kMillPart, "<placeable><storeData><name>Mill</name></storeData></placeable>")}}));
    // The new shop text names no l10n entry, so this edit goes into the file, where "&" is written
    // as "&amp;", while the item's title keeps the plain character.
    ASSERT_TRUE(save("store:mill", {.fields = {change("text|file:mill/mill.xml|storeData/name", "Mill & co")}}));
    EXPECT_EQ(mill_bytes(), "\xEF\xBB\xBF<placeable><storeData><name>Mill &amp; co</name></storeData></placeable>");
    EXPECT_EQ(stored_item(stored(), 1).title, "Mill & co");
}

TEST_F(SaveItem, PartTextsKeepTheirOutermostElementAndMustParse) {
    const struct {
        std::string_view part;
        std::string text;
        std::string error;
    } cases[] = {
        {kFlourPart, "<fruitType name=\"FLOUR\"/>",
         "Fill type definition: the outermost element has to stay <fillType>."},
        {kMillPart, "<placeable><storeData></placeable>", "XML: Main file: mill/mill.xml: "},
        {"file:mill/other.xml", "<placeable/>", "Unknown part file:mill/other.xml."},
    };
    // One snapshot serves the whole test because no save in it may succeed.
    const auto before = snapshot();
    for (const auto& c : cases) {
        // The part's prefix selects the item: "edit" parts belong to the flour, the others to the
        // mill.
        const auto page =
            save(c.part.starts_with("edit") ? "fill:FLOUR" : "store:mill", {.parts = {change(c.part, c.text)}});
        ASSERT_FALSE(page) << c.text;
        // Compares the beginning only, because the parser's own description follows the fixed
        // prefix when the XML is malformed.
        EXPECT_TRUE(page.error().message().starts_with(c.error)) << page.error().message();
        EXPECT_EQ(snapshot(), before);
    }
    // A price element without text cannot be given one.
    const auto price = save("store:mill", {.fields = {change("text|file:mill/mill.xml|storeData/price", "5")}});
    ASSERT_FALSE(price);
    EXPECT_EQ(price.error().message(), "Price: the element it belongs to is no longer in the XML.");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SaveItem, LineEndsBecomeLineFeedsAndOnlySnippetsAreTrimmed) {
    ASSERT_TRUE(
        save("fill:FLOUR", {.parts = {change(kFlourPart, "\r\n  <fillType name=\"FLOUR\">\r\n</fillType>\r\n\r\n")}}));
    // Blank lines and indentation around the snippet are gone, but the line break inside the
    // element remains as a single line feed.
    EXPECT_EQ(flour_snippet(), "<fillType name=\"FLOUR\">\n</fillType>");

    ASSERT_TRUE(save("store:mill", {.parts = {change(kMillPart, "\r\n<placeable>\r\n</placeable>\r\n")}}));
    // The file's byte-order mark stays in front of the new text.
    EXPECT_EQ(mill_bytes(), "\xEF\xBB\xBF\n<placeable>\n</placeable>\n");
}

TEST_F(SaveItem, AFieldActsOnThePartAsChangedInTheSameSave) {
    const std::string edited =
        "<fillType name=\"FLOUR\"><economy pricePerLiter=\"2\"/><physics massPerLiter=\"1\"/></fillType>";
    // The part text is applied before the fields although it is listed after them; designated
    // initializers have to follow the order of declaration. Of two changes to one field the later
    // wins, so the mass goes from 1 in the new text to 4, and the price of 2 comes from the text.
    ASSERT_TRUE(save("fill:FLOUR", {.fields = {change(kMassField, "3"), change(kMassField, "4")},
                                    .parts = {change(kFlourPart, edited)}}));
    EXPECT_EQ(flour_snippet(),
              "<fillType name=\"FLOUR\"><economy pricePerLiter=\"2\"/><physics massPerLiter=\"4\"/></fillType>");
    EXPECT_EQ(stored_item(stored(), 0).detail, "price 2/l, bulk, heavy");

    const auto before = snapshot();
    // The new text has no physics element left for the mass to go into. The save fails as a whole,
    // so the text that is valid by itself is not stored either.
    const auto gone = save("fill:FLOUR", {.fields = {change(kMassField, "5")},
                                          .parts = {change(kFlourPart, "<fillType name=\"FLOUR\"/>")}});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Mass per liter (kg): the element it belongs to is no longer in the XML.");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SaveItem, ChangingTheEnglishShopNameChangesTheTitleToo) {
    // The shop file refers to the name as $l10n_shop_mill, so the trimmed value goes into the
    // pack's English texts and the file keeps its bytes.
    const auto page = save("store:mill", {.fields = {change("l10n|shop_mill", " Big mill ")}});
    ASSERT_TRUE(page) << page.error().message();
    const Pack pack = stored();
    EXPECT_EQ(stored_item(pack, 1).title, "Big mill");
    EXPECT_EQ(pack.l10n.at("en").at("shop_mill"), "Big mill");
    EXPECT_EQ(page->item.title, "Big mill");
    EXPECT_EQ(mill_bytes(), kSavedMillXml);
}

TEST_F(SaveItem, CategoriesAreReplacedCheckedAndLeftAloneWhenNull) {
    // Names are trimmed, upper-cased and stripped of empties and repeats in order of first
    // appearance, so these four entries become WHEAT_CROPS and BULK.
    ASSERT_TRUE(save("fill:FLOUR", {.fill_categories = Texts{" wheat_crops ", "WHEAT_crops", "", "bulk"}}));
    auto page = save("fill:FLOUR", {});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->fill_categories, (Texts{"WHEAT_CROPS", "BULK"}));

    // An inner space is refused, and so is a letter outside ASCII. The valid "ok" beside the bad
    // name does not rescue the list.
    for (const char* bad : {"wheat crops", "w\xC3\xA4rme"}) {
        const auto refused = save("fill:FLOUR", {.fill_categories = Texts{"ok", bad}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "\"" + std::string(bad) + "\" is not a valid category name (letters, digits and underscores only).");
    }
    // An empty list clears its own kind of category, while a list that is not given leaves its
    // kind alone. Emptying the fruit list therefore keeps both fill categories.
    page = save("fill:FLOUR", {.fruit_categories = Texts{}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->fill_categories, (Texts{"WHEAT_CROPS", "BULK"}));
    page = save("fill:FLOUR", {.fill_categories = Texts{}});
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->fill_categories.empty());
    // With both lists emptied just one edit remains, so clearing categories leaves no empty edit
    // behind.
    EXPECT_EQ(stored_item(stored(), 0).edits.size(), 1u);
}

TEST_F(SaveItem, FailsForAPackOrItemThatIsGone) {
    EXPECT_EQ(save("fill:OATS", {}).error().message(), "That item is no longer in the library.");
    EXPECT_EQ(save_library_item(root.path(), "Hills", "fill:FLOUR", {}, std::nullopt).error().message(),
              "That library entry no longer exists.");
}

// The file operation that fails, counted from the first call of its kind.
struct FailingSaveStep {
    std::string name;
    test::FileOpFault fault;
};

// Picks the writes of files whose name begins with the text.
std::function<bool(const test::FileOpCall&)> writes_of(std::string_view file_name) {
    // Copies the name into the closure, since the returned function can outlive the characters
    // behind the view. Matching by prefix also accepts a name with something appended, such as
    // "pack.json.x" for "pack.json".
    return [name = std::string(file_name)](const test::FileOpCall& call) {
        return call.kind == test::FileOpKind::WriteFile && call.path.filename().string().starts_with(name);
    };
}

TEST_F(SaveItem, AFailedWriteLeavesTheItemAsItWas) {
    // Writes are picked by file name, but the two moves are both renames and can be told apart
    // only by position. A rename added earlier in the save would shift these step numbers.
    const FailingSaveStep steps[] = {
        {"new file text", {.where = writes_of("mill.xml")}},
        {"pack.json", {.where = writes_of("pack.json")}},
        {"moving the old file aside", {.step = 1, .where = test::calls_of(test::FileOpKind::Rename)}},
        {"moving the new file in", {.step = 2, .where = test::calls_of(test::FileOpKind::Rename)}},
    };
    // Touches the shop file and pack.json together, so a save that stopped between them would
    // leave a difference the snapshot can see.
    const ItemChanges changes{.fields = {change(kLifetimeField, "900"), change("l10n|shop_mill", "Big mill")}};
    const auto before = snapshot();
    for (const FailingSaveStep& step : steps) {
        SCOPED_TRACE(step.name);
        {
            // The inner block ends the fault before the snapshot is compared and before the next
            // step installs its own.
            test::FailingFileOps failing(step.fault);
            const auto page = save("store:mill", changes);
            ASSERT_FALSE(page);
            EXPECT_NE(page.error().message().find("Input/output error"), std::string::npos) << page.error().message();
        }
        EXPECT_EQ(snapshot(), before);
    }
    // The same changes succeed once no fault is active, which shows that the failures came from
    // the injected errors and that they left nothing to block a retry.
    ASSERT_TRUE(save("store:mill", changes));
    EXPECT_NE(mill_bytes().find("<lifetime>900</lifetime>"), std::string::npos);
    EXPECT_TRUE(mill_bytes().starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(stored_item(stored(), 1).title, "Big mill");
    EXPECT_EQ(snapshot().entries, before.entries);
}

}  // namespace
}  // namespace vrn
