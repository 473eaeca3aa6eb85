// The data folder a running program holds: once its path leads elsewhere (the folder moved or
// deleted, maybe another made in its place), nothing more is written there and a change is refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "platform/files.hpp"
#include "support/system/tempdir.hpp"

namespace fs = std::filesystem;
using vrn::test::TempDir;

namespace {

// Holds the folder for one test, and no folder after it.
struct HeldFolder {
    explicit HeldFolder(const fs::path& dir) {
        vrn::platform::FileIdentity identity;
        EXPECT_FALSE(vrn::platform::file_identity(dir, identity));
        vrn::hold_data_folder(dir, identity);
    }
    ~HeldFolder() { vrn::forget_held_data_folder(); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
};

TEST(HeldDataFolderTest, AFolderMovedOrDeletedIsWrittenNoMore) {
    struct Case {
        const char* what;
        std::function<void(TempDir&, const fs::path& data)> take_away;
        bool made_again;  // a later start made a new folder at the path
    };
    const Case cases[] = {
        {"moved, a new one in its place",
         [](TempDir& tmp, const fs::path& data) {
             fs::rename(data, tmp / "moved");
             fs::create_directory(data);
         },
         true},
        {"moved", [](TempDir& tmp, const fs::path& data) { fs::rename(data, tmp / "moved"); }, false},
        {"deleted", [](TempDir&, const fs::path& data) { fs::remove_all(data); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path data = tmp / "data";
        fs::create_directory(data);
        const HeldFolder held(data);
        const vrn::FileOps& ops = vrn::file_ops();
        ASSERT_TRUE(vrn::check_data_folder());
        ASSERT_FALSE(ops.write_file(data / "library.json", "{}"));
        ASSERT_FALSE(ops.create_directories(data / "work"));
        c.take_away(tmp, data);

        const auto refused = vrn::check_data_folder();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("was moved or deleted while VRN Map Manager ran"), std::string::npos)
            << refused.error().message();
        // Whatever failed inside it says so, not what the system says of the missing file.
        EXPECT_EQ(vrn::io_error(data / "backups/m/change-in-progress.json",
                                std::make_error_code(std::errc::no_such_file_or_directory))
                      .message(),
                  refused.error().message());
        const auto moved = make_error_code(vrn::FileOpFailure::data_folder_moved);
        EXPECT_EQ(ops.write_file(data / "library.json", "[]"), moved);
        EXPECT_EQ(ops.write_streamed(data / "settings.json", [](const vrn::ByteSink& sink) { return sink("{}"); }),
                  moved);
        EXPECT_EQ(ops.create_directories(data / "backups" / "m"), moved);
        EXPECT_EQ(ops.create_directories(data), moved);
        EXPECT_EQ(ops.copy_file(tmp.write("outside.txt", "x"), data / "copied.txt"), moved);
        EXPECT_EQ(ops.rename(tmp / "outside.txt", data / "renamed.txt"), moved);
        EXPECT_EQ(ops.remove(data / "instance.lock"), moved);
        EXPECT_EQ(ops.remove_all(data / "work"), moved);
        vrn::FilePtr opened;
        EXPECT_EQ(ops.open_for_writing(data / "library.json", opened), moved);
        EXPECT_FALSE(opened);
        EXPECT_EQ(fs::exists(data), c.made_again);
        if (c.made_again) {
            EXPECT_TRUE(fs::is_empty(data));
        }
        // What lies outside the data folder is no business of this check.
        EXPECT_FALSE(ops.write_file(tmp / "data2.txt", "y"));
        EXPECT_EQ(tmp.read("data2.txt"), "y");
    }
}

}  // namespace
