/*
 * Runs the checks for preplaced placeables and placeable files on small maps written to a
 * temporary folder, and compares the findings as exact text in exact order. An expected line holds
 * severity, section, file and message, joined by bars. Both fixtures work the same way: write the
 * map, wrap it in a SectionRun, set the known names on its context, call one check and return the
 * texts. The names must be set before the check runs, because it reads them from the context. An
 * unset name set means the names are not known and silences the findings that need them, while an
 * empty set means that no name exists.
 */
#include "core/checks/config/placeables.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_environment_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Texts = std::vector<std::string>;
using Nodes = std::vector<PreplacedPlaceable>;

// A preplaced node that the game can set up when its file exists.
PreplacedPlaceable node(std::string name, std::string unique_id, std::string xml_filename) {
    // The last two values say that the node is not inside another preplaced placeable and that it
    // has child nodes. Tests that need the opposite, or an absent id or file name instead of an
    // empty string, write the struct out in full.
    return {std::move(name), std::move(unique_id), std::move(xml_filename), false, true};
}

// This file has neither an animal pen nor a production point, so checking it adds no finding and
// the tests see only what their nodes or lists cause.
constexpr std::string_view kSimpleShed = "<placeable type=\"simplePlaceable\"/>";

// Hands the nodes to the check as plain values, so a test can combine nesting, ids, files and
// child nodes freely without describing them in an i3d.
class PreplacedPlaceablesTest : public ::testing::Test {
protected:
    // The files come in by value because the shed is appended to them. With list_named false, the
    // map no longer names a default placeables list, even if the test writes such a file.
    Texts run(const Nodes& nodes, std::vector<test::ConfigFile> files, std::string_view map_xml_children = "",
              bool list_named = true) {
        // Present in every map, so that a node can point to placeables/shed.xml and count as
        // having a file.
        files.push_back({"placeables/shed.xml", std::string(kSimpleShed)});
        MapFiles map = test::write_section_map(dir / "MyMap", map_xml_children, files);
        // This must happen before the map is moved into the SectionRun, which then owns it.
        if (!list_named) map.default_lists.clear();
        test::SectionRun config(std::move(map), test::section_env(std::nullopt));
        // COW is the only animal type, so a pen for another type gives a finding that shows its
        // file was checked.
        config.context().animal_types = ConfigNameSet{"COW"};
        check_preplaced_placeables(config.context(), nodes);
        return config.texts();
    }

    // GoogleTest builds a new fixture for each test, so files do not carry over between tests.
    // Several runs within one test do write to the same MyMap folder.
    TempDir dir;
};

// Problems of one kind are gathered into one finding that lists the nodes in their given order.
// The findings come as nested nodes, then nodes that cannot be set up, then shared ids.
TEST_F(PreplacedPlaceablesTest, NodesTheGameRefusesAreReportedTogether) {
    // Inner has no id and no file, yet it is named only as nested, so a nested node is not
    // examined further. The id of NoId is a single blank, which counts as no id. Folder points to
    // a directory, which is not accepted as a file. Shed and Shed2 reach the same file, once
    // through $mapdir$, and it is their id X that clashes. Bare has a good id and file and fails
    // only for its lack of child nodes.
    Nodes nodes = {
        {"Inner", std::nullopt, std::nullopt, true, true},
        {"Inner2", "I", "placeables/shed.xml", true, true},
        {"Bare", "B", "placeables/shed.xml", false, false},
        node("NoId", " ", "placeables/shed.xml"),
        {"NoXml", "U", std::nullopt, false, true},
        node("Gone", "G", "placeables/gone.xml"),
        node("Folder", "F", "placeables"),
        node("Shed", "X", "placeables/shed.xml"),
        node("Shed2", "X", "$mapdir$/placeables/shed.xml"),
        node("GameShed", "D", "$data/placeables/shed.xml"),  // no game folder: taken as it is
        node("CaseShed", "C", "Placeables/SHED.xml"),        // found as Windows finds it
    };
    // X is named once although two nodes carry it. GameShed and CaseShed appear nowhere, since a
    // $data path cannot be looked up without a game folder and letter case does not matter when a
    // file is searched.
    EXPECT_EQ(
        run(nodes, {}),
        (Texts{
            "error|Placeables|maps/map.i3d|Preplaced placeables in the map i3d sit inside another preplaced placeable, so "
            "the game ignores them (\"Ensure placeables are not nested in the map\"): Inner, Inner2. Move them out of the "
            "other placeable.",
            "error|Placeables|maps/map.i3d|The game cannot set up these preplaced placeables in the map i3d (\"is not a "
            "valid preplaced placeable node\"): Bare (no child nodes), NoId (no uniqueId), NoXml (no xmlFilename), Gone "
            "(placeables/gone.xml does not exist), Folder (placeables does not exist). They are missing from the map.",
            "warning|Placeables|maps/map.i3d|Preplaced placeables in the map i3d share a uniqueId: X (\"Tried to add "
            "existing placeable with unique id\"). Give each its own.",
        }));

    // With one node for each kind of problem, the texts switch to the singular. The id is an empty
    // string this time and is treated like the blank one above.
    nodes = {{"Inner", std::nullopt, std::nullopt, true, true}, node("NoId", "", "placeables/shed.xml")};
    EXPECT_EQ(
        run(nodes, {}),
        (Texts{
            "error|Placeables|maps/map.i3d|A preplaced placeable in the map i3d sits inside another preplaced placeable, "
            "so the game ignores it (\"Ensure placeables are not nested in the map\"): Inner. Move it out of the other "
            "placeable.",
            "error|Placeables|maps/map.i3d|The game cannot set up a preplaced placeable in the map i3d (\"is not a valid "
            "preplaced placeable node\"): NoId (no uniqueId). It is missing from the map.",
        }));
}

// Compares the ids in the list with those of the nodes in both respects: an id that stands in the
// list more than once is an error, and a node without an entry is a warning. The error comes first
// when both apply.
TEST_F(PreplacedPlaceablesTest, DefaultPlaceablesListMustHoldEachUniqueIdOnce) {
    struct Case {
        std::string list;
        std::vector<std::string> unique_ids;  // of valid preplaced nodes
        Texts expected;
    };
    // Starts with the bar because the severity differs between the cases and is put in front of
    // it.
    const std::string file = "|Placeables|maps/placeables.xml|";
    // In the first case the nodes come as C, A, B and only B is listed, so A and C are reported,
    // in sorted order. In the second, A stands three times, once inside a group, which gives two
    // surplus entries and the text "A, A". In the third, the entry "a" does not serve node A,
    // because ids are compared with their letter case; B is listed without a node, which is no
    // finding in itself. The last list is not well-formed XML, so A is not reported as missing
    // from it.
    const Case cases[] = {
        {"<placeables><placeable uniqueId=\"B\"/></placeables>",
         {"C", "A", "B"},
         {"warning" + file +
          "2 preplaced placeables in the map i3d have no entry in the default placeables list: a "
          "new game deletes them (\"No entry defined for map preplaced placeable ... Deleting "
          "preplaced placeable\"): A, C. Add <placeable isPreplaced=\"true\" uniqueId=\"...\"/> "
          "for each."}},
        {"<placeables><placeable uniqueId=\"A\"/><placeable uniqueId=\"B\"/><group><placeable uniqueId=\"A\"/>"
         "</group><placeable uniqueId=\"A\"/></placeables>",
         {"A", "B"},
         {"error" + file +
          "The default placeables list has uniqueIds more than once: A, A. The game skips the later "
          "entries (\"another placeable has the same uniqueId\")."}},
        {"<placeables><placeable uniqueId=\"a\"/><placeable uniqueId=\"B\"/><placeable uniqueId=\"B\"/>"
         "</placeables>",
         {"A"},
         {"error" + file +
              "The default placeables list has a uniqueId more than once: B. The game skips the later "
              "entry (\"another placeable has the same uniqueId\").",
          "warning" + file +
              "1 preplaced placeable in the map i3d has no entry in the default placeables list: a new "
              "game deletes it (\"No entry defined for map preplaced placeable ... Deleting preplaced "
              "placeable\"): A. Add <placeable isPreplaced=\"true\" uniqueId=\"...\"/> for each."}},
        {"<placeables>", {"A"}, {}},
    };
    for (const Case& c : cases) {
        Nodes nodes;
        // Each node uses the shed and its own id, so the nodes are valid and only the list can
        // cause findings.
        for (const std::string& id : c.unique_ids) nodes.push_back(node("N" + id, id, "placeables/shed.xml"));
        EXPECT_EQ(run(nodes, {{"maps/placeables.xml", c.list}}), c.expected) << c.list;
    }
}

// A map without a usable list must not have its nodes reported as missing from it.
TEST_F(PreplacedPlaceablesTest, WithoutADefaultPlaceablesListOnlyTheNodesAreChecked) {
    const Nodes nodes = {node("Shed", "A", "placeables/shed.xml")};
    EXPECT_EQ(run(nodes, {}), Texts{});  // named, but not there
    // The list is there and empty, which would give a warning for A if the map named it. Since
    // default_lists is cleared, the file is not looked at.
    EXPECT_EQ(run(nodes, {{"maps/placeables.xml", "<placeables/>"}}, "", false), Texts{});
}

// Placeable files are gathered from the nodes, the default placeables list and the map's store
// items, and a file reached by several ways is checked once.
TEST_F(PreplacedPlaceablesTest, EveryPlaceableFileOfTheModIsCheckedOnce) {
    // The fixture knows only COW, so each check of this file would add one finding for PIG.
    const std::string pen = "<placeable><husbandry><animals type=\"PIG\"/></husbandry></placeable>";
    // The production has no id, which is reported even though the run sets no fill types. With
    // known fill types the point would also be called unusable, as the file tests below show.
    const std::string factory =
        "<placeable><productionPoint><productions><production/></productions></productionPoint></placeable>";
    // pen.xml is named by two nodes, one with "/./" in its path, and again by the list, so paths
    // must be brought to one form before they are compared. factory.xml is named by the list and
    // by a store item. other.xml has the same fault as factory.xml but belongs to the second entry
    // with id Q, which the game skips. The store item without a file name, the one whose file is
    // gone and the $data entry add nothing.
    const Texts texts =
        run({node("Pen", "P", "placeables/pen.xml"), node("PenAgain", "Q", "$mapdir$/placeables/./pen.xml")},
            {{"placeables/pen.xml", pen},
             {"placeables/factory.xml", factory},
             {"placeables/other.xml", factory},
             {"maps/placeables.xml",
              "<placeables><placeable uniqueId=\"P\" filename=\"placeables/pen.xml\"/><placeable uniqueId=\"Q\" "
              "filename=\"placeables/factory.xml\"/><placeable uniqueId=\"Q\" filename=\"placeables/other.xml\"/>"
              "<placeable filename=\"$data/placeables/shed.xml\"/></placeables>"},
             {"maps/store.xml",
              "<storeItems><storeItem xmlFilename=\"placeables/factory.xml\"/><storeItem/>"
              "<storeItem xmlFilename=\"placeables/gone.xml\"/></storeItems>"}},
            "<storeItems filename=\"maps/store.xml\"/>");
    // The finding on the list comes before those on the files. There is one each for pen.xml and
    // factory.xml and none for other.xml, which shows that a skipped entry does not bring its file
    // in.
    EXPECT_EQ(
        texts,
        (Texts{
            "error|Placeables|maps/placeables.xml|The default placeables list has a uniqueId more than once: Q. The game "
            "skips the later entry (\"another placeable has the same uniqueId\").",
            "error|Placeables|placeables/pen.xml|The animal pen is for animal type PIG, which the map's animals do not "
            "have: the game does not load it (\"Animal type ... not found\").",
            "error|Productions|placeables/factory.xml|A production has no id: the game stops reading the productions "
            "there (\"missing id for production\").",
        }));
}

// The store list lies in the game's data, but the mod has a file at the same relative path as its
// item. That file must not be taken for one the list names.
TEST_F(PreplacedPlaceablesTest, StoreItemsOfTheGameBringNoPlaceableFiles) {
    // A pen without a type is reported whenever animal types are known, so this file would not
    // stay silent if it were checked.
    const std::string pen = "<placeable><husbandry><animals/></husbandry></placeable>";
    test::write_bytes(dir / "game" / "data" / "maps" / "storeItems.xml",
                      "<storeItems><storeItem xmlFilename=\"placeables/pen.xml\"/></storeItems>");
    MapFiles map = test::write_section_map(dir / "MyMap", "<storeItems filename=\"$data/maps/storeItems.xml\"/>",
                                           {{"placeables/pen.xml", pen}});
    test::SectionRun config(std::move(map), test::section_env(dir / "game"));
    // The set is empty, not unset. Left unset, the pen check would say nothing anyway and the test
    // would prove nothing.
    config.context().animal_types = ConfigNameSet{};
    check_preplaced_placeables(config.context(), {});
    EXPECT_EQ(config.texts(), Texts{});
}

// Calls the file check directly on one written file, so neither nodes nor lists take part.
class PlaceableFileTest : public ::testing::Test {
protected:
    // The fill types have no default, so each test decides whether they are known. The note is
    // text that the finding on unknown fill types carries after "do not exist".
    Texts run(std::string_view xml, std::optional<ConfigNameSet> fill_types,
              std::optional<ConfigNameSet> animal_types = std::nullopt, std::string note = "") {
        test::SectionRun config(test::write_section_map(dir / "MyMap", "", {{"placeables/p.xml", std::string(xml)}}),
                                test::section_env(std::nullopt));
        config.context().fill_types = std::move(fill_types);
        config.context().animal_types = std::move(animal_types);
        config.context().dependency_note = std::move(note);
        check_placeable_file(config.context(), dir / "MyMap" / "placeables" / "p.xml", "placeables/p.xml");
        return config.texts();
    }

    TempDir dir;
};

// A pen is an animals element inside husbandry under a placeable root. Its type must be among the
// map's animal types, in any letter case.
TEST_F(PlaceableFileTest, AnimalPenMustBeForAnAnimalTypeOfTheMap) {
    struct Case {
        std::string xml;
        std::optional<ConfigNameSet> animal_types;
        Texts expected;
    };
    const std::string file = "error|Placeables|placeables/p.xml|";
    const std::string no_type = "<placeable><husbandry><animals/></husbandry></placeable>";
    // "cow" matches COW, while "Sheep" is reported in the spelling of the file. The pen without a
    // type is an error with an empty set and silent with an unset one. In the later cases there is
    // no pen to judge: animals stands beside husbandry instead of inside it, the root is a
    // vehicle, or the XML is cut off.
    const Case cases[] = {
        {"<placeable><husbandry><animals type=\"cow\"/></husbandry></placeable>", ConfigNameSet{"COW"}, {}},
        {"<placeable><husbandry><animals type=\"Sheep\"/></husbandry></placeable>",
         ConfigNameSet{"COW"},
         {file + "The animal pen is for animal type Sheep, which the map's animals do not have: the game does not "
                 "load it (\"Animal type ... not found\")."}},
        {no_type,
         ConfigNameSet{},
         {file + "The animal pen has no animal type (husbandry.animals#type): the game does not load it (\"Missing "
                 "animal type\")."}},
        {no_type, std::nullopt, {}},
        {"<placeable><animals/><husbandry/></placeable>", ConfigNameSet{}, {}},
        {"<vehicle><husbandry><animals/></husbandry></vehicle>", ConfigNameSet{}, {}},
        {"<placeable><husbandry>", ConfigNameSet{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.xml, std::nullopt, c.animal_types), c.expected) << c.xml;
}

// A production with the given id attribute text (none when empty), inputs and outputs.
// An input "-" has no fillType attribute.
std::string production(std::string_view id, std::vector<std::string_view> inputs,
                       std::vector<std::string_view> outputs) {
    std::string xml = id.empty() ? "<production>" : fmt::format("<production id=\"{}\">", id);
    xml += "<inputs>";
    for (const std::string_view fill_type : inputs)
        xml += fill_type == "-" ? "<input/>" : fmt::format("<input fillType=\"{}\"/>", fill_type);
    xml += "</inputs><outputs>";
    for (const std::string_view fill_type : outputs) xml += fmt::format("<output fillType=\"{}\"/>", fill_type);
    return xml + "</outputs></production>";
}

// The caller chooses the element around the point, which matters because a point counts only in
// certain places.
std::string point(std::string_view productions) {
    return fmt::format("<productionPoint><productions>{}</productions></productionPoint>", productions);
}

// Productions are read in order until one has no id or a repeated one; what follows is not looked
// at. Unknown fill types are collected over the whole point and reported once, after the findings
// on single productions. A point left without a usable production is reported last.
TEST_F(PlaceableFileTest, ProductionsNeedUniqueIdsAndFillTypesTheGameKnows) {
    struct Case {
        std::string productions;
        Texts expected;  // after "error|Productions|placeables/p.xml|"
    };
    const std::string unusable_point =
        "The production point has no production the game can use (\"No valid productions defined\").";
    // In the first case b keeps the input "wheat", which matches WHEAT, but loses its only output
    // BAR. In the second, c comes after the repeated a, so its FOO is not reported, and a and b
    // keep the point usable. In the third, the missing id comes first, so b does not count. A
    // production without inputs is not also reported for lacking outputs, as "none" shows. In the
    // last, the input without fillType is listed as an empty name before BAR, FOO is listed once,
    // and x keeps the point usable although it has no outputs.
    const Case cases[] = {
        {production("a", {"WHEAT"}, {"FLOUR"}) + production("b", {"wheat", "FOO"}, {"BAR"}),
         {"Production b has no outputs the game can use (\"No outputs for production\").",
          "The productions use fill types that do not exist (unless Dep adds it): BAR, FOO (\"Unable to load "
          "fillType\"). Those inputs and outputs are left out."}},
        {production("a", {"WHEAT"}, {"FLOUR"}) + production("b", {"WHEAT"}, {"FLOUR"}) +
             production("a", {"WHEAT"}, {"FLOUR"}) + production("c", {"FOO"}, {}),
         {"Production id a is used twice: the game stops reading the productions there (\"production id ... already "
          "in use\")."}},
        {production("", {"WHEAT"}, {"FLOUR"}) + production("b", {"WHEAT"}, {"FLOUR"}),
         {"A production has no id: the game stops reading the productions there (\"missing id for production\").",
          unusable_point}},
        {production("only", {"FOO"}, {"FLOUR"}),
         {"Production only has no inputs the game can use (\"No inputs for production\"): it never runs.",
          "The productions use fill types that do not exist (unless Dep adds it): FOO (\"Unable to load fillType\"). "
          "Those inputs and outputs are left out.",
          unusable_point}},
        {production("none", {}, {}),
         {"Production none has no inputs the game can use (\"No inputs for production\"): it never runs.",
          unusable_point}},
        {production("x", {"-", "WHEAT"}, {"FOO", "FOO"}) + production("y", {"BAR"}, {"FLOUR"}),
         {"Production x has no outputs the game can use (\"No outputs for production\").",
          "Production y has no inputs the game can use (\"No inputs for production\"): it never runs.",
          "The productions use fill types that do not exist (unless Dep adds it): , BAR, FOO (\"Unable to load "
          "fillType\"). Those inputs and outputs are left out."}},
    };
    for (const Case& c : cases) {
        Texts expected;
        for (const std::string& text : c.expected) expected.push_back("error|Productions|placeables/p.xml|" + text);
        // WHEAT and FLOUR are the only known fill types. The note begins with a blank because it
        // is joined directly to the word before it.
        EXPECT_EQ(run("<placeable>" + point(c.productions) + "</placeable>", ConfigNameSet{"WHEAT", "FLOUR"},
                      std::nullopt, " (unless Dep adds it)"),
                  expected)
            << c.productions;
    }
}

// Whether an input or output is usable cannot be told without the fill types, so FOO and the empty
// productions pass. Repeated ids need no such knowledge and are still found.
TEST_F(PlaceableFileTest, WithoutKnownFillTypesOnlyTheIdsAreChecked) {
    const std::string xml = "<placeable>" +
                            point(production("a", {"FOO"}, {}) + production("a", {}, {}) + production("b", {}, {})) +
                            "</placeable>";
    EXPECT_EQ(run(xml, std::nullopt),
              Texts{"error|Productions|placeables/p.xml|Production id a is used twice: the game stops reading the "
                    "productions there (\"production id ... already in use\")."});
}

// Ids and unknown fill types are kept for each point separately. Both points use the ids a and b
// without a clash, and FOO is reported for each of them.
TEST_F(PlaceableFileTest, EachProductionPointWhereTheGameLooksIsCheckedOnItsOwn) {
    // The braces are filled with the fill types of a point later. This needs fmt::runtime, since
    // the format text is not a compile-time constant.
    const std::string unknown =
        "error|Productions|placeables/p.xml|The productions use fill types that do not exist: "
        "{} (\"Unable to load fillType\"). Those inputs and outputs are left out.";
    const std::string good = production("a", {"WHEAT"}, {"FLOUR"});
    // The first point stands directly in the placeable and the second in a configuration. The one
    // under "elsewhere" would be reported for GONE if it were read. The last two have no
    // production at all, which is not reported as a point without usable productions.
    const std::string xml = "<placeable>" + point(good + production("b", {"WHEAT"}, {"FOO"})) +
                            "<productionPointConfigurations><productionPointConfiguration>" +
                            point(good + production("b", {"WHEAT"}, {"FOO", "BAR"})) +
                            "</productionPointConfiguration></productionPointConfigurations>"
                            "<elsewhere>" +
                            point(production("a", {"GONE"}, {})) +
                            "</elsewhere>"
                            "<productionPoint/><productionPoint><productions/></productionPoint></placeable>";
    const Texts texts = run(xml, ConfigNameSet{"WHEAT", "FLOUR"});
    const std::string no_output =
        "error|Productions|placeables/p.xml|Production b has no outputs the game can use "
        "(\"No outputs for production\").";
    // Findings follow the order of the points in the file, and within a point the missing outputs
    // come before the unknown fill types.
    EXPECT_EQ(texts, (Texts{no_output, fmt::format(fmt::runtime(unknown), "FOO"), no_output,
                            fmt::format(fmt::runtime(unknown), "BAR, FOO")}));
}

// What counts is the direct parent of the point: the placeable itself or a
// productionPointConfiguration.
TEST(ProductionPointTest, OnlyPointsInThePlaceableOrAConfigurationCount) {
    const auto doc = parse_xml(
        "<placeable><productionPoint/><productionPointConfiguration><productionPoint/><x><productionPoint/></x>"
        "</productionPointConfiguration><productionPoints><productionPoint/></productionPoints></placeable>",
        "p.xml");
    // Ends the test here if the text could not be parsed, because doc is dereferenced below.
    ASSERT_TRUE(doc);
    std::vector<bool> found;
    for (const XmlNode node : doc->root().descendants())
        if (node.is_element() && node.name() == "productionPoint") found.push_back(is_production_point(node));
    // In document order: under placeable, under the configuration, under x inside the
    // configuration, and under productionPoints. The second counts even though no
    // productionPointConfigurations element surrounds its configuration.
    EXPECT_EQ(found, (std::vector<bool>{true, true, false, false}));
    // The placeable element itself is not a production point.
    EXPECT_FALSE(is_production_point(doc->root()));
}

// One path leads to no file and the other names a folder. Both must end without a finding, since
// this check does not report a file it cannot read.
TEST_F(PlaceableFileTest, UnreadableFilesAreSkipped) {
    test::SectionRun config(test::write_section_map(dir / "MyMap", "", {}), test::section_env(std::nullopt));
    config.context().animal_types = ConfigNameSet{};
    check_placeable_file(config.context(), dir / "MyMap" / "placeables" / "gone.xml", "placeables/gone.xml");
    check_placeable_file(config.context(), dir / "MyMap" / "maps", "maps");
    EXPECT_EQ(config.texts(), Texts{});
}

}  // namespace
}  // namespace vrn
