#include "core/fixes/steps/textures.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/base/progress.hpp"
#include "core/fixes/steps/ddsencode.hpp"
#include "core/formats/dds/bcn.hpp"
#include "core/formats/dds/dds.hpp"
#include "support/fixes/file_fix_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

// Smooth colour and alpha ramps, which block compression keeps close.
Rgba8Image ramp(std::uint32_t width, std::uint32_t height, bool alpha) {
    Rgba8Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            p[2] = 90;
            p[3] = alpha ? static_cast<std::uint8_t>(255 - x * 200 / (width - 1)) : 255;
        }
    return image;
}

double mean_difference(const Rgba8Image& a, const Rgba8Image& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

using test::path_bar_notes;

FileFacts facts_for(std::string file) {
    FileFacts facts;
    facts.file = std::move(file);
    return facts;
}

std::string skipped_reason(std::string_view bytes, const TextureRequest& request) {
    const DdsTextureFix fixed = fix_dds_texture(bytes, request);
    const auto* skipped = std::get_if<TextureSkipped>(&fixed);
    return skipped ? skipped->reason : "(not skipped)";
}

TEST(FileFixTextures, TexturesTheAppCannotChangeAreSkippedWithTheReason) {
    const std::string dxt1 = test::filefix_dds(ramp(64, 32, false), "DXT1", 1);
    TextureRequest stretch;
    stretch.exact_size = PixelSize{512, 512};
    TextureRequest bc4;
    bc4.compression = "BC4_UNORM";
    TextureRequest smaller;
    smaller.max_size = 4;
    test::DdsSpec cube = test::dds_fourcc(4, 4, test::fourcc("DXT1"));
    cube.cube = true;
    struct Case {
        std::string bytes;
        TextureRequest request;
        std::string reason;
    };
    const Case cases[] = {
        {"not a texture", {}, "it cannot be read as a .dds ("},
        {test::make_dds(cube, std::string(48, '\0')), {}, "it is a cube map, array or volume texture"},
        {test::make_dds(test::dds_fourcc(2, 2, test::fourcc("DXT1")), std::string(8, '\0')),
         {},
         "it is smaller than 4 pixels"},
        {dxt1, stretch, "it is 64 x 32: scaling it to 512 x 512 would stretch it"},
        {dxt1, bc4, "the TestRunner asks for BC4_UNORM, which the app cannot write"},
        {test::make_dds(test::dds_dxgi(8, 8, 83), std::string(64, '\0')), smaller,
         "it is BC5, which the app cannot write"},
    };
    for (const Case& c : cases) EXPECT_TRUE(skipped_reason(c.bytes, c.request).starts_with(c.reason)) << c.reason;
    EXPECT_TRUE(std::holds_alternative<TextureUnchanged>(fix_dds_texture(dxt1, {})));
    EXPECT_TRUE(std::holds_alternative<TextureUnchanged>(
        fix_dds_texture(test::make_dds(test::dds_dxgi(8, 8, 83), std::string(64, '\0')), {})));
}

TEST(FileFixTextures, APreparedTextureSaysWhatChangesAndHowLargeItWillBe) {
    TextureRequest request;
    request.max_size = 16;
    request.invalid_compression = true;
    const DdsTextureFix fixed = fix_dds_texture(test::filefix_dds(ramp(64, 32, false), "DXT5", 7), request);
    const auto* prepared = std::get_if<PreparedTexture>(&fixed);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->note, "64 x 32 → 16 x 8, DXT5 → DXT1, mipmaps 7 → 5");
    const auto bytes = encode_dds(*prepared);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), prepared->estimated_size);

    TextureRequest crop;
    crop.exact_size = PixelSize{16, 16};
    crop.may_crop = true;
    const DdsTextureFix cropped = fix_dds_texture(test::filefix_dds(ramp(64, 32, false), "DXT1", 1), crop);
    ASSERT_TRUE(std::holds_alternative<PreparedTexture>(cropped));
    EXPECT_EQ(std::get<PreparedTexture>(cropped).note, "64 x 32 → 16 x 16");
}

struct TextureMap {
    test::FileFixMap map;
    TestResult result;

    TextureMap() {
        map.write("modDesc.xml",
                  "<modDesc><iconFilename>$moddir$/icon.png</iconFilename>"
                  "<maps><map id=\"M\"><iconFilename>$data/preview.dds</iconFilename></map></maps></modDesc>");
        map.write("icon.dds", test::filefix_dds(ramp(256, 256, false), "DXT1", 1));
        map.write("store/shed.xml",
                  "<storeItem><storeData><image> $moddir$/store/store_shed.png </image></storeData></storeItem>");
        map.write("store/store_shed.dds", test::filefix_dds(ramp(32, 32, true), "DXT5", 1));
        map.write("textures/big.dds", test::filefix_dds(ramp(64, 32, true), "DXT5", 7));
        map.write("textures/infoLayer_farmland.dds", test::filefix_dds(ramp(64, 32, false), "DXT1", 1));
        map.write("textures/a.PNG", "png");
        map.write("textures/b.tga", "tga");
        FileFacts big = facts_for("textures/big.dds");
        big.texture_limit = 16;
        FileFacts layer = facts_for("textures/infoLayer_farmland.dds");
        layer.texture_limit = 16;
        FileFacts icon = facts_for("store/store_shed.dds");
        icon.missing_mipmaps = true;
        result.facts.files = {big,
                              layer,
                              icon,
                              facts_for("textures/a.PNG"),
                              facts_for("textures/b.tga"),
                              facts_for("textures/missing.dds")};
        result.facts.preview_resolution = PixelSize{512, 512};
        result.facts.overview_mipmaps = 1;
    }
};

TEST(FileFixTextures, TheRequestsGainThePreviewOverviewShopAndModIcons) {
    TextureMap m;
    std::vector<FixNote> skipped;
    const std::vector<TextureRequest> requests = collect_texture_requests(m.map.dir(), m.result, skipped);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].path, "map preview");
    EXPECT_EQ(skipped[0].note, "the map uses a preview picture of the game");
    EXPECT_EQ(skipped[1].path, "map overview");
    EXPECT_TRUE(skipped[1].note.starts_with("map.xml was not found: ")) << skipped[1].note;
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[2].path, "store/store_shed.dds");
    EXPECT_EQ(requests[2].compression.value_or(""), "BC7_UNORM");
    EXPECT_EQ(requests[6].path, "icon.dds");
    EXPECT_EQ(requests[6].exact_size, (PixelSize{512, 512}));
    EXPECT_TRUE(requests[6].excess_channels);
}

TEST(FileFixTextures, ThePlanListsChangesAndNotesInRequestOrder) {
    TextureMap m;
    const TextureScan scan = fix_textures(m.map.dir(), m.result, {}, false);
    EXPECT_EQ(scan.step.id, "textures");
    EXPECT_EQ(path_bar_notes(scan.step.items),
              (std::vector<std::string>{"store/store_shed.dds | DXT5 → BC7, mipmaps 1 → 6",
                                        "icon.dds | 256 x 256 → 512 x 512"}));
    EXPECT_EQ(
        path_bar_notes(scan.step.skipped),
        (std::vector<std::string>{
            "map preview | the map uses a preview picture of the game", "map overview | " + scan.step.skipped[1].note,
            "textures/a.PNG | it is a .png: export it as a .dds first (\"Convert .png and .jpg pictures to .dds\")",
            "textures/b.tga | it is not a .dds file"}));
    EXPECT_EQ(scan.step.bytes, 0u);  // the textures grow

    const TextureScan claimed = fix_textures(
        m.map.dir(), m.result, [](std::string_view p) { return p == "icon.dds"; }, false);
    EXPECT_EQ(claimed.step.items.size(), 1u);

    const TextureScan large = fix_textures(m.map.dir(), m.result, {}, true);
    EXPECT_EQ(large.step.id, "large_textures");
    EXPECT_EQ(path_bar_notes(large.step.items),
              std::vector<std::string>{"textures/big.dds | 64 x 32 → 16 x 8, mipmaps 7 → 5"});
    ASSERT_EQ(large.step.skipped.size(), 3u);
    EXPECT_EQ(large.step.skipped[2].path, "textures/infoLayer_farmland.dds");
    EXPECT_EQ(large.step.skipped[2].note, "an info or density layer: its size goes with the terrain");
    EXPECT_GT(large.step.bytes, 0u);
}

TEST(FileFixTextures, ReexportedTexturesDecodeToThePicture) {
    TextureMap m;
    const auto done = m.map.apply([&](Backup& b) { return apply_textures(m.map.dir(), m.result, false, b); });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->done, 2u);
    EXPECT_EQ(done->summary, "2 textures exported again");
    EXPECT_EQ(m.map.recorded(), (std::vector<std::string>{"store/store_shed.dds", "icon.dds"}));

    const auto shop = decode_dds(m.map.read("store/store_shed.dds"));
    ASSERT_TRUE(shop) << shop.error().message();
    EXPECT_EQ(shop->format, DdsFormat::BC7RgbaUnorm);
    EXPECT_LT(mean_difference(shop->image, ramp(32, 32, true)), 6.0);
    const auto header = read_dds_header(m.map.read("store/store_shed.dds"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->mip_count, 6u);

    const auto icon = decode_dds(m.map.read("icon.dds"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->format, DdsFormat::BC1RgbaUnorm);
    EXPECT_EQ(icon->image.width, 512u);
    EXPECT_LT(mean_difference(icon->image, ramp(512, 512, false)), 6.0);

    const auto large = m.map.apply([&](Backup& b) { return apply_textures(m.map.dir(), m.result, true, b); });
    ASSERT_TRUE(large);
    EXPECT_EQ(large->summary, "1 texture scaled down");
    EXPECT_GT(large->bytes, 0u);
    const auto big = decode_dds(m.map.read("textures/big.dds"));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->image.width, 16u);
    EXPECT_EQ(big->image.height, 8u);
    EXPECT_EQ(big->format, DdsFormat::BC3RgbaUnorm);
}

TEST(FileFixTextures, AStopRequestEndsBeforeTheNextTexture) {
    TextureMap m;
    const std::string before = m.map.read("icon.dds");
    job_cancel_flag = true;
    const auto done = m.map.apply([&](Backup& b) { return apply_textures(m.map.dir(), m.result, false, b); });
    job_cancel_flag = false;
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "Stopped.");
    EXPECT_EQ(m.map.read("icon.dds"), before);
}

TEST(FileFixTextures, Bc7BlocksKeepFlatAndTwoColourBlocks) {
    using Colour = std::array<std::uint8_t, 4>;
    // Flat blocks, and two colours whose channels move against each other (red and alpha fall as
    // blue rises), which a box from the lowest to the highest values would not span.
    const std::pair<Colour, Colour> blocks[] = {{{0, 0, 0, 0}, {0, 0, 0, 0}},
                                                {{255, 255, 255, 255}, {255, 255, 255, 255}},
                                                {{12, 200, 77, 130}, {12, 200, 77, 130}},
                                                {{255, 0, 0, 255}, {0, 0, 255, 0}}};
    for (const auto& [first, second] : blocks) {
        Rgba8Image picture{4, 4, {}};
        for (int i = 0; i < 16; ++i) {
            const Colour& colour = (i + i / 4) % 2 ? second : first;
            picture.pixels.insert(picture.pixels.end(), colour.begin(), colour.end());
        }
        const std::string block = encode_bc7_level(picture);
        ASSERT_EQ(block.size(), 16u);
        std::array<std::uint8_t, 64> out{};
        decode_bc7_block(reinterpret_cast<const std::uint8_t*>(block.data()), out.data());
        for (std::size_t i = 0; i < 64; ++i) EXPECT_LE(std::abs(int(out[i]) - int(picture.pixels[i])), 1) << i;
    }
}

}  // namespace
}  // namespace vrn
