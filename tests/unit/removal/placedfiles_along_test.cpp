/*
 * Checks how the files of removed items are split into those that may be deleted and those other
 * parts of the map still use. The first tests write a placed map to disk, treat the silo as
 * removed and the shed as kept, and call decide, which lists the folder, runs files_removed_along
 * and turns the result into paths, bytes and notes with report_files_along. Texts in the TextStore
 * take the place of the ones on disk, so the placement lists have to be edited in the store before
 * decide runs. The later tests search small trees for removed names that are still written
 * somewhere and check the warnings made from them.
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
using Kept = std::vector<KeptUse>;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so this function stands between the two unnamed blocks. It makes a failed comparison
// of kept files print readable paths.
void PrintTo(const KeptUse& kept, std::ostream* out) { *out << kept.path << " used by " << kept.used_by; }

namespace {

// The default placement lists as the run leaves them once the silo's entries are out.
void take_silo_out_of_lists(const PlacedMap& map, TextStore& store) {
    // Edits go to the store and not to the disk, so a test can still get the unedited lists by
    // passing an empty TextStore.
    for (const auto& [label, path] : map.files.default_lists) {
        std::string kept;
        std::string text = *store.text(path);
        for (std::size_t start = 0; start < text.size();) {
            // The end is one past the newline, so a kept line brings its own newline along. This
            // needs a list text that ends in a newline.
            const std::size_t end = text.find('\n', start) + 1;
            const std::string line = text.substr(start, end - start);
            // Leaving out the first letter matches both "silo" and "Silo" without lowering the
            // case of the line.
            if (line.find("ilo") == std::string::npos) kept += line;
            start = end;
        }
        store.put(path, kept);
    }
}

// Holds the raw decision next to the report made from it, so a test can check paths, sizes and
// messages of one run together.
struct Decision {
    FilesAlong along;
    FilesReport report;
    RemovalNotes notes;
};

Decision decide(const PlacedMap& map, const TextStore& store, const NameSet& names = {}) {
    // The folder is listed anew on each call, so a test has to write its files before it calls
    // decide.
    const FileIndex index = list_files(map.files.mod_dir).value();
    Decision out;
    // The two spans view one item each without copying it: the silo as the removed items, the shed
    // as the kept ones.
    out.along = files_removed_along(std::span(&map.silo, 1), std::span(&map.shed, 1), index, map.env, map.files.mod_dir,
                                    names, store);
    out.report = report_files_along(out.along, index, out.notes);
    return out;
}

// Reads the sizes from disk. fs::file_size throws for a missing file, so calling this after decide
// also shows that deciding deletes nothing.
std::uint64_t size_of(const fs::path& dir, const Strings& files) {
    std::uint64_t sum = 0;
    for (const std::string& file : files) sum += fs::file_size(dir / file);
    return sum;
}

TEST(FilesRemovedAlong, TheRemovedPlaceableGoesButATextureAKeptItemUsesStays) {
    TempDir dir;
    const PlacedMap map = test::write_placed_map(dir.path());
    TextStore store;
    take_silo_out_of_lists(map, store);

    const Decision run = decide(map, store);
    // The silo's own texture goes although its (deleted) i3d names it: deleted files keep nothing.
    const Strings deleted = {"placeables/silo/silo.i3d", "placeables/silo/silo.i3d.shapes", "placeables/silo/silo.xml",
                             "placeables/silo/textures/silo_diffuse.dds"};
    EXPECT_EQ(run.report.deleted_files, deleted);
    EXPECT_EQ(run.report.deleted_bytes, size_of(dir.path(), deleted));
    // The shed's i3d names the roof in another letter case and with the game's other extension.
    EXPECT_EQ(run.report.kept_files, (Kept{{"placeables/shared/roof_diffuse.dds", "placeables/shed/shed.i3d"}}));
    EXPECT_EQ(run.notes.notes,
              Strings{"1 file of the removed items is kept because other parts of the map still use it."});
    EXPECT_TRUE(run.notes.warnings.empty());
}

TEST(FilesRemovedAlong, AFileAKeptFileStillRefersToStaysWithEverythingItUses) {
    TempDir dir;
    const PlacedMap map = test::write_placed_map(dir.path());
    // The lists still place the silo (read from disk): its xml stays, and so does everything the
    // kept xml and i3d refer to, the i3d's shapes with the same user as the i3d.
    const Decision run = decide(map, TextStore{});
    EXPECT_TRUE(run.report.deleted_files.empty());
    // Each pair names a direct user and not the start of the chain: the list places silo.xml,
    // silo.xml names silo.i3d, and silo.i3d names the texture. One user is given per file, even
    // for silo.xml, which several lists place.
    const Kept kept = {
        {"placeables/shared/roof_diffuse.dds", "placeables/shed/shed.i3d"},
        {"placeables/silo/silo.i3d", "placeables/silo/silo.xml"},
        {"placeables/silo/silo.i3d.shapes", "placeables/silo/silo.xml"},
        {"placeables/silo/silo.xml", "maps/vehicles.xml"},
        {"placeables/silo/textures/silo_diffuse.dds", "placeables/silo/silo.i3d"},
    };
    EXPECT_EQ(run.report.kept_files, kept);
    EXPECT_EQ(run.notes.notes,
              Strings{"5 files of the removed items are kept because other parts of the map still use them."});
}

TEST(FilesRemovedAlong, AFileAKeptItemListsInAnySpellingIsNeitherDeletedNorReportedKept) {
    TempDir dir;
    PlacedMap map = test::write_placed_map(dir.path());
    // This spelling differs from roof_diffuse.dds on disk in letter case and in extension, and
    // still has to count as the same file.
    map.shed.files.push_back("placeables/SHARED/Roof_Diffuse.png");
    TextStore store;
    take_silo_out_of_lists(map, store);

    const Decision run = decide(map, store);
    // These are the silo's own four files, as in the first test. The roof now belongs to a kept
    // item outright, so it is no candidate for deletion and gets no line or note as a kept file
    // either.
    EXPECT_EQ(run.report.deleted_files.size(), 4u);
    EXPECT_TRUE(run.report.kept_files.empty());
    EXPECT_TRUE(run.notes.notes.empty());
}

TEST(FilesRemovedAlong, FilesAMapStillLoadsWithoutNamingThemStay) {
    TempDir dir;
    PlacedMap map = test::write_placed_map(dir.path());
    // A family of translations the descriptor loads by its prefix, and the shapes of a kept i3d
    // that neither the i3d nor any other file names: the game loads both, so neither may go.
    test::write_tree(dir.path(), {
                                     {"modDesc.xml", "<modDesc><l10n filenamePrefix=\"texts/silo\"/></modDesc>"},
                                     {"texts/silo_en.xml", "<l10n/>"},
                                     {"texts/silo_de.xml", "<l10n/>"},
                                     {"placeables/shed/shed.xml", "<placeable/>"},
                                     {"placeables/shed/shed.i3d",
                                      "<i3D><Files><File filename=\"../shared/roof_diffuse.dds\"/></Files></i3D>"},
                                 });
    // The silo claims these three files as its own, so they would be deleted unless the search
    // finds the prefix or the kept i3d that loads them.
    map.silo.files.insert(map.silo.files.end(),
                          {"texts/silo_de.xml", "texts/silo_en.xml", "placeables/shed/shed.i3d.shapes"});
    // The shed's list leaves out shed.i3d.shapes on purpose: a file the kept item lists itself
    // would not be reported as kept, as the test before shows.
    map.shed.files = {"placeables/shed/shed.i3d", "placeables/shed/shed.xml"};
    TextStore store;
    take_silo_out_of_lists(map, store);

    const Decision run = decide(map, store);
    // The prefix "texts/silo" covers both silo_de.xml and silo_en.xml, so the descriptor is their
    // user. The shapes file is put down to the i3d it lies beside.
    const Kept kept = {
        {"placeables/shared/roof_diffuse.dds", "placeables/shed/shed.i3d"},
        {"placeables/shed/shed.i3d.shapes", "placeables/shed/shed.i3d"},
        {"texts/silo_de.xml", "modDesc.xml"},
        {"texts/silo_en.xml", "modDesc.xml"},
    };
    EXPECT_EQ(run.report.kept_files, kept);
    EXPECT_EQ(run.report.deleted_files.size(), 4u);
}

TEST(FilesRemovedAlong, EditedTextsOfTheRunDecideAndNothingIsRecorded) {
    TempDir dir;
    const PlacedMap map = test::write_placed_map(dir.path());
    TextStore store;
    take_silo_out_of_lists(map, store);
    // A copy taken before the put below, so that the growth of the store can be measured at the
    // end.
    const auto changed_before = store.changed();
    // The kept shed's i3d no longer names the roof in the run's text: the roof goes too.
    store.put(dir / "placeables/shed/shed.i3d", "<i3D name=\"shed\"/>");

    const Decision run = decide(map, store);
    // The silo's four files plus the roof, which has lost its last user. On disk the shed's i3d
    // still names it, so a count of four would mean that the disk text was read.
    EXPECT_EQ(run.report.deleted_files.size(), 5u);
    EXPECT_TRUE(run.report.kept_files.empty());
    // The one additional entry is the put above; deciding adds no text of its own.
    EXPECT_EQ(store.changed().size(), changed_before.size() + 1);
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

// The table of names still standing in the map's files, for a map made of `tree` alone.
FilesAlong still_named_in(const std::vector<test::TreeFile>& tree, const NameSet& names) {
    test::TempDir dir;
    test::write_tree(dir.path(), tree);
    const FileIndex index = list_files(dir.path()).value();
    // Without removed or kept items the file lists have nothing to decide, so the result shows the
    // name search alone. The empty store makes it read the texts from disk.
    return files_removed_along({}, {}, index, GameEnv{}, dir.path(), names, TextStore{});
}

TEST(FilesRemovedAlong, FindsRemovedNamesInAttributesInAnyCaseAndInTextsAsWritten) {
    const FilesAlong along = still_named_in(
        {
            {"maps/a.xml", "<list><entry>WHEAT</entry><entry>wheat</entry><entry> OAT\tWHEAT </entry></list>"},
            {"maps/b.xml", "<list fruitTypes=\"wheat Barley  wHeAt\" other=\"barley-mix\"/>"},
            {"maps/c.xml",
             "<list fillTypes=\"wheat\xC2\xA0"
             "barley\"/>"},                            // a no-break space between
            {"maps/broken.xml", "<list a=\"wheat\""},  // scanned although it does not parse
            {"maps/texts.xml", "<l10n><text name=\"WHEAT\" text=\"WHEAT\"/></l10n>"},
            {"scripts/main.lua", "local crop = \"WHEAT\" -- <x>WHEAT</x>"},
            {"maps/notes.txt", "fruitTypes=\"WHEAT\""},  // a file that refers to nothing is not read
        },
        {"BARLEY", "OAT", "WHEAT"});
    // Attribute values count in any letter case and are split at blanks, so "wheat Barley  wHeAt"
    // gives WHEAT 2 and BARLEY 1, while "barley-mix" is another word. Element text counts as
    // written: a.xml has WHEAT twice, and its lower-case entry is left out. The l10n texts and the
    // script add nothing. Files stand in descending path order here; the warnings sort them.
    const std::map<std::string, std::vector<NamedIn>> expected = {
        {"BARLEY", {{"maps/c.xml", 1}, {"maps/b.xml", 1}}},
        {"OAT", {{"maps/a.xml", 1}}},
        {"WHEAT", {{"maps/c.xml", 1}, {"maps/broken.xml", 1}, {"maps/b.xml", 2}, {"maps/a.xml", 2}}},
    };
    EXPECT_EQ(along.still_named, expected);
}

TEST(FilesRemovedAlong, StillNamedWarningsListSixFilesSortedAndCountTheRest) {
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    for (int i = 8; i >= 1; --i) {
        paths.push_back("maps/f" + std::to_string(i) + ".xml");
        // The second file names WHEAT three times: in an attribute, in the element text and in a
        // lower-case attribute. That gives the (3×) in the warning; a single use shows no count.
        texts.push_back(i == 2 ? "<a t=\"WHEAT\">WHEAT</a><b t=\"wheat\"/>" : "<a t=\"WHEAT\"/>");
    }
    paths.push_back("maps/g.xml");
    texts.push_back("<a t=\"barley\"/>");
    std::vector<test::TreeFile> tree;
    for (std::size_t i = 0; i < paths.size(); ++i) tree.emplace_back(paths[i], texts[i]);
    const FilesAlong along = still_named_in(tree, {"BARLEY", "WHEAT"});

    // An empty index is enough here, since the table of names carries its own paths and no files
    // were removed.
    RemovalNotes notes;
    (void)report_files_along(along, FileIndex{}, notes);
    // There is one warning per name, in the order of the names. Eight files name WHEAT: six are
    // listed and the other two are counted as "2 more files", although the tree was built from f8
    // down to f1.
    const std::vector<std::string> expected = {
        "BARLEY is still named in maps/g.xml. The game skips names it does not know and says so in its log; check "
        "whether these need changing.",
        "WHEAT is still named in maps/f1.xml, maps/f2.xml (3\u00d7), maps/f3.xml, maps/f4.xml, maps/f5.xml and "
        "maps/f6.xml and 2 more files. The game skips names it does not know and says so in its log; check whether "
        "these need changing.",
    };
    EXPECT_EQ(notes.warnings, expected);
    EXPECT_TRUE(notes.notes.empty());
}

TEST(FilesRemovedAlong, NoNamesMeansNoSearch) {
    // The file does contain WHEAT, so the empty table comes from the empty set of names and not
    // from the text.
    const FilesAlong along = still_named_in({{"maps/a.xml", "<a t=\"WHEAT\"/>"}}, {});
    EXPECT_TRUE(along.still_named.empty());
}

TEST(NameListText, JoinsWithCommasAndAnAndBeforeTheLast) {
    const struct {
        std::vector<std::string> names;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b"}, "a and b"},
        {{"a", "b", "c", "d"}, "a, b, c and d"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_list_text(c.names), c.text);
    // A count of one is left off the label; higher counts follow the path in brackets.
    EXPECT_EQ(file_count_label("maps/a.xml", 1), "maps/a.xml");
    EXPECT_EQ(file_count_label("maps/a.xml", 12), "maps/a.xml (12\u00d7)");
}

}  // namespace
}  // namespace vrn
