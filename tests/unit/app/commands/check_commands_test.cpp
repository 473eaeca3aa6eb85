// The map check commands in-process: the map check and the terrain layer list of a zipped map are
// read from its working copy and leave the zip as it was; an unknown map is refused with the
// library's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/checks.hpp"
#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "support/app/appdata.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(CheckCommands, MapLayersListsTheZippedMapsLayersFromItsWorkingCopy) {
    TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    const fs::path folder = tmp / "build";
    test::LayerMapSpec spec = test::sound_layer_map(folder);
    spec.map_body = "<filename>maps/map.i3d</filename>";
    test::write_layer_map(folder, spec);
    // The zip gets modDesc.xml plus the files named in the loop, read back from the built folder;
    // anything else the helper wrote there stays out of it.
    std::vector<std::pair<std::string, std::string>> entries = {{"modDesc.xml", test::lib_moddesc("Fields")}};
    for (const char* name : {"maps/map.xml", "maps/map.i3d", "maps/data/terrain.heightmap.png",
                             "maps/data/terrainDetail_density.gdm", "maps/data/infoLayer_indoorMask.grle"})
        entries.emplace_back(name, read_file(folder / name).value());
    const fs::path zip = tmp / "mods/Fields.zip";
    fs::create_directories(zip.parent_path());
    test::make_zip(zip, entries);
    // The whole archive is kept as bytes, so a later comparison notices even a repacked zip with
    // equal contents.
    const std::string before = read_file(zip).value();
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("fields", zip, "zip", "Fields")}));

    // The lock from take() is passed as a temporary and not kept in a variable, so the later call
    // takes its own.
    auto rows = commands::map_layers(WorkLock::take(), "fields");
    ASSERT_TRUE(rows) << rows.error().message();
    // One row for each of the three files packed under maps/data. The checks on the first and last
    // rows pin the order as well.
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->at(0).kind, "Height map");
    EXPECT_EQ(rows->at(2).file, "maps/data/infoLayer_indoorMask.grle");
    EXPECT_EQ(read_file(zip).value(), before);

    auto gone = commands::map_layers(WorkLock::take(), "gone");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "That map is no longer in the manager.");
}

TEST(CheckCommands, MapCheckReadsTheZippedMapsWorkingCopyAndChangesNothing) {
    TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    test::CheckMapSpec spec = test::sound_check_map();
    // The width of 4096 disagrees with the terrain's 2,048 m, and that is the one fault put into
    // an otherwise sound map.
    spec.map_attrs = "width=\"4096\" imageFilename=\"maps/overview.png\"";
    const fs::path folder = tmp / "build";
    test::write_check_map(folder, spec);
    std::vector<std::pair<std::string, std::string>> entries;
    // Packs every regular file under its path relative to the map folder, so the zip has the same
    // layout as the folder.
    for (const auto& file : fs::recursive_directory_iterator(folder)) {
        if (file.is_regular_file()) entries.emplace_back(rel_path(folder, file.path()), read_file(file.path()).value());
    }
    const fs::path zip = tmp / "mods/MyMap.zip";
    fs::create_directories(zip.parent_path());
    test::make_zip(zip, entries);
    const std::string before = read_file(zip).value();
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("checked", zip, "zip", "My Map")}));

    auto findings = commands::map_check(WorkLock::take(), "checked");
    ASSERT_TRUE(findings) << findings.error().message();
    // An ordered_json keeps the fields in the order they were set, which the comparison of the
    // dumped text below relies on.
    const nlohmann::ordered_json json = *findings;
    // Exactly one finding is expected: a second one would mean that the base map is no longer
    // sound or that the check reports something new.
    ASSERT_EQ(json.size(), 1u) << json.dump(2);
    // The record is compared whole, so a change to the wording, the fix id, the file or the line
    // number shows up here.
    EXPECT_EQ(
        json[0].dump(),
        R"({"severity":"warning","area":"Map","text":"map.xml says the map is 4,096 x 4,096 m, but the terrain is )"
        R"(2,048 x 2,048 m. The PDA map, hotspots and field positions do not line up with the ground. Set width )"
        R"(and height to 2,048.","file":"maps/map.xml","fix":"map_size","line":2})");
    EXPECT_EQ(read_file(zip).value(), before);

    // An id that the library does not hold gives an error value with the library's text, not an
    // empty list of findings.
    auto gone = commands::map_check(WorkLock::take(), "gone");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "That map is no longer in the manager.");
}

}  // namespace
}  // namespace vrn
