/*
 * Tests the repair of the map entries in a mod's modDesc.xml, on small maps written to temporary
 * folders. Each test starts from a sound map and spoils some part of its entries or descriptor.
 * plan_map_entry_fix is asked what would be changed, and apply_map_entry_fix then changes the
 * descriptor and creates the missing list files inside an open backup. After a repair, the map
 * check and the plan both have to find nothing more to do, and rolling back has to restore the old
 * descriptor and remove the created files. The last tests cover what cannot be repaired, a failed
 * write and a descriptor that is not valid XML.
 */
#include "core/fixes/map/entry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/checks/map/desc.hpp"
#include "support/system/fileopfault.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/replaced_first.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::CheckMapSpec;
using test::TempDir;
using EntryChanges = std::vector<MapEntryChange>;

using test::replaced_first;

// Cuts one attribute out of a sound entry by its text, so attr_text has to be spelled exactly as
// sound_entry_attrs writes it.
std::string entry_without(const std::string& attr_text, const std::string& id = "MapA") {
    return replaced_first(test::sound_entry_attrs(id), attr_text, "");
}

// Replaces the entries of the sound map and keeps everything else, such as the mod's own title and
// icon, which the fix copies from. Each pair holds an entry's attributes and its children.
CheckMapSpec with_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    CheckMapSpec spec = test::sound_check_map();
    spec.maps_children.clear();
    for (const auto& [attrs, children] : entries) spec.maps_children += test::map_entry_xml(attrs, children) + "\n";
    return spec;
}

CheckMapSpec with_entry(const std::string& attrs, const std::string& children = test::sound_entry_children()) {
    return with_entries({{attrs, children}});
}

const std::string kVehicles = "defaultVehiclesXMLFilename=\"maps/vehicles.xml\"";
// The whole file the fix has to create for an empty list, with LF line ends; a descriptor with
// CRLF gets its lists with CRLF, as a case below shows.
const std::string kEmptyItems = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<items>\n</items>\n";

// A planned change is a pair of the entry's id and a text saying what it gets; an entry without an
// id is reported with an empty one.
TEST(MapEntryPlan, ListsWhatEachEntryGets) {
    struct Case {
        std::string name;
        CheckMapSpec spec;
        EntryChanges expected;
    };
    // Several cases expect no change although something is missing or odd. A class name that is
    // absent cannot be derived from the entry, and lists in the game's data or above the mod are
    // not the mod's to create. A title holding nothing but a space counts as missing.
    const Case cases[] = {
        {"sound", test::sound_check_map(), {}},
        {"class name with a space",
         with_entry(replaced_first(test::sound_entry_attrs(), "\"Mission00\"", "\"Mission00 \"")),
         {{"MapA", "className=\"Mission00\""}}},
        {"no class name", with_entry(entry_without("className=\"Mission00\"")), {}},
        {"no title or icon",
         with_entry(test::sound_entry_attrs(), "<title> </title>"),
         {{"MapA", "the mod's <title>"}, {"MapA", "the mod's <iconFilename>"}}},
        {"no vehicles list, no id",
         with_entry(entry_without(kVehicles, "")),
         {{"", "defaultVehiclesXMLFilename with an empty list of vehicles"}}},
        {"missing items file",
         with_entry(replaced_first(test::sound_entry_attrs(), "maps/items.xml", "maps/sub/items.xml")),
         {{"MapA", "maps/sub/items.xml created as an empty list of items"}}},
        {"list in the game",
         with_entry(replaced_first(test::sound_entry_attrs(), "maps/items.xml", "$data/items.xml")),
         {}},
        {"list above the mod",
         with_entry(replaced_first(test::sound_entry_attrs(), "maps/items.xml", "../items.xml")),
         {}},
        // The list is there in another letter case: a second one beside it would clash on Windows.
        {"items file in another letter case",
         with_entry(replaced_first(test::sound_entry_attrs(), "maps/items.xml", "maps/Items.xml")),
         {}},
    };
    // Every case is written to a folder of its own, so a list file from one case cannot hide a
    // missing one in the next.
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(plan_map_entry_fix(test::write_check_map(dir.path(), c.spec)), c.expected) << c.name;
    }
}

TEST(MapEntryPlan, AnEmptyTitleIsNoWorkWhenTheModsTitleIsEmptyToo) {
    TempDir dir;
    CheckMapSpec spec = with_entry(test::sound_entry_attrs(), "<title></title><iconFilename>icon.png</iconFilename>");
    // Both titles are empty, so copying the mod's title would change nothing and the entry would
    // need it again afterwards. The plan has to leave it out.
    spec.mod_children = "<title></title>";
    EXPECT_EQ(plan_map_entry_fix(test::write_check_map(dir.path(), spec)), EntryChanges{});
    test::write_bytes(dir / "modDesc.xml", "<modDesc><maps>");
    EXPECT_EQ(plan_map_entry_fix(test::write_check_map(dir.path(), spec)), EntryChanges{});
}

// The fix inside a backup of the map folder, as the fix runner opens one.
struct EntryFixRun {
    // The order of the members matters, as they are initialised from top to bottom: the folder has
    // to exist before the map is written into it, and the map has to be written before a backup of
    // it can begin. The backups lie beside MyMap, not in it.
    TempDir dir;
    MapFiles files;
    Backup backup;

    explicit EntryFixRun(const CheckMapSpec& spec)
        : files(test::write_check_map(dir / "MyMap", spec)),
          backup(begin_backup(dir / "backups", dir / "MyMap", "Fix the map").value()) {}

    // Reads the file afresh on each call, so the same call shows the descriptor before the fix,
    // after it and after the rollback.
    std::string moddesc() const { return test::read_bytes(files.mod_dir / "modDesc.xml"); }
    // Runs the real descriptor check and keeps the findings this fix is meant to cure. Findings
    // that lead to another fix or to none are dropped, as they may well remain.
    std::vector<MapCheckFinding> fixable_findings() const {
        std::vector<MapCheckFinding> findings;
        check_mod_descriptor(files, test::check_env(), findings);
        std::erase_if(findings, [](const MapCheckFinding& f) { return f.fix != "map_entry"; });
        return findings;
    }
};

// Takes each case through the full round: apply, compare with the expected result, check again,
// plan again, roll back.
TEST(MapEntryFix, CuresWhatTheCheckFindsAndIsPutBackByTheBackup) {
    struct Case {
        std::string name;
        CheckMapSpec spec;
        // Counts changes, not files: a title and an icon for one entry are 2, while one list file
        // shared by two entries is 1.
        std::size_t changes;
        std::vector<std::string> moddesc_holds;
        std::map<std::string, std::string> created;  // mod-relative path -> bytes
    };
    // The descriptor uses CRLF throughout. The fix has to keep those line ends in the descriptor
    // and use them in the new list file too.
    CheckMapSpec crlf = with_entry(entry_without("defaultHandToolsXMLFilename=\"maps/handTools.xml\""));
    crlf.line_ending = "\r\n";
    // A new list takes a free name: the sound map already has maps/vehicles.xml, so an entry that
    // lost the attribute gets maps/vehicles2.xml and the existing file is not touched. A path may
    // start with $moddir$, and maps/shared.xml and maps\shared.xml are the same file, created
    // once.
    const Case cases[] = {
        {"class name",
         with_entry(replaced_first(test::sound_entry_attrs(), "\"Mission00\"", "\"Mission00 \"")),
         1,
         {"className=\"Mission00\""},
         {}},
        {"vehicles list beside one that exists",
         with_entry(entry_without(kVehicles)),
         1,
         {"defaultVehiclesXMLFilename=\"maps/vehicles2.xml\""},
         {{"maps/vehicles2.xml",
           "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<vehicles>\n</vehicles>\n"}}},
        {"missing items file with its folder",
         with_entry(replaced_first(test::sound_entry_attrs(), "maps/items.xml", "$moddir$/maps/sub/items.xml")),
         1,
         {},
         {{"maps/sub/items.xml", kEmptyItems}}},
        {"one file two entries name",
         with_entries({{replaced_first(test::sound_entry_attrs("A"), "maps/items.xml", "maps/shared.xml"),
                        test::sound_entry_children()},
                       {replaced_first(test::sound_entry_attrs("B"), "maps/items.xml", "maps\\shared.xml"),
                        test::sound_entry_children()}}),
         1,
         {},
         {{"maps/shared.xml", kEmptyItems}}},
        {"title and icon from the mod",
         with_entry(test::sound_entry_attrs(), "            <title/>"),
         2,
         // Indented as the entry's children, unlike the mod's own.
         {"            <title><en>My Map</en></title>", "            <iconFilename>icon_mod.png</iconFilename>"},
         {}},
        {"CRLF",
         crlf,
         1,
         {"defaultHandToolsXMLFilename=\"maps/handTools2.xml\"", "</maps>\r\n</modDesc>\r\n"},
         {{"maps/handTools2.xml",
           "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<handTools>\r\n</handTools>\r\n"}}},
    };
    for (const Case& c : cases) {
        EntryFixRun run(c.spec);
        const std::string before = run.moddesc();
        const auto result = apply_map_entry_fix(run.files, run.backup);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        // The second part of the result lists what could not be done; here it has to be empty.
        EXPECT_EQ(*result, (MapEntryFixResult{c.changes, {}})) << c.name;
        for (const std::string& piece : c.moddesc_holds)
            EXPECT_NE(run.moddesc().find(piece), std::string::npos) << c.name << ": " << piece;
        for (const auto& [path, bytes] : c.created)
            EXPECT_EQ(test::read_bytes(run.files.mod_dir / path), bytes) << c.name;
        // The check and the plan look at the map separately, so both are asked: the finding has to
        // be gone, and a second run of the fix would have no work.
        EXPECT_EQ(run.fixable_findings(), std::vector<MapCheckFinding>{}) << c.name;
        EXPECT_EQ(plan_map_entry_fix(run.files), EntryChanges{}) << c.name;

        ASSERT_TRUE(rollback_backup(std::move(run.backup))) << c.name;
        EXPECT_EQ(run.moddesc(), before) << c.name;
        for (const auto& [path, bytes] : c.created) EXPECT_FALSE(fs::exists(run.files.mod_dir / path)) << c.name;
        // One case creates maps/sub for its list. The rollback has to remove that folder as well,
        // not just the file in it.
        EXPECT_FALSE(fs::exists(run.files.mod_dir / "maps/sub")) << c.name;
    }
}

// Entry A needs a list that cannot be created, entry B a corrected class name. The fix as a whole
// still succeeds and returns A's change among those not done.
TEST(MapEntryFix, GoesOnPastWhatItCannotDoAndReportsIt) {
    // The map XML lies outside the mod, so no list can be created beside it; the next entry is
    // still repaired.
    EntryFixRun run(with_entries(
        {{entry_without(kVehicles, "A"), test::sound_entry_children()},
         {replaced_first(test::sound_entry_attrs("B"), "Mission00", "Mission 00"), test::sound_entry_children()}}));
    test::write_bytes(run.dir / "outside/map.xml", "<map/>");
    // Changed after the map was written and the backup begun, so the descriptor and the backup
    // still belong to MyMap while new lists would go to the folder of this file.
    run.files.map_xml = run.dir / "outside/map.xml";
    const auto result = apply_map_entry_fix(run.files, run.backup);
    ASSERT_TRUE(result) << result.error().message();
    // The one change made is B's: "Mission 00" becomes "Mission00", so a space inside the name is
    // removed just like one at its end.
    EXPECT_EQ(*result, (MapEntryFixResult{1, {{"A", "defaultVehiclesXMLFilename with an empty list of vehicles"}}}));
    EXPECT_NE(run.moddesc().find("id=\"B\" className=\"Mission00\""), std::string::npos);
    EXPECT_FALSE(fs::exists(run.dir / "outside/vehicles.xml"));
}

// Entry A comes first with a title that cannot be improved, since the mod's is empty too. That
// must neither count as a failure nor stop the pass before B gets its list of vehicles.
TEST(MapEntryFix, AnEmptyTitleTheModSharesDoesNotEndThePass) {
    CheckMapSpec spec =
        with_entries({{test::sound_entry_attrs("A"), "<title></title><iconFilename>x.png</iconFilename>"},
                      {entry_without(kVehicles, "B"), test::sound_entry_children()}});
    spec.mod_children = "<title></title><iconFilename>icon_mod.png</iconFilename>";
    EntryFixRun run(spec);
    const auto result = apply_map_entry_fix(run.files, run.backup);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, (MapEntryFixResult{1, {}}));
    EXPECT_NE(run.moddesc().find("defaultVehiclesXMLFilename=\"maps/vehicles2.xml\""), std::string::npos);
}

TEST(MapEntryFix, AChangeThatLeavesMoreToDoIsDropped) {
    // The mod's title holds a map entry of its own: copying it into an entry would add an entry
    // that lacks a title in turn, for ever.
    CheckMapSpec spec = with_entry(test::sound_entry_attrs(), "<iconFilename>x.png</iconFilename>");
    // The nested map element has no attributes but its id and no children, so it is treated as an
    // entry that lacks its lists, a title and an icon.
    spec.mod_children =
        "<title><en>My Map</en><maps><map id=\"Inner\"/></maps></title>"
        "<iconFilename>icon_mod.png</iconFilename>";
    EntryFixRun run(spec);
    const auto result = apply_map_entry_fix(run.files, run.backup);
    ASSERT_TRUE(result) << result.error().message();
    // Inner gets its four lists and the icon; neither title can be copied.
    EXPECT_EQ(*result, (MapEntryFixResult{5, {{"Inner", "the mod's <title>"}, {"MapA", "the mod's <title>"}}}));
}

// The entry lacks its list of vehicles and has no children, so there is work that needs a new file
// as well as a new descriptor. When the descriptor cannot be written, the fix returns that error
// instead of listing the change as not done.
TEST(MapEntryFix, AFailedWriteEndsTheFixWithItsError) {
    EntryFixRun run(with_entry(entry_without(kVehicles), ""));
    const fs::path moddesc = run.files.mod_dir / "modDesc.xml";
    const std::string before = run.moddesc();
    {
        // Makes writes to modDesc.xml fail as on a full disk and leaves other files alone. The
        // enclosing block ends the failure before the rollback, which then works on normal file
        // operations.
        test::FailingFileOps failing(
            {.where = test::calls_on(test::FileOpKind::WriteFile, moddesc), .error = std::errc::no_space_on_device});
        const auto result = apply_map_entry_fix(run.files, run.backup);
        ASSERT_FALSE(result);
        // The message has to be that of the failed write itself, with the path and the system's
        // reason.
        EXPECT_EQ(result.error().message(),
                  io_error(moddesc, std::make_error_code(std::errc::no_space_on_device)).message());
    }
    ASSERT_TRUE(rollback_backup(std::move(run.backup)));
    EXPECT_EQ(run.moddesc(), before);
    // Whether or not the list had been created before the descriptor failed, it must not remain
    // after the rollback.
    EXPECT_FALSE(fs::exists(run.files.mod_dir / "maps/vehicles2.xml"));
}

TEST(MapEntryFix, ABrokenDescriptorIsAnErrorAndNothingIsWritten) {
    EntryFixRun run(test::sound_check_map());
    // Broken after the map was written and the backup opened, so it is the fix that meets the bad
    // XML and not the setup.
    test::write_bytes(run.files.mod_dir / "modDesc.xml", "<modDesc><maps>");
    const auto result = apply_map_entry_fix(run.files, run.backup);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("XML: modDesc.xml: ")) << result.error().message();
    // An empty record means that no file was handed to the backup, so there is nothing to roll
    // back.
    EXPECT_TRUE(run.backup.manifest.files.empty());
}

}  // namespace
}  // namespace vrn
