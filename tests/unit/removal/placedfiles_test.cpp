/*
 * Checks that take_out_placed_objects removes the entries of removed files from the lists of
 * objects placed at the start of a new savegame. The helper take_out lists the map folder, turns
 * paths into index positions and passes them on; the call returns the number of entries taken out,
 * puts the edited lists into the TextStore and adds a note if there were any. A missing list is
 * skipped, a list outside the map folder is left alone, and a list that does not parse fails the
 * call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/map/fileindex.hpp"
#include "core/removal/placedfiles.hpp"
#include "support/maps/map_tree.hpp"
#include "support/removal/placed_objects_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::PlacedMap;
using test::TempDir;

using Strings = std::vector<std::string>;

constexpr std::string_view placing_the_silo = "<placeables><p filename=\"placeables/silo/silo.xml\"/></placeables>";

// The store is kept with the result because the edited lists exist nowhere else; the files on disk
// stay as they were.
struct Placed {
    Result<std::uint64_t> placed;
    TextStore store;
    RemovalNotes notes;
};

// Takes the files at `removed` (map-relative) out of the map's placement lists.
Placed take_out(const PlacedMap& map, const Strings& removed) {
    const FileIndex index = list_files(map.files.mod_dir).value();
    FileSet store_files;
    // The index is keyed in lower case, and at() throws for a path the map does not have.
    for (const std::string& path : removed) store_files.insert(index.by_lower.at(path));
    Placed out;
    out.placed = take_out_placed_objects(map.files, index, map.env, store_files, out.store, out.notes);
    return out;
}

// A list that cannot be read gives an empty text, which fails the comparison with the expected
// list.
std::string text_in(const Placed& run, const PlacedMap& map, std::string_view rel) {
    return run.store.peek(map.files.mod_dir, rel).value_or("");
}

TEST(TakeOutPlacedObjects, TakesTheRemovedEntriesOutOfEveryDefaultList) {
    TempDir dir;
    const PlacedMap map = test::write_placed_map(dir.path());
    const Placed run = take_out(map, {"placeables/silo/silo.xml"});
    ASSERT_TRUE(run.placed) << run.placed.error().message();
    // The number counts list entries and not files: one removed xml was placed five times over
    // four lists.
    EXPECT_EQ(*run.placed, 5u);
    EXPECT_EQ(run.notes.notes,
              Strings{"5 of the removed placeables or vehicles were placed on the map for new savegames; they are "
                      "taken out of the starting lists too."});

    EXPECT_EQ(text_in(run, map, "maps/placeables.xml"),
              "<placeables>\n  <placeable filename=\"placeables/shed/shed.xml\" position=\"9 0 0\"/>\n</placeables>\n");
    // These three lists have the same shape and differ in their element names, so the expected
    // text is put together from the pair, such as handTools and handTool.
    for (const auto& [list, entry] :
         {std::pair{"vehicles", "vehicle"}, std::pair{"items", "item"}, std::pair{"handTools", "handTool"}}) {
        EXPECT_EQ(
            text_in(run, map, std::string("maps/") + list + ".xml"),
            std::string("<") + list + ">\n  <" + entry + " filename=\"placeables/shed/shed.xml\"/>\n</" + list + ">\n");
    }
    // Nothing reaches the disk: the run writes what its store holds.
    EXPECT_EQ(run.store.changed().size(), 4u);
    EXPECT_NE(test::read_bytes(dir / "maps/vehicles.xml").find("silo"), std::string::npos);
}

TEST(TakeOutPlacedObjects, OnePlacedObjectHasItsOwnNoteAndMissingListsAreSkipped) {
    TempDir dir;
    const PlacedMap map = test::write_placed_map(dir.path());
    fs::remove(dir / "maps/vehicles.xml");
    fs::remove(dir / "maps/items.xml");
    fs::remove(dir / "maps/handTools.xml");
    test::write_tree(dir.path(), {{"maps/placeables.xml", placing_the_silo}});
    const Placed run = take_out(map, {"placeables/silo/silo.xml"});
    ASSERT_TRUE(run.placed);
    EXPECT_EQ(*run.placed, 1u);
    EXPECT_EQ(run.notes.notes,
              Strings{"1 of the removed placeables or vehicles was placed on the map for new savegames; it is taken "
                      "out of the starting lists too."});
}

TEST(TakeOutPlacedObjects, NothingPlacedNothingRemovedAndListsOutsideTheMapUntouched) {
    TempDir dir;
    const fs::path mod_dir = dir / "FS25_PlacedMap";
    PlacedMap map = test::write_placed_map(mod_dir);
    // A list of another mod is never edited, even when it places a removed file.
    test::write_tree(dir.path(), {{"other/placeables.xml", placing_the_silo}});
    // The first path begins with the map folder and then leaves it through "..", so comparing the
    // beginning of the path would not be enough to tell that it lies outside.
    map.files.default_lists = {{"placeables", mod_dir / "../other/placeables.xml"},
                               {"vehicles", mod_dir / "$data/vehicles.xml"}};

    const Placed none = take_out(map, {});
    ASSERT_TRUE(none.placed);
    EXPECT_EQ(*none.placed, 0u);
    // This run removes the silo's file, which the outside list does place. The count of 0
    // therefore comes from where the list lies and not from a lack of matches.
    const Placed shed = take_out(map, {"placeables/silo/silo.xml"});
    ASSERT_TRUE(shed.placed);
    EXPECT_EQ(*shed.placed, 0u);
    for (const Placed* run : {&none, &shed}) {
        EXPECT_TRUE(run->notes.notes.empty());
        EXPECT_TRUE(run->store.changed().empty());
    }
}

TEST(TakeOutPlacedObjects, AListThatDoesNotParseEndsTheRemoval) {
    TempDir dir;
    const PlacedMap map = test::write_placed_map(dir.path());
    // The item element is never closed. Unlike a missing list, this is an error, and its message
    // has to name the list.
    test::write_tree(dir.path(), {{"maps/items.xml", "<items><item filename=\"a.xml\"></items>"}});
    const Placed run = take_out(map, {"placeables/silo/silo.xml"});
    ASSERT_FALSE(run.placed);
    EXPECT_NE(run.placed.error().message().find("maps/items.xml"), std::string::npos) << run.placed.error().message();
}

}  // namespace
}  // namespace vrn
