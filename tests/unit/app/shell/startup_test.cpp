// Moving the former data folder into the current one at start.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/startup.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/datadir.hpp"
#include "core/content/packs/store.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/library.hpp"
#include "core/store/mapfiles.hpp"
#include "platform/files.hpp"
#include "support/app/appdata.hpp"
#include "support/system/filecase.hpp"
#include "support/maps/library_maps.hpp"
#include "support/content/saved_packs.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

namespace fs = std::filesystem;
using vrn::test::TempDir;

namespace {

// Both names are folders directly under the root handed to migrate_data_folder. They are
// string_views, so the tests wrap them in std::string before joining them to a path with +.
constexpr std::string_view former_id = "org.old.app";
constexpr std::string_view current_id = "org.new.app";

// Goes through the program's own serializer, so the text is what a saved library would hold. Each
// flag adds one entry of its own kind, which lets the cases below test a watched folder and a map
// separately as signs of use.
std::string library_text(bool with_map, bool with_folder) {
    vrn::Library lib;
    if (with_folder) lib.folders.push_back("/maps");
    if (with_map) {
        vrn::MapEntry m;
        m.id = "m";
        m.path = "/maps/m.zip";
        m.kind = "zip";
        lib.maps.push_back(m);
    }
    return vrn::serialize_library(lib);
}

// The two expectations differ in strictness. expect_current names files whose content must match
// and ignores anything else found there, while expect_former is the complete list of files left,
// so a file that wrongly stays behind or wrongly moves shows up in it.
struct StartupCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> former;   // file -> content
    std::vector<std::pair<std::string, std::string>> current;  // empty with `current_exists` false
    bool current_exists;
    std::vector<std::pair<std::string, std::string>> expect_current;  // files that must hold this
    std::vector<std::string> expect_former;                           // files still left in the former folder
};

TEST(DataFolderMigrationTest, MovesOnlyIntoAFolderThatIsNotInUse) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    using Names = std::vector<std::string>;
    // Where case is ignored, writing "ebwebview/y" after "EBWebView/x" lands in the folder already
    // made, so the former folder holds EBWebView/x and EBWebView/y and both must stay. Elsewhere
    // they are two folders, and the lower-case one moves like any other entry. The order of the
    // files in that case therefore matters.
    const bool one_case = vrn::test::file_names_ignore_case();
    // Parses, but lists no folder and no map. The case with an unparsable library is this same
    // text with an "x" added at its end.
    const std::string empty_lib = library_text(false, false);
    // The former library.json holds "L" or "OLD", which must arrive byte for byte. Where
    // expect_current is empty, the proof that nothing moved is exports/a.png still being listed in
    // the former folder.
    const StartupCase cases[] = {
        {"only the former folder: renamed whole, web view profile included",
         {{"library.json", "L"}, {"EBWebView/Local Storage/x", "ls"}, {"backups/m/1/manifest.json", "b"}},
         {},
         false,
         {{"library.json", "L"}, {"EBWebView/Local Storage/x", "ls"}, {"backups/m/1/manifest.json", "b"}},
         {}},
        // Where names ignore letter case, "ebwebview" is the profile's own folder and stays with it.
        {"current holds an empty library and a profile: the rest moves, the library is replaced",
         {{"library.json", "OLD"}, {"exports/a.png", "p"}, {"EBWebView/x", "old-profile"}, {"ebwebview/y", "moved"}},
         {{"library.json", empty_lib}, {"EBWebView/x", "new-profile"}},
         true,
         one_case ? Files{{"library.json", "OLD"}, {"exports/a.png", "p"}, {"EBWebView/x", "new-profile"}}
                  : Files{{"library.json", "OLD"},
                          {"exports/a.png", "p"},
                          {"EBWebView/x", "new-profile"},
                          {"ebwebview/y", "moved"}},
         one_case ? Names{"EBWebView/x", "EBWebView/y"} : Names{"EBWebView/x"}},
        {"an unparsable current library counts as not in use",
         {{"library.json", "OLD"}},
         {{"library.json", empty_lib + "x"}},
         true,
         {{"library.json", "OLD"}},
         {}},
        {"an entry in both folders stays in both",
         {{"logs/a.txt", "former"}, {"settings.txt", "s"}},
         {{"logs/a.txt", "current"}},
         true,
         {{"logs/a.txt", "current"}, {"settings.txt", "s"}},
         {"logs/a.txt"}},
        {"a work folder marks the current folder in use",
         {{"library.json", "OLD"}, {"exports/a.png", "p"}},
         {{"work/m/map.xml", "w"}},
         true,
         {{"work/m/map.xml", "w"}},
         {"library.json", "exports/a.png"}},
        {"a settings file marks it in use",
         {{"exports/a.png", "p"}},
         {{"settings.json", "{}"}},
         true,
         {{"settings.json", "{}"}},
         {"exports/a.png"}},
        {"a library with one watched folder marks it in use",
         {{"exports/a.png", "p"}},
         {{"library.json", library_text(false, true)}},
         true,
         {},
         {"exports/a.png"}},
        {"a library with one map marks it in use",
         {{"exports/a.png", "p"}},
         {{"library.json", library_text(true, false)}},
         true,
         {},
         {"exports/a.png"}},
    };
    for (const StartupCase& c : cases) {
        // The checks below do not stop the loop, so a failure needs the case's description beside
        // it to show which row it came from.
        SCOPED_TRACE(c.what);
        TempDir tmp;
        for (const auto& [rel, content] : c.former) tmp.write(std::string(former_id) + "/" + rel, content);
        // Skipped for the first case, where the current folder must be absent for the former one
        // to be renamed whole.
        if (c.current_exists) fs::create_directories(tmp / current_id);
        for (const auto& [rel, content] : c.current) tmp.write(std::string(current_id) + "/" + rel, content);

        vrn::migrate_data_folder(tmp.path(), former_id, current_id);

        for (const auto& [rel, content] : c.expect_current) {
            EXPECT_EQ(tmp.read(std::string(current_id) + "/" + rel), content) << rel;
        }
        std::vector<std::string> left;
        // After a whole rename the former folder is gone, and iterating a missing path would
        // throw. The list then stays empty, which is what {} expects. Folders left without files
        // pass too, since regular files alone are collected.
        if (fs::exists(tmp / former_id)) {
            for (const auto& e : fs::recursive_directory_iterator(tmp / former_id)) {
                // The generic form has forward slashes on Windows as well, so the result compares
                // equal to table entries such as "logs/a.txt".
                if (e.is_regular_file()) left.push_back(fs::relative(e.path(), tmp / former_id).generic_string());
            }
        }
        // Directory iteration has no set order, and the table lists files as they read best, for
        // example library.json before exports/a.png, so both sides are sorted before comparing.
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = c.expect_former;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}

TEST(DataFolderMigrationTest, AFormerPathThatIsAFileIsLeftAlone) {
    TempDir tmp;
    tmp.write(std::string(former_id), "not a folder");
    vrn::migrate_data_folder(tmp.path(), former_id, current_id);
    // A rename of the plain file would have made this path exist, so its absence shows that the
    // file was not taken for a data folder.
    EXPECT_FALSE(fs::exists(tmp / current_id));
    EXPECT_EQ(tmp.read(former_id), "not a folder");
}

// Temporary zips that killed commits left are gone before the server takes a command.
TEST(StartupTest, SetUpRemovesTheLeftoversOfKilledCommits) {
    TempDir tmp;
    // Declared after tmp, so it is destroyed first. The data folder is asked for while it is in
    // effect and has to lie under tmp, because the files below are written by their path relative
    // to tmp.
    vrn::test::LocalAppData env(tmp / "local");
    const fs::path data = vrn::app_data_dir().value();
    const fs::path zip = tmp.write("maps/Map.zip", "zip");
    vrn::Library lib;
    vrn::MapEntry m;
    // Leftovers in the work folder are named after this id, as in Map-1.sync.zip, while the one
    // beside the map is named after the zip itself, as in Map.zip.vrn-new. The entry connects the
    // two.
    m.id = "Map-1";
    m.path = zip.string();
    m.kind = "zip";
    lib.maps.push_back(m);
    tmp.write(fs::relative(data / "library.json", tmp.path()).string(), vrn::serialize_library(lib));
    // Whole-file writes cut off: the library's own file, a working copy's stamp and a saved job log.
    const std::string temp = vrn::platform::atomic_write_temp_suffix(4711, 3);
    const fs::path stamp = vrn::path_with_suffix(data / "work" / "Map-1", vrn::stamp_suffix);
    const fs::path log = data / "logs" / "Map-1" / "20250101T000000Z-ok.log";
    // The five leftovers lie in four folders: the work folder, the map's own folder, the data
    // folder and the map's log folder. A cleanup that passes over one of them fails here.
    const fs::path leftovers[] = {data / "work" / "Map-1.sync.zip", tmp / "maps" / "Map.zip.vrn-new",
                                  vrn::path_with_suffix(data / "library.json", temp),
                                  vrn::path_with_suffix(stamp, temp), vrn::path_with_suffix(log, temp)};
    for (const auto& p : leftovers) tmp.write(fs::relative(p, tmp.path()).string(), "partial");
    // The finished files stand right beside their temporaries, so removing by folder or by a
    // shared beginning of the name would take them as well.
    for (const auto& p : {stamp, log}) tmp.write(fs::relative(p, tmp.path()).string(), "kept");

    vrn::setup_app();
    for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_EQ(tmp.read("maps/Map.zip"), "zip");
    for (const auto& p : {stamp, log, data / "library.json"}) EXPECT_TRUE(fs::exists(p)) << p;
}

// Pack saves that a kill cut off leave the library as a finished save would: every folder being
// assembled is gone, a complete pack stays as it is, and a pack set aside by a swap that never
// finished is back in its place.
TEST(StartupTest, SetUpSettlesPackSavesThatWereCutOff) {
    TempDir tmp;
    vrn::test::LocalAppData env(tmp / "local");
    const fs::path root = vrn::library_root_dir().value();
    // The pack values are kept for comparing with what load_pack returns later. Both folders of a
    // pack are written from the same value, so only the bytes of the placeable file tell which of
    // them survived.
    const vrn::Pack valley =
        vrn::test::saved_pack("Valley", "Valley pack", {vrn::test::saved_store_item("mill", "placeables/mill.xml")});
    const vrn::Pack hill =
        vrn::test::saved_pack("Hill", "Hill pack", {vrn::test::saved_store_item("barn", "placeables/barn.xml")});
    vrn::test::write_saved_pack(root / "Valley", valley, {{"placeables/mill.xml", "<placeable/>"}});
    vrn::test::write_saved_pack(root / "Valley.saving", valley, {{"placeables/mill.xml", "<plac"}});
    // Cut off between its two renames: the old pack aside, the new one whole but not in place.
    vrn::test::write_saved_pack(root / "Hill.replaced", hill, {{"placeables/barn.xml", "<old/>"}});
    // Although this copy is whole, the old pack is the one expected back: the final check wants
    // "<old/>", not "<new/>".
    vrn::test::write_saved_pack(root / "Hill.saving", hill, {{"placeables/barn.xml", "<new/>"}});
    // No finished or set-aside pack goes with this one, so there is nothing to restore and no
    // "Half" may appear afterwards.
    fs::create_directories(root / "Half.saving" / "files");

    vrn::setup_app();
    std::vector<std::string> left;
    // Lists the direct children of the root, files included, so a stray entry of any kind breaks
    // the exact comparison below.
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Hill", "Valley"}));
    EXPECT_EQ(vrn::load_pack(root, "Valley").value(), valley);
    EXPECT_EQ(vrn::test::read_bytes(root / "Valley/files/placeables/mill.xml"), "<placeable/>");
    EXPECT_EQ(vrn::load_pack(root, "Hill").value(), hill);
    EXPECT_EQ(vrn::test::read_bytes(root / "Hill/files/placeables/barn.xml"), "<old/>");
}

// A program killed after a map's descriptor was written but before the library was brought up to
// date: the next start reads the changed descriptors again, so the old title and author do not stay.
TEST(StartupTest, SetUpTakesInDescriptorsChangedSinceTheLibraryReadThem) {
    TempDir tmp;
    vrn::test::LocalAppData env(tmp / "local");
    const fs::path data = vrn::app_data_dir().value();
    const fs::path zip = tmp / "maps/Zipped.zip";
    const fs::path folder = tmp / "maps/Folder";
    const fs::path earlier = tmp / "maps/Earlier";
    vrn::test::make_lib_zip(zip, "Zipped");
    vrn::test::make_lib_folder(folder, "Folder");
    vrn::test::make_lib_folder(earlier, "Earlier");
    vrn::Library lib;
    vrn::LibraryReport report;
    for (const fs::path& map : {zip, folder, earlier}) vrn::add_path(lib, map, report, false);
    // Stops the test before maps[0] is used on a shorter list.
    ASSERT_EQ(lib.maps.size(), 3u);
    // An entry written before stamps were kept reads its descriptor again too.
    vrn::MapEntry& unstamped = lib.maps[0];
    // Earlier was added last yet is expected first, so entries do not keep the order they were
    // added in. The check makes sure the right one is altered.
    ASSERT_EQ(unstamped.title, "Earlier");
    // This map's descriptor on disk is left unchanged and still names Tester. With the stamp
    // cleared and a false author saved, Tester can come back only if the descriptor is read again.
    unstamped.desc_stamp.clear();
    unstamped.author = "Old author";
    // Saved before the descriptors change, so the library on disk carries the stamps and texts of
    // the earlier ones.
    ASSERT_TRUE(vrn::save_library(lib, data));

    // The descriptors changed on disk, and nothing told the library.
    const auto renamed = [](std::string title, std::string author) {
        std::string text = vrn::test::lib_moddesc(title);
        // The 6 is the length of "Tester", the author in the generated descriptor; the new name
        // may be longer. If that word were missing, find would give npos and replace would throw.
        text.replace(text.find("Tester"), 6, author);
        return text;
    };
    vrn::test::make_zip(
        zip,
        {{"modDesc.xml", renamed("Zipped anew", "Zip Maker")}, {"maps/map.xml", "<map/>"}, {"maps/map.i3d", "<i3D/>"}});
    tmp.write("maps/Folder/modDesc.xml", renamed("Folder anew", "Folder Maker"));

    vrn::setup_app();
    // Read back from disk, since lib still holds the old texts and setup_app was not given it.
    const vrn::Library after = vrn::load_library(data);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const vrn::MapEntry& m : after.maps) texts.emplace_back(m.title, m.author);
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{
                         {"Earlier", "Tester"}, {"Folder anew", "Folder Maker"}, {"Zipped anew", "Zip Maker"}}));
    for (const vrn::MapEntry& m : after.maps) {
        // The stamp has to be renewed together with the texts, or the entry would still look
        // changed at the next start.
        EXPECT_EQ(m.desc_stamp, vrn::descriptor_stamp(vrn::utf8_path(m.path))) << m.title;
        if (m.kind == "zip") {
            // The zip was written anew with other content, so its recorded size must follow the
            // file as well.
            EXPECT_EQ(m.size, fs::file_size(zip));
        }
    }
}

}  // namespace
