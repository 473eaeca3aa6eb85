#include "core/formats/picture/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <vector>

#include <nlohmann/json.hpp>
#include <turbojpeg.h>

#include "core/formats/picture/image.hpp"
#include "core/formats/picture/picture_json.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::base64_decode;
using test::JpegOptions;
using test::make_jpeg;
using test::make_jpeg_of;
using test::make_png;

// The picture inside a data URL.
Rgba8Image url_picture(const std::string& url) {
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    EXPECT_TRUE(url.starts_with(kPrefix));
    auto png = decode_png_rgba(base64_decode(std::string_view(url).substr(kPrefix.size())));
    EXPECT_TRUE(png) << png.error().message();
    return png ? *png : Rgba8Image{};
}

std::array<int, 4> pixel(const Rgba8Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(Base64, StandardAlphabetAndPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(PictureScale, SizeArithmetic) {
    struct Case {
        std::uint32_t w, h, side, ew, eh;
    };
    const Case cases[] = {
        {4096, 2048, 1024, 1024, 512},  // scaled by the larger side
        {100, 40, 1024, 100, 40},       // never enlarged
        {100, 40, 10, 16, 6},           // the limit is at least 16
        {1000, 3, 16, 16, 1},           // a side never becomes 0
        {41, 41, 16, 15, 15},           // single-precision factor, truncated products
        {8192, 100, 10000, 4096, 50},   // the limit is at most 4096
        {16, 16, 0, 16, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picture_scaled_size(c.w, c.h, c.side), std::make_pair(c.ew, c.eh))
            << c.w << "x" << c.h << " at " << c.side;
    }
}

TEST(PictureScale, BoxFilterAveragesCoveredArea) {
    // Three pixels to two: each new pixel covers one and a half old ones.
    Rgba8Image row{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
    auto two = downscale_box(row, 2, 1);
    EXPECT_EQ(pixel(two, 0, 0), (std::array<int, 4>{30, 30, 30, 255}));
    EXPECT_EQ(pixel(two, 1, 0), (std::array<int, 4>{150, 150, 150, 255}));

    // A 4 x 4 of four coloured quadrants halves to one pixel each; a 2 x 2 checker averages to grey.
    Rgba8Image quads = test::solid_image(4, 4, {0, 0, 0, 0});
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            quads.pixels[(y * 4 + x) * 4 + (y / 2) * 2 + x / 2] = 200;
        }
    }
    auto half = downscale_box(quads, 2, 2);
    EXPECT_EQ(pixel(half, 0, 0), (std::array<int, 4>{200, 0, 0, 0}));
    EXPECT_EQ(pixel(half, 1, 0), (std::array<int, 4>{0, 200, 0, 0}));
    EXPECT_EQ(pixel(half, 0, 1), (std::array<int, 4>{0, 0, 200, 0}));
    EXPECT_EQ(pixel(half, 1, 1), (std::array<int, 4>{0, 0, 0, 200}));
    auto one = downscale_box(quads, 1, 1);
    EXPECT_EQ(pixel(one, 0, 0), (std::array<int, 4>{50, 50, 50, 50}));
}

TEST(PictureDataUrl, PngScaledToTheLimit) {
    const std::string png = make_png(test::textured_image(100, 40));
    auto small = picture_data_url(png, "a.png", 10, false);
    ASSERT_TRUE(small) << small.error().message();
    EXPECT_EQ(small->width, 100u);
    EXPECT_EQ(small->height, 40u);
    EXPECT_EQ(small->format, "PNG");
    const Rgba8Image scaled = url_picture(small->url);
    EXPECT_EQ(scaled.width, 16u);
    EXPECT_EQ(scaled.height, 6u);

    // Unscaled pictures come back pixel for pixel.
    auto whole = picture_data_url(png, "a.png", 1024, false);
    ASSERT_TRUE(whole) << whole.error().message();
    const Rgba8Image same = url_picture(whole->url);
    EXPECT_EQ(same.pixels, test::textured_image(100, 40).pixels);
}

TEST(PictureDataUrl, CentreCut) {
    Rgba8Image six{6, 6, {}};
    for (std::uint32_t i = 0; i < 36; ++i) six.pixels.insert(six.pixels.end(), {std::uint8_t(i), 0, 0, 255});
    auto cut = picture_data_url(make_png(six), "m.png", 1024, true);
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_EQ(cut->width, 3u);
    EXPECT_EQ(cut->height, 3u);
    const Rgba8Image got = url_picture(cut->url);
    ASSERT_EQ(got.width, 3u);
    EXPECT_EQ(pixel(got, 0, 0)[0], 1 * 6 + 1);
    EXPECT_EQ(pixel(got, 2, 2)[0], 3 * 6 + 3);

    auto narrow = picture_data_url(make_png(3, 8, {1, 2, 3, 4}), "n.png", 1024, true);
    ASSERT_TRUE(narrow) << narrow.error().message();
    EXPECT_EQ(narrow->width, 3u);
    EXPECT_EQ(narrow->height, 8u);
}

TEST(PictureDataUrl, JpegIsReportedAsPng) {
    auto jpeg = picture_data_url(make_jpeg(40, 20, {200, 40, 10, 255}), "photo.jpg", 16, false);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    EXPECT_EQ(jpeg->format, "PNG");
    EXPECT_EQ(jpeg->width, 40u);
    EXPECT_EQ(jpeg->height, 20u);
    const Rgba8Image got = url_picture(jpeg->url);
    EXPECT_EQ(got.width, 16u);
    EXPECT_EQ(got.height, 8u);
    const auto p = pixel(got, 8, 4);
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 40, 4);
    EXPECT_NEAR(p[2], 10, 4);
    EXPECT_EQ(p[3], 255);
}

TEST(PictureDataUrl, DdsCubeStacksFaces) {
    test::DdsSpec spec = test::dds_masks(256, 256, 0x20000, 8, {0xff, 0, 0, 0});
    spec.cube = true;
    std::string faces;
    for (int face = 0; face < 6; ++face) faces.append(256 * 256, char(face * 40));
    auto cube = picture_data_url(test::make_dds(spec, faces), "sky.dds", 4096, false);
    ASSERT_TRUE(cube) << cube.error().message();
    EXPECT_EQ(cube->width, 256u);
    EXPECT_EQ(cube->height, 1536u);
    EXPECT_EQ(cube->format, "R8Unorm");
    const Rgba8Image got = url_picture(cube->url);
    EXPECT_EQ(pixel(got, 10, 5 * 256 + 10), (std::array<int, 4>{200, 200, 200, 255}));
}

// A DDS header as read from a file, for sizes too large to build as files.
DdsHeader rgba_header(std::uint32_t width, std::uint32_t height, std::uint32_t layers, std::uint32_t mips,
                      bool known = true) {
    DdsHeader h;
    h.width = width;
    h.height = height;
    h.layers = layers;
    h.mip_count = mips;
    if (known) h.format = DdsFormat::BC1RgbaUnorm;
    return h;
}

TEST(PictureDdsLevel, SmallestStoredLevelCoveringTheAskedSize) {
    struct Case {
        const char* what;
        DdsHeader header;
        std::uint32_t asked;
        bool centre;
        std::uint32_t level;
    };
    const Case cases[] = {
        {"16384 square, full chain, 64 asked", rgba_header(16384, 16384, 1, 15), 64, false, 8},
        {"no mipmaps", rgba_header(16384, 16384, 1, 1), 64, false, 0},
        {"short chain: its smallest level", rgba_header(16384, 16384, 1, 4), 64, false, 3},
        {"asked below the limit of 16", rgba_header(16384, 16384, 1, 15), 0, false, 10},
        {"wide texture: both sides covered", rgba_header(1024, 512, 1, 11), 100, false, 3},
        {"1000 x 3: the short side stops at 1", rgba_header(1000, 3, 1, 10), 16, false, 5},
        {"asked larger than the texture", rgba_header(1024, 1024, 1, 11), 4096, false, 0},
        {"centre cut needs twice the size", rgba_header(1024, 1024, 1, 11), 64, true, 3},
        {"cube: the stack of six faces covers the height", rgba_header(256, 256, 6, 9), 64, false, 4},
        {"count past the 1 x 1 level", rgba_header(64, 64, 1, 40), 16, false, 2},
        {"unknown pixel format", rgba_header(16384, 16384, 1, 15, false), 64, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(picture_dds_level(c.header, c.asked, c.centre), c.level);
    }
}

// Rgba8Unorm with every level of every layer in a colour of its own; `written` levels of each
// layer are in the file (fewer than `levels` makes a truncated chain).
test::Rgba level_colour(std::uint32_t layer, std::uint32_t level) {
    return {std::uint8_t(30 * level + 5), std::uint8_t(100 * layer + 7), std::uint8_t(200 - 20 * level), 255};
}

std::string levelled_dds(std::uint32_t side, std::uint32_t levels, std::uint32_t layers, std::uint32_t written) {
    test::DdsSpec spec = test::dds_dxgi(side, side, 28);
    spec.mip_count = levels;
    spec.array_size = layers;
    std::string data;
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
        for (std::uint32_t level = 0; level < written; ++level) {
            const std::uint32_t s = std::max<std::uint32_t>(side >> level, 1);
            const test::Rgba c = level_colour(layer, level);
            for (std::uint32_t i = 0; i < s * s; ++i) data.append(reinterpret_cast<const char*>(c.data()), 4);
        }
    }
    return test::make_dds(spec, data);
}

TEST(PictureDataUrl, DdsPictureComesFromTheChosenLevel) {
    struct Case {
        const char* what;
        std::uint32_t levels, layers, asked;
        bool centre;
        std::uint32_t level;  // whose colours the picture shows
        std::uint32_t width, height, picture_width, picture_height;
    };
    const Case cases[] = {
        {"full chain", 7, 1, 16, false, 2, 64, 64, 16, 16},
        {"centre cut from the level twice as large", 7, 1, 16, true, 1, 32, 32, 16, 16},
        {"no mipmaps: the first level scaled", 0, 1, 16, false, 0, 64, 64, 16, 16},
        {"asked the full size", 7, 1, 64, false, 0, 64, 64, 64, 64},
        {"two slices, each from its own chain", 7, 2, 32, false, 2, 64, 128, 16, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = picture_data_url(levelled_dds(64, c.levels, c.layers, std::max(c.levels, 1u)), "tex.dds", c.asked,
                                  c.centre);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        EXPECT_EQ(r->format, "Rgba8Unorm");
        const Rgba8Image got = url_picture(r->url);
        ASSERT_EQ(got.width, c.picture_width);
        ASSERT_EQ(got.height, c.picture_height);
        for (std::uint32_t y = 0; y < got.height; ++y) {
            const test::Rgba want = level_colour(y * c.layers / got.height, c.level);
            for (std::uint32_t x = 0; x < got.width; ++x) {
                ASSERT_EQ(pixel(got, x, y), (std::array<int, 4>{want[0], want[1], want[2], want[3]})) << x << "," << y;
            }
        }
    }
}

// A header that counts more levels than the file holds: the first level still shows, a small
// picture that needs a missing level is refused with the reader's text.
TEST(PictureDataUrl, DdsTruncatedChainIsRefusedWhereALevelIsMissing) {
    const std::string file = levelled_dds(64, 7, 1, 2);
    auto whole = picture_data_url(file, "tex.dds", 64, false);
    ASSERT_TRUE(whole) << whole.error().message();
    auto small = picture_data_url(file, "tex.dds", 16, false);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().kind, CoreError::Kind::Msg);
    EXPECT_TRUE(small.error().message().starts_with("tex.dds: DDS file is truncated")) << small.error().message();
}

std::string png_header_claiming(std::uint32_t width, std::uint32_t height) {
    // A signature and an IHDR chunk with its CRC: enough for a decoder to learn the size.
    std::string ihdr = "IHDR";
    for (std::uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(char((v >> s) & 0xff));
    }
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::uint32_t crc = 0xffffffff;
    for (char c : ihdr) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc ^= 0xffffffff;
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string("\x00\x00\x00\x0d", 4) + ihdr;
    for (int s = 24; s >= 0; s -= 8) png.push_back(char((crc >> s) & 0xff));
    return png;
}

std::string jpeg_claiming(std::uint32_t width, std::uint32_t height) {
    std::string jpeg = make_jpeg(16, 16, {0, 0, 0, 255});
    const auto sof = jpeg.find("\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

TEST(PictureDataUrl, FailuresNameThePicture) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        const char* text;  // expected after the name
    };
    const std::string png = make_png(8, 8, {1, 2, 3, 255});
    const Case cases[] = {
        {"not a picture", "hello there", "x.bin", ""},
        {"empty", "", "empty.png", ""},
        {"DDS magic only", "DDS junk", "bad.dds", "truncated"},
        {"broken PNG", png.substr(0, 40), "cut.png", ""},
        {"broken JPEG", "\xff\xd8\xff\xe0 not really", "cut.jpg", ""},
        {"PNG above the memory limit", png_header_claiming(20000, 20000), "huge.png", "memory limit"},
        {"JPEG above the memory limit", jpeg_claiming(12000, 12000), "huge.jpg", "memory limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = picture_data_url(c.bytes, c.name, 512, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, CoreError::Kind::Msg);
        const std::string message = r.error().message();
        const std::string prefix = std::string(c.name) + ": ";
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        EXPECT_GT(message.size(), prefix.size()) << message;
        EXPECT_NE(message.find(c.text, prefix.size()), std::string::npos) << message;
    }
}

// A progressive grey JPEG of a few hundred bytes whose frame header declares a picture of
// width x height: its scans end long before the declared picture does.
std::string progressive_jpeg_claiming(std::uint32_t width, std::uint32_t height) {
    Rgba8Image small{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 90)};
    std::string jpeg = make_jpeg_of(small, {.grey = true, .progressive = true});
    const auto sof = jpeg.find("\xff\xc2");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

// Decoding such a file would cost the work of the whole declared picture; it is refused on its
// header. The guard is far above the time the refusal takes and only keeps a regression from
// stalling the suite.
TEST(PictureDataUrl, JpegDeclaringMorePixelsThanItsBytesHoldIsRefused) {
    const std::string jpeg = progressive_jpeg_claiming(8211, 11512);
    ASSERT_LT(jpeg.size(), 1000u);
    auto pending = std::async(std::launch::async, [&] { return picture_data_url(jpeg, "forged.jpg", 16, false); });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("forged.jpg: JPEG of 8,211 x 11,512 pixels is more than its"), std::string::npos)
        << r.error().message();
}

// One flat colour is the smallest a real picture compresses to, and a large one the fewest bytes
// a pixel (the headers count for little); every usual way of writing it still decodes.
TEST(PictureDataUrl, FlatJpegDecodesHoweverItIsWritten) {
    const Rgba8Image flat{2048, 2048, std::vector<std::uint8_t>(std::size_t(2048) * 2048 * 4, 128)};
    const JpegOptions options[] = {
        {.quality = 75, .subsampling = TJSAMP_420},
        {.quality = 50, .grey = true},
        {.quality = 50, .grey = true, .progressive = true},
        {.quality = 75, .subsampling = TJSAMP_420, .progressive = true},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(testing::Message() << "grey " << o.grey << " progressive " << o.progressive);
        const std::string jpeg = make_jpeg_of(flat, o);
        auto r = picture_data_url(jpeg, "flat.jpg", 16, false);
        ASSERT_TRUE(r) << r.error().message() << " (" << jpeg.size() << " bytes)";
        EXPECT_EQ(r->width, 2048u);
    }
}

TEST(PictureData, JsonKeysInOrder) {
    const PictureData picture{"data:image/png;base64,AA==", 4096, 2048, "BC1RgbaUnorm"};
    EXPECT_EQ(picture_to_json(picture).dump(),
              R"({"url":"data:image/png;base64,AA==","width":4096,"height":2048,"format":"BC1RgbaUnorm"})");
}

TEST(PictureFileDataUrl, ReadsFileAndNamesItByItsLastComponent) {
    test::TempDir dir;
    auto good = picture_file_data_url(dir.write("maps/pic.png", make_png(20, 10, {9, 9, 9, 255})), 16, false);
    ASSERT_TRUE(good) << good.error().message();
    EXPECT_EQ(good->width, 20u);
    EXPECT_EQ(url_picture(good->url).width, 16u);

    auto bad = picture_file_data_url(dir.write("maps/broken.png", "nothing"), 16, false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, CoreError::Kind::Msg);
    EXPECT_TRUE(bad.error().message().starts_with("broken.png: ")) << bad.error().message();

    const auto missing_path = dir / "missing.png";
    auto missing = picture_file_data_url(missing_path, 16, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreError::Kind::Io);
    EXPECT_TRUE(missing.error().message().starts_with(path_display(missing_path) + ": "));
}

}  // namespace
}  // namespace vrn
