#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/foliage.hpp"
#include "core/store/backup.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"
#include "unit/layers/failing_writes.hpp"

using namespace vrn;
using namespace vrn::test;
namespace fs = std::filesystem;

namespace {

// A map folder: modDesc.xml, maps/map.xml, maps/map.i3d naming data/fruits.png, and the GDM
// data/fruits.gdm packed 5 + 5 with `types` types.
struct FoliageMap {
    TempDir dir;
    MapFiles files;

    explicit FoliageMap(const std::string& i3d, std::string gdm = make_fruit_layer(2, 5, 5, 5, 20)) {
        dir.write("modDesc.xml", "<modDesc/>");
        dir.write("maps/map.xml", "<map/>");
        dir.write("maps/map.i3d", i3d);
        dir.write("maps/data/fruits.gdm", gdm);
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
    }
};

std::string types_xml(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "    <FoliageType name=\"t" + std::to_string(i) + "\"/>\n";
    return out;
}

// numChannels, numTypeIndexChannels and the types; a stale copy of the layer in a comment first.
std::string i3d_with(const std::string& layer_attrs, int types, const std::string& file = "data/fruits.png") {
    return "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<i3D>\r\n<Files><File fileId=\"7\" filename=\"" + file +
           "\"/></Files>\r\n"
           "<!-- <FoliageMultiLayer densityMapId=\"7\" numChannels=\"10\" numTypeIndexChannels=\"5\"> -->\r\n"
           "<FoliageMultiLayer " +
           layer_attrs + ">\r\n" + types_xml(types) + "</FoliageMultiLayer>\r\n</i3D>\r\n";
}

std::vector<std::uint32_t> pixels_of(const std::string& bytes) { return test::gdm_pixels(bytes); }

}  // namespace

TEST(FoliageLayers, OptionsMismatchAndProblems) {
    struct Case {
        const char* name;
        std::string attrs;
        int types;
        std::string gdm;
        std::vector<unsigned> expand, reduce;
        std::optional<Layout> repair;
        std::vector<std::string> problems;
    };
    const std::string g55 = make_fruit_layer(1, 5, 5, 5, 3);
    const Case cases[] = {
        {"5+5 with 20 types",
         R"(numChannels="10" densityMapId="7" numTypeIndexChannels="5")",
         20,
         g55,
         {6},
         {},
         {},
         {}},
        {"5+5 with 12 types",
         R"(densityMapId="7" numChannels="10" numTypeIndexChannels="5")",
         12,
         g55,
         {6},
         {4},
         {},
         {}},
        {"widened without re-pack",
         R"(densityMapId="7" numChannels="11" numTypeIndexChannels="6")",
         3,
         g55,
         {},
         {},
         Layout{5, 5},
         {"MISMATCH: the i3d declares 11 channels but the GDM file is packed with 10. The game mis-reads every pixel like "
          "this (crops appear in the wrong places). Use Repair to re-pack the GDM to match the i3d."}},
        {"state differs",
         R"(densityMapId="7" numChannels="12" numTypeIndexChannels="6")",
         3,
         g55,
         {},
         {},
         std::nullopt,
         {"MISMATCH: the i3d declares 12 channels but the GDM file is packed with 10. The game mis-reads every pixel like "
          "this (crops appear in the wrong places). This combination cannot be repaired automatically - restore the "
          "original i3d values or the original GDM."}},
        {"empty GDM",
         R"(densityMapId="7" numChannels="10" numTypeIndexChannels="5")",
         1,
         "",
         {},
         {},
         std::nullopt,
         {"maps/data/fruits.gdm: GDM: file too small"}},
    };
    for (const Case& c : cases) {
        FoliageMap map(i3d_with(c.attrs, c.types), c.gdm);
        auto info = read_foliage_layers(map.files);
        ASSERT_TRUE(info) << c.name << ": " << info.error().message();
        ASSERT_EQ(info->layers.size(), 1u) << c.name;  // the commented copy is no layer
        const FoliageLayer& l = info->layers[0];
        std::vector<unsigned> expand, reduce;
        for (auto& o : l.expand_options) expand.push_back(o.type_bits);
        for (auto& o : l.reduce_options) reduce.push_back(o.type_bits);
        EXPECT_EQ(expand, c.expand) << c.name;
        EXPECT_EQ(reduce, c.reduce) << c.name;
        EXPECT_EQ(l.repair_from, c.repair) << c.name;
        EXPECT_EQ(l.problems, c.problems) << c.name;
        EXPECT_EQ(l.file_ref, "data/fruits.png") << c.name;
    }
}

TEST(FoliageLayers, ALayerWithoutAFileEntryNamesTheMissingEntry) {
    const struct {
        std::string attrs;
        std::string problem;
    } cases[] = {
        {R"(densityMapId="8" numChannels="10" numTypeIndexChannels="5")",
         "The map i3d's <Files> has no file with the layer's densityMapId \"8\", so the layer has no density map. "
         "Point the layer at its density map in GIANTS Editor."},
        {R"(numChannels="10" numTypeIndexChannels="5")",
         "The map i3d's <Files> has no file with the layer's densityMapId \"\", so the layer has no density map. "
         "Point the layer at its density map in GIANTS Editor."},
    };
    for (const auto& c : cases) {
        FoliageMap map(i3d_with(c.attrs, 3));
        auto info = read_foliage_layers(map.files);
        ASSERT_TRUE(info) << info.error().message();
        ASSERT_EQ(info->layers.size(), 1u);
        EXPECT_EQ(info->layers[0].file_ref, "");
        EXPECT_FALSE(info->layers[0].gdm);
        EXPECT_EQ(info->layers[0].problems, std::vector<std::string>{c.problem}) << c.attrs;
    }
}

TEST(FoliageRepack, ExpandRepacksEveryPixelAndPatchesTheLiveElement) {
    FoliageMap map(
        i3d_with(R"(numChannels="10" densityMapId="7" numTypeIndexChannels="5" compressionChannels="5")", 20));
    const std::string before = map.dir.read("maps/data/fruits.gdm");
    auto backup = begin_backup(map.dir / "backups", map.dir.path(), "Expand");
    ASSERT_TRUE(backup);

    auto bad = expand_foliage_layer(map.files, *backup, "7", 7);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "7 type-index channels is not an allowed target for this layer (allowed: 6).");

    auto r = expand_foliage_layer(map.files, *backup, "7", 6);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->gdm, "maps/data/fruits.gdm");
    EXPECT_EQ(r->from, (Layout{5, 5}));
    EXPECT_EQ(r->to, (Layout{6, 5}));
    EXPECT_EQ(r->pixels_verified, 128u * 128u);

    // Pixel for pixel: type stays in the low channels, state moves up by one channel.
    const auto old_px = pixels_of(before);
    const auto new_px = pixels_of(map.dir.read("maps/data/fruits.gdm"));
    ASSERT_EQ(old_px.size(), new_px.size());
    for (std::size_t i = 0; i < old_px.size(); ++i)
        ASSERT_EQ(new_px[i], (old_px[i] & 31u) | ((old_px[i] >> 5) << 6)) << i;

    const std::string i3d = map.dir.read("maps/map.i3d");
    EXPECT_TRUE(i3d.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(i3d.find("<!-- <FoliageMultiLayer densityMapId=\"7\" numChannels=\"10\" numTypeIndexChannels=\"5\"> -->"),
              std::string::npos);
    EXPECT_NE(i3d.find("<FoliageMultiLayer densityMapId=\"7\" numChannels=\"11\" numTypeIndexChannels=\"6\" "
                       "compressionChannels=\"6\">\r\n"),
              std::string::npos);
    EXPECT_EQ(backup->manifest.files.size(), 2u);
    ASSERT_TRUE(finish_backup(std::move(*backup)));
}

TEST(FoliageRepack, RefusalsLeaveBothFilesAlone) {
    struct Case {
        const char* name;
        std::string i3d;
        std::string gdm;
        bool reduce;
        std::uint8_t target;
        bool break_verification;
        std::string message;
    };
    const std::string wide =
        make_gdm(gdm_layout(2, 5, {6, 11}), [](std::uint32_t x, std::uint32_t) { return x == 3 ? 40u : 1u; });
    const Case cases[] = {
        {"verification", i3d_with(R"(densityMapId="7" numChannels="10" numTypeIndexChannels="5")", 3),
         make_fruit_layer(2, 5, 5, 5, 3), false, 6, true,
         "Verification failed: pixel statistics changed during conversion. Nothing was written."},
        {"pixel does not fit", i3d_with(R"(densityMapId="7" numChannels="11" numTypeIndexChannels="6")", 3), wide, true,
         5, false,
         "pixel with type 40 / state 0 does not fit in 5 type + 5 state channels. Pixels point at a type index the "
         "smaller layout cannot store; \"Scan pixels\" lists them. Nothing was written."},
        {"reference leaves the map",
         i3d_with(R"(densityMapId="7" numChannels="10" numTypeIndexChannels="5")", 3, "../../outside/fruits.png"),
         make_fruit_layer(2, 5, 5, 5, 3), false, 6, false, ""},
    };
    for (const Case& c : cases) {
        FoliageMap map(c.i3d, c.gdm);
        if (std::string(c.name) == "reference leaves the map") {
            write_bytes(map.dir.path().parent_path() / "outside/fruits.gdm", c.gdm);
        }
        const std::string i3d_before = map.dir.read("maps/map.i3d");
        auto backup = begin_backup(map.dir / "backups", map.dir.path(), "Change");
        ASSERT_TRUE(backup);
        if (c.break_verification)
            set_relayout_for_tests([](std::string_view bytes, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
                // Re-packs correctly, then loses one pixel's type.
                auto h = parse_gdm_header(bytes).value();
                auto px = decode_gdm_image(bytes).value();
                px[0] = (px[0] & ~31u) | ((px[0] + 1) & 31u);
                h.num_channels = 11;
                h.boundaries = {6, 11};
                for (auto& v : px) v = (v & 31u) | ((v >> 5) << 6);
                return Result<std::string>(encode_gdm_image(h, px));
            });
        auto r = c.reduce ? reduce_foliage_layer(map.files, *backup, "7", c.target)
                          : expand_foliage_layer(map.files, *backup, "7", c.target);
        set_relayout_for_tests(nullptr);
        ASSERT_FALSE(r) << c.name;
        if (!c.message.empty())
            EXPECT_EQ(r.error().message(), c.message) << c.name;
        else
            EXPECT_NE(r.error().message().find("outside the map folder"), std::string::npos) << r.error().message();
        EXPECT_TRUE(backup->manifest.files.empty()) << c.name;
        EXPECT_EQ(map.dir.read("maps/map.i3d"), i3d_before) << c.name;
        EXPECT_EQ(map.dir.read("maps/data/fruits.gdm"), c.gdm) << c.name;
    }
}

TEST(FoliageRepack, AFailedWriteOfTheI3dLeavesTheGdmAsItWas) {
    FoliageMap map(i3d_with(R"(numChannels="10" densityMapId="7" numTypeIndexChannels="5")", 20));
    const std::string gdm_before = map.dir.read("maps/data/fruits.gdm");
    const std::string i3d_before = map.dir.read("maps/map.i3d");
    auto backup = begin_backup(map.dir / "backups", map.dir.path(), "Expand");
    ASSERT_TRUE(backup);
    Result<RepackResult> r;
    {
        test::FailingFileOps second_write_fails(failing_map_write(1));
        r = expand_foliage_layer(map.files, *backup, "7", 6);
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, path_shown(map.files.map_i3d));
    EXPECT_NE(map.dir.read("maps/data/fruits.gdm"), gdm_before);  // the GDM went first
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(map.dir.read("maps/data/fruits.gdm"), gdm_before);
    EXPECT_EQ(map.dir.read("maps/map.i3d"), i3d_before);
}

TEST(FoliageText, PatchAndSpanUseTheLiveElement) {
    const std::string text =
        "<i3D><!-- <FoliageMultiLayer densityMapId=\"1.5\" numChannels=\"9\"></FoliageMultiLayer> -->"
        "<FoliageMultiLayer numChannels=\"10\" densityMapId=\"1.5\" numTypeIndexChannels=\"5\" x=\"y\"><FoliageType/>"
        "</FoliageMultiLayer><FoliageMultiLayer densityMapId=\"9\"/></i3D>";
    auto patched = patch_foliage_layer_attrs(text, "1.5", 0, 10);
    ASSERT_TRUE(patched);
    EXPECT_NE(
        patched->find("<FoliageMultiLayer densityMapId=\"1.5\" x=\"y\" numChannels=\"10\" numTypeIndexChannels=\"0\">"),
        std::string::npos)
        << *patched;
    EXPECT_EQ(patched->substr(0, 90), text.substr(0, 90));

    auto span = find_foliage_layer_span(text, "1.5");
    ASSERT_TRUE(span);
    EXPECT_EQ(text.substr(*span, 20), "</FoliageMultiLayer>");
    EXPECT_GT(*span, text.find("-->"));
    auto self_closed = find_foliage_layer_span(text, "9");
    ASSERT_FALSE(self_closed);
    EXPECT_EQ(self_closed.error().message(), "Unterminated FoliageMultiLayer");
    auto missing = patch_foliage_layer_attrs(text, "1", 5, 5);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "FoliageMultiLayer 1 not found in the i3d text");
}

TEST(SavegameCopies, ConvertsOnlyCopiesInTheOldLayout) {
    TempDir dir;
    const std::string old_copy = make_fruit_layer(1, 5, 5, 5, 3);
    const std::string other = make_gdm(gdm_layout(1, 5, {4, 8}), [](std::uint32_t, std::uint32_t) { return 1u; });
    const auto a = dir.write("save/a.gdm", old_copy);
    const auto b = dir.write("save/b.gdm", other);
    auto backup = begin_backup(dir / "backups", dir / "map", "Convert");
    ASSERT_TRUE(backup);
    EXPECT_EQ(convert_savegame_gdm(*backup, a, {5, 5}, {6, 5}).value(), "Converted " + path_display(a));
    EXPECT_EQ(parse_gdm_header(dir.read("save/a.gdm"))->boundaries, (std::vector<std::uint8_t>{6, 11}));
    EXPECT_EQ(convert_savegame_gdm(*backup, a, {5, 5}, {6, 5}).value(),
              path_display(a) + " is already in the new layout - skipped.");
    auto skipped = convert_savegame_gdm(*backup, b, {5, 5}, {6, 5});
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().message(),
              "it is not a copy of this map's layer (it has 8 channels / 4 type channels, expected 10 / 5).");
    for (Layout to : {Layout{9, 5}, Layout{6, 4}, Layout{5, 5}}) {
        auto unsupported = convert_savegame_gdm(*backup, a, {5, 5}, to);
        ASSERT_FALSE(unsupported);
        EXPECT_EQ(unsupported.error().message(), "Unsupported target layout.");
    }
    ASSERT_EQ(backup->manifest.files.size(), 1u);
    EXPECT_TRUE(backup->manifest.files[0].external);
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(dir.read("save/a.gdm"), old_copy);
}
