/*
 * Checks what check_mod_descriptor says about a mod's modDesc.xml, both for the mod's own fields
 * and for its map entries. Most tests start from a sound map, spoil one part of it through
 * with_mod_children, with_map_entry or replaced_first, and pass the spec to descriptor_lines. That
 * writes the map to a fresh temporary folder, runs the check and flattens the findings into
 * "severity|fix|text" lines, which are compared whole. Since the starting point gives no findings,
 * whatever appears comes from the part that was changed. The last test calls the check directly,
 * because it has to damage the file after the map is written.
 */
#include "core/checks/map/desc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/replaced_first.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::CheckMapSpec;
using test::TempDir;
using Lines = std::vector<std::string>;

// "severity|fix|text" of each finding; every one must be about modDesc.xml in the area "Mod".
Lines finding_lines(const std::vector<MapCheckFinding>& findings) {
    // A finding without a fix leaves the middle part empty, as in "error||The mod icon gone.png
    // does not exist.", while one with a fix reads "error|map_entry|...". The expectations inside
    // the loop report a wrong area or file without stopping, so the lines are still returned.
    Lines lines;
    for (const MapCheckFinding& f : findings) {
        EXPECT_EQ(f.area, "Mod");
        EXPECT_EQ(f.file, "modDesc.xml");
        lines.push_back(f.severity + "|" + f.fix.value_or("") + "|" + f.text);
    }
    return lines;
}

// Each call has its own folder, so cases cannot see each other's files. The folder goes away on
// return, which is fine because the lines are plain strings by then. Without a game_dir the check
// runs with no game folder.
Lines descriptor_lines(const CheckMapSpec& spec, const std::optional<fs::path>& game_dir = std::nullopt) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir.path(), spec);
    std::vector<MapCheckFinding> findings;
    // The check adds to a vector passed in by the caller instead of returning one.
    check_mod_descriptor(files, test::check_env(game_dir), findings);
    return finding_lines(findings);
}

using test::replaced_first;

// Replaces the whole content of <maps> with one entry and leaves the mod's own fields sound. A
// case about attributes can leave out the children; a case about the title or icon has to give all
// the children it wants to keep.
CheckMapSpec with_map_entry(const std::string& attrs, const std::string& children = test::sound_entry_children()) {
    CheckMapSpec spec = test::sound_check_map();
    spec.maps_children = test::map_entry_xml(attrs, children);
    return spec;
}

// Replaces all the mod's own fields at once, so a case must write out those that should stay
// sound, or they are reported as well.
CheckMapSpec with_mod_children(const std::string& children) {
    CheckMapSpec spec = test::sound_check_map();
    spec.mod_children = children;
    return spec;
}

// Split so that the title cases can vary the title and append kModRest. Cases about the
// description or the icon start from kModTitle and spell out the rest.
const std::string kModTitle = "<title><en>My Map</en></title>";
const std::string kModRest = "<description>A map.</description><iconFilename>icon_mod.png</iconFilename>";

TEST(MapCheckDescriptor, ModFieldsAreCheckedAsTheGameLoadsTheMod) {
    struct Case {
        std::string name;
        CheckMapSpec spec;
        Lines expected;
    };
    // Only blanks count as no descVersion at all, whereas the next spec, with a value that is not
    // a number, must pass without a finding: the check asks for presence, not for a valid number.
    CheckMapSpec blank_version = test::sound_check_map();
    blank_version.moddesc_attrs = "descVersion=\"  \"";
    CheckMapSpec odd_version = test::sound_check_map();
    odd_version.moddesc_attrs = "descVersion=\"not a number\"";
    // Blank text counts as missing for the title and the icon, and names are trimmed before use: "
    // gone.png " is reported as gone.png. A title written directly in the element, without
    // languages, is accepted. A $data icon gives no finding here, since without a game folder
    // there is nowhere to look for it.
    const Case cases[] = {
        {"sound", test::sound_check_map(), {}},
        {"blank descVersion",
         blank_version,
         {"error||modDesc.xml has no descVersion, so the game does not load the mod. Add descVersion=\"104\" (or the "
          "number the TestRunner asks for) to <modDesc>."}},
        {"any descVersion", odd_version, {}},
        {"no title", with_mod_children(kModRest), {"error||The mod has no <title>: the game does not load it."}},
        {"blank title",
         with_mod_children("<title><en> </en></title>" + kModRest),
         {"error||The mod's <title> is empty: the game does not load it."}},
        {"German title only",
         with_mod_children("<title><de>Karte</de></title>" + kModRest),
         {"warning||The mod title has no English (<en>) text. Players whose language it lacks see the German one, "
          "or none."}},
        {"title as direct text", with_mod_children("<title>My Map</title>" + kModRest), {}},
        {"no description",
         with_mod_children(kModTitle + "<iconFilename>icon_mod.png</iconFilename>"),
         {"warning||The mod has no description. ModHub and the mod list show an empty text."}},
        {"no icon",
         with_mod_children(kModTitle + "<description>A map.</description><iconFilename> </iconFilename>"),
         {"warning||The mod has no <iconFilename>: the mod list shows no picture for it, and multiplayer needs one."}},
        {"missing icon",
         with_mod_children(kModTitle + "<description>A map.</description><iconFilename> gone.png </iconFilename>"),
         {"error||The mod icon gone.png does not exist."}},
        {"game icon without a game folder",
         with_mod_children(kModTitle + "<description>A map.</description><iconFilename>$data/x.png</iconFilename>"),
         {}},
    };
    // The name is streamed so that a failure tells which row broke; the loop goes on to the
    // remaining rows.
    for (const Case& c : cases) EXPECT_EQ(descriptor_lines(c.spec), c.expected) << c.name;
}

TEST(MapCheckDescriptor, MapEntriesNameWhatTheGameNeedsAndTheFixThatAddsIt) {
    struct Case {
        std::string name;
        CheckMapSpec spec;
        Lines expected;
    };
    // The base for the attribute cases. Each swaps or cuts one piece of this string, so the
    // searched text must match what sound_entry_attrs writes, quotes and spaces included.
    const std::string sound = test::sound_entry_attrs();
    // An absent className passes, but one with a leading space is an error: it is not trimmed,
    // unlike the list path " maps/gone.xml ", which is reported without its blanks. For the
    // vehicles list, a missing attribute is an error, as the map does not load, while a name
    // without a file is only a warning. The same gap for hand tools is just an info. An entry
    // without an id is called "A <map> entry" in the texts, and its other faults are still
    // reported.
    const Case cases[] = {
        {"no className", with_map_entry(replaced_first(sound, "className=\"Mission00\" ", "")), {}},
        {"className with a space",
         with_map_entry(replaced_first(sound, "\"Mission00\"", "\" Mission00\"")),
         {"error|map_entry|Map MapA: className \" Mission00\" is not a valid class name (letters, digits and _ only), "
          "so the game does not load it."}},
        {"no id and no title",
         with_map_entry(replaced_first(sound, "id=\"MapA\"", ""), "<iconFilename>maps/icon_map.png</iconFilename>"),
         {"error||A <map> entry has no id: the game does not load that map.",
          "error|map_entry|A <map> entry has no <title>: the game does not load it. The fix gives it the mod's title."}},
        {"empty icon",
         with_map_entry(sound, "<title>Map A</title><iconFilename><en> </en></iconFilename>"),
         {"error|map_entry|Map MapA has no <iconFilename>: the game does not load it. The fix gives it the mod's "
          "icon."}},
        {"missing map icon",
         with_map_entry(sound, "<title>Map A</title><iconFilename><en>maps/gone.png</en></iconFilename>"),
         {"warning||Map MapA: the map icon maps/gone.png does not exist, so the map selection shows no picture."}},
        {"no configFilename",
         with_map_entry(replaced_first(sound, "configFilename=\"maps/map.xml\"", "")),
         {"error||Map MapA has no configFilename (its map.xml)."}},
        {"map XML only as a .dds twin",
         [] {
             // Built in a lambda called on the spot, because this row changes the spec's files as
             // well as its entry. The only file with that stem is maps/other.dds, and it must not
             // pass for the missing maps/other.xml.
             CheckMapSpec spec =
                 with_map_entry(replaced_first(test::sound_entry_attrs(), "maps/map.xml", "maps/other.xml"));
             spec.files = {{"maps/other.dds", "DDS "}};
             return spec;
         }(),
         {"error||Map MapA: its map.xml maps/other.xml does not exist."}},
        {"no vehicles list",
         with_map_entry(replaced_first(sound, "defaultVehiclesXMLFilename=\"maps/vehicles.xml\"", "")),
         {"error|map_entry|Map MapA has no defaultVehiclesXMLFilename: the game does not load the map (\"Failed to "
          "load map\"). The fix adds an empty list of vehicles."}},
        {"missing hand tools list",
         with_map_entry(replaced_first(sound, "maps/handTools.xml", "maps/gone/tools.xml")),
         {"info|map_entry|Map MapA: defaultHandToolsXMLFilename names maps/gone/tools.xml, which does not exist. A "
          "new game starts without default hand tools. The fix creates it as an empty list, which the TestRunner "
          "wants."}},
        {"missing vehicles list",
         with_map_entry(replaced_first(sound, "maps/vehicles.xml", " maps/gone.xml ")),
         {"warning|map_entry|Map MapA: defaultVehiclesXMLFilename names maps/gone.xml, which does not exist. A new "
          "game starts without default vehicles. The fix creates it as an empty list, which the TestRunner wants."}},
        {"game list without a game folder",
         with_map_entry(replaced_first(sound, "maps/items.xml", "$data/maps/items.xml")),
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(descriptor_lines(c.spec), c.expected) << c.name;
}

TEST(MapCheckDescriptor, AListInTheGameFolderCannotBeCreatedByTheFix) {
    // An empty folder is enough: with a game folder given, $data/maps/items.xml can be looked up
    // and is found missing. The same entry without a game folder gives no finding in the table
    // above.
    TempDir game;
    const CheckMapSpec spec =
        with_map_entry(replaced_first(test::sound_entry_attrs(), "maps/items.xml", "$data/maps/items.xml"));
    // The fix part is empty and the text ends without the sentence about creating the list, unlike
    // the warning for a missing list inside the mod.
    EXPECT_EQ(descriptor_lines(spec, game.path()),
              (Lines{"warning||Map MapA: defaultItemsXMLFilename names $data/maps/items.xml, which does not exist. A "
                     "new game starts without default items."}));
}

TEST(MapCheckDescriptor, AnEntryTitleOrIconIsFixableOnlyWhenTheModHasOne) {
    // The entry's title is empty and its icon left out, and the mod has neither to lend. So the
    // two entry errors carry no map_entry fix and lack the sentence "The fix gives it the mod's
    // ...", which they have when the mod's fields are sound.
    CheckMapSpec spec = with_map_entry(test::sound_entry_attrs(), "<title/>");
    spec.mod_children = "<title/><description>A map.</description>";
    // The order counts: findings about the mod's own fields come before those about its map
    // entries.
    EXPECT_EQ(descriptor_lines(spec),
              (Lines{"error||The mod's <title> is empty: the game does not load it.",
                     "warning||The mod has no <iconFilename>: the mod list shows no picture for it, and "
                     "multiplayer needs one.",
                     "error||Map MapA has no <title>: the game does not load it.",
                     "error||Map MapA has no <iconFilename>: the game does not load it."}));
}

TEST(MapCheckDescriptor, EveryEntryUnderMapsIsCheckedInDocumentOrder) {
    CheckMapSpec spec = test::sound_check_map();
    // The first entry is sound, so the single finding shows that the check goes on to the second.
    // The map inside <other> has nothing but an id and would bring several errors if it were
    // checked, so its silence shows that only direct children of <maps> count.
    spec.maps_children = test::map_entry_xml(test::sound_entry_attrs("First"), test::sound_entry_children()) +
                         test::map_entry_xml(replaced_first(test::sound_entry_attrs("Second"), "Mission00", "Bad-Name"),
                                             test::sound_entry_children()) +
                         "<other><map id=\"Elsewhere\"/></other>";
    EXPECT_EQ(descriptor_lines(spec),
              (Lines{"error|map_entry|Map Second: className \"Bad-Name\" is not a valid class name (letters, digits "
                     "and _ only), so the game does not load it."}));
}

TEST(MapCheckDescriptor, AnUnreadableOrBrokenDescriptorGivesNoFinding) {
    TempDir dir;
    // Written while the descriptor is still sound, so that files describes a complete map; the
    // descriptor is damaged only afterwards.
    const MapFiles files = test::write_check_map(dir.path(), test::sound_check_map());
    std::vector<MapCheckFinding> findings;
    // Unclosed elements make this invalid XML. The second call below covers the other case, a file
    // that is gone.
    test::write_bytes(dir / "modDesc.xml", "<modDesc><title>");
    check_mod_descriptor(files, test::check_env(), findings);
    fs::remove(dir / "modDesc.xml");
    check_mod_descriptor(files, test::check_env(), findings);
    // Both calls add to the same vector, so this one expectation covers the broken descriptor and
    // the missing one.
    EXPECT_TRUE(findings.empty());
}

}  // namespace
}  // namespace vrn
