// The map check commands in-process: the terrain layer list of a zipped map is read from its
// working copy and leaves the zip as it was; an unknown map is refused with the library's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/checks.hpp"
#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "support/appdata.hpp"
#include "support/layerfix.hpp"
#include "support/libfix.hpp"
#include "support/tempdir.hpp"
#include "support/zipfix.hpp"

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
    std::vector<std::pair<std::string, std::string>> entries = {{"modDesc.xml", test::lib_moddesc("Fields")}};
    for (const char* name : {"maps/map.xml", "maps/map.i3d", "maps/data/terrain.heightmap.png",
                             "maps/data/terrainDetail_density.gdm", "maps/data/infoLayer_indoorMask.grle"})
        entries.emplace_back(name, read_file(folder / name).value());
    const fs::path zip = tmp / "mods/Fields.zip";
    fs::create_directories(zip.parent_path());
    test::make_zip(zip, entries);
    const std::string before = read_file(zip).value();
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("fields", zip, "zip", "Fields")}));

    auto rows = commands::map_layers(WorkLock::take(), "fields");
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->at(0).kind, "Height map");
    EXPECT_EQ(rows->at(2).file, "maps/data/infoLayer_indoorMask.grle");
    EXPECT_EQ(read_file(zip).value(), before);

    auto gone = commands::map_layers(WorkLock::take(), "gone");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "That map is no longer in the manager.");
}

}  // namespace
}  // namespace vrn
