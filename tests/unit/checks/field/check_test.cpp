/*
 * Tests the field checks from files on disk to finished results. Nearly all tests start from the
 * map of two_fields_on_one_farmland, change one part of it and write it to a temporary folder.
 * FieldCheck then runs check_fields_against_farmlands, which reads the farmland layer itself and
 * may need the converter, while FieldReportTest hands a layer straight to field_farmland_report
 * and looks at the list, the notes and the JSON. Both must name skipped fields even when the
 * farmlands cannot be checked.
 */
#include "core/checks/field/check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support/checks/field_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/checks/check_helpers.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::FarmlandLayerFix;
using test::FieldFix;

// The corners run round the outline in order, as a polygon needs; the outline is not closed by
// repeating the first one.
FieldFix square(std::string name, double x0, double z0, double x1, double z1) {
    return FieldFix{std::move(name), {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}};
}

// A 100 m terrain on a 100 px farmland layer (1 m a pixel, -50 to 50). Field "a" holds farmland 1;
// field "b" lies on it too, over two pixels of farmland 2 and one unpainted pixel; "skip" has no
// polygonIndex.
test::FieldMapFix two_fields_on_one_farmland() {
    // World metres are pixels less 50, and the end of a painted block is exclusive. Pixels 62 and
    // 63 in row 64 are therefore x 12 to 14, z 14 to 15, and pixel (75, 75) is x 25, z 25. Both
    // blocks lie inside "b", which spans 10 to 30, and away from its centre at (20, 20).
    FarmlandLayerFix layer = FarmlandLayerFix::filled(100, 100, 1);
    layer.paint(62, 64, 64, 65, 2);
    layer.paint(75, 75, 76, 76, 0);
    test::FieldMapFix map;
    // "skip" stands between the other two to show that a skipped field uses up no number: "b" is
    // still Field 2.
    map.i3d = test::fields_i3d(
        {square("a", -20, 0, 0, 20), FieldFix{"skip", {{0, 0}}, std::nullopt}, square("b", 10, 10, 30, 30)});
    // The terrain spans one metre less than the picture has pixels, so 101 gives the 100 m that
    // match the layer.
    map.height_map_width = 101;
    map.farmland_ids = {1, 2};
    map.layer = std::move(layer);
    return map;
}

constexpr std::string_view kSkipText =
    "The field \"skip\" has no polygonIndex user attribute, so the game skips it (\"No polygonIndex defined for "
    "field\"). Give it polygonIndex, usually \"0\" for its polygonPoints child.";
// Only the start of this message is compared here, enough to tell which finding it is.
constexpr std::string_view kTakenStart = "Field 2 (\"b\"): its centre at x 20, z 20 is on farmland 1, which field 1";

using test::texts_of_findings;

class FieldCheck : public ::testing::Test {
protected:
    // The scratch folder is only named here, not created. Tests that look for leftovers find it
    // under the same dir.
    std::vector<MapCheckFinding> run(const test::FieldMapFix& map, fs::path converter = VRN_FAKE_GRLECONVERT) {
        const MapFiles files = test::write_field_map(dir.path(), map);
        return check_fields_against_farmlands(files, converter, dir / "scratch");
    }
    test::TempDir dir;
};

TEST_F(FieldCheck, SkippedFieldsThenFarmlandProblemsFieldByField) {
    const test::FieldMapFix map = two_fields_on_one_farmland();
    const auto findings = run(map);
    // The lines below index findings, so a wrong count must end the test here. The order is fixed:
    // skipped fields first, then for "b" the taken centre, the unpainted pixel and the pixels of
    // farmland 2.
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].text, kSkipText);
    EXPECT_TRUE(findings[1].text.starts_with(kTakenStart)) << findings[1].text;
    EXPECT_TRUE(
        findings[2].text.starts_with("Field 2 (\"b\") is on farmland 1, but 1 pixel of its polygon is on no farmland"));
    EXPECT_TRUE(findings[3].text.starts_with(
        "Field 2 (\"b\") is on farmland 1, but 2 pixels of its polygon are on farmland 2"));
    for (const MapCheckFinding& f : findings) {
        EXPECT_EQ(f.severity, "error");
        EXPECT_EQ(f.area, "Fields");
        EXPECT_EQ(f.file, "maps/map.i3d");
        EXPECT_EQ(f.fix, std::nullopt);
    }
    // Each points at its field's node, for the editor.
    EXPECT_EQ(findings[0].offset, map.i3d.find("<TransformGroup name=\"skip\""));
    for (std::size_t i = 1; i < findings.size(); ++i)
        EXPECT_EQ(findings[i].offset, map.i3d.find("<TransformGroup name=\"b\"")) << i;
}

TEST_F(FieldCheck, GrleLayerIsConvertedOnceAndLeavesNothingInTheScratchFolder) {
    test::FieldMapFix map = two_fields_on_one_farmland();
    map.layer_as_grle = true;
    const auto findings = run(map);
    EXPECT_EQ(findings.size(), 4u);
    // The farmland reader's picture serves the fields too: one run of the converter, none left over.
    std::ifstream runs(dir / "maps/farmlands.grle.runs");
    // One line in the .runs file stands for one run of the converter. If the file is missing,
    // getline fails at once and the count stays 0, which fails the test as well.
    int count = 0;
    for (std::string line; std::getline(runs, line);) ++count;
    EXPECT_EQ(count, 1);
    // Either outcome will do: the folder was never made, or it was made and emptied again.
    EXPECT_TRUE(!fs::exists(dir / "scratch") || fs::is_empty(dir / "scratch"));
}

TEST_F(FieldCheck, WhatCannotBeReadLeavesOnlyTheSkippedFields) {
    struct Case {
        const char* name;
        void (*change)(test::FieldMapFix&);
        bool missing_converter = false;
    };
    // Each change takes away something the farmland check needs. A height map one pixel wide is
    // among them because it spans no distance, so it gives no terrain size.
    const Case cases[] = {
        {"farmlands.xml missing", [](test::FieldMapFix& m) { m.farmlands_xml = false; }},
        {"no farmland layer", [](test::FieldMapFix& m) { m.layer.reset(); }},
        {"no height map", [](test::FieldMapFix& m) { m.height_map_width.reset(); }},
        {"height map one pixel wide", [](test::FieldMapFix& m) { m.height_map_width = 1; }},
        {"grle layer without converter", [](test::FieldMapFix& m) { m.layer_as_grle = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder instead of the fixture's, so a file written for one case,
        // such as farmlands.xml, cannot be found by the next.
        test::TempDir here;
        test::FieldMapFix map = two_fields_on_one_farmland();
        c.change(map);
        const MapFiles files = test::write_field_map(here.path(), map);
        const fs::path converter = c.missing_converter ? here / "no-converter" : fs::path(VRN_FAKE_GRLECONVERT);
        EXPECT_EQ(texts_of_findings(check_fields_against_farmlands(files, converter, here / "scratch")),
                  std::vector<std::string>{std::string(kSkipText)});
    }
}

TEST_F(FieldCheck, UnreadableI3dGivesNothing) {
    test::FieldMapFix map = two_fields_on_one_farmland();
    // The elements are never closed, so the scene cannot be parsed. Without it no field is known,
    // and even the finding about "skip" is absent.
    map.i3d = "<i3D><Scene>";
    EXPECT_TRUE(run(map).empty());
}

class FieldReportTest : public ::testing::Test {
protected:
    FieldReport report(const test::FieldMapFix& map, bool with_layer) {
        const MapFiles files = test::write_field_map(dir.path(), map);
        std::optional<FarmlandLayerView> view;
        // Without a layer the view stays empty, which is how the report learns that farmlands
        // cannot be checked.
        if (with_layer && map.layer) view = FarmlandLayerView{map.layer->width, map.layer->height, map.layer->ids};
        return field_farmland_report(files, view, map.farmland_ids);
    }
    test::TempDir dir;
};

TEST_F(FieldReportTest, ListsFieldsWithTheirProblems) {
    const FieldReport r = report(two_fields_on_one_farmland(), true);
    // The skipped field appears only as a note; the list holds the two fields that have a number.
    EXPECT_EQ(r.notes, std::vector<std::string>{std::string(kSkipText)});
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].number, 1u);
    EXPECT_EQ(r.list[0].name, "a");
    EXPECT_TRUE(r.list[0].problems.empty());
    EXPECT_EQ(r.list[1].number, 2u);
    ASSERT_EQ(r.list[1].problems.size(), 3u);
    EXPECT_TRUE(r.list[1].problems[0].starts_with(kTakenStart));
    EXPECT_EQ(r.list[1].centre, (FieldPoint{20, 20}));
}

TEST_F(FieldReportTest, NotesSayWhyFieldsWereNotChecked) {
    test::FieldMapFix map = two_fields_on_one_farmland();
    FieldReport r = report(map, false);
    // Without a layer the fields are still listed, but with no problems, so the note is what tells
    // this apart from a clean result.
    EXPECT_EQ(r.notes, (std::vector<std::string>{std::string(kSkipText), std::string(kNoFarmlandLayerNote)}));
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_TRUE(r.list[1].problems.empty());

    map.height_map_width.reset();
    // The first report wrote heightmap.png to this same folder. Resetting the width alone could
    // leave that picture there and still give a terrain size.
    fs::remove(dir / "maps/heightmap.png");
    r = report(map, true);
    EXPECT_EQ(r.notes, (std::vector<std::string>{std::string(kSkipText), std::string(kNoTerrainSizeNote)}));

    // A layer whose pixels do not match its size cannot be used.
    map.height_map_width = 101;
    const MapFiles files = test::write_field_map(dir.path(), map);
    // The layer holds 100 x 100 = 10000 pixels but the view claims 100 x 99 = 9900. The note is
    // the same as for no layer at all.
    r = field_farmland_report(files, FarmlandLayerView{100, 99, map.layer->ids}, map.farmland_ids);
    EXPECT_EQ(r.notes.back(), kNoFarmlandLayerNote);

    // With no fields there is nothing left unchecked, so the lacking layer earns no note.
    map.i3d = test::fields_i3d({});
    r = report(map, false);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.list.empty());
}

TEST_F(FieldReportTest, JsonCarriesThirtyTwoBitCoordinates) {
    test::FieldMapFix map = two_fields_on_one_farmland();
    // The nearest 32-bit float to 1234.5678 is about 1234.56775, hence 1234.5677 in the JSON. A
    // single point is its own centre, and it lies far outside the 100 m terrain, so the problem
    // text is filled too.
    map.i3d = test::fields_i3d({FieldFix{"f", {{1234.5678, -3}}}});
    const nlohmann::ordered_json json = report(map, true);
    EXPECT_EQ(json.dump(),
              "{\"list\":[{\"number\":1,\"name\":\"f\",\"points\":[[1234.5677,-3.0]],\"centre\":[1234.5677,-3.0],"
              "\"problems\":[\"Field 1 (\\\"f\\\"): its centre at x 1235, z -3 is outside the map, so it is on no "
              "farmland (\\\"Failed to find farmland in center of field\\\"). Move the field's polygon onto the "
              "map.\"]}],\"notes\":[]}");
}

}  // namespace
}  // namespace vrn
