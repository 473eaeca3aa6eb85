/*
 * Runs the map library commands against a temporary data folder and checks three things: the view
 * each one answers, the library.json it leaves, and the working copies under work. The fixture
 * points the local app data folder into a temp folder, so the commands and the tests look at the
 * same files. Commands are called one after another, each with its own WorkLock, and carry state
 * to the next through the disk alone. Many tests therefore read or replace library.json between
 * two calls, to tell what was saved from what was only answered.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/library.hpp"
#include "app/commands/shell.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/error.hpp"
#include "core/store/library.hpp"
#include "core/store/library_json.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using namespace vrn::commands;
using vrn::test::LocalAppData;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Member order matters here: C++ initialises members in the order they are declared, and env, data
// and file are all built from tmp or from the member before them. GoogleTest makes a new fixture
// for each test, so no library carries over.
class LibraryCommands : public ::testing::Test {
protected:
    TempDir tmp;
    LocalAppData env{tmp / "local"};
    fs::path data = tmp / "local" / "com.vrn.mapmanager";
    fs::path file = data / "library.json";

    std::string text(std::string_view rel) const { return (tmp / rel).string(); }
    std::string stored() const { return test::read_bytes(file); }
    // GoogleTest's ASSERT macros need a function that returns void, so a failed add is recorded
    // with EXPECT and an empty view is returned. Leaving reference out passes nullopt, which is
    // not the same argument as false.
    LibraryView add(std::vector<std::string> paths, std::optional<bool> reference = std::nullopt) {
        auto view = library_add(WorkLock::take(), paths, reference);
        EXPECT_TRUE(view) << view.error().message();
        return view ? *view : LibraryView{};
    }
    // Puts one small file in the folder named after the map id, enough for a test to see whether a
    // command deleted that folder. The content is not looked at.
    void work_copy(std::string_view id) const { test::write_bytes(data / "work" / id / "modDesc.xml", "x"); }
};

// The comparison is on the dumped text, so it pins key order as well as values. A plain get
// answers a null report, and data_dir is filled in even though the folder does not exist yet.
TEST_F(LibraryCommands, GetWithoutFileWritesNothing) {
    auto view = library_get(WorkLock::take(), false);
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(Json(*view).dump(),
              R"({"library":{"maps":[],"folders":[],"excluded":[],"reference_folders":[]},"report":null,"data_dir":)" +
                  Json(path_display(data)).dump() + R"(,"missing_folders":[]})");
}

// An empty report and no report are different answers: both commands here have looked for maps, so
// they answer a report with nothing in it instead of null.
TEST_F(LibraryCommands, EmptyRefreshAndEmptyAddWriteTheFile) {
    auto refreshed = library_get(WorkLock::take(), true);
    ASSERT_TRUE(refreshed) << refreshed.error().message();
    EXPECT_EQ(refreshed->report, LibraryReport{});
    EXPECT_EQ(stored(), serialize_library({}));

    // With the file from the refresh gone, the check at the end can only pass if the empty add
    // writes it itself.
    fs::remove(file);
    auto added = library_add(WorkLock::take(), {}, std::nullopt);
    ASSERT_TRUE(added);
    ASSERT_TRUE(added->report);
    EXPECT_EQ(Json(*added->report).dump(), R"({"added":[],"skipped":[]})");
    EXPECT_TRUE(fs::exists(file));
}

// Maps are appended, so A stays at index 0 and B lands at index 1. The first add passes no
// reference choice and the map ends up unmarked.
TEST_F(LibraryCommands, AddAndSetReference) {
    test::make_lib_zip(tmp / "a.zip", "A");
    test::make_lib_zip(tmp / "b.zip", "B");
    LibraryView view = add({text("a.zip")});
    ASSERT_EQ(view.library.maps.size(), 1u);
    EXPECT_FALSE(view.library.maps[0].reference);
    view = add({text("b.zip")}, true);
    EXPECT_TRUE(view.library.maps[1].reference);
    // Compares the whole library read back from disk with the answered one, so a field that was
    // answered but not saved would show up here.
    EXPECT_EQ(load_library(data), view.library);

    const std::string id = view.library.maps[0].id;
    auto set = library_set_reference(WorkLock::take(), id, true);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->library.maps[0].reference);
    EXPECT_EQ(set->report, std::nullopt);

    // An unknown id changes nothing, and the file is written again all the same.
    test::write_bytes(file, R"({"maps":[],"folders":["F"],"excluded":[],"odd":true})");
    auto unknown = library_set_reference(WorkLock::take(), "nope", false);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->library.folders, std::vector<std::string>{"F"});
    // The key "odd" is no part of the library format, so its absence shows that the file was
    // serialised anew instead of being left alone.
    EXPECT_EQ(stored().find("odd"), std::string::npos);
    // No folder F exists, so it is listed as missing yet stays among the watched folders.
    EXPECT_EQ(unknown->missing_folders, std::vector<std::string>{"F"});
}

TEST_F(LibraryCommands, RemoveMapDeletesOnlyItsOwnWorkingCopy) {
    test::make_lib_zip(tmp / "a.zip", "A");
    const std::string id = add({text("a.zip")}).library.maps[0].id;
    work_copy(id);
    // A second copy under another name shows that the delete is limited to one id and does not
    // empty the work folder.
    work_copy("other");
    auto removed = library_remove_map(WorkLock::take(), id);
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_TRUE(removed->library.maps.empty());
    EXPECT_FALSE(fs::exists(data / "work" / id));
    EXPECT_TRUE(fs::exists(data / "work/other"));

    // An id that names no map still clears a working copy of that name.
    ASSERT_TRUE(library_remove_map(WorkLock::take(), "other"));
    EXPECT_FALSE(fs::exists(data / "work/other"));

    // Ids that are no plain name delete nothing.
    work_copy("x");
    test::write_bytes(data / "keep.txt", "k");
    // Joined to the work folder, some of these would lead elsewhere: ".." is the data folder
    // itself, and "x/.." is the whole work folder. On Windows "c:x" names a drive, so joining it
    // could drop the base path. The last one is built with length 3 to keep its NUL; cut off there
    // it would read "x" and match the copy made above.
    for (const std::string& bad : {std::string(".."), std::string("."), std::string(""), std::string("x/.."),
                                   std::string("..\\x"), std::string("c:x"), std::string("x\0y", 3)}) {
        // The call still succeeds: an unusable id is treated like an unknown map, not as an error.
        ASSERT_TRUE(library_remove_map(WorkLock::take(), bad)) << bad;
        EXPECT_TRUE(fs::exists(data / "work/x/modDesc.xml")) << bad;
        EXPECT_TRUE(fs::exists(data / "keep.txt")) << bad;
        EXPECT_TRUE(fs::exists(file)) << bad;
    }
}

// Removing a watched folder drops the maps found in it, but unlike removing a single map it leaves
// their working copies on disk.
TEST_F(LibraryCommands, RemoveFolderKeepsWorkingCopies) {
    test::make_lib_zip(tmp / "maps/a.zip", "A");
    const LibraryView view = add({text("maps")});
    const std::string id = view.library.maps.at(0).id;
    work_copy(id);
    auto removed = library_remove_folder(WorkLock::take(), text("maps"));
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->library.maps.empty());
    EXPECT_TRUE(removed->library.folders.empty());
    EXPECT_TRUE(fs::exists(data / "work" / id));
}

// The map keeps its id through every move, which is why zip_id stays valid throughout. What
// decides the fate of the working copy is the change of kind: zip to zip keeps it, zip to folder
// deletes it, folder to folder leaves it alone.
TEST_F(LibraryCommands, RelocateMapAndWorkingCopies) {
    test::make_lib_zip(tmp / "a.zip", "A");
    test::make_lib_folder(tmp / "fa", "Folder A");
    const std::string zip_id = add({text("a.zip")}).library.maps[0].id;
    work_copy(zip_id);

    test::make_lib_zip(tmp / "a2.zip", "A2");
    ASSERT_TRUE(library_relocate_map(WorkLock::take(), zip_id, text("a2.zip")));
    EXPECT_TRUE(fs::exists(data / "work" / zip_id));  // zip to zip keeps it

    test::make_lib_folder(tmp / "folder", "F");
    auto to_folder = library_relocate_map(WorkLock::take(), zip_id, text("folder"));
    ASSERT_TRUE(to_folder) << to_folder.error().message();
    EXPECT_EQ(to_folder->library.maps[0].kind, "folder");
    EXPECT_FALSE(fs::exists(data / "work" / zip_id));

    // The move to a folder has just deleted the copy, so it is made again to see what a move from
    // folder to folder does.
    work_copy(zip_id);
    test::make_lib_folder(tmp / "folder2", "F2");
    ASSERT_TRUE(library_relocate_map(WorkLock::take(), zip_id, text("folder2")));
    EXPECT_TRUE(fs::exists(data / "work" / zip_id));  // it was no zip

    // Taken right before the failing move, so the byte comparison below shows that a refused
    // target leaves the saved library as it was.
    const std::string before = stored();
    auto failed = library_relocate_map(WorkLock::take(), zip_id, text("absent"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Not a mod: no modDesc.xml.");
    EXPECT_EQ(stored(), before);
}

// These commands look up their map or folder first and fail before any save. The order of the test
// counts: library.json must not exist while the table runs, so the refresh of an unknown map,
// which creates it, comes last.
TEST_F(LibraryCommands, UnknownMapOrFolderWritesNothing) {
    struct Case {
        const char* name;
        Result<LibraryView> (*run)();
        std::string want;
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {"relocate map", [] { return library_relocate_map(WorkLock::take(), "nope", "/x"); },
         "That map is no longer in the manager."},
        {"refresh folder", [] { return library_refresh_folder(WorkLock::take(), "/nope"); },
         "That folder is no longer watched."},
        {"relocate folder", [] { return library_relocate_folder(WorkLock::take(), "/nope", "/"); },
         "That folder is no longer watched."},
    };
    for (const Case& c : cases) {
        auto got = c.run();
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), c.want) << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
    }
    // Refreshing an unknown map writes the file before it answers the failure.
    auto refresh = library_refresh_map(WorkLock::take(), "nope");
    ASSERT_FALSE(refresh);
    EXPECT_EQ(refresh.error().message(), "That map is no longer in the manager.");
    EXPECT_TRUE(fs::exists(file));
}

// A vanished zip is a normal result: the refresh succeeds and flags the map as missing. A folder
// that is still there but has lost its modDesc.xml is an error instead, because something exists
// at the path and it is not a mod.
TEST_F(LibraryCommands, RefreshMapOfDeletedZipComesBackMissing) {
    test::make_lib_zip(tmp / "a.zip", "A");
    test::make_lib_folder(tmp / "dir", "Dir");
    const LibraryView view = add({text("a.zip"), text("dir")});
    const std::string zip_id = view.library.maps[0].id;
    fs::remove(tmp / "a.zip");
    auto refreshed = library_refresh_map(WorkLock::take(), zip_id);
    ASSERT_TRUE(refreshed) << refreshed.error().message();
    EXPECT_TRUE(refreshed->library.maps[0].missing);

    // A refresh that fails is answered after the save.
    fs::remove(tmp / "dir/modDesc.xml");
    auto failed = library_refresh_map(WorkLock::take(), view.library.maps[1].id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Not a mod: no modDesc.xml.");
}

// Only existence counts for a map, while a watched folder must really be a folder. So b.zip passes
// as a directory, but maps is listed as missing once a file has taken its name, and a.zip inside
// it is gone too.
TEST_F(LibraryCommands, ViewWorksOutMissingAfresh) {
    test::make_lib_zip(tmp / "maps/a.zip", "A");
    test::make_lib_zip(tmp / "b.zip", "B");
    add({text("maps"), text("b.zip")});
    fs::remove(tmp / "b.zip");
    fs::create_directory(tmp / "b.zip");  // a folder in a zip's place counts as present
    fs::remove_all(tmp / "maps");
    test::write_bytes(tmp / "maps", "now a file");

    auto view = library_get(WorkLock::take(), false);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->missing_folders, std::vector<std::string>{text("maps")});
    EXPECT_TRUE(view->library.maps[0].missing);   // A
    EXPECT_FALSE(view->library.maps[1].missing);  // B
    // The flags live in the answer only.
    EXPECT_FALSE(load_library(data).maps[0].missing);
}

// The folder is added while still empty, so the map found by the rescan can only come from the
// rescan.
TEST_F(LibraryCommands, RescanAndRelocateFolderCarryReports) {
    fs::create_directories(tmp / "maps");
    add({text("maps")});
    test::make_lib_zip(tmp / "maps/a.zip", "A");
    auto rescanned = library_refresh_folder(WorkLock::take(), text("maps"));
    ASSERT_TRUE(rescanned);
    EXPECT_EQ(rescanned->report->added, std::vector<std::string>{"A"});

    // The new place holds both A and B. A is already in the library and is carried over, so the
    // report names only B as added.
    test::make_lib_zip(tmp / "moved/a.zip", "A");
    test::make_lib_zip(tmp / "moved/b.zip", "B");
    auto moved = library_relocate_folder(WorkLock::take(), text("maps"), text("moved"));
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(moved->report->added, std::vector<std::string>{"B"});
    EXPECT_EQ(load_library(data).folders, std::vector<std::string>{text("moved")});

    auto full = library_get(WorkLock::take(), true);
    ASSERT_TRUE(full);
    // Everything on disk is known by now, so the full refresh still answers a report, but an empty
    // one.
    EXPECT_EQ(full->report, LibraryReport{});
}

TEST_F(LibraryCommands, DamagedLibraryIsKeptAndToldOnceInAReport) {
    // This is well-formed JSON, so a syntax check would not catch it: the map entry has an id and
    // nothing else, and that alone makes the library count as unreadable.
    const std::string damaged = R"({"maps":[{"id":"precious"}],"folders":[],"excluded":[]})";
    // Collects the copies set aside next to library.json by their name prefix, since the rest of
    // the name is not fixed here.
    const auto kept_files = [&] {
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().starts_with("library.json.bad-")) kept.push_back(e.path());
        return kept;
    };
    // Whether the answer carries a report is the command's own: the notice never adds one.
    struct Case {
        std::string_view command;
        std::function<Result<LibraryView>()> run;
        bool has_report;
    };
    const Case cases[] = {
        {"library_add", [] { return library_add(WorkLock::take(), {}, std::nullopt); }, true},
        {"library_get refresh", [] { return library_get(WorkLock::take(), true); }, true},
        {"library_set_reference", [] { return library_set_reference(WorkLock::take(), "x", true); }, false},
        {"library_remove_map", [] { return library_remove_map(WorkLock::take(), "x"); }, false},
        {"library_remove_folder", [] { return library_remove_folder(WorkLock::take(), "x"); }, false},
    };
    for (const Case& c : cases) {
        // Each command starts from a fresh data folder. Otherwise a copy kept for the previous
        // case would break the count of exactly one.
        fs::remove_all(data);
        test::write_bytes(file, damaged);
        auto read = library_get(WorkLock::take(), false);  // reading alone changes nothing
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->library.maps.empty());
        EXPECT_EQ(stored(), damaged);

        auto first = c.run();
        ASSERT_TRUE(first) << c.command << ": " << first.error().message();
        const std::vector<fs::path> kept = kept_files();
        ASSERT_EQ(kept.size(), 1u) << c.command;
        EXPECT_EQ(test::read_bytes(kept[0]), damaged);
        ASSERT_EQ(first->report.has_value(), c.has_report) << c.command;
        // When the command has a report, the notice is its only skipped line and gives the name
        // the file was kept under. Commands without a report still keep the file, but say nothing
        // of it in the view.
        if (c.has_report) {
            const std::string notice = "The library file could not be read, so it was kept as " + path_shown(kept[0]) +
                                       " and a new library was started.";
            EXPECT_EQ(first->report->skipped, std::vector<std::string>{notice}) << c.command;
        }

        // The first run has saved a readable library, so the second finds nothing damaged: the
        // notice is not repeated and no further copy is made. The expected report is an empty one
        // or none, depending on the command.
        auto next = c.run();
        ASSERT_TRUE(next) << c.command;
        const std::optional<LibraryReport> quiet = c.has_report ? std::optional(LibraryReport{}) : std::nullopt;
        EXPECT_EQ(next->report, quiet) << c.command;
        EXPECT_EQ(kept_files(), kept) << c.command;
    }
}

TEST_F(LibraryCommands, SaveFailureIsTheAnswer) {
    // The data folder's place is taken by a file: the save fails with its path.
    test::write_bytes(data, "file");
    auto failed = library_add(WorkLock::take(), {}, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with(path_shown(data) + ": ")) << failed.error().message();
}

// A stored map path is UTF-8, which Windows' narrow path constructor would read in the ANSI code
// page: the map would seem gone before any program is asked to open it.
TEST_F(LibraryCommands, OpenInFindsMapsWhosePathsHoldLettersOutsideTheCodePage) {
    // PATH points at a folder this test never creates, so a copy of VS Code on the machine running
    // the test is not found there and the folder cases can expect the "not found" message.
    const test::ScopedEnv no_programs("PATH", path_utf8(tmp / "empty"));
    Library lib;
    // The third name matters as much as the others: ö exists in the Western code page as one byte,
    // but takes two in UTF-8, so a wrong reading gives a different file name instead of a failed
    // conversion.
    for (const char* name : {"日本", "Ω", "Jörg"}) {
        MapEntry folder;
        folder.id = std::string(name) + " folder";
        folder.kind = "folder";
        folder.path = path_utf8(tmp / (std::string("maps/") + name + "/Hof"));
        fs::create_directories(utf8_path(folder.path));
        MapEntry zip;
        zip.id = std::string(name) + " zip";
        zip.kind = "zip";
        // Two bytes are no real archive, but the zip is refused for its kind before its content
        // would matter.
        zip.path = path_utf8(tmp.write(std::string("maps/") + name + "/Hof.zip", "PK"));
        lib.maps.push_back(folder);
        lib.maps.push_back(zip);
    }
    // Written straight through the serialiser, because adding these maps by command would need
    // real mods, and the ids here are chosen by hand.
    test::write_bytes(file, serialize_library(lib));
    for (const MapEntry& map : lib.maps) {
        // Asked for VS Code, which is not there, or which takes no zip: the map itself was found.
        const Status done = map_open_in(map.id, "vscode");
        ASSERT_FALSE(done) << map.id;
        // Both messages come from steps after the map was found. A path read wrongly would fail
        // earlier with another text, so comparing the exact message is what proves the lookup
        // worked.
        EXPECT_EQ(done.error().message(),
                  map.kind == "zip"
                      ? "VS Code opens map folders only, and this map is a zip."
                      : "VS Code was not found. Install it, or check that its \"code\" command is on PATH.")
            << map.id;
    }
}

}  // namespace
