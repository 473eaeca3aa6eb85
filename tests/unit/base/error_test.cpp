/*
 * Checks how failures are worded for the user and which portable code they carry. io_error joins a
 * path with either a system code or a ready text, and message() gives the final sentence. Codes of
 * the running system are translated to their portable number, so the same failure reads alike on
 * each platform. A full disk gets a sentence of its own that names the folder, and the last test
 * follows that sentence through a real write of the job log.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/fileops.hpp"
#include "core/base/progress.hpp"
#include "support/system/fileopfault.hpp"
#include "core/base/pathtext.hpp"
#include "support/system/hostcodes.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;

TEST(CoreErrorTest, MessageForms) {
    struct Case {
        CoreError error;
        std::string expected;
    };
    // gdm and xml put their prefix in front even of an empty text, while msg adds nothing. An io
    // error with an empty path still begins with ": ".
    const Case cases[] = {
        {CoreError::gdm("bad header"), "GDM: bad header"},
        {CoreError::gdm(""), "GDM: "},
        {CoreError::msg(""), ""},
        {CoreError::msg("Set the GIANTS Editor location in Settings first."),
         "Set the GIANTS Editor location in Settings first."},
        {CoreError::xml("map.xml: unclosed token at line 1, column 2"),
         "XML: map.xml: unclosed token at line 1, column 2"},
        {io_error("C:\\maps\\x.xml", std::make_error_code(std::errc::no_such_file_or_directory)),
         "C:\\maps\\x.xml: No such file or directory (os error 2)"},
        {io_error("", std::make_error_code(std::errc::permission_denied)), ": Permission denied (os error 13)"},
        {io_error("a.zip", std::string("unexpected end of file")), "a.zip: unexpected end of file"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

TEST(CoreErrorTest, TheSystemsOwnCodesReadAsTheirPortableFailure) {
    struct Case {
        std::errc condition;
        std::string expected;
    };
    const Case cases[] = {
        {std::errc::no_such_file_or_directory, "x.xml: No such file or directory (os error 2)"},
        {std::errc::permission_denied, "x.xml: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        // One condition can have several codes on a system. Whatever number a code has itself, the
        // text has to give 2 or 13, and io_code has to hold the portable condition that callers
        // compare with.
        for (const std::error_code& code : test::system_codes_for(c.condition)) {
            const CoreError error = io_error("x.xml", code);
            EXPECT_EQ(error.message(), c.expected) << code.value();
            EXPECT_EQ(error.io_code, c.condition) << code.value();
        }
    }
    // A code without a portable counterpart keeps the system's words and number.
    const std::error_code own = test::system_code_of_its_own();
    // Both the words and the number are taken from the code at run time, since they depend on the
    // system.
    EXPECT_EQ(io_error("x.xml", own).message(),
              "x.xml: " + own.message() + " (os error " + std::to_string(own.value()) + ")");
}

#ifndef _WIN32
// Windows paths are UTF-16: no path there holds bytes that are not text.
TEST(CoreErrorTest, IoPathWithInvalidBytesShowsReplacementButKeepsPath) {
    // The byte FF can't occur in UTF-8. In the text it becomes the replacement character U+FFFD,
    // the bytes EF BF BD, while the path keeps its own bytes and so still names the file on disk.
    const std::filesystem::path p(std::string("bad\xFFname.xml"));
    const CoreError e = io_error(p, std::error_code(2, std::system_category()));
    EXPECT_EQ(e.text, "bad\xEF\xBF\xBDname.xml");
    EXPECT_EQ(p.native(), std::string("bad\xFFname.xml"));
}
#endif

TEST(CoreErrorTest, AFullDiskIsSaidAsSuchWithTheFolderWhoseDiskItIs) {
    vrn::test::TempDir dir;
    // Nothing creates this folder here: the sentence has to come from the path's text, even when
    // the folder doesn't exist.
    const std::filesystem::path north = dir / "maps" / "North";
    const std::string file = path_utf8(north / "map.i3d");
    const std::string said = "The disk holding " + path_utf8(north) + " is full, so " + file +
                             " could not be written (os error 28). Free some space on that disk, then try again.";
    std::vector<std::error_code> full_codes = test::system_codes_for(std::errc::no_space_on_device);
    // The portable code is added to the system's own ones, since callers can pass either.
    full_codes.push_back(std::make_error_code(std::errc::no_space_on_device));
    for (const std::error_code& code : full_codes) {
        EXPECT_EQ(io_error(utf8_path(file), code).message(), said) << code.value();
        // Without a path there is no folder to name, so the sentence speaks of a disk in general.
        EXPECT_EQ(io_error("", code).message(),
                  "A disk is full, so a file could not be written (os error 28). Free some space, then try again.");
        // A bare name lies in the current folder.
        const std::string bare = io_error("settings.json", code).message();
        EXPECT_TRUE(bare.starts_with("The disk holding " + path_utf8(std::filesystem::current_path()) + " is full"))
            << bare;
    }
#ifdef EDQUOT
    // The number of EDQUOT differs between systems, so the expected text takes it from the macro.
    // The advice says "there", as space has to be freed within the user's quota.
    const std::error_code quota(EDQUOT, std::system_category());
    EXPECT_EQ(io_error("/home/me/library.json", quota).message(),
              "Your disk quota on the disk holding /home/me is used up, so /home/me/library.json could not be written "
              "(os error " +
                  std::to_string(EDQUOT) + "). Free some space there, then try again.");
#endif
    // Other failures keep the system's words.
    const std::error_code own = test::system_code_of_its_own();
    EXPECT_EQ(io_error(utf8_path(file), own).message(),
              file + ": " + own.message() + " (os error " + std::to_string(own.value()) + ")");
}

TEST(CoreErrorTest, AWriteThroughTheFileTableOntoAFullDiskSaysSo) {
    vrn::test::TempDir dir;
    const std::filesystem::path logs = dir / "logs";
    // Makes writes through the file table fail as if the disk were full. It has to live until
    // job_finish has tried to save the log.
    vrn::test::FailingFileOps failing(
        {.where = vrn::test::calls_of(vrn::test::FileOpKind::WriteFile), .error = std::errc::no_space_on_device});
    // The job is started and closed first, so that job_finish has a log to write.
    job_start("T");
    job_close();
    auto saved = job_finish(logs, true, 50);
    ASSERT_FALSE(saved);
    // The log's file name is not fixed by this test, so the text is compared before and after it.
    // Joining an empty name to the folder adds the separator that comes before the file name.
    const std::string text = saved.error().message();
    // The log's own path, as the job log joins it.
    EXPECT_TRUE(text.starts_with("The disk holding " + path_utf8(logs) + " is full, so " + path_utf8(logs / "")))
        << text;
    EXPECT_TRUE(text.ends_with(" could not be written (os error 28). Free some space on that disk, then try again."))
        << text;
}
