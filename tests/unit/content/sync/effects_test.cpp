/*
 * Checks how effects reach a map through a chain of documents: map.xml names a list, the list
 * names effect files, and those hold the effects whose attributes list type names. A map may use
 * the game's list, in which case a successful edit first gives the map its own copy. The tests
 * build a map, and where needed a game folder, in temporary directories, then call the functions
 * on a SyncState. Results are read from the cached texts and the notes, and changed_docs shows
 * which documents an edit touched. Refused or unplaced edits must leave that set empty.
 */
#include "core/content/sync/effects.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/content/content_scan_maps.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/sync_reads.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::ContentMap;
using test::TempDir;

// write_game puts this before the game's list but not before the effect files, so an expected copy
// of the list starts with it and the copy of the mowing effects does not.
constexpr std::string_view kEffectsHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n";
// Has to equal the start of the map.xml that write_content_map produces, since a test compares
// that whole document.
constexpr std::string_view kEffectsMapStart =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map>\n    <filename>maps/map.i3d</filename>\n";

// The game's list of effect files and two of its effect files.
constexpr std::string_view kGameList =
    "<motionPathEffects>\n"
    "    <motionPathEffect filename=\"$data/effects/mowing/mowingEffects.xml\"/>\n"
    "    <motionPathEffect filename=\"$data/effects/pickup/pickupEffects.xml\"/>\n"
    "</motionPathEffects>\n";
// Two file names here are relative to the file's own folder and one starts with $data. A copy in
// the map's folder has to rewrite the relative ones, so mower.i3d becomes
// $data/effects/mowing/mower.i3d, and must leave the $data one as it is.
constexpr std::string_view kGameMowing =
    "<motionPathEffects>\n"
    "    <motionPathEffect effectType=\"MOWER\" filename=\"mower.i3d\">\n"
    "        <typeDefinition fruitTypes=\"WHEAT BARLEY\"/>\n"
    "        <effectMaterial materialType=\"grass\" filename=\"textures/grass.dds\"/>\n"
    "        <effectMaterial materialType=\"straw\" filename=\"$data/shared/straw.dds\"/>\n"
    "    </motionPathEffect>\n"
    "</motionPathEffects>\n";
constexpr std::string_view kGamePickup =
    "<motionPathEffects>\n"
    "    <motionPathEffect effectType=\"PICKUP\" filename=\"pickup.i3d\">\n"
    "        <typeDefinition fillTypes=\"STRAW HAY\"/>\n"
    "    </motionPathEffect>\n"
    "</motionPathEffects>\n";

// The game's mowing effects as the map's copy holds them once RYE is listed.
constexpr std::string_view kMowingCopyWithRye =
    "<motionPathEffects>\n"
    "    <motionPathEffect effectType=\"MOWER\" filename=\"$data/effects/mowing/mower.i3d\">\n"
    "        <typeDefinition fruitTypes=\"WHEAT BARLEY RYE\"/>\n"
    "        <effectMaterial materialType=\"grass\" filename=\"$data/effects/mowing/textures/grass.dds\"/>\n"
    "        <effectMaterial materialType=\"straw\" filename=\"$data/shared/straw.dds\"/>\n"
    "    </motionPathEffect>\n"
    "</motionPathEffects>\n";

// In order: the effect type, the effect's file, the element and the attribute that hold the names,
// an optional material type, and the co names, beside which the new name should be listed.
const edit::EffectList kMowerWheat{
    "MOWER", "$data/effects/mowing/mower.i3d", "typeDefinition", "fruitTypes", std::nullopt, {"WHEAT"}};
const edit::EffectList kPickupStraw{
    "PICKUP", "$data/effects/pickup/pickup.i3d", "typeDefinition", "fillTypes", std::nullopt, {"STRAW"}};

constexpr std::string_view kListCopyNote =
    "Created maps/motionPathEffects.xml as the map's own list of effect files (a copy of the game's) and pointed "
    "map.xml at it.";
constexpr std::string_view kNoGameText =
    "effects were not added - the map uses the game's effect list and the game folder is not set in Settings";

// The defaults give a consistent game folder. A test that passes its own list must also write the
// effect files that list names.
void write_game(const fs::path& game, std::string_view list = kGameList, std::string_view mowing = kGameMowing,
                std::string_view pickup = kGamePickup) {
    test::write_bytes(game / "data/effects/motionPathEffects.xml", std::string(kEffectsHeader) + std::string(list));
    test::write_bytes(game / "data/effects/mowing/mowingEffects.xml", mowing);
    test::write_bytes(game / "data/effects/pickup/pickupEffects.xml", pickup);
}

// A pack whose one item brings the file maps/effects/rye.i3d.
Pack rye_pack() {
    Pack pack;
    pack.id = "FS25_Rye";
    Item item = test::crop_item("rye");
    // The whole-effect test refers to this file in its definition and expects the reference to
    // come out as maps/synced/rye/maps/effects/rye.i3d.
    item.files = {"maps/effects/rye.i3d"};
    pack.items.push_back(item);
    return pack;
}

// Without a game argument the state has no game folder, which the refusal tests rely on.
SyncState open_rye_map(const TempDir& dir, const ContentMap& parts,
                       const std::optional<fs::path>& game = std::nullopt) {
    test::write_content_map(dir.path(), parts);
    return test::open_sync_state(dir.path(), rye_pack(), game);
}

// A map whose map.xml names its own list maps/effects.xml with these entries.
ContentMap map_with_list(std::string_view entries, std::vector<std::pair<std::string, std::string>> files = {}) {
    ContentMap parts;
    // The name differs from maps/motionPathEffects.xml, which is what the sync calls a list it
    // creates itself, so the two cannot be confused in a result.
    parts.map_xml_extra = "    <motionPathEffects filename=\"maps/effects.xml\"/>\n";
    parts.files = std::move(files);
    // entries is either empty or whole lines ending in a newline, as the closing tag follows at
    // once. Empty entries still give a valid list.
    parts.files.emplace_back("maps/effects.xml", fmt::format("<motionPathEffects>\n{}</motionPathEffects>\n", entries));
    return parts;
}

using test::cached;

// The documents whose text differs from what was read, or that the sync created.
std::set<fs::path> changed_docs(const SyncState& state) {
    std::set<fs::path> out;
    for (const auto& [path, text] : state.cache.texts) {
        // Relies on each cached text having a record in first_reads, because at throws for a
        // missing key. An empty record marks a document that the sync created.
        const auto& first = state.cache.first_reads.at(path);
        // The empty record is tested first, so it is never dereferenced. A text that was edited
        // back to what was read does not count as changed.
        if (!first || *first != text) out.insert(path);
    }
    return out;
}

using test::error_text;

// ---- find_effect_slot ---------------------------------------------------------------------

constexpr std::string_view kSlotText =
    "<motionPathEffects>\n"
    "    <motionPathEffect effectType=\"MOWER\" filename=\" $data/effects/mowing/mower.i3d \">\n"
    "        <typeDefinition fruitTypes=\"WHEAT BARLEY\"/>\n"
    "        <effectMaterial materialType=\"grass\" fillTypes=\"GRASS_WINDROW\"/>\n"
    "        <effectMaterial materialType=\"straw\" fillTypes=\"STRAW\"/>\n"
    "    </motionPathEffect>\n"
    "    <motionPathEffect effectType=\"PICKUP\" filename=\"pickup.i3d\">\n"
    "        <typeDefinition fillTypes=\"STRAW HAY\"/>\n"
    "        <typeDefinition fillTypes=\"straw\"/>\n"
    "        <typeDefinition fillTypes=\"GRASS\"/>\n"
    "    </motionPathEffect>\n"
    "</motionPathEffects>\n";

// name is the type to be listed, while the query's last member holds its co names. slot is
// compared only for an Open result and stays empty in the other cases.
struct SlotCase {
    const char* what;
    edit::EffectList query;
    const char* name;
    EffectSlot::Kind kind;
    const char* slot;  // the slot element's text when open
};

TEST(FindEffectSlot, TakesTheSlotListingTheMostCoNames) {
    using K = EffectSlot::Kind;
    // Differs from the path in kSlotText in case and lacks the blanks around it. The Open cases
    // that use it show that neither matters for the file, although the effect type and the
    // material must match exactly.
    const char* mower = "$DATA/Effects/mowing/MOWER.i3d";
    // The PICKUP definitions show the scoring. For STRAW and HAY they list 2, 1 and 0 co names, so
    // the first wins. For STRAW alone they list 1, 1 and 0, and the later of the tied two wins,
    // its lower-case straw counting too. For OATS all list 0, and the last one, GRASS, is taken.
    // An effectMaterial with 0 is not taken at all. In the mower's materials, GRASS_WINDROW and
    // STRAW score 1 each, so the later one wins unless a material narrows the choice.
    const SlotCase cases[] = {
        {"most co names wins",
         {"PICKUP", "pickup.i3d", "typeDefinition", "fillTypes", std::nullopt, {"STRAW", "HAY"}},
         "OATS",
         K::Open,
         "<typeDefinition fillTypes=\"STRAW HAY\"/>"},
        {"later wins ties, a type definition without names loses",
         {"PICKUP", "pickup.i3d", "typeDefinition", "fillTypes", std::nullopt, {"STRAW"}},
         "OATS",
         K::Open,
         "<typeDefinition fillTypes=\"straw\"/>"},
        {"a type definition needs no co name",
         {"PICKUP", "pickup.i3d", "typeDefinition", "fillTypes", std::nullopt, {"OATS"}},
         "RYE",
         K::Open,
         "<typeDefinition fillTypes=\"GRASS\"/>"},
        {"another element needs a co name",
         {"MOWER", mower, "effectMaterial", "fillTypes", std::nullopt, {"HAY"}},
         "RYE",
         K::None,
         ""},
        {"without material the later tie wins",
         {"MOWER", mower, "effectMaterial", "fillTypes", std::nullopt, {"GRASS_WINDROW", "STRAW"}},
         "RYE",
         K::Open,
         "<effectMaterial materialType=\"straw\" fillTypes=\"STRAW\"/>"},
        {"the material picks its element",
         {"MOWER", mower, "effectMaterial", "fillTypes", "grass", {"GRASS_WINDROW", "STRAW"}},
         "RYE",
         K::Open,
         "<effectMaterial materialType=\"grass\" fillTypes=\"GRASS_WINDROW\"/>"},
        {"an unknown material has no slot",
         {"MOWER", mower, "effectMaterial", "fillTypes", "GRASS", {"GRASS_WINDROW"}},
         "RYE",
         K::None,
         ""},
        {"the name is listed already (case ignored)",
         {"PICKUP", "pickup.i3d", "typeDefinition", "fillTypes", std::nullopt, {"STRAW", "HAY"}},
         "hay",
         K::Listed,
         ""},
        {"the effect type must match exactly",
         {"mower", mower, "typeDefinition", "fruitTypes", std::nullopt, {"WHEAT"}},
         "RYE",
         K::None,
         ""},
        {"the effect's file must match",
         {"MOWER", "mower.i3d", "typeDefinition", "fruitTypes", std::nullopt, {"WHEAT"}},
         "RYE",
         K::None,
         ""},
        {"the slot needs the attribute",
         {"PICKUP", "pickup.i3d", "typeDefinition", "fruitTypes", std::nullopt, {"STRAW"}},
         "RYE",
         K::None,
         ""},
    };
    for (const SlotCase& c : cases) {
        const EffectSlot slot = find_effect_slot(c.query, c.name, kSlotText);
        EXPECT_EQ(slot.kind, c.kind) << c.what;
        // start and end are compared only when both kinds are Open; a mismatch has already been
        // reported by the check above.
        if (slot.kind == K::Open && c.kind == K::Open) {
            // start and end are offsets into the searched text, with end one past the element, so
            // their difference is its length.
            EXPECT_EQ(kSlotText.substr(slot.start, slot.end - slot.start), c.slot) << c.what;
        }
    }
    // The root element is never closed. The result is a plain None, which a caller cannot tell
    // from a text without a fitting slot.
    EXPECT_EQ(find_effect_slot(kPickupStraw, "RYE", "<motionPathEffects>").kind, K::None)
        << "a text that does not parse";
}

// ---- The map's list of effect files ----------------------------------------------------------

TEST(EffectListFile, CopiesTheGamesListOnceAndPointsMapXmlAtIt) {
    TempDir dir, game;
    write_game(game.path());
    ContentMap parts;
    parts.map_xml_extra = "    <motionPathEffects filename=\"  \"/>\n";  // blank: the game's list
    SyncState state = open_rye_map(dir, parts, game.path());

    auto first = effect_list_file(state);
    ASSERT_TRUE(first) << error_text(first);
    EXPECT_EQ(*first, dir / "maps/motionPathEffects.xml");
    // The copy is the game's list character for character, header included.
    EXPECT_EQ(cached(state, *first), std::string(kEffectsHeader) + std::string(kGameList));
    // The blank reference is filled in where it stands; a second motionPathEffects element beside
    // it would fail this comparison.
    EXPECT_EQ(
        cached(state, state.docs.map_xml),
        std::string(kEffectsMapStart) + "    <motionPathEffects filename=\"maps/motionPathEffects.xml\"/>\n</map>\n");
    // By now map.xml names the copy, so a repeated call must settle on the same file and leave no
    // further note.
    auto second = effect_list_file(state);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(state.notes, std::set<std::string>{std::string(kListCopyNote)});
    // The path exists only as a key of the cache at this point; the new list lives in memory.
    EXPECT_FALSE(fs::exists(*first)) << "nothing is written";
}

TEST(EffectListFile, RefusesListsItCannotUse) {
    struct Case {
        const char* map_xml_extra;
        bool game;
        std::string error;
    };
    // Kept as a std::string with a placeholder, which is why its uses need fmt::runtime: fmt
    // otherwise wants a format string known at compile time.
    const std::string outside =
        "effects were not added - map.xml names {} as the map's list of effect files, which lies "
        "outside the map folder";
    // The first three cases share one message: no reference and no game folder, a reference into
    // another mod, and a $data file that does not exist. A missing file inside the map folder has
    // its own message. The last three leave the map folder by dots, by an absolute path and by a
    // drive letter. The message repeats the reference with forward slashes, so C:\effects.xml is
    // reported as C:/effects.xml.
    const Case cases[] = {
        {"", false, std::string(kNoGameText)},
        {"    <motionPathEffects filename=\"$moddir$Other/effects.xml\"/>\n", true, std::string(kNoGameText)},
        {"    <motionPathEffects filename=\"$data/effects/missing.xml\"/>\n", true, std::string(kNoGameText)},
        {"    <motionPathEffects filename=\"maps/missing.xml\"/>\n", true,
         "effects were not added - the map's list of effect files is missing"},
        {"    <motionPathEffects filename=\"maps/../../outside.xml\"/>\n", true,
         fmt::format(fmt::runtime(outside), "maps/../../outside.xml")},
        {"    <motionPathEffects filename=\"/etc/effects.xml\"/>\n", true,
         fmt::format(fmt::runtime(outside), "/etc/effects.xml")},
        {"    <motionPathEffects filename=\"C:\\effects.xml\"/>\n", true,
         fmt::format(fmt::runtime(outside), "C:/effects.xml")},
    };
    for (const Case& c : cases) {
        TempDir dir, game;
        write_game(game.path());
        ContentMap parts;
        parts.map_xml_extra = c.map_xml_extra;
        SyncState state = open_rye_map(dir, parts, c.game ? std::optional(game.path()) : std::nullopt);
        EXPECT_EQ(error_text(effect_list_file(state)), c.error) << c.map_xml_extra;
        EXPECT_TRUE(changed_docs(state).empty()) << c.map_xml_extra;
        // A refused list must not be remembered in the state, where a later edit could take it for
        // a usable one.
        EXPECT_FALSE(state.effects_list) << c.map_xml_extra;
    }
}

TEST(ResolveGameDataRef, FindsOnlyPlainFilesInsideTheDataFolder) {
    TempDir game;
    write_game(game.path());
    // The file really exists beside the data folder, so refusing $data/../secret.xml below comes
    // from where it lies and not from a missing file.
    test::write_bytes(game / "secret.xml", "<x/>");
    EXPECT_EQ(resolve_game_data_ref(game.path(), " $data/effects/motionPathEffects.xml "),
              game / "data/effects/motionPathEffects.xml");
    // There is no folder x, and paths compare element by element, so the dots must have been
    // resolved in the text of the path before the result is returned.
    EXPECT_EQ(resolve_game_data_ref(game.path(), "$data/effects/x/../mowing/mowingEffects.xml"),
              game / "data/effects/mowing/mowingEffects.xml");
    // In turn: a path that climbs out of data, a folder instead of a file, a prefix in the wrong
    // case, no prefix, and a prefix with nothing after it.
    for (const char* ref : {"$data/../secret.xml", "$data/effects", "$DATA/effects/motionPathEffects.xml",
                            "effects/motionPathEffects.xml", "$data/"}) {
        EXPECT_EQ(resolve_game_data_ref(game.path(), ref), std::nullopt) << ref;
    }
    EXPECT_EQ(resolve_game_data_ref(std::nullopt, "$data/effects/motionPathEffects.xml"), std::nullopt);
}

// ---- Whole effects --------------------------------------------------------------------------

TEST(EffectEdit, AddsTheDefinitionOnceAndListsTheSyncedFileOnce) {
    TempDir dir, game;
    write_game(game.path());
    SyncState state = open_rye_map(dir, ContentMap{}, game.path());
    const edit::Effect first{
        "<motionPathEffect effectType=\"MOWER\" filename=\"maps/effects/rye.i3d\">\n"
        "    <typeDefinition fruitTypes=\"RYE\"/>\n"
        "</motionPathEffect>"};
    // The same definition as the first, with other whitespace only: a double blank, a tab, no line
    // breaks inside and one at the end. Comparing the raw texts would miss the duplicate.
    const edit::Effect again{
        "<motionPathEffect  effectType=\"MOWER\"\tfilename=\"maps/effects/rye.i3d\">"
        "<typeDefinition fruitTypes=\"RYE\" /></motionPathEffect>\n"};

    ASSERT_TRUE(apply_effect_edit(state, first));
    ASSERT_TRUE(apply_effect_edit(state, again));

    // One definition remains after two edits, indented one level deeper than in the snippet. Its
    // file name now points to the synced place of the item's file.
    EXPECT_EQ(cached(state, dir / "maps/syncedEffects.xml"),
              std::string(kEffectsHeader) +
                  "<motionPathEffects>\n"
                  "    <motionPathEffect effectType=\"MOWER\" filename=\"maps/synced/rye/maps/effects/rye.i3d\">\n"
                  "        <typeDefinition fruitTypes=\"RYE\"/>\n"
                  "    </motionPathEffect>\n"
                  "</motionPathEffects>\n");
    // The new entry goes behind the game's two, which keep their own spelling. It appears once,
    // although both edits needed the file to be listed.
    EXPECT_EQ(cached(state, dir / "maps/motionPathEffects.xml"),
              std::string(kEffectsHeader) +
                  "<motionPathEffects>\n"
                  "    <motionPathEffect filename=\"$data/effects/mowing/mowingEffects.xml\"/>\n"
                  "    <motionPathEffect filename=\"$data/effects/pickup/pickupEffects.xml\"/>\n"
                  "    <motionPathEffect filename=\"maps/syncedEffects.xml\" />\n"
                  "</motionPathEffects>\n");
    EXPECT_EQ(state.notes, std::set<std::string>{std::string(kListCopyNote)});
}

TEST(EffectEdit, FindsTheSyncedFileListedInAnotherSpelling) {
    // The first spelling differs in case, the second has a leading blank and a backslash. Both
    // have to be recognised as maps/syncedEffects.xml.
    for (const char* listed : {"MAPS/SyncedEffects.xml", " maps\\syncedEffects.xml"}) {
        TempDir dir;
        const std::string entry = fmt::format("    <motionPathEffect filename=\"{}\"/>\n", listed);
        SyncState state = open_rye_map(dir, map_with_list(entry));
        ASSERT_TRUE(apply_effect_edit(state, edit::Effect{"<motionPathEffect effectType=\"X\"/>"})) << listed;
        // Only the synced file is created. A changed list would mean that the file had been listed
        // a second time.
        EXPECT_EQ(changed_docs(state), std::set<fs::path>{dir / "maps/syncedEffects.xml"}) << listed;
        EXPECT_TRUE(state.notes.empty()) << listed;
    }
}

// Both refusals must come before the first change to a document. Otherwise the map could be left
// with a list entry or a synced file that has no effect to go with it.
TEST(EffectEdit, LeavesTheMapAloneWhenRefused) {
    {
        TempDir dir;  // the game's list, no game folder
        SyncState state = open_rye_map(dir, ContentMap{});
        EXPECT_EQ(error_text(apply_effect_edit(state, edit::Effect{"<motionPathEffect effectType=\"X\"/>"})),
                  kNoGameText);
        EXPECT_TRUE(changed_docs(state).empty());
    }
    {
        TempDir dir;  // a definition that does not parse
        // The map has a usable list of its own, which leaves the unclosed snippet as the only
        // reason to refuse.
        SyncState state = open_rye_map(dir, map_with_list(""));
        auto added = apply_effect_edit(state, edit::Effect{"<motionPathEffect effectType=\"X\">"});
        // Just the start of the message is fixed, as the rest comes from the parser.
        EXPECT_TRUE(error_text(added).starts_with("XML: snippet: ")) << error_text(added);
        EXPECT_TRUE(changed_docs(state).empty());
    }
}

// ---- Names in existing effects --------------------------------------------------------------

constexpr std::string_view kMapMowing =
    "<motionPathEffects>\n"
    "    <motionPathEffect effectType=\"MOWER\" filename=\"$data/effects/mowing/mower.i3d\">\n"
    "        <typeDefinition fruitTypes=\"WHEAT RYE\"/>\n"
    "    </motionPathEffect>\n"
    "</motionPathEffects>\n";

TEST(EffectListEdit, SettlesInTheMapsOwnEffectFile) {
    TempDir dir;
    // The first entry names a file that does not exist and must be skipped without failing the
    // edit. The second is written with a backslash and still has to lead to maps/mowing.xml.
    const std::string entries =
        "    <motionPathEffect filename=\"maps/none.xml\"/>\n"
        "    <motionPathEffect filename=\"maps\\mowing.xml\"/>\n";
    SyncState state = open_rye_map(dir, map_with_list(entries, {{"maps/mowing.xml", std::string(kMapMowing)}}));

    // The result has two layers: the outer one tells whether the edit ran without an error, the
    // inner bool whether the name is now listed. A name that was there already counts as true, and
    // rye matches RYE.
    auto listed = apply_effect_list_edit(state, kMowerWheat, "rye");
    ASSERT_TRUE(listed) << error_text(listed);
    EXPECT_TRUE(*listed) << "the name is there already";
    EXPECT_TRUE(changed_docs(state).empty());

    // OATS goes behind the names already in the attribute, so WHEAT RYE becomes WHEAT RYE OATS.
    // The file belongs to the map, so no copy and no note is needed.
    auto added = apply_effect_list_edit(state, kMowerWheat, "OATS");
    ASSERT_TRUE(added) << error_text(added);
    EXPECT_TRUE(*added);
    EXPECT_EQ(changed_docs(state), std::set<fs::path>{dir / "maps/mowing.xml"});
    EXPECT_NE(cached(state, dir / "maps/mowing.xml").find("fruitTypes=\"WHEAT RYE OATS\""), std::string::npos);
    EXPECT_TRUE(state.notes.empty());
}

TEST(EffectListEdit, StaysUnplacedWhereNoEffectHasAPlace) {
    {
        TempDir dir;  // the game's list, no game folder
        SyncState state = open_rye_map(dir, ContentMap{});
        // In the same situation apply_effect_edit fails with an error. Here the outcome is a
        // successful false, meaning that no place was found.
        auto placed = apply_effect_list_edit(state, kMowerWheat, "RYE");
        ASSERT_TRUE(placed) << error_text(placed);
        EXPECT_FALSE(*placed);
        EXPECT_TRUE(changed_docs(state).empty());
        EXPECT_TRUE(state.notes.empty());
    }
    {
        TempDir dir, game;  // no effect of that type anywhere
        write_game(game.path());
        SyncState state = open_rye_map(dir, ContentMap{}, game.path());
        // The game folder is there and its effect files can be searched, but none has a CHOPPER.
        // The search must therefore be over before the game's list is copied, or changed_docs
        // would show the copy and map.xml.
        const edit::EffectList chopper{"CHOPPER",    "chopper.i3d", "typeDefinition",
                                       "fruitTypes", std::nullopt,  {"WHEAT"}};
        auto placed = apply_effect_list_edit(state, chopper, "RYE");
        ASSERT_TRUE(placed) << error_text(placed);
        EXPECT_FALSE(*placed);
        EXPECT_TRUE(changed_docs(state).empty());
    }
}

TEST(EffectListEdit, CopiesTheGameEffectIntoTheMapAndReusesTheCopy) {
    // The edit may name the effect's file as the game path or as the file itself writes it.
    for (const char* file : {"$data/effects/mowing/mower.i3d", "mower.i3d"}) {
        TempDir dir, game;
        write_game(game.path());
        SyncState state = open_rye_map(dir, ContentMap{}, game.path());
        // A copy of the constant, so that only the file's spelling varies between the two rounds.
        edit::EffectList query = kMowerWheat;
        query.file = file;

        auto placed = apply_effect_list_edit(state, query, "RYE");
        ASSERT_TRUE(placed) << file << ": " << error_text(placed);
        EXPECT_TRUE(*placed) << file;
        // The copy keeps the game file's own name and goes into maps/effects.
        const fs::path copy = dir / "maps/effects/mowingEffects.xml";
        EXPECT_EQ(cached(state, copy), kMowingCopyWithRye) << file;
        // The entry for the mowing effects is redirected where it stands, and the pickup entry
        // still points to the game. Adding the copy as a further entry would leave the game's
        // mowing effects listed next to it.
        EXPECT_EQ(cached(state, dir / "maps/motionPathEffects.xml"),
                  std::string(kEffectsHeader) +
                      "<motionPathEffects>\n"
                      "    <motionPathEffect filename=\"maps/effects/mowingEffects.xml\"/>\n"
                      "    <motionPathEffect filename=\"$data/effects/pickup/pickupEffects.xml\"/>\n"
                      "</motionPathEffects>\n")
            << file;
        const std::string copy_note =
            "Created maps/effects/mowingEffects.xml as the map's own copy of the game's mowingEffects.xml, so the new "
            "types could be listed in it.";
        EXPECT_EQ(state.notes, (std::set<std::string>{std::string(kListCopyNote), copy_note})) << file;

        // A second item finds the copy through the map's list now.
        auto second = apply_effect_list_edit(state, kMowerWheat, "OATS");
        ASSERT_TRUE(second) << error_text(second);
        EXPECT_TRUE(*second);
        EXPECT_NE(cached(state, copy).find("fruitTypes=\"WHEAT BARLEY RYE OATS\""), std::string::npos) << file;
        // Listing OATS touches the same three documents as RYE did: the copy, the list and
        // map.xml. A second copy would show up here and as a third note.
        EXPECT_EQ(changed_docs(state),
                  (std::set<fs::path>{copy, dir / "maps/motionPathEffects.xml", state.docs.map_xml}));
        EXPECT_EQ(state.notes.size(), 2u) << file;
    }
}

TEST(EffectListEdit, PassesOverAGameFileWhoseCopyNameIsTaken) {
    TempDir dir, game;
    // Both files are called effects.xml, so each would be copied to maps/effects/effects.xml.
    // Whichever edit comes first gets that name.
    const std::string list =
        "<motionPathEffects>\n"
        "    <motionPathEffect filename=\"$data/effects/mowing/effects.xml\"/>\n"
        "    <motionPathEffect filename=\"$data/effects/pickup/effects.xml\"/>\n"
        "</motionPathEffects>\n";
    write_game(game.path(), list);
    test::write_bytes(game / "data/effects/mowing/effects.xml", kGameMowing);
    test::write_bytes(game / "data/effects/pickup/effects.xml", kGamePickup);
    SyncState state = open_rye_map(dir, ContentMap{}, game.path());

    auto mower = apply_effect_list_edit(state, kMowerWheat, "RYE");
    ASSERT_TRUE(mower) << error_text(mower);
    EXPECT_TRUE(*mower);
    // The pickup effects do have a slot beside STRAW, so the taken name is the only obstacle. The
    // edit reports false without an error and must not overwrite or extend the mowing copy.
    auto pickup = apply_effect_list_edit(state, kPickupStraw, "RYE");
    ASSERT_TRUE(pickup) << error_text(pickup);
    EXPECT_FALSE(*pickup) << "the copy's name is taken by the mowing effects";

    EXPECT_EQ(cached(state, dir / "maps/effects/effects.xml"), kMowingCopyWithRye);
    // The list still sends the pickup effects to the game's file, so they keep working for the map
    // as before.
    EXPECT_NE(cached(state, dir / "maps/motionPathEffects.xml").find("\"$data/effects/pickup/effects.xml\""),
              std::string::npos);
}

TEST(EffectListEdit, RefusesReferencesLeavingTheModFolder) {
    for (const char* ref : {"../outside/mowing.xml", "maps/../../outside/mowing.xml", "/outside/mowing.xml"}) {
        TempDir dir;  // the map in dir/mod, an effects file beside it
        const fs::path outside = dir / "outside/mowing.xml";
        // This file holds a mower effect that would accept OATS. The first two references lead to
        // it from dir/mod, so only the check on the folder keeps the edit out; the third reference
        // is absolute.
        test::write_bytes(outside, kMapMowing);
        const std::string entry = fmt::format("    <motionPathEffect filename=\"{}\"/>\n", ref);
        test::write_content_map(dir / "mod", map_with_list(entry));
        SyncState state = test::open_sync_state(dir / "mod", rye_pack());

        auto placed = apply_effect_list_edit(state, kMowerWheat, "OATS");
        EXPECT_EQ(error_text(placed),
                  fmt::format("effects were not changed - the map's list of effect files names {}, which lies outside "
                              "the map folder",
                              ref));
        EXPECT_TRUE(changed_docs(state).empty()) << ref;
        // Refusing has to come before reading: the outside file must not even enter the cache,
        // from where a changed text could later be written back.
        EXPECT_FALSE(state.cache.texts.contains(outside)) << ref;
        EXPECT_EQ(test::read_bytes(outside), kMapMowing) << ref;
    }
}

}  // namespace
}  // namespace vrn
