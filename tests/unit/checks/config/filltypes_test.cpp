/*
 * Checks how the set of known fill type names is built and what is reported about the list a map
 * brings along. The fixture writes a game, a map and mods into one temporary folder, runs
 * check_fill_types and hands back the ConfigRun, from whose context the tests read the findings,
 * the fill_types set and the dependency_note. Name lookups go against the set, and the note is
 * worked into findings about names the set lacks. A few tests call read_mod_fill_types or
 * mod_dependencies directly.
 */
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_map.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::ConfigFile;
using test::ConfigMap;
using test::ConfigRun;
using test::TempDir;
using Lines = std::vector<std::string>;

// The sample game next to a map "MyMap" and two mods folders; each test writes the map it needs.
class FillTypesCheckTest : public ::testing::Test {
protected:
    // The game is written at the moment of the call, so a test has to change `game` before it.
    // With with_game false the game still lies on disk, but the check is not told where.
    std::unique_ptr<ConfigRun> run(const ConfigMap& map, bool with_game = true) {
        test::write_config_game(dir / "game", game);
        // The order of the mods folders matters: a dependency is taken from mods1 before mods2.
        // Neither folder has to exist, and several tests create none.
        auto result = std::make_unique<ConfigRun>(
            test::write_config_map(dir / "MyMap", map),
            test::config_env(with_game ? std::optional(dir / "game") : std::nullopt, {dir / "mods1", dir / "mods2"}));
        check_fill_types(result->context);
        return result;
    }

    // A mod below `folder` whose modDesc.xml names fillTypes.xml listing the names.
    void write_mod(const fs::path& folder, const std::vector<std::string>& names) const {
        // The reference is relative to the mod's own folder, where the next line puts the file.
        test::write_bytes(folder / "modDesc.xml", "<modDesc><fillTypes filename=\"fillTypes.xml\"/></modDesc>");
        test::write_bytes(folder / "fillTypes.xml", test::fill_types_xml(names));
    }

    TempDir dir;
    // A test may change this before run(). The change lasts for the rest of that test, so loops
    // that vary it set it again for each case.
    test::ConfigGame game = test::sample_config_game();
};

// Makes the map read maps/fillTypes.xml, which the cases supply under the same path.
constexpr std::string_view kListed = "<fillTypes filename=\"maps/fillTypes.xml\"/>";

// Without the game's names, ordinary ones such as WHEAT would look unknown, so fill_types stays
// empty and lookups answer yes. The map's own list is not judged either: "bad-name" gives no
// finding in these cases. A game list that holds no names is treated like a missing one.
TEST_F(FillTypesCheckTest, WithoutTheGamesListEveryFillTypeCountsAsKnown) {
    struct Case {
        const char* label;
        bool with_game;
        std::vector<ConfigFile> game_files;
    };
    const Case cases[] = {
        {"no game folder", false, {}},
        {"no game list", true, {{"data/maps/maps_fillTypes.xml", ""}}},
        {"empty game list", true, {{"data/maps/maps_fillTypes.xml", "<map><fillTypes/></map>"}}},
    };
    for (const Case& c : cases) {
        game.files = c.game_files;
        const auto result = run(
            {.map_xml = std::string(kListed), .files = {{"maps/fillTypes.xml", test::fill_types_xml({"bad-name"})}}},
            c.with_game);
        EXPECT_TRUE(result->context.findings.empty()) << c.label;
        EXPECT_FALSE(result->context.fill_types) << c.label;
        // Not even a valid name, as it has a space and a hyphen, and still counted as known,
        // because there is no set to compare it with.
        EXPECT_TRUE(is_known_fill_type(result->context, "no such-name")) << c.label;
        EXPECT_EQ(unknown_fill_types(result->context, "FOO bar"), Lines{}) << c.label;
    }
}

// DepA lies in both mods folders, and the search ends at the first, whose modDesc.xml names no
// list, so BEANS from the second stays unknown. DepB is found in mods2 once the blanks around its
// name are trimmed. DepZip exists only as a zip, which is not read, so it ends up in the note.
TEST_F(FillTypesCheckTest, KnownNamesComeFromTheGameTheMapTheModAndItsUnpackedDependencies) {
    test::write_bytes(dir / "mods1" / "DepA" / "modDesc.xml", "<modDesc/>");  // found first: names nothing
    write_mod(dir / "mods2" / "DepA", {"BEANS"});
    write_mod(dir / "mods2" / "DepB", {"peas"});
    test::write_bytes(dir / "mods1" / "DepZip.zip", "zip");
    const auto result = run({
        .map_xml = std::string(kListed),
        .moddesc = "<fillTypes filename=\" own\\fillTypes.xml \"/><dependencies><dependency>DepA</dependency>"
                   "<dependency> DepB </dependency><dependency>DepZip</dependency></dependencies>",
        .files = {{"maps/fillTypes.xml", test::fill_types_xml({"carrot", "bad-name", ""})},
                  {"own/fillTypes.xml", test::fill_types_xml({"Onion", "odd-one"})}},
    });
    const ConfigCheckContext& context = result->context;
    // Names match in any case: the map wrote "carrot" and the dependency "peas".
    for (const char* known : {"WHEAT", "wheat", "CARROT", "ONION", "PEAS"})
        EXPECT_TRUE(is_known_fill_type(context, known)) << known;
    // A mod's own names are taken without the name test, though no config can use such a name.
    EXPECT_TRUE(context.fill_types->contains("ODD-ONE"));
    // The map's own list does go through the name test, which drops names with a hyphen.
    EXPECT_FALSE(context.fill_types->contains("BAD-NAME"));
    for (const char* unknown : {"BEANS", "bad-name", "", "POTATO"})
        EXPECT_FALSE(is_known_fill_type(context, unknown)) << unknown;
    // DepA is not mentioned although it adds nothing, since finding its folder is enough. A single
    // dependency that was not found is given by name.
    EXPECT_EQ(context.dependency_note, " (unless DepZip, which the map depends on, adds it)");
    // A non-breaking space and a tab separate names just as a blank does. Unknown names come back
    // as written, in order and with repeats: wheat and Onion drop out, FOO stays twice.
    EXPECT_EQ(unknown_fill_types(context, " wheat\u00a0FOO\tOnion  FOO bad-name "), (Lines{"FOO", "FOO", "bad-name"}));
}

// The note names a single missing dependency but gives only a number for several. Of the three in
// the last case one is found, which leaves 2.
TEST_F(FillTypesCheckTest, DependencyNoteCountsTheDependenciesNotFound) {
    struct Case {
        std::string dependencies;
        std::string note;
    };
    const Case cases[] = {
        {"", ""},
        {"<dependency>Found</dependency>", ""},
        {"<dependency>A</dependency><dependency>B</dependency><dependency>Found</dependency>",
         " (unless one of the 2 mods the map depends on adds it)"},
    };
    // Found lists no names at all; it counts as found because its folder and modDesc.xml are
    // there.
    write_mod(dir / "mods1" / "Found", {});
    for (const Case& c : cases) {
        const auto result = run({.moddesc = "<dependencies>" + c.dependencies + "</dependencies>"});
        EXPECT_EQ(result->context.dependency_note, c.note) << c.dependencies;
    }
}

// A is trimmed, and the blank and the empty element are dropped. B is text of a nested element, C
// is in an element of another name, and D has no dependencies list around it. E counts although
// its list sits deeper in the document, and the comment after it does not become part of the name.
TEST(ModDependenciesTest, OnlyTextOfDependencyElementsInADependenciesList) {
    const auto doc = parse_xml(
        "<modDesc><dependencies><dependency> A </dependency><dependency>  </dependency><dependency/>"
        "<dependency><b>B</b></dependency><other>C</other></dependencies><dependency>D</dependency>"
        "<x><dependencies><dependency>E<!-- c --></dependency></dependencies></x></modDesc>",
        "modDesc.xml");
    ASSERT_TRUE(doc);
    EXPECT_EQ(mod_dependencies(*doc), (Lines{"A", "E"}));
}

// The fill types file a mod names, and the folder of a dependency, come from someone else's files:
// neither may lead the check to read outside the mod or the mods folders.
TEST_F(FillTypesCheckTest, ModFillTypesAreReadOnlyFromInsideTheModFolder) {
    // This file exists and can be read, so a path that got out of the mod would put SECRET into
    // the set instead of just finding nothing.
    write_mod(dir / "Outside", {"SECRET"});
    test::write_bytes(dir / "Mod" / "sub" / "inside.xml", test::fill_types_xml({"INSIDE"}));
    const std::string absolute = (dir / "Outside" / "fillTypes.xml").string();
    struct Case {
        std::string reference;
        bool read;
    };
    // Dots are allowed as long as the path ends up inside the mod, as in the second case. The
    // fourth starts inside and climbs out, and the fifth shows that backslashes count as
    // separators too.
    const Case cases[] = {
        {"sub/inside.xml", true},
        {"sub/../sub/./inside.xml", true},
        {"../Outside/fillTypes.xml", false},
        {"sub/../../Outside/fillTypes.xml", false},
        {"..\\Outside\\fillTypes.xml", false},
        {absolute, false},
        {"C:/Outside/fillTypes.xml", false},
        {"$moddir$/sub/inside.xml", false},  // a plain join: "$" forms are not resolved
    };
    for (const Case& c : cases) {
        test::write_bytes(dir / "Mod" / "modDesc.xml",
                          fmt::format("<modDesc><fillTypes filename=\"{}\"/></modDesc>", c.reference));
        // read_mod_fill_types adds to the set it is given, so each case starts with an empty one.
        ConfigNameSet known;
        read_mod_fill_types(dir / "Mod", known);
        EXPECT_EQ(known, c.read ? ConfigNameSet{"INSIDE"} : ConfigNameSet{}) << c.reference;
    }
}

TEST_F(FillTypesCheckTest, ModFillTypesFileLinkedOutOfTheModIsNotRead) {
    write_mod(dir / "Outside", {"SECRET"});
    // The mod folder has to exist before a link can be made inside it.
    fs::create_directories(dir / "Mod");
    VRN_LINK_OR_SKIP(dir / "Outside", dir / "Mod" / "linked");
    // The path has no ".." and looks harmless as text; only following the link shows that the file
    // lies outside the mod.
    test::write_bytes(dir / "Mod" / "modDesc.xml", "<modDesc><fillTypes filename=\"linked/fillTypes.xml\"/></modDesc>");
    ConfigNameSet known;
    read_mod_fill_types(dir / "Mod", known);
    EXPECT_TRUE(known.empty());
}

TEST_F(FillTypesCheckTest, DependencyThatIsNoPlainFolderNameIsNotLookedUp) {
    // "../Outside" taken from mods1 would lead to this folder, and "." or "Inner/.." to mods1
    // itself. None of them is a plain folder name, so none is followed.
    write_mod(dir / "Outside", {"SECRET"});
    write_mod(dir / "mods1" / "Inner", {"INNER"});
    const auto result = run({.moddesc = "<dependencies><dependency>../Outside</dependency>"
                                        "<dependency>..\\Outside</dependency><dependency>.</dependency>"
                                        "<dependency>Inner/..</dependency></dependencies>"});
    EXPECT_FALSE(is_known_fill_type(result->context, "SECRET"));
    EXPECT_FALSE(is_known_fill_type(result->context, "INNER"));
    // A refused name still counts as a dependency not found, so all four are in the number.
    EXPECT_EQ(result->context.dependency_note, " (unless one of the 4 mods the map depends on adds it)");
}

// Covers the names themselves, the categories and the sounds. A category with a bad name is
// reported once and its contents are not looked at. In category OK only FOO is reported, since
// "wheat" and "carrot" match in any case, and in TWO a line break separates the names. A category
// or sound that lists nothing gives no line, and neither does a file that does not parse.
TEST_F(FillTypesCheckTest, MapFillTypesFileIsCheckedTheWayTheGameReadsIt) {
    struct Case {
        std::string file;
        Lines expected;
    };
    // These lines hold severity, file and text, without the area.
    const std::string at = "warning|maps/fillTypes.xml|";
    const Case cases[] = {
        {test::fill_types_xml({"CARROT", "WHEAT"}), {}},
        {test::fill_types_xml({"CARROT", "my-fill"}),
         {at + "This is not a valid fill type name (letters, digits, _ and . only): my-fill. The game ignores it (\"is "
               "not a valid name for a fillType\")."}},
        {test::fill_types_xml({"a b", "", "OK"}),
         {at + "These are not a valid fill type name (letters, digits, _ and . only): a b, . The game ignores them "
               "(\"is not a valid name for a fillType\")."}},
        {test::fill_types_xml({"CARROT"},
                              "<fillTypeCategories><fillTypeCategory name=\"my-cat\">WHEAT</fillTypeCategory>"
                              "<fillTypeCategory>WHEAT</fillTypeCategory>"
                              "<fillTypeCategory name=\"OK\">WHEAT wheat FOO carrot</fillTypeCategory>"
                              "<fillTypeCategory name=\"EMPTY\"/>"
                              "<fillTypeCategory name=\"TWO\">FOO\n  BAR-1</fillTypeCategory>"
                              "</fillTypeCategories>"),
         {at +
              "Fill type category \"my-cat\" is not a valid name (letters, digits, _ and . only): the game ignores the "
              "category and the fill types in it.",
          at + "Fill type category \"\" is not a valid name (letters, digits, _ and . only): the game ignores the "
               "category and the fill types in it.",
          at + "Fill type category OK lists a fill type that does not exist: FOO. The game warns \"Unknown FillType "
               "... in fillTypeCategory\" and leaves it out of the category. Remove it or add the fill type.",
          at + "Fill type category TWO lists fill types that do not exist: FOO, BAR-1. The game warns \"Unknown "
               "FillType ... in fillTypeCategory\" and leaves them out of the category. Remove them or add the fill "
               "types."}},
        {test::fill_types_xml({},
                              "<fillTypeSounds><fillTypeSound fillTypes=\"FOO WHEAT FOO\"/><fillTypeSound/>"
                              "<fillTypeSound fillTypes=\"straw\"/></fillTypeSounds>"),
         {at + "A fill type sound names fill types that do not exist: FOO, FOO (\"Unable to load fill type ... for "
               "fillTypeSound\")."}},
        {"<map><fillTypes>", {}},
    };
    for (const Case& c : cases) {
        const auto result = run({.map_xml = std::string(kListed), .files = {{"maps/fillTypes.xml", c.file}}});
        EXPECT_EQ(test::finding_lines(result->context.findings), c.expected) << c.file;
        // Whatever is wrong with the map's file, the names from the game stay known.
        EXPECT_TRUE(is_known_fill_type(result->context, "WHEAT")) << c.file;
    }
}

// The note begins with its own space and goes in right after "do not exist", so with no dependency
// missing the sentence reads on to the colon without a gap.
TEST_F(FillTypesCheckTest, FindingsAboutUnknownFillTypesCarryTheDependencyNote) {
    const auto result = run({
        .map_xml = std::string(kListed),
        .moddesc = "<dependencies><dependency>Missing</dependency></dependencies>",
        .files = {{"maps/fillTypes.xml",
                   test::fill_types_xml({}, "<fillTypeSounds><fillTypeSound fillTypes=\"FOO\"/></fillTypeSounds>")}},
    });
    EXPECT_EQ(test::finding_lines(result->context.findings),
              (Lines{"warning|maps/fillTypes.xml|A fill type sound names fill types that do not exist (unless "
                     "Missing, which the map depends on, adds it): FOO (\"Unable to load fill type ... for "
                     "fillTypeSound\")."}));
}

TEST_F(FillTypesCheckTest, WhereTheMapKeepsItsFillTypes) {
    // "bad-name" is in this game file to show that a list from the game is not reported on, unlike
    // the same name in map.xml.
    game.files = {{"data/maps/extra.xml", test::fill_types_xml({"PEAS", "bad-name"})}};
    struct Case {
        std::string map_xml;
        std::vector<ConfigFile> files;
        Lines expected;
    };
    const Case cases[] = {
        // In map.xml itself.
        {"<fillTypes><fillType name=\"PEAS\"/><fillType name=\"bad-name\"/></fillTypes>",
         {},
         {"warning|maps/map.xml|This is not a valid fill type name (letters, digits, _ and . only): bad-name. The game "
          "ignores it (\"is not a valid name for a fillType\")."}},
        // A file of the game: its names count, the game's files are taken as correct.
        {"<fillTypes filename=\"$data/maps/extra.xml\"/>", {}, {}},
        // A file that is missing: nothing is read, and nothing falls back to map.xml.
        {"<fillTypes filename=\"maps/gone.xml\"><fillType name=\"PEAS\"/></fillTypes>", {}, {}},
    };
    for (const Case& c : cases) {
        const auto result = run({.map_xml = c.map_xml, .files = c.files});
        EXPECT_EQ(test::finding_lines(result->context.findings), c.expected) << c.map_xml;
        // PEAS is known in the first two cases only. In the third the filename decides, so the
        // fillType written inside the element is not used although the file is missing.
        EXPECT_EQ(is_known_fill_type(result->context, "PEAS"), c.map_xml.find("gone") == std::string::npos)
            << c.map_xml;
    }
}

TEST_F(FillTypesCheckTest, GameAndMapTogetherMayHave255FillTypes) {
    // Drops the sample names, so that the totals depend only on the names made here.
    game.fill_types.clear();
    for (int i = 0; i < 200; ++i) game.fill_types.push_back(fmt::format("GAME{}", i));
    struct Case {
        int added;
        Lines expected;
    };
    // The two cases lie on either side of the limit. The reported total is one higher than the
    // names made here: 200 of the game and 55 of the map give 256, so 54 is the most that fits
    // into 255.
    const Case cases[] = {
        {54, {}},
        {55,
         {"error|maps/fillTypes.xml|The game and the map have 256 fill types together, more than the 255 the game "
          "supports: the rest are ignored (\"too many fill types\"). Remove fill types the map does not use."}},
    };
    for (const Case& c : cases) {
        // Repeats of the game's names and of the map's own do not count as new.
        std::vector<std::string> names = {"game0", "GAME1", "new0"};
        // Starts at 0, so NEW0 repeats "new0" from the line above and the map brings exactly
        // c.added new names.
        for (int i = 0; i < c.added; ++i) names.push_back(fmt::format("NEW{}", i));
        const auto result =
            run({.map_xml = std::string(kListed), .files = {{"maps/fillTypes.xml", test::fill_types_xml(names)}}});
        EXPECT_EQ(test::finding_lines(result->context.findings), c.expected) << c.added;
    }
}

}  // namespace
}  // namespace vrn
