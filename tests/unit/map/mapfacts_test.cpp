/*
 * Checks what is read from a map's map.xml and modDesc.xml: where each config lies, which
 * documents may be edited and which objects the default lists place. The tests write a small mod
 * folder, and at times a game folder beside it, then compare the results with literal values.
 * Copying a game config into the map is followed from plan to write to rollback, with file
 * operations made to fail on purpose. The backup has to be begun before a copy, because it is what
 * undoes the files written under it.
 */
#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A minimal map in a temporary folder. The game folder starts unset, so a test that wants files of
// the game to be found must set env.game_dir itself.
struct FactsMap {
    TempDir tmp;
    MapFiles files;
    GameEnv env;
    FactsMap() {
        files.mod_dir = tmp / "map";
        files.map_xml = tmp / "map/maps/map.xml";
        files.map_i3d = tmp / "map/maps/map.i3d";
        files.map_xml_inside = files.map_i3d_inside = true;
        tmp.write("map/modDesc.xml", "<modDesc/>");
    }
    void map_xml(std::string_view text) { tmp.write("map/maps/map.xml", text); }
    // Writes the text to disk and parses the same text, so the file and the document passed on
    // agree. Each call replaces map.xml. The text must be well formed, as the root is read even
    // after a failed expectation.
    ConfigFileRef locate(std::string_view text, std::string_view key) {
        map_xml(text);
        auto doc = parse_xml(text, "map.xml");
        EXPECT_TRUE(doc);
        return locate_map_config(files, env, text, doc->root(), key);
    }
};

}  // namespace

TEST(MapConfig, LocatesConfigByKind) {
    FactsMap m;
    m.tmp.write("map/maps/config/farmlands.xml", "<map/>");
    m.tmp.write("game/data/maps/x.xml", "<x/>");
    const std::string text =
        "<map>\n"
        "  <farmlands filename=\" maps/config/farmlands.xml \"/>\n"
        "  <animals><names/><food/></animals>\n"
        "  <fillTypes filename=\"$data/maps/x.xml\"/>\n"
        "  <weed filename=\"   \"><weedType/></weed>\n"
        "  <bales filename=\"$moddir$OtherMod/x.xml\"/>\n"
        "  <stones filename=\"maps/none.xml\"/>\n"
        "</map>\n";
    // The spaces around the filename are dropped before the file is looked up in the mod folder.
    // The 2 is the line of <farmlands> in map.xml.
    ConfigFileRef farmlands = m.locate(text, "farmlands");
    EXPECT_EQ(farmlands, (ConfigFileRef{"farmlands", "maps/config/farmlands.xml", "map", "maps/config/farmlands.xml", 1,
                                        2, false}));
    // <names> and <food> alone do not count as animals written inline, but the line of the element
    // is still reported.
    EXPECT_EQ(m.locate(text, "animals").kind, "none");
    EXPECT_EQ(m.locate(text, "animals").map_line, 3u);
    // A filename of blanks counts as no filename. The <weedType> child then makes map.xml itself
    // the place of the config, with both line numbers at 5.
    EXPECT_EQ(m.locate(text, "weed"), (ConfigFileRef{"weed", "", "mapxml", "maps/map.xml", 5, 5, false}));
    EXPECT_EQ(m.locate(text, "bales").kind, "mod");
    EXPECT_EQ(m.locate(text, "stones").kind, "missing");
    EXPECT_EQ(m.locate(text, "npcs"),
              (ConfigFileRef{"npcs", "", "none", std::nullopt, std::nullopt, std::nullopt, false}));
    // Without a game folder a $data reference cannot be looked up and is reported as "packed";
    // once the folder is set, the same text gives "game" and can be copied.
    EXPECT_EQ(m.locate(text, "fillTypes").kind, "packed");
    m.env.game_dir = m.tmp / "game";
    EXPECT_EQ(m.locate(text, "fillTypes").kind, "game");
    EXPECT_TRUE(m.locate(text, "fillTypes").can_copy);
    // The second file keeps data/maps in place and filled, so the change to "missing" comes from
    // x.xml alone.
    m.tmp.write("game/data/maps/y.xml", "");
    fs::remove(m.tmp / "game/data/maps/x.xml");
    EXPECT_EQ(m.locate(text, "fillTypes").kind, "missing");
    // One more child besides names and food makes the animals inline.
    EXPECT_EQ(m.locate("<map><animals><names/><food/><type/></animals></map>", "animals").kind, "mapxml");
}

// Counting starts at 2 and goes on to the first free name: a.xml and a_2.xml are taken, which
// gives a_3.xml. A name without an extension gets .xml when it is numbered, and a free name is
// returned unchanged.
TEST(MapConfig, UnusedFilePathCountsUp) {
    TempDir tmp;
    tmp.write("a.xml", "");
    tmp.write("a_2.xml", "");
    tmp.write("readme", "");
    EXPECT_EQ(unused_file_path(tmp.path(), "a.xml"), tmp / "a_3.xml");
    EXPECT_EQ(unused_file_path(tmp.path(), "readme"), tmp / "readme_2.xml");
    EXPECT_EQ(unused_file_path(tmp.path(), "b.xml"), tmp / "b.xml");
}

TEST(MapConfig, CopyIntoMapWritesAFreeNameAndPointsMapXmlAtIt) {
    FactsMap m;
    m.env.game_dir = m.tmp / "game";
    m.tmp.write("game/data/maps/fillTypes.xml", "<fillTypes/>");
    // A file of the same name is already in the map, so the copy has to take another name instead
    // of overwriting it.
    m.tmp.write("map/maps/config/fillTypes.xml", "mine");
    // The text starts with a UTF-8 byte order mark, which must survive the edit along with the
    // spacing and the other elements.
    m.map_xml(
        "\xEF\xBB\xBF<map>\n  <fillTypes filename=\"$data/maps/fillTypes.xml\"/>\n  <fields filename=\"maps/f.xml\"/>\n</map>\n");
    auto backup = begin_backup(m.tmp / "backups", m.files.mod_dir, "Copy");
    ASSERT_TRUE(backup);
    // Three refusals, each with its own message: a key that cannot be copied, an element that
    // map.xml lacks, and a reference that is already within the map. None of them may use up the
    // name fillTypes_2.xml.
    EXPECT_EQ(copy_config_into_map(m.files, m.env, *backup, "foo").error().message(),
              "<foo> cannot be copied into the map here.");
    EXPECT_EQ(copy_config_into_map(m.files, m.env, *backup, "npcs").error().message(), "map.xml has no <npcs>.");
    EXPECT_EQ(copy_config_into_map(m.files, m.env, *backup, "fields").error().message(),
              "maps/f.xml is already a file of the map.");
    auto copied = copy_config_into_map(m.files, m.env, *backup, "fillTypes");
    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_EQ(*copied, "maps/config/fillTypes_2.xml");
    EXPECT_EQ(m.tmp.read("map/maps/config/fillTypes_2.xml"), "<fillTypes/>");
    EXPECT_EQ(
        m.tmp.read("map/maps/map.xml"),
        "\xEF\xBB\xBF<map>\n  <fillTypes filename=\"maps/config/fillTypes_2.xml\"/>\n  <fields filename=\"maps/f.xml\"/>\n</map>\n");
    // The rollback consumes the backup. It deletes the file that the copy created and puts back
    // the former map.xml.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_FALSE(fs::exists(m.tmp / "map/maps/config/fillTypes_2.xml"));
    EXPECT_NE(m.tmp.read("map/maps/map.xml").find("$data/maps/fillTypes.xml"), std::string::npos);
}

// Covers a copy that fails halfway: the new file is written, the change to map.xml is not, and the
// backup has to bring the map back to its first state.
TEST(MapConfig, CopyIsPlannedWholeAndAFailedMapXmlWriteTakesTheCopyBack) {
    FactsMap m;
    m.env.game_dir = m.tmp / "game";
    m.tmp.write("game/data/maps/fillTypes.xml", "<fillTypes/>");
    const std::string map_xml = "<map>\n  <fillTypes filename=\"$data/maps/fillTypes.xml\"/>\n</map>\n";
    m.map_xml(map_xml);

    {
        // Every operation that would change the disk fails.
        test::FailingFileOps refusing(test::FileOpFault{});
        // The plan must succeed although no write can, which shows that it holds the new bytes and
        // the new map.xml text in memory.
        auto plan = plan_config_copy(m.files, m.env, "fillTypes");
        ASSERT_TRUE(plan) << plan.error().message();
        // There is no maps/config folder in this map, so the copy goes next to map.xml.
        EXPECT_EQ(plan->reference, "maps/fillTypes.xml");
        EXPECT_EQ(plan->map_xml_text, "<map>\n  <fillTypes filename=\"maps/fillTypes.xml\"/>\n</map>\n");
        // The copied file comes before map.xml. Stopping between the two then leaves an unused
        // file, and not a reference to a file that does not exist.
        ASSERT_EQ(plan->writes.size(), 2u);
        EXPECT_EQ(plan->writes[0].bytes, "<fillTypes/>");
        EXPECT_EQ(plan->writes[1].path, m.files.map_xml);
    }
    EXPECT_FALSE(fs::exists(m.tmp / "map/maps/fillTypes.xml"));

    auto backup = begin_backup(m.tmp / "backups", m.files.mod_dir, "Copy");
    ASSERT_TRUE(backup);
    {
        // Just the write of map.xml fails, so the copy before it still goes through.
        test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::WriteFile, m.files.map_xml)});
        ASSERT_FALSE(copy_config_into_map(m.files, m.env, *backup, "fillTypes"));
    }
    // The failed call leaves its first file in place; removing it is the work of the rollback.
    EXPECT_TRUE(fs::exists(m.tmp / "map/maps/fillTypes.xml"));
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_FALSE(fs::exists(m.tmp / "map/maps/fillTypes.xml"));
    EXPECT_EQ(m.tmp.read("map/maps/map.xml"), map_xml);
}

TEST(DefaultLists, EntriesAreNamedAndNumbered) {
    // The XML comment before the first element must not take a number. The farm ids test the
    // parsing: " 3 " is trimmed to 3, while "-1" gives no farm.
    const std::string text =
        "<placeables><!-- c --><placeable filename=\"data/placeables/silo/silo.xml\" farmId=\" 3 \" isPreplaced=\"true\"/>"
        "<vehicle uniqueId=\"v1\" farmId=\"-1\" position=\"1 2 3\"/></placeables>";
    auto entries = read_map_placeables(text, "list.xml");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // The name "silo" comes from the file name without its extension; the vehicle below has no
    // filename and goes by its uniqueId.
    EXPECT_EQ((*entries)[0].entry,
              (PlacedPlaceable{0, "placeable", 3u, "silo", "data/placeables/silo/silo.xml", "", "", true}));
    EXPECT_EQ((*entries)[1].entry, (PlacedPlaceable{1, "vehicle", std::nullopt, "v1", "", "v1", "1 2 3", false}));
    // The offsets count bytes in the source text and the end lies just past the element, so end
    // minus start cuts out exactly its text.
    EXPECT_EQ(text.substr((*entries)[1].start, (*entries)[1].end - (*entries)[1].start),
              "<vehicle uniqueId=\"v1\" farmId=\"-1\" position=\"1 2 3\"/>");
    EXPECT_EQ(read_map_placeables("<a>", "list.xml").error().kind, CoreError::Kind::Xml);

    FactsMap m;
    m.tmp.write("map/maps/placeables.xml", text);
    m.tmp.write("map/maps/broken.xml", "<a>");
    fs::create_directories(m.tmp / "map/maps/folder.xml");
    // Four states in one call: a readable list, a broken one, a folder in the place of a file, and
    // nothing at all. A bad list must not keep the others from being returned, in the order given.
    const auto lists = list_default_xml_entries({{"placeables", m.tmp / "map/maps/placeables.xml"},
                                                 {"vehicles", m.tmp / "map/maps/broken.xml"},
                                                 {"items", m.tmp / "map/maps/folder.xml"},
                                                 {"handTools", m.tmp / "map/maps/gone.xml"}},
                                                m.files);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0].path, "maps/placeables.xml");
    EXPECT_EQ(lists[0].entries.size(), 2u);
    // A file that fails to parse still exists, and its error names the path within the map. The
    // missing file further down is no error.
    EXPECT_TRUE(lists[1].exists);
    EXPECT_TRUE(lists[1].error.has_value());
    EXPECT_NE(lists[1].error->find("maps/broken.xml"), std::string::npos);
    EXPECT_FALSE(lists[2].exists);
    EXPECT_FALSE(lists[3].exists);
    EXPECT_FALSE(lists[3].error);
}

// One map.xml brings together the ways a document can be named: in a file of the map, inline, in
// the game's data, outside the mod folder, or not at all. Callers may write to the path they get,
// so a path is given just for files of the map.
TEST(MapDocuments, SourcesFollowTheTable) {
    FactsMap m;
    m.tmp.write("map/maps/config/farmlands.xml", "<map/>");
    m.tmp.write("map/maps/fruits.xml", "<map/>");
    m.tmp.write("map/maps/heights.xml", "<map/>");
    m.tmp.write("map/maps/food.xml", "<food/>");
    m.tmp.write("outside.xml", "<map/>");
    m.tmp.write("map/modDesc.xml", "<modDesc><densityMapHeightTypes filename=\"maps\\heights.xml\"/></modDesc>");
    m.map_xml(
        "<map>\n"
        "  <fruitTypes/>\n"
        "  <fruitTypes filename=\"maps\\fruits.xml\"/>\n"
        "  <fillTypes filename=\"maps/gone.xml\"/>\n"
        "  <densityMapHeightTypes filename=\"$data/maps/maps_densityMapHeightTypes.xml\"/>\n"
        "  <bales/>\n"
        "  <missions filename=\"maps/fruits.xml\"/>\n"
        "  <sprayTypes filename=\"../outside.xml\"/>\n"
        "  <foliageDamage filename=\"$data/x.xml\"/>\n"
        "  <treeTypes><treeType/></treeTypes>\n"
        "  <farmlands filename=\"maps/config/farmlands.xml\"/>\n"
        "  <animals><food filename=\"maps/food.xml\"/></animals>\n"
        "</map>\n");
    auto docs = read_map_docs(m.files);
    ASSERT_TRUE(docs) << docs.error().message();
    const fs::path dir = m.files.mod_dir;
    // The empty first <fruitTypes/> is passed over in favour of the later one with a filename, and
    // its backslash is read as a folder separator.
    EXPECT_EQ(map_doc_path(*docs, DocKind::Fruit), dir / "maps/fruits.xml");
    EXPECT_EQ(map_doc_path(*docs, DocKind::Fill), std::nullopt);
    // map.xml names a file of the game here, so the map's own file named in modDesc.xml is taken.
    EXPECT_EQ(map_doc_path(*docs, DocKind::Height), dir / "maps/heights.xml");
    EXPECT_EQ(map_doc_lookup(*docs, DocKind::Bales).kind, DocSource::Kind::None);
    EXPECT_EQ(map_doc_lookup(*docs, DocKind::Missions).kind, DocSource::Kind::None);  // read by vehicleFilename
    EXPECT_EQ(map_doc_path(*docs, DocKind::Spray), std::nullopt);                     // outside the map: never written
    // The file that does not exist, the game files and the empty elements raise no warning; the
    // reference that leaves the mod folder does.
    ASSERT_EQ(docs->warnings.size(), 1u);
    EXPECT_NE(docs->warnings[0].find("../outside.xml"), std::string::npos);
    // A file of the game has no path to write to, but its reference is kept as it was written.
    EXPECT_EQ(map_doc_lookup(*docs, DocKind::Damage), (DocSource{DocSource::Kind::Game, {}, "$data/x.xml"}));
    // With its <treeType> child the element holds its own data, so the document to edit is map.xml
    // itself.
    EXPECT_EQ(map_doc_path(*docs, DocKind::Trees), m.files.map_xml);
    EXPECT_EQ(map_doc_path(*docs, DocKind::Store), std::nullopt);
    EXPECT_EQ(map_doc_path(*docs, DocKind::Map), m.files.map_xml);
    EXPECT_EQ(map_doc_path(*docs, DocKind::Desc), dir / "modDesc.xml");
    // The config folder follows the farmlands file, which exists in maps/config.
    EXPECT_EQ(docs->config_dir, dir / "maps/config");
    EXPECT_EQ(docs->animal_food, dir / "maps/food.xml");

    // Without another element that has a filename, an empty <fruitTypes/> makes map.xml the fruit
    // document, whereas an empty <treeTypes/> gives no document.
    m.map_xml("<map><fruitTypes/><treeTypes/><farmlands filename=\"maps/none.xml\"/></map>");
    docs = read_map_docs(m.files);
    ASSERT_TRUE(docs);
    EXPECT_EQ(map_doc_path(*docs, DocKind::Fruit), m.files.map_xml);
    EXPECT_EQ(map_doc_path(*docs, DocKind::Trees), std::nullopt);
    EXPECT_EQ(docs->config_dir, dir / "maps");
    m.map_xml("<map>");
    EXPECT_EQ(read_map_docs(m.files).error().kind, CoreError::Kind::Xml);
}

// The game finds the descriptor whatever its letter case; so do the map's documents.
TEST(MapDocuments, ADescriptorInAnotherLetterCaseIsTheOneRead) {
    FactsMap m;
    // Removed first because on a file system that ignores case the write below would otherwise
    // reuse the old file and keep its spelling.
    fs::remove(m.tmp / "map/modDesc.xml");
    m.tmp.write("map/ModDesc.xml", "<modDesc><densityMapHeightTypes filename=\"maps/heights.xml\"/></modDesc>");
    m.tmp.write("map/maps/heights.xml", "<map/>");
    m.map_xml("<map/>");
    auto docs = read_map_docs(m.files);
    ASSERT_TRUE(docs) << docs.error().message();
    // The path carries the spelling found on disk, so a later write reaches the same file and does
    // not create a second descriptor.
    EXPECT_EQ(map_doc_path(*docs, DocKind::Desc), m.files.mod_dir / "ModDesc.xml");
    EXPECT_EQ(map_doc_path(*docs, DocKind::Height), m.files.mod_dir / "maps/heights.xml");
}
