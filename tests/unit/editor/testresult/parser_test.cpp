/*
 * Checks how sections of the issue list are turned into findings with items, and which facts they
 * leave on the way. The section name is mapped to a code, the shape of its children decides
 * whether it gives one item or several, and paths are shortened with the context. Sections about
 * missing references, expected elements and textures have rules of their own, tested after the
 * generic ones. Most tests run XML through run_issue_list, so a change in the shared path to items
 * shows up in several of them.
 */
#include "core/editor/testresult/parser.hpp"

#include <gtest/gtest.h>

#include "support/formats/testrunner_results.hpp"

namespace vrn {
namespace {

using test::run_issue_list;

TEST(GenericIssueCode, MapsSpellingsOfKnownSections) {
    // Case, underscores and hyphens do not matter for a known section, and some have a second
    // name, such as emptyDirectories. An unknown name like myCheck is returned with its spelling
    // unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"wrong_i3d_shapes_file", "wrongShapesFile"},
        {"WrongShapesFile", "wrongShapesFile"},
        {"emptyDirectories", "emptyDirectory"},
        {"ModIconName", "modIconName"},
        {"Invalid-File-References", "invalidFileReferences"},
        {"myCheck", "myCheck"},
        {"lightOutsideComponent", "outsidecomponentlight"},
        {"OutsideComponentLight", "outsidecomponentlight"},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(generic_issue_code(name), code) << name;
}

// The stray-lights code comes spelled both ways: both are one finding with its fix, and both give
// the stray-lights fix its lights.
TEST(GenericSection, BothSpellingsOfALightOutsideItsComponentAreOneCode) {
    const auto run =
        run_issue_list(R"(<lightOutsideComponent file="maps/a.i3d"><index>1</index></lightOutsideComponent>)"
                       R"(<OUTSIDECOMPONENTLIGHT file="maps/a.i3d"><index>3</index></OUTSIDECOMPONENTLIGHT>)");
    ASSERT_EQ(run.findings.size(), 1u);
    EXPECT_EQ(run.findings[0].title, "Light outside a component");
    EXPECT_EQ(run.findings[0].fix, "stray_lights");
    EXPECT_EQ(run.findings[0].total, 2u);
    // The index elements are read as numbers and kept in the order of the sections.
    EXPECT_EQ(run.facts.lights_outside_component,
              (std::vector<std::pair<std::string, std::uint64_t>>{{"maps/a.i3d", 1}, {"maps/a.i3d", 3}}));
}

struct SectionCase {
    std::string_view xml;
    std::vector<TestGroupItem> items;
};

// Children with different names and plain text are fields of one item, "a: 1 · b: 2". If their
// names repeat, or one of them has children itself, each child is an entry. An entry holding only
// text loses its name: <a>1</a> gives "1" there, but "a: 1" when it is the only child.
TEST(GenericSection, GivesOneItemForTheSectionOrOnePerEntry) {
    // An entry without a file takes that of the section, so the first e gets items/x.xml and the
    // second keeps own.xml. Names are compared by namespace and not by prefix: p:e and q:e repeat
    // when both prefixes stand for urn:p, and are different fields otherwise.
    const SectionCase cases[] = {
        {R"(<myCheck file="C:\mods\MyMap\data\a.i3d"/>)", {{"data/a.i3d", ""}}},
        {R"(<myCheck file="data/a.i3d"><node>rock</node><attr>a</attr></myCheck>)",
         {{"data/a.i3d", "node: rock \u00B7 attr: a"}}},
        {"<myCheck><a>1</a><a>2</a></myCheck>", {{"", "1"}, {"", "2"}}},
        {"<myCheck><a>1</a><b>2</b></myCheck>", {{"", "a: 1 \u00B7 b: 2"}}},
        {"<myCheck><a><n>1</n></a></myCheck>", {{"", "n: 1"}}},
        {"<myCheck><a>1</a></myCheck>", {{"", "a: 1"}}},
        {"<myCheck><a>1</a><b><n>2</n></b></myCheck>", {{"", "1"}, {"", "n: 2"}}},
        {R"(<myCheck storeitem="items/x.xml"><e n="1"/><e file="own.xml"/></myCheck>)",
         {{"items/x.xml", "n: 1"}, {"own.xml", ""}}},
        {R"(<myCheck xmlns:p="urn:p" xmlns:q="urn:p"><p:e>1</p:e><q:e>2</q:e></myCheck>)", {{"", "1"}, {"", "2"}}},
        {R"(<myCheck xmlns:p="urn:p" xmlns:q="urn:q"><p:e>1</p:e><q:e>2</q:e></myCheck>)", {{"", "e: 1 \u00B7 e: 2"}}},
        {R"(<myCheck xmlns:p="urn:p"><p:e>1</p:e><e>2</e></myCheck>)", {{"", "e: 1 \u00B7 e: 2"}}},
    };
    for (const SectionCase& c : cases) {
        const auto run = run_issue_list(c.xml, {"c:/mods/mymap", "mymap"});
        // Stops the test here, because the next lines index the first finding.
        ASSERT_EQ(run.findings.size(), 1u) << c.xml;
        EXPECT_EQ(run.findings[0].kind, "myCheck");
        EXPECT_EQ(run.findings[0].items, c.items) << c.xml;
    }
}

TEST(GenericSection, IgnoresEditorPathAndExamples) {
    // Both names are skipped even though they have content.
    EXPECT_TRUE(
        run_issue_list("<editorPath>C:/x</editorPath><descriptionExample><a/></descriptionExample>").findings.empty());
}

TEST(InvalidFileReferences, ListsTheFilesEachI3dMisses) {
    // The i3d may come from an attribute or a child element, in any case, and the other values are
    // the files it misses. The third entry misses none by name but still gives an item; the fourth
    // names no i3d and gives nothing.
    const auto run = run_issue_list(
        R"(<invalidFileReferences><ref file="maps/x.i3d" tex="a.dds" norm=" b.dds "/><ref><f>MAP.I3D</f><t>c.dds</t></ref>)"
        R"(<ref file="maps/x.i3d"/><ref tex="none.dds"/></invalidFileReferences>)");
    ASSERT_EQ(run.findings.size(), 1u);
    EXPECT_EQ(run.findings[0].items, (std::vector<TestGroupItem>{{"maps/x.i3d", "not found: a.dds, b.dds"},
                                                                 {"MAP.I3D", "not found: c.dds"},
                                                                 {"maps/x.i3d", "not found: "}}));
    // Repeats are kept here, one for each item, so maps/x.i3d appears twice.
    EXPECT_EQ(run.facts.missing_file_refs, (std::vector<std::string>{"maps/x.i3d", "MAP.I3D", "maps/x.i3d"}));

    // Without children the section itself is the entry.
    const auto section = run_issue_list(R"(<invalidFileReferences file="a.i3d" tex="t.dds"/>)");
    EXPECT_EQ(section.findings.at(0).items, (std::vector<TestGroupItem>{{"a.i3d", "not found: t.dds"}}));

    // With no i3d named, the section is read like any generic one: x becomes a field and no
    // missing reference is recorded.
    const auto plain = run_issue_list(R"(<invalidFileReferences><ref file="a.xml" x="1"/></invalidFileReferences>)");
    EXPECT_EQ(plain.findings.at(0).kind, "invalidFileReferences");
    EXPECT_EQ(plain.findings[0].items, (std::vector<TestGroupItem>{{"a.xml", "x: 1"}}));
    EXPECT_TRUE(plain.facts.missing_file_refs.empty());
}

TEST(MissingExpectedElement, RecordsTheElementWithTheItemsFile) {
    // A fact needs a file, an element name and the exact spelling of the kind. The blanks around
    // shop are trimmed, and the three other calls each lack one of these.
    IssueFacts facts;
    record_missing_element("missingExpectedElement", "p.xml", "node: x \u00B7 element name:  shop ", facts);
    record_missing_element("missingExpectedElement", "", "element name: shop", facts);
    record_missing_element("missingExpectedElement", "q.xml", "node: x", facts);
    record_missing_element("missingexpectedelement", "q.xml", "element name: shop", facts);
    EXPECT_EQ(facts.missing_elements, (std::vector<FilePair>{{"p.xml", "shop"}}));

    // In XML the element name comes from the elementName attribute and keeps its own case.
    const auto run = run_issue_list(
        R"(<missingExpectedElement><e file="placeables/a.xml" elementName="dailyUpkeep"/><e file="b.xml" elementName="x"/></missingExpectedElement>)");
    EXPECT_EQ(run.facts.missing_elements, (std::vector<FilePair>{{"placeables/a.xml", "dailyUpkeep"}, {"b.xml", "x"}}));
}

TEST(IssueList, TextureSectionsGiveFactsAndItems) {
    const auto run =
        run_issue_list(R"(<texturecheck><t file="a.png"><info>not power of 2</info></t></texturecheck>)"
                       R"(<textureResolutionTooHigh><t file="big.dds">above 8192 x 8192</t></textureResolutionTooHigh>)"
                       R"(<storeiconname file="items/shed.xml"><i>storeIcon 'shed.png'</i></storeiconname>)"
                       R"(<fileNotFound><e file="sub/modDesc.xml"/><e file="items/a.xml"/></fileNotFound>)");
    // The two texture sections share one file list, filled in the order of the sections. The
    // modDesc.xml in a folder is missing from the references at the end.
    ASSERT_EQ(run.facts.files.size(), 2u);
    EXPECT_TRUE(run.facts.files[0].not_power_of_two);
    EXPECT_EQ(run.facts.files[1].texture_limit, 8192u);
    EXPECT_EQ(run.findings.at(0).items, (std::vector<TestGroupItem>{{"a.png", "not power of 2"}}));
    EXPECT_EQ(run.facts.store_icons, (std::vector<FilePair>{{"items/shed.xml", "shed.png"}}));
    EXPECT_EQ(run.facts.missing_file_refs, (std::vector<std::string>{"items/a.xml"}));
}

}  // namespace
}  // namespace vrn
