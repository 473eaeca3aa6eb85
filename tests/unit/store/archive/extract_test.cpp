/*
 * Builds small zips in temporary folders, unpacks them with ensure_working_copy, and checks both
 * what it reports and what is left on disk. Most tests follow one pattern: arrange a zip and a
 * working folder, spoil the zip, the folder, the stamp or a file operation, then call and inspect.
 * The stamp beside the folder ties the tests together: a copy is reused only while its folder
 * exists and its stamp matches the zip, so a test that needs a fresh extraction first removes one
 * of them. Refused and failed extractions are expected to leave neither folder nor stamp.
 * check_working_copy, which takes no lock, is expected to report without changing anything.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/links.hpp"
#include "support/system/hostcodes.hpp"
#include "support/system/filetimes.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/store_files.hpp"
#include "support/formats/zips.hpp"
#include "unit/store/archive/fixture.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::TempDir;
using vrn::test::write_bytes;
namespace fs = std::filesystem;

using test::entry_present;

// ---- the working copy ----

TEST(WorkingCopyTest, ExtractsEveryEntryWithFoldersAndWritesTheStamp) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    // The trailing slash makes maps/empty/ a folder entry; no file lies under it, so it exists in
    // the copy only if folder entries are extracted themselves.
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/empty/", ""}, {"maps/map.xml", "<map/>"}});
    const auto work = dir / "work" / "m";
    // A stamp under the old suffix is planted before the first extraction, to show below that
    // writing the new stamp also clears the old one away.
    write_bytes(path_with_suffix(work, legacy_stamp_suffix), "1:1");

    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    EXPECT_EQ(read_bytes(work / "modDesc.xml"), "<modDesc/>");
    EXPECT_EQ(read_bytes(work / "maps/map.xml"), "<map/>");
    EXPECT_TRUE(fs::is_directory(work / "maps/empty"));
    // The stamp must be exactly the text zip_stamp gives for the zip, since a later call compares
    // the two to decide on reuse.
    EXPECT_EQ(read_bytes(path_with_suffix(work, stamp_suffix)), *zip_stamp(zip));
    EXPECT_FALSE(entry_present(path_with_suffix(work, legacy_stamp_suffix)));
}

// Files are written by several threads: every entry must arrive whole.
TEST(WorkingCopyTest, EntriesWrittenSideBySideArriveWhole) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    std::vector<std::pair<std::string, std::string>> entries;
    // The two largest entries first, so that two threads take them at once.
    entries.emplace_back("maps/map.i3d", test::random_bytes(std::size_t{2} << 20, 1));
    // At 2,097,151 bytes this is one byte shorter than the entry before it and about ten times the
    // largest layer below.
    entries.emplace_back("maps/map.i3d.shapes", test::random_bytes((std::size_t{2} << 20) - 1, 2));
    // The sizes cycle through 50,000, 100,000, 150,000 and 200,000 bytes. Layers 0 and 4 are
    // equally long but get different numbers, 10 and 14, for their bytes, so comparing lengths
    // alone would not tell a mix-up.
    for (unsigned i = 0; i < 16; ++i) {
        entries.emplace_back("maps/data/layer" + std::to_string(i) + ".gdm",
                             test::random_bytes((i % 4 + 1) * 50'000, 10 + i));
    }
    test::make_zip(zip, entries);
    const auto work = dir / "work" / "m";

    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    for (const auto& [name, bytes] : entries) {
        // Comparing inside EXPECT_TRUE prints only the entry's name on failure, where EXPECT_EQ
        // would print megabytes of random bytes.
        EXPECT_TRUE(read_bytes(work / name) == bytes) << name;
    }
}

// The page shows how far a first open is: the extraction tells the running job the bytes it has
// written of the declared total, or runs as a job of its own when none runs.
TEST(WorkingCopyTest, ExtractionTellsHowManyBytesAreWritten) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    // This is 3,145,733 bytes, not a whole number of MiB, so a count that left out the last
    // partial block would miss the total.
    const std::string big = test::random_bytes((std::size_t{3} << 20) + 5, 3);
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/", ""}, {"maps/map.i3d", big}});
    // The folder entry adds no bytes: 3,145,733 for the map and 10 for modDesc.xml make 3,145,743.
    const std::uint64_t total = big.size() + std::string_view("<modDesc/>").size();
    const auto work = dir / "work" / "m";

    job_start("Fix the map");
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    // The step and the log are read before job_close, because a job's step is gone once the job
    // has ended.
    const std::optional<JobStep> step = job_step_now();
    const std::optional<std::string> log = job_live_text();
    job_close();
    EXPECT_EQ(step, (JobStep{total, total, ""}));
    EXPECT_EQ(log, "[0:00] Fix the map\n") << "the running job stays the job";

    // Without its stamp the copy counts as stale although its files are whole, so the next call
    // extracts again, this time with no job running.
    fs::remove(path_with_suffix(work, stamp_suffix));
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    EXPECT_EQ(job_live_text(), "[0:00] Extracting m.zip\n");
    EXPECT_FALSE(job_step_now()) << "its own job ends with the extraction";

    // With a job open, a second extraction would leave its step behind as the first one did; no
    // step therefore means that the copy was reused.
    job_start("Reuse");
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    EXPECT_FALSE(job_step_now()) << "a current working copy is not extracted again";
    job_close();
}

TEST(WorkingCopyTest, UnsafeEntryNamesAreSkippedAndTheRestExtracted) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"../evil.txt", "x"},
                         {"C:/x.txt", "x"},
                         {"/abs.txt", "x"},
                         {"a/../../up.txt", "x"},
                         {"..\\win.txt", "x"},
                         {"a/..", "x"},
                         {"ok/./fine.txt", "fine"},
                         {"ok/../also.txt", "also"}});
    // The working folder lies two levels down so that a path climbing out still lands inside the
    // temporary folder, where the checks below can look for it.
    const auto work = dir / "deep" / "work" / "m";
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), zip, work));
    EXPECT_EQ(read_bytes(work / "ok/fine.txt"), "fine");
    EXPECT_EQ(read_bytes(work / "also.txt"), "also");
    // From work/m, both ../evil.txt and a/../../up.txt climb exactly one level, to deep/work.
    EXPECT_FALSE(entry_present(dir / "deep" / "work" / "evil.txt"));
    EXPECT_FALSE(entry_present(dir / "deep" / "work" / "up.txt"));
    // "C:" itself is no name on Windows; the listing below shows no such entry came out.
    EXPECT_FALSE(entry_present(work / "abs.txt"));
    // The names are sorted because a directory iterator gives them in no particular order. The
    // full listing also rules out leftovers not checked by name, such as a folder "a" or some form
    // of win.txt.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(work)) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"also.txt", "ok"}));
}

// The edit to modDesc.xml serves as a marker: it survives when the copy is reused and is
// overwritten by the zip's own text when the copy is rebuilt.
TEST(WorkingCopyTest, ReusedWhileTheZipIsUnchangedAndRebuiltWhenItChanges) {
    ZippedMap m;
    write_bytes(m.work / "modDesc.xml", "edited in the copy");

    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
    EXPECT_EQ(read_bytes(m.work / "modDesc.xml"), "edited in the copy") << "a current copy must be reused";

    // Same bytes, new time: another program wrote the zip.
    test::set_write_time(m.zip, std::chrono::milliseconds(1'600'000'001'000));
    ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
    EXPECT_EQ(read_bytes(m.work / "modDesc.xml"), "<modDesc/>");
    // The stamp must follow the zip's new time; had the old one stayed, every later open would
    // rebuild the copy again.
    EXPECT_EQ(read_bytes(m.stamp), *zip_stamp(m.zip));
}

// Each case damages either the folder or the stamp of a current copy, and the zip itself stays
// untouched, so only the state of the copy can cause the rebuild.
TEST(WorkingCopyTest, MissingFolderOrDamagedStampRebuilds) {
    ZippedMap m;
    // The zip does not change during the test, so every rebuild must end with this same stamp.
    const std::string stamp = read_bytes(m.stamp);
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // The stamp has to match to the byte: even one added line break makes the copy stale, and
    // bytes that are not UTF-8 lead to a rebuild rather than an error.
    const Case cases[] = {
        {"folder removed", [&] { fs::remove_all(m.work); }},
        {"folder is a file",
         [&] {
             fs::remove_all(m.work);
             write_bytes(m.work, "file");
         }},
        {"stamp missing", [&] { fs::remove(m.stamp); }},
        {"stamp with a line break", [&] { write_bytes(m.stamp, stamp + "\n"); }},
        {"stamp not UTF-8", [&] { write_bytes(m.stamp, "\xff\xfe"); }},
    };
    for (const auto& c : cases) {
        // Every round starts from a current copy, whichever case ran before it.
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
        // The marker is no entry of the zip, so in the stamp cases it disappears only if the old
        // folder is cleared, not if the files are merely written over it.
        write_bytes(m.work / "marker", "");
        c.spoil();
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work)) << c.what;
        EXPECT_FALSE(entry_present(m.work / "marker")) << c.what;
        EXPECT_EQ(read_bytes(m.work / "maps/data/big.bin"), m.big) << c.what;
        EXPECT_EQ(read_bytes(m.stamp), stamp) << c.what;
    }
}

// Whichever step of the extraction fails (a folder or file that cannot be made, writes that fail
// as on a full disk, bytes that never reach the file though every write succeeded), the error names
// what failed and neither the partial copy nor a stamp stays.
TEST(WorkingCopyTest, FailedRebuildLeavesNoCopyAndNoStamp) {
    using test::FaultEffect;
    using test::FileOpKind;
    using Fault = std::function<std::shared_ptr<void>()>;
    // What is returned is a function that makes the fault, not the fault itself, so building the
    // table of cases disturbs no file operation. The fault is captured by value because the
    // parameter is gone by the time the function runs.
    const auto failing = [](test::FileOpFault fault) -> Fault {
        return [fault] { return std::make_shared<test::FailingFileOps>(fault); };
    };
    // Holding the fault as shared_ptr<void> lets one field carry either FailingFileOps or
    // ScopedFileOps; the pointer remembers how to destroy the type it was made with.
    struct Case {
        const char* what;
        Fault fault;  // in place for the extraction
        const char* failed;
        std::error_code code;
    };
    std::vector<Case> cases = {
        {"a folder cannot be made",
         failing({.where = test::calls_of(FileOpKind::CreateDirectories, "config"),
                  .error = std::errc::no_space_on_device}),
         "maps/config", std::make_error_code(std::errc::no_space_on_device)},
        {"a file cannot be created",
         failing(
             {.where = test::calls_of(FileOpKind::OpenForWriting, "big.bin"), .error = std::errc::permission_denied}),
         "maps/data/big.bin", std::make_error_code(std::errc::permission_denied)},
        {"a file's bytes never reach it",
         failing({.where = test::calls_of(FileOpKind::OpenForWriting, "big.bin"), .effect = FaultEffect::Short}),
         "maps/data/big.bin", make_error_code(FileOpFailure::incomplete_write)},
    };
#ifdef __linux__
    // Here the file is opened normally and the failure comes from the writes, which the cases
    // above do not cover. The name is matched without its folder.
    const auto full_disk = [](std::string name) -> Fault {
        return [name] {
            return std::make_shared<ScopedFileOps>(
                full_disk_for([name](const fs::path& p) { return p.filename() == name; }));
        };
    };
    // A large file fails as it is written, a small one when its buffered bytes go out on closing.
    cases.push_back({"a large file's writes fail", full_disk("big.bin"), "maps/data/big.bin",
                     std::make_error_code(std::errc::no_space_on_device)});
    cases.push_back({"a small file's writes fail", full_disk("modDesc.xml"), "modDesc.xml",
                     std::make_error_code(std::errc::no_space_on_device)});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZippedMap m;
        fs::remove_all(m.work);  // the stamp still matches: only a missing folder forces the rebuild
        {
            // The fault lasts until the end of this block, so the checks and the second extraction
            // after it run on the real file operations.
            const std::shared_ptr<void> fault = c.fault();
            auto done = ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work);
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text, path_shown(m.work / c.failed));
            // Codes are compared by their portable condition, because the system's own code and
            // the generic one made by make_error_code may differ in category and value while
            // meaning the same error.
            EXPECT_EQ(done.error().io_code.default_error_condition(), c.code.default_error_condition())
                << done.error().message();
        }
        EXPECT_FALSE(entry_present(m.work)) << "a partial copy must not stay";
        EXPECT_FALSE(entry_present(m.stamp)) << "a stamp would pass the partial copy as current";

        // A failed attempt must not stand in the way of the next one: with the fault gone, the
        // same call has to succeed.
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
        EXPECT_EQ(read_bytes(m.work / "maps/data/big.bin"), m.big);
    }
}

// The stamp vouches for the extracted files, so they go to the disk before it is written; a
// flush that fails leaves neither stamp nor copy.
TEST(WorkingCopyTest, FilesReachTheDiskBeforeTheStamp) {
    ZippedMap m;
    // The fixture comes with a current copy, which would be reused without any sync or write;
    // removing the folder forces an extraction.
    fs::remove_all(m.work);
    std::vector<std::string> calls;
    FileOps ops = real_file_ops();
    // The capture copies the real function before the wrapper takes its place; calling
    // ops.sync_tree from inside the wrapper would depend on a member that now holds the wrapper.
    ops.sync_tree = [&calls, real = ops.sync_tree](const fs::path& p) {
        calls.push_back("sync " + p.string());
        return real(p);
    };
    ops.write_file = [&calls, real = ops.write_file](const fs::path& p, std::string_view bytes) {
        calls.push_back("write " + p.string());
        return real(p, bytes);
    };
    {
        ScopedFileOps scoped(ops);
        ASSERT_TRUE(ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work));
    }
    // The exact list fixes the order and the number of calls: one sync of the whole tree, then one
    // write_file, for the stamp. Entries do not pass through write_file, or they would be listed
    // too.
    EXPECT_EQ(calls, (std::vector<std::string>{"sync " + m.work.string(), "write " + m.stamp.string()}));

    // The stamp of the successful run is still there and still matches, so the check after the
    // failed flush also shows that an earlier stamp is taken away.
    fs::remove_all(m.work);
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::SyncTree)});
        auto done = ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().text, m.work.string());
    }
    EXPECT_FALSE(entry_present(m.work));
    EXPECT_FALSE(entry_present(m.stamp));
}

// Only the recorded checksum of b.txt is changed, its bytes are intact. One mismatch discards the
// whole copy, including a.txt, which is in order.
TEST(WorkingCopyTest, DamagedEntryFailsNamingTheZip) {
    TempDir dir;
    const auto zip = dir / "m.zip";
    test::make_zip(zip, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    test::set_zip_entry_crc(zip, "b.txt", 0x12345678);
    const auto work = dir / "work" / "m";
    auto done = ensure_working_copy(vrn::WorkLock::take(), zip, work);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, CoreError::Kind::Msg);
    // The error starts with the path of the zip, not that of the file being written, since the zip
    // is what is at fault here.
    EXPECT_TRUE(done.error().text.starts_with(zip.string() + ": ")) << done.error().text;
    EXPECT_FALSE(entry_present(work));
}

// The copy would keep whichever entry came last; the library refuses such a zip with these texts.
TEST(WorkingCopyTest, ZipHoldingOneFileTwiceIsRefusedBeforeAnythingIsExtracted) {
    struct Case {
        const char* name;
        const char* second;    // the second entry's name once renamed, as long as "maps/b.xml"
        std::string expected;  // after the zip's path
    };
    const Case cases[] = {
        {"one name twice", "maps/a.xml",
         " holds two entries named maps/a.xml, so it is not clear which one is the file; repack the zip so that "
         "every file is in it once."},
        {"names differing in letter case", "maps/A.xml",
         " holds the entries maps/a.xml and maps/A.xml, whose names differ only in letter case or separators and so "
         "name one file; repack the zip so that every file is in it once."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto zip = dir / "m.zip";
        test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/a.xml", "first"}, {"maps/b.xml", "other"}});
        // The zip is first made with distinct names and the second is then overwritten in place,
        // which is why the replacement must have the same length.
        test::rename_zip_entry(zip, "maps/b.xml", c.second);
        const auto work = dir / "work" / "m";

        // If this list holds only the working folder, then maps was never created and the refusal
        // came before the first entry.
        std::vector<fs::path> folders;  // every folder the extraction makes
        FileOps ops = real_file_ops();
        ops.create_directories = [&folders, real = ops.create_directories](const fs::path& p) {
            folders.push_back(p);
            return real(p);
        };
        ScopedFileOps scoped(ops);
        auto done = ensure_working_copy(vrn::WorkLock::take(), zip, work);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind, CoreError::Kind::Msg);
        EXPECT_EQ(done.error().code, ErrorCode::None);
        EXPECT_EQ(done.error().message(), path_display(zip) + c.expected);
        EXPECT_EQ(folders, std::vector<fs::path>{work}) << "no entry was extracted";
        EXPECT_FALSE(entry_present(work));
        EXPECT_FALSE(entry_present(path_with_suffix(work, stamp_suffix)));
    }
}

// ---- zip bombs ----

TEST(WorkingCopyTest, EntryClaimingFarMoreThanItsCompressedBytesIsRefused) {
    // Real maps hold entries that shrink a thousandfold; only sizes past the floor are judged by ratio.
    const std::string uniform_layer(4'000'000, '\0');
    struct Case {
        const char* what;
        // When empty, the entry keeps its true size of 4,000,000 bytes.
        std::optional<std::uint32_t> declared;  // patched over the true size
        bool refused;
    };
    // The first layer shrinks by far more than 100 times but stays under the 1 GiB floor, so the
    // ratio does not count against it. The second claims 0x80000000, or 2,147,483,648 bytes, twice
    // the floor, while 100 times a few kilobytes allows much less than that.
    const Case cases[] = {
        {"a uniform layer, far above 100 times its compressed size", std::nullopt, false},
        {"2 GiB claimed from a few kilobytes", 0x80000000u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path zip = dir / "m.zip";
        test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}, {"maps/data/layer.grle", uniform_layer}});
        if (c.declared) test::set_zip_entry_size(zip, "maps/data/layer.grle", *c.declared);
        // The compressed size is read back from the zip, as it depends on how the deflate library
        // packs the zeros.
        const auto compressed = test::zip_entry_layout(zip, "maps/data/layer.grle").compressed_size;
        const fs::path work = dir / "work" / "m";

        auto done = ensure_working_copy(vrn::WorkLock::take(), zip, work);
        if (!c.refused) {
            ASSERT_TRUE(done) << done.error().message();
            EXPECT_EQ(read_bytes(work / "maps/data/layer.grle"), uniform_layer);
            continue;
        }
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(),
                  zip.string() + ": the entry maps/data/layer.grle declares 2147483648 bytes unpacked from " +
                      std::to_string(compressed) +
                      " compressed bytes, more than the 1073741824 bytes allowed for "
                      "it (100 times its compressed size, at least 1 GiB). Nothing was extracted, as such an entry "
                      "is taken for a zip bomb; repack the zip if the file is genuine, then open the map again.");
        EXPECT_FALSE(entry_present(work));
        EXPECT_FALSE(entry_present(path_with_suffix(work, stamp_suffix)));
    }
}

// Many entries that each pass their own check can still add up to a bomb. The limits are given
// small here, so that a zip of a few kilobytes shows what the defaults do at gigabytes.
TEST(WorkingCopyTest, EntriesAddingUpToFarMoreThanTheZipAreRefusedWhole) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    TempDir dir;
    const fs::path zip = dir / "m.zip";
    std::vector<std::pair<std::string, std::string>> entries{{"modDesc.xml", "<modDesc/>"}};
    const std::string zeros(64 * 1024, '\0');
    for (int i = 0; i < 200; ++i) entries.emplace_back("maps/data/zeros" + std::to_string(i) + ".grle", zeros);
    test::make_zip(zip, entries);
    const std::uint64_t zip_size = fs::file_size(zip);
    // The 10 is the length of <modDesc/>; with 200 files of 65,536 bytes the total is 13,107,210.
    const std::uint64_t total = 10 + 200 * zeros.size();
    // The case with ratio 20 is refused only if twenty times the zip's size is less than the
    // total, so this is checked before relying on it.
    ASSERT_LT(zip_size * 20, total);

    struct Case {
        const char* what;
        ZipTotalLimit limit;
        bool refused;
    };
    // The limits are given as ratio, floor and cap. With ratio 1 the zip's own size is below the
    // floor, so the floor decides: a total equal to it passes, and one byte more is refused. In
    // the cap case, 4 MiB is 4,194,304 bytes, less than the total even though the ratio would
    // allow it.
    const Case cases[] = {
        {"the defaults: far below their floor", ZipTotalLimit{}, false},
        {"over the ratio and its floor", ZipTotalLimit{20, 1 * mib, 1024 * mib}, true},
        {"within a larger ratio", ZipTotalLimit{1000, 1 * mib, 1024 * mib}, false},
        {"within the ratio but over the cap", ZipTotalLimit{1000, 1 * mib, 4 * mib}, true},
        {"exactly at the floor", ZipTotalLimit{1, total, 1024 * mib}, false},
        {"one byte over the floor", ZipTotalLimit{1, total - 1, 1024 * mib}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = dir / "work" / "m";
        // A copy left by an accepted case would be current and reused, and the next limit would
        // never be applied.
        fs::remove_all(work);
        fs::remove(path_with_suffix(work, stamp_suffix));
        auto done = ensure_working_copy(vrn::WorkLock::take(), zip, work, c.limit);
        if (!c.refused) {
            ASSERT_TRUE(done) << done.error().message();
            EXPECT_EQ(read_bytes(work / "maps/data/zeros199.grle"), zeros);
            continue;
        }
        ASSERT_FALSE(done);
        // The expected figure comes from the same function the limit is defined by, so this test
        // checks the message and the decision; the next test checks the function's own values.
        const std::uint64_t allowed = zip_total_size_limit(zip_size, c.limit);
        EXPECT_EQ(done.error().message(),
                  fmt::format("{} unpacks to {} bytes from {} bytes of zip, more than the {} bytes allowed for it ({} "
                              "times the zip's size, at least {} and at most {} bytes). Nothing was extracted, as "
                              "such a zip is taken for a zip bomb; repack the zip if its files are genuine, then "
                              "open the map again.",
                              zip.string(), total, zip_size, allowed, c.limit.ratio, c.limit.floor, c.limit.cap));
        EXPECT_FALSE(entry_present(work));
        EXPECT_FALSE(entry_present(path_with_suffix(work, stamp_suffix)));
    }
}

// The defaults at the sizes of real zips: 2,000 entries of 2 MiB zeros in 24.5 MB are refused,
// a map zip unpacking to a few times its size is not, and no zip may unpack past the cap.
TEST(WorkingCopyTest, DefaultWholeZipLimitAtRealSizes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    // 2,000 entries of 2 MiB come to 4,194,304,000 bytes, which must lie above what a zip of 24.5
    // MB is allowed.
    EXPECT_LT(zip_total_size_limit(24'500'000), 2000 * 2 * mib);
    EXPECT_GE(zip_total_size_limit(1500 * mib), 5 * 1500 * mib);
    // An empty size still gets the floor of 2 GiB.
    EXPECT_EQ(zip_total_size_limit(0), 2048 * mib);
    // Multiplying so large a size by the ratio would overflow 64 bits; the result must be the cap
    // of 64 GiB and not a small wrapped number.
    EXPECT_EQ(zip_total_size_limit(UINT64_MAX / 2), 64 * 1024 * mib);
}

// Checks on declared sizes cannot catch an entry that declares too little, so the limit has to
// hold while the bytes are being unpacked, and what was already written must go.
TEST(WorkingCopyTest, EntryUnpackingPastItsDeclaredSizeIsStopped) {
    ZippedMap m;
    fs::remove_all(m.work);
    test::set_zip_entry_size(m.zip, "maps/config/fields.xml", 1000);  // holds 20,000 bytes
    auto done = ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(),
              m.zip.string() +
                  ": the entry maps/config/fields.xml unpacks to more than the 1000 bytes it declares. "
                  "Extraction stopped and nothing extracted was kept, as such an entry is taken for a "
                  "zip bomb; repack the zip, then open the map again.");
    EXPECT_FALSE(entry_present(m.work));
    EXPECT_FALSE(entry_present(m.stamp));
}

// Free space must cover the declared sizes plus 256 MiB, or 268,435,456 bytes. If the free space
// cannot be determined, the extraction goes ahead.
TEST(WorkingCopyTest, ExtractionMustFitTheFreeSpaceLessAMargin) {
    constexpr std::uintmax_t margin = std::uintmax_t{256} << 20;
    ZippedMap m;
    const std::uintmax_t total = 10 + 14 + 300'000 + 13 + 20'000;  // the files' declared sizes
    struct Case {
        const char* what;
        std::uintmax_t available;
        std::errc failure;
        bool refused;
    };
    // The files add up to 320,037 bytes, so 268,755,493 bytes free is just enough and 268,755,492
    // is refused.
    const Case cases[] = {
        {"room for everything and the margin", total + margin, {}, false},
        {"one byte short", total + margin - 1, {}, true},
        {"less free than the margin alone", margin / 2, {}, true},
        {"free space unknown", 0, std::errc::function_not_supported, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the stamp is removed, so the first refused case still finds the copy from the round
        // before; the checks at the end show that a refusal clears that one away too.
        fs::remove(m.stamp);
        FileOps ops = real_file_ops();
        ops.free_space = [&](const fs::path&, std::uintmax_t& available) {
            available = c.available;
            // A zero errc stands for success, so that only the last case makes the query itself
            // fail.
            return c.failure == std::errc{} ? std::error_code{} : std::make_error_code(c.failure);
        };
        ScopedFileOps scoped(ops);
        auto done = ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work);
        if (!c.refused) {
            ASSERT_TRUE(done) << done.error().message();
            EXPECT_EQ(read_bytes(m.work / "maps/data/big.bin"), m.big);
            continue;
        }
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(),
                  m.zip.string() + " unpacks to " + std::to_string(total) + " bytes, but the drive of " +
                      m.work.string() + " has " + std::to_string(c.available) +
                      " bytes free and 268435456 of them are kept free. Nothing was extracted; make room on that "
                      "drive, then open the map again.");
        EXPECT_FALSE(entry_present(m.work));
        EXPECT_FALSE(entry_present(m.stamp));
    }
}

#ifdef __linux__

// The failure comes from the operating system here and not from a replaced file operation, so the
// real path from a failed write to the clean-up is exercised.
TEST(WorkingCopyTest, FullDiskWhileExtractingCleansUp) {
    ZippedMap m;
    fs::remove_all(m.work);
    fs::remove(m.stamp);
    {
        // The other files hold at most 20,000 bytes, so big.bin is the only one that can cross the
        // limit.
        FileSizeLimit limit(100'000);  // big.bin holds 300,000 bytes
        auto done = ensure_working_copy(vrn::WorkLock::take(), m.zip, m.work);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().text, (m.work / "maps/data/big.bin").string());
    }
    EXPECT_FALSE(entry_present(m.work));
    EXPECT_FALSE(entry_present(m.stamp));
}
#endif

// The check gets no WorkLock and so must only report: a stale copy keeps its edited files, and a
// missing one is not created.
TEST(WorkingCopyTest, CheckWithoutTheLockNeverRebuilds) {
    ZippedMap m;
    EXPECT_TRUE(check_working_copy(m.zip, m.work));

    write_bytes(m.work / "maps/map.xml", "work in progress");
    // The new time makes the stamp out of date while the folder stays as it is, which is the
    // situation where a rebuild would destroy the edit above.
    test::set_write_time(m.zip, std::chrono::milliseconds(1'600'000'005'000));
    auto stale = check_working_copy(m.zip, m.work);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), stale_working_copy_text);
    EXPECT_EQ(read_bytes(m.work / "maps/map.xml"), "work in progress");

    fs::remove_all(m.work);
    EXPECT_FALSE(check_working_copy(m.zip, m.work));
    EXPECT_FALSE(entry_present(m.work));
}
