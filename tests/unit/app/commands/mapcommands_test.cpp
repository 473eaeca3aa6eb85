/*
 * Drives the commands that open and change a library map, against a small generated map packed as
 * a zip. The fixture moves the data folder into a temporary directory, zips the map's source files
 * and lists the zip under the id "model". Tests then call a command directly, each call taking a
 * work lock of its own, or send it by name through dispatch_command. Several tests rebuild the zip
 * with an entry missing or replaced, and delete the work folder first so that the next open starts
 * from the new zip. Results are checked in the answer, inside the zip and on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "app/commands/map.hpp"
#include "core/base/datadir.hpp"
#include "core/base/readscope.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "support/maps/library_maps.hpp"
#include "support/maps/model_map.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The order of the members matters: local and zip are both built from tmp, so tmp must be declared
// first. They are destroyed in reverse, so the environment variable is put back before the
// temporary folder goes.
class MapCommandsTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Has to be in force before SetUp runs, because app_data_dir() finds the data folder from this
    // variable and SetUp writes the library there.
    test::ScopedEnv local{"LOCALAPPDATA", (tmp / "local").string()};
    fs::path zip = tmp / "mods/ModelMap.zip";

    // The loose source tree stays in tmp / "src" after zipping. The tests that need a faulty zip
    // walk it again and write a changed set of entries over the same zip path, so the library
    // entry stays valid.
    void SetUp() override {
        test::write_model_map(tmp / "src");
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : fs::recursive_directory_iterator(tmp / "src")) {
            // Folders get no entry of their own; they exist only through names such as
            // maps/map.xml. generic_string() gives the forward slashes that zip names use on each
            // platform.
            if (e.is_regular_file())
                entries.emplace_back(fs::relative(e.path(), tmp / "src").generic_string(), test::read_bytes(e.path()));
        }
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, entries);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // library without its map.
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("model", zip, "zip", "Model Map")}));
    }
};

TEST_F(MapCommandsTest, OpenMapAnswersEveryPartInOrder) {
    auto answer = commands::open_map(WorkLock::take(), "model");
    ASSERT_TRUE(answer) << answer.error().message();
    const Json j = *answer;
    // ordered_json keeps the keys in the order they were written, where plain json would sort
    // them. Comparing the whole list also proves that the optional keys, "recovered" and
    // "i3d_problem", are absent for a sound map.
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"entry", "info", "overview", "backups", "required_mods", "options"}));
    EXPECT_EQ(j["entry"]["id"], "model");
    EXPECT_EQ(j["info"]["map_id"], "ModelMap");
    ASSERT_EQ(j["info"]["layers"].size(), 1u);
    EXPECT_EQ(j["info"]["layers"][0]["types"].size(), 2u);
    EXPECT_EQ(j["overview"][0]["title"], "Mod");
    EXPECT_EQ(j["overview"][0]["rows"][0], Json::array({"Title", "Model Map"}));
    EXPECT_EQ(j["backups"], 0);
    EXPECT_EQ(j["required_mods"], 0);
    ASSERT_EQ(j["options"].size(), 1u);
    EXPECT_EQ(j["options"][0]["map_id"], "ModelMap");

    // An id that the library does not list is an ordinary error with a text for the user, not an
    // exception.
    EXPECT_EQ(commands::open_map(WorkLock::take(), "gone").error().message(), "That map is no longer in the manager.");
}

// The foliage, the report, the required mods and the options read the same files (the descriptor,
// map.xml, the lists): opening the map reads each file of its working copy once.
TEST_F(MapCommandsTest, OpenMapReadsEachFileOfTheMapOnce) {
    ASSERT_TRUE(commands::open_map(WorkLock::take(), "model"));  // the working copy made
    // Both this folder and the watched paths are made absolute and normal, so that two spellings
    // of one file share a counter and the prefix test below holds.
    const fs::path work = fs::absolute(app_data_dir().value() / "work").lexically_normal();
    std::map<fs::path, int> opens;
    {
        // The watch sits in a block of its own so that it has ended before the counts are read. It
        // is set up after the first open, which keeps the reads of that first extraction out of
        // the counts.
        const FileReadWatch watch([&](const fs::path& path, std::uint64_t) {
            const fs::path file = fs::absolute(path).lexically_normal();
            // Reads elsewhere, such as of the library's own list, are not part of the promise and
            // are not counted.
            if (file.string().starts_with(work.string())) ++opens[file];
        });
        ASSERT_TRUE(commands::open_map(WorkLock::take(), "model"));
    }
    // Guards the loop below, which would pass without checking anything if the watch had seen no
    // file of the working copy.
    EXPECT_TRUE(opens.contains(work / "model" / "modDesc.xml")) << ::testing::PrintToString(opens.size());
    for (const auto& [file, times] : opens) EXPECT_EQ(times, 1) << file;
}

TEST_F(MapCommandsTest, OpenMapTellsOnceOfAChangeThatWasCutOff) {
    // A change killed before it had recorded anything left only its mark.
    const fs::path backups = app_data_dir().value() / "backups" / "model";
    // The mark names a backup, but no such backup is created here. That is the state the test
    // needs: a change was begun, and there is nothing recorded to restore from.
    test::write_bytes(change_mark_path(backups), "{\"backup\": \"20260101-000000\", \"kind\": \"zip\"}");
    auto answer = commands::open_map(WorkLock::take(), "model");
    ASSERT_TRUE(answer) << answer.error().message();
    const Json j = *answer;
    ASSERT_TRUE(j.contains("recovered"));
    EXPECT_EQ(j["recovered"],
              "A change to this map was interrupted before it had changed any file. Nothing needed to "
              "be put back.");
    // The first open has dealt with the mark, so a second one must not repeat the message.
    EXPECT_FALSE(Json(*commands::open_map(WorkLock::take(), "model")).contains("recovered"));
}

// The tools that mend a map still need its answer when the i3d is gone or damaged: the header
// names the i3d inside the zip, never inside the working copy.
TEST_F(MapCommandsTest, OpenMapWithoutAUsableI3dAnswersWhatItCanRead) {
    // One state of the map i3d and the problem expected for it. text_start is only a prefix
    // because the "unreadable" text goes on after its last colon with details that the test does
    // not fix.
    struct Case {
        std::optional<std::string> i3d;  // none: the entry is left out
        std::string code;
        std::string text_start;
    };
    const Case cases[] = {
        {std::nullopt, "missing", "Map i3d not found: maps/map.i3d in ModelMap.zip"},
        {"<i3D name=\"map\">\n<Scene>\n", "unreadable", "Map i3d cannot be read: maps/map.i3d in ModelMap.zip: "},
        // A map copied without its Git LFS files.
        {"version https://git-lfs.github.com/spec/v1\noid sha256:ab12\nsize 52428800\n", "lfs_pointer",
         "maps/map.i3d is a Git LFS pointer, not the file: the map was copied without its Git LFS files (git lfs pull)"},
    };
    // Each round rewrites the zip from the source tree and swaps only maps/map.i3d. For the
    // "missing" case c.i3d is empty, so neither branch adds the entry and the zip lacks it; the
    // other two cases store their own text under the same name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : fs::recursive_directory_iterator(tmp / "src")) {
            if (!e.is_regular_file()) continue;
            const std::string name = fs::relative(e.path(), tmp / "src").generic_string();
            if (name != "maps/map.i3d")
                entries.emplace_back(name, test::read_bytes(e.path()));
            else if (c.i3d)
                entries.emplace_back(name, *c.i3d);
        }
        test::make_zip(zip, entries);
        // Without this, the working copy from the round before could still supply the previous
        // i3d.
        fs::remove_all(app_data_dir().value() / "work");

        auto answer = commands::open_map(WorkLock::take(), "model");
        ASSERT_TRUE(answer) << answer.error().message();
        const Json j = *answer;
        ASSERT_TRUE(j.contains("i3d_problem"));
        EXPECT_EQ(j["i3d_problem"]["code"], c.code);
        const std::string text = j["i3d_problem"]["text"];
        EXPECT_TRUE(text.starts_with(c.text_start)) << text;
        // The data folder is under tmp / "local", so finding that path in the text would mean that
        // the working copy's location had leaked to the user.
        EXPECT_EQ(text.find((tmp / "local").string()), std::string::npos) << text;
        // The layers come from the scene and are empty without it, while the i3d's name is still
        // known because map.xml gives it.
        EXPECT_TRUE(j["info"]["layers"].empty());
        EXPECT_EQ(j["info"]["i3d"], "maps/map.i3d");
        std::vector<std::string> groups;
        for (const auto& g : j["overview"]) groups.push_back(g["key"]);
        // The overview is shortened, not dropped: these groups can be filled without the scene,
        // and their order is fixed too.
        EXPECT_EQ(groups, (std::vector<std::string>{"mod", "files", "map_settings", "fruit_types"}));
        EXPECT_EQ(j["overview"][0]["rows"][0], Json::array({"Title", "Model Map"}));
    }
}

// A zip that cannot be opened as a map leaves nothing in the data folder: one whose listing lacks
// the map XML is refused before a byte is extracted, and a working copy made for a first open that
// fails anyway is removed again.
TEST_F(MapCommandsTest, AZipThatOpensNoMapLeavesNoWorkingCopy) {
    // An empty error_start matches every message, so the second case checks only that the open
    // fails and what it leaves behind, not the wording.
    struct Case {
        const char* what;
        std::optional<std::string> map_xml;  // none: the entry is left out
        std::string error_start;
    };
    const Case cases[] = {
        {"no map XML", std::nullopt,
         "ModelMap.zip holds no maps/map.xml, the map XML that its modDesc.xml names, so the map cannot be opened. "
         "Nothing was extracted."},
        {"a map XML that does not parse", "<map>\n<filename>maps/map.i3d", ""},
    };
    const fs::path work = app_data_dir().value() / "work";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : fs::recursive_directory_iterator(tmp / "src")) {
            if (!e.is_regular_file()) continue;
            const std::string name = fs::relative(e.path(), tmp / "src").generic_string();
            if (name != "maps/map.xml")
                entries.emplace_back(name, test::read_bytes(e.path()));
            else if (c.map_xml)
                entries.emplace_back(name, *c.map_xml);
        }
        // Large entries a failed open must not leave behind.
        for (int i = 0; i < 4; ++i)
            entries.emplace_back("maps/data/filler" + std::to_string(i) + ".bin", std::string(1 << 20, 'x'));
        // The four fillers are 1 << 20 = 1,048,576 bytes each, so a failed open that kept its
        // extraction would leave over 4 MiB.
        test::make_zip(zip, entries);
        fs::remove_all(work);

        auto answer = commands::open_map(WorkLock::take(), "model");
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().message().starts_with(c.error_start)) << answer.error().message();
        std::vector<std::string> left;
        // The work folder may not exist at all, and the iterator would throw on a missing path. An
        // existing but empty work folder is accepted.
        if (fs::exists(work))
            for (const auto& e : fs::recursive_directory_iterator(work)) left.push_back(e.path().string());
        // The walk lists folders as well as files, so even an empty folder for the map counts as
        // left behind. Comparing lists makes a failure print the paths.
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

// Follows one accepted change and two refused ones. Being revertible is checked through the backup
// count, which goes from 0 to 1 with the accepted change and must stay at 1 afterwards; no backup
// is restored here.
TEST_F(MapCommandsTest, AddFoliageTypeReachesTheZipAndIsRevertible) {
    auto note = commands::add_foliage_type(WorkLock::take(), "model", "5", "oat", "foliage/oat/oat.xml", true);
    ASSERT_TRUE(note) << note.error().message();
    EXPECT_EQ(*note, "Added oat as type index 3 (fileId 13). Registered it in map.xml <fruitTypes>.");
    // Reads the zip itself, not the working copy, which proves that the change was written back to
    // the user's file.
    EXPECT_NE(
        read_zip_entry(zip, "maps/map.i3d").value().value().find("<FoliageType name=\"oat\" foliageXmlId=\"13\"/>"),
        std::string::npos);
    // The command was given foliage/oat/oat.xml; map.xml must hold it with the maps/ folder in
    // front.
    EXPECT_NE(read_zip_entry(zip, "maps/map.xml").value().value().find("maps/foliage/oat/oat.xml"), std::string::npos);
    auto answer = commands::open_map(WorkLock::take(), "model");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->backups, 1u);
    // The model map's layer starts with two types, so oat makes three.
    EXPECT_EQ(answer->info.layers[0].types.size(), 3u);

    // A refused change leaves the zip and the history as they were.
    const std::string before = read_zip_entry(zip, "maps/map.i3d").value().value();
    // Same layer and name as the change above, so it collides with the type that was just added.
    EXPECT_EQ(commands::add_foliage_type(WorkLock::take(), "model", "5", "oat", "foliage/oat/oat.xml", false)
                  .error()
                  .message(),
              "The layer already has a foliage type named oat.");
    // "5" and "9" are densityMapId values given as text. No layer of the model map has 9, so the
    // command stops before it looks at the type.
    EXPECT_EQ(
        commands::add_foliage_type(WorkLock::take(), "model", "9", "x", "foliage/oat/oat.xml", false).error().message(),
        "No foliage layer with densityMapId 9");
    EXPECT_EQ(read_zip_entry(zip, "maps/map.i3d").value().value(), before);
    EXPECT_EQ(commands::open_map(WorkLock::take(), "model")->backups, 1u);
}

// Without the map i3d, the commands of the tabs that stay open answer; those of the tabs that are
// closed need the scene itself and say which file is missing as the user knows it: inside the zip.
TEST_F(MapCommandsTest, TabCommandsWithoutTheMapI3d) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : fs::recursive_directory_iterator(tmp / "src")) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), tmp / "src").generic_string();
        if (name != "maps/map.i3d") entries.emplace_back(name, test::read_bytes(e.path()));
    }
    test::make_zip(zip, entries);
    // Makes the commands work from the rebuilt zip, which has no i3d.
    fs::remove_all(app_data_dir().value() / "work");
    struct Case {
        std::string_view command;
        bool answers;
    };
    const Case cases[] = {
        {"farm_list", true},       {"map_setup", true},         {"mod_settings_get", true}, {"collectibles_list", true},
        {"content_scan", false},   {"data_layers", false},      {"pf_status", false},       {"rowcrop_status", false},
        {"tree_clip_scan", false}, {"object_clip_scan", false},
    };
    // For the commands that answer, only the kind is checked, not the content. Those that refuse
    // must all give the same sentence, naming the zip and the entry and no path of the working
    // copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Call call;
        call.name = c.command;
        call.body = R"({"id": "model"})";
        const Answer a = dispatch_command(call);
        if (c.answers) {
            EXPECT_EQ(a.kind, Answer::Kind::Ok) << a.text;
        } else {
            EXPECT_EQ(a.kind, Answer::Kind::Rejected);
            EXPECT_EQ(a.text, "Map i3d not found: maps/map.i3d in ModelMap.zip");
        }
    }
}

}  // namespace
