/*
 * Checks how the messages in a faultyI3Ds section become findings and facts. A message first gets
 * a code from its element name and its words; messages with the same code are gathered into one
 * finding, and some codes also record nodes, textures or the i3d itself. The tests after the code
 * table run whole sections through run_issue_list, so they cover the sorting, the items and the
 * facts together. Items keep repeated messages where fact lists often hold a file once, so the two
 * counts can differ.
 */
#include "core/editor/testresult/i3dmessages.hpp"

#include <gtest/gtest.h>

#include "support/formats/testrunner_results.hpp"

namespace vrn {
namespace {

using test::run_issue_list;

// The attribute text is joined straight onto the tag name, so it must begin with a blank; an empty
// one gives an i3d without a file. Nothing is escaped, so messages must already be valid XML
// elements.
std::string faulty(std::string_view file_attribute, std::string_view messages) {
    return "<faultyI3Ds><i3d" + std::string(file_attribute) + ">" + std::string(messages) + "</i3d></faultyI3Ds>";
}

struct CodeCase {
    std::string_view element;
    std::string_view message;
    std::string_view code;
};

TEST(I3dMessageCode, SortsMessagesByElementAndWords) {
    // The element decides which word rules apply, and the order of the rules matters. "polycount
    // too high, clip distance" is a polycount and "clip distance of 2000 and is too big" is a
    // clipDistance, since the earlier rule wins. Action tracing is only sorted out for
    // editorWarning here, not for physicsPropertyTest. An editorError with "Load failed" drops to
    // editorWarning, but "Error: crash" stays. Where no rule fits, the element name is the code,
    // as with strangeNote.
    const CodeCase cases[] = {
        {"physicsPropertyTest", "node 'a' (-1|2) has invalid physics", "physicsInvalid"},
        {"physicsPropertyTest", "occluder has 40 tris", "occluderTris"},
        {"physicsPropertyTest", "collision with 9000 triangles", "collisionTris"},
        {"physicsPropertyTest", "Action Tracing Available", "physicsPropertyTest"},
        {"editorWarning", "Action Tracing Available now", "actionTracing"},
        {"x", "Missing I3D attribute 'isEnabled'", "missingI3dAttribute"},
        {"editorError", "Error: failed to open xml file foo.xml", "missingXmlFile"},
        {"editorError", "Load failed", "editorWarning"},
        {"editorError", "Error: crash", "editorError"},
        {"editorError", "error: missing DDS file", "missingTexture"},
        {"lightwarning", "Node 'lamp01' has a clip distance of 2000", "lightClip"},
        {"editorWarning", "polycount too high, clip distance", "polycount"},
        {"editorWarning", "Node 'a' has a clip distance of 2000 and is too big", "clipDistance"},
        {"editorWarning", "Failed to open shapes file 'x'", "missingShapes"},
        {"editorWarning", "Shape with id 3 not found", "missingShapes"},
        {"editorWarning", "Can't load resource 'a.png'", "missingTexture"},
        {"editorWarning", "File reference 4 not found in i3d files", "undefinedFileRef"},
        {"editorWarning", "Invalid case in $data path", "invalidCase"},
        {"editorWarning", "Found non-binary indexed triangle mesh", "inlineShapes"},
        {"editorWarning", "Shape 'x' is too big", "shapeTooBig"},
        {"editorWarning", "Mesh cooking failed", "meshCooking"},
        {"editorWarning", "Missing texture 'flowMap'", "shaderTexture"},
        {"editorWarning", R"(material "m" custommap "wearDiffuse" is not referenced in variation "v")",
         "unusedCustommap"},
        {"editorWarning", "Something else", "editorWarning"},
        {"missingTexture", "whatever", "missingTexture"},
        {"strangeNote", "is too big", "strangeNote"},
    };
    for (const CodeCase& c : cases) EXPECT_EQ(i3d_message_code(c.element, c.message), c.code) << c.message;
}

TEST(FaultyI3ds, MissingTexturesRecordTheirI3dOnce) {
    // Two textures are missing from one i3d: both messages belong to the single finding, but the
    // i3d is recorded once.
    const auto run =
        run_issue_list(faulty(R"( file="maps/map.i3d")",
                              "<editorWarning>Warning: Missing dds file 'textures/x.dds'</editorWarning>"
                              "<editorWarning>Warning: Missing dds file 'textures/y.dds'</editorWarning>"));
    ASSERT_EQ(run.findings.size(), 1u);
    EXPECT_EQ(run.findings[0].kind, "missingTexture");
    EXPECT_EQ(run.findings[0].items.at(0),
              (TestGroupItem{"maps/map.i3d", "Warning: Missing dds file 'textures/x.dds'"}));
    EXPECT_EQ(run.facts.missing_file_refs, (std::vector<std::string>{"maps/map.i3d"}));
}

TEST(FaultyI3ds, ErrorsRecordTheI3dForTheEditor) {
    // Each message feeds another list: the crash the editor errors, the missing attribute the
    // resaves, the file reference the undefined ids.
    const auto run = run_issue_list(faulty(R"( file="maps/map.i3d")",
                                           "<editorError>Error: crash</editorError><x>Missing I3D attribute 'a'</x>"
                                           "<editorWarning>File reference 3 not found in i3d files</editorWarning>"));
    EXPECT_EQ(run.facts.editor_error_i3ds, (std::vector<std::string>{"maps/map.i3d"}));
    EXPECT_EQ(run.facts.resave_i3ds, (std::vector<std::string>{"maps/map.i3d"}));
    EXPECT_EQ(run.facts.undefined_file_ids, (std::vector<std::string>{"maps/map.i3d"}));
}

TEST(FaultyI3ds, PicturesLoadedAsTexturesBecomeOneItemEach) {
    // The messages name the map on another drive than the context does. The path is still cut
    // behind the folder called mymap, so C:/Mods/MyMap/textures/grass.png becomes
    // textures/grass.png.
    const TestDataContext context{"d:/test/mymap", "mymap"};
    const auto run =
        run_issue_list(faulty(R"( file="maps/map.i3d")",
                              "<editorWarning>Texture 'C:/Mods/MyMap/textures/grass.png'</editorWarning>"
                              "<editorWarning>texture C:/mods/mymap/Textures/Grass.PNG loaded</editorWarning>"
                              "<editorWarning>Texture 'C:/elsewhere/x.png'</editorWarning>"
                              "<editorWarning>Texture 'maps/y.tga' is slow</editorWarning>"),
                       context);
    // The second grass message repeats the first apart from case and adds no item. A path that is
    // still absolute after shortening, like C:/elsewhere/x.png, lies outside the map and stays an
    // ordinary editorWarning.
    ASSERT_EQ(run.findings.size(), 2u);
    EXPECT_EQ(run.findings[0].kind, "rawTexture");
    EXPECT_EQ(run.findings[0].items,
              (std::vector<TestGroupItem>{{"textures/grass.png", "maps/map.i3d loads it as a plain picture"},
                                          {"maps/y.tga", "maps/map.i3d loads it as a plain picture"}}));
    EXPECT_EQ(run.findings[1].kind, "editorWarning");
    EXPECT_EQ(run.findings[1].items.at(0).text, "Texture 'C:/elsewhere/x.png'");
    EXPECT_EQ(run.facts.raw_textures, (std::vector<std::string>{"textures/grass.png", "maps/y.tga"}));
}

TEST(FaultyI3ds, RecordsPhysicsAndClipDistanceNodes) {
    // The index path "-1|4|2" is split into the numbers -1, 4 and 2. "-1|x" cannot be read, so the
    // gate message is still an item but gives no node to the facts.
    const auto run =
        run_issue_list(faulty(R"( file="maps/map.i3d")",
                              "<physicsPropertyTest>node 'fence' (-1|4|2) has invalid physics</physicsPropertyTest>"
                              "<physicsPropertyTest>node 'gate' (-1|x) has invalid physics</physicsPropertyTest>"
                              "<lightwarning>Node 'lamp01' has a clip distance of 2000</lightwarning>"
                              "<editorWarning>node 'rock' has a clip distance of 5000</editorWarning>"
                              "<physicsPropertyTest>collision with 9000 triangles</physicsPropertyTest>"));
    EXPECT_EQ(run.facts.invalid_physics, (std::vector<InvalidPhysicsNode>{{"maps/map.i3d", {-1, 4, 2}, "fence"}}));
    // The flag is true for the node from a lightwarning and false for the one from an
    // editorWarning.
    EXPECT_EQ(run.facts.clip_distances,
              (std::vector<ClipDistanceNode>{{"maps/map.i3d", "lamp01", true}, {"maps/map.i3d", "rock", false}}));
    // No node name is needed here: the whole message is stored beside the i3d.
    EXPECT_EQ(run.facts.collision_issues, (std::vector<FilePair>{{"maps/map.i3d", "collision with 9000 triangles"}}));
    // The five messages carry four codes: invalid physics, light clip, clip distance and collision
    // triangles.
    ASSERT_EQ(run.findings.size(), 4u);
    EXPECT_EQ(run.findings[0].total, 2u);  // both invalid physics messages are items
}

TEST(FaultyI3ds, UnknownI3dsStillGiveItemsButNoPaths) {
    // This message is used with and without a known i3d. Only a.i3d can be stored with it, and its
    // repeated message gives one entry.
    const std::string custommap =
        R"(<editorWarning>material "m" custommap "wear" is not referenced in variation "v"</editorWarning>)";
    // "Editor error" is no i3d path and the second section has no file at all, so neither can name
    // the file of a message.
    const auto run = run_issue_list(
        faulty(R"( file="Editor error")",
               "<editorWarning>WarningPPT: Found non-binary indexed triangle mesh: maps/rock.i3d</editorWarning>"
               "<editorError>Error: crash</editorError>" +
                   custommap) +
        faulty("",
               "<editorWarning>WarningPPT:WarningPPT: Found non-binary indexed triangle mesh: "
               "maps/b.i3d</editorWarning>") +
        faulty(R"( file="a.i3d")", custommap + custommap));
    // Items from separate sections join in one finding. The file stays empty, and a WarningPPT:
    // prefix is removed even when it is doubled.
    EXPECT_EQ(run.findings.at(0).kind, "inlineShapes");
    EXPECT_EQ(run.findings[0].items.at(0),
              (TestGroupItem{"", "Found non-binary indexed triangle mesh: maps/rock.i3d"}));
    EXPECT_EQ(run.findings[0].items.at(1).text, "Found non-binary indexed triangle mesh: maps/b.i3d");
    // The paths come from the end of the mesh messages, since the sections give none. The crash
    // has no path to offer, so the editor error list stays empty.
    EXPECT_EQ(run.facts.resave_i3ds, (std::vector<std::string>{"maps/rock.i3d", "maps/b.i3d"}));
    EXPECT_TRUE(run.facts.editor_error_i3ds.empty());
    EXPECT_EQ(run.facts.unused_custommaps, (std::vector<UnusedCustommap>{{"a.i3d", "m", "wear", "v"}}));
}

}  // namespace
}  // namespace vrn
