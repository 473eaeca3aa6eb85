#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/base/error.hpp"
#include "core/base/fileops.hpp"
#include "core/base/progress.hpp"
#include "support/fileopfault.hpp"
#include "support/tempdir.hpp"

using namespace vrn;

TEST(CoreErrorTest, MessageForms) {
    struct Case {
        CoreError error;
        std::string expected;
    };
    const Case cases[] = {
        {CoreError::gdm("bad header"), "GDM: bad header"},
        {CoreError::gdm(""), "GDM: "},
        {CoreError::msg(""), ""},
        {CoreError::msg("Set the GIANTS Editor location in Settings first."),
         "Set the GIANTS Editor location in Settings first."},
        {CoreError::xml("map.xml: unclosed token at line 1, column 2"),
         "XML: map.xml: unclosed token at line 1, column 2"},
        {io_error("C:\\maps\\x.xml", std::error_code(2, std::system_category())),
         "C:\\maps\\x.xml: No such file or directory (os error 2)"},
        {io_error("", std::error_code(13, std::system_category())), ": Permission denied (os error 13)"},
        {io_error("a.zip", std::string("unexpected end of file")), "a.zip: unexpected end of file"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

#ifndef _WIN32
// Windows paths are UTF-16: no path there holds bytes that are not text.
TEST(CoreErrorTest, IoPathWithInvalidBytesShowsReplacementButKeepsPath) {
    const std::filesystem::path p(std::string("bad\xFFname.xml"));
    const CoreError e = io_error(p, std::error_code(2, std::system_category()));
    EXPECT_EQ(e.text, "bad\xEF\xBF\xBDname.xml");
    EXPECT_EQ(p.native(), std::string("bad\xFFname.xml"));
}
#endif

TEST(CoreErrorTest, AFullDiskIsSaidAsSuchWithTheFolderWhoseDiskItIs) {
    const std::error_code no_space(ENOSPC, std::system_category());
#ifdef EDQUOT
    const std::error_code quota(EDQUOT, std::system_category());
#endif
    struct Case {
        CoreError error;
        std::string expected;
    };
    const Case cases[] = {
        {io_error("/maps/North/map.i3d", no_space),
         "The disk holding /maps/North is full, so /maps/North/map.i3d could not be written (os error 28). Free some "
         "space on that disk, then try again."},
        {io_error("/maps/North/map.i3d", std::make_error_code(std::errc::no_space_on_device)),
         "The disk holding /maps/North is full, so /maps/North/map.i3d could not be written (os error 28). Free some "
         "space on that disk, then try again."},
#ifdef EDQUOT
        {io_error("/home/me/library.json", quota),
         "Your disk quota on the disk holding /home/me is used up, so /home/me/library.json could not be written (os "
         "error " + std::to_string(EDQUOT) + "). Free some space there, then try again."},
#endif
        {io_error("", no_space),
         "A disk is full, so a file could not be written (os error 28). Free some space, then try again."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
    // A bare name lies in the current folder.
    const std::string bare = io_error("settings.json", no_space).message();
    EXPECT_TRUE(bare.starts_with("The disk holding " + std::filesystem::current_path().string() + " is full")) << bare;
    // Other failures keep the system's words.
    EXPECT_EQ(io_error("/maps/a.xml", std::error_code(EIO, std::system_category())).message(),
              "/maps/a.xml: " + std::error_code(EIO, std::system_category()).message() + " (os error 5)");
}

TEST(CoreErrorTest, AWriteThroughTheFileTableOntoAFullDiskSaysSo) {
    vrn::test::TempDir dir;
    const std::filesystem::path logs = dir / "logs";
    vrn::test::FailingFileOps failing(
        {.where = vrn::test::calls_of(vrn::test::FileOpKind::WriteFile), .error = std::errc::no_space_on_device});
    job_start("T");
    job_close();
    auto saved = job_finish(logs, true, 50);
    ASSERT_FALSE(saved);
    const std::string text = saved.error().message();
    EXPECT_TRUE(text.starts_with("The disk holding " + logs.string() + " is full, so " + logs.string() + "/")) << text;
    EXPECT_TRUE(text.ends_with(" could not be written (os error 28). Free some space on that disk, then try again."))
        << text;
}
