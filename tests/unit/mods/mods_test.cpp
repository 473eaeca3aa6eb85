/*
 * Checks how a map's use of other mods is found, counted, removed and declared, first on bare text
 * and then on folders and zips. The text scanners mod_references, read_declared_dependencies and
 * find_list_entries are tested alone. MapFixture then supplies a small map folder and mods folder
 * for the listing, counting and editing calls; the edits take an open Backup, whose manifest
 * records the files they change. The last tests go through the app commands, which look a map up
 * by its library id and leave a backup in the history when something changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/mods.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/mods/mods.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/library.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::LocalAppData;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::vector<std::string> names_of(const std::vector<ModReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.name);
    return out;
}

// A name is what follows $moddir$, with or without a slash between, up to the next slash and
// without .zip, or the value of a modName attribute in double quotes. A row with an empty list has
// something close to a reference that must not count: no name after $moddir$, a blank inside the
// name, single quotes.
TEST(ModReferences, PatternCases) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // The my_modName row turns on what may stand before the word: an underscore or a letter, é
    // included, makes it part of a longer name, while a hyphen does not, so B is found and A and C
    // are not.
    const std::vector<Case> cases = {
        {R"(<i3d file="$moddir$FS25_ModName/x.i3d"/>)", {"FS25_ModName"}},
        {R"(<i3d file="$moddir$/FS25_ModName/x.i3d"/>)", {"FS25_ModName"}},
        {R"(<i3d file="$moddir$FS25_ModName.zip"/>)", {"FS25_ModName"}},
        {R"(<i3d file="$moddir$/.x"/> $moddir$)", {}},
        {R"(<p modName = "FS25_ModName"/>)", {"FS25_ModName"}},
        {R"(<p modName="FS25 ModName"/> <p modName='FS25_X'/>)", {}},
        {R"(<p my_modName="A"/> <p my-modName="B"/> <p émodName="C"/>)", {"B"}},
        {R"(<!-- $moddir$Hidden/x.i3d --><p modName="Shown"/>)", {"Shown"}},
        {"$moddir$A/x $moddir$B-2/y", {"A", "B-2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_of(mod_references(c.text)), c.names) << c.text;

    // Offsets are those of the given text even after a comment was blanked.
    const std::string text = "<!-- x --><p modName=\"A\"/>";
    const auto refs = mod_references(text);
    ASSERT_EQ(refs.size(), 1u);
    // The comment takes 10 characters and "<p " three more, so the offset must be 13. Blanking a
    // comment has to keep its length, or the offset would point to the wrong place.
    EXPECT_EQ(text.substr(refs[0].offset, 7), "modName");
}

// Two of the six elements count: FS25_A and FS25_C, which hold plain text and sit directly in a
// <dependencies> directly under the root. The blank one, the one with a comment inside, the one
// nested in <group> and the one under <extra> are passed over. A second <dependencies> block is
// read like the first.
TEST(ModReferences, DeclaredDependencies) {
    const std::string text =
        "<modDesc>\n"
        "  <dependencies>\n"
        "    <dependency> FS25_A </dependency>\n"
        "    <dependency>   </dependency>\n"
        "    <dependency><!-- c -->FS25_B</dependency>\n"
        "    <group><dependency>FS25_Deep</dependency></group>\n"
        "  </dependencies>\n"
        "  <extra><dependencies><dependency>FS25_Elsewhere</dependency></dependencies></extra>\n"
        "  <dependencies><dependency>FS25_C</dependency></dependencies>\n"
        "</modDesc>";
    const auto deps = read_declared_dependencies(text);
    ASSERT_EQ(deps.size(), 2u);
    EXPECT_EQ(deps[0].name, "FS25_A");
    EXPECT_EQ(text.substr(deps[0].start, deps[0].end - deps[0].start), "<dependency> FS25_A </dependency>");
    EXPECT_EQ(deps[1].name, "FS25_C");
    EXPECT_TRUE(read_declared_dependencies("<modDesc><dependencies>").empty());
}

TEST(ModReferences, ListEntries) {
    const std::string list =
        "<placeables modName=\"FS25_A\">\n"
        "    <placeable filename=\"$moddir$FS25_A/silo.xml\"/>\n"
        "    <placeable filename=\"$data/x.xml\"/>\n"
        "    <placeable filename=\"$moddir$FS25_B/a.xml\"><x modName=\"FS25_A\"/></placeable>\n"
        "</placeables>";
    // The first entry matches by its filename. The third is matched through the modName of its
    // child, although its own filename names FS25_B. The modName on the root belongs to no entry
    // and adds nothing.
    const auto a = find_list_entries(list, {"fs25_a"});
    ASSERT_TRUE(a);
    ASSERT_EQ(a->size(), 2u);
    EXPECT_TRUE(list.substr((*a)[0].start).starts_with("<placeable filename=\"$moddir$FS25_A"));
    // An empty list and no value are different answers: a list without the mod gives the first,
    // while a root such as <map> or broken XML gives the second.
    const auto none = find_list_entries(list, {"fs25_c"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(find_list_entries("<map><x modName=\"FS25_A\"/></map>", {"fs25_a"}));
    EXPECT_FALSE(find_list_entries("<placeables><x", {"fs25_a"}));
}

// A map folder "FS25_Own" with a descriptor, a placeables list, a vehicles list and an i3d.
struct MapFixture {
    TempDir tmp;
    fs::path map = tmp / "FS25_Own";
    fs::path mods = tmp / "mods";

    MapFixture() {
        tmp.write("FS25_Own/modDesc.xml",
                  "<modDesc>\n"
                  "    <dependencies>\n"
                  "        <dependency>FS25_Declared</dependency>\n"
                  "        <dependency>fs25_zipped</dependency>\n"
                  "    </dependencies>\n"
                  "</modDesc>\n");
        // The reference to FS25_Own is the map naming itself, which is no required mod and must be
        // left out of listings and counts.
        tmp.write("FS25_Own/maps/placeables.xml",
                  "<placeables>\n"
                  "    <placeable filename=\"$moddir$FS25_Zipped/a.xml\"/>\n"
                  "    <placeable filename=\"$moddir$FS25_Other/b.xml\"/>\n"
                  "    <placeable filename=\"$moddir$FS25_Own/mine.xml\"/>\n"
                  "</placeables>\n");
        tmp.write("FS25_Own/maps/vehicles.xml",
                  "<vehicles>\n    <vehicle modName=\"fs25_other\" filename=\"v.xml\"/>\n</vehicles>\n");
        tmp.write("FS25_Own/maps/map.i3d", "<i3D><File filename=\"$moddir$FS25_Zipped/t.dds\"/></i3D>");
        tmp.write("FS25_Own/maps/plain.xml", "<x>no references</x>");
        // The content is no archive: a file with the right name and a .zip ending is enough to
        // count as installed. FS25_Other is a folder without modDesc.xml and therefore does not
        // count.
        tmp.write("mods/fs25_zipped.zip", "zip");
        tmp.write("mods/FS25_Other/readme.txt", "no descriptor");
        tmp.write("mods/FS25_Declared/modDesc.xml", "<modDesc/>");
    }
};

TEST(RequiredMods, ListsDeclaredAndReferencedMods) {
    MapFixture f;
    auto mods = list_required_mods(f.map, "fs25_own", {f.mods});
    ASSERT_TRUE(mods) << mods.error().message();
    const Json got = *mods;
    // FS25_Other gathers its two references from two files, one of them spelled fs25_other. The
    // file map.i3d refers to the zipped mod but is no list, so it has 0 entries and is not
    // removable. The comparison is strict on the order of rows and files, and ordered_json makes
    // it strict on the order of keys as well.
    const Json want = Json::parse(R"([
      {"name":"FS25_Declared","declared":true,"references":0,"entries":0,"files":[],"installed":true},
      {"name":"FS25_Other","declared":false,"references":2,"entries":2,"files":[
         {"file":"maps/placeables.xml","references":1,"entries":1,"removable":true},
         {"file":"maps/vehicles.xml","references":1,"entries":1,"removable":true}],"installed":false},
      {"name":"fs25_zipped","declared":true,"references":2,"entries":1,"files":[
         {"file":"maps/map.i3d","references":1,"entries":0,"removable":false},
         {"file":"maps/placeables.xml","references":1,"entries":1,"removable":true}],"installed":true}
    ])");
    EXPECT_EQ(got, want) << got.dump(2);

    // Without mods folders to look in, installed stays unset: unknown is kept apart from false.
    auto unchecked = list_required_mods(f.map, "FS25_Own", {});
    ASSERT_TRUE(unchecked);
    for (const RequiredMod& m : *unchecked) EXPECT_FALSE(m.installed.has_value()) << m.name;

    EXPECT_FALSE(list_required_mods(f.tmp / "nowhere", "x", {}));
}

TEST(RequiredMods, CountUsesDeclaredModsAndGivenFilesOnly) {
    MapFixture f;
    f.tmp.write("FS25_Own/modDesc.xml",
                "<modDesc><dependencies><dependency>FS25_OWN</dependency><dependency>FS25_Declared</dependency>"
                "</dependencies></modDesc>");
    // FS25_OWN is the map itself, and the missing file is skipped, which leaves FS25_Declared and
    // the fs25_other of vehicles.xml: 2. The fixture's placeables.xml is on disk but not passed,
    // else FS25_Zipped would make it 3.
    EXPECT_EQ(count_required_mods(f.map, "FS25_Own", {f.map / "maps/vehicles.xml", f.map / "maps/missing.xml"}), 2u);
    fs::remove(f.map / "modDesc.xml");
    EXPECT_EQ(count_required_mods(f.map, "FS25_Own", {f.map / "maps/placeables.xml"}), 2u);
}

class ModEditTest : public ::testing::Test {
protected:
    MapFixture f;
    fs::path backups = f.tmp / "backups";

    Backup open() {
        auto b = begin_backup(backups, f.map, "test");
        EXPECT_TRUE(b);
        return std::move(*b);
    }
};

TEST_F(ModEditTest, RemoveKeepsEveryOtherByteOfLatin1AndBomFiles) {
    // A Latin-1 list (0xE9 is "é") with CRLF endings and a descriptor with a byte-order mark.
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
        "<placeables>\r\n"
        "    <!-- Caf\xE9 -->\r\n"
        "    <placeable name=\"Caf\xE9\" filename=\"$moddir$FS25_Other/b.xml\"/>\r\n"
        "    <placeable name=\"keep\" filename=\"x.xml\"/><placeable filename=\"$moddir$FS25_Other/c.xml\"/>\r\n"
        "</placeables>\r\n";
    f.tmp.write("FS25_Own/maps/placeables.xml", list);
    f.tmp.write("FS25_Own/modDesc.xml",
                "\xEF\xBB\xBF<modDesc>\n    <dependencies>\n        <dependency>FS25_Other</dependency>\n"
                "    </dependencies>\n    <x>\xC3\xA9</x>\n</modDesc>\n");
    Backup b = open();
    // Names are trimmed, compared without regard to letter case, and empty ones dropped, so this
    // asks for FS25_Other alone. The 3 entries are two in placeables.xml and one in the fixture's
    // vehicles.xml.
    auto r = remove_required_mods(f.map, b, {" fs25_OTHER ", ""});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->dependencies, 1u);
    EXPECT_EQ(r->entries, 3u);
    EXPECT_EQ(r->files, (std::vector<std::string>{"maps/placeables.xml", "maps/vehicles.xml", "modDesc.xml"}));
    EXPECT_TRUE(r->left.empty());
    // An entry alone on its line goes with its indentation and line end; the one sharing a line is
    // cut by itself, so its neighbour stays as it was. The 0xE9 bytes and the CRLF endings would
    // change if the file were written back as UTF-8 or with other line ends.
    EXPECT_EQ(f.tmp.read("FS25_Own/maps/placeables.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
              "<placeables>\r\n"
              "    <!-- Caf\xE9 -->\r\n"
              "    <placeable name=\"keep\" filename=\"x.xml\"/>\r\n"
              "</placeables>\r\n");
    EXPECT_EQ(f.tmp.read("FS25_Own/modDesc.xml"), "\xEF\xBB\xBF<modDesc>\n    <x>\xC3\xA9</x>\n</modDesc>\n");
    EXPECT_EQ(b.manifest.files.size(), 3u);
}

TEST_F(ModEditTest, RemoveReportsWhatItLeaves) {
    // The note attribute is on the root, outside the entries, so cutting the one entry leaves a
    // reference behind. Such leftovers are reported per file in left instead of failing the call.
    f.tmp.write("FS25_Own/maps/placeables.xml",
                "<placeables note=\"$moddir$FS25_Zipped/n.xml\">\n"
                "    <placeable filename=\"$moddir$FS25_Zipped/a.xml\"/>\n"
                "</placeables>\n");
    Backup b = open();
    auto r = remove_required_mods(f.map, b, {"FS25_ZIPPED"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->dependencies, 1u);
    EXPECT_EQ(r->entries, 1u);
    EXPECT_EQ(r->left, (std::vector<std::string>{
                           "maps/map.i3d: 1 reference - not a list of placeables, vehicles, items or store items, "
                           "so it was left alone",
                           "maps/placeables.xml: 1 reference outside the entries that were removed"}));
    // The <dependencies> element still holds FS25_Declared, so it stays.
    EXPECT_NE(f.tmp.read("FS25_Own/modDesc.xml").find("<dependency>FS25_Declared</dependency>"), std::string::npos);
    EXPECT_EQ(f.tmp.read("FS25_Own/maps/map.i3d"), "<i3D><File filename=\"$moddir$FS25_Zipped/t.dds\"/></i3D>");
}

// A mod's store items declared in the map's own descriptor go with its dependency; a reference the
// descriptor keeps elsewhere is named, so the answer never says the mod is gone when it is not.
TEST_F(ModEditTest, RemoveTakesTheDescriptorsStoreEntriesOfTheMod) {
    f.tmp.write(
        "FS25_Own/modDesc.xml",
        "<modDesc>\r\n"
        "    <dependencies>\r\n"
        "        <dependency>FS25_FencelessPastures</dependency>\r\n"
        "    </dependencies>\r\n"
        "    <storeItems>\r\n"
        "        <storeItem xmlFilename=\"$moddir$FS25_FencelessPastures/xml/caprines00.xml\"/>\r\n"
        "        <storeItem xmlFilename=\"placeables/own.xml\"/>\r\n"
        "        <storeItem xmlFilename=\"$moddir$fs25_fencelesspastures/xml/caprines01.xml\"/>"
        "<storeItem xmlFilename=\"placeables/two.xml\"/>\r\n"
        "    </storeItems>\r\n"
        "    <extraSourceFiles><sourceFile filename=\"$moddir$FS25_FencelessPastures/s.lua\"/></extraSourceFiles>\r\n"
        "</modDesc>\r\n");
    auto listed = list_required_mods(f.map, "FS25_Own", {});
    ASSERT_TRUE(listed) << listed.error().message();
    const auto mod = std::find_if(listed->begin(), listed->end(),
                                  [](const RequiredMod& m) { return m.name == "FS25_FencelessPastures"; });
    ASSERT_NE(mod, listed->end());
    EXPECT_EQ(mod->entries, 2u);
    // There are 3 references, 2 of them in store items; the third is the Lua file. The
    // <dependency> itself is not counted as a reference.
    EXPECT_EQ(mod->files, (std::vector<RequiredModFile>{{"modDesc.xml", 3, 2, true}}));

    Backup b = open();
    auto r = remove_required_mods(f.map, b, {"fs25_FENCELESSPASTURES"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->dependencies, 1u);
    EXPECT_EQ(r->entries, 2u);
    EXPECT_EQ(r->files, std::vector<std::string>{"modDesc.xml"});
    EXPECT_EQ(r->left, std::vector<std::string>{"modDesc.xml: 1 reference outside the entries that were removed"});
    EXPECT_EQ(
        f.tmp.read("FS25_Own/modDesc.xml"),
        "<modDesc>\r\n"
        "    <storeItems>\r\n"
        "        <storeItem xmlFilename=\"placeables/own.xml\"/>\r\n"
        "        <storeItem xmlFilename=\"placeables/two.xml\"/>\r\n"
        "    </storeItems>\r\n"
        "    <extraSourceFiles><sourceFile filename=\"$moddir$FS25_FencelessPastures/s.lua\"/></extraSourceFiles>\r\n"
        "</modDesc>\r\n");
    ASSERT_EQ(b.manifest.files.size(), 1u);
    // The rollback consumes b, which is why the next edit opens a second backup. Finding
    // caprines01.xml again shows that the cut entries are back.
    ASSERT_TRUE(rollback_backup(std::move(b)));
    EXPECT_NE(f.tmp.read("FS25_Own/modDesc.xml").find("caprines01.xml"), std::string::npos);

    // Nothing to cut in the descriptor: its references are still named.
    f.tmp.write("FS25_Own/modDesc.xml",
                "<modDesc><extraSourceFiles><sourceFile filename=\"$moddir$FS25_Zipped/s.lua\"/>"
                "</extraSourceFiles></modDesc>");
    Backup c = open();
    // The call still succeeds, since the FS25_Zipped entry in the fixture's placeables.xml can be
    // cut; that file has no reference left over and so does not appear in left.
    auto kept = remove_required_mods(f.map, c, {"FS25_Zipped"});
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(kept->left, (std::vector<std::string>{
                              "maps/map.i3d: 1 reference - not a list of placeables, vehicles, items or store items, "
                              "so it was left alone",
                              "modDesc.xml: 1 reference - not a list of placeables, vehicles, items or store items, "
                              "so it was left alone"}));
}

TEST_F(ModEditTest, RemoveRefusals) {
    const std::string before = f.tmp.read("FS25_Own/modDesc.xml");
    struct Case {
        std::vector<std::string> names;
        std::string error;
    };
    // A list with nothing but blanks is treated like an empty one. A usable name that nothing
    // refers to is an error with its own message, not a success with zero changes.
    for (const Case& c : {Case{{}, "No mods selected."}, Case{{"  "}, "No mods selected."},
                          Case{{"FS25_Nobody"}, "Nothing in the map refers to the selected mods any more."}}) {
        Backup b = open();
        auto r = remove_required_mods(f.map, b, c.names);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
        EXPECT_TRUE(b.manifest.files.empty());
        ASSERT_TRUE(rollback_backup(std::move(b)));
    }
    EXPECT_EQ(f.tmp.read("FS25_Own/modDesc.xml"), before);
}

TEST_F(ModEditTest, RemovingTheLastDependencyDropsTheFirstEmptyDependencies) {
    // Two blocks go in and one comes out: the second loses its one dependency, after which both
    // are blank, yet a single block is dropped.
    f.tmp.write("FS25_Own/modDesc.xml",
                "<modDesc>\n    <dependencies>\n    </dependencies>\n    <dependencies>\n"
                "        <dependency>FS25_Declared</dependency>\n    </dependencies>\n</modDesc>\n");
    Backup b = open();
    auto r = remove_required_mods(f.map, b, {"FS25_Declared"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->files, std::vector<std::string>{"modDesc.xml"});
    EXPECT_EQ(f.tmp.read("FS25_Own/modDesc.xml"), "<modDesc>\n    <dependencies>\n    </dependencies>\n</modDesc>\n");
}

// The author's commented list of other mods is theirs: an emptied <dependencies> element stays while
// it holds a comment (or any other text), and goes only when nothing but white space is left.
TEST_F(ModEditTest, RemovingTheLastDependencyKeepsTheAuthorsComments) {
    struct Case {
        std::string inside;  // what the element holds besides the dependency
        bool kept;
    };
    // The second row has a <dependency> inside a comment; it counts as comment text, so it is not
    // read as a dependency and it keeps the block in place. The last row mixes a tab, blanks and
    // line ends, all of it white space, so the block goes.
    for (const Case& c : {Case{"        <!-- FS25_A, FS25_B: add them when they are out -->\n", true},
                          Case{"        <!--\n        <dependency>FS25_C</dependency>\n        -->\n", true},
                          Case{"        see the readme\n", true}, Case{"\n\t  \n", false}}) {
        const std::string deps = "    <dependencies>\n" + c.inside + "        <dependency>FS25_Declared</dependency>\n";
        f.tmp.write("FS25_Own/modDesc.xml", "<modDesc>\n" + deps + "    </dependencies>\n</modDesc>\n");
        Backup b = open();
        auto r = remove_required_mods(f.map, b, {"FS25_Declared"});
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->dependencies, 1u);
        const std::string left = c.kept ? "    <dependencies>\n" + c.inside + "    </dependencies>\n" : "";
        EXPECT_EQ(f.tmp.read("FS25_Own/modDesc.xml"), "<modDesc>\n" + left + "</modDesc>\n") << c.inside;
        ASSERT_TRUE(rollback_backup(std::move(b)));
    }
}

TEST_F(ModEditTest, Declare) {
    f.tmp.write("FS25_Own/modDesc.xml", "<modDesc>\r\n    <title>x</title>\r\n</modDesc>\r\n");
    Backup b = open();
    // Both .zip endings and the outer blanks come off the first name, leaving FS25_New. The second
    // is the same mod in other letter case, the third and fourth have no name left, so 2 are
    // added.
    auto n = declare_required_mods(f.map, b, {" FS25_New.zip.zip ", "fs25_new", "", ".zip", "FS25_Two"});
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(f.tmp.read("FS25_Own/modDesc.xml"),
              "<modDesc>\r\n    <title>x</title>\r\n"
              "    <dependencies><dependency>FS25_New</dependency>\r\n"
              "        <dependency>FS25_Two</dependency>\r\n    </dependencies>\r\n</modDesc>\r\n");

    const std::string before = f.tmp.read("FS25_Own/modDesc.xml");
    auto again = declare_required_mods(f.map, b, {"FS25_NEW", "FS25_New.ZIP"});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 1u);  // a ".ZIP" ending in other letter case stays part of the name
    // Puts the file back by hand, because the checks below compare with before and FS25_New.ZIP
    // has just been added.
    test::write_bytes(f.map / "modDesc.xml", before);

    for (std::string bad : {"FS25 Bad", "FS25/Bad", "a<b"}) {
        // FS25_Fine is valid and comes first: one bad name refuses the whole call, and the good
        // one must not be written on its own.
        auto r = declare_required_mods(f.map, b, {"FS25_Fine", bad});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), "\"" + bad +
                                           "\" is not a mod name: a mod is named like its zip, without .zip "
                                           "(FS25_Something).");
        EXPECT_EQ(f.tmp.read("FS25_Own/modDesc.xml"), before);
    }
    auto none = declare_required_mods(f.map, b, {"fs25_two"});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
}

// ---- the commands ----

class ModCommandsTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Must exist before SetUp runs, because app_data_dir() is asked there and is expected to lead
    // into tmp. That is why data is filled in SetUp and not at its declaration.
    LocalAppData env{tmp / "local"};
    fs::path data;
    fs::path zip = tmp / "maps/FS25_Zip.zip";
    fs::path folder = tmp / "maps/FS25_Folder";

    const std::string moddesc =
        "<modDesc>\n    <dependencies>\n        <dependency>FS25_Gone</dependency>\n    </dependencies>\n</modDesc>\n";
    const std::string list =
        "<items>\n    <item filename=\"$moddir$FS25_Gone/a.xml\"/>\n    <item filename=\"b.xml\"/>\n</items>\n";

    void SetUp() override {
        data = app_data_dir().value();
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, {{"modDesc.xml", moddesc}, {"maps/items.xml", list}});
        tmp.write("maps/FS25_Folder/modDesc.xml", moddesc);
        tmp.write("maps/FS25_Folder/maps/items.xml", list);
        ASSERT_TRUE(test::save_lib_maps(
            data, {test::lib_entry("zip", zip, "zip", ""), test::lib_entry("folder", folder, "folder", "")}));
    }

    // The answer of read_zip_entry has two layers, a failed read and an entry that is not there.
    // Both become <missing>, so a comparison fails with readable text instead of dereferencing
    // nothing.
    std::string zip_entry(const std::string& name) {
        auto bytes = read_zip_entry(zip, name);
        return bytes && *bytes ? **bytes : std::string("<missing>");
    }
};

TEST_F(ModCommandsTest, RemoveFromZipCommitsAndKeepsABackup) {
    auto listed = commands::mods_list(WorkLock::take(), "zip");
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].entries, 1u);

    // Both spellings name one mod, which is removed once, yet the action in the history counts the
    // names as they were passed: 2.
    auto r = commands::mods_remove(WorkLock::take(), "zip", {"fs25_gone", "FS25_GONE"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(zip_entry("maps/items.xml"), "<items>\n    <item filename=\"b.xml\"/>\n</items>\n");
    EXPECT_EQ(zip_entry("modDesc.xml"), "<modDesc>\n</modDesc>\n");
    const auto history = list_backups(data / "backups/zip");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].action, "Remove 2 required mods");
}

TEST_F(ModCommandsTest, FailedZipCommitPutsTheWorkingCopyBack) {
    {
        // Nothing renamed or copied onto a zip.
        test::FailingFileOps failing({.where =
                                          [](const test::FileOpCall& call) {
                                              return call.path.extension() == ".zip" &&
                                                     (call.kind == test::FileOpKind::Rename ||
                                                      call.kind == test::FileOpKind::Copy);
                                          },
                                      .error = std::errc::permission_denied});
        // The edit of the working copy is not hindered, as the fault is limited to .zip paths; it
        // is the step back into the zip that fails. The copy must then be undone, or it would hold
        // changes that the zip does not have.
        auto r = commands::mods_remove(WorkLock::take(), "zip", {"FS25_Gone"});
        ASSERT_FALSE(r);
    }
    EXPECT_EQ(zip_entry("maps/items.xml"), list);
    EXPECT_EQ(test::read_bytes(data / "work/zip/maps/items.xml"), list);
    EXPECT_EQ(test::read_bytes(data / "work/zip/modDesc.xml"), moddesc);
    EXPECT_TRUE(list_backups(data / "backups/zip").empty());
}

TEST_F(ModCommandsTest, DeclareNothingNewLeavesNoBackup) {
    // FS25_GONE.zip is the declared FS25_Gone once .zip is dropped and letter case ignored, so no
    // file changes and no backup may stay in the history.
    auto n = commands::mods_declare(WorkLock::take(), "folder", {"FS25_GONE.zip"});
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, 0u);
    EXPECT_TRUE(list_backups(data / "backups/folder").empty());

    // The same call with a new name does leave a backup, which shows that the empty history above
    // is not due to a wrong path.
    auto added = commands::mods_declare(WorkLock::take(), "folder", {"FS25_New"});
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 1u);
    const auto history = list_backups(data / "backups/folder");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].action, "List 1 mod as a dependency");

    auto missing = commands::mods_list(WorkLock::take(), "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "That map is no longer in the manager.");
}

}  // namespace
