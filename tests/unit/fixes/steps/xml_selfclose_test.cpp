#include "core/fixes/steps/xml_prolog.hpp"
#include "core/fixes/steps/xml_selfclose.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/base/progress.hpp"
#include "support/fixes/file_fix_maps.hpp"
#include "support/maps/replaced_first.hpp"

namespace vrn {
namespace {

constexpr std::string_view kOneFault =
    "<?xml version=\"1.0\"?>\n<map>\n  <a x=\"1\"/>\n    <b/>\n  </a>\n  <!-- <c/> -->\n</map>\n";
constexpr std::string_view kTwoFaults =
    "<map>\r\n<a/>\r\n<b></b>\r\n</a>\r\n<c\r\n  v=\"/>\"\r\n/>\r\n<d>x</d></c>\r\n</map>";

// A descriptor that names the files, so that the map loads them.
void write_descriptor(const test::FileFixMap& map, std::initializer_list<std::string_view> loaded) {
    std::string text = "<modDesc descVersion=\"100\">";
    for (std::string_view path : loaded) text += "<file name=\"" + std::string(path) + "\"/>";
    map.write("modDesc.xml", text + "</modDesc>");
}

TEST(FileFixXmlProlog, TheScanListsMisplacedPrologsAndFilesThatDoNotParse) {
    test::FileFixMap map;
    map.write("a.xml", "\xEF\xBB\xBF\n\n<?xml version=\"1.0\"?><a/>");
    map.write("b.I3D", "<i3D><Scene></i3D>");
    map.write("c.xml", "text <?xml version=\"1.0\"?><a/>");
    map.write("d.txt", "  <?xml version=\"1.0\"?><a");
    map.write("e.xml", "   ");
    const auto scan = fix_xml_prolog(map.dir());
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->step.items.size(), 1u);
    EXPECT_EQ(scan->step.items[0].path, "a.xml");
    ASSERT_EQ(scan->problems.size(), 3u);
    EXPECT_EQ(scan->problems[0].path, "b.I3D");
    EXPECT_EQ(scan->problems[0].line, 1u);
    EXPECT_GT(scan->problems[0].column, 0u);
    EXPECT_FALSE(scan->problems[0].message.empty());
    EXPECT_EQ(scan->problems[1].path, "c.xml");
    EXPECT_EQ(scan->problems[2].path, "e.xml");

    const auto done = map.apply([&](Backup& b) { return apply_xml_prolog(map.dir(), b); });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->done, 1u);
    EXPECT_EQ(done->summary, "1 file corrected");
    EXPECT_EQ(map.read("a.xml"), "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>");
    EXPECT_EQ(map.read("c.xml"), "text <?xml version=\"1.0\"?><a/>");
    EXPECT_EQ(map.read("e.xml"), "   ");
}

TEST(FileFixXmlSelfclose, RepairedFilesAreNamedWithTheirReopenedElements) {
    test::FileFixMap map;
    map.write("maps/one.xml", kOneFault);
    map.write("maps/two.i3d", kTwoFaults);
    map.write("maps/other.xml", "<map><a/></b></map>");
    map.write("maps/fine.xml", "<map/>");
    write_descriptor(map, {"maps/one.xml", "maps/two.i3d", "maps/other.xml", "maps/fine.xml"});
    const auto prolog = fix_xml_prolog(map.dir());
    ASSERT_TRUE(prolog);
    const SelfcloseScan scan = fix_xml_selfclose(map.dir(), GameEnv{}, prolog->problems);
    EXPECT_EQ(scan.step.id, "xml_selfclose");
    ASSERT_EQ(scan.step.items.size(), 2u);
    EXPECT_EQ(scan.step.items[0].path, "maps/one.xml");
    EXPECT_EQ(scan.step.items[0].note, "<a ... /> on line 3");
    EXPECT_EQ(scan.step.items[1].path, "maps/two.i3d");
    EXPECT_EQ(scan.step.items[1].note, "<a ... /> on line 2, <c ... /> on line 7");
    EXPECT_TRUE(scan.step.skipped.empty());
}

TEST(FileFixXmlSelfclose, ApplyRemovesOnlyTheSlashesAndKeepsTheEncoding) {
    test::FileFixMap map;
    map.write("one.xml", std::string("\xEF\xBB\xBF") + std::string(kOneFault));
    map.write("two.i3d", kTwoFaults);
    map.write("latin.xml", "<m><t>\xE9</t><a/></a></m>");
    map.write("other.xml", "<map><a/></b></map>");
    write_descriptor(map, {"one.xml", "two.i3d", "latin.xml", "other.xml"});
    const auto done = map.apply([&](Backup& b) { return apply_xml_selfclose(map.dir(), GameEnv{}, b); });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->done, 3u);
    EXPECT_EQ(done->summary, "4 elements reopened in 3 files: latin.xml, one.xml, two.i3d");
    EXPECT_EQ(map.read("one.xml"),
              "\xEF\xBB\xBF" + test::replaced_first(std::string(kOneFault), "<a x=\"1\"/>", "<a x=\"1\">"));
    EXPECT_EQ(map.read("two.i3d"),
              "<map>\r\n<a>\r\n<b></b>\r\n</a>\r\n<c\r\n  v=\"/>\"\r\n>\r\n<d>x</d></c>\r\n</map>");
    EXPECT_EQ(map.read("latin.xml"), "<m><t>\xE9</t><a></a></m>");
    EXPECT_EQ(map.read("other.xml"), "<map><a/></b></map>");
}

TEST(FileFixXmlSelfclose, OneRepairReadsInTheSingular) {
    test::FileFixMap map;
    map.write("one.xml", kOneFault);
    write_descriptor(map, {"one.xml"});
    const auto done = map.apply([&](Backup& b) { return apply_xml_selfclose(map.dir(), GameEnv{}, b); });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->summary, "1 element reopened in 1 file: one.xml");
    map.write("one.xml", "<ok/>");
    const auto nothing = map.apply([&](Backup& b) { return apply_xml_selfclose(map.dir(), GameEnv{}, b); });
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->done, 0u);
}

// The map loads its own barley through the game's file, so the copy in its folder is not loaded:
// it stays as it is, while the broken files the map does load (a broken one naming another) are
// mended.
TEST(FileFixXmlSelfclose, FilesTheMapDoesNotLoadAreLeftAloneAndNamed) {
    test::FileFixMap map;
    write_descriptor(map, {"maps/map.xml"});
    map.write("maps/map.xml", "<map><filename>maps/map.i3d</filename><a/></a></map>");
    map.write("maps/map.i3d",
              "<i3D><Files><File filename=\"$data/foliage/barley/barley.xml\"/></Files>"
              "<Scene/></Scene></i3D>");
    const std::string barley = "<foliageType><layer/></layer></foliageType>";
    map.write("map/foliage/barley.xml", barley);

    const auto prolog = fix_xml_prolog(map.dir());
    ASSERT_TRUE(prolog);
    const SelfcloseScan scan = fix_xml_selfclose(map.dir(), GameEnv{}, prolog->problems);
    ASSERT_EQ(scan.step.items.size(), 2u);
    EXPECT_EQ(scan.step.items[0].path, "maps/map.i3d");
    EXPECT_EQ(scan.step.items[1].path, "maps/map.xml");
    ASSERT_EQ(scan.step.skipped.size(), 1u);
    EXPECT_EQ(scan.step.skipped[0].path, "map/foliage/barley.xml");
    EXPECT_EQ(scan.step.skipped[0].note, "the map does not load this file: left alone");

    job_start("Fix everything");
    const auto done = map.apply([&](Backup& b) { return apply_xml_selfclose(map.dir(), GameEnv{}, b); });
    const std::string log = job_live_text().value_or("");
    job_close();
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->summary, "2 elements reopened in 2 files: maps/map.i3d, maps/map.xml");
    EXPECT_EQ(map.read("map/foliage/barley.xml"), barley);
    EXPECT_EQ(map.read("maps/map.xml"), "<map><filename>maps/map.i3d</filename><a></a></map>");
    EXPECT_NE(log.find("Left alone, as the map does not load it: map/foliage/barley.xml"), std::string::npos) << log;
}

TEST(FileFixXmlSelfclose, WithoutADescriptorNothingIsLoadedSoNothingIsRepaired) {
    test::FileFixMap map;
    map.write("one.xml", kOneFault);
    const auto done = map.apply([&](Backup& b) { return apply_xml_selfclose(map.dir(), GameEnv{}, b); });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->done, 0u);
    EXPECT_EQ(map.read("one.xml"), kOneFault);
}

}  // namespace
}  // namespace vrn
