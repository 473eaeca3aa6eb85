#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <cstdlib>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/base/datadir.hpp"
#include "core/base/pathtext.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/hostpaths.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Sets (or unsets) environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        put(name, value);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            put(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    // A null value unsets; on Windows an empty value does that.
    static void put(const char* name, const char* value) {
#ifdef _WIN32
        ::_putenv_s(name, value ? value : "");
#else
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
#endif
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<StoragePart> zero_parts() {
    return {{"caches", 0, 0},  {"tests", 0, 0}, {"backups", 0, 0},
            {"content", 0, 0}, {"maps", 0, 0},  {"settings", 0, 0}};
}

#ifdef _WIN32
// Makes a file impossible to delete for the rest of its scope: held open without delete sharing.
class Undeletable {
public:
    explicit Undeletable(const fs::path& file)
        : handle_(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Undeletable() {
        if (active()) ::CloseHandle(handle_);
    }
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;
    bool active() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};
#else
// Makes a file impossible to delete for the rest of its scope: immutable when running as root
// (permissions do not stop root), else its folder made read-only.
class Undeletable {
public:
    explicit Undeletable(fs::path file) : file_(std::move(file)) {
        if (::geteuid() == 0) {
            const int fd = ::open(file_.c_str(), O_RDONLY);
            if (fd < 0) return;
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                active_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
                immutable_ = active_;
            }
            ::close(fd);
        } else {
            active_ = ::chmod(file_.parent_path().c_str(), 0555) == 0;
        }
    }
    ~Undeletable() {
        if (!active_) return;
        if (immutable_) {
            const int fd = ::open(file_.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        } else {
            ::chmod(file_.parent_path().c_str(), 0755);
        }
    }
    bool active() const { return active_; }

private:
    fs::path file_;
    bool active_ = false;
    bool immutable_ = false;
};
#endif

}  // namespace

TEST(DataDirTest, FollowsTheEnvironment) {
    TempDir tmp;
    const std::string local = path_utf8(tmp / "local");
    const fs::path known = test::known_local_data_folder().value_or(fs::path());
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::optional<fs::path> base;  // the folder the data folder lies in
    };
    // LOCALAPPDATA first everywhere; without it Windows names its known folder, which neither XDG
    // nor HOME moves, and Linux takes XDG_DATA_HOME when absolute, then HOME.
    const std::vector<Case> cases =
        known.empty() ? std::vector<Case>{
                            {local.c_str(), "/x", "/h", tmp / "local"},
                            {"", "/x", "/h", fs::path("/x")},
                            {nullptr, "relative", "/h", fs::path("/h/.local/share")},
                            {nullptr, nullptr, "/h", fs::path("/h/.local/share")},
                            {nullptr, "", "", std::nullopt},
                        }
                      : std::vector<Case>{
                            {local.c_str(), "/x", "/h", tmp / "local"},
                            {"", "/x", "/h", known},
                            {nullptr, nullptr, "/h", known},
                            {nullptr, "", "", known},
                        };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("LOCALAPPDATA", c.local);
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        auto dir = app_data_dir();
        auto library = library_root_dir();
        if (c.base) {
            ASSERT_TRUE(dir) << dir.error().message();
            EXPECT_EQ(path_utf8(*dir), path_utf8(*c.base / "com.vrn.mapmanager"));
            ASSERT_TRUE(library);
            EXPECT_EQ(path_utf8(*library), path_utf8(*c.base / "com.vrn.mapmanager" / "foliage"));
        } else {
            ASSERT_FALSE(dir);
            EXPECT_FALSE(dir.error().message().empty());
            ASSERT_FALSE(library);
            EXPECT_EQ(library.error().message(), dir.error().message());
        }
    }
}

TEST(DataDirTest, ResolvingCreatesNothing) {
    TempDir tmp;
    ScopedEnv env;
    env.set("LOCALAPPDATA", path_utf8(tmp / "local").c_str());
    ASSERT_TRUE(app_data_dir());
    ASSERT_TRUE(library_root_dir());
    EXPECT_FALSE(fs::exists(tmp / "local"));
}

TEST(DirUsageTest, CountsFilesAndTheirLengthsNotFollowingLinks) {
    TempDir tmp;
    EXPECT_EQ(dir_usage(tmp / "absent").files, 0u);
    tmp.write("one.bin", "12345");
    EXPECT_EQ(dir_usage(tmp / "one.bin").files, 1u);
    EXPECT_EQ(dir_usage(tmp / "one.bin").bytes, 5u);

    tmp.write("tree/a.txt", "abc");
    tmp.write("tree/sub/deeper/b.txt", "0123456789");
    fs::create_directories(tmp / "tree/empty");
    tmp.write("elsewhere/big.bin", std::string(1000, 'x'));
    EXPECT_EQ(dir_usage(tmp / "tree").files, 2u);
    EXPECT_EQ(dir_usage(tmp / "tree").bytes, 13u);

    const std::string target = (tmp / "elsewhere").string();
    VRN_LINK_OR_SKIP(target, tmp / "tree/sub/link");
    const auto usage = dir_usage(tmp / "tree");
    // Two files plus the link itself, whose own size is the length of the path it holds.
    EXPECT_EQ(usage.files, 3u);
    EXPECT_EQ(usage.bytes, 3u + 10u + target.size());

    // A link given directly is measured as the link too.
    EXPECT_EQ(dir_usage(tmp / "tree/sub/link").files, 1u);
    EXPECT_EQ(dir_usage(tmp / "tree/sub/link").bytes, target.size());
}

TEST(StorageTest, MeasuresEachPartFromItsEntries) {
    TempDir tmp;
    EXPECT_EQ(storage_info(tmp / "no-data-folder"), zero_parts());

    const fs::path d = tmp.path();
    tmp.write("work/map-1/a.i3d", "1234");
    tmp.write("exports/x.png", "12");
    tmp.write("farmmap", "1");  // an entry may be a file where a folder is usual
    tmp.write("testrunner/run/report.txt", "123");
    tmp.write("library.json", "{}");
    tmp.write("update-notified.txt", "1.2.3");
    tmp.write("logs/job.log", "not measured");
    tmp.write("gamelog.json", "not measured");
    const std::vector<StoragePart> expected = {{"caches", 3, 7},  {"tests", 1, 3}, {"backups", 0, 0},
                                               {"content", 0, 0}, {"maps", 1, 2},  {"settings", 1, 5}};
    EXPECT_EQ(storage_info(d), expected);
}

TEST(StorageTest, ResetDeletesOnlyTheRequestedParts) {
    TempDir tmp;
    const fs::path d = tmp / "data";
    tmp.write("data/work/m/a.txt", "aa");
    tmp.write("data/editor/e.txt", "e");
    tmp.write("data/backups/b/1.xml", "b");
    tmp.write("data/foliage/pack/pack.json", "{}");
    tmp.write("data/settings.json", "{}");
    tmp.write("data/logs/job.log", "l");
    tmp.write("outside/keep.txt", "keep");
    // A link among the caches; where the system makes none the parts are reset all the same.
    (void)test::make_link(tmp / "outside", d / "import-tmp");

    const std::vector<std::string> request = {"caches", "settings", "Backups", "nope", "caches"};
    auto r = storage_reset(d, request);
    ASSERT_TRUE(r) << r.error().message();
    std::vector<StoragePart> expected = zero_parts();
    expected[2] = {"backups", 1, 1};  // "Backups" does not name the part
    expected[3] = {"content", 1, 2};
    EXPECT_EQ(*r, expected);
    EXPECT_FALSE(fs::exists(d / "work"));
    EXPECT_FALSE(fs::exists(d / "editor"));
    EXPECT_FALSE(fs::exists(d / "settings.json"));
    EXPECT_FALSE(fs::is_symlink(d / "import-tmp"));
    EXPECT_EQ(tmp.read("outside/keep.txt"), "keep");  // the link went, not what it pointed to
    EXPECT_TRUE(fs::exists(d / "logs/job.log"));

    // An empty request deletes nothing and measures.
    auto again = storage_reset(d, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, expected);
}

// Both removals of a reset, of a folder and of a file, go through the file-operation table: the one
// that fails is reported and stays, the rest go.
TEST(StorageTest, ResetRemovesThroughTheFileOperationTable) {
    struct Case {
        test::FileOpKind kind;
        const char* failing;  // the entry whose removal fails
        const char* removed;  // the part's other entry, removed all the same
    };
    const Case cases[] = {
        {test::FileOpKind::RemoveAll, "work", "settings.json"},
        {test::FileOpKind::Remove, "settings.json", "work"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        const fs::path d = tmp / "data";
        tmp.write("data/work/m/a.txt", "aa");
        tmp.write("data/settings.json", "{}");
        const std::vector<std::string> request = {"caches", "settings"};
        Result<std::vector<StoragePart>> r;
        {
            test::FailingFileOps failing({.where = test::calls_of(c.kind)});
            r = storage_reset(d, request);
            EXPECT_EQ(failing.failures(), 1u) << c.failing;
        }
        ASSERT_FALSE(r) << c.failing;
        EXPECT_NE(r.error().message().find((d / c.failing).string() + ": "), std::string::npos) << r.error().message();
        EXPECT_TRUE(fs::exists(d / c.failing)) << c.failing;
        EXPECT_FALSE(fs::exists(d / c.removed)) << c.failing;
    }
}

TEST(StorageTest, ResetReportsEveryFailureAndDeletesTheRest) {
    TempDir tmp;
    const fs::path d = tmp / "data";
    tmp.write("data/work/m/held.txt", "h");
    tmp.write("data/exports/x.png", "x");
    tmp.write("data/testrunner/r.txt", "r");
    Undeletable held(d / "work/m/held.txt");
    if (!held.active()) GTEST_SKIP() << "cannot make a file undeletable here";

    const std::vector<std::string> request = {"caches", "tests"};
    auto r = storage_reset(d, request);
    ASSERT_FALSE(r);
    const std::string text = r.error().message();
    EXPECT_TRUE(
        text.starts_with("Some data could not be removed (is a file still open?):\n" + (d / "work").string() + ": "))
        << text;
    EXPECT_EQ(text.find('\n', text.find('\n') + 1), std::string::npos) << "one failure line only";
    EXPECT_FALSE(fs::exists(d / "exports"));
    EXPECT_FALSE(fs::exists(d / "testrunner"));
}
