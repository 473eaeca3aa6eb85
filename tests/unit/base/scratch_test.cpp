/*
 * Checks the owner of a scratch directory: taking a place empties it, and the directory is deleted
 * when its last owner ends or takes over another one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/base/pathtext.hpp"
#include "core/base/scratch.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

TEST(ScratchFolderTest, IsEmptyWhenTakenAndGoneWithWhatItHeldWhenTheWorkEnds) {
    TempDir dir;
    const fs::path place = dir.path() / utf8_path("Kartenä") / "layercheck";
    fs::create_directories(place / "left");
    std::ofstream(place / "left" / "size.png") << "from an earlier run";
    {
        auto work = ScratchFolder::at(place);
        ASSERT_TRUE(work) << work.error().message();
        EXPECT_TRUE(fs::is_empty(place));
        // The stream is a temporary that closes at the end of the statement, so no open file
        // stands in the way of deleting the folder.
        std::ofstream(work->file("size.png")) << "picture";
        std::optional<ScratchFolder> moved(std::move(*work));
        EXPECT_TRUE(fs::exists(place / "size.png")) << "a moved folder stays until its last owner ends";
    }
    EXPECT_FALSE(fs::exists(place));
    EXPECT_TRUE(fs::exists(dir.path() / utf8_path("Kartenä"))) << "only the scratch folder itself goes";
}

TEST(ScratchFolderTest, TemporaryFoldersAreNeverShared) {
    auto first = ScratchFolder::temporary("resave");
    auto second = ScratchFolder::temporary("resave");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    // Copied before the move, because afterwards first->path() names the folder taken over from
    // second.
    const fs::path gone = first->path();
    *first = std::move(*second);
    EXPECT_FALSE(fs::exists(gone)) << "a folder replaced by another is removed";
    EXPECT_TRUE(fs::is_directory(first->path()));
}
