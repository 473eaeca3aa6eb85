// The layer commands on a zipped map, in-process: a change is committed into the zip with one
// entry in the change history, or, when the zip cannot take it, put back in the working copy with
// none; reading a layer changes nothing; savegame copies never rewrite the zip.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/shell/bridge.hpp"
#include "app/commands/backups.hpp"
#include "app/commands/datalayers.hpp"
#include "app/commands/layers.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/mapcontext.hpp"
#include "support/app/appdata.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/system/fileopfault.hpp"
#include "support/formats/zips.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The fruit layer's file is still packed 5 + 5 while the i3d declares 6 + 5 (its attributes in
// an order a repair does not keep), so it needs repair;
// the second foliage layer has no file; the soil layer holds 9 channels in two bytes a pixel.
constexpr const char* kLayerCommandsI3d = R"(<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files>
    <File fileId="1" filename="data/fruits.png"/>
    <File fileId="2" filename="data/infoLayer_soil.grle"/>
    <File fileId="4" filename="data/gone.png"/>
  </Files>
  <Scene><TerrainTransformGroup><Layers>
    <FoliageMultiLayer numChannels="11" densityMapId="1" numTypeIndexChannels="6">
      <FoliageType name="wheat"/><FoliageType name="barley"/><FoliageType name="oat"/>
    </FoliageMultiLayer>
    <FoliageMultiLayer densityMapId="4" numChannels="10" numTypeIndexChannels="5">
      <FoliageType name="grass"/>
    </FoliageMultiLayer>
    <InfoLayer name="soil" fileId="2" numChannels="9"/>
  </Layers></TerrainTransformGroup></Scene>
</i3D>
)";

constexpr std::uint32_t kSoilSide = 256;
constexpr const char* kSoil = "maps/data/infoLayer_soil.grle";
// The i3d names this file data/fruits.png, relative to maps/, while the map holds it as .gdm; the
// refusal for the absent gone.png names a .gdm in the same way.
constexpr const char* kFruits = "maps/data/fruits.gdm";

// Row by row, so pixel (x, y) is at index y * 256 + x. The sums run up to 510 and wrap at 300,
// which gives values from 0 to 299: some need the second byte, and all fit the layer's 9 channels
// (up to 511).
std::vector<std::uint32_t> soil_values() {
    std::vector<std::uint32_t> values;
    for (std::uint32_t y = 0; y < kSoilSide; ++y)
        for (std::uint32_t x = 0; x < kSoilSide; ++x) values.push_back((x + y) % 300);
    return values;
}

// The 2 is the number of bytes a pixel; one byte could not hold the values above 255.
std::string grle_of(const std::vector<std::uint32_t>& values) {
    return encode_grle(GrleImage{kSoilSide, kSoilSide, 2, {values.begin(), values.end()}}).value();
}

// The pixels a GRLE file holds.
std::vector<std::uint32_t> grle_values(const std::string& bytes) {
    // Tests compare decoded pixels where a layer was written anew, so they do not depend on how
    // the encoder lays out its bytes.
    const GrleImage image = decode_grle(bytes).value();
    return {image.pixels.begin(), image.pixels.end()};
}

// Refuses every write of the zip itself, so the commit of a change fails.

class LayerCommandsTest : public ::testing::Test {
protected:
    // tmp comes first because env and zip take their paths from it while the fixture is being
    // built.
    TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path zip = tmp / "mods/Fields.zip";
    // Kept as a member so that a test can compare the zip's entry and the working copy with the
    // exact bytes that were packed.
    std::string fruits = test::make_fruit_layer(1, 5, 5, 5, 3);

    void SetUp() override {
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, {{"modDesc.xml", test::lib_moddesc("Fields")},
                             {"maps/map.xml", "<map><filename>maps/map.i3d</filename></map>"},
                             {"maps/map.i3d", kLayerCommandsI3d},
                             {kFruits, fruits},
                             {kSoil, grle_of(soil_values())}});
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("fields", zip, "zip", "Fields")}));
    }

    // Reads what is committed in the zip, whatever the working copy holds. An absent entry gives a
    // text no layer file equals, so a comparison fails with a readable message.
    std::string zip_entry(const std::string& name) const {
        return read_zip_entry(zip, name).value().value_or("<none>");
    }
    // The look-up runs on each call, so a test reads the working copy as the next command would
    // find it. The lock is a temporary that is gone when the statement ends, which leaves it free
    // for the command that follows.
    fs::path work_dir() const { return find_map(WorkLock::take(), "fields").value().work_dir; }
    // Only the action texts, in the order the list gives them. Comparing the whole vector checks
    // the wording and the number of entries at once.
    std::vector<std::string> history() const {
        const BackupList list = commands::backups_list(WorkLock::take(), "fields").value();
        std::vector<std::string> actions;
        for (const Manifest& m : list.items) actions.push_back(m.action);
        return actions;
    }
    // The picture lies in the temporary folder beside the map, so writing it changes neither the
    // zip nor the working copy.
    fs::path png_of(const std::string& name, const std::vector<std::uint32_t>& values) const {
        return tmp.write(name, encode_layer_png(kSoilSide, kSoilSide, values, false).value());
    }
};

TEST_F(LayerCommandsTest, LayerStatsReadTheWorkingCopyAndChangeNothing) {
    auto stats = commands::layer_stats(WorkLock::take(), "fields", "1");
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(stats->dimension, 64u);
    EXPECT_EQ(stats->file_size, fruits.size());
    // Summed over the types, the pixels must come to the whole layer, 64 * 64 = 4096; a pixel left
    // out or counted twice would show here.
    std::uint64_t pixels = 0;
    for (const TypeStat& t : stats->types) pixels += t.pixels;
    EXPECT_EQ(pixels, 64u * 64u);

    struct Refusal {
        const char* id;
        const char* density_map_id;
        std::string text;
    };
    // Layer 4 is declared in the i3d but its file was never packed, so the refusal is a file
    // error. Its expected text is built with the same io_error call, since the path and the
    // system's wording differ from one machine to the next.
    const Refusal refusals[] = {
        {"fields", "9", "No foliage layer with densityMapId 9"},
        {"fields", "01", "No foliage layer with densityMapId 01"},  // ids are texts, compared exactly
        {"fields", "4",
         io_error(work_dir() / "maps/data/gone.gdm", std::make_error_code(std::errc::no_such_file_or_directory))
             .message()},
        {"gone", "1", "That map is no longer in the manager."},
    };
    for (const Refusal& r : refusals) {
        auto refused = commands::layer_stats(WorkLock::take(), r.id, r.density_map_id);
        ASSERT_FALSE(refused) << r.density_map_id;
        EXPECT_EQ(refused.error().message(), r.text);
    }
    EXPECT_EQ(zip_entry(kFruits), fruits);
    EXPECT_TRUE(history().empty());
}

TEST_F(LayerCommandsTest, RepairIsCommittedIntoTheZipOrPutBackWhole) {
    const std::string i3d = zip_entry("maps/map.i3d");
    {
        // The fault holds for this block only: the reads below and the second repair work on the
        // zip with real file operations again.
        test::FailingFileOps scoped({.where = test::calls_onto(zip)});
        auto failed = commands::repair_layer(WorkLock::take(), "fields", "1");
        ASSERT_FALSE(failed);
    }
    // A repair rewrites two files, the layer and the i3d. Both must be back, since a layer in one
    // packing beside an i3d that declares the other is the very mismatch a repair removes.
    EXPECT_EQ(zip_entry(kFruits), fruits);
    EXPECT_EQ(test::read_bytes(work_dir() / kFruits), fruits) << "the working copy is put back too";
    EXPECT_EQ(test::read_bytes(work_dir() / "maps/map.i3d"), i3d);
    EXPECT_TRUE(history().empty());

    auto repaired = commands::repair_layer(WorkLock::take(), "fields", "1");
    ASSERT_TRUE(repaired) << repaired.error().message();
    // The file held 5 + 5 channels and the i3d declares 11 with 6 for the type index, which leaves
    // 5. The header stores running sums, so the new boundaries are 6 and 6 + 5 = 11.
    EXPECT_EQ(repaired->from, (Layout{5, 5}));
    EXPECT_EQ(repaired->to, (Layout{6, 5}));
    EXPECT_EQ(repaired->pixels_verified, 64u * 64u);
    EXPECT_EQ(parse_gdm_header(zip_entry(kFruits))->boundaries, (std::vector<std::uint8_t>{6, 11}));
    // The tag is searched for as a whole because the repair writes it anew: densityMapId moves to
    // the front, though numChannels came first in the source, and compressionChannels is added.
    EXPECT_NE(zip_entry("maps/map.i3d")
                  .find("<FoliageMultiLayer densityMapId=\"1\" numChannels=\"11\" "
                        "numTypeIndexChannels=\"6\" compressionChannels=\"6\">"),
              std::string::npos);
    EXPECT_EQ(history(), (std::vector<std::string>{"Repair foliage layer (re-pack GDM to match i3d)"}));

    // Now the file matches the i3d: nothing to repair, and no second entry.
    auto again = commands::repair_layer(WorkLock::take(), "fields", "1");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "This layer has nothing the app can repair.");
    auto other = commands::repair_layer(WorkLock::take(), "fields", "9");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "No foliage layer with densityMapId 9");
    // Neither the repeated repair nor the unknown layer may add to the one entry.
    EXPECT_EQ(history().size(), 1u);

    // The entry reverts both files in the zip.
    const std::string id = commands::backups_list(WorkLock::take(), "fields")->items[0].id;
    // Both files are compared with their bytes from before the repair, so the i3d must get back
    // its old attribute order as well, not merely equal values.
    ASSERT_TRUE(commands::backup_revert(WorkLock::take(), "fields", id));
    EXPECT_EQ(zip_entry(kFruits), fruits);
    EXPECT_EQ(zip_entry("maps/map.i3d"), i3d);
}

TEST_F(LayerCommandsTest, LayerImportIsCommittedIntoTheZipOrPutBackWhole) {
    const std::string soil = zip_entry(kSoil);
    std::vector<std::uint32_t> edited = soil_values();
    // Pixel (10, 0) goes from 10 to 511, the largest value 9 channels hold. One changed pixel is
    // enough for the picture to count as different.
    edited[10] = 511;
    const fs::path png = png_of("edited.png", edited);

    // The last argument is the apply flag. Without it the call only reports whether the picture
    // differs from the layer.
    auto preview = commands::layer_import(WorkLock::take(), "fields", kSoil, png.string(), false);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_FALSE(preview->identical);
    EXPECT_FALSE(preview->applied);
    EXPECT_FALSE(preview->changed_pixels);  // a GRLE layer counts no pixels

    {
        test::FailingFileOps scoped({.where = test::calls_onto(zip)});
        ASSERT_FALSE(commands::layer_import(WorkLock::take(), "fields", kSoil, png.string(), true));
    }
    EXPECT_EQ(zip_entry(kSoil), soil);
    EXPECT_EQ(test::read_bytes(work_dir() / kSoil), soil) << "the working copy is put back too";
    EXPECT_TRUE(history().empty());

    auto applied = commands::layer_import(WorkLock::take(), "fields", kSoil, png.string(), true);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_TRUE(applied->applied);
    EXPECT_EQ(grle_values(zip_entry(kSoil)), edited);
    // Exactly one entry, so neither the preview nor the failed import before it left one.
    EXPECT_EQ(history(), (std::vector<std::string>{"Replace maps/data/infoLayer_soil.grle from PNG"}));

    // The same picture again writes nothing and leaves no empty entry behind.
    auto same = commands::layer_import(WorkLock::take(), "fields", kSoil, png.string(), true);
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_TRUE(same->identical);
    EXPECT_FALSE(same->applied);
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(LayerCommandsTest, ValuesBeyondTheLayersChannelsAreRefusedBeforeAnythingIsWritten) {
    // Two bytes a pixel store 600, but the game reads it in 9 channels as 88.
    const std::string soil = zip_entry(kSoil);
    std::vector<std::uint32_t> values = soil_values();
    // Index 3 * 256 + 7 = 775 is column 7 of row 3, which the refusal names as pixel (7, 3). Nine
    // channels keep 600 - 512 = 88.
    values[3 * kSoilSide + 7] = 600;
    const std::string text =
        "The PNG holds the value 600 at pixel (7, 3), but maps/data/infoLayer_soil.grle has 9 channels (values up to "
        "511). Nothing was changed.";

    // The preview is refused with the same text as the import, so the user learns of the value
    // before choosing to apply.
    for (bool apply : {false, true}) {
        auto imported =
            commands::layer_import(WorkLock::take(), "fields", kSoil, png_of("600.png", values).string(), apply);
        ASSERT_FALSE(imported) << apply;
        EXPECT_EQ(imported.error().message(), text);
    }

    // A painted save, in the values form with four bytes a value.
    std::string body(12, '\0');
    // The form opens with three 32-bit numbers, width, height and bytes a value, which fill the 12
    // bytes reserved above. The values follow row by row.
    const std::uint32_t header[] = {kSoilSide, kSoilSide, 4};
    std::memcpy(body.data(), header, sizeof header);
    for (std::uint32_t v : values) body.append(reinterpret_cast<const char*>(&v), 4);
    // The layer's path travels percent-encoded, %2F for each slash, while the answer names it
    // decoded. The call views body, so body has to outlive the dispatch.
    const Answer painted =
        dispatch_command(Call{"layer_paint_save", body, "main", "fields", "maps%2Fdata%2FinfoLayer_soil.grle"});
    EXPECT_EQ(painted.kind, Answer::Kind::Rejected);
    EXPECT_EQ(painted.text, text);

    EXPECT_EQ(zip_entry(kSoil), soil);
    EXPECT_EQ(test::read_bytes(work_dir() / kSoil), soil);
    EXPECT_TRUE(history().empty());

    // The largest value the layer holds is saved.
    values[3 * kSoilSide + 7] = 511;
    // The value sits at byte 12 + 4 * 775 = 3112, low byte first: 0xFF + 0x01 * 256 = 511. The
    // length 4 is spelled out because the literal holds zero bytes, at which a plain conversion to
    // a string would stop.
    body.replace(12 + 4 * (3 * kSoilSide + 7), 4, std::string("\xFF\x01\0\0", 4));
    // As the server calls it: the request's body is freed once read, not held through the save.
    Call call{"layer_paint_save", body, "main", "fields", "maps%2Fdata%2FinfoLayer_soil.grle"};
    call.body_storage = &body;
    const Answer saved = dispatch_command(call);
    ASSERT_EQ(saved.kind, Answer::Kind::Ok) << saved.text;
    // Clearing a string may keep its buffer, so the capacity is what shows that the memory was
    // given back. From here on call.body no longer views live data, and the test reads the result
    // from the zip instead.
    EXPECT_EQ(body.capacity(), std::string().capacity());
    EXPECT_EQ(grle_values(zip_entry(kSoil)), values);
    EXPECT_EQ(history(), (std::vector<std::string>{"Paint maps/data/infoLayer_soil.grle"}));
}

// The values form with two bytes a value, and the same bytes as a JSON array of numbers.
std::string soil_form(const std::vector<std::uint32_t>& values) {
    // Each value goes low byte first: 600 is 0x0258 and becomes 0x58, 0x02. The whole form is 12 +
    // 2 * 65536 = 131084 bytes long.
    std::string body(12, '\0');
    const std::uint32_t header[] = {kSoilSide, kSoilSide, 2};
    std::memcpy(body.data(), header, sizeof header);
    for (std::uint32_t v : values) body.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
    return body;
}
// The bytes are walked as unsigned char so that those above 127 come out as 128 to 255 and not as
// negative numbers. The closing bracket takes the place of the last comma, "[1,2," becoming
// "[1,2]", so there must be at least one byte.
std::string json_array_of(std::string_view bytes) {
    std::string out = "[";
    for (unsigned char b : bytes) out += std::to_string(b) + ",";
    out.back() = ']';
    return out;
}

TEST_F(LayerCommandsTest, APaintedSaveSentAsAJsonArrayOfItsBytesIsCheckedAndSavedLikeRawBytes) {
    const std::string soil = zip_entry(kSoil);
    std::vector<std::uint32_t> values = soil_values();
    values[3 * kSoilSide + 7] = 600;
    // The refused body is made while the pixel still holds 600; the form saved at the end is made
    // after it is set to 511.
    const std::string too_wide = json_array_of(soil_form(values));
    values[3 * kSoilSide + 7] = 511;
    const std::string form = soil_form(values);
    // The first six bodies are no array of whole numbers from 0 to 255: an object, 256, -1, a
    // fraction, a nested array and one left open. The seventh is a proper array that lacks the
    // last byte of the form, hence the other text. The last two also vary the content type, by a
    // charset and by letter case, and must still be read as JSON.
    const struct {
        std::string body;
        const char* type;
        std::string text;
    } refused[] = {
        {R"({"values": [1, 2]})", "application/json", "The edited layer did not arrive as data."},
        {"[1, 2, 256]", "application/json", "The edited layer did not arrive as data."},
        {"[1, 2, -1]", "application/json", "The edited layer did not arrive as data."},
        {"[1, 2.5]", "application/json", "The edited layer did not arrive as data."},
        {"[[1, 2]]", "application/json", "The edited layer did not arrive as data."},
        {"[1, 2", "application/json", "The edited layer did not arrive as data."},
        {json_array_of(form.substr(0, form.size() - 1)), "application/json; charset=utf-8",
         "The edited layer is incomplete."},
        // Checked against the layer as raw bytes are: the soil holds 9 channels.
        {too_wide, "Application/JSON",
         "The PNG holds the value 600 at pixel (7, 3), but maps/data/infoLayer_soil.grle has 9 channels (values up to "
         "511). Nothing was changed."},
    };
    for (const auto& c : refused) {
        Call call{"layer_paint_save", c.body, "main", "fields", "maps%2Fdata%2FinfoLayer_soil.grle"};
        call.raw_content_type = c.type;
        const Answer answer = dispatch_command(call);
        // Two of the bodies run to hundreds of thousands of characters, so a failure prints only
        // the first 40.
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << c.body.substr(0, 40);
        EXPECT_EQ(answer.text, c.text) << c.body.substr(0, 40);
    }
    EXPECT_EQ(zip_entry(kSoil), soil);
    EXPECT_TRUE(history().empty());

    std::string body = json_array_of(form);
    Call call{"layer_paint_save", body, "main", "fields", "maps%2Fdata%2FinfoLayer_soil.grle"};
    call.raw_content_type = "application/json";
    // The storage handed over here is the JSON text, which is several times larger than the bytes
    // it spells out.
    call.body_storage = &body;
    const Answer saved = dispatch_command(call);
    ASSERT_EQ(saved.kind, Answer::Kind::Ok) << saved.text;
    EXPECT_EQ(body.capacity(), std::string().capacity()) << "the JSON body is dropped once read";
    EXPECT_EQ(grle_values(zip_entry(kSoil)), values);
    EXPECT_EQ(history(), (std::vector<std::string>{"Paint maps/data/infoLayer_soil.grle"}));
}

TEST_F(LayerCommandsTest, SavegameConversionNeverRewritesTheZip) {
    // The copy lies in a savegame folder beside the map's zip and starts with the same 5 + 5
    // packing as the map's own fruit layer.
    const fs::path copy = tmp.write("savegame1/fruits.gdm", fruits);
    const std::string zip_before = test::read_bytes(zip);
    // Declared outside the block so that the answer can be checked once real file operations are
    // back.
    Result<std::vector<SavegameLine>> lines;
    {
        // The zip cannot be written, and need not be: savegame copies lie outside the map.
        test::FailingFileOps scoped({.where = test::calls_onto(zip)});
        lines = commands::convert_savegame_gdms(WorkLock::take(), "fields", {copy.string()}, {5, 5}, {6, 5});
    }
    ASSERT_TRUE(lines) << lines.error().message();
    EXPECT_EQ(*lines, (std::vector<SavegameLine>{{"Converted " + path_display(copy), "done"}}));
    EXPECT_EQ(parse_gdm_header(test::read_bytes(copy))->boundaries, (std::vector<std::uint8_t>{6, 11}));
    EXPECT_EQ(test::read_bytes(zip), zip_before);

    // The zip stays as it was, yet the change is still listed in the map's history, with its one
    // file marked as lying outside the map.
    const auto list = commands::backups_list(WorkLock::take(), "fields").value().items;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].action, "Convert savegame density maps");
    ASSERT_EQ(list[0].files.size(), 1u);
    EXPECT_TRUE(list[0].files[0].external);

    // Nothing to convert: an empty answer and no empty entry.
    auto none = commands::convert_savegame_gdms(WorkLock::take(), "fields", {}, {5, 5}, {6, 5});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(commands::backups_list(WorkLock::take(), "fields")->items.size(), 1u);
    // The list of copies is empty here too, but an unknown map is refused all the same: the map is
    // looked up before an empty list is answered.
    EXPECT_EQ(commands::convert_savegame_gdms(WorkLock::take(), "gone", {}, {5, 5}, {6, 5}).error().message(),
              "That map is no longer in the manager.");
}

}  // namespace
}  // namespace vrn
