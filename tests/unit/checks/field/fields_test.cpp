/*
 * Feeds small scenes written as i3d text through parse_xml and read_map_fields, then checks which
 * fields come out, with their numbers, points and centres, and which findings are reported
 * instead. A node counts as a field group through its onCreate user attribute, its children are
 * the fields, and a field's polygonIndex leads to the node whose children are the polygon points.
 * User attributes are joined to nodes by nodeId, so the ids in a test's scene and in its attribute
 * block must agree. The map path handed to the reader is just a label that findings carry back.
 */
#include "core/checks/field/fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/checks/field_maps.hpp"

namespace vrn {
namespace {

using test::FieldFix;

// Keeps both results of one read together, since read_map_fields returns the fields but appends
// the findings to a vector its caller owns.
struct ReadFields {
    std::vector<MapField> fields;
    std::vector<MapCheckFinding> findings;
};

// Text that does not parse marks the test as failed but still returns an empty result, so the
// caller's own checks run without touching an empty document.
ReadFields read_fields(const std::string& text) {
    auto doc = parse_xml(text, "map i3d");
    EXPECT_TRUE(doc.has_value());
    ReadFields out;
    if (doc) out.fields = read_map_fields(*doc, "maps/map.i3d", out.findings);
    return out;
}

// Streamed into the failure message of count checks, so that an unexpected finding shows its text
// and not just a wrong number.
std::string joined_texts(const std::vector<MapCheckFinding>& findings) {
    std::string out;
    for (const MapCheckFinding& f : findings) out += f.text + "\n";
    return out;
}

// A scene with one field group node (nodeId 2) whose children and user attributes are given.
std::string scene_with(const std::string& group_attrs, const std::string& group_body, const std::string& attributes) {
    // group_attrs is pasted straight after the nodeId attribute, so a value that is not empty must
    // begin with a space, as in " translation=\"100 5 200\"".
    return "<i3D><Scene><TransformGroup name=\"fields\" nodeId=\"2\"" + group_attrs + ">" + group_body +
           "</TransformGroup></Scene><UserAttributes>" + attributes + "</UserAttributes></i3D>";
}

// Tied to nodeId 2, the group node of scene_with; a scene that puts its group under another id has
// to write its own attribute.
std::string on_create(const std::string& value) {
    return "<UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"" + value +
           "\"/></UserAttribute>";
}

// The value is pasted in without XML escaping. The ">" in "0>1" is legal inside an attribute, but
// a quote, "<" or "&" would break the document before the reader saw it.
std::string polygon_index(const std::string& node_id, const std::string& value) {
    return "<UserAttribute nodeId=\"" + node_id + "\"><Attribute name=\"polygonIndex\" type=\"string\" value=\"" +
           value + "\"/></UserAttribute>";
}

TEST(MapFields, ReadsPointsNumbersAndCentres) {
    const auto read = read_fields(test::fields_i3d({
        FieldFix{"field1", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
        FieldFix{"field2", {{200, 0}, {300, 0}, {300, 50}}},
    }));
    EXPECT_TRUE(read.findings.empty()) << joined_texts(read.findings);
    // Has to stop the test on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(read.fields.size(), 2u);
    EXPECT_EQ(read.fields[0].name, "field1");
    EXPECT_EQ(read.fields[0].number, 1u);
    EXPECT_EQ(read.fields[0].points, (std::vector<FieldPoint>{{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    // The four x values add up to 200 and so do the four z values, which gives 50 and 50; the
    // middle of the square's bounding box is the same point.
    EXPECT_EQ(read.fields[0].centre, (FieldPoint{50, 50}));
    EXPECT_EQ(read.fields[1].number, 2u);
}

TEST(MapFields, NoSceneGivesNothing) {
    // The callback refers to node 2, but without a Scene there is no such node. The reader stays
    // silent about this instead of reporting a finding.
    const auto read =
        read_fields("<i3D><UserAttributes>" + on_create("FieldUtil.onCreate") + "</UserAttributes></i3D>");
    EXPECT_TRUE(read.fields.empty());
    EXPECT_TRUE(read.findings.empty());
}

TEST(MapFields, FieldGroupCallbackIsTrimmedButCaseSensitive) {
    // The smallest field that reads without a finding: field node 3, polygon node 4 reached by
    // index 0, and one point, node 5.
    const std::string field =
        "<TransformGroup name=\"f\" nodeId=\"3\"><TransformGroup nodeId=\"4\"><TransformGroup nodeId=\"5\"/>"
        "</TransformGroup></TransformGroup>";
    EXPECT_EQ(
        read_fields(scene_with("", field, on_create("  FieldUtil.onCreate ") + polygon_index("3", "0"))).fields.size(),
        1u);
    // Only the letter case differs from the callback above, and that is enough for node 2 not to
    // count as a field group.
    EXPECT_EQ(
        read_fields(scene_with("", field, on_create("fieldutil.oncreate") + polygon_index("3", "0"))).fields.size(),
        0u);
}

TEST(MapFields, PolygonIndexPaths) {
    // Field 3 has three children with nodeId (and one without in front); the third holds two, the
    // second of which has the point at x 7.
    const std::string field =
        "<TransformGroup name=\"f\" nodeId=\"3\">"
        "<TransformGroup name=\"noId\"><TransformGroup nodeId=\"90\" translation=\"99 0 0\"/></TransformGroup>"
        "<TransformGroup nodeId=\"10\"><TransformGroup nodeId=\"11\" translation=\"1 0 0\"/></TransformGroup>"
        "<TransformGroup nodeId=\"20\"><TransformGroup nodeId=\"21\" translation=\"2 0 0\"/></TransformGroup>"
        "<TransformGroup nodeId=\"30\"><TransformGroup nodeId=\"31\"/>"
        "<TransformGroup nodeId=\"32\"/>"
        "<TransformGroup nodeId=\"33\"><TransformGroup nodeId=\"34\" translation=\"7 0 0\"/></TransformGroup>"
        "</TransformGroup></TransformGroup>";
    // A path is a list of zero-based child indexes split by "|", and children without a nodeId are
    // not counted. So "0" is node 10 with x 1, not the leading noId node, whose point lies at x
    // 99. "2|2" goes to node 30 and then past 31 and 32 to node 33, whose point has x 7. "3" is
    // one past the last child. The long number is 2 to the power of 64, which must be refused and
    // not wrap round to 0, since 0 is a valid index.
    const struct {
        const char* value;
        double first_x;  // < 0: finding B
    } cases[] = {{"0", 1},
                 {" 1 ", 2},
                 {"+1", 2},
                 {"2|2", 7},
                 {"2 | 2", 7},
                 {"", -1},
                 {"-1", -1},
                 {"a", -1},
                 {"1||2", -1},
                 {"0>1", -1},
                 {"3", -1},
                 {"+", -1},
                 {"18446744073709551616", -1}};
    for (const auto& c : cases) {
        // Names the tried value in a failure, as the cases share the same assertions.
        SCOPED_TRACE(c.value);
        const auto read =
            read_fields(scene_with("", field, on_create("FieldUtil.onCreate") + polygon_index("3", c.value)));
        // A negative first_x can serve as the mark for failure because the points the valid paths
        // reach have positive x values.
        if (c.first_x < 0) {
            ASSERT_EQ(read.findings.size(), 1u);
            EXPECT_EQ(read.findings[0].text,
                      std::string("The field \"f\": its polygonIndex \"") + c.value +
                          "\" names no child node, so the game skips the field (\"Could not resolve polygonIndex\"). "
                          "Point it at the node that holds the polygon's points.");
            EXPECT_TRUE(read.fields.empty());
        } else {
            ASSERT_EQ(read.fields.size(), 1u) << joined_texts(read.findings);
            // Exact comparison works here: the nodes have no rotation and their translations are
            // small whole numbers.
            EXPECT_EQ(read.fields[0].points.front().x, c.first_x);
        }
    }
}

TEST(MapFields, SkippedFieldsAreReportedAndTakeNoNumber) {
    // Kept in a variable because the expected offset below is searched for in this same text.
    // Field b gets no polygonIndex at all, while c has one but no points, so the two fail for
    // different reasons.
    const std::string i3d = test::fields_i3d({
        FieldFix{"a", {{0, 0}, {10, 0}, {10, 10}}},
        FieldFix{"b", {{0, 0}, {10, 0}, {10, 10}}, std::nullopt},
        FieldFix{"c", {}},
        FieldFix{"d", {{0, 0}, {10, 0}, {10, 10}}},
    });
    const auto read = read_fields(i3d);
    ASSERT_EQ(read.fields.size(), 2u);
    EXPECT_EQ(read.fields[0].name, "a");
    EXPECT_EQ(read.fields[1].name, "d");
    // d is the fourth node but gets number 2: numbers count the fields that were accepted, not
    // their position in the group.
    EXPECT_EQ(read.fields[1].number, 2u);
    ASSERT_EQ(read.findings.size(), 2u);
    // Compares the whole finding. Fix and line stay empty at this stage, and the offset is the
    // position of the skipped field's opening tag in the text.
    EXPECT_EQ(read.findings[0],
              (MapCheckFinding{"error", "Fields",
                               "The field \"b\" has no polygonIndex user attribute, so the game skips it (\"No "
                               "polygonIndex defined for field\"). Give it polygonIndex, usually \"0\" for its "
                               "polygonPoints child.",
                               "maps/map.i3d", std::nullopt, std::nullopt, i3d.find("<TransformGroup name=\"b\"")}));
    EXPECT_EQ(read.findings[1].text,
              "The field \"c\" has no polygon points under its polygonIndex node. Add the points (the field's "
              "corners) as children of that node.");
}

TEST(MapFields, PointsWithoutNodeIdAreNoPoints) {
    // Index 0 does resolve to node 4, so the finding is about missing points and not about the
    // path; node 4's single child has no nodeId and is not counted.
    const std::string field =
        "<TransformGroup name=\"f\" nodeId=\"3\"><TransformGroup nodeId=\"4\"><TransformGroup translation=\"1 0 0\"/>"
        "</TransformGroup></TransformGroup>";
    const auto read = read_fields(scene_with("", field, on_create("FieldUtil.onCreate") + polygon_index("3", "0")));
    EXPECT_TRUE(read.fields.empty());
    ASSERT_EQ(read.findings.size(), 1u);
    EXPECT_TRUE(read.findings[0].text.starts_with("The field \"f\" has no polygon points"));
}

TEST(MapFields, PointsAreInWorldMetres) {
    // The field node is turned 90 degrees about the vertical axis: +x becomes -z. The group is moved.
    const std::string field =
        "<TransformGroup name=\"f\" nodeId=\"3\" rotation=\"0 90 0\"><TransformGroup nodeId=\"4\">"
        "<TransformGroup nodeId=\"5\" translation=\"10 0 0\"/><TransformGroup nodeId=\"6\"/>"
        "</TransformGroup></TransformGroup>";
    // The first point is local (10, 0, 0). The field's turn makes it (0, 0, -10), and the group's
    // offset then gives x 100 and z 200 - 10 = 190. The height of 5 does not show up, as a field
    // point holds just x and z.
    const auto read = read_fields(
        scene_with(" translation=\"100 5 200\"", field, on_create("FieldUtil.onCreate") + polygon_index("3", "0")));
    ASSERT_EQ(read.fields.size(), 1u);
    ASSERT_EQ(read.fields[0].points.size(), 2u);
    // Needs a tolerance because the cosine of 90 degrees is not exactly zero in floating point.
    // The second point sits at the origin of the turn, so it can be compared exactly.
    EXPECT_NEAR(read.fields[0].points[0].x, 100, 1e-9);
    EXPECT_NEAR(read.fields[0].points[0].z, 190, 1e-9);
    EXPECT_EQ(read.fields[0].points[1], (FieldPoint{100, 200}));
}

TEST(MapFields, GroupsInWalkOrderAndMergedUserAttributes) {
    // g1 lies one level deep and g2 directly under the scene, and both are found. g3 sits below a
    // node without a nodeId and is not reached.
    const std::string text =
        "<i3D><Scene>"
        "<TransformGroup nodeId=\"1\"><TransformGroup name=\"g1\" nodeId=\"2\">"
        "<TransformGroup name=\"first\" nodeId=\"3\"><TransformGroup nodeId=\"4\"><TransformGroup nodeId=\"5\"/>"
        "</TransformGroup><TransformGroup nodeId=\"6\"><TransformGroup nodeId=\"7\" translation=\"3 0 0\"/>"
        "</TransformGroup></TransformGroup></TransformGroup></TransformGroup>"
        "<TransformGroup name=\"g2\" nodeId=\"8\"><TransformGroup name=\"second\" nodeId=\"9\"><TransformGroup "
        "nodeId=\"10\"><TransformGroup nodeId=\"11\"/></TransformGroup></TransformGroup></TransformGroup>"
        "<TransformGroup name=\"hidden\"><TransformGroup name=\"g3\" nodeId=\"12\"><TransformGroup name=\"lost\" "
        "nodeId=\"13\"/></TransformGroup></TransformGroup>"
        "</Scene><UserAttributes>" +
        on_create("FieldUtil.onCreate") + polygon_index("3", "0") + polygon_index("3", "1") +
        "<UserAttribute nodeId=\"8\"><Attribute name=\"onCreate\" value=\"FieldUtil.onCreate\"/></UserAttribute>"
        "<UserAttribute nodeId=\"12\"><Attribute name=\"onCreate\" value=\"FieldUtil.onCreate\"/></UserAttribute>" +
        polygon_index("9", "0") + "</UserAttributes></i3D>";
    const auto read = read_fields(text);
    // Also shows that g3 was passed over: its child "lost" has no polygonIndex and would have been
    // reported otherwise.
    EXPECT_TRUE(read.findings.empty()) << joined_texts(read.findings);
    ASSERT_EQ(read.fields.size(), 2u);
    EXPECT_EQ(read.fields[0].name, "first");
    // Node 3 has two UserAttribute blocks. Index 1 leads to node 6, whose point is at x 3; index 0
    // would have given node 4 and the point (0, 0).
    EXPECT_EQ(read.fields[0].points, (std::vector<FieldPoint>{{3, 0}}));  // the later polygonIndex, "1"
    EXPECT_EQ(read.fields[1].name, "second");
    EXPECT_EQ(read.fields[1].number, 2u);
}

}  // namespace
}  // namespace vrn
