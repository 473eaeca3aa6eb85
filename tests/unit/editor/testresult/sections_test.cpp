/*
 * Feeds small XML snippets of a test report through run_issue_list and checks both things that
 * come out of it. run.findings holds the groups meant for display, each with a kind and its items
 * of file and text, while run.facts holds the same information as plain values and lists. The two
 * are checked separately because they differ on purpose: an entry may give an item without a fact,
 * or share one fact with another entry.
 */
#include "core/editor/testresult/sections.hpp"

#include <gtest/gtest.h>

#include "support/formats/testrunner_results.hpp"

namespace vrn {
namespace {

using test::run_issue_list;

// Returns a copy of the items of the first group of this kind, whichever test it belongs to. A
// missing group gives an empty list, just like a group without items, so comparing with an empty
// list would not tell the two apart.
std::vector<TestGroupItem> items_of(const std::vector<TestGroup>& groups, std::string_view kind) {
    for (const TestGroup& group : groups)
        if (group.kind == kind) return group.items;
    return {};
}

TEST(SlotUsageSection, GivesOneItemPerCountMarkingEstimates) {
    const auto run = run_issue_list(
        R"(<infos><estimatedSlotUsage storeitem="placeables/shed.xml">12</estimatedSlotUsage><slotUsage>3</slotUsage></infos>)");
    // Both elements end up in the one group "slotUsage". The storeitem attribute becomes the file
    // of the item, and a count without it gets an empty file.
    EXPECT_EQ(items_of(run.findings, "slotUsage"),
              (std::vector<TestGroupItem>{{"placeables/shed.xml", "12 slots (estimated)"}, {"", "3 slots"}}));
}

TEST(I3dDetailsSection, NamesEachNoteByItsElement) {
    const auto run = run_issue_list(
        "<details><i3d><file>maps/map.i3d</file><info>Object count 120</info><editorInfoError>x</editorInfoError>"
        "<decalinfo>d</decalinfo><other>o</other></i3d></details>");
    // An ASSERT, since the lines below index the first four groups and would read past the end of
    // a shorter list.
    ASSERT_EQ(run.findings.size(), 4u);
    EXPECT_EQ(run.findings[0].kind, "i3dInfo");
    EXPECT_EQ(run.findings[1].kind, "editorInfo");
    EXPECT_EQ(run.findings[2].kind, "decalInfo");
    EXPECT_EQ(run.findings[3].kind, "other");
    for (const TestGroup& group : run.findings) EXPECT_EQ(group.items.at(0).file, "maps/map.i3d");
    EXPECT_EQ(run.findings[0].items[0].text, "Object count 120");
}

struct WarningCase {
    std::string_view xml;
    std::string_view kind;
    std::vector<TestGroupItem> items;
};

// The message comes from the attribute or, without one, from the trimmed text of the element.
// Entries that name a file give one item each; an entry with other attributes has them added to
// the message, as in "Something odd · node: a"; without entries the message itself is the item. A
// message that matches no known wording gets the kind "warning".
TEST(WarningSection, TakesItsCodeFromTheMessage) {
    const WarningCase cases[] = {
        {R"(<warning message="Found multiple modDesc files"><entry file="sub/modDesc.xml"/><entry file="modDesc2.xml"/></warning>)",
         "multipleModDesc",
         {{"sub/modDesc.xml", ""}, {"modDesc2.xml", ""}}},
        {R"(<warning message="Something odd"><entry node="a"/></warning>)",
         "warning",
         {{"", "Something odd \u00B7 node: a"}}},
        {R"(<warning message="Something odd"/>)", "warning", {{"", "Something odd"}}},
        {"<warning> heightmap and weightmap too big </warning>",
         "weightmapResolution",
         {{"", "heightmap and weightmap too big"}}},
        {R"(<warning message="LUA Warnings"><infos><file>scripts/a.lua</file><info>line too long</info></infos></warning>)",
         "luaWarnings",
         {{"scripts/a.lua", "line too long"}}},
        {R"(<warning message="uses the ads system"/>)", "adsSystem", {{"", "uses the ads system"}}},
    };
    for (const WarningCase& c : cases) {
        const auto run = run_issue_list(c.xml);
        ASSERT_EQ(run.findings.size(), 1u) << c.xml;
        EXPECT_EQ(run.findings[0].kind, c.kind) << c.xml;
        EXPECT_EQ(run.findings[0].items, c.items) << c.xml;
    }
    // Both files were shown as items above, but only sub/modDesc.xml is recorded as an extra
    // descriptor; modDesc2.xml is not.
    const auto descriptors = run_issue_list(cases[0].xml);
    EXPECT_EQ(descriptors.facts.extra_descriptors, (std::vector<std::string>{"sub/modDesc.xml"}));
}

TEST(FileListSections, RecordUnusedObsoleteAndDuplicateFiles) {
    // The last argument gives the mod's folder and name. The folder is cut from the reported paths
    // whatever their case and slashes, so "C:\mods\MyMap\a.dds" becomes "a.dds". Entries without a
    // file attribute, and elements of another name, are skipped.
    const auto run = run_issue_list(
        R"(<unusedFiles><unusedFile file="C:\mods\MyMap\a.dds" size="2 KB"/><unusedFile size="1"/><other file="x"/></unusedFiles>)"
        R"(<obsoleteSourceFiles><obsoleteFile file="b.psd"><reason>source</reason></obsoleteFile></obsoleteSourceFiles>)"
        R"(<duplicateFiles><duplicateFileSet><f file="only"/></duplicateFileSet>)"
        R"(<duplicateFileSet wastedMemory="2 MB"><f file="a"/><f file="b"/><f/><f file="c"/></duplicateFileSet></duplicateFiles>)",
        {"c:/mods/mymap", "mymap"});
    EXPECT_EQ(items_of(run.findings, "unusedFiles"), (std::vector<TestGroupItem>{{"a.dds", "2 KB"}}));
    EXPECT_EQ(run.facts.unused_files, (std::vector<std::string>{"a.dds"}));
    EXPECT_EQ(items_of(run.findings, "obsoleteSourceFiles"), (std::vector<TestGroupItem>{{"b.psd", "source"}}));
    EXPECT_EQ(run.facts.obsolete_files, (std::vector<std::string>{"b.psd"}));
    // The first file of a set is the item and the others go into its text. The <f/> without a name
    // is not counted, which leaves a, b and c as 3 copies, and the set holding a single file gives
    // nothing at all.
    EXPECT_EQ(items_of(run.findings, "duplicateFiles"),
              (std::vector<TestGroupItem>{{"a", "3 identical copies, 2 MB wasted: b, c"}}));
    EXPECT_EQ(run.facts.duplicate_sets, (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
}

// Backslashes become slashes before the paths are compared or stored. Only a path that begins with
// "$data/" yields a fact, so "data/y.dds" is listed as an item but not recorded as a copy. Without
// wastedMemory the brackets in the text stay empty.
TEST(BasegameSection, RecordsCopiesOfGameFilesUnderData) {
    const auto run = run_issue_list(
        R"(<basegameDuplicates><duplicateBasegameFile wastedMemory="4 KB"><sameFileInBasegame file="$data\maps\x.dds"/>)"
        R"(<duplicateFileInTestingData file="maps/x.dds"/><duplicateFileInTestingData/></duplicateBasegameFile>)"
        R"(<duplicateBasegameFile><sameFileInBasegame file="data/y.dds"/><duplicateFileInTestingData file="y.dds"/></duplicateBasegameFile></basegameDuplicates>)");
    EXPECT_EQ(items_of(run.findings, "basegameDuplicates"),
              (std::vector<TestGroupItem>{{"maps/x.dds", "identical to $data/maps/x.dds (4 KB)"},
                                          {"y.dds", "identical to data/y.dds ()"}}));
    EXPECT_EQ(run.facts.basegame_copies, (std::vector<FilePair>{{"maps/x.dds", "$data/maps/x.dds"}}));
}

TEST(DescVersionSection, GivesTheAllowedRange) {
    const auto run = run_issue_list(
        "<invalidDescVersion><error>descVersion 80</error><min>90</min><max>99</max></invalidDescVersion>");
    EXPECT_EQ(items_of(run.findings, "invalidDescVersion"),
              (std::vector<TestGroupItem>{{"modDesc.xml", "descVersion 80 (allowed: 90 to 99)"}}));
    EXPECT_EQ(run.facts.desc_version_max, "99");
    // Without a <max> element the fact stays nullopt, which keeps "not given" apart from an empty
    // text.
    EXPECT_EQ(run_issue_list("<invalidDescVersion/>").facts.desc_version_max, std::nullopt);
}

// Depths are "+8", "-3", "8a" and "". Only the first reads as an unsigned number, and the later
// ones do not overwrite it, so 8 remains. The folders are recorded all the same, and the item
// shows the limit as it was written ("-3 allowed").
TEST(FolderDepthSection, KeepsTheLastReadableDepth) {
    const auto deep = [](std::string_view path, std::string_view max) {
        return "<exceededmaxdirectorydepth><path>" + std::string(path) + "</path><maxdepth>" + std::string(max) +
               "</maxdepth><actualdepth>7</actualdepth></exceededmaxdirectorydepth>";
    };
    const auto run =
        run_issue_list("<directoryHierarchyConventions>" + deep("a/b", "+8") + deep("c/d", "-3") + deep("e/f", "8a") +
                       deep("g", "") + R"(<EmptyDirectory path="x"/><other n="1"/></directoryHierarchyConventions>)");
    EXPECT_EQ(run.facts.max_directory_depth, 8u);
    EXPECT_EQ(run.facts.deep_folders, (std::vector<std::string>{"a/b", "c/d", "e/f", "g"}));
    const auto items = items_of(run.findings, "exceededmaxdirectorydepth");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1], (TestGroupItem{"c/d", "7 levels deep, -3 allowed"}));
    EXPECT_EQ(items_of(run.findings, "emptyDirectory"), (std::vector<TestGroupItem>{{"x", ""}}));
    // An element without special handling keeps its name as the kind and lists its attributes as
    // text.
    EXPECT_EQ(items_of(run.findings, "other"), (std::vector<TestGroupItem>{{"", "n: 1"}}));
}

TEST(TextureSections, SetTheFactsOfEachFileAndGiveItems) {
    const auto run = run_issue_list(
        R"(<texturecheck><t file="textures/a.png"><info>Texture is not power of 2</info></t>)"
        R"(<t test="textures/b.png"><info>fine</info></t></texturecheck>)"
        R"(<wrongCompressions><t file="s.dds"><requires>BC7</requires></t><t><file>x.dds</file><file>s.dds</file></t></wrongCompressions>)"
        R"(<invalidCompressions><t file="i.dds"/></invalidCompressions><excessChannels><t file="e.dds"/></excessChannels>)"
        R"(<missingMipMaps><t file="M.dds"/><t file="m.DDS"/></missingMipMaps>)");
    // Returns a copy of the facts recorded for exactly this file name. ADD_FAILURE marks the test
    // as failed but lets it go on; without it, the blank FileFacts could pass the checks that
    // expect nothing to be set.
    const auto facts_of = [&](std::string_view file) {
        for (const FileFacts& f : run.facts.files)
            if (f.file == file) return f;
        ADD_FAILURE() << "no facts for " << file;
        return FileFacts{};
    };
    EXPECT_TRUE(facts_of("textures/a.png").not_power_of_two);
    EXPECT_FALSE(facts_of("textures/b.png").not_power_of_two);
    // s.dds is named twice: first with BC7, then in an entry that lists two files and requires no
    // format. The later entry wins and clears the format.
    EXPECT_EQ(facts_of("s.dds").required_format, std::nullopt);
    EXPECT_EQ(facts_of("x.dds").required_format, std::nullopt);
    EXPECT_TRUE(facts_of("i.dds").invalid_compression);
    EXPECT_TRUE(facts_of("e.dds").excess_channels);
    EXPECT_TRUE(facts_of("M.dds").missing_mipmaps);
    // The files are a.png, b.png, s.dds, x.dds, i.dds, e.dds and M.dds. "m.DDS" differs from
    // "M.dds" only in case and shares its facts, yet the findings below still list both spellings
    // as items.
    EXPECT_EQ(run.facts.files.size(), 7u);
    EXPECT_EQ(items_of(run.findings, "texturecheck").size(), 2u);
    EXPECT_EQ(items_of(run.findings, "missingMipMaps").size(), 2u);

    // The same first entry without the second one, to show that BC7 is recorded and that the
    // clearing above came from the later entry.
    const auto kept =
        run_issue_list(R"(<wrongCompressions><t file="s.dds"><requires>BC7</requires></t></wrongCompressions>)");
    EXPECT_EQ(kept.facts.files.at(0).required_format, "BC7");
}

}  // namespace
}  // namespace vrn
