/*
 * Checks how an item is split into readable parts: first the snippets its edits carry, then the
 * XML files saved with it. The tests work upwards, from the title of a single edit, through the
 * numbering of an item's edits and the choice of files, to the complete list for a saved pack. Ids
 * are what ties this together: an edit is known by its position and a file by its path, so leaving
 * one out must not rename the others.
 */
#include "core/content/items/parts.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/content/edited_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::crop_item;
using test::saved_item_parts;
using test::saved_pack;
using test::saved_store_item;
using test::TempDir;

// The default snippet equals the one used for the other edit kinds in the title table, so a single
// comparison covers the text of every part.
edit::Child child_edit(DocKind doc, std::vector<Step> parent, std::string xml = "<entry/>") {
    return edit::Child{doc, std::move(parent), std::move(xml), {}, std::nullopt};
}

std::vector<std::string> ids_of(const std::vector<ItemPart>& parts) {
    std::vector<std::string> ids;
    for (const ItemPart& part : parts) ids.push_back(part.id);
    return ids;
}

std::vector<std::string> labels_of(const std::vector<ItemPart>& parts) {
    std::vector<std::string> labels;
    for (const ItemPart& part : parts) labels.push_back(part.label);
    return labels;
}

TEST(EditPart, TitlesEachEditByWhatItAddsAndCarriesItsSnippet) {
    // A child edit of the fill document counts as a definition only when its parent is exactly
    // this list; a deeper path or other letter case falls back to the path as title.
    const std::vector<Step> fill_list = {Step("fillTypes")};
    // The last four edit kinds carry no snippet and so give no part. That differs from the map.xml
    // case with an empty path, which does give a part, with an empty label. In a path title a
    // selecting step shows its value instead of its tag: fruitTypes / RYE / growth.
    const struct Case {
        std::string_view what;
        Edit edit;
        std::optional<std::string> label;  // none: the edit has no part
    } cases[] = {
        {"a fill type's own definition", child_edit(DocKind::Fill, fill_list), "Fill type definition"},
        {"under one fill type: the path, a selecting step by its value",
         child_edit(DocKind::Fill, {Step("fillTypes"), Step("fillType", "name", "WHEAT")}), "fillTypes / WHEAT"},
        {"a list tag differing in case only is not a definition", child_edit(DocKind::Fill, {Step("FillTypes")}),
         "FillTypes"},
        {"bales", child_edit(DocKind::Bales, {Step("bales")}), "Bale entry"},
        {"store", child_edit(DocKind::Store, {}), "Store entry"},
        {"desc", child_edit(DocKind::Desc, {Step("placeableTypes")}), "Type declaration (modDesc.xml)"},
        {"spray", child_edit(DocKind::Spray, {Step("sprayTypes")}), "Spray type (spreading on fields)"},
        {"damage", child_edit(DocKind::Damage, {}), "Growth damage stages"},
        {"trees", child_edit(DocKind::Trees, {Step("treeTypes")}), "Tree type definition"},
        {"map.xml with an empty path", child_edit(DocKind::Map, {}), ""},
        {"fruit types by path",
         child_edit(DocKind::Fruit, {Step("fruitTypes"), Step("fruitType", "name", "RYE"), Step("growth")}),
         "fruitTypes / RYE / growth"},
        {"height", edit::Height{"<entry/>"}, "Tip-on-ground type"},
        {"mission", edit::Mission{"harvest", "small", "<entry/>", {}}, "Contract vehicles (harvest)"},
        {"mission without a name", edit::Mission{"", "", "<entry/>", {}}, "Contract vehicles ()"},
        {"effect", edit::Effect{"<entry/>"}, "Harvest effect"},
        {"list", edit::List{DocKind::Fill, fill_list, std::nullopt, true, std::nullopt}, std::nullopt},
        {"sound", edit::Sound{"GRAIN"}, std::nullopt},
        {"effectlist", edit::EffectList{"PIPE", "effects.xml", "effect", "fillTypes", std::nullopt, {}}, std::nullopt},
        {"feed", edit::Feed{"food", "animal", std::nullopt, std::nullopt, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The index is arbitrary. It shows that the id comes from the number passed in, not from
        // the edit.
        const auto part = edit_part(7, c.edit);
        // Stops on a mismatch, so once a part exists the label is known to hold a value and can be
        // dereferenced below.
        ASSERT_EQ(part.has_value(), c.label.has_value()) << c.what;
        if (!part) continue;
        EXPECT_EQ(part->id, "edit:7") << c.what;
        EXPECT_EQ(part->label, *c.label) << c.what;
        EXPECT_EQ(part->text, "<entry/>") << c.what;
    }
}

TEST(EditParts, NumberEveryEditSoAnEditWithoutASnippetLeavesAGap) {
    Item item;
    // The third edit has no snippet, yet it uses up its number, so the ids are 0, 1 and 3.
    // Numbering the parts instead would make edit:2 point at the wrong entry of item.edits.
    item.edits = {child_edit(DocKind::Store, {}, "<a/>"), child_edit(DocKind::Bales, {}, "<b/>"),
                  edit::List{DocKind::Fill, {Step("fillTypes")}, std::nullopt, false, std::nullopt},
                  edit::Height{"<d/>"}};
    const auto parts = edit_parts(item);
    EXPECT_EQ(ids_of(parts), (std::vector<std::string>{"edit:0", "edit:1", "edit:3"}));
    EXPECT_EQ(parts.back().text, "<d/>");

    // A gap at the very start counts too: the store entry is the first part but keeps the id
    // edit:1.
    item.edits = {edit::List{}, child_edit(DocKind::Store, {}), edit::Sound{"GRAIN"}};
    EXPECT_EQ(edit_parts(item), (std::vector<ItemPart>{{"edit:1", "Store entry", "<entry/>"}}));

    // With no snippet anywhere the list is empty; the item still has four edits.
    item.edits = {edit::List{}, edit::Sound{}, edit::EffectList{}, edit::Feed{}};
    EXPECT_TRUE(edit_parts(item).empty());
}

TEST(XmlFilesOf, KeepsXmlFilesOfAnyLetterCaseInStoredOrder) {
    Item item;
    // The extension must be the last one and needs its dot: "a/d.xml.bak" and a file simply called
    // "xml" are left out. The paths come back with their own letter case, since they serve as ids
    // later.
    item.files = {"a/b.i3d", "a/B.XML", "a/c.xml", "a/d.xml.bak", "a/e.Xml", "a/xml"};
    EXPECT_EQ(xml_files_of(item), (std::vector<std::string>{"a/B.XML", "a/c.xml", "a/e.Xml"}));
}

TEST(ItemParts, ListACropsFoliageFileFirstAfterTheEditParts) {
    TempDir dir;
    Item crop = crop_item("rye");
    // The foliage file stands last here and must still head the file parts. The other XML files
    // keep this order, and the .i3d file is left out.
    crop.files = {"crops/rye/extra.xml", "crops/rye/rye.i3d", "crops/rye/SHAPES.XML", "crops/rye/rye.xml"};
    // The leading list edit has no part, so the fruit type's snippet is edit:1.
    crop.edits = {edit::List{}, child_edit(DocKind::Fruit, {Step("fruitTypes")}, "<fruitType name=\"RYE\"/>")};
    const Pack pack = saved_pack("Mine", "Mine", {crop});
    const auto parts = saved_item_parts(dir.path(), pack,
                                        {{"crops/rye/rye.xml", "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<foliageType/>"},
                                         {"crops/rye/extra.xml", "<extra/>"},
                                         {"crops/rye/SHAPES.XML", "<shapes/>"},
                                         {"crops/rye/rye.i3d", "<i3D/>"}});
    EXPECT_EQ(ids_of(parts), (std::vector<std::string>{"edit:1", "file:crops/rye/rye.xml", "file:crops/rye/extra.xml",
                                                       "file:crops/rye/SHAPES.XML"}));
    EXPECT_EQ(labels_of(parts),
              (std::vector<std::string>{"fruitTypes", "Foliage file with growth calendar: crops/rye/rye.xml",
                                        "File: crops/rye/extra.xml", "File: crops/rye/SHAPES.XML"}));
    // Read as text: the byte-order mark and the blanks before the declaration are gone.
    EXPECT_EQ(parts[1].text, "<?xml version=\"1.0\"?>\n<foliageType/>");
    // Ties a text to its path after the reordering; a mix-up between the files would show here.
    EXPECT_EQ(parts[3].text, "<shapes/>");
}

TEST(ItemParts, ListAShopItemsFileFirstAsItsMainFile) {
    TempDir dir;
    const Item shop = saved_store_item("mill", "placeables/mill/mill.xml", {"placeables/mill/a.xml"});
    Item item = shop;
    // Replaces the stored list so that the main file comes last. It must move ahead of a.xml and
    // b.xml, and the store entry, being an edit, stays in front of it.
    item.files = {"placeables/mill/a.xml", "placeables/mill/b.xml", "placeables/mill/mill.xml"};
    const auto parts = saved_item_parts(dir.path(), saved_pack("Mine", "Mine", {item}),
                                        {{"placeables/mill/mill.xml", "<placeable/>"},
                                         {"placeables/mill/a.xml", "<a/>"},
                                         {"placeables/mill/b.xml", "<b/>"}});
    EXPECT_EQ(labels_of(parts),
              (std::vector<std::string>{"Store entry", "Main file: placeables/mill/mill.xml",
                                        "File: placeables/mill/a.xml", "File: placeables/mill/b.xml"}));
    EXPECT_EQ(parts[1].text, "<placeable/>");
}

TEST(ItemParts, LeaveOutFilesThatCannotBeReadAndKeepTheOtherIds) {
    TempDir dir;
    // gone.xml is listed but has no content below, so it cannot be read. It is skipped without an
    // error, and more.xml keeps its id because that is built from the path.
    Item item = saved_store_item("mill", "placeables/mill.xml", {"placeables/gone.xml", "placeables/more.xml"});
    item.edits.push_back(edit::Height{"<height/>"});
    const auto parts = saved_item_parts(dir.path(), saved_pack("Mine", "Mine", {item}),
                                        {{"placeables/mill.xml", "<placeable/>"}, {"placeables/more.xml", "<more/>"}});
    EXPECT_EQ(ids_of(parts),
              (std::vector<std::string>{"edit:0", "edit:1", "file:placeables/mill.xml", "file:placeables/more.xml"}));
}

TEST(ItemParts, NeverReadAFileOutsideThePackAndListARepeatedPathOnce) {
    TempDir dir;
    // A hand-edited pack.json could name a file beside the pack, or anywhere else.
    dir.write("secret.xml", "<secret/>");
    // Both files exist where the listed paths lead from Mine/files: "../../secret.xml" to the
    // folder of the packs, "../other.xml" to the pack's own folder. Their absence from the result
    // is thus due to the path check, not to a failed read.
    dir.write("Mine/other.xml", "<other/>");
    Item item;
    // A foliage item's file gets the plain "File:" label here, unlike the foliage file of a crop.
    item.kind = "foliage";
    item.key = "foliage:grass";
    // Holds two ways out through "..", one absolute path, and one good path listed twice, of which
    // a single part remains.
    item.files = {"../../secret.xml", "../other.xml", "/etc/fstab.xml", "grass.xml", "grass.xml"};
    const auto parts = saved_item_parts(dir.path(), saved_pack("Mine", "Mine", {item}), {{"grass.xml", "<grass/>"}});
    EXPECT_EQ(parts, (std::vector<ItemPart>{{"file:grass.xml", "File: grass.xml", "<grass/>"}}));
}

TEST(ItemParts, AreSentWithTheirKeysInOrder) {
    const nlohmann::ordered_json json = ItemPart{"edit:2", "Bale entry", "<bale/>"};
    EXPECT_EQ(json.dump(), R"({"id":"edit:2","label":"Bale entry","text":"<bale/>"})");
    // Two parts share an id but differ in their label, so the address compared below proves that
    // the first match is returned.
    const std::vector<ItemPart> parts = {{"edit:0", "a", ""}, {"file:x.xml", "b", ""}, {"file:x.xml", "c", ""}};
    // The result points into the given vector, so it is valid only as long as that vector lives
    // unchanged. An unknown id gives null, which callers have to check for.
    EXPECT_EQ(find_part(parts, "file:x.xml"), &parts[1]);
    EXPECT_EQ(find_part(parts, "edit:1"), nullptr);
}

}  // namespace
}  // namespace vrn
