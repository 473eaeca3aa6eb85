#pragma once
// A data folder whose library holds one map folder ("FolderMap-1") and one zipped map
// ("ZipMap-2"), each with maps/map.xml: what the change runner's tests work on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

class TwoMapLibraryTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::filesystem::path data = tmp / "data";
    std::filesystem::path folder = tmp / "mods" / "FolderMap";
    std::filesystem::path zip = tmp / "mods" / "ZipMap.zip";

    void SetUp() override {
        make_lib_folder(folder, "Folder Map");
        make_lib_zip(zip, "Zip Map");
        Library library;
        library.maps = {lib_entry("FolderMap-1", folder, "folder"), lib_entry("ZipMap-2", zip, "zip")};
        ASSERT_TRUE(save_library(library, data));
    }

    MapContext context(const WorkLock& lock, std::string_view id) {
        auto ctx = find_map_in(lock, data, id);
        EXPECT_TRUE(ctx) << ctx.error().message();
        return *ctx;
    }
};

}  // namespace vrn::test
