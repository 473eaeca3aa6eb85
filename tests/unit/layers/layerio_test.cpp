// Data layers as PNG pictures through the real converter: export and import round trips of every
// layer kind, the refusals (nothing written, nothing recorded), rollback, rescaling a layer
// picture and rebuilding a GRLE from a changed picture.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/layers/layerio.hpp"
#include "core/store/backup.hpp"
#include "support/system/allocwatch.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/converter.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::built_converter;

// The foliage layer is named in another letter case and extension than its file.
constexpr const char* kLayerIoI3d = R"(<i3D name="map">
  <Files>
    <File fileId="1" filename="data/Fruits.PNG"/>
    <File fileId="2" filename="data/ground.png"/>
    <File fileId="3" filename="data/infoLayer_one.grle"/>
    <File fileId="4" filename="data/infoLayer_two.grle"/>
    <File fileId="5" filename="data/infoLayer_odd.grle"/>
  </Files>
  <Layers>
    <FoliageMultiLayer densityMapId="1" numChannels="10" numTypeIndexChannels="4">
      <FoliageType name="wheat"/><FoliageType name="barley"/><FoliageType name="oat"/>
    </FoliageMultiLayer>
    <DetailLayer name="terrainDetail" densityMapId="2" numDensityMapChannels="8"/>
    <InfoLayer name="one" fileId="3" numChannels="8"/>
    <InfoLayer name="two" fileId="4" numChannels="9"/>
    <InfoLayer name="odd" fileId="5" numChannels="9"/>
  </Layers>
</i3D>
)";

// Every layer is 256 x 256, and the refusal texts below spell that size out, so changing it means
// changing those texts. Pictures with side 128 and 512 serve as the mismatching sizes.
constexpr std::uint32_t kSide = 256;

// Two-byte layers hold values of 9 channels, as the i3d declares.
std::string grle_of(std::uint8_t bpp, std::uint32_t seed) {
    // The seed varies the pixels, so layers built with different seeds hold different data. The
    // size and bytes per pixel go into the GRLE header through encode_grle.
    auto pixels = test::farmland_pixels(kSide, kSide, bpp, seed);
    // 9 channels hold values up to 2^9 - 1 = 511. Without the mask a generated value such as 600
    // would make the layer's own exported picture fail the range check on import.
    if (bpp == 2)
        for (auto& p : pixels) p &= 511;
    return encode_grle(GrleImage{kSide, kSide, bpp, std::move(pixels)}).value();
}

// Fixture with one map on disk that holds all layer kinds. dir must stay the first member: exports
// and scratch are built from it, and members are initialised in the order they are declared.
struct LayerIoMap {
    TempDir dir;
    MapFiles files;
    fs::path exports = dir / "exports";
    fs::path scratch = dir / "import-tmp";

    LayerIoMap() {
        // The i3d gives this layer 10 channels, the low 4 of them for the type index, and names 3
        // foliage types. The edits and refusals below rely on that split.
        const std::string fruits = test::make_fruit_layer(3, 5, 4, 6, 3);
        // The values stay between 0 and 199, so the 250 painted by the round trip test differs
        // from every old value and still fits 8 channels.
        const std::string ground = test::make_gdm(test::gdm_layout(2, 6, {8}),
                                                  [](std::uint32_t x, std::uint32_t y) { return (x / 16 + y) % 200; });
        const std::string one = grle_of(1, 1);
        const std::string two = grle_of(2, 2);
        // One byte a pixel, although the i3d declares 9 channels for this layer. The disagreement
        // is intended and drives the last refusal case.
        const std::string odd = grle_of(1, 3);
        // Layers are addressed relative to mod_dir, as in maps/data/fruits.gdm, while the i3d
        // names its files relative to its own folder, as in data/ground.png.
        test::write_tree(dir / "map", {{"maps/map.i3d", kLayerIoI3d},
                                       {"maps/data/fruits.gdm", fruits},
                                       {"maps/data/ground.gdm", ground},
                                       {"maps/data/infoLayer_one.grle", one},
                                       {"maps/data/infoLayer_two.grle", two},
                                       {"maps/data/infoLayer_odd.grle", odd}});
        files.mod_dir = dir / "map";
        files.map_xml = dir / "map/maps/map.xml";
        files.map_i3d = dir / "map/maps/map.i3d";
        files.map_i3d_inside = files.map_xml_inside = true;
    }
    fs::path layer(std::string_view path) const { return files.mod_dir / path; }
    // Starts a new backup on each call. Handing one to import_layer_png is what makes the import
    // write; with a null pointer the import is only a preview.
    Backup backup() const { return begin_backup(dir / "backups", files.mod_dir, "Replace").value(); }
};

// A layer's current values, read the way the map reads them.
std::vector<std::uint32_t> layer_values(const fs::path& file) {
    const std::string bytes = test::read_bytes(file);
    // The leading bytes decide the format, not the file extension. Both branches end in 32-bit
    // values, so the result compares directly with the values of a decoded picture.
    if (bytes.starts_with("GRLE")) {
        const GrleImage image = decode_grle(bytes).value();
        return {image.pixels.begin(), image.pixels.end()};
    }
    return test::gdm_pixels(bytes);
}

// Each layer goes through export, import of the unchanged picture, preview of an edit, applying
// it, importing it once more and rollback. Every step starts from the state the previous one left,
// so the order matters.
TEST(LayerPng, RoundTripsOfEveryLayerKind) {
    struct Case {
        const char* path;
        bool grey;                                         // the converter's picture form
        std::function<std::uint32_t(std::uint32_t)> edit;  // applied to every 7th pixel
        bool counts;                                       // GDM: pixel counts reported
    };
    // Each edit stays in the range of its layer: the fruit edit keeps the low 4 bits (the type
    // index) and sets the bits above them to 5, 250 and 77 fit 8 channels, and 300 fits 9 channels
    // but not one byte.
    const Case cases[] = {
        {"maps/data/fruits.gdm", false, [](std::uint32_t v) { return (v & 0xF) | 5u << 4; }, true},
        {"maps/data/ground.gdm", true, [](std::uint32_t) { return 250u; }, true},
        {"maps/data/infoLayer_one.grle", true, [](std::uint32_t) { return 77u; }, false},
        // A two-byte edit changes the data length in the header; the layout is the same.
        {"maps/data/infoLayer_two.grle", false, [](std::uint32_t) { return 300u; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh map for each case, so no edit or leftover folder of one layer can affect the
        // next.
        LayerIoMap m;
        const std::string old_bytes = test::read_bytes(m.layer(c.path));

        auto png = export_layer_png(m.files, built_converter(), c.path, m.exports);
        ASSERT_TRUE(png) << png.error().message();
        EXPECT_EQ(png->parent_path(), m.exports);
        EXPECT_EQ(png->extension(), ".png");
        auto picture = decode_layer_png(test::read_bytes(*png));
        ASSERT_TRUE(picture);
        // The 8-channel ground and infoLayer_one come out as 8-bit grey. The fruit layer and the
        // two-byte layer need more than 8 bits and come out as RGB.
        EXPECT_EQ(picture->grey8, c.grey);

        // The exported picture as it is: identical, nothing written even with a backup.
        {
            Backup backup = m.backup();
            auto same = import_layer_png(m.files, &backup, built_converter(), c.path, *png, m.scratch);
            ASSERT_TRUE(same) << same.error().message();
            // The result is identical but not applied, and both pixel counts are empty, even for
            // the GDM layers that report counts for a real change. Old and new size are the same.
            EXPECT_EQ(*same,
                      (LayerImportResult{true, false, std::nullopt, std::nullopt, old_bytes.size(), old_bytes.size()}));
            EXPECT_TRUE(backup.manifest.files.empty());
            // The scratch folder must be gone when the import returns, also when there was nothing
            // to write.
            EXPECT_FALSE(fs::exists(m.scratch));
        }

        std::vector<std::uint32_t> values = picture->values;
        std::uint64_t changed = 0;
        for (std::size_t i = 0; i < values.size(); i += 7) {
            const std::uint32_t v = c.edit(values[i]);
            // Counts only pixels whose value really differs, since an edit may hit a pixel that
            // already holds the new value. For ground each edited pixel differs: indices 0, 7, ...
            // 65534 give 9363 changed of 65536.
            changed += v != values[i];
            values[i] = v;
        }
        const fs::path edited = m.dir / "edited.png";
        // Written in the same form as the export, grey or RGB, so that only the pixel values
        // differ from what the converter produced.
        test::write_bytes(edited, encode_layer_png(picture->width, picture->height, values, c.grey).value());

        // The null backup asks for a preview: the differences are worked out and reported, but the
        // layer file must keep its old bytes.
        auto preview = import_layer_png(m.files, nullptr, built_converter(), c.path, edited, m.scratch);
        ASSERT_TRUE(preview) << preview.error().message();
        EXPECT_FALSE(preview->identical);
        EXPECT_FALSE(preview->applied);
        // GDM layers report the changed and total pixels. For GRLE layers both stay empty, which
        // is not the same as a count of zero.
        EXPECT_EQ(preview->changed_pixels, c.counts ? std::optional<std::uint64_t>(changed) : std::nullopt);
        EXPECT_EQ(preview->total_pixels, c.counts ? std::optional<std::uint64_t>(values.size()) : std::nullopt);
        EXPECT_EQ(test::read_bytes(m.layer(c.path)), old_bytes);

        Backup backup = m.backup();
        auto applied = import_layer_png(m.files, &backup, built_converter(), c.path, edited, m.scratch);
        ASSERT_TRUE(applied) << applied.error().message();
        EXPECT_TRUE(applied->applied);
        // The edited layer may compress to another length than before, so the reported size is
        // held against the file on disk and not against the old size.
        EXPECT_EQ(applied->new_size, test::read_bytes(m.layer(c.path)).size());
        EXPECT_EQ(layer_values(m.layer(c.path)), values);
        // Exactly the one replaced layer is recorded, under its path relative to the mod folder.
        ASSERT_EQ(backup.manifest.files.size(), 1u);
        EXPECT_EQ(backup.manifest.files[0].path, c.path);

        // Importing the same picture again changes nothing.
        auto again = import_layer_png(m.files, nullptr, built_converter(), c.path, edited, m.scratch);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->identical);

        // Rollback takes the backup over by move. It must restore the original bytes, not merely
        // equal pixels in another encoding.
        ASSERT_TRUE(rollback_backup(std::move(backup)));
        EXPECT_EQ(test::read_bytes(m.layer(c.path)), old_bytes);
    }
}

TEST(LayerPng, RefusedImportsWriteAndRecordNothing) {
    LayerIoMap m;
    auto png_of = [&](std::string_view name, std::uint32_t side, std::vector<std::uint32_t> values, bool grey) {
        if (values.size() == 1) values.assign(std::size_t{side} * side, values[0]);
        const fs::path path = m.dir / name;
        test::write_bytes(path, encode_layer_png(side, side, values, grey).value());
        return path;
    };
    // The fruit layer as it is, with one pixel of a type index the layer does not have.
    std::vector<std::uint32_t> fruits = test::gdm_pixels(test::read_bytes(m.layer("maps/data/fruits.gdm")));
    // The low 4 bits of 5 are the type index 5, and the bits above them are zero. The layer has
    // only 3 types.
    fruits[1000] = 5;
    const fs::path foreign_type = png_of("type.png", kSide, fruits, false);
    std::vector<std::uint32_t> ground(std::size_t{kSide} * kSide, 3);
    // Index 256 + 2 is pixel (2, 1). 256 is the first value past 8 channels, and the picture must
    // be RGB because an 8-bit grey pixel cannot hold it.
    ground[kSide + 2] = 256;
    const fs::path too_wide = png_of("wide.png", kSide, ground, false);
    const fs::path small = png_of("small.png", 128, {1}, true);
    const fs::path big = png_of("big.png", 512, {1}, true);
    const fs::path grey = png_of("grey.png", kSide, {1}, true);
    // 600 needs two bytes, but the game reads it in 9 channels as 88.
    std::vector<std::uint32_t> nine(std::size_t{kSide} * kSide, 511);
    // Index 2 * 256 + 3 is pixel (3, 2), the position the message must name. All other pixels hold
    // 511, the highest value 9 channels allow, so this also shows that the limit itself is
    // accepted.
    nine[2 * kSide + 3] = 600;
    const fs::path beyond_nine = png_of("nine.png", kSide, nine, false);
    // Every pixel is out of range here, and the message names the first one, (0, 0).
    const fs::path over_a_byte =
        png_of("byte.png", kSide, std::vector<std::uint32_t>(std::size_t{kSide} * kSide, 256), false);

    // An import request with its exact refusal text. An empty converter path and a path to a file
    // that does not exist must give the same message.
    struct Case {
        fs::path conv;
        std::string path;
        fs::path png;
        std::string text;
    };
    // Size errors read differently by format: a GDM message gives both sizes, a GRLE message only
    // says that size and channel count do not match. Likewise only the GRLE range messages name
    // the pixel.
    const Case cases[] = {
        {fs::path(), "maps/data/ground.gdm", grey, "grleconvert is not set up. Set its location in Settings."},
        {m.dir / "nothing", "maps/data/ground.gdm", grey, "grleconvert is not set up. Set its location in Settings."},
        {built_converter(), "$data/maps/x.grle", grey,
         "$data/maps/x.grle is a base game file and is never changed. Copy it into the map first."},
        {built_converter(), "maps/data/none.gdm", grey, "maps/data/none.gdm is not a data layer of this map."},
        {built_converter(), "maps/data/ground.gdm", m.dir / "gone.png",
         path_display(m.dir / "gone.png") + " not found."},
        {built_converter(), "maps/data/ground.gdm", small,
         "The PNG is 128 x 128, but maps/data/ground.gdm is 256 x 256. It must match exactly."},
        {built_converter(), "maps/data/ground.gdm", too_wide,
         "The PNG holds the value 256, but maps/data/ground.gdm has 8 channels (values up to 255). Nothing was changed."},
        {built_converter(), "maps/data/fruits.gdm", foreign_type,
         "The PNG paints foliage type index 5 but the layer only has 3 types. Nothing was changed."},
        {built_converter(), "maps/data/infoLayer_one.grle", big,
         "The PNG does not have the same size and channel count as maps/data/infoLayer_one.grle. It must match exactly."},
        {built_converter(), "maps/data/infoLayer_two.grle", beyond_nine,
         "The PNG holds the value 600 at pixel (3, 2), but maps/data/infoLayer_two.grle has 9 channels (values up to "
         "511). Nothing was changed."},
        {built_converter(), "maps/data/infoLayer_one.grle", over_a_byte,
         "The PNG holds the value 256 at pixel (0, 0), but maps/data/infoLayer_one.grle has 8 channels (values up to "
         "255). Nothing was changed."},
        // The i3d declares 9 channels for a one-byte file: the converter writes two bytes a pixel.
        {built_converter(), "maps/data/infoLayer_odd.grle", grey,
         "The PNG does not have the same size and channel count as maps/data/infoLayer_odd.grle. It must match "
         "exactly."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A path starting with $ points outside the map, so there is no file here to compare
        // before and after; the empty path skips those checks.
        const fs::path file = c.path.starts_with('$') ? fs::path() : m.layer(c.path);
        const std::string before = file.empty() ? std::string() : test::read_bytes(file);
        // A real backup is passed on purpose. With a null one the import would only preview, and
        // an unchanged layer would prove nothing about the refusal.
        Backup backup = m.backup();
        auto result = import_layer_png(m.files, &backup, c.conv, c.path, c.png, m.scratch);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.text);
        EXPECT_TRUE(backup.manifest.files.empty());
        if (!file.empty()) {
            EXPECT_EQ(test::read_bytes(file), before);
        }
    }

    // A type index the current file already holds still passes.
    test::write_bytes(
        m.layer("maps/data/fruits.gdm"),
        encode_gdm_image(parse_gdm_header(test::read_bytes(m.layer("maps/data/fruits.gdm"))).value(), fruits));
    // The layer on disk now holds type index 5 at pixel 1000, so painting 5 at another pixel
    // introduces no new index and is accepted.
    fruits[2000] = 5;
    const fs::path still = png_of("still.png", kSide, fruits, false);
    auto kept = import_layer_png(m.files, nullptr, built_converter(), "maps/data/fruits.gdm", still, m.scratch);
    ASSERT_TRUE(kept) << kept.error().message();
    // Only pixel 2000 counts. Pixel 1000 has the same value in the picture and in the rewritten
    // file.
    EXPECT_EQ(kept->changed_pixels, 1u);
}

TEST(LayerPng, ExportFailuresNameTheLayer) {
    LayerIoMap m;
    // The file keeps the GRLE magic but has no usable content, so the failure comes from the
    // converter, and its own text must follow the layer's name in the message.
    test::write_bytes(m.layer("maps/data/infoLayer_one.grle"), "GRLE broken");
    auto png = export_layer_png(m.files, built_converter(), "maps/data/infoLayer_one.grle", m.exports);
    ASSERT_FALSE(png);
    EXPECT_TRUE(
        png.error().message().starts_with("grleconvert could not convert maps/data/infoLayer_one.grle: grleconvert:"))
        << png.error().message();
    // A failed export must not leave a picture behind that could be taken for a good one.
    EXPECT_FALSE(fs::exists(m.exports / "infoLayer_one.png"));
    EXPECT_EQ(export_layer_png(m.files, built_converter(), "maps/data/x.grle", m.exports).error().message(),
              "maps/data/x.grle is not a data layer of this map.");
}

TEST(LayerPng, DecodeReadsGreyAndRgbForms) {
    // Red is the lowest byte: 1, 2, 3 gives 1 + 2 * 256 + 3 * 65536 = 0x030201, and 0, 16, 0 gives
    // 16 * 256 = 4096. Alpha is 255 in one pixel and 0 in the other and must not affect the value.
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 0, 16, 0, 0};
    auto rgb = decode_layer_png(test::make_sample_png(2, 1, 4, rgba));
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(rgb->grey8);
    EXPECT_EQ(rgb->values, (std::vector<std::uint32_t>{0x030201u, 4096u}));
    const std::vector<std::uint8_t> grey = {9, 200, 0, 255};
    auto g = decode_layer_png(test::make_sample_png(2, 2, 1, grey, true));
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->grey8);
    EXPECT_EQ(g->values, (std::vector<std::uint32_t>{9, 200, 0, 255}));
    EXPECT_FALSE(decode_layer_png("not a png"));
}

TEST(RescaleLayerPng, WholeFactorsNearestNeighbour) {
    std::vector<std::uint32_t> values(16);
    // The pixel at column c of row r holds (4r + c) * 10, so each value tells which source pixel
    // it came from.
    for (std::uint32_t i = 0; i < 16; ++i) values[i] = i * 10;
    const std::string grey = encode_layer_png(4, 4, values, true).value();

    // The two numbers only give the ratio, here 2 to 1; they need not match the side of the
    // picture. The second part of the result is the new side, 4 / 2 = 2.
    auto half = rescale_layer_png(grey, 4096, 2048);
    ASSERT_TRUE(half) << half.error().message();
    EXPECT_EQ(half->second, 2u);
    auto h = decode_layer_png(half->first).value();
    EXPECT_TRUE(h.grey8);
    // Columns 0 and 2 of rows 0 and 2 survive as they are. Averaging the first block would give
    // 25, a value the layer never held, which would be wrong for indices and bit fields.
    EXPECT_EQ(h.values, (std::vector<std::uint32_t>{0, 20, 80, 100}));

    const std::string rgb = encode_layer_png(2, 1, std::vector<std::uint32_t>{0x010203, 0x0A0B0C}, false).value();
    auto twice = rescale_layer_png(rgb, 2048, 4096);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->second, 4u);
    auto t = decode_layer_png(twice->first).value();
    EXPECT_FALSE(t.grey8);
    EXPECT_EQ(t.height, 2u);
    // Doubling repeats each pixel across and then the whole row, so 2 x 1 becomes 4 x 2 and the
    // packed RGB values stay intact.
    EXPECT_EQ(t.values, (std::vector<std::uint32_t>{0x010203, 0x010203, 0x0A0B0C, 0x0A0B0C, 0x010203, 0x010203,
                                                    0x0A0B0C, 0x0A0B0C}));

    // 4096 to 3000 is not a whole factor. The side stays 4 instead of becoming 3, as 4 * 3000 /
    // 4096 = 2.93 would suggest.
    EXPECT_EQ(rescale_layer_png(grey, 4096, 3000)->second, 4u);
    // Reducing by 8 would leave 4 / 8 = 0 pixels. An old size of zero has no ratio at all and gets
    // the same refusal.
    EXPECT_EQ(rescale_layer_png(grey, 8, 1).error().message(), "it would become empty.");
    EXPECT_EQ(rescale_layer_png(grey, 0, 1).error().message(), "it would become empty.");
    EXPECT_FALSE(rescale_layer_png("GIF89a", 1, 2));
}

TEST(RescaleLayerPng, APictureTooLargeToHoldIsRefusedFromItsHeader) {
    // A small picture whose header then claims 60000 x 60000 RGB pixels (10 GB once read).
    std::string png = encode_layer_png(4, 4, std::vector<std::uint32_t>(16, 0x010203), false).value();
    // In a PNG the width starts at byte 16 and the height at byte 20, after the signature and the
    // IHDR length and type. Both are four bytes, highest first: 60000 is 234 * 256 + 96.
    for (int at : {16, 20}) {
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = static_cast<char>(60000 >> 8);
        png[at + 3] = static_cast<char>(60000 & 0xFF);
    }
    std::optional<Result<std::pair<std::string, std::uint64_t>>> scaled;
    const auto largest = test::largest_allocation([&] { scaled = rescale_layer_png(png, 2, 1); });
    // Without a measurement the call is made here, so the refusal is checked even where
    // allocations cannot be watched.
    if (!largest) scaled = rescale_layer_png(png, 2, 1);
    ASSERT_FALSE(*scaled);
    EXPECT_EQ((*scaled).error().message(),
              "the picture could not be read: the picture needs more than 512 MiB of memory");
    if (largest) {
        // 16 MiB lies far below the 512 MiB limit, so staying under it shows that the picture was
        // refused before memory for its pixels was requested.
        EXPECT_LT(*largest, std::size_t{1} << 24);
    }
}

// ---- rebuilding a GRLE from a changed picture of itself ----

std::function<Result<std::pair<std::string, std::uint64_t>>(const std::string&)> doubling(std::uint64_t claim = 0) {
    // Builds the callback that png_to_grle runs on the exported picture. It doubles the side and
    // reports the new one; a claim other than zero is reported instead, so a test can make report
    // and picture disagree. Rescaling errors are passed on.
    return [claim](const std::string& png) -> Result<std::pair<std::string, std::uint64_t>> {
        auto scaled = rescale_layer_png(png, 1, 2);
        if (!scaled) return fail(scaled.error());
        return std::pair{scaled->first, claim ? claim : scaled->second};
    };
}

TEST(PngToGrle, KeepsTheSourceLayoutAtTheNewSize) {
    TempDir dir;
    const fs::path source = dir.write("infoLayer_two.grle", grle_of(2, 4));
    auto made = png_to_grle(source, built_converter(), dir / "work", doubling());
    ASSERT_TRUE(made) << made.error().message();
    // The reported side is 2 * 256 = 512, and the width decoded from the new GRLE has to agree
    // with it.
    EXPECT_EQ(made->second, 2 * kSide);
    const GrleImage image = decode_grle(made->first).value();
    EXPECT_EQ(image.bytes_per_pixel, 2);
    EXPECT_EQ(image.width, 2 * kSide);
    const GrleImage old = decode_grle(test::read_bytes(source)).value();
    // Pixel (10, 6) of the doubled layer comes from (5, 3) of the source: index 512 * 6 + 10 =
    // 3082 against 256 * 3 + 5 = 773.
    EXPECT_EQ(image.pixels[std::size_t{2 * kSide} * 6 + 10], old.pixels[std::size_t{kSide} * 3 + 5]);
    EXPECT_FALSE(fs::exists(dir / "work"));

    // The callback claims 1024 while its picture is 512 wide. The written layer is held against
    // the claim, so the mismatch is an error, and the work folder must be removed on this path
    // too.
    EXPECT_EQ(png_to_grle(source, built_converter(), dir / "work", doubling(4 * kSide)).error().message(),
              "grleconvert did not write the size that was asked for.");
    EXPECT_FALSE(fs::exists(dir / "work"));
    EXPECT_EQ(png_to_grle(source, dir / "none", dir / "work", doubling()).error().message(),
              "grleconvert is not set up.");
    // Only the four magic bytes, with no header after them, so there is nothing to take a size or
    // pixel width from.
    const fs::path broken = dir.write("broken.grle", "GRLE");
    EXPECT_FALSE(png_to_grle(broken, built_converter(), dir / "work", doubling()));
}

#ifndef _WIN32
// The stand-in converter is a shell script, which Windows does not run.
TEST(PngToGrle, WithoutAChannelLineTheSourceHeaderDecides) {
    // A converter that prints no "Channels:" line: a two-byte layer must stay two bytes a pixel.
    TempDir dir;
    // The script runs the real converter with the same arguments, merges its error output into the
    // text and drops the lines containing Channels:. The exit code is saved right after the call,
    // because the pipe to grep would replace it and success or failure of the conversion would be
    // lost.
    const fs::path quiet = dir.write("quiet.sh", "#!/bin/sh\nout=$(\"" + built_converter().string() +
                                                     "\" \"$@\" 2>&1)\nrc=$?\nprintf '%s\\n' \"$out\" | grep -v "
                                                     "'Channels:'\nexit $rc\n");
    // The script has to be executable, since it is started as the converter itself.
    ASSERT_EQ(::chmod(quiet.c_str(), 0755), 0);
    const fs::path source = dir.write("layer.grle", grle_of(2, 5));
    // Returns the picture untouched with its true side, so any difference in the result can only
    // come from the conversion there and back.
    auto made = png_to_grle(source, quiet, dir / "work", [](const std::string& png) {
        return Result<std::pair<std::string, std::uint64_t>>(std::pair{png, std::uint64_t{kSide}});
    });
    ASSERT_TRUE(made) << made.error().message();
    // Equal bytes cover header and pixels at once: a fall back to one byte a pixel would change
    // the layout and cut off values above 255.
    EXPECT_EQ(made->first, test::read_bytes(source));
}
#endif

}  // namespace
}  // namespace vrn
