/*
 * Checks how item_icon chooses a picture for an item: from its own icon field, from the fill
 * type's XML edit, or from the names of its files. A crop is looked up through the pack, by way of
 * the fill type that shares its name, while the other cases get by with an empty pack.
 */
#include "core/content/icons.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrn {
namespace {

// The key is put together as kind:name, for example "fill:CORN2".
Item item_with_files(std::string kind, std::string name, std::vector<std::string> files) {
    Item item;
    item.kind = std::move(kind);
    item.name = std::move(name);
    item.key = item.kind + ":" + item.name;
    item.files = std::move(files);
    return item;
}

edit::Child fill_type_edit(std::string xml, std::vector<Step> parent = {Step("fillTypes")}) {
    return edit::Child{DocKind::Fill, std::move(parent), std::move(xml), {"name"}, std::nullopt};
}

TEST(ItemIcon, FillTypesTakeTheHudPictureOfTheirOwnElement) {
    Item fill = item_with_files("fill", "CORN2", {"fill/corn2.xml", "fill/hud_corn2.dds", "fill/store_x.dds"});
    // Edits that are not the fill type's own element are passed over.
    fill.edits.push_back(fill_type_edit("<fillType><image hud=\"fill/store_x.dds\"/></fillType>",
                                        {Step("fillTypeCategories"), Step("fillTypeCategory")}));
    fill.edits.push_back(edit::Height{"<x><image hud=\"fill/store_x.dds\"/></x>"});
    fill.edits.push_back(fill_type_edit("<fillType><broken"));
    // This edit stands in the right place, but its picture is not among the item's files, so the
    // search goes on to the next one.
    fill.edits.push_back(fill_type_edit("<fillType><image hud=\"fill/missing.png\"/></fillType>"));
    // The picture is found although the edit writes a backslash and .png where the file has a
    // slash and .dds.
    fill.edits.push_back(fill_type_edit("<fillType name=\"CORN2\"><image hud=\"fill\\hud_corn2.png\"/></fillType>"));
    EXPECT_EQ(item_icon(Pack{}, fill), "fill/hud_corn2.dds");

    // Without such an edit a fill type has no picture, whatever its files are called.
    const Item bare = item_with_files("fill", "X", {"fill/hud_x.dds"});
    EXPECT_EQ(item_icon(Pack{}, bare), std::nullopt);

    // A crop takes the picture of the fill type of its name.
    Pack pack;
    // Another fill type comes first, so the crop must find its own by name.
    pack.items.push_back(bare);
    pack.items.push_back(fill);
    const Item crop = item_with_files("crop", "CORN2", {"foliage/store_corn.png"});
    EXPECT_EQ(item_icon(pack, crop), "fill/hud_corn2.dds");
    Pack without_fill;
    EXPECT_EQ(item_icon(without_fill, crop), "foliage/store_corn.png");
}

TEST(ItemIcon, PicturesAreChosenByName) {
    const struct {
        std::vector<std::string> files;
        std::optional<std::string> icon;
    } cases[] = {
        {{"a/hud_x.dds", "a/store_x.dds"}, "a/store_x.dds"},
        {{"a/x_icon.PNG", "a/hud_y.dds"}, "a/x_icon.PNG"},
        {{"a/HUD_Y.DDS"}, "a/HUD_Y.DDS"},
        {{"store_top.dds"}, "store_top.dds"},
        {{"a/store_x.xml", "a/icon.i3d", "a/x.dds"}, std::nullopt},
        {{"store_dir/x.dds"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(icon_from_files(c.files), c.icon);
        EXPECT_EQ(item_icon(Pack{}, item_with_files("store", "s", c.files)), c.icon);
    }

    Item own = item_with_files("vehicle", "v", {"a/store_v.dds"});
    // An icon set on the item is returned as it stands, though it is neither a picture nor one of
    // the files.
    own.icon = "a/not_a_picture.xml";
    EXPECT_EQ(item_icon(Pack{}, own), "a/not_a_picture.xml");
}

}  // namespace
}  // namespace vrn
