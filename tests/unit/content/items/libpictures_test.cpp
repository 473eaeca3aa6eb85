/*
 * Checks how an item's stored paths and fill-type snippets become a labelled picture list, and how
 * one saved file is served as a scaled data URL. The first two list tests need no files on disk,
 * since labels come from the item alone. The two after them write a pack whose files have known
 * lengths, so that the byte counts prove which file was measured. The remaining tests share a
 * fixture that writes two packs, so that a request to one pack can name a file that exists in the
 * other. Refusals are compared by their full message, while read and decode errors are compared by
 * their start.
 */
#include "core/content/items/libpictures.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/content/library_items.hpp"
#include "support/content/saved_packs.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::data_url_picture_size;
using test::fill_type_definition;
using test::library_item;
using test::TempDir;

// Bytes of a given length, so that each picture's size tells which file was measured.
std::string bytes_of(std::size_t n) { return std::string(n, 'x'); }

// Drops the byte count and keeps the order, so a test can state labels and sorting without
// creating files to measure.
std::vector<std::pair<std::string, std::string>> labels_of(const std::vector<ItemImage>& images) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const ItemImage& image : images) out.emplace_back(image.path, image.label);
    return out;
}

TEST(ItemImages, FillTypeDefinitionsNameTheirTexturesAndFileNamesTheRest) {
    // Labels here come from attributes, not from file names: by its name store_quinoa_diffuse.dds
    // would be a shop picture. The XML file must drop out of the result.
    Item fill = library_item("fill", "QUINOA",
                             {
                                 "fill/store_quinoa_diffuse.dds",  // named "diffuse": its name does not count
                                 "fill/hud_quinoa.dds",            // named by "hud" (as .png) and "diffuse"
                                 "fill/quinoa_distance.dds",
                                 "fill/quinoa_normal.dds",
                                 "fill/quinoa_height.dds",
                                 "fill/quinoa_disp.DDS",
                                 "fill/quinoa.xml",
                             });
    // Not a fill-type document, and a snippet that does not parse: neither names anything, though
    // they come first.
    fill.edits.push_back(edit::Child{DocKind::Store, {}, R"(<x diffuse="fill/quinoa_normal.dds"/>)", {}, {}});
    // The element is never closed. If its attribute were read all the same, quinoa_height.dds
    // would come out as "Icon" instead of "Fill height map".
    fill.edits.push_back(fill_type_definition(R"(<fillType hud="fill/quinoa_height.dds">)"));
    // Paths are matched loosely: fill\hud_quinoa.png finds fill/hud_quinoa.dds despite the
    // backslash and the other extension, and QUINOA_DISP.dds finds quinoa_disp.DDS despite the
    // letter case. The HUD picture is named twice, and its role as an icon wins over its role as a
    // texture.
    fill.edits.push_back(fill_type_definition(R"(<fillType name="QUINOA">
        <image hud="fill\hud_quinoa.png" diffuse="fill/hud_quinoa.dds"/>
        <textures diffuse="fill/store_quinoa_diffuse.dds" distance="fill/quinoa_distance.dds"
                  normal="fill/quinoa_normal.dds" height="fill/quinoa_height.dds"
                  displacement="fill/QUINOA_DISP.dds"/>
    </fillType>)"));

    // Neither the root nor the pack holds anything, so the result rests on the item alone. The
    // role decides the order before the path does: quinoa_normal.dds stands ahead of
    // quinoa_disp.DDS although its path sorts after it.
    const auto images = item_images("/nowhere", Pack{}, fill);
    EXPECT_EQ(labels_of(images), (std::vector<std::pair<std::string, std::string>>{
                                     {"fill/hud_quinoa.dds", "Icon"},
                                     {"fill/store_quinoa_diffuse.dds", "Fill texture"},
                                     {"fill/quinoa_distance.dds", "Fill texture seen from afar"},
                                     {"fill/quinoa_normal.dds", "Fill normal map"},
                                     {"fill/quinoa_disp.DDS", "Fill displacement map"},
                                     {"fill/quinoa_height.dds", "Fill height map"},
                                 }));
}

TEST(ItemImages, OwnPicturesAreLabelledByTheFirstRuleTheirNameFits) {
    // Some names fit two rules, and the table pins which one wins: x_icon_normal.dds is an icon,
    // not a normal map. Letter case plays no part, as Store_Big.PNG shows. A fitting name is not
    // enough without a listed extension, so icon.jpg and store_x.dds.bak give nothing.
    const struct {
        std::string path;
        std::string label;  // empty: not listed
    } cases[] = {
        {"a/Store_Big.PNG", "Shop picture"},
        {"a/hud_x.dds", "Icon"},
        {"a/x_icon_normal.dds", "Icon"},
        {"a/tree_distance.dds", "Seen from afar"},
        {"a/bark_normal.png", "Normal map"},
        {"a/leaf_alpha.dds", "Mask"},
        {"a/x_mask.dds", "Mask"},
        {"a/x_specular.dds", "Mask"},
        {"a/bark_diffuse.dds", "Texture"},
        {"store_dir/plain.dds", "Texture"},  // only the file name counts
        {"a/model.i3d", ""},
        {"a/store_x.dds.bak", ""},
        {"a/icon.jpg", ""},
    };
    for (const auto& c : cases) {
        // One file per item keeps the cases apart: the list has one entry or none, and sorting
        // cannot affect the outcome.
        const auto images = item_images("/nowhere", Pack{}, library_item("store", "S", {c.path}));
        if (c.label.empty()) {
            EXPECT_TRUE(images.empty()) << c.path;
        } else {
            EXPECT_EQ(labels_of(images), (std::vector<std::pair<std::string, std::string>>{{c.path, c.label}}));
        }
    }
}

TEST(ItemImages, SortByOrderThenPathWithSizesFromThePack) {
    TempDir root;
    // The stored order differs from the expected one on purpose, and three paths share the label
    // "Texture", so both sort keys are exercised: the label's rank first, then a_bark, gone,
    // z_bark by path.
    const Item tree = library_item(
        "tree", "OAK",
        {"t/z_bark.dds", "t/oak_normal.dds", "t/a_bark.png", "t/hud_oak.dds", "t/store_oak.dds", "t/gone.dds"});
    const Pack pack = test::saved_pack("Valley", "Valley", {tree});
    // Each length is different, so a size attached to the wrong path would show. t/gone.dds is
    // listed in the item but not written here; it must stay in the result with a size of 0.
    test::write_saved_pack(root / "Valley", pack,
                           {{"t/z_bark.dds", bytes_of(3)},
                            {"t/oak_normal.dds", bytes_of(5)},
                            {"t/a_bark.png", bytes_of(7)},
                            {"t/hud_oak.dds", bytes_of(11)},
                            {"t/store_oak.dds", bytes_of(13)}});

    EXPECT_EQ(item_images(root.path(), pack, tree), (std::vector<ItemImage>{
                                                        {"t/hud_oak.dds", "Icon", 11},
                                                        {"t/store_oak.dds", "Shop picture", 13},
                                                        {"t/a_bark.png", "Texture", 7},
                                                        {"t/gone.dds", "Texture", 0},
                                                        {"t/z_bark.dds", "Texture", 3},
                                                        {"t/oak_normal.dds", "Normal map", 5},
                                                    }));
    // ordered_json keeps the keys as they were inserted. The plain json type would sort them and
    // put "bytes" first, so the exact text below holds with this type.
    nlohmann::ordered_json json = item_images(root.path(), pack, tree).front();
    EXPECT_EQ(json.dump(), R"({"path":"t/hud_oak.dds","label":"Icon","bytes":11})");
}

TEST(ItemImages, ACropShowsTheIconOfItsFillTypeFirst) {
    TempDir root;
    // The fill type and the crop below share the name QUINOA and the pack, and the crop does not
    // list the icon among its own files. The icon can therefore reach the crop's list only through
    // the fill type.
    Item fill = library_item("fill", "QUINOA", {"fill/hud_quinoa.dds"});
    fill.edits.push_back(fill_type_definition(R"(<fillType><image hud="fill/hud_quinoa.dds"/></fillType>)"));
    const Item crop = library_item("crop", "QUINOA", {"crop/quinoa_diffuse.dds", "crop/quinoa.xml"});
    const Pack pack = test::saved_pack("Valley", "Valley", {crop, fill});
    test::write_saved_pack(root / "Valley", pack, {{"fill/hud_quinoa.dds", bytes_of(9)}});

    // The crop is items[0] and the fill type items[1], as passed to saved_pack. The borrowed icon
    // has its real size of 9, while the crop's own texture was never written and counts 0.
    EXPECT_EQ(item_images(root.path(), pack, pack.items[0]),
              (std::vector<ItemImage>{{"fill/hud_quinoa.dds", "Icon (from its fill type)", 9},
                                      {"crop/quinoa_diffuse.dds", "Texture", 0}}));
    // The fill type's own icon is one of its files and keeps its own label.
    EXPECT_EQ(item_images(root.path(), pack, pack.items[1]),
              (std::vector<ItemImage>{{"fill/hud_quinoa.dds", "Icon", 9}}));
}

// Every test gets a fresh folder with both packs, so one may delete or add files without touching
// the next.
class LibraryPicture : public ::testing::Test {
protected:
    TempDir root;

    void SetUp() override {
        // A wide picture of the fill type and a small one of the crop, in two packs.
        const Pack valley = test::saved_pack("Valley", "Valley",
                                             {library_item("crop", "QUINOA", {"crop/small.png"}),
                                              library_item("fill", "QUINOA", {"fill/wide.png", "fill/broken.dds"})});
        // The wide picture is exactly 4:1, which makes the scaled heights whole numbers. The last
        // file starts with the DDS signature but has no usable header after it, so it gets as far
        // as the decoder and fails there.
        test::write_saved_pack(root / "Valley", valley,
                               {{"crop/small.png", test::make_png(40, 20, {1, 2, 3, 255})},
                                {"fill/wide.png", test::make_png(2000, 500, {9, 9, 9, 255})},
                                {"fill/broken.dds", "DDS broken"}});
        // The path fill/oats.png exists here but not in Valley, which lets a test ask the wrong
        // pack for a real file.
        const Pack hills = test::saved_pack("Hills", "Hills", {library_item("fill", "OATS", {"fill/oats.png"})});
        test::write_saved_pack(root / "Hills", hills, {{"fill/oats.png", test::make_png(8, 8, {0, 0, 0, 255})}});
    }

    // Measures the picture inside the data URL rather than trusting the reported width and height.
    // A failure is recorded and gives {0, 0}, so a loop over cases carries on. The message is
    // streamed only when the check fails, so error() is not called on a success.
    std::pair<std::uint32_t, std::uint32_t> served_size(std::string_view path, std::uint32_t size) {
        auto picture = library_picture(root.path(), "Valley", path, size);
        EXPECT_TRUE(picture) << picture.error().message();
        return picture ? data_url_picture_size(picture->url) : std::pair<std::uint32_t, std::uint32_t>{};
    }
};

TEST_F(LibraryPicture, ScalesDownToTheClampedSizeKeepingItsAspectAndNeverUp) {
    // The asked size bounds the longer side and is clamped to 16..1024. For the 2000x500 picture,
    // 8 becomes 16 and the height 16 * 500 / 2000 = 4; 5000 becomes 1024 with height 256. The
    // 40x20 picture asked at 1024 stays 40x20.
    const struct {
        std::string path;
        std::uint32_t asked;
        std::pair<std::uint32_t, std::uint32_t> served;
    } cases[] = {
        {"fill/wide.png", 0, {16, 4}},        {"fill/wide.png", 8, {16, 4}},      {"fill/wide.png", 400, {400, 100}},
        {"fill/wide.png", 5000, {1024, 256}}, {"crop/small.png", 1024, {40, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(served_size(c.path, c.asked), c.served) << c.path << " at " << c.asked;

    // Width and height describe the stored file, not the served one: scaled to 64 the picture
    // would be 64x16, yet 2000 and 500 are reported.
    auto picture = library_picture(root.path(), "Valley", "fill/wide.png", 64).value();
    EXPECT_EQ(picture.width, 2000u);
    EXPECT_EQ(picture.height, 500u);
    EXPECT_EQ(picture.format, "PNG");
}

TEST_F(LibraryPicture, ServesOnlySavedFilesOfThatPack) {
    // Any item's file is served, so a crop can show its fill type's icon.
    EXPECT_TRUE(library_picture(root.path(), "Valley", "crop/small.png", 64));
    EXPECT_TRUE(library_picture(root.path(), "Valley", "fill/wide.png", 64));

    // Written on disk but not listed (pack.json), another pack's file, other spellings, a way out.
    for (std::string_view refused : {"pack.json", "../Valley/pack.json", "fill/oats.png", "FILL/wide.png",
                                     "fill\\wide.png", "./fill/wide.png", "", "/etc/passwd"}) {
        // A path must equal a listed one letter for letter, so other spellings of a real file are
        // refused even where the file system would open them. The text is the same whether or not
        // a file exists there.
        auto picture = library_picture(root.path(), "Valley", refused, 64);
        ASSERT_FALSE(picture) << refused;
        EXPECT_EQ(picture.error().message(), "That picture is not part of the library entry.") << refused;
    }

    auto missing_pack = library_picture(root.path(), "Gone", "fill/wide.png", 64);
    ASSERT_FALSE(missing_pack);
    EXPECT_EQ(missing_pack.error().message(), "That library entry no longer exists.");
    // "../Valley" would lead out of the root, so the name itself is rejected, with another message
    // than a well-formed name that has no pack.
    EXPECT_EQ(library_picture(root.path(), "../Valley", "fill/wide.png", 64).error().message(),
              "Invalid library entry.");
}

TEST_F(LibraryPicture, AListedPathThatLeavesThePackIsRefused) {
    // A pack.json edited by hand to list a file of another pack through "..".
    const Pack sneaky = test::saved_pack("Sneaky", "Sneaky",
                                         {library_item("fill", "X", {"../../Valley/files/fill/wide.png", "x/ok.png"})});
    test::write_saved_pack(root / "Sneaky", sneaky, {{"x/ok.png", test::make_png(4, 4, {0, 0, 0, 255})}});

    auto picture = library_picture(root.path(), "Sneaky", "../../Valley/files/fill/wide.png", 64);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message(), "That picture is not part of the library entry.");
    // One refused path does not spoil the pack: its other listed file is still served.
    EXPECT_TRUE(library_picture(root.path(), "Sneaky", "x/ok.png", 64));
}

TEST_F(LibraryPicture, AFileThatCannotBeReadOrDecodedGivesItsError) {
    // The pack still lists this file, so the request passes the listing check and fails at
    // reading.
    fs::remove(root / "Valley" / "files" / "crop" / "small.png");
    auto gone = library_picture(root.path(), "Valley", "crop/small.png", 64);
    ASSERT_FALSE(gone);
    const std::string expected_path = path_shown(root / "Valley" / "files" / utf8_path("crop/small.png"));
    EXPECT_TRUE(gone.error().message().starts_with(expected_path + ": ")) << gone.error().message();

    // A decode error names just the file, while the read error above starts with the whole path.
    auto broken = library_picture(root.path(), "Valley", "fill/broken.dds", 64);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("broken.dds: ")) << broken.error().message();
}

}  // namespace
}  // namespace vrn
