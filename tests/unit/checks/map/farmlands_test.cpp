/*
 * Tests the comparison of a map's farmland layer with the ids listed in farmlands.xml, and the fix
 * that edits that list. The check tests build a small map in a temporary folder, run the check
 * with a fake converter and compare the findings and the planned edits. A plan carries ids to add
 * and removals that name an entry by its position and id. The fix tests hand such plans to the
 * writer inside an open backup and then roll it back. The last test joins both halves: plan,
 * apply, check again, roll back.
 */
#include "core/checks/map/farmlands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/store/backup.hpp"
#include "support/checks/field_maps.hpp"
#include "support/system/tempdir.hpp"
#include "core/fixes/map/farmlands.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::FarmlandLayerFix;

// A one-row layer holding these ids, one pixel each.
FarmlandLayerFix layer_of(std::vector<std::uint8_t> ids) {
    FarmlandLayerFix layer;
    // Taken before ids is moved from below; after the move its size could no longer be relied on.
    layer.width = static_cast<std::uint32_t>(ids.size());
    layer.height = 1;
    layer.ids = std::move(ids);
    return layer;
}

// Both ends are included, so 1 and 10 give ten ids. The counter is wider than an id so that a last
// of 255 still ends the loop: a one-byte counter would wrap to 0 and never exceed it.
std::vector<std::uint8_t> ids_from_to(std::uint8_t first, std::uint8_t last) {
    std::vector<std::uint8_t> ids;
    for (unsigned id = first; id <= last; ++id) ids.push_back(static_cast<std::uint8_t>(id));
    return ids;
}

// The pixels and the listed entries are given separately so that a test can make them disagree, in
// repeats as well as in values.
test::FieldMapFix farmland_map(std::vector<std::uint8_t> layer_ids, std::vector<std::uint32_t> listed) {
    test::FieldMapFix map;
    map.i3d = "<i3D/>";
    map.farmland_ids = std::move(listed);
    map.layer = layer_of(std::move(layer_ids));
    return map;
}

constexpr std::string_view kFile = "maps/farmlands.xml";
// Starts at the percent sign because a case puts its expected share in front, as in "100.0" for a
// layer of zeros.
const std::string kUnsetTail =
    "% of the farmland layer has no farmland (id 0): nobody can buy that land, and the game notes \"Farmland-Id was "
    "not set for all pixels\". Paint it on the Data layers tab if it should be for sale.";

// The numbers count distinct ids and leave out 0: a layer of 3, 5, 7 against a list of 3, 3, 9
// gives 1 matched, 3 in the layer and 2 listed.
std::string hardly_match(std::size_t matched, std::size_t layer, std::size_t listed) {
    return fmt::format(
        "The farmland layer and farmlands.xml hardly match: {} of the layer's {} ids are defined in farmlands.xml, "
        "which defines {}. Look at the farmlands on the Farms & placeables tab before changing anything; the app "
        "does not repair this automatically.",
        matched, layer, listed);
}

// Findings are compared as one vector, so expected must keep the order in which the check reports
// them. When add and remove are both empty, the case also demands that no fix is planned.
struct FarmlandCase {
    std::string label;
    std::vector<std::uint8_t> layer;
    std::vector<std::uint32_t> listed;
    std::vector<std::pair<std::string, std::string>> expected;  // severity, text
    std::vector<std::uint32_t> add;
    // Each removal holds the entry's position counted from 0, its id and the reason.
    std::vector<FarmlandRemoval> remove;
};

class MapCheckFarmlands : public ::testing::Test {
protected:
    MapFiles write(const test::FieldMapFix& map) { return test::write_field_map(dir.path(), map); }
    // The converter can be replaced so that a test can name one that does not exist.
    FarmlandsCheck check(const MapFiles& files, fs::path converter = VRN_FAKE_GRLECONVERT) {
        return check_farmlands(files, converter, dir / "scratch");
    }
    test::TempDir dir;
};

TEST_F(MapCheckFarmlands, LayerIdsAgainstTheListedOnes) {
    std::vector<std::uint8_t> one_to_ten = ids_from_to(1, 10);
    std::vector<std::uint8_t> with_255 = ids_from_to(1, 3);
    // 255 is the largest id a one-byte pixel can hold. It has to be reported and added like other
    // ids, not taken for unset land.
    with_255.push_back(255);
    // Matching 1 of 3 layer ids gives only the warning and no fix, while 2 of 4 still gets its
    // edits planned. Positions follow the listed order: in 1, 2, 7, 8, 2, 2 the unknown 7 and 8
    // sit at 2 and 3 and the later 2s at 4 and 5, while the first 2 stays. Removals are sorted by
    // position, so the two reasons can mix. The unset share is rounded to one decimal: 1 of 6
    // pixels gives 16.7.
    const std::vector<FarmlandCase> cases = {
        {"hardly matching", {3, 5, 7}, {3, 3, 9}, {{"warning", hardly_match(1, 3, 2)}}, {}, {}},
        {"a layer without ids against listed ones", {0, 0}, {1, 2}, {{"warning", hardly_match(0, 0, 2)}}, {}, {}},
        {"one id of each kind",
         one_to_ten,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 12},
         {{"error",
           "The farmland layer has farmland id 10, which farmlands.xml does not define: that land cannot be bought "
           "(\"Farmland-Id not defined in farmland xml file\"). The fix adds it at the default price."},
          {"warning",
           "farmlands.xml defines farmland 12 that the farmland layer does not have: the game skips it with an "
           "error. The fix removes the entry."},
          {"warning",
           "farmlands.xml defines farmland 9 more than once: the game keeps the first. The fix removes the later "
           "ones."}},
         {10},
         {{9, 9, "defined twice"}, {10, 12, "not in the farmland layer"}}},
        {"several ids of each kind, 255 among them",
         with_255,
         {1, 2, 7, 8, 2, 2},
         {{"error",
           "The farmland layer has farmland ids 3, 255, which farmlands.xml does not define: that land cannot be "
           "bought (\"Farmland-Id not defined in farmland xml file\"). The fix adds them at the default price."},
          {"warning",
           "farmlands.xml defines farmland 7, 8 that the farmland layer does not have: the game skips them with an "
           "error. The fix removes the entries."},
          {"warning",
           "farmlands.xml defines farmland 2, 2 more than once: the game keeps the first. The fix removes the later "
           "ones."}},
         {3, 255},
         {{2, 7, "not in the farmland layer"},
          {3, 8, "not in the farmland layer"},
          {4, 2, "defined twice"},
          {5, 2, "defined twice"}}},
        {"only unset land", {0, 0, 0}, {}, {{"info", "100.0" + kUnsetTail}}, {}, {}},
        {"a share of unset land", {0, 1, 1, 1, 1, 1}, {1}, {{"info", "16.7" + kUnsetTail}}, {}, {}},
        {"all defined", {1, 2, 2}, {1, 2}, {}, {}, {}},
    };
    for (const FarmlandCase& c : cases) {
        // A folder for each case, so that no file of an earlier map can be read by a later one.
        test::TempDir case_dir;
        const MapFiles files = test::write_field_map(case_dir.path(), farmland_map(c.layer, c.listed));
        const FarmlandsCheck result = check_farmlands(files, VRN_FAKE_GRLECONVERT, case_dir / "scratch");
        std::vector<std::pair<std::string, std::string>> got;
        for (const MapCheckFinding& f : result.findings) {
            got.emplace_back(f.severity, f.text);
            EXPECT_EQ(f.area, "Farmlands") << c.label;
            EXPECT_EQ(f.file, kFile) << c.label;
            // The hardly-matching warning shares its severity with fixable ones, so it is told
            // apart by its opening words; the error about undefined ids goes on with "has" instead
            // of "and".
            const bool fixable = f.severity != "info" && !f.text.starts_with("The farmland layer and");
            EXPECT_EQ(f.fix, fixable ? std::optional<std::string>("farmlands") : std::nullopt) << c.label;
        }
        EXPECT_EQ(got, c.expected) << c.label;
        // With nothing to edit the check must return no fix at all, not one with empty lists.
        if (c.add.empty() && c.remove.empty()) {
            EXPECT_EQ(result.fix, std::nullopt) << c.label;
            continue;
        }
        // Has to stop the test on failure, since the lines below dereference the fix.
        ASSERT_TRUE(result.fix) << c.label;
        // path is the file on disk that will be edited; file is the name relative to the map
        // folder that messages show.
        EXPECT_EQ(result.fix->path, case_dir / kFile);
        EXPECT_EQ(result.fix->file, kFile);
        EXPECT_EQ(result.fix->add, c.add) << c.label;
        EXPECT_EQ(result.fix->remove, c.remove) << c.label;
    }
}

TEST_F(MapCheckFarmlands, ReadingProblemsBecomeFindings) {
    test::FieldMapFix no_layer = farmland_map({1}, {1});
    // Only the layer is left out; farmlands.xml stays and still names it.
    no_layer.layer.reset();
    auto findings = check(write(no_layer)).findings;
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, "error");
    EXPECT_EQ(findings[0].text, "The farmland layer farmlands.xml names is not in the map: no land can be bought.");

    test::FieldMapFix grle = farmland_map({1, 2}, {1});
    // A layer stored as GRLE needs the converter. When that is missing, the ids are not compared
    // and the finding is merely info, because it says nothing about the map itself.
    grle.layer_as_grle = true;
    const MapFiles files = write(grle);
    findings = check(files, dir / "no-converter").findings;
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, "info");
    EXPECT_EQ(findings[0].text,
              "The farmland layer could not be read, so its ids were not compared: The built-in grleconvert is "
              "missing, so the farmland layer cannot be read.");
    // Through the converter the layer is read as the field check reads it.
    const FarmlandsCheck converted = check(files);
    ASSERT_TRUE(converted.fix);
    // The layer holds 1 and 2 and the list only 1, which leaves 2 to add.
    EXPECT_EQ(converted.fix->add, std::vector<std::uint32_t>{2});

    // A farmlands.xml the game cannot read is a problem, cut short or with junk after its root.
    for (const char* text : {"<map><farmlands>", "<map><farmlands/></map>\n</map>junk"}) {
        // Overwrites the list of the map written above, so files still points at the right place.
        dir.write("maps/farmlands.xml", text);
        findings = check(files).findings;
        ASSERT_EQ(findings.size(), 1u) << text;
        EXPECT_EQ(findings[0].severity, "error") << text;
        // Only the opening is compared; the text after the colon is left open and printed on a
        // failure.
        EXPECT_TRUE(
            findings[0].text.starts_with("maps/farmlands.xml cannot be read, so nothing in it was checked and "
                                         "the game cannot load it either: "))
            << findings[0].text;
        EXPECT_EQ(findings[0].file, "maps/farmlands.xml");
        EXPECT_TRUE(findings[0].unreadable_file);
    }
}

// Without the file there is no list to compare with, so id 1 in the layer must not be reported as
// undefined.
TEST_F(MapCheckFarmlands, NothingWithoutAFarmlandsFile) {
    test::FieldMapFix map = farmland_map({1}, {1});
    map.farmlands_xml = false;
    const FarmlandsCheck result = check(write(map));
    EXPECT_TRUE(result.findings.empty());
    EXPECT_EQ(result.fix, std::nullopt);
}

// The game's layer holds id 2 and its list does not, so the error is still reported. Because the
// list belongs to the game, neither the finding nor the result may offer a fix.
TEST_F(MapCheckFarmlands, FarmlandsOfTheGameAreNeverFixed) {
    const test::TempDir game_dir;
    const fs::path game = game_dir.path();
    test::write_bytes(game / "data/maps/farmlands.xml",
                      "<map><farmlands densityMapFilename=\"$data/maps/farmlands.png\">"
                      "<farmland id=\"1\"/></farmlands></map>");
    test::write_bytes(game / "data/maps/farmlands.png", test::farmland_png(layer_of({1, 2})));
    MapFiles files = write(farmland_map({1}, {1}));
    // Comes after write() so that this map.xml is the one that stands. It sends the check to the
    // game's list, although the map folder holds a matching one of its own.
    dir.write("maps/map.xml", "<map><farmlands filename=\"$data/maps/farmlands.xml\"/></map>");
    // The $data paths resolve against this folder, where the two files were written under
    // data/maps.
    files.game_dir = game;
    const FarmlandsCheck result = check(files);
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].severity, "error");
    EXPECT_EQ(result.findings[0].fix, std::nullopt);
    EXPECT_EQ(result.fix, std::nullopt);
}

// ---- the fix ----

struct FixCase {
    std::string label;
    std::string before;
    std::vector<std::uint32_t> add;
    std::vector<FarmlandRemoval> remove;
    std::string after;
};

// The exact element the fix must write for an added id. Each case puts the line break and
// indentation around it.
std::string entry(std::uint32_t id) {
    return fmt::format("<farmland id=\"{}\" priceScale=\"1\" npcName=\"FORESTER\" />", id);
}

// The map is the subfolder "map", which leaves room beside it for the backups and for a file that
// lies outside the map folder.
class FarmlandsFixApply : public ::testing::Test {
protected:
    // Runs one fix inside its own backup and rolls it back before returning. The caller therefore
    // gets the result and the number of recorded files, but finds the folder as it was before the
    // fix.
    Result<std::size_t> apply(std::string_view before, FarmlandsFix fix) {
        dir.write("map/maps/farmlands.xml", before);
        auto backup = begin_backup(dir / "backups", dir / "map", "Fix the map");
        if (!backup) return fail(std::move(backup.error()));
        auto result = apply_farmlands_fix(*backup, fix);
        // Read before the rollback, which takes the backup over by move.
        recorded = backup->manifest.files.size();
        EXPECT_TRUE(rollback_backup(std::move(*backup)));
        return result;
    }
    // Builds a plan by hand instead of through the check, so that a case can also hold a removal
    // that does not fit the file.
    FarmlandsFix fix_of(std::vector<std::uint32_t> add, std::vector<FarmlandRemoval> remove) const {
        return {dir / "map/maps/farmlands.xml", std::string(kFile), std::move(add), std::move(remove)};
    }
    test::TempDir dir;
    std::size_t recorded = 0;
};

TEST_F(FarmlandsFixApply, EditsOnlyTheEntriesAndKeepsTheFilesForm) {
    // Entries count from 0, so in a list of 1, 9, 9 this is the second 9; the first one stays.
    const FarmlandRemoval twice{2, 9, "defined twice"};
    // Added entries copy the line break and indentation of the last entry. With no entry to copy,
    // each gets a line break and eight spaces, and an existing end tag follows directly; a
    // self-closing element gets its new end tag on a line of its own. Positions count only entries
    // with an id: with 1, a nameless-id entry and 7, the 7 is at position 1 although it is the
    // third element. A removal applies only if position and id both agree.
    const std::vector<FixCase> cases = {
        {"added after the last entry, a repeat taken out with its line",
         "<map>\n    <farmlands>\n        <farmland id=\"1\"/>\n        <farmland id=\"9\"/>\n"
         "        <farmland id=\"9\"/>\n    </farmlands>\n</map>\n",
         {2, 3},
         {twice},
         "<map>\n    <farmlands>\n        <farmland id=\"1\"/>\n        <farmland id=\"9\"/>\n        " + entry(2) +
             "\n        " + entry(3) + "\n    </farmlands>\n</map>\n"},
        {"windows line ends",
         "<map>\r\n  <farmlands>\r\n    <farmland id=\"1\"/>\r\n    <farmland id=\"9\"/>\r\n"
         "    <farmland id=\"9\"/>\r\n  </farmlands>\r\n</map>\r\n",
         {2},
         {twice},
         "<map>\r\n  <farmlands>\r\n    <farmland id=\"1\"/>\r\n    <farmland id=\"9\"/>\r\n    " + entry(2) +
             "\r\n  </farmlands>\r\n</map>\r\n"},
        {"no entries: before the end tag, eight spaces in",
         "<map>\n  <farmlands pricePerHa=\"60000\"></farmlands>\n</map>\n",
         {4, 5},
         {},
         "<map>\n  <farmlands pricePerHa=\"60000\">\n        " + entry(4) + "\n        " + entry(5) +
             "</farmlands>\n</map>\n"},
        {"an end tag with a blank in it",
         "<map><farmlands>\n</farmlands ></map>",
         {4},
         {},
         "<map><farmlands>\n\n        " + entry(4) + "</farmlands ></map>"},
        {"a self-closing element is opened",
         "<map>\n    <farmlands pricePerHa=\"60000\" />\n</map>\n",
         {1},
         {},
         "<map>\n    <farmlands pricePerHa=\"60000\">\n        " + entry(1) + "\n    </farmlands>\n</map>\n"},
        {"an entry without an id keeps its place and is not counted",
         "<farmlands>\n  <farmland id=\"1\"/>\n  <farmland name=\"x\"/>\n  <farmland id=\"7\"/>\n</farmlands>\n",
         {},
         {{1, 7, "not in the farmland layer"}},
         "<farmlands>\n  <farmland id=\"1\"/>\n  <farmland name=\"x\"/>\n</farmlands>\n"},
        {"a removal whose place holds another id or lies beyond the entries is passed over",
         "<farmlands>\n  <farmland id=\"1\"/>\n</farmlands>\n",
         {},
         {{0, 5, "not in the farmland layer"}, {4, 1, "defined twice"}},
         "<farmlands>\n  <farmland id=\"1\"/>\n</farmlands>\n"},
        {"a byte-order mark stays",
         "\xEF\xBB\xBF<farmlands>\n  <farmland id=\"1\"/>\n</farmlands>\n",
         {2},
         {},
         "\xEF\xBB\xBF<farmlands>\n  <farmland id=\"1\"/>\n  " + entry(2) + "\n</farmlands>\n"},
        {"latin-1 stays latin-1",
         "<farmlands>\n  <farmland id=\"1\" npcName=\"M\xFCller\"/>\n</farmlands>\n",
         {2},
         {},
         "<farmlands>\n  <farmland id=\"1\" npcName=\"M\xFCller\"/>\n  " + entry(2) + "\n</farmlands>\n"},
    };
    for (const FixCase& c : cases) {
        const fs::path path = dir / "map/maps/farmlands.xml";
        // Written as raw bytes, since a changed line end would spoil the Windows cases.
        test::write_bytes(path, c.before);
        auto backup = begin_backup(dir / "backups", dir / "map", "Fix the map");
        ASSERT_TRUE(backup);
        const auto count = apply_farmlands_fix(*backup, fix_of(c.add, c.remove));
        ASSERT_TRUE(count) << c.label << ": " << count.error().message();
        // The count is that of the planned edits, including removals that were passed over: that
        // case yields 2 although its file stays the same.
        EXPECT_EQ(*count, c.add.size() + c.remove.size()) << c.label;
        EXPECT_EQ(test::read_bytes(path), c.after) << c.label;
        // The rollback must restore the exact bytes, and it closes this backup before the next
        // case opens one on the same folder.
        ASSERT_TRUE(rollback_backup(std::move(*backup)));
        EXPECT_EQ(test::read_bytes(path), c.before) << c.label;
    }
}

TEST_F(FarmlandsFixApply, RefusesWithoutWritingAnything) {
    const struct {
        std::string label;
        std::string before;
        std::string error;
    } cases[] = {
        {"no farmlands element", "<map>\n  <farmland id=\"1\"/>\n</map>\n", "maps/farmlands.xml has no <farmlands>"},
        {"not well-formed", "<map><farmlands></map>", "XML: maps/farmlands.xml: "},
    };
    for (const auto& c : cases) {
        const auto result = apply(c.before, fix_of({2}, {}));
        ASSERT_FALSE(result) << c.label;
        EXPECT_TRUE(result.error().message().starts_with(c.error)) << c.label << ": " << result.error().message();
        // No recorded file shows that the refusal came before the fix took up anything for
        // writing.
        EXPECT_EQ(recorded, 0u) << c.label;
        EXPECT_EQ(dir.read("map/maps/farmlands.xml"), c.before) << c.label;
    }

    dir.write("elsewhere/farmlands.xml", "<farmlands/>");
    FarmlandsFix outside = fix_of({2}, {});
    // Only path moves outside; file keeps its name, which is why the message still speaks of
    // maps/farmlands.xml.
    outside.path = dir / "elsewhere/farmlands.xml";
    // The list inside the map is well-formed and could be edited, so the refusal can only come
    // from the path.
    const auto result = apply("<farmlands/>", outside);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "maps/farmlands.xml lies outside the map folder, so the app does not change it.");
    EXPECT_EQ(dir.read("elsewhere/farmlands.xml"), "<farmlands/>");
}

TEST_F(MapCheckFarmlands, FixedMapChecksCleanAndRollsBack) {
    // The layer ids 1, 2, 3 against the list 1, 2, 2, 9 call for three edits: add 3, remove the
    // second 2 at position 2 and remove 9 at position 3.
    const MapFiles files = write(farmland_map({1, 2, 3, 3}, {1, 2, 2, 9}));
    const std::string before = dir.read("maps/farmlands.xml");
    const auto fix = plan_farmlands_fix(files, VRN_FAKE_GRLECONVERT, dir / "scratch");
    ASSERT_TRUE(fix);
    auto backup = begin_backup(dir / "backups", dir.path(), "Fix the map");
    ASSERT_TRUE(backup);
    const auto count = apply_farmlands_fix(*backup, *fix);
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(*count, 3u);
    // Reads the edited files again through the same paths, so a plan that left anything over, or
    // brought in a new mismatch, would show here.
    const FarmlandsCheck after = check(files);
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(after.findings.empty()) << after.findings.front().text;
    EXPECT_EQ(after.fix, std::nullopt);
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(dir.read("maps/farmlands.xml"), before);
}

}  // namespace
}  // namespace vrn
