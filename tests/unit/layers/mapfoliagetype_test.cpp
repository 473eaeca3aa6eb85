/*
 * Adds foliage types to one layer of a model map on disk and compares the resulting i3d and
 * map.xml as text. Each test builds a TypeMap, may replace some of its files, and calls add(),
 * which wraps the change in a backup and finishes it only on success. The tests then read the
 * files again to see what was written, what was left alone and, after a failure, that the earlier
 * content is back. Messages are compared too, as they are how a caller learns the new index and
 * file id.
 */
#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/layers/foliagetype.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/hostpaths.hpp"
#include "support/maps/model_map.hpp"
#include "support/system/tempdir.hpp"
#include "unit/layers/failing_writes.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct TypeMap {
    // Members are set up in the order they are declared, so the temporary folder has to come
    // before dir, which is built from it.
    TempDir tmp;
    fs::path dir = tmp / "map";
    MapFiles files;
    TypeMap() {
        test::write_model_map(dir);
        files = test::model_map_files(dir);
    }
    std::string i3d() { return tmp.read("map/maps/map.i3d"); }
    std::string map_xml() { return tmp.read("map/maps/map.xml"); }
    Result<std::string> add(std::string_view name, std::string_view xml, bool register_fruit = false) {
        // The backups lie beside the map folder, not in it, so they never become part of the map
        // being changed.
        auto backup = begin_backup(tmp / "backups", dir, "Add");
        if (!backup) return fail(backup.error());
        auto note = add_foliage_type_to_layer(files, *backup, "5", name, xml, register_fruit);
        // Only a successful change finishes its backup. On an error the backup is dropped when
        // this function returns.
        if (note) (void)finish_backup(std::move(*backup));
        return note;
    }
};

// A success comes back as marked text, so a case that should have been refused shows in the failed
// comparison what was added.
std::string error_text(const Result<std::string>& r) { return r ? "(added: " + *r + ")" : r.error().message(); }

}  // namespace

TEST(AddFoliageType, AppendsTheTypeAndAFileEntryInTheLiveLayer) {
    TypeMap m;
    auto note = m.add("  oat ", "foliage\\oat\\oat.xml");
    ASSERT_TRUE(note) << note.error().message();
    // The blanks around the name are gone. The layer has wheat and barley, so the new type is
    // number 3, and 13 follows the file id 12.
    EXPECT_EQ(*note, "Added oat as type index 3 (fileId 13).");
    const std::string i3d = m.i3d();
    // The new entry goes last in its section with the indentation of its neighbours, and the
    // backslashes have become slashes.
    EXPECT_NE(i3d.find("    <File fileId=\"12\" filename=\"foliage/wheat/wheat.xml\"/>\n"
                       "    <File fileId=\"13\" filename=\"foliage/oat/oat.xml\"/>\n  </Files>"),
              std::string::npos);
    EXPECT_NE(i3d.find("          <FoliageType name=\"barley\" foliageXmlId=\"12\"/>\n"
                       "          <FoliageType name=\"oat\" foliageXmlId=\"13\"/>\n"
                       "        </FoliageMultiLayer>"),
              std::string::npos);
    // The commented-out copy of the layer stands before the live one and is left alone.
    EXPECT_NE(
        i3d.find(
            "<!-- <FoliageMultiLayer densityMapId=\"5\" numChannels=\"10\" numTypeIndexChannels=\"5\"></FoliageMultiLayer> -->"),
        std::string::npos);
    // A definition the i3d already lists reuses its id.
    ASSERT_TRUE(m.add("rye", "foliage/wheat/wheat.xml"));
    EXPECT_NE(m.i3d().find("<FoliageType name=\"rye\" foliageXmlId=\"12\"/>"), std::string::npos);
    // Two types may share a definition: rye takes id 12 from wheat.xml, and no further file entry
    // appears.
    EXPECT_EQ(m.i3d().find("fileId=\"14\""), std::string::npos);
}

// Map makers write paths from the mod's root in their XML files ("maps/foliage/..."): the field
// takes that form too, and the i3d gets the file relative to itself, as the game resolves it.
TEST(AddFoliageType, TakesAPathFromTheModsRootAndWritesItRelativeToTheI3d) {
    for (const char* given : {"maps/foliage/oat/oat.xml", "maps\\foliage\\oat\\oat.xml"}) {
        TypeMap m;
        auto note = m.add("oat", given);
        ASSERT_TRUE(note) << given << ": " << note.error().message();
        EXPECT_NE(m.i3d().find("<File fileId=\"13\" filename=\"foliage/oat/oat.xml\"/>"), std::string::npos) << given;
        // The form from the mod's root must not be left anywhere in the i3d, as it would be
        // resolved from the i3d's own folder.
        EXPECT_EQ(m.i3d().find("maps/foliage/oat"), std::string::npos) << given;
    }
}

TEST(AddFoliageType, KeepsLineEndingsAndTheByteOrderMark) {
    TypeMap m;
    // The three bytes are the UTF-8 byte order mark. They have to stay first in the file, and the
    // inserted lines must end in CR LF like the rest.
    m.tmp.write("map/maps/map.i3d", "\xEF\xBB\xBF" + test::model_i3d("\r\n"));
    ASSERT_TRUE(m.add("oat", "foliage/oat/oat.xml"));
    const std::string i3d = m.i3d();
    EXPECT_TRUE(i3d.starts_with("\xEF\xBB\xBF<?xml"));
    EXPECT_NE(i3d.find("\r\n    <File fileId=\"13\" filename=\"foliage/oat/oat.xml\"/>\r\n"), std::string::npos);
    EXPECT_NE(i3d.find("          <FoliageType name=\"oat\" foliageXmlId=\"13\"/>\r\n"), std::string::npos);
}

TEST(AddFoliageType, RefusesBeforeWritingAnything) {
    TypeMap m;
    struct Case {
        const char* name;
        const char* xml;
        const char* error;
    } cases[] = {
        {"2cotton", "foliage/oat/oat.xml",
         "The foliage type name must be letters, digits or underscores and not start with a digit."},
        {"my-crop", "foliage/oat/oat.xml",
         "The foliage type name must be letters, digits or underscores and not start with a digit."},
        {"", "foliage/oat/oat.xml",
         "The foliage type name must be letters, digits or underscores and not start with a digit."},
        {"oat", "foliage/grass.txt", "The foliage definition must be an .xml file path."},
        {"oat", "foliage/\"x.xml", "The foliage definition must be an .xml file path."},
        {"Wheat", "foliage/oat/oat.xml", "The layer already has a foliage type named Wheat."},
    };
    // One copy taken before all the refusals is enough: if any of them wrote to the i3d, the
    // comparison after them fails.
    const std::string before = m.i3d();
    for (const Case& c : cases) EXPECT_EQ(error_text(m.add(c.name, c.xml)), c.error) << c.name << " " << c.xml;
    // The message holds a full path, so both sides are brought to forward slashes to compare alike
    // on every platform.
    EXPECT_EQ(test::slashed_text(error_text(m.add("oat", "foliage/none/none.xml"))),
              "Foliage XML not found: " + test::slashed(m.dir / "maps/foliage/none/none.xml") +
                  ". Add the file to the map first.");
    EXPECT_EQ(m.i3d(), before);
    // A "$data/" definition cannot be looked for without a game folder, so it is taken.
    EXPECT_TRUE(m.add("MyCrop_2", "$data/foliage/x.xml"));

    TypeMap n;
    // The only file entry stands in a comment, outside any section, and must not be taken for a
    // place to add to.
    n.tmp.write("map/maps/map.i3d",
                "<i3D><Scene><FoliageMultiLayer densityMapId=\"5\" numChannels=\"10\" numTypeIndexChannels=\"5\">"
                "</FoliageMultiLayer></Scene><!-- <File fileId=\"5\" filename=\"a.png\"/> --></i3D>");
    EXPECT_EQ(error_text(n.add("oat", "foliage/oat/oat.xml")), "The i3d has no <Files> section.");

    TypeMap full;
    std::string i3d = test::model_i3d();
    i3d.replace(i3d.find("numChannels=\"10\" numTypeIndexChannels=\"5\" compressionChannels"), 44,
                "numChannels=\"6\" numTypeIndexChannels=\"1\" compressionChannels");
    full.tmp.write("map/maps/map.i3d", i3d);
    // One channel can tell a single type from none, 2^1 - 1 = 1, while the layer already lists
    // two.
    EXPECT_EQ(error_text(full.add("oat", "foliage/oat/oat.xml")),
              "The layer is full (2 of 1 types). Expand its capacity first.");

    TypeMap mismatch;
    mismatch.tmp.write(
        "map/maps/data/densityMap_fruits.gdm",
        test::make_gdm(test::gdm_layout(2, 5, {5, 10}), [](std::uint32_t, std::uint32_t) { return 0u; }));
    std::string wide = test::model_i3d();
    // The search runs from the end because the commented-out copy of the layer stands first and
    // has the same text. The i3d now claims 12 channels where the density map was made with 10.
    wide.replace(wide.rfind("numChannels=\"10\""), 16, "numChannels=\"12\"");
    mismatch.tmp.write("map/maps/map.i3d", wide);
    EXPECT_EQ(error_text(mismatch.add("oat", "foliage/oat/oat.xml")),
              "Repair this layer before adding foliage types to it.");
    // A refusal leaves no backup behind. The folder may not exist at all, and is_empty would throw
    // on a missing path, so existence is asked first.
    EXPECT_TRUE(!fs::exists(mismatch.tmp / "backups") || fs::is_empty(mismatch.tmp / "backups"));
}

TEST(AddFoliageType, RegistersTheFruitInMapXml) {
    TypeMap m;
    auto note = m.add("oat", "foliage/oat/oat.xml", true);
    ASSERT_TRUE(note) << note.error().message();
    EXPECT_EQ(*note, "Added oat as type index 3 (fileId 13). Registered it in map.xml <fruitTypes>.");
    // The two files name the same definition differently: map.xml from the mod's root, the i3d
    // relative to itself.
    EXPECT_NE(m.map_xml().find("        <fruitType filename=\"maps/foliage/old/old.xml\"/>\n"
                               "        <fruitType filename=\"maps/foliage/oat/oat.xml\"/>\n    </fruitTypes>"),
              std::string::npos);
    // The type is new but its definition is already registered for oat, so the entry is found by
    // file and not by name.
    note = m.add("rye", "foliage/oat/oat.xml", true);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->ends_with(" map.xml already lists it under <fruitTypes>."));

    TypeMap bare;
    bare.tmp.write("map/maps/map.xml",
                   "<map>\n    <filename>maps/map.i3d</filename>\n    <!-- <fruitTypes></fruitTypes> -->\n</map>\n");
    const std::string map_before = bare.map_xml();
    note = bare.add("oat", "foliage/oat/oat.xml", true);
    ASSERT_TRUE(note);
    // A block inside a comment does not count. The type still goes into the i3d, map.xml stays as
    // it was, and the note tells the user what remains to be done.
    EXPECT_TRUE(note->ends_with(" map.xml has no <fruitTypes> block - add the fruit type there by hand."));
    EXPECT_EQ(bare.map_xml(), map_before);
    EXPECT_NE(bare.i3d().find("name=\"oat\""), std::string::npos);
}

TEST(AddFoliageType, AFailedWriteOfTheI3dPutsMapXmlBack) {
    TypeMap m;
    const std::string i3d_before = m.i3d();
    const std::string map_before = m.map_xml();
    Result<std::string> note;
    {
        // map.xml is written first; the change's backup is dropped, and so rolled back, in add().
        test::FailingFileOps second_write_fails(test::failing_map_write(1));
        // The fault lasts until the end of this block, so note is declared outside it to be
        // checked afterwards.
        note = m.add("oat", "foliage/oat/oat.xml", true);
    }
    ASSERT_FALSE(note);
    // The error names the i3d, which shows that the second write failed. Had the first one failed,
    // map.xml would be unchanged without anything having been put back.
    EXPECT_EQ(note.error().text, path_display(m.files.map_i3d));
    EXPECT_EQ(m.i3d(), i3d_before);
    EXPECT_EQ(m.map_xml(), map_before);
}
