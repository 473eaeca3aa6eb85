// The lock of a data folder cannot be taken from its holder by doing something to its file, and
// nothing but a regular file at its name is taken as the lock.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/instancelock.hpp"
#include "support/system/tempdir.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using vrn::test::TempDir;

namespace {

struct Swap {
    const char* name;
    // Puts something else at the lock file's name; false where this system or user cannot.
    std::function<bool(const fs::path& file, const fs::path& elsewhere)> apply;
};

std::vector<Swap> swaps() {
    std::vector<Swap> list = {
        {"deleted", [](const fs::path& file, const fs::path&) { return fs::remove(file); }},
        {"a folder",
         [](const fs::path& file, const fs::path&) { return fs::remove(file) && fs::create_directory(file); }},
    };
#ifndef _WIN32
    list.push_back({"a link", [](const fs::path& file, const fs::path& elsewhere) {
                        std::error_code ec;
                        fs::remove(file);
                        fs::create_symlink(elsewhere, file, ec);
                        return !ec;
                    }});
    list.push_back({"a FIFO", [](const fs::path& file, const fs::path&) {
                        fs::remove(file);
                        return ::mkfifo(file.c_str(), 0600) == 0;
                    }});
    // Permissions keep no one out who runs as root.
    list.push_back({"unreadable", [](const fs::path& file, const fs::path&) {
                        fs::remove(file);
                        std::FILE* made = std::fopen(file.c_str(), "w");
                        if (!made) return false;
                        std::fclose(made);
                        return ::chmod(file.c_str(), 0) == 0 && ::geteuid() != 0;
                    }});
#endif
    return list;
}

TEST(InstanceLockTest, ALockFileTakenAwayLetsNoSecondHolderIn) {
    for (const Swap& swap : swaps()) {
        SCOPED_TRACE(swap.name);
        TempDir tmp;
        const fs::path file = tmp / "instance.lock";
        const fs::path elsewhere = tmp / "elsewhere";
        std::fclose(std::fopen(elsewhere.string().c_str(), "w"));
        auto first = vrn::platform::take_instance_lock(file);
        ASSERT_TRUE(first.lock) << first.error.message();
#ifdef _WIN32
        // The holder lets no one delete or rename its file.
        std::error_code ec;
        fs::remove(file, ec);
        EXPECT_TRUE(ec);
        EXPECT_TRUE(fs::exists(file));
#else
        if (!swap.apply(file, elsewhere)) continue;  // not on this system or for this user
        const auto second = vrn::platform::take_instance_lock(file);
        EXPECT_FALSE(second.lock);
        EXPECT_TRUE(second.held_elsewhere) << second.error.message();
#endif
    }
}

TEST(InstanceLockTest, OnlyARegularFileIsTakenAsTheLock) {
    for (const Swap& swap : swaps()) {
        if (std::string(swap.name) == "deleted") continue;
        SCOPED_TRACE(swap.name);
        TempDir tmp;
        const fs::path file = tmp / "instance.lock";
        const fs::path elsewhere = tmp / "elsewhere";
        std::fclose(std::fopen(elsewhere.string().c_str(), "w"));
        std::fclose(std::fopen(file.string().c_str(), "w"));
        if (!swap.apply(file, elsewhere)) continue;  // not on this system or for this user
        const auto tried = vrn::platform::take_instance_lock(file);
        EXPECT_FALSE(tried.lock);
        EXPECT_FALSE(tried.held_elsewhere);
        EXPECT_TRUE(tried.error);
    }
}

}  // namespace
