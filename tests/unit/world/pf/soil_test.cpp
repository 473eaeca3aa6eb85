// Soil maps: the generator's fixed results, pictures and GRLE files read as soil types, and setting
// a map's soil map from each source through the real converter, read back as a GRLE.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonread.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/grle.hpp"
#include "core/world/pf/soil.hpp"
#include "support/system/fileopfault.hpp"
#include "support/world/pf_maps.hpp"
#include "support/app/converter.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;

namespace {

fs::path converter_path() { return test::built_converter(); }

TEST(PfSoilGrid, GeneratorIsFixedBySeedAndShares) {
    EXPECT_EQ(soil_mix(0), 0u);
    EXPECT_EQ(static_cast<float>(soil_unit(soil_mix(1 * 0x9E3779B97F4A7C15ULL))), 0.88331079f);
    EXPECT_EQ(soil_type_order(0), (std::array<std::uint8_t, 4>{0, 2, 3, 1}));
    EXPECT_EQ(soil_type_order(1), (std::array<std::uint8_t, 4>{2, 3, 0, 1}));

    const auto a = generate_soil_map(256, 7, 8, {25, 25, 25, 25});
    const auto b = generate_soil_map(256, 7, 8, {1, 1, 1, 1});
    const auto c = generate_soil_map(256, 8, 8, {1, 1, 1, 1});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->pixels, b->pixels);
    EXPECT_NE(a->pixels, c->pixels);
    std::array<std::size_t, 4> counts{};
    for (auto p : a->pixels) ++counts[p];
    for (std::size_t n : counts) EXPECT_NEAR(static_cast<double>(n) / a->pixels.size(), 0.25, 0.02);

    const auto one = generate_soil_map(256, 99, 0, {100, 0, 0, 0});
    ASSERT_TRUE(one);
    EXPECT_EQ(std::count(one->pixels.begin(), one->pixels.end(), 0), 256 * 256);
    EXPECT_EQ(generate_soil_map(256, 1, 1, {1, 1, 1, 1})->pixels, generate_soil_map(256, 1, 2, {1, 1, 1, 1})->pixels);

    const std::array<double, 4> bad_shares[] = {{0, 0, 0, 0}, {1, NAN, 1, 1}, {1, INFINITY, 1, 1}, {1, -1, 1, 1}};
    for (const auto& shares : bad_shares)
        EXPECT_EQ(generate_soil_map(256, 1, 8, shares).error().message(),
                  "Give at least one soil type a share of the map.");
    EXPECT_EQ(generate_soil_map(300, 1, 8, {1, 1, 1, 1}).error().message(),
              "A soil map is square with 256, 512, 1024, 2048, 4096 or 8192 pixels a side, not 300.");
}

TEST(PfSoilGrid, PicturesBecomeSoilTypesWithTheirNotes) {
    struct Case {
        std::string png;
        std::uint8_t first, second;
        std::string note;  // start of the note; empty for none
    };
    Rgba8Image colour{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 255)};
    for (std::size_t i = 0; i < colour.pixels.size(); i += 8)
        colour.pixels[i] = 0, colour.pixels[i + 1] = 40, colour.pixels[i + 2] = 50;
    const Case cases[] = {
        {test::pf_grey_png(256, {0, 5}), 0, 1, "The picture had the third channel set"},
        {test::pf_grey_png(256, {200, 20, 90}), 2, 0, "The picture has 3 grey shades: the darkest became Loamy Sand"},
        {test::pf_grey_png(256, {128}), 0, 0, "The picture has 1 grey shade:"},
        {test::pf_grey_png(256, {3, 1}), 3, 1, ""},
        {encode_png_rgba(colour).value(), 3, 0, "The picture is in colour"},
    };
    for (const Case& c : cases) {
        auto grid = soil_from_picture(c.png);
        ASSERT_TRUE(grid) << grid.error().message();
        EXPECT_EQ(grid->pixels[0], c.first) << c.note;
        EXPECT_EQ(grid->pixels[1], c.second) << c.note;
        if (c.note.empty())
            EXPECT_TRUE(grid->notes.empty());
        else
            EXPECT_EQ(grid->notes.at(0).rfind(c.note, 0), 0u) << grid->notes.at(0);
    }
    EXPECT_EQ(soil_from_picture(test::pf_grey_png(512, {0})).value().size, 512u);
    EXPECT_EQ(soil_from_picture("not a picture").error().message().rfind("The picture could not be read: ", 0), 0u);
    const std::string oblong = encode_layer_png(512, 1024, std::vector<std::uint32_t>(512 * 1024), true).value();
    EXPECT_EQ(soil_from_picture(oblong).error().message(), "The picture is 512 x 1,024. A soil map is square.");
}

TEST(PfSoilGrid, ResizingAndShares) {
    SoilGrid grid{256, std::vector<std::uint8_t>(256 * 256, 2), {"earlier"}};
    grid.pixels[1] = 1;
    auto up = resize_soil_grid(grid, 512);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->pixels[2], 1);
    EXPECT_EQ(up->pixels[3], 1);
    EXPECT_EQ(up->pixels[512 + 2], 1);
    EXPECT_EQ(up->pixels[4], 2);
    EXPECT_EQ(up->notes, (std::vector<std::string>{"earlier", "Resized from 256 to 512 px a side."}));
    EXPECT_EQ(resize_soil_grid(grid, std::nullopt)->notes.size(), 1u);
    EXPECT_FALSE(resize_soil_grid(grid, 1000));
    EXPECT_EQ(soil_share_text(std::vector<std::uint8_t>(8, 2)),
              "Loamy Sand 0 %, Sandy Loam 0 %, Loam 100 %, Silty Clay 0 %");
    EXPECT_EQ(soil_share_text({0, 1, 2, 3, 4, 5, 6, 7}),
              "Loamy Sand 25 %, Sandy Loam 25 %, Loam 25 %, Silty Clay 25 %");
}

TEST(PfSoilRequest, ReadStrictlyByItsKind) {
    using Json = nlohmann::ordered_json;
    auto read = [](std::string_view text) { return decode_json_as<SoilRequest>(Json::parse(text)); };
    auto uniform = read(R"({"source":{"kind":"uniform","soil":1,"size":1024,"other":true}})");
    ASSERT_TRUE(uniform) << uniform.error().message();
    EXPECT_FALSE(uniform->link_i3d);
    EXPECT_EQ(std::get<SoilUniform>(uniform->source).size, 1024u);
    auto file = read(R"({"source":{"kind":"file","path":"/x.png","size":null},"link_i3d":true})");
    ASSERT_TRUE(file);
    EXPECT_FALSE(std::get<SoilFromFile>(file->source).size);
    auto shares =
        read(R"({"source":{"kind":"random","size":256,"seed":18446744073709551615,"patch":8,"shares":[0,0.5,0,0]}})");
    ASSERT_TRUE(shares) << shares.error().message();
    EXPECT_EQ(std::get<SoilRandom>(shares->source).shares[1], 0.5);
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"source":{"soil":1,"size":1024}})", "missing field `kind`"},
        {R"({"source":{"kind":"Uniform","soil":1,"size":1024}})", "unknown variant `Uniform`"},
        {R"({"source":{"kind":"random","size":256,"seed":1,"patch":8,"shares":[1,1,1]}})", "invalid length 3"},
        {R"({"source":{"kind":"uniform","soil":300,"size":1024}})", "u8"},
        {R"({"source":{"kind":"uniform","soil":1,"size":1024},"link_i3d":null})", "boolean"},
        {R"({"source":"uniform"})", "internally tagged enum SoilSource"},
    };
    for (const auto& [text, reason] : refused) {
        auto bad = read(text);
        ASSERT_FALSE(bad) << text;
        EXPECT_NE(bad.error().message().find(reason), std::string::npos) << bad.error().message();
    }
}

// ---- setting a map's soil map ----

constexpr std::string_view kPlainXml = "<map width=\"2048\">\n</map>\n";

Result<PfReport> set_soil(test::PfMap& map, SoilSource source, bool link, const fs::path& conv = converter_path(),
                          const std::vector<fs::path>& mods = {}) {
    Backup backup = map.backup();
    auto report = set_soil_map(map.files, backup, conv, map.scratch(), mods, SoilRequest{std::move(source), link});
    if (report) (void)finish_backup(std::move(backup));
    return report;
}

TEST(PfSetSoil, EachSourceWritesTheExpectedGrle) {
    test::TempDir other;
    const fs::path picture = other.write("soil.png", test::pf_grey_png(256, {0, 1, 2, 3}));
    const fs::path grle = other.write("other_soilMap.GRLE", test::pf_grle(256, {1, 6}));
    const fs::path mods = other / "mods";
    test::write_bytes(mods / "FS25_precisionFarming/PrecisionFarming.xml", "<pf/>");
    test::write_bytes(mods / "FS25_precisionFarming/soilMaps/generic.grle", test::pf_grle(512, {3, 2}));
    const auto random = generate_soil_map(256, 5, 8, {1, 2, 3, 4}).value();
    struct Case {
        SoilSource source;
        std::uint32_t size;
        std::vector<std::uint16_t> first;  // the first pixels of the written soil map
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {SoilUniform{2, 256}, 256, {2, 2, 2}, {}},
        {SoilRandom{256, 5, 8, {1, 2, 3, 4}}, 256, {random.pixels[0], random.pixels[1], random.pixels[2]}, {}},
        {SoilFromFile{picture.string(), std::nullopt}, 256, {0, 1, 2, 3}, {}},
        {SoilFromFile{grle.string(), 512},
         512,
         {1, 1, 2, 2},
         {"Channels above the two that hold the soil type were set on some pixels. They belong to the mod and were cleared.",
          "Resized from 256 to 512 px a side."}},
        {SoilFromMod{"generic", std::nullopt}, 512, {3, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        test::PfMap map(kPlainXml);
        auto report = set_soil(map, c.source, true, converter_path(), {mods});
        ASSERT_TRUE(report) << report.error().message();
        const auto pixels = test::pf_grle_pixels(map.mod() / "maps/data/infoLayer_soilMap.grle");
        ASSERT_EQ(pixels.size(), std::size_t{c.size} * c.size);
        EXPECT_EQ(std::vector<std::uint16_t>(pixels.begin(), pixels.begin() + c.first.size()), c.first);
        EXPECT_EQ(report->notes, c.notes);
        ASSERT_EQ(report->done.size(), 3u);
        EXPECT_EQ(
            report->done[0].rfind(fmt::format("maps/data/infoLayer_soilMap.grle: {} px a side (Loamy Sand", c.size), 0),
            0u);
        EXPECT_EQ(report->done[1],
                  "maps/map.xml: <precisionFarming> names maps/data/infoLayer_soilMap.grle as the soil map");
        EXPECT_EQ(report->done[2], "maps/map.i3d: soilMap info layer on data/infoLayer_soilMap.png");
        EXPECT_EQ(
            map.read("maps/map.xml"),
            "<map width=\"2048\">\n    <precisionFarming>\n        <soilMap filename=\"maps/data/infoLayer_soilMap.grle\"/>\n"
            "    </precisionFarming>\n</map>\n");
        const std::string i3d = map.read("maps/map.i3d");
        EXPECT_NE(i3d.find("        <InfoLayer name=\"farmlands\" fileId=\"4\" numChannels=\"8\"/>\n"
                           "        <InfoLayer name=\"soilMap\" fileId=\"5\" numChannels=\"3\"/>\n"),
                  std::string::npos);
        EXPECT_NE(i3d.find("    <File fileId=\"5\" filename=\"data/infoLayer_soilMap.png\"/>\n  </Files>"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(map.scratch()));
    }
}

TEST(PfSetSoil, ExistingOnlyPointsAndNeedsNoConverter) {
    test::PfMap map("<map><precisionFarming><soilMap filename=\"maps/old.grle\"/></precisionFarming></map>");
    map.write("maps/soil/mySoilMap.grle", test::pf_grle(256, {1}));
    map.write("maps/soil/picture.png", test::pf_grey_png(256, {1}));
    map.write("maps/old.grle", "old");
    auto report = set_soil(map, SoilExisting{"maps\\soil\\.\\mySoilMap.grle"}, false, fs::path());
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->done, std::vector<std::string>{
                                "maps/map.xml: <precisionFarming> names maps/soil/mySoilMap.grle as the soil map"});
    EXPECT_EQ(map.read("maps/map.xml"),
              "<map><precisionFarming><soilMap filename=\"maps/soil/mySoilMap.grle\"/></precisionFarming></map>");
    EXPECT_EQ(map.read("maps/old.grle"), "old");
    auto again = set_soil(map, SoilExisting{"maps/soil/mySoilMap.grle"}, false, fs::path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->done.empty());
    for (std::string_view refused : {"maps/soil/picture.png", "/etc/passwd", "../mod/maps/soil/mySoilMap.grle"})
        EXPECT_EQ(set_soil(map, SoilExisting{std::string(refused)}, false).error().message(),
                  fmt::format("{} is not a GRLE of this map.", refused));
    EXPECT_EQ(set_soil(map, SoilUniform{1, 256}, false, fs::path()).error().message(), "grleconvert is not set up.");
}

TEST(PfSetSoil, AnOwnGrleIsOverwrittenAndItsPictureFollows) {
    test::PfMap map(
        "<map><precisionFarming><soilMap filename=\" maps\\soil\\mySoil.GRLE \"/></precisionFarming></map>");
    map.write("maps/soil/mySoil.GRLE", test::pf_grle(256, {0}));
    map.write("maps/soil/mySoil.png", "old picture");
    auto report = set_soil(map, SoilUniform{3, 256}, false);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(test::pf_grle_pixels(map.mod() / "maps/soil/mySoil.GRLE").at(0), 3);
    EXPECT_EQ(map.read("maps/soil/mySoil.png"), test::pf_grey_png(256, {3}));
    EXPECT_EQ(report->done[1], "maps/soil/mySoil.png: the picture beside it was rewritten to match");
    EXPECT_FALSE(fs::exists(map.mod() / "maps/data"));
}

// A soil map target named by the map's own files must stay inside the mod folder.
TEST(PfSetSoil, TargetsOutsideTheModFolderAreRefusedAndNothingIsWritten) {
    const std::string farmland_outside =
        std::string(test::pf_plain_i3d)
            .replace(std::string(test::pf_plain_i3d).find("data/infoLayer_farmlands.png"), 28,
                     "../../elsewhere/farmlands.png");
    const std::string farmland_rooted =
        std::string(test::pf_plain_i3d)
            .replace(std::string(test::pf_plain_i3d).find("data/infoLayer_farmlands.png"), 28,
                     "C:/elsewhere/farmlands.png");
    struct Case {
        std::string xml;
        std::string i3d;
    };
    const Case cases[] = {
        {"<map><precisionFarming><soilMap filename=\"../../outside.grle\"/></precisionFarming></map>",
         std::string(test::pf_plain_i3d)},
        {"<map><precisionFarming><soilMap filename=\"/tmp/outside.grle\"/></precisionFarming></map>",
         std::string(test::pf_plain_i3d)},
        {"<map><precisionFarming><soilMap filename=\"D:\\maps\\soil.grle\"/></precisionFarming></map>",
         std::string(test::pf_plain_i3d)},
        {std::string(kPlainXml), farmland_outside},
        {std::string(kPlainXml), farmland_rooted},
    };
    for (const Case& c : cases) {
        test::PfMap map(c.xml, c.i3d);
        auto report = set_soil(map, SoilUniform{1, 256}, true);
        ASSERT_FALSE(report) << c.xml << c.i3d;
        EXPECT_NE(report.error().message().find("lies outside the map's folder, so no soil map is written there."),
                  std::string::npos);
        EXPECT_EQ(map.read("maps/map.xml"), c.xml);
        EXPECT_EQ(map.read("maps/map.i3d"), c.i3d);
        EXPECT_FALSE(fs::exists(map.tmp / "elsewhere"));
        EXPECT_FALSE(fs::exists(map.tmp / "outside.grle"));
    }
}

TEST(PfSetSoil, SourceErrors) {
    test::TempDir other;
    const fs::path mods = other / "mods";
    test::write_bytes(mods / "sub/FS25_precisionFarming/PrecisionFarming.xml", "<pf/>");
    test::PfMap map(kPlainXml);
    const std::pair<SoilSource, std::string> cases[] = {
        {SoilUniform{4, 300}, "A soil map is square with 256, 512, 1024, 2048, 4096 or 8192 pixels a side, not 300."},
        {SoilUniform{4, 256}, "The soil types are numbered 0 to 3 in a soil map."},
        {SoilFromFile{(other / "none.png").string(), std::nullopt}, (other / "none.png").string() + " was not found."},
        {SoilFromMod{"../x", std::nullopt}, "../x is not one of the mod's soil maps."},
        {SoilFromMod{"", std::nullopt}, " is not one of the mod's soil maps."},
        {SoilFromMod{"mapUS", std::nullopt}, "The mod has no soil map named mapUS."},
    };
    for (const auto& [source, message] : cases)
        EXPECT_EQ(set_soil(map, source, true, converter_path(), {mods}).error().message(), message);
    EXPECT_EQ(set_soil(map, SoilFromMod{"generic", std::nullopt}, true).error().message(),
              "Precision Farming was not found in the mods folders (Settings).");
    EXPECT_EQ(map.read("maps/map.xml"), kPlainXml);
}

TEST(PfSetSoil, AFailureAfterTheFirstWritesIsPutBackByTheBackup) {
    test::PfMap map(kPlainXml);
    Backup backup = map.backup();
    {
        // Recording the i3d, the last file written, fails: the soil map and the map XML are written by then.
        test::FailingFileOps failing({.where = [](const test::FileOpCall& call) {
            return call.kind == test::FileOpKind::Copy && call.from.filename() == "map.i3d";
        }});
        auto report = set_soil_map(map.files, backup, converter_path(), map.scratch(), {},
                                   SoilRequest{SoilUniform{1, 256}, true});
        ASSERT_FALSE(report);
        EXPECT_TRUE(fs::exists(map.mod() / "maps/data/infoLayer_soilMap.grle"));
        EXPECT_NE(map.read("maps/map.xml"), kPlainXml);
    }
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_FALSE(fs::exists(map.mod() / "maps/data"));
    EXPECT_EQ(map.read("maps/map.xml"), kPlainXml);
    EXPECT_EQ(map.read("maps/map.i3d"), test::pf_plain_i3d);
}

// The picture an earlier read left in the scratch folder is removed through the file-operation
// table; when that fails the stale picture could pass for the new one, so the change stops with
// nothing written.
TEST(PfSetSoil, AStalePictureThatCannotBeRemovedStopsTheChange) {
    test::TempDir other;
    const fs::path grle = other.write("other_soilMap.grle", test::pf_grle(256, {1, 2}));
    test::PfMap map(kPlainXml);
    test::write_bytes(map.scratch() / "read.png", test::pf_grey_png(256, {3, 3, 3, 3}));
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove, "read.png")});
        auto report = set_soil(map, SoilFromFile{grle.string(), std::nullopt}, true);
        ASSERT_FALSE(report);
        EXPECT_EQ(failing.failures(), 1u);
    }
    EXPECT_FALSE(fs::exists(map.mod() / "maps/data"));
    EXPECT_EQ(map.read("maps/map.xml"), kPlainXml);
}

}  // namespace
