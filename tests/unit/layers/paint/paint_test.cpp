// The painter: the binary values form a layer is opened in and painted values arrive in, saving
// painted values (checked against the layer as it is now, imported as the picture they make), and a
// paint as a change of a zipped map.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/readonce.hpp"
#include "core/base/toolrun.hpp"
#include "core/formats/picture/image.hpp"
#include "core/layers/layerio.hpp"
#include "core/layers/layerview.hpp"
#include "core/layers/paint/paint.hpp"
#include "core/layers/sharedform.hpp"
#include "core/base/pathtext.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/mapfiles.hpp"
#include "support/system/allocwatch.hpp"
#include "support/system/fileopfault.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/converter.hpp"
#include "support/formats/zips.hpp"
#include "unit/layers/layerviewmap.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::base64_decode;
using test::built_converter;
using test::grle_of;
using test::LayerViewMap;
using test::planned_bytes;
using test::widened;

TEST(LayerValuesForm, ExactBodiesOnly) {
    auto body = [](std::uint32_t w, std::uint32_t h, std::uint32_t b, std::size_t payload) {
        std::string s(12 + payload, '\x01');
        for (int i = 0; i < 4; ++i) {
            s[i] = char((w >> (8 * i)) & 0xFF);
            s[4 + i] = char((h >> (8 * i)) & 0xFF);
            s[8 + i] = char((b >> (8 * i)) & 0xFF);
        }
        return s;
    };
    auto six = parse_layer_values(body(3, 2, 2, 12));
    ASSERT_TRUE(six);
    EXPECT_EQ(widened(six->values()), std::vector<std::uint32_t>(6, 0x0101));
    // Read where they arrived, in the width they were sent in.
    EXPECT_TRUE(std::holds_alternative<std::span<const std::uint16_t>>(six->values()));
    EXPECT_EQ(static_cast<const void*>(std::get<1>(six->values()).data()),
              static_cast<const void*>(six->form.data() + 12));
    const std::string incomplete[] = {
        body(3, 2, 3, 18),                   // three bytes a value
        body(3, 2, 2, 11),                   // a byte short
        body(3, 2, 2, 13),                   // a byte too many
        body(0xFFFFFFFF, 0xFFFFFFFF, 4, 0),  // a size that overflows 32 bits
        std::string(11, '\0'),
    };
    for (const std::string& b : incomplete)
        EXPECT_EQ(parse_layer_values(b).error().message(), "The edited layer is incomplete.");
}

TEST(LayerValuesForm, JsonArraysOfBytesOnly) {
    const auto bytes = layer_values_from_json(" [3, 0,0,0, 1,0,0,0, 1,0,0,0, 0, 255.0, 1e1]\n");
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(*bytes, std::string("\x03\0\0\0\x01\0\0\0\x01\0\0\0\0\xFF\x0A", 15));
    const auto values = parse_layer_values(*bytes);
    ASSERT_TRUE(values);
    EXPECT_EQ(widened(values->values()), (std::vector<std::uint32_t>{0, 255, 10}));
    // A number that is no byte is refused, never cut down to one.
    const std::string_view refused[] = {"[256]", "[-1]", "[0.5]", "[1e3]", "[\"1\"]", "[null]",  "[true]", "[[1]]",
                                        "[{}]",  "{}",   "5",     "",      "[1,",     "[1] [2]", "[1,]",   "\x01\x02"};
    for (std::string_view body : refused)
        EXPECT_EQ(layer_values_from_json(body).error().message(), "The edited layer did not arrive as data.") << body;
    EXPECT_EQ(layer_values_from_json("[]").value(), "");
}

struct PaintTest : ::testing::Test {
    LayerViewMap map;
    TempDir backups;

    Result<LayerImportResult> paint(std::string_view path, const std::vector<std::uint32_t>& values, std::uint32_t side,
                                    bool keep = true) {
        auto backup = begin_backup(backups.path(), map.dir.path(), "Paint");
        EXPECT_TRUE(backup);
        auto r = save_painted_layer(map.files, *backup, built_converter(), path, side, side, values, map.work);
        if (r && keep) {
            EXPECT_TRUE(finish_backup(std::move(*backup)));
        } else {
            EXPECT_TRUE(rollback_backup(std::move(*backup)));
        }
        return r;
    }
};

TEST_F(PaintTest, PaintedPixelsAreSavedAndReadBack) {
    for (const char* path : {"maps/data/info.grle", "maps/data/nine.grle", "maps/data/deep.gdm"}) {
        auto before = read_layer_values(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(before);
        std::vector<std::uint32_t> painted = before->values;
        painted[0] = 9;
        painted[1] = 9;
        painted[painted.size() - 1] = 200;
        auto saved = paint(path, painted, before->width);
        ASSERT_TRUE(saved) << path << ": " << saved.error().message();
        EXPECT_TRUE(saved->applied);
        EXPECT_FALSE(saved->identical);
        auto after = read_layer_values(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->values, painted) << path;
        EXPECT_FALSE(fs::exists(map.work / "edited")) << "the painted picture is removed after the import";
    }
    // The same values again: nothing written.
    auto now = read_layer_values(map.files, built_converter(), "maps/data/deep.gdm", map.work);
    auto again = paint("maps/data/deep.gdm", now->values, 16);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->identical);
    EXPECT_FALSE(again->applied);
}

// The form a layer is opened in, one pixel changed in it and saved as it came (1, 2 or 4 bytes a
// value): that pixel is saved and nothing else changes; the rollback puts the file back exactly.
TEST_F(PaintTest, OnePixelOfTheOpenedFormIsSavedAndNothingElse) {
    struct Case {
        const char* path;
        std::uint32_t bytes;
        std::uint32_t value;
    };
    const Case cases[] = {{"maps/data/info.grle", 1, 201},
                          {"maps/data/wide.grle", 2, 40001},
                          {"maps/data/nine.grle", 2, 301},
                          {"maps/data/grey.gdm", 1, 60},
                          {"maps/data/deep.gdm", 4, 0x90001}};
    for (const Case& c : cases) {
        const std::string file_before = test::read_bytes(map.dir / c.path);
        auto form = read_layer_values_form(map.files, built_converter(), c.path, map.work);
        ASSERT_TRUE(form) << c.path << ": " << form.error().message();
        ASSERT_EQ(static_cast<unsigned char>((*form)[8]), c.bytes) << c.path;
        auto opened = parse_layer_values(*form);
        ASSERT_TRUE(opened) << c.path;
        std::vector<std::uint32_t> expected = widened(opened->values());
        const std::size_t at = expected.size() / 2 + 3;
        expected[at] = c.value;
        std::string edited = *form;
        for (std::uint32_t b = 0; b < c.bytes; ++b)
            edited[12 + at * c.bytes + b] = static_cast<char>(c.value >> (8 * b));
        auto painted = parse_layer_values(std::move(edited));
        ASSERT_TRUE(painted) << c.path;

        auto backup = begin_backup(backups.path(), map.dir.path(), "Paint");
        ASSERT_TRUE(backup);
        auto saved = save_painted_layer(map.files, *backup, built_converter(), c.path, painted->width, painted->height,
                                        painted->values(), map.work);
        ASSERT_TRUE(saved) << c.path << ": " << saved.error().message();
        EXPECT_TRUE(saved->applied) << c.path;
        if (saved->changed_pixels) {
            EXPECT_EQ(*saved->changed_pixels, 1u) << c.path;
        }
        auto after = read_layer_values(map.files, built_converter(), c.path, map.work);
        ASSERT_TRUE(after) << c.path;
        EXPECT_EQ(after->values, expected) << c.path;
        ASSERT_TRUE(rollback_backup(std::move(*backup)));
        EXPECT_EQ(test::read_bytes(map.dir / c.path), file_before) << c.path << ": the rollback restores every byte";
    }
}

// Painted values become the same file and the same answer as the picture of them did when it was
// imported, refusals included.
TEST_F(PaintTest, ValuesImportMakesWhatThePictureImportMade) {
    struct Case {
        const char* path;
        std::uint32_t painted;  // the value set on every 5th pixel
    };
    const Case cases[] = {{"maps/data/info.grle", 7},   {"maps/data/wide.grle", 40000},  {"maps/data/nine.grle", 300},
                          {"maps/data/nine.grle", 600}, {"maps/data/deep.gdm", 0x90000}, {"maps/data/grey.gdm", 33},
                          {"maps/data/grey.gdm", 64}};
    for (const Case& c : cases) {
        auto layer = read_layer_values(map.files, built_converter(), c.path, map.work);
        ASSERT_TRUE(layer) << c.path;
        std::vector<std::uint32_t> values = layer->values;
        for (std::size_t i = 3; i < values.size(); i += 5) values[i] = c.painted;
        const auto png = encode_layer_png(layer->width, layer->height, values, layer->one_byte).value();
        auto old = plan_picture_import(map.files, built_converter(), c.path, png, map.dir / "old");
        auto now = plan_values_import(map.files, built_converter(), c.path,
                                      LayerPictureValues{layer->width, layer->height, layer->one_byte,
                                                         std::span<const std::uint32_t>(values), std::nullopt},
                                      map.dir / "new");
        ASSERT_EQ(bool(now), bool(old)) << c.path << " " << c.painted;
        if (!old) {
            EXPECT_EQ(now.error().message(), old.error().message());
            continue;
        }
        EXPECT_EQ(now->result, old->result) << c.path;
        ASSERT_EQ(now->writes.size(), 1u);
        ASSERT_EQ(old->writes.size(), 1u);
        EXPECT_EQ(now->writes[0].path, old->writes[0].path);
        // Made as they are written, the bytes are those encoded whole.
        const std::string made = planned_bytes(now->writes[0]);
        EXPECT_TRUE(made == planned_bytes(old->writes[0])) << c.path << " " << c.painted;
        const std::string current = test::read_bytes(map.dir / c.path);
        const std::string whole =
            is_gdm_layer_path(c.path)
                ? encode_gdm_image(parse_gdm_header(current).value(), std::span<const std::uint32_t>(values))
                : encode_grle_values(layer->width, layer->height, parse_grle_header(current).value().bytes_per_pixel,
                                     std::span<const std::uint32_t>(values))
                      .value();
        EXPECT_TRUE(made == whole) << c.path << " " << c.painted;
    }
}

// A PNG imported into a GRLE is encoded as the converter encodes it with the map i3d.
// A layer of several pieces with one pixel painted: the planned write keeps what is the same of
// the current file and makes the rest, and its bytes are the new values encoded whole, wherever
// the pixel lies and whether or not the file's size changes. The write holds the current bytes it
// keeps: the file replaced on the disk after planning does not change them.
TEST_F(PaintTest, APaintedLayerOfManyPiecesIsWrittenAsEncodedWhole) {
    constexpr std::uint32_t width = 1024;
    constexpr std::uint32_t height = 1536;
    std::vector<std::uint32_t> current(std::size_t{width} * height);
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = static_cast<std::uint32_t>(i * 7919 % 65521);
    const std::string current_file =
        encode_grle_values(width, height, 2, std::span<const std::uint32_t>(current)).value();
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    const std::size_t last = current.size() - 1;
    const Case cases[] = {{"first pixel", 0, 65530},
                          {"middle piece", current.size() / 2, 65530},
                          {"last pixel", last, 65530},
                          {"a run made: another size", last, current[last - 1]},
                          {"nothing changed", 5, current[5]}};
    for (const Case& c : cases) {
        test::write_bytes(map.dir / "maps/data/wide.grle", current_file);
        std::vector<std::uint32_t> painted = current;
        painted[c.at] = c.value;
        auto plan = plan_values_import(
            map.files, built_converter(), "maps/data/wide.grle",
            LayerPictureValues{width, height, false, std::span<const std::uint32_t>(painted), std::nullopt}, map.work);
        ASSERT_TRUE(plan) << c.name << ": " << plan.error().message();
        if (painted == current) {
            EXPECT_TRUE(plan->result.identical);
            EXPECT_TRUE(plan->writes.empty());
            continue;
        }
        ASSERT_EQ(plan->writes.size(), 1u) << c.name;
        test::write_bytes(map.dir / "maps/data/wide.grle", "replaced");
        const std::string made = planned_bytes(plan->writes[0]);
        EXPECT_TRUE(made == encode_grle_values(width, height, 2, std::span<const std::uint32_t>(painted)).value())
            << c.name;
        EXPECT_EQ(made.size(), plan->result.new_size) << c.name;
    }
}

TEST(LayerImport, GrleFromAPictureIsTheConvertersGrle) {
    LayerViewMap map;
    for (const char* path : {"maps/data/info.grle", "maps/data/nine.grle"}) {
        auto layer = read_layer_values(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(layer);
        std::vector<std::uint32_t> values = layer->values;
        for (std::size_t i = 0; i < values.size(); i += 3) values[i] = 5;
        const fs::path png = map.dir / "edited.png";
        test::write_bytes(png, encode_layer_png(layer->width, layer->height, values, layer->one_byte).value());
        const fs::path grle = map.dir / "out" / fs::path(path).filename();
        fs::create_directories(grle.parent_path());
        auto run = run_tool(
            ToolCommand{
                built_converter(), {png.string(), grle.string(), "--i3d", map.files.map_i3d.string()}, std::nullopt},
            "grleconvert");
        ASSERT_TRUE(run && run->ok) << path;
        auto plan = plan_layer_import(map.files, built_converter(), path, png, map.dir / "scratch");
        ASSERT_TRUE(plan) << path << ": " << plan.error().message();
        ASSERT_EQ(plan->writes.size(), 1u);
        EXPECT_TRUE(planned_bytes(plan->writes[0]) == test::read_bytes(grle)) << path;
    }
}

TEST_F(PaintTest, RefusalsWriteNothing) {
    const std::string info = test::read_bytes(map.dir / "maps/data/info.grle");
    std::vector<std::uint32_t> wide(256 * 256, 0);
    wide[77] = 256;
    EXPECT_EQ(paint("maps/data/info.grle", wide, 256).error().message(),
              "maps/data/info.grle holds 8 channels at most, but a painted value needs more.");
    // Two bytes would store 600, but the game reads it in 9 channels as 88.
    const std::string nine = test::read_bytes(map.dir / "maps/data/nine.grle");
    std::vector<std::uint32_t> beyond(256 * 256, 511);
    beyond[256 + 5] = 600;
    EXPECT_EQ(paint("maps/data/nine.grle", beyond, 256).error().message(),
              "The PNG holds the value 600 at pixel (5, 1), but maps/data/nine.grle has 9 channels (values up to 511). "
              "Nothing was changed.");
    EXPECT_EQ(test::read_bytes(map.dir / "maps/data/nine.grle"), nine);
    EXPECT_EQ(paint("maps/data/info.grle", std::vector<std::uint32_t>(128 * 128, 1), 128).error().message(),
              "maps/data/info.grle is 256 x 256 now, not the 128 x 128 that was edited. Open it again.");
    auto backup = begin_backup(backups.path(), map.dir.path(), "Paint");
    const std::vector<std::uint32_t> two{1, 2};
    EXPECT_EQ(save_painted_layer(map.files, *backup, built_converter(), "maps/data/info.grle", 256, 256, two, map.work)
                  .error()
                  .message(),
              "The edited layer does not have the size it says it has.");
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(test::read_bytes(map.dir / "maps/data/info.grle"), info);

    // A stream cut short under a header that says so is refused as reading the layer refuses it.
    std::string cut = info.substr(0, info.size() - 2);
    const auto length = static_cast<std::uint32_t>(cut.size() - 21);
    for (int i = 0; i < 4; ++i) cut[17 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    test::write_bytes(map.dir / "maps/data/info.grle", cut);
    const auto read = read_layer_values(map.files, built_converter(), "maps/data/info.grle", map.work);
    ASSERT_FALSE(read);
    EXPECT_EQ(paint("maps/data/info.grle", std::vector<std::uint32_t>(256 * 256, 1), 256).error().message(),
              read.error().message());
    EXPECT_EQ(test::read_bytes(map.dir / "maps/data/info.grle"), cut);
    EXPECT_FALSE(fs::exists(map.work)) << "a refused read or paint leaves no scratch folder behind";
}

// A density map's size and form are those reading it finds, and whatever reading refuses (a damaged
// file, a value no picture carries) is refused the same way before the painted values count: a
// size mismatch on a damaged file is not reported as one.
TEST_F(PaintTest, DensityMapsAreCheckedAsReadingChecksThem) {
    const std::string deep = test::read_bytes(map.dir / "maps/data/deep.gdm");
    const std::string huge = test::read_bytes(map.dir / "maps/data/huge.gdm");
    test::write_bytes(map.dir / "maps/data/deep.gdm", deep.substr(0, deep.size() - 5));
    struct Case {
        const char* path;
        std::uint32_t side;
        std::uint32_t value;  // of every pixel
        std::string text;     // empty: reading's own refusal
    };
    const Case cases[] = {
        {"maps/data/deep.gdm", 16, 1, ""},
        {"maps/data/deep.gdm", 8, 1, ""},
        {"maps/data/huge.gdm", 16, 1, ""},
        {"maps/data/grey.gdm", 16, 1,
         "maps/data/grey.gdm is 32 x 32 now, not the 16 x 16 that was edited. Open it again."},
        {"maps/data/grey.gdm", 32, 256, "maps/data/grey.gdm holds 8 channels at most, but a painted value needs more."},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        if (text.empty()) {
            auto read = read_layer_values(map.files, built_converter(), c.path, map.work);
            ASSERT_FALSE(read) << c.path;
            text = read.error().message();
        }
        auto painted = paint(c.path, std::vector<std::uint32_t>(std::size_t{c.side} * c.side, c.value), c.side);
        ASSERT_FALSE(painted) << c.path << " " << c.side;
        EXPECT_EQ(painted.error().message(), text) << c.path << " " << c.side;
    }
    EXPECT_EQ(test::read_bytes(map.dir / "maps/data/deep.gdm"), deep.substr(0, deep.size() - 5));
    EXPECT_EQ(test::read_bytes(map.dir / "maps/data/huge.gdm"), huge);
}

// One pixel painted as the painter's command saves it, as a change of a map folder and of a zipped
// map: on the zip, the layer's entry reads back as the file saved and every other entry keeps its
// compressed bytes; reverting the change puts the layer back byte for byte, in the zip too.
TEST(PaintChange, ReachesTheZipAndIsRevertedByteForByte) {
    LayerViewMap folder;
    TempDir data;
    const std::vector<std::string> names{"modDesc.xml",         "maps/map.xml",        "maps/map.i3d",
                                         "maps/data/info.grle", "maps/data/wide.grle", "maps/data/grey.gdm"};
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : names) entries.emplace_back(name, test::read_bytes(folder.dir / name));
    const fs::path zip = data / "PaintMap.zip";
    test::make_zip(zip, entries);
    const auto lock = WorkLock::take();
    for (const bool zipped : {false, true}) {
        MapContext ctx;
        ctx.entry.id = zipped ? "PaintZip" : "PaintFolder";
        ctx.entry.kind = zipped ? "zip" : "folder";
        ctx.entry.path = path_utf8(zipped ? zip : folder.dir.path());
        ctx.work_dir = zipped ? data / "work" / "PaintZip" : folder.dir.path();
        ctx.backups_dir = data / "backups" / ctx.entry.id;
        if (zipped) {
            ASSERT_TRUE(ensure_working_copy(lock, zip, ctx.work_dir));
        }
        MapFiles files = folder.files;
        files.mod_dir = ctx.work_dir;
        files.map_xml = ctx.work_dir / "maps/map.xml";
        files.map_i3d = ctx.work_dir / "maps/map.i3d";
        for (const char* layer : {"maps/data/wide.grle", "maps/data/grey.gdm"}) {
            const std::string before = test::read_bytes(ctx.work_dir / layer);
            const fs::path zip_before = data / "before.zip";
            // Removed first: the Windows standard library refuses to copy over a file even when told to.
            fs::remove(zip_before);
            fs::copy_file(zip, zip_before);
            auto form = read_layer_values_form(files, built_converter(), layer, data / "scratch");
            ASSERT_TRUE(form) << layer;
            const std::size_t at = 12 + ((*form).size() - 12) / 2;
            (*form)[at] = static_cast<char>((*form)[at] ^ 1);
            auto painted = parse_layer_values(std::move(*form));
            ASSERT_TRUE(painted) << layer;
            auto saved = run_change(lock, ctx, "Paint", [&](Backup& backup) {
                return save_painted_layer(files, backup, built_converter(), layer, painted->width, painted->height,
                                          painted->values(), data / "layeredit");
            });
            ASSERT_TRUE(saved) << layer << ": " << saved.error().message();
            ASSERT_TRUE(saved->applied) << layer;
            const std::string after = test::read_bytes(ctx.work_dir / layer);
            ASSERT_NE(after, before) << layer;
            if (zipped) {
                EXPECT_EQ(read_zip_entry(zip, layer).value().value_or(""), after) << layer;
                for (const std::string& name : names) {
                    if (name == layer) continue;
                    const auto was = test::zip_entry_layout(zip_before, name);
                    const auto now = test::zip_entry_layout(zip, name);
                    EXPECT_EQ(test::read_bytes(zip).substr(now.data, now.compressed_size),
                              test::read_bytes(zip_before).substr(was.data, was.compressed_size))
                        << name << ": copied as it was compressed";
                }
            }
            const auto history = list_backups(ctx.backups_dir);
            ASSERT_FALSE(history.empty());
            ASSERT_TRUE(revert_change(lock, ctx, history.front().id)) << layer;
            EXPECT_EQ(test::read_bytes(ctx.work_dir / layer), before) << layer << (zipped ? " (zip)" : " (folder)");
            if (zipped) {
                EXPECT_EQ(read_zip_entry(zip, layer).value().value_or(""), before) << layer;
            }
        }
    }
}

// A save whose layer file is written as it is encoded (a GRLE) or row by row (a density map) and
// fails part way, or comes out short,
// through the file-operation table: the save fails, the layer is as the paint before it left it,
// that paint's backup stays and its revert puts back every byte.
TEST(PaintChange, AStreamedWriteThatFailsLeavesTheLayerAndTheBackupBefore) {
    LayerViewMap folder;
    TempDir data;
    const auto lock = WorkLock::take();
    MapContext ctx;
    ctx.entry.id = "PaintFolder";
    ctx.entry.kind = "folder";
    ctx.entry.path = path_utf8(folder.dir.path());
    ctx.work_dir = folder.dir.path();
    ctx.backups_dir = data / "backups";
    auto save = [&](std::string_view layer, std::uint32_t value) {
        auto form = read_layer_values_form(folder.files, built_converter(), layer, data / "scratch");
        EXPECT_TRUE(form) << layer;
        const std::size_t at = 12 + ((*form).size() - 12) / 2;
        (*form)[at] = static_cast<char>(value);
        auto painted = parse_layer_values(std::move(*form));
        EXPECT_TRUE(painted) << layer;
        return run_change(lock, ctx, "Paint", [&](Backup& backup) {
            return save_painted_layer(folder.files, backup, built_converter(), layer, painted->width, painted->height,
                                      painted->values(), data / "layeredit");
        });
    };
    for (const char* layer : {"maps/data/info.grle", "maps/data/wide.grle", "maps/data/grey.gdm"}) {
        for (const test::FaultEffect effect : {test::FaultEffect::Error, test::FaultEffect::Short}) {
            const std::string original = test::read_bytes(folder.dir / layer);
            auto first = save(layer, 3);
            ASSERT_TRUE(first && first->applied) << layer;
            const std::string painted = test::read_bytes(folder.dir / layer);
            const auto history = list_backups(ctx.backups_dir);
            {
                test::FailingFileOps failing(
                    test::FileOpFault{.where = test::calls_of(test::FileOpKind::WriteStreamed), .effect = effect});
                EXPECT_FALSE(save(layer, 5)) << layer;
                EXPECT_EQ(failing.failures(), 1u) << layer << ": the layer file is written as it is encoded";
            }
            EXPECT_EQ(test::read_bytes(folder.dir / layer), painted) << layer;
            const auto after = list_backups(ctx.backups_dir);
            ASSERT_EQ(after.size(), history.size()) << layer;
            ASSERT_TRUE(revert_change(lock, ctx, after.front().id)) << layer;
            EXPECT_EQ(test::read_bytes(folder.dir / layer), original) << layer << ": the revert puts back every byte";
        }
    }
}

// One save reads and parses the map i3d once: for the layer list, a GRLE's channels, a density
// map's foliage and the import.
TEST_F(PaintTest, OneSaveParsesTheMapI3dOnce) {
    for (const char* path : {"maps/data/info.grle", "maps/data/nine.grle", "maps/data/grey.gdm"}) {
        auto before = read_layer_values(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(before);
        std::vector<std::uint32_t> painted = before->values;
        painted[7] ^= 1;
        const ReadOnceScope command;
        auto saved = paint(path, painted, before->width);
        ASSERT_TRUE(saved && saved->applied) << path;
        EXPECT_EQ(command.parses_of(map.files.map_i3d), 1u) << path;
    }
}

}  // namespace
}  // namespace vrn
