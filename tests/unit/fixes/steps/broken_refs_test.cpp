#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/broken_refs.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_map.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

constexpr std::string_view kBrokenXml =
    "<broken>\n"
    "    <typo file=\"textures/gras.dds\"/>\n"
    "    <game file=\"shared/wood.dds\"/>\n"
    "    <none file=\"nothing/zzz.dds\"/>\n"
    "</broken>\n";

// maps/map.xml's textures/missing.dds, which a file of that name in another folder answers, and a
// holder with a typing slip, a game file and a reference nothing answers.
struct FileFix2BrokenRefsTest : ::testing::Test {
    test::FixAuditMap map;

    FileFix2BrokenRefsTest() {
        map.dir.write("game/data/shared/wood.dds", "wood");
        map.write("other/Missing.dds", "found");
        map.write("maps/broken.xml", kBrokenXml);
        map.load("maps/broken.xml");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST(FileFix2RelativeReferenceTest, ClimbsOnlyAsFarAsTheFoldersDiffer) {
    const std::vector<std::pair<std::pair<std::string_view, std::string_view>, std::string_view>> cases{
        {{"maps", "maps/t/a.dds"}, "t/a.dds"},
        {{"maps", "textures/a.dds"}, "../textures/a.dds"},
        {{"", "textures/a.dds"}, "textures/a.dds"},
        {{"ma", "maps/a.dds"}, "../maps/a.dds"},
        {{"a/b", "a/d.dds"}, "../d.dds"}};
    for (const auto& [paths, expected] : cases)
        EXPECT_EQ(relative_reference(paths.first, paths.second), expected) << paths.first;
}

TEST_F(FileFix2BrokenRefsTest, EachBrokenReferenceIsPointedAtTheOneFileMeantOrNoted) {
    const FixAudit a = audit();
    const BrokenRefsPlan plan = fix_broken_refs(a, {});
    EXPECT_EQ(plan.step.id, "broken_refs");
    EXPECT_EQ(notes_of(plan.step.items), (Notes{{"maps/broken.xml", "textures/gras.dds → textures/grass.dds"},
                                                {"maps/broken.xml", "shared/wood.dds → $data/shared/wood.dds"},
                                                {"maps/map.xml", "textures/missing.dds → ../other/Missing.dds"}}));
    EXPECT_EQ(notes_of(plan.step.skipped),
              (Notes{{"maps/broken.xml", "nothing/zzz.dds: no file of the map or the game is clearly meant"}}));
    EXPECT_EQ(fix_broken_refs(a, {find_audit_file(a, "maps/map.xml").value()}).step.items.size(), 2u);

    auto backup = begin_backup(map.dir / "backups", map.map_dir, "fixes");
    ASSERT_TRUE(backup);
    const auto done = apply_broken_refs(a, *backup, plan.edits);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->summary, "3 references repaired");
    EXPECT_EQ(map.read("maps/broken.xml"),
              "<broken>\n"
              "    <typo file=\"textures/grass.dds\"/>\n"
              "    <game file=\"$data/shared/wood.dds\"/>\n"
              "    <none file=\"nothing/zzz.dds\"/>\n"
              "</broken>\n");
    EXPECT_NE(map.read("maps/map.xml").find("<gone file=\"../other/Missing.dds\"/>"), std::string::npos);
}

// A list file names the same file once per entry, as the game's own lists do.
TEST(FileFix2BrokenRefsListTest, AFileNamedByManyEntriesIsNotedOnceAndEditedEverywhere) {
    test::FixAuditMap map;
    map.write("other/spade.xml", "<handTool/>");
    map.write("maps/config/handTools.xml",
              "<handTools>\n"
              "    <handTool filename=\"data/handTools/tool0/tool.xml\" uniqueId=\"handTool0\"/>\n"
              "    <handTool filename=\"tools/spade.xml\" uniqueId=\"handTool1\"/>\n"
              "    <handTool filename=\"data/handTools/tool0/tool.xml\" uniqueId=\"handTool2\"/>\n"
              "    <handTool filename=\"tools/spade.xml\" uniqueId=\"handTool3\"/>\n"
              "</handTools>\n");
    map.load("maps/config/handTools.xml");
    const FixAudit a = map.audit();
    const BrokenRefsPlan plan = fix_broken_refs(a, {});
    Notes skipped;
    for (const auto& note : notes_of(plan.step.skipped))
        if (note.first == "maps/config/handTools.xml") skipped.push_back(note);
    EXPECT_EQ(skipped, (Notes{{"maps/config/handTools.xml",
                               "data/handTools/tool0/tool.xml: no file of the map or the game is clearly meant"}}));
    Notes items;
    for (const auto& note : notes_of(plan.step.items))
        if (note.first == "maps/config/handTools.xml") items.push_back(note);
    EXPECT_EQ(items, (Notes{{"maps/config/handTools.xml", "tools/spade.xml → other/spade.xml"}}));

    auto backup = begin_backup(map.dir / "backups", map.map_dir, "fixes");
    ASSERT_TRUE(backup);
    ASSERT_TRUE(apply_broken_refs(a, *backup, plan.edits));
    const std::string text = map.read("maps/config/handTools.xml");
    EXPECT_EQ(text.find("\"tools/spade.xml\""), std::string::npos);
    EXPECT_NE(text.find("filename=\"other/spade.xml\" uniqueId=\"handTool3\""), std::string::npos);
}

// A file nothing loads is not the map's to mend: its references stay as they are.
TEST(FileFix2BrokenRefsListTest, AFileNothingLoadsIsLeftAsItIs) {
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "not loaded");
        test::FixAuditMap map;
        map.write("foliage/wheat/wheat.xml", "<foliageType/>");
        map.write("maps/xml/fruitTypes.xml",
                  "<fruitTypes>\n  <fruitType filename=\"maps/foliage/wheat.xml\"/>\n</fruitTypes>\n");
        if (loaded) map.load("maps/xml/fruitTypes.xml");
        const BrokenRefsPlan plan = fix_broken_refs(map.audit(), {});
        Notes items;
        for (const auto& note : notes_of(plan.step.items))
            if (note.first == "maps/xml/fruitTypes.xml") items.push_back(note);
        if (loaded)
            EXPECT_EQ(items, (Notes{{"maps/xml/fruitTypes.xml", "maps/foliage/wheat.xml → foliage/wheat/wheat.xml"}}));
        else
            EXPECT_TRUE(items.empty()) << testing::PrintToString(items);
    }
}

TEST_F(FileFix2BrokenRefsTest, AReferenceThatMovedSinceTheAuditStopsTheRepair) {
    const FixAudit a = audit();
    const BrokenRefsPlan plan = fix_broken_refs(a, {});
    map.write("maps/broken.xml", std::string("<!-- moved -->\n") + std::string(kBrokenXml));
    auto backup = begin_backup(map.dir / "backups", map.map_dir, "fixes");
    ASSERT_TRUE(backup);
    const auto done = apply_broken_refs(a, *backup, plan.edits);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(),
              "maps/broken.xml changed while it was being fixed. Nothing was changed; try again.");
}

// One holder written as real maps write it, the files around it, and what the plan says for it.
struct BrokenRefCase {
    std::string_view name;
    std::string_view holder;
    std::string_view text;
    std::vector<std::string_view> files;  // besides the holder, each holding its own path
    std::string_view note;                // the planned item or, when left alone, the reason
    bool repaired = true;
    bool game_folder = true;  // the game folder (holding data/shaders/x.xml) is known
};

void check_broken_ref_cases(const std::vector<BrokenRefCase>& cases) {
    for (const BrokenRefCase& c : cases) {
        test::FixAuditMap map;
        map.dir.write("game/data/shaders/x.xml", "<shader/>");
        if (!c.game_folder) map.env.game_dir.reset();
        map.write(c.holder, c.text);
        map.load(c.holder);
        for (std::string_view file : c.files) map.write(file, file);
        const BrokenRefsPlan plan = fix_broken_refs(map.audit(), {});
        Notes of_holder;
        for (const auto& note : notes_of(c.repaired ? plan.step.items : plan.step.skipped))
            if (note.first == c.holder) of_holder.push_back(note);
        EXPECT_EQ(of_holder, (Notes{{std::string(c.holder), std::string(c.note)}})) << c.name;
        if (c.repaired) continue;
        for (const BrokenRefEdit& edit : plan.edits)
            EXPECT_NE(edit.old_text, c.note.substr(0, c.note.find(": "))) << c.name;
    }
}

TEST(FileFix2BrokenRefsFormTest, TheNewTextIsWrittenAsTheGameReadsTheHolder) {
    check_broken_ref_cases({
        {"store picture of a vehicle XML, beside a working i3d reference",
         "xml/tractor.xml",
         "<vehicle>\n  <storeData>\n    <image>store.dds</image>\n  </storeData>\n"
         "  <base>\n    <filename>vehicle/tractor.i3d</filename>\n  </base>\n</vehicle>\n",
         {"vehicle/tractor.i3d", "vehicle/store.dds"},
         "store.dds → vehicle/store.dds",
         true,
         true},
        {"placeable i3d in a folder of its own",
         "maps/placeables/spinnery/spinnery.xml",
         "<placeable>\n  <storeData>\n    <image>maps/placeables/spinnery/store_spinnery.dds</image>\n  </storeData>\n"
         "  <base>\n    <filename>maps/placeables/spinnery.i3d</filename>\n  </base>\n</placeable>\n",
         {"maps/placeables/spinnery/store_spinnery.dds", "maps/placeables/spinnery/spinnery.i3d"},
         "maps/placeables/spinnery.i3d → maps/placeables/spinnery/spinnery.i3d",
         true,
         true},
        {"fruit type beside a working one",
         "maps/config/fruitTypes.xml",
         "<map>\n  <fruitTypes>\n    <fruitType name=\"WHEAT\" filename=\"maps/foliage/wheat/wheat.xml\"/>\n"
         "    <fruitType name=\"CANOLA\" filename=\"foliage/canola/canola.xml\"/>\n  </fruitTypes>\n</map>\n",
         {"maps/foliage/wheat/wheat.xml", "maps/foliage/canola.xml"},
         "foliage/canola/canola.xml → maps/foliage/canola.xml",
         true,
         true},
        {"XML without working references",
         "maps/config/fruitTypes.xml",
         "<map>\n  <fruitType name=\"CANOLA\" filename=\"foliage/canola/canola.xml\"/>\n</map>\n",
         {"maps/foliage/canola.xml"},
         "foliage/canola/canola.xml → maps/foliage/canola.xml",
         true,
         true},
        {"i3d texture, read from the i3d's folder",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\">\n  <Files>\n    <File fileId=\"1\" filename=\"textures/shed_diffuse.dds\"/>\n"
         "  </Files>\n</i3D>\n",
         {"placeables/textures/shed_diffuse.dds"},
         "textures/shed_diffuse.dds → ../textures/shed_diffuse.dds",
         true,
         true},
        {"i3d naming another shapes file while its own lies beside it",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\" externalShapesFile=\"shed_old.i3d.shapes\">\n</i3D>\n",
         {"placeables/shed/shed.i3d.shapes"},
         "shed_old.i3d.shapes → shed.i3d.shapes",
         true,
         true},
        {"absolute install path, the game has the file",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\">\n  <Files>\n    <File fileId=\"1\" "
         "filename=\"C:/Program Files (x86)/Farming Simulator 2025/data/shaders/x.xml\"/>\n  </Files>\n</i3D>\n",
         {"shaders/x.xml"},
         "C:/Program Files (x86)/Farming Simulator 2025/data/shaders/x.xml → $data/shaders/x.xml",
         true,
         true},
        {"absolute install path with backslashes, no game folder known",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\">\n  <Files>\n    <File fileId=\"1\" "
         "filename=\"D:\\Games\\Farming Simulator 25\\data\\shaders\\y.xml\"/>\n  </Files>\n</i3D>\n",
         {"placeables/shed/y.xml"},
         "D:\\Games\\Farming Simulator 25\\data\\shaders\\y.xml → $data/shaders/y.xml",
         true,
         false},
    });
}

TEST(FileFix2BrokenRefsFormTest, ARepairThatIsNotSureIsLeftAloneWithItsReason) {
    check_broken_ref_cases({
        {"another i3d's shapes file of that name",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\" externalShapesFile=\"shed.i3d.shapes\">\n</i3D>\n",
         {"placeables/old/shed.i3d", "placeables/old/shed.i3d.shapes"},
         "shed.i3d.shapes: a shapes file belongs to the i3d it was exported with, and "
         "placeables/old/shed.i3d.shapes is another i3d's",
         false,
         true},
        {"another i3d's shapes file a typing slip away",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\" externalShapesFile=\"shed.i3d.shapes\">\n</i3D>\n",
         {"placeables/shed/shed2.i3d", "placeables/shed/shed2.i3d.shapes"},
         "shed.i3d.shapes: no file of the map or the game is clearly meant",
         false,
         true},
        {"absolute install path the game does not have",
         "placeables/shed/shed.i3d",
         "<i3D name=\"shed\">\n  <Files>\n    <File fileId=\"1\" "
         "filename=\"C:/Program Files (x86)/Farming Simulator 2025/data/shaders/z.xml\"/>\n  </Files>\n</i3D>\n",
         {"shaders/z.xml"},
         "C:/Program Files (x86)/Farming Simulator 2025/data/shaders/z.xml: the game folder has no data/shaders/z.xml",
         false,
         true},
        {"several map files of that name",
         "maps/config/fruitTypes.xml",
         "<map>\n  <fruitType name=\"CANOLA\" filename=\"foliage/canola/canola.xml\"/>\n</map>\n",
         {"maps/foliage/canola.xml", "maps/old/canola.xml"},
         "foliage/canola/canola.xml: the map has 2 files of that name, so which one is meant is not clear",
         false,
         true},
    });
}

}  // namespace
}  // namespace vrn
