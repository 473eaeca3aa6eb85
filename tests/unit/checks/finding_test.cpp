/*
 * Checks what happens to findings after the checks have produced them: sorting by severity,
 * writing as JSON, and turning a byte offset into a line number. The line is filled in from the
 * file on disk, so that test writes real files into a temporary directory.
 */
#include "core/checks/finding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

TEST(MapCheckFinding, WritesItsKeysInOrderWithNullForNoFixAndSortsStablyBySeverity) {
    std::vector<MapCheckFinding> findings = {
        {"info", "Store", "a", "modDesc.xml", std::nullopt},
        {"warning", "XML", "b", "maps/map.xml", std::nullopt},
        {"error", "Terrain", "c", "maps/map.i3d", "layer_sizes"},
        {"warning", "XML", "d", "maps/map.xml", std::nullopt},
    };
    sort_by_severity(findings);
    std::string order;
    for (const auto& f : findings) order += f.text;
    // The error comes first and the info last, while the warnings b and d keep the order in which
    // they were added.
    EXPECT_EQ(order, "cbda");
    EXPECT_EQ(nlohmann::ordered_json(findings[0]).dump(),
              R"({"severity":"error","area":"Terrain","text":"c","file":"maps/map.i3d","fix":"layer_sizes"})");
    EXPECT_EQ(nlohmann::ordered_json(findings[3]).dump(),
              R"({"severity":"info","area":"Store","text":"a","file":"modDesc.xml","fix":null})");
}

// The editor opens a finding's file at its line: counted in the file as it stands, with the blank
// lines read_text drops before "<?xml" and a byte-order mark before them.
TEST(MapCheckFinding, FillsTheLineOfItsOffsetInTheFileAsTheEditorShowsIt) {
    test::TempDir dir;
    const std::string text = "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b/>\r\n</a>\r\n";
    test::write_bytes(dir / "maps/a.xml", "\xEF\xBB\xBF\r\n\n" + text);
    test::write_bytes(dir / "plain.xml", text);
    const auto at_b = static_cast<std::uint64_t>(text.find("<b/>"));
    std::vector<MapCheckFinding> findings = {
        {"error", "Mod", "b", "maps/a.xml", std::nullopt},   {"error", "Mod", "b", "plain.xml", std::nullopt},
        {"error", "Mod", "root", "plain.xml", std::nullopt}, {"error", "Mod", "gone", "gone.xml", std::nullopt},
        {"error", "XML", "told", "plain.xml", std::nullopt}, {"error", "XML", "nowhere", "plain.xml", std::nullopt},
    };
    findings[0].offset = at_b;
    findings[1].offset = at_b;
    // Offset 0 is a real position, the first line, and differs from having no offset.
    findings[2].offset = 0;
    findings[3].offset = 0;
    findings[4].line = 9;
    fill_finding_lines(dir.path(), findings);
    std::vector<std::optional<std::uint32_t>> lines;
    for (const auto& f : findings) lines.push_back(f.line);
    // A missing file leaves the line empty, a line already set without an offset is kept, and a
    // finding with neither stays without one.
    EXPECT_EQ(lines, (std::vector<std::optional<std::uint32_t>>{5, 3, 1, std::nullopt, 9, std::nullopt}));
    // The line key is written only when there is a line, whereas fix is written as null.
    EXPECT_EQ(nlohmann::ordered_json(findings[1]).dump(),
              R"({"severity":"error","area":"Mod","text":"b","file":"plain.xml","fix":null,"line":3})");
}

}  // namespace
}  // namespace vrn
