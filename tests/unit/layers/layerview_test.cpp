// Layer values (through the real converter), channel fields, colours, legends, pictures and grids.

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

// Each layer is read through the converter, packed by encode_layer_values and unpacked by
// parse_layer_values. A form is 12 bytes of header and then the values, each as wide as the
// layer's largest value needs: 12 + 256 * 256 * 1 = 65548 bytes for info, whose values are 0 and
// 3, 131084 for wide, which reaches 65535, and 12 + 16 * 16 * 4 = 1036 for deep.
TEST(LayerValues, TravelInTheSmallestFormAndReadBack) {
    LayerViewMap map;
    struct Case {
        const char* path;
        std::uint32_t side;
        std::uint32_t bytes;
        bool one_byte;
    };
    const Case cases[] = {
        {"maps/data/info.grle", 256, 1, true},
        {"maps/data/wide.grle", 256, 2, false},
        {"maps/data/deep.gdm", 16, 4, false},
    };
    for (const Case& c : cases) {
        auto layer = read_layer_values(map.files, built_converter(), c.path, map.work);
        ASSERT_TRUE(layer) << c.path << ": " << layer.error().message();
        EXPECT_EQ(layer->width, c.side);
        EXPECT_EQ(layer->height, c.side);
        EXPECT_EQ(layer->one_byte, c.one_byte) << c.path;
        EXPECT_FALSE(fs::exists(map.work / "layer.png")) << "the converter's picture is removed once read";

        const std::string form = encode_layer_values(*layer);
        ASSERT_EQ(form.size(), 12 + std::size_t(c.side) * c.side * c.bytes) << c.path;
        // Byte 8 of the header says how many bytes a value takes, so a reader learns the width
        // before it reaches the first value at byte 12.
        EXPECT_EQ(static_cast<unsigned char>(form[8]), c.bytes) << c.path;
        auto back = parse_layer_values(form);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->width, c.side);
        // The parsed form keeps its narrow width while the layer holds 32-bit values, so the
        // form's values are widened before the two can be compared.
        EXPECT_EQ(widened(back->values()), layer->values) << c.path;
    }
    auto deep = read_layer_values(map.files, built_converter(), "maps/data/deep.gdm", map.work);
    ASSERT_TRUE(deep);
    // Values lie row by row, so row 4, column 3 is index 4 * 16 + 3 = 67. The value 0x80001 is
    // 524289, beyond what two bytes hold: a cut to 16 bits would leave 1.
    EXPECT_EQ(deep->values[4 * 16 + 3], 0x80001u);
    auto wide = read_layer_values(map.files, built_converter(), "maps/data/wide.grle", map.work);
    ASSERT_TRUE(wide);
    // Column and row differ here so that a mix-up shows: x = 200, y = 5 gives 51205, while swapped
    // axes would give 5 * 256 + 200 = 1480.
    EXPECT_EQ(wide->values[5 * 256 + 200], 200u * 256 + 5);
}

// A layer of a map copied without its Git LFS files: the read and the export name the pointer with
// its code and the text used everywhere, and the converter never runs on it.
TEST(LayerValues, AGitLfsPointerIsNamedAsOne) {
    LayerViewMap map;
    // The pointer takes the place of the GRLE under the same name, so the i3d still lists the
    // layer and only the file's content can lead to the error.
    test::write_bytes(map.files.mod_dir / "maps/data/info.grle",
                      "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
    const std::string says =
        "maps/data/info.grle is a Git LFS pointer, not the file: the map was copied without its "
        "Git LFS files (git lfs pull)";
    auto layer = read_layer_values(map.files, built_converter(), "maps/data/info.grle", map.work);
    ASSERT_FALSE(layer);
    EXPECT_EQ(layer.error().code, ErrorCode::LfsPointer);
    EXPECT_EQ(layer.error().message(), says);
    auto png = export_layer_png(map.files, built_converter(), "maps/data/info.grle", map.work / "out");
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().code, ErrorCode::LfsPointer);
    EXPECT_EQ(png.error().message(), says);
}

// The page asks for a layer's values and its picture at once: a request of the same state of the
// file while another holds its decode uses that decode, one of a changed file never does.
TEST(LayerValues, RequestsAtOnceShareOneDecodeOfTheSameFileOnly) {
    using Json = nlohmann::ordered_json;
    LayerViewMap map;
    const char* path = "maps/data/info.grle";
    const fs::path file = map.dir / path;
    // Both helpers ask as the page does, by path alone, and hand back plain text. Two results are
    // then equal only if every byte is, whichever decode they came from.
    const auto values_form = [&] {
        return read_layer_values_form(map.files, built_converter(), path, map.work).value();
    };
    const auto picture_json = [&] {
        return Json(render_layer_picture(map.files, built_converter(), path, map.work, 64, std::nullopt).value())
            .dump();
    };
    const std::string decoded = values_form();
    const std::string picture = picture_json();

    // Another request's decode of the file, told apart from the file's own values.
    std::string held_form = decoded;
    // The first value follows the 12-byte header. In the file it is 3, since (0 + 0) % 7 is 0; the
    // held form says 5. That one byte tells whether a later answer came from the held decode or
    // from the file.
    held_form[12] = 5;
    const auto held_values = parse_layer_values(held_form).value();
    // picture_from_values takes 32-bit values, so the altered form is widened, with one_byte set
    // to true as for a layer read from this GRLE. The picture must be asked for with the same
    // side, 64, and the same automatic field as in picture_json, or the two texts would differ for
    // another reason.
    LayerValues held_layer{widened(held_values.values()), held_values.width, held_values.height, true};
    const std::string held_picture =
        Json(picture_from_values(held_layer, layer_fields(map.files, path), std::nullopt, 64).value()).dump();
    // The optional lets the test end its hold at a chosen moment with reset(). The key comes from
    // the file as it is now, so requests made before the file changes look under the same key.
    auto held = std::make_optional(shared_layer_forms().use(layer_file_key(file).value(), SharedLayerForms::Role::Read,
                                                            [&] { return std::make_shared<std::string>(held_form); }));
    EXPECT_TRUE(picture_json() == held_picture) << "the picture is made from the decode held";
    std::string shared;
    std::thread owner([&] { shared = values_form(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The test must keep its hold until the thread is counted as the second user. Let go earlier,
    // the thread could find nothing held and decode the file itself, giving 3 instead of 5 as the
    // first value. The limit of one minute keeps a request that never joins from hanging the test;
    // the comparison below then decides.
    while (shared_layer_forms().users_of(layer_file_key(file).value()) < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    held.reset();
    // The thread writes to shared, so it may be read only after the join.
    owner.join();
    EXPECT_TRUE(shared == held_form) << "the values are the decode held";

    // Both at once without a stand-in: the bytes of each alone.
    std::string parallel_picture;
    std::thread reader([&] { parallel_picture = picture_json(); });
    // The values are asked for on this thread while the other makes the picture. Which of them
    // decodes first is left open: both results must equal those made one after the other at the
    // start.
    EXPECT_TRUE(values_form() == decoded);
    reader.join();
    EXPECT_TRUE(parallel_picture == picture);

    // A changed file is decoded anew while a decode of it as it was is still held.
    held.emplace(shared_layer_forms().use(layer_file_key(file).value(), SharedLayerForms::Role::Read,
                                          [&] { return std::make_shared<std::string>(held_form); }));
    // The old time is read before the rewrite, as writing the file replaces it.
    const auto before = fs::last_write_time(file);
    test::write_bytes(file, grle_of(256, 1, [](std::uint32_t x, std::uint32_t) { return std::uint16_t(x % 3); }));
    // Moving the time a full second past the old one makes the two states of the file differ in
    // time, even where the file system's clock is too coarse to tell two quick writes apart.
    fs::last_write_time(file, before + std::chrono::seconds(1));
    const std::string changed = values_form();
    const std::string changed_picture = picture_json();
    held.reset();
    // Two comparisons are needed: against the held form, which starts with 5, and against the
    // first decode, which starts with 3. The new file starts with 0 % 3 = 0, so a stale answer of
    // either kind is caught.
    EXPECT_FALSE(changed == held_form) << "a changed file is never served from a decode of it as it was";
    EXPECT_FALSE(changed == decoded);
    // Asked again after the old hold has ended, the file must give the same values and picture, so
    // the answers made during the hold did not depend on it.
    EXPECT_TRUE(changed == values_form());
    EXPECT_TRUE(changed_picture == picture_json());
}

// What the converter's picture of a layer file gives, read the way every layer was read before
// layers were decoded in this process.
Result<LayerPng> through_converter(const fs::path& file, const fs::path& dir) {
    fs::create_directories(dir);
    // Every call with the same folder writes to the same name, so the picture has to be decoded
    // before the next call.
    const fs::path png = dir / "old.png";
    auto run = run_tool(ToolCommand{built_converter(), {file.string(), png.string()}, std::nullopt}, "grleconvert");
    // There are two ways to fail here: the run itself gives an error, or the tool ran and reported
    // failure, in which case its text becomes the error.
    if (!run) return fail(run.error());
    if (!run->ok) return fail_msg(run->text);
    return decode_layer_png(test::read_bytes(png));
}

// The five layers cover one-byte and two-byte GRLEs and density maps of 20 and 6 channels. Each is
// read by both routes, and size, width of a value and values must agree, so the decoding in this
// process can be changed as long as it keeps to the converter's result.
TEST(LayerValues, InProcessReadingGivesWhatTheConvertersPictureGives) {
    LayerViewMap map;
    for (const char* path : {"maps/data/info.grle", "maps/data/wide.grle", "maps/data/nine.grle", "maps/data/deep.gdm",
                             "maps/data/grey.gdm"}) {
        auto old = through_converter(map.dir / path, map.dir / "old");
        ASSERT_TRUE(old) << path << ": " << old.error().message();
        auto now = read_layer_values(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(now) << path << ": " << now.error().message();
        EXPECT_EQ(now->width, old->width) << path;
        EXPECT_EQ(now->height, old->height) << path;
        EXPECT_EQ(now->one_byte, old->grey8) << path;
        EXPECT_EQ(now->values, old->values) << path;
        // The form can be had directly from the file or by encoding the values read. Both must
        // give the same bytes, or the page would see a layer differently depending on the route.
        auto form = read_layer_values_form(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(form) << path;
        EXPECT_EQ(*form, encode_layer_values(*now)) << path;
    }
    // A value beyond three bytes has no picture: the converter still runs and says so.
    EXPECT_FALSE(through_converter(map.dir / "maps/data/huge.gdm", map.dir / "old"));
    // The layer holds 0x2000001, that is 33554433, while three bytes end at 16777215. The error
    // names the layer by its path in the mod and then carries the tool's own words, of which only
    // the beginning is compared.
    auto huge = read_layer_values_form(map.files, built_converter(), "maps/data/huge.gdm", map.work);
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().message().starts_with("grleconvert could not convert maps/data/huge.gdm: grleconvert: "))
        << huge.error().message();
    EXPECT_FALSE(fs::exists(map.work / "layer.png"));
}

// Three refusals with different causes: the tool is missing although the layer is sound, the path
// is not a layer the i3d names, and the file is listed but cannot be decoded. The first two have
// fixed texts; the last ends in the converter's words, so only its start is checked.
TEST(LayerValues, ReadingRefusesWhatItCannotRead) {
    LayerViewMap map;
    EXPECT_EQ(read_layer_values(map.files, map.dir / "nope", "maps/data/info.grle", map.work).error().message(),
              "grleconvert is not set up. Set its location in Settings.");
    EXPECT_EQ(read_layer_values(map.files, built_converter(), "maps/data/other.grle", map.work).error().message(),
              "maps/data/other.grle is not a data layer of this map.");
    test::write_bytes(map.dir / "maps/data/info.grle", "GRLE broken");
    const std::string text =
        read_layer_values(map.files, built_converter(), "maps/data/info.grle", map.work).error().message();
    EXPECT_TRUE(text.starts_with("grleconvert could not convert maps/data/info.grle: ")) << text;
}

// A header is enough to know how much memory a layer will take, so the refusal has to come from
// the header alone. At four bytes a value, 512 MiB is room for 134217728 values; 16384 x 16384 is
// twice that.
TEST(LayerValues, LayersTooLargeToHoldAreRefusedBeforeTheConverterRuns) {
    LayerViewMap map;
    // The stand-in converter notes each run beside its input: none of these layers may reach it.
    const fs::path fake = VRN_FAKE_GRLECONVERT;
    const fs::path marker = map.dir / "maps/data/info.grle.runs";
    // The header is all that is read: 16384 x 16384 values take 1 GiB, 32768 x 256 passes the
    // memory limit but not the game's largest side.
    auto grle_header = [](std::uint32_t width, std::uint32_t height) {
        // Only the header is written, with no pixel data after it. A read that went past the
        // header would fail with another text than the one expected below.
        return grle_header_bytes(GrleHeader{width, height, 1, 0});
    };
    struct Case {
        const char* path;
        std::string header;
    };
    const Case cases[] = {
        {"maps/data/info.grle", grle_header(16384, 16384)},
        {"maps/data/wide.grle", grle_header(32768, 256)},
        {"maps/data/deep.gdm", test::gdm_bang_header(7, 7, 8, 8, 1, {})},
    };
    for (const Case& c : cases) {
        // The path is taken apart and joined again under maps: "maps/data/info.grle" becomes
        // "data/info.grle" and ends up as the same file that c.path names.
        test::write_bytes(map.dir / "maps" / fs::path(c.path).lexically_relative("maps"), c.header);
        auto layer = read_layer_values(map.files, fake, c.path, map.work);
        ASSERT_FALSE(layer) << c.path;
        // All three share one text, including the 32768 x 256 layer, whose values would take just
        // 32 MiB and which is refused for its side.
        EXPECT_EQ(layer.error().message(),
                  std::string(c.path) + " could not be read: the picture needs more than 512 MiB of memory");
        EXPECT_FALSE(fs::exists(map.dir / (std::string(c.path) + ".runs"))) << c.path;
    }
    // A layer that fits still goes to the converter.
    test::write_bytes(map.dir / "maps/data/info.grle", grle_header(8192, 8192));
    // 8192 x 8192 values take 256 MiB, half the limit. This read fails as well, as the file is
    // only a header, so the marker is what tells a failed run from a refusal made before it.
    EXPECT_FALSE(read_layer_values(map.files, fake, "maps/data/info.grle", map.work));
    EXPECT_TRUE(fs::exists(marker));
}

// ---- fields, colours and pictures ----

TEST(LayerColors, KnownValues) {
    struct Case {
        std::uint32_t value;
        std::array<std::uint8_t, 3> rgb;
    };
    // A colour belongs to the value, not to its place in a legend: further down, the first legend
    // entry has the colour of 1 for a mask and that of 0 for a soil map.
    const Case cases[] = {{0, {225, 70, 70}},   {1, {160, 194, 19}}, {2, {160, 70, 225}},
                          {3, {232, 217, 114}}, {4, {70, 199, 225}}, {5, {232, 114, 178}}};
    for (const Case& c : cases) EXPECT_EQ(color(c.value), c.rgb) << c.value;
}

// One map to build and the complete list of fields expected from it, in order. An empty layer
// leaves the scene empty, and an empty farmlands_xml means that no such file is written.
struct FieldCase {
    const char* name;
    const char* layer;  // the element naming File 1
    const char* map_xml;
    std::vector<LayerField> fields;
    const char* farmlands_xml = "";  // maps/farmlands.xml
};

// The arguments stand in another order than the members of LayerField: the options come last here,
// so that the many fields without any can leave them out, but second in the struct.
LayerField fld(std::string name, std::uint32_t shift, std::uint32_t bits, bool whole = false, bool zero = false,
               std::vector<std::pair<std::uint32_t, std::string>> options = {}) {
    return {std::move(name), std::move(options), shift, bits, whole, zero};
}

// The fields depend on the element of the i3d that refers to File 1, and for soil maps and
// farmlands also on the map's other XML files. Shift and bits say which channels a field covers,
// the lowest bit being channel 0.
TEST(LayerFields, FromTheElementThatNamesTheLayer) {
    // Four names fill the two bits of the soil type, 0 to 3. Zero is one of them, which is why the
    // soil fields below are expected with zero set to true.
    const std::vector<std::pair<std::uint32_t, std::string>> soil = {
        {0, "Loamy Sand"}, {1, "Sandy Loam"}, {2, "Loam"}, {3, "Silty Clay"}};
    // With 10 channels, 5 of them for the type, the type takes bits 0 to 4 and the growth state
    // the other 10 - 5 = 5 from bit 5. A type without a name uses up no index, so oat is 2. In the
    // detail layer "+2" reads as 2, and options lacking a number are dropped. The soil map's name
    // is matched whatever its case; its cover channel is bit 2, which a map of two channels does
    // not have. A .png name in map.xml, even between blanks, stands for the .grle.
    const FieldCase cases[] = {
        {"nothing names it", "", "<map/>", {fld("Value", 0, 32, true)}},
        {"foliage with growth",
         R"(<FoliageMultiLayer densityMapId="1" numChannels="10" numTypeIndexChannels="5"><FoliageType name="wheat"/><FoliageType/><FoliageType name="oat"/></FoliageMultiLayer>)",
         "<map/>",
         {fld("Foliage type", 0, 5, false, false, {{1, "wheat"}, {2, "oat"}}), fld("Growth state", 5, 5),
          fld("All channels", 0, 10, true)}},
        {"foliage without numChannels",
         R"(<FoliageMultiLayer densityMapId="1" numTypeIndexChannels="5"><FoliageType name="wheat"/></FoliageMultiLayer>)",
         "<map/>",
         {fld("Foliage type", 0, 5, false, false, {{1, "wheat"}})}},
        {"foliage state only",
         R"(<FoliageMultiLayer densityMapId="1" numChannels="4" numTypeIndexChannels="0"/>)",
         "<map/>",
         {fld("State of foliage", 0, 4, true)}},
        {"detail layer, one group",
         R"(<DetailLayer densityMapId="1" numDensityMapChannels="8"><Group name="g" firstChannel="+2" numChannels="3"><Option value="1" name="one"/><Option name="no value"/><Option value="x" name="bad"/></Group></DetailLayer>)",
         "<map/>",
         {fld("g", 2, 3, false, false, {{1, "one"}})}},
        {"detail layer, no group",
         R"(<DetailLayer densityMapId="1" numDensityMapChannels="8"/>)",
         "<map/>",
         {fld("Value", 0, 8, true)}},
        {"soil map by name",
         R"(<InfoLayer name="SOILMAP" fileId="1" numChannels="3"/>)",
         "<map/>",
         {fld("Soil type", 0, 2, false, true, soil), fld("Cover channel", 2, 1), fld("All channels", 0, 3, true)}},
        {"soil map of two channels",
         R"(<InfoLayer name="soilMap" fileId="1" numChannels="2"/>)",
         "<map/>",
         {fld("Soil type", 0, 2, false, true, soil)}},
        {"soil map named by map.xml only",
         "",
         R"(<map><precisionFarming><soilMap filename=" maps/data/layer.png "/></precisionFarming></map>)",
         {fld("Soil type", 0, 2, false, true, soil), fld("Cover channel", 2, 1), fld("All channels", 0, 3, true)}},
        // The farmland layer offers the ids farmlands.xml defines, each once, and no other.
        {"farmland layer",
         R"(<InfoLayer name="farmland" fileId="1" numChannels="8"/>)",
         R"(<map><farmlands filename="maps/farmlands.xml"/></map>)",
         {fld("Value", 0, 8, true, false, {{1, "Farmland 1"}, {12, "Farmland 12"}, {100, "Farmland 100"}})},
         R"(<map><farmlands densityMapFilename="maps/data/layer.grle"><farmland id="12"/><farmland id="1"/>)"
         R"(<farmland id="100"/><farmland id="12"/><farmland id="300"/></farmlands></map>)"},
        {"another info layer beside the farmlands",
         R"(<InfoLayer name="other" fileId="1" numChannels="8"/>)",
         R"(<map><farmlands filename="maps/farmlands.xml"/></map>)",
         {fld("Value", 0, 8, true)},
         R"(<map><farmlands densityMapFilename="maps/data/elsewhere.grle"><farmland id="1"/></farmlands></map>)"},
    };
    for (const FieldCase& c : cases) {
        // A new folder for each case keeps the farmlands file of one from being found by the next.
        TempDir dir;
        const std::string i3d =
            std::string(R"(<i3D><Files><File fileId="1" filename="data/layer.grle"/></Files><Scene>)") + c.layer +
            "</Scene></i3D>";
        test::write_tree(dir.path(), {{"maps/map.i3d", i3d}, {"maps/map.xml", c.map_xml}});
        // The layer file is written only here, with four bytes and no values; the other cases have
        // none at all, so their fields come from the XML alone. Of the ids 12, 1, 100, 12 and 300
        // the expected options are 1, 12 and 100: sorted, without the repeat, and without 300,
        // which is above the 255 that 8 channels hold.
        if (*c.farmlands_xml)
            test::write_tree(dir.path(), {{"maps/farmlands.xml", c.farmlands_xml}, {"maps/data/layer.grle", "GRLE"}});
        MapFiles files;
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
        // The layer is asked for by its path from the mod's root, while the i3d names it relative
        // to itself as "data/layer.grle".
        EXPECT_EQ(layer_fields(files, "maps/data/layer.grle"), c.fields) << c.name;
    }
}

// Fills a layer row by row, so pixel (x, y) lies at y * w + x. The pixel function is a plain
// function pointer, which means a lambda passed here cannot capture anything. The member one_byte
// keeps its default.
LayerValues values_of(std::uint32_t w, std::uint32_t h, std::uint32_t (*pixel)(std::uint32_t, std::uint32_t)) {
    LayerValues v;
    v.width = w;
    v.height = h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) v.values.push_back(pixel(x, y));
    return v;
}

TEST(LayerPictures, SizesOfPictureAndGrid) {
    struct Case {
        std::uint32_t w, h;
        std::uint32_t pw, ph, gw, gh;
    };
    // The sizes fit whole steps, rounded down: 1000 x 600 keeps its size as a picture and is
    // halved for the grid, 2049 gives 2049 / 2 = 1024 and 2049 / 5 = 409, and a layer of 3 x 2 is
    // not shrunk at all.
    const Case cases[] = {{1000, 600, 1000, 600, 500, 300}, {2049, 2049, 1024, 1024, 409, 409}, {3, 2, 3, 2, 3, 2}};
    for (const Case& c : cases) {
        const LayerValues v = values_of(c.w, c.h, [](std::uint32_t x, std::uint32_t) { return x % 3; });
        auto pic = picture_from_values(v, {fld("Value", 0, 32, true)}, std::nullopt, kLargestPictureSide);
        ASSERT_TRUE(pic) << pic.error().message();
        ASSERT_TRUE(pic->url);
        ASSERT_TRUE(pic->url->starts_with("data:image/png;base64,"));
        // The prefix checked above is 22 characters long; what follows is the PNG in base64.
        auto image = decode_png_rgba(base64_decode(pic->url->substr(22)));
        ASSERT_TRUE(image) << image.error().message();
        EXPECT_EQ(image->width, c.pw);
        EXPECT_EQ(image->height, c.ph);
        EXPECT_EQ((pic->grid_size), (std::array<std::uint32_t, 2>{c.gw, c.gh}));
        // The grid has one byte a cell, so its length is the product of its sides.
        EXPECT_EQ(base64_decode(pic->grid).size(), std::size_t(c.gw) * c.gh);
        // The width reported is the layer's own: 2049 in the second case, although the picture is
        // 1024 wide.
        EXPECT_EQ(pic->width, c.w);
    }
}

// A layer's picture on the page is that of its values as the painter reads them, byte for byte,
// whichever width holds them while it is made, for every field and size asked for. A one-byte
// layer is held in one byte a pixel meanwhile, not widened: the picture of a 2048 px GRLE holds
// less than two bytes a pixel beyond its file at any time (one for its values, the rest for the
// hover grid and the picture).
TEST(LayerPictures, PictureOfALayerIsThatOfItsValuesHeldInTheirOwnWidth) {
    LayerViewMap map;
    using Json = nlohmann::ordered_json;
    for (const char* path : {"maps/data/info.grle", "maps/data/wide.grle", "maps/data/nine.grle", "maps/data/deep.gdm",
                             "maps/data/grey.gdm"}) {
        auto values = read_layer_values(map.files, built_converter(), path, map.work);
        ASSERT_TRUE(values) << path << ": " << values.error().message();
        const std::vector<LayerField> fields = layer_fields(map.files, path);
        // A side of 100 makes the 256 px layers shrink while the 16 px density maps still fit, so
        // both ways of making a picture are compared.
        for (const std::uint32_t side : {kLargestPictureSide, 100u}) {
            for (std::size_t field = 0; field < fields.size(); ++field) {
                SCOPED_TRACE(::testing::Message() << path << " side " << side << " field " << field);
                auto expected = picture_from_values(*values, fields, field, side);
                auto picture = render_layer_picture(map.files, built_converter(), path, map.work, side, field);
                ASSERT_TRUE(expected && picture);
                EXPECT_EQ(Json(*picture).dump(), Json(*expected).dump());
            }
        }
    }
    constexpr std::uint32_t side = 2048;
    // Blocks of 128 x 128 pixels with 16 of them in a row give every one-byte value once, from 0
    // up to 15 + 15 * 16 = 255 in the last corner.
    const std::string large =
        grle_of(side, 1, [](std::uint32_t x, std::uint32_t y) { return std::uint16_t(x / 128 + y / 128 * 16); });
    test::write_bytes(map.dir / "maps/data/info.grle", large);
    bool pictured = false;
    // The result is kept and checked apart from the peak, as a picture that failed early would
    // hold little memory and pass the limit for the wrong reason.
    const auto peak = test::peak_allocated_bytes([&] {
        pictured = render_layer_picture(map.files, built_converter(), "maps/data/info.grle", map.work, 64, std::nullopt)
                       .has_value();
    });
    EXPECT_TRUE(pictured);
    // Where no peak could be measured the limit is not checked. Beyond the file it allows 2 * 2048
    // * 2048 = 8 MiB; the values widened to 32 bits would alone take 16 MiB.
    if (peak) {
        EXPECT_LT(*peak, large.size() + 2 * std::size_t{side} * side);
    }
}

TEST(LayerPictures, EmptyMaskAndSoilLayers) {
    // A layer of nothing but 0 is a success without a picture: no url and no legend, yet a full
    // grid of 8 * 8 = 64 empty cells.
    const LayerValues empty = values_of(8, 8, [](std::uint32_t, std::uint32_t) { return 0u; });
    auto none = picture_from_values(empty, {fld("Value", 0, 32, true)}, std::nullopt, 2048);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->url);
    EXPECT_TRUE(none->legend.empty());
    EXPECT_EQ(none->filled, 0u);
    EXPECT_EQ(base64_decode(none->grid), std::string(64, '\0'));

    // Two columns of eight rows make 16 pixels. As 1 is the only value used, the legend calls it
    // "set" instead of giving its number.
    const LayerValues mask = values_of(8, 8, [](std::uint32_t x, std::uint32_t) { return x < 2 ? 1u : 0u; });
    auto set = picture_from_values(mask, {fld("Value", 0, 32, true)}, std::nullopt, 2048);
    ASSERT_EQ(set->legend.size(), 1u);
    EXPECT_EQ(set->legend[0], (LegendEntry{"set", 16, 1, {160, 194, 19}}));

    // Soil type 0 is a value of its own: counted, drawn and named.
    const std::vector<LayerField> soil = {fld("Soil type", 0, 2, false, true, {{0, "Loamy Sand"}, {1, "Sandy Loam"}}),
                                          fld("Cover channel", 2, 1), fld("All channels", 0, 3, true)};
    // The value 4 has only the cover bit set, so its soil type is 4 & 3 = 0. One column of 1 gives
    // 4 pixels of type 1, and the other 12 pixels are type 0. All 16 count as filled because the
    // field takes 0 as a value.
    const LayerValues soil_values = values_of(4, 4, [](std::uint32_t x, std::uint32_t) { return x == 0 ? 1u : 4u; });
    auto pic = picture_from_values(soil_values, soil, 0, 2048);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->filled, 16u);
    ASSERT_EQ(pic->legend.size(), 2u);
    EXPECT_EQ(pic->legend[0], (LegendEntry{"Loamy Sand", 12, 0, {225, 70, 70}}));
    EXPECT_EQ(pic->legend[1].label, "Sandy Loam");
    // An index past the list falls back to the automatic choice: the first field with a value.
    auto auto_pick =
        picture_from_values(values_of(4, 4, [](std::uint32_t, std::uint32_t) { return 4u; }), soil, 7, 2048);
    // Every value is 4, so Soil type is 0 throughout and Cover channel is 1. A field with nothing
    // but 0 is passed over by the automatic choice, even one that draws its 0 when asked for by
    // index.
    EXPECT_EQ(auto_pick->field, 1u);
    EXPECT_EQ(auto_pick->legend_title, "Cover channel");
}

TEST(LayerPictures, LegendKeepsTheMostFrequentValues) {
    // 250 values; value v has 300 - v pixels, except 201, which ties with 200 for the last place.
    LayerValues v;
    // Value 200 has 300 - 200 = 100 pixels, and 201 is given 100 instead of 99 to make the tie.
    for (std::uint32_t value = 1; value <= 250; ++value)
        v.values.insert(v.values.end(), value == 201 ? 100 : 300 - value, value);
    const std::size_t used = v.values.size();
    std::uint32_t side = 1;
    while (std::size_t(side) * side < used) ++side;
    // The picture needs a full square: 43626 pixels fit in 209 x 209 = 43681, and the 55 left over
    // become 0, which counts as empty.
    v.values.resize(std::size_t(side) * side, 0);
    v.width = v.height = side;
    auto pic = picture_from_values(v, {fld("Value", 0, 32, true)}, std::nullopt, 2048);
    ASSERT_TRUE(pic);
    // 200 values keep an entry of their own and one more entry gathers the rest.
    ASSERT_EQ(pic->legend.size(), 201u);
    EXPECT_EQ(pic->legend[0].value, 1u);
    EXPECT_EQ(pic->legend[199].value, 200u);  // of two equal counts the smaller value stays
    // Left out are 201 with its 100 pixels and 202 to 250 with 98 down to 50, together 100 + 3626
    // = 3726.
    std::uint64_t rest = 100;
    for (std::uint32_t value = 202; value <= 250; ++value) rest += 300 - value;
    EXPECT_EQ(pic->legend[200], (LegendEntry{"other values", rest, kOtherValues, {150, 150, 150}}));
    // One cell a pixel here: a left-out value's cell holds the index of "other values".
    const std::string grid = base64_decode(pic->grid);
    ASSERT_EQ(grid.size(), std::size_t(side) * side);
    // A cell holds the place in the legend plus one, which leaves 0 free for empty: the first
    // pixel has value 1 at place 0, the last used one has 250 and falls under place 200, and the
    // padding begins right after it.
    EXPECT_EQ(static_cast<unsigned char>(grid[0]), 1);
    EXPECT_EQ(static_cast<unsigned char>(grid[used - 1]), 201);
    EXPECT_EQ(static_cast<unsigned char>(grid[used]), 0);
}

}  // namespace
}  // namespace vrn
