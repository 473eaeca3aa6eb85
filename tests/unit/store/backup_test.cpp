/*
 * Follows a backup through its life: it is begun in a folder of its own, takes a copy of each file
 * before that file changes, and ends either finished, leaving a manifest for the history, or
 * rolled back, with the files as they were. Most tests record files, change them, end the backup
 * and then look at both the map and the backup folder. The history tests instead write finished
 * backups by hand, then list, revert or delete them. Failures come from a FailingFileOps object,
 * which acts only while it lives, so the braces around it mark the steps that fail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/store/backup.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Keeps the map and its backups side by side in one temporary folder. `tmp` has to stay the first
// member, because the initialisers of `root` and `backups` use it. Only `root` is made up front;
// `backups` does not exist until a backup is begun.
class BackupTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path root = tmp / "map";
    fs::path backups = tmp / "backups";

    void SetUp() override { fs::create_directories(root); }

    // The caller owns the result and has to finish it or roll it back; a Backup that is merely
    // dropped rolls its files back.
    Backup open(std::string_view action = "Change") {
        auto b = begin_backup(backups, root, action);
        EXPECT_TRUE(b) << b.error().message();
        return std::move(*b);
    }
    fs::path file(std::string_view rel, std::string_view bytes) { return tmp.write("map/" + std::string(rel), bytes); }
    std::string read(std::string_view rel) { return tmp.read("map/" + std::string(rel)); }
    // Lists whatever lies in the backups folder, and gives an empty list when that folder was
    // never made.
    std::vector<fs::path> backup_folders() {
        std::vector<fs::path> out;
        if (fs::exists(backups))
            for (const auto& e : fs::directory_iterator(backups)) out.push_back(e.path());
        return out;
    }
};

// Begins backups until `count` of them were opened within one second; they get S, S-2, ...
std::vector<Backup> begin_in_one_second(const fs::path& backups, const fs::path& root, int count) {
    // An id is a time in whole seconds, and numbers are added only when that second is already
    // taken. A run that crosses into the next second would therefore get an unnumbered id midway,
    // so it is thrown away and tried again. Comparing the first and last `created` is enough,
    // since those between lie in the same second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Folders left from an earlier attempt could hold the same second and shift the numbering.
        fs::remove_all(backups);
        std::vector<Backup> list;
        for (int i = 0; i < count; ++i) list.push_back(std::move(begin_backup(backups, root, "x").value()));
        if (list.front().manifest.created == list.back().manifest.created) return list;
        for (Backup& b : list) (void)finish_backup(std::move(b));
    }
    ADD_FAILURE() << "every attempt crossed a second boundary";
    // The empty list makes the caller's check of the size stop its test before it indexes
    // anything.
    return {};
}

TEST(StampToDisplay, FormsAndShortTexts) {
    // The number after a stamp is dropped, so "-12" shows the same time as the plain stamp. Text
    // shorter than the 15 characters of a stamp comes back unchanged: "20240102-03040" has 14.
    const std::pair<const char*, const char*> cases[] = {
        {"20240102-030405", "2024-01-02 03:04:05 UTC"},
        {"20240102-030405-12", "2024-01-02 03:04:05 UTC"},
        {"20240102-03040", "20240102-03040"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(stamp_to_display(in), out) << in;
}

TEST_F(BackupTest, BackupsOfOneSecondGetNumberedIds) {
    std::vector<Backup> list = begin_in_one_second(backups, root, 3);
    ASSERT_EQ(list.size(), 3u);
    const std::string s = list[0].manifest.id;
    EXPECT_EQ(list[1].manifest.id, s + "-2");
    EXPECT_EQ(list[2].manifest.id, s + "-3");
    // `created` carries no number, which is why all three backups share it and begin_in_one_second
    // can compare it.
    EXPECT_EQ(list[0].manifest.created, stamp_to_display(s));
    EXPECT_TRUE(fs::is_directory(backups / (s + "-3") / "files"));
    EXPECT_FALSE(fs::exists(backups / s / "manifest.json"));  // nothing written until a record
    for (Backup& b : list) EXPECT_TRUE(finish_backup(std::move(b)));
    EXPECT_TRUE(backup_folders().empty());  // empty backups leave no trace
}

TEST_F(BackupTest, BeginFailsWhenItsFolderCannotBeMade) {
    test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::CreateDirectories)});
    auto b = begin_backup(backups, root, "x");
    ASSERT_FALSE(b);
    // The id holds the current time and cannot be known here, so only its first digit, that of the
    // year, is checked.
    EXPECT_TRUE(b.error().text.starts_with(path_display(backups / "2"))) << b.error().text;
    EXPECT_EQ(b.error().kind, CoreError::Kind::Io);
}

TEST_F(BackupTest, KeysAreRelativeInsideTheMapAndWholeOutside) {
    Backup b = open();
    const fs::path outside = tmp / "other/x.xml";
    struct Case {
        fs::path path;
        std::string key;
        bool external;
    };
    // The map folder itself has the empty key, and "." and ".." are resolved before the key is
    // made. Being inside is judged by whole path parts: "map2/a.xml" begins with the same letters
    // as "map" but is external. A path that climbs out through ".." is external too, although it
    // starts with the root.
    const Case cases[] = {
        {root / "maps/map.xml", "maps/map.xml", false},
        {root, "", false},
        {root / "maps/./a/../b.xml", "maps/b.xml", false},
        {root / "../other/x.xml", path_display(root / "../other/x.xml"), true},
        {outside, path_display(outside), true},
        {tmp / "map2/a.xml", path_display(tmp / "map2/a.xml"), true},
    };
    for (const Case& c : cases) {
        const BackupKey k = backup_key(b, c.path);
        EXPECT_EQ(k.key, c.key) << c.path;
        EXPECT_EQ(k.external, c.external) << c.path;
    }
}

// Covers the kinds of record together: a file changed, one deleted, one created in new folders,
// the same for files outside the map, and a path that is a folder.
TEST_F(BackupTest, RollbackPutsEveryKindOfChangeBack) {
    const fs::path changed = file("maps/map.xml", "old map");
    const fs::path deleted = file("gone.txt", "was here");
    const fs::path created = root / "a/b/new.dds";
    const fs::path ext_dir = tmp / "outside";
    fs::create_directories(ext_dir);
    const fs::path ext_changed = tmp.write("outside/e.xml", "old e");
    const fs::path ext_created = ext_dir / "n.xml";
    fs::create_directories(root / "keepdir");

    Backup b = open("Edit many");
    // `created` and `ext_created` do not exist yet and are recorded as absent; that record is what
    // tells the rollback to delete them.
    for (const fs::path& p : {changed, deleted, created, ext_changed, ext_created, root / "keepdir"})
        ASSERT_TRUE(backup_file(b, p));
    // Recording again, in any letter case, keeps the first copy.
    test::write_bytes(changed, "new map");
    // The file already holds "new map" here. A second copy would replace "old map", and the
    // rollback would then restore the changed text.
    ASSERT_TRUE(backup_file(b, root / "MAPS/Map.XML"));
    EXPECT_EQ(b.manifest.files.size(), 6u);
    // Only files that existed count: "old map" is 7 bytes, "was here" 8 and "old e" 5. The three
    // records of absent files add nothing.
    EXPECT_EQ(b.manifest.bytes, 7u + 8u + 5u);

    test::write_bytes(created, "dds");
    fs::remove(deleted);
    test::write_bytes(ext_changed, "new e");
    test::write_bytes(ext_created, "n");
    // Copied out first, because `b` is moved into the rollback and must not be read afterwards.
    const fs::path dir = b.dir;

    ASSERT_TRUE(rollback_backup(std::move(b)));
    EXPECT_EQ(read("maps/map.xml"), "old map");
    EXPECT_EQ(read("gone.txt"), "was here");
    EXPECT_FALSE(fs::exists(root / "a"));  // created file and the folders it left empty
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_directory(root / "keepdir"));  // a folder recorded as absent stays
    EXPECT_EQ(tmp.read("outside/e.xml"), "old e");
    EXPECT_FALSE(fs::exists(ext_created));
    EXPECT_TRUE(fs::is_directory(ext_dir));  // nothing above an external file is removed
    EXPECT_FALSE(fs::exists(dir));
}

// Ownership of the rollback travels with the move: the last holder rolls back once, and the
// objects moved from do nothing.
TEST_F(BackupTest, DroppingAnUnfinishedBackupRollsBackButAMovedOneDoesNot) {
    const fs::path f = file("a.xml", "old");
    {
        Backup b = open();
        ASSERT_TRUE(backup_file(b, f));
        Backup moved(std::move(b));
        test::write_bytes(f, "new");
        { Backup gone(std::move(moved)); }
        EXPECT_EQ(read("a.xml"), "old");
        // `b` and `moved` are both empty by now but still in scope. If either rolled back on
        // leaving it, "kept" would turn into "old" again.
        test::write_bytes(f, "kept");
    }
    EXPECT_EQ(read("a.xml"), "kept");
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(BackupTest, FinishedManifestHasItsFixedLayoutAndReadsBack) {
    const fs::path f = file("maps/map.xml", "12345");
    // Backslashes in the key make the test cover JSON escaping as well as an external path.
    const fs::path ext = tmp.write("C\\x\\y.xml", "ab");  // a file name holding backslashes
    Backup b = open("Set \"title\"");
    ASSERT_TRUE(backup_file(b, f));
    ASSERT_TRUE(backup_file(b, ext));
    ASSERT_TRUE(backup_file(b, root / "new.xml"));
    const std::string id = b.manifest.id;
    const fs::path dir = b.dir;
    auto m = finish_backup(std::move(b));
    ASSERT_TRUE(m);

    const std::string ext_json = path_display(ext);
    std::string ext_escaped;
    // The JSON text doubles each backslash, so the expected path needs the same. Nothing else in
    // the path is escaped here.
    for (char c : ext_json) ext_escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The whole text is compared, so the order of the members, the indent and the missing newline
    // at the end are all part of the format. `bytes` is the sum of the sizes, 5 + 2 + 0 = 7, and
    // the absent file has null for both its copy and its checksum.
    EXPECT_EQ(tmp.read("backups/" + id + "/manifest.json"),
              "{\n"
              "  \"id\": \"" +
                  id +
                  "\",\n"
                  "  \"action\": \"Set \\\"title\\\"\",\n"
                  "  \"created\": \"" +
                  stamp_to_display(id) +
                  "\",\n"
                  "  \"files\": [\n"
                  "    {\n"
                  "      \"path\": \"maps/map.xml\",\n"
                  "      \"external\": false,\n"
                  "      \"existed\": true,\n"
                  "      \"size\": 5,\n"
                  "      \"stored\": \"0.bin\",\n"
                  "      \"crc32\": 3421846044\n"
                  "    },\n"
                  "    {\n"
                  "      \"path\": \"" +
                  ext_escaped +
                  "\",\n"
                  "      \"external\": true,\n"
                  "      \"existed\": true,\n"
                  "      \"size\": 2,\n"
                  "      \"stored\": \"1.bin\",\n"
                  "      \"crc32\": 2659403885\n"
                  "    },\n"
                  "    {\n"
                  "      \"path\": \"new.xml\",\n"
                  "      \"external\": false,\n"
                  "      \"existed\": false,\n"
                  "      \"size\": 0,\n"
                  "      \"stored\": null,\n"
                  "      \"crc32\": null\n"
                  "    }\n"
                  "  ],\n"
                  "  \"bytes\": 7,\n"
                  "  \"blocked_by\": null\n"
                  "}");
    EXPECT_EQ(read_manifest(dir), *m);
}

TEST(ReadManifest, AcceptsAnyOrderAndOptionalMembersAndRefusesTheRest) {
    TempDir tmp;
    // Has neither "stored" nor "crc32", so the first case also shows that a record may lack both.
    const std::string file = R"({"path": "a.xml", "external": false, "existed": true, "size": 3})";
    struct Case {
        std::string json;
        bool readable;
    };
    // Unknown members are passed over and "blocked_by" may be missing, but a member that is
    // present must have the right type: 0 is no boolean, 1.0 is no whole number, and a size below
    // zero is refused. One bad record makes the whole manifest unreadable.
    const Case cases[] = {
        {R"({"files": [)" + file + R"(], "bytes": 3, "created": "c", "action": "a", "id": "i", "extra": 1})", true},
        {R"({"id": "i", "action": "a", "created": "c", "files": [], "bytes": 0, "blocked_by": "x"})", true},
        {R"({"id": "i", "action": "a", "created": "c", "files": [], "bytes": 0, "blocked_by": 3})", false},
        {R"({"id": "i", "action": "a", "files": [], "bytes": 0})", false},
        {R"({"id": "i", "action": "a", "created": "c", "files": [], "bytes": -1})", false},
        {R"({"id": "i", "action": "a", "created": "c", "files": [{"path": "a", "external": false, "size": 1}], "bytes": 0})",
         false},
        {R"({"id": "i", "action": "a", "created": "c", "files": [{"path": "a", "external": 0, "existed": true, "size": 1}], "bytes": 0})",
         false},
        {R"({"id": "i", "action": "a", "created": "c", "files": [{"path": "a", "external": false, "existed": true, "size": 1, "stored": 5}], "bytes": 0})",
         false},
        {R"({"id": "i", "action": "a", "created": "c", "files": [{"path": "a", "external": false, "existed": true, "size": 1.0}], "bytes": 0})",
         false},
        // Only the object form is a manifest, at either level.
        {R"(["i", "a", "c", [], 0, null])", false},
        {R"({"id": "i", "action": "a", "created": "c", "files": [["a", false, true, 1, null]], "bytes": 0})", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        tmp.write("b/manifest.json", c.json);
        EXPECT_EQ(read_manifest(tmp / "b").has_value(), c.readable) << c.json;
    }
}

// The comparison goes by presence, length and bytes. Each file is set up so that exactly one of
// these differs from its record, or none does.
TEST_F(BackupTest, UnchangedSinceBackup) {
    const fs::path same = file("same.bin", std::string(3u << 20, 'a'));
    std::string second_block_differs(3u << 20, 'a');
    // Same length, with one different byte at offset 1,048,581, just past the first MiB. Comparing
    // only sizes or only the start of the file would miss it.
    second_block_differs[(1u << 20) + 5] = 'b';
    const fs::path late_diff = file("late.bin", std::string(3u << 20, 'a'));
    const fs::path longer = file("longer.txt", "abc");
    const fs::path gone = file("gone.txt", "abc");
    const fs::path absent = root / "absent.txt";
    const fs::path appears = root / "appears.txt";
    Backup b = open();
    for (const fs::path& p : {same, late_diff, longer, gone, absent, appears}) ASSERT_TRUE(backup_file(b, p));
    // Written again with the same bytes: being rewritten does not count as a change.
    test::write_bytes(same, std::string(3u << 20, 'a'));
    test::write_bytes(late_diff, second_block_differs);
    test::write_bytes(longer, "abcd");
    fs::remove(gone);
    // An empty file has the same size, 0, as the record of an absent one, so the answer must come
    // from whether the file exists.
    test::write_bytes(appears, "");
    // `absent` and "never.txt" are both missing from the disk, but only `absent` has a record to
    // agree with. Without a record the answer is false.
    const std::pair<fs::path, bool> cases[] = {
        {same, true},     {late_diff, false},          {longer, false}, {gone, false}, {absent, true},
        {appears, false}, {root / "never.txt", false},
    };
    for (auto [path, unchanged] : cases) EXPECT_EQ(unchanged_since_backup(b, path), unchanged) << path;
    (void)finish_backup(std::move(b));
}

TEST_F(BackupTest, ForgottenRecordsNeverLetANewCopyOverwriteOneInUse) {
    const fs::path a = file("a.xml", "aaaa");
    const fs::path c = file("c.xml", "cc");
    const fs::path d = file("d.xml", "d");
    Backup b = open();
    ASSERT_TRUE(backup_file(b, a));  // 0.bin
    ASSERT_TRUE(backup_file(b, c));  // 1.bin
    // Forgetting finds the record in any letter case, as recording does, and deletes the stored
    // copy along with it. The total falls from 4 + 2 to 2 bytes.
    forget_backup_file(b, root / "A.XML");
    EXPECT_FALSE(is_backed_up(b, a));
    EXPECT_FALSE(fs::exists(b.dir / "files/0.bin"));
    EXPECT_EQ(b.manifest.bytes, 2u);
    ASSERT_TRUE(backup_file(b, d));  // one record before it, but 1.bin belongs to c
    ASSERT_EQ(b.manifest.files.size(), 2u);
    // A name taken from the number of records would be "1.bin" again. The copy of d would then
    // overwrite that of c, and the rollback would write "d" into c.xml.
    EXPECT_NE(b.manifest.files[0].stored, b.manifest.files[1].stored);

    test::write_bytes(c, "changed");
    test::write_bytes(d, "changed");
    ASSERT_TRUE(rollback_backup(std::move(b)));
    EXPECT_EQ(read("c.xml"), "cc");
    EXPECT_EQ(read("d.xml"), "d");
}

// Noting a file keeps its record in memory only. It reaches the disk when something else, here
// backup_file, writes the manifest.
TEST_F(BackupTest, NotedNewFilesReachTheManifestWithTheNextWriteAndAreRolledBack) {
    const fs::path made = file("made.i3d.cache", "x");
    const fs::path other = file("other.xml", "o");
    {
        Backup b = open();
        // The file exists already, yet it is recorded as absent before the change, so the rollback
        // deletes it rather than restoring "x". Noting it twice still makes one record.
        note_new_file(b, made);
        note_new_file(b, made);
        EXPECT_TRUE(is_backed_up(b, made));
        EXPECT_FALSE(fs::exists(b.dir / "manifest.json"));
        ASSERT_TRUE(backup_file(b, other));
        const auto written = read_manifest(b.dir);
        ASSERT_TRUE(written);
        ASSERT_EQ(written->files.size(), 2u);
        EXPECT_EQ(written->files[0], (FileRec{"made.i3d.cache", false, false, 0, std::nullopt, std::nullopt}));
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(read("other.xml"), "o");
}

// Recording takes two steps, the copy and then the manifest, and the test fails each in turn.
TEST_F(BackupTest, FailedCopyAddsNoRecordAndFailedManifestKeepsTheRecord) {
    const fs::path a = file("a.xml", "old a");
    const fs::path c = file("c.xml", "old c");
    Backup b = open();
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Copy)});
        auto r = backup_file(b, a);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, path_shown(a));
        // Without a copy there is nothing to put back, so the file must not pass for backed up.
        EXPECT_FALSE(is_backed_up(b, a));
    }
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile)});
        auto r = backup_file(b, c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, path_shown(b.dir / "manifest.json"));
        // The copy was already made when the manifest failed. Keeping the record lets the rollback
        // at the end restore "old c", although backup_file reported an error.
        EXPECT_TRUE(is_backed_up(b, c));
    }
    test::write_bytes(c, "new c");
    ASSERT_TRUE(rollback_backup(std::move(b)));
    EXPECT_EQ(read("c.xml"), "old c");
}

TEST_F(BackupTest, FinishThatCannotWriteItsManifestKeepsTheChange) {
    const fs::path a = file("a.xml", "old");
    Backup b = open();
    ASSERT_TRUE(backup_file(b, a));
    test::write_bytes(a, "new");
    note_new_file(b, root / "made.xml");  // the manifest on the disk lacks it now
    const fs::path dir = b.dir;
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile)});
        // `b` is given up even when this fails. The finished work must stay, so the failure must
        // not end in the rollback that dropping an open backup brings.
        auto m = finish_backup(std::move(b));
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().text, path_display(dir / "manifest.json"));
    }
    EXPECT_EQ(read("a.xml"), "new");
    // The copies stay too, since they are now the only place that holds the old content.
    EXPECT_TRUE(fs::exists(dir / "files/0.bin"));
}

// Records are restored in the order they were made. With the third of five failing, the first two
// are old again and the last three stay new; rollback_backup, by contrast, goes on past a failure.
TEST_F(BackupTest, RestoreStopsAtTheFirstFailure) {
    std::vector<fs::path> paths;
    Backup b = open();
    for (int i = 1; i <= 5; ++i) {
        paths.push_back(file("f" + std::to_string(i), "old"));
        ASSERT_TRUE(backup_file(b, paths.back()));
        test::write_bytes(paths.back(), "new");
    }
    const fs::path third = paths[2];
    test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::Copy, third)});
    auto r = restore_backup_files(b.dir, root, b.manifest.files);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, path_shown(third));
    EXPECT_EQ(read("f1") + read("f2") + read("f3") + read("f4") + read("f5"), "oldoldnewnewnew");
    // The files were restored directly, which leaves the backup open. Marking it done keeps it
    // from rolling back as well when it is dropped.
    b.done = true;
}

TEST_F(BackupTest, RollbackThatCannotRestoreKeepsTheBackupAndSaysWhichFiles) {
    const fs::path a = file("a.xml", "old a");
    const fs::path c = file("c.xml", "old c");
    const fs::path d = file("d.xml", "old d");
    Backup b = open("Set the title");
    for (const fs::path& p : {a, c, d}) ASSERT_TRUE(backup_file(b, p));
    for (const fs::path& p : {a, c, d}) test::write_bytes(p, "new");
    const fs::path dir = b.dir;

    // A job has to be running before the rollback, because its log is checked below for the
    // rollback's problem.
    job_start("Fixing the map");
    Status rolled;
    {
        test::FailingFileOps failing({.where = test::calls_onto(c)});
        rolled = rollback_backup(std::move(b));
    }
    ASSERT_FALSE(rolled);
    const std::string text = rolled.error().message();
    // Only the file that failed is named. The message also gives the backup folder and its
    // manifest, so the old content can still be found by hand.
    EXPECT_NE(text.find("Not restored: c.xml."), std::string::npos) << text;
    EXPECT_NE(text.find(path_display(dir)), std::string::npos) << text;
    EXPECT_NE(text.find("manifest.json"), std::string::npos) << text;
    EXPECT_EQ(read("a.xml"), "old a");
    EXPECT_EQ(read("d.xml"), "old d") << "one file that cannot be put back does not stop the others";

    // The command's error and the job's last lines carry it instead of "put back as it was".
    const CoreError err = with_rollback_problem(CoreError::msg("Work failed."), rolled);
    EXPECT_EQ(err.message(), "Work failed. " + text);
    // Only the plain error is passed in. The text about c.xml that the log must show comes from
    // the rollback, which ran while the job was open.
    job_log_failed("Work failed.");
    job_close();
    const std::string log = job_live_text().value();
    EXPECT_EQ(log.find("Every file it changed was put back"), std::string::npos) << log;
    EXPECT_NE(log.find(text), std::string::npos) << log;

    // The kept backup is in the history with what is left to put back alone, and reverting it
    // finishes the job.
    const auto list = list_backups(backups);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].action, "Set the title");
    ASSERT_EQ(list[0].files.size(), 1u);
    EXPECT_EQ(list[0].files[0].path, "c.xml");
    // The kept manifest has shrunk from three records to one, and its total from 15 bytes to the 5
    // of "old c".
    EXPECT_EQ(list[0].bytes, 5u);
    ASSERT_TRUE(revert_backup(backups, root, list[0].id));
    // The two contents are joined without a gap: "old c" and "old d". The revert restores c.xml
    // and leaves d.xml as the rollback had put it.
    EXPECT_EQ(read("c.xml") + read("d.xml"), "old cold d");
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(BackupTest, FilesStillAsRecordedCountAsRestoredWithoutAWrite) {
    // Nothing can be copied or deleted in the map (a read-only file, say): the rollback must
    // still succeed for every file that is already as it was recorded.
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: absent
        std::optional<std::string> after;
        bool restored;
    };
    // "old" and "new" have the same length, so the third case is caught only by comparing bytes,
    // and "old!" only by its length. In the last case the file would have to be deleted, which the
    // fault prevents.
    const Case cases[] = {
        {"a file still holding its recorded bytes", "old", "old", true},
        {"a file recorded absent and still absent", std::nullopt, std::nullopt, true},
        {"a file changed to other bytes of the same length", "old", "new", false},
        {"a file one byte longer", "old", "old!", false},
        {"a file the change created", std::nullopt, "new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = root / "maps/map.xml";
        // Each case starts without the file and its folder; file() makes both again when the case
        // needs them.
        fs::remove_all(root / "maps");
        if (c.before) file("maps/map.xml", *c.before);
        Backup b = open();
        ASSERT_TRUE(backup_file(b, target));
        if (c.after)
            test::write_bytes(target, *c.after);
        else
            fs::remove(target);
        const fs::path dir = b.dir;

        Status rolled;
        {
            // Neither moved or copied back nor removed.
            test::FailingFileOps failing({.where = [target](const test::FileOpCall& call) {
                // Only calls on the target itself fail. The backup folder stays writable, so the
                // rollback can still delete it or rewrite its manifest.
                return call.path == target &&
                       (call.kind == test::FileOpKind::Copy || call.kind == test::FileOpKind::Rename ||
                        call.kind == test::FileOpKind::Remove);
            }});
            rolled = rollback_backup(std::move(b));
        }
        EXPECT_EQ(static_cast<bool>(rolled), c.restored) << (rolled ? "" : rolled.error().message());
        EXPECT_EQ(fs::exists(dir), !c.restored) << "a rolled-back backup is removed";
        if (!rolled) {
            EXPECT_NE(rolled.error().message().find("Not restored: maps/map.xml."), std::string::npos);
        }
        // Whatever the outcome, nothing could touch the target, so it must be exactly as the
        // change left it.
        EXPECT_EQ(fs::exists(target), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(read("maps/map.xml"), *c.after);
        }
        // A case that fails keeps its backup, which would otherwise lie beside that of the next
        // case.
        fs::remove_all(backups);
    }
}

// ---- the change history ----

class HistoryTest : public BackupTest {
protected:
    // A stored backup with the given id and records (each file's old content "old:<path>").
    void stored(const std::string& id, const std::string& action, const std::vector<std::string>& rels,
                bool existed = true) {
        // The total stays 0 and the records get no checksum; the history tests do not depend on
        // either.
        Manifest m{id, action, stamp_to_display(id), {}, 0, std::nullopt};
        for (std::size_t i = 0; i < rels.size(); ++i) {
            FileRec rec{rels[i], false, existed, 0, std::nullopt};
            if (existed) {
                const std::string bytes = "old:" + rels[i];
                // Copies are numbered by the record's position, as in a real backup. With
                // `existed` false there is no copy, and reverting such a record deletes the file.
                rec.stored = std::to_string(i) + ".bin";
                rec.size = bytes.size();
                tmp.write("backups/" + id + "/files/" + *rec.stored, bytes);
            }
            m.files.push_back(rec);
        }
        tmp.write("backups/" + id + "/manifest.json", manifest_text(m));
    }
};

TEST_F(HistoryTest, ListsNewestFirstAndBlocksOlderBackupsThatShareAFile) {
    const std::string s = "20240101-120000";
    stored(s, "A", {"maps/map.xml", "a.xml"});
    stored(s + "-2", "B", {"a.xml"});
    stored(s + "-10", "C", {"maps/map.xml"});
    stored("20240101-130000", "D", {"Maps/Map.XML"});
    stored("20240101-140000", "E", {"other.xml"});
    // A folder whose manifest cannot be read and a loose file are both left out of the list
    // without an error.
    tmp.write("backups/broken/manifest.json", "{");
    tmp.write("backups/stray.txt", "x");

    const auto list = list_backups(backups);
    std::vector<std::string> ids;
    for (const Manifest& m : list) ids.push_back(m.id);
    // The ids are expected in falling order as text, which puts "-2" ahead of "-10". Which backup
    // counts as newer for blocking follows this same order.
    EXPECT_EQ(ids, (std::vector<std::string>{"20240101-140000", "20240101-130000", s + "-2", s + "-10", s}));
    EXPECT_FALSE(list[0].blocked_by);
    EXPECT_FALSE(list[1].blocked_by);
    // B shares a.xml with A alone, and A is older. Only a newer backup blocks.
    EXPECT_FALSE(list[2].blocked_by);
    // C holds "maps/map.xml" and D "Maps/Map.XML": the same file, as letter case does not count.
    EXPECT_EQ(list[3].blocked_by, "Revert \"D\" (2024-01-01 13:00:00 UTC) first - it changed the same files later.");
    // A shares files with B, C and D: the oldest newer one that shares is named.
    EXPECT_EQ(list[4].blocked_by, "Revert \"C\" (2024-01-01 12:00:00 UTC) first - it changed the same files later.");
    // A backups folder that does not exist is an empty history, not a failure.
    EXPECT_TRUE(list_backups(tmp / "none").empty());
}

TEST_F(HistoryTest, RevertRestoresCommitsAndOnlyThenDeletes) {
    stored("20240101-120000", "Old", {"maps/map.xml"});
    // Both files are recorded as absent, so reverting this backup has to delete them.
    stored("20240101-130000", "New", {"maps/map.xml", "made.xml"}, false);
    file("maps/map.xml", "current");
    file("made.xml", "made");

    // Blocked: nothing changes.
    auto blocked = revert_backup(backups, root, "20240101-120000");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(),
              "Revert \"New\" (2024-01-01 13:00:00 UTC) first - it changed the same files later.");
    EXPECT_EQ(read("maps/map.xml"), "current");

    // Near misses of a real id: one second later, with a number, and with a space at the end. The
    // id must match as a whole, since a loose match would revert another change.
    for (const char* id : {"20240101-130001", "20240101-130000-2", "20240101-130000 "}) {
        auto missing = revert_backup(backups, root, id);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "That backup no longer exists.");
    }

    std::vector<std::string> committed;
    // The callback gets the restored paths once the files are back in place and before the backup
    // is deleted. A commit that fails can therefore still be tried again.
    auto paths = revert_backup(backups, root, "20240101-130000", [&](const std::vector<std::string>& p) -> Status {
        committed = p;
        EXPECT_TRUE(fs::exists(backups / "20240101-130000"));  // still there while committing
        return {};
    });
    ASSERT_TRUE(paths) << paths.error().message();
    EXPECT_EQ(*paths, (std::vector<std::string>{"maps/map.xml", "made.xml"}));
    EXPECT_EQ(committed, *paths);
    EXPECT_FALSE(fs::exists(root / "maps/map.xml"));
    EXPECT_FALSE(fs::exists(root / "made.xml"));
    EXPECT_FALSE(fs::exists(backups / "20240101-130000"));

    // The older one is no longer blocked.
    ASSERT_TRUE(revert_backup(backups, root, "20240101-120000"));
    EXPECT_EQ(read("maps/map.xml"), "old:maps/map.xml");
}

TEST_F(HistoryTest, FailedCommitOrRestoreKeepsTheBackupForAnotherTry) {
    stored("20240101-120000", "Change", {"a.xml", "b.xml"});
    file("a.xml", "new");
    file("b.xml", "new");
    // The restore itself succeeds here and only the commit fails. The caller gets the commit's own
    // error, and the manifest is still readable.
    auto failed = revert_backup(backups, root, "20240101-120000",
                                [](const std::vector<std::string>&) -> Status { return fail_msg("zip is busy"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "zip is busy");
    EXPECT_TRUE(read_manifest(backups / "20240101-120000"));

    // The restore put both back; changed again, b.xml cannot be.
    file("a.xml", "new");
    file("b.xml", "new");
    {
        // a.xml comes first and is restored before b.xml fails. The revert below runs over both
        // records again and must cope with a file that is already back.
        test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::Copy, root / "b.xml")});
        auto r = revert_backup(backups, root, "20240101-120000");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, path_display(root / "b.xml"));
    }
    EXPECT_TRUE(read_manifest(backups / "20240101-120000"));

    ASSERT_TRUE(revert_backup(backups, root, "20240101-120000"));
    EXPECT_EQ(read("a.xml") + read("b.xml"), "old:a.xmlold:b.xml");
}

TEST_F(HistoryTest, RevertOfExternalRecordsCommitsNothingFromTheMap) {
    const fs::path ext = tmp.write("outside/e.xml", "new");
    // An external record is keyed by its whole path. `created` is only text to show, so "x" will
    // do.
    Manifest m{"20240101-120000", "Ext", "x", {{path_display(ext), true, true, 3, "0.bin"}}, 3, std::nullopt};
    tmp.write("backups/20240101-120000/files/0.bin", "old");
    tmp.write("backups/20240101-120000/manifest.json", manifest_text(m));
    // The optional tells a commit that was never called from one called with an empty list. The
    // second is expected: the callback runs even when nothing inside the map changed.
    std::optional<std::vector<std::string>> committed;
    auto paths = revert_backup(backups, root, "20240101-120000", [&](const std::vector<std::string>& p) -> Status {
        committed = p;
        return {};
    });
    ASSERT_TRUE(paths);
    EXPECT_TRUE(paths->empty());
    EXPECT_EQ(committed, std::vector<std::string>{});
    EXPECT_EQ(tmp.read("outside/e.xml"), "old");
}

TEST_F(HistoryTest, RevertWorksOnTheFolderItReadAndRefusesRecordsOutsideTheMap) {
    // A manifest whose id and record do not match its folder must not reach outside.
    tmp.write("victim/keep.txt", "keep");
    // The record claims to lie inside the map while its path climbs out, and as it is marked
    // absent a revert would delete keep.txt. The id names the victim folder, though the manifest
    // lies in "copy".
    Manifest m{"../victim", "Odd", "x", {{"../victim/keep.txt", false, false, 0, std::nullopt}}, 0, std::nullopt};
    tmp.write("backups/copy/manifest.json", manifest_text(m));
    // The backup is found by the id in its manifest, so the refusal comes from the record's path.
    auto r = revert_backup(backups, root, "../victim");
    ASSERT_FALSE(r);
    EXPECT_EQ(tmp.read("victim/keep.txt"), "keep");

    // With a harmless record, the revert deletes the folder it read, not one named by the id.
    m.files = {{"new.xml", false, false, 0, std::nullopt}};
    tmp.write("backups/copy/manifest.json", manifest_text(m));
    ASSERT_TRUE(revert_backup(backups, root, "../victim"));
    EXPECT_TRUE(fs::exists(tmp / "victim/keep.txt"));
    EXPECT_FALSE(fs::exists(backups / "copy"));
}

TEST_F(HistoryTest, DeleteRefusesBadIdsAndRemovesAnyBackupFolder) {
    stored("20240101-120000", "Change", {"a.xml"});
    tmp.write("backups/broken/manifest.json", "{");
    // An id has to be a single plain folder name. The empty text and the dots would name the
    // backups folder or its parent, and either kind of slash would reach another level; a dot
    // inside the name is refused too.
    for (const char* bad : {"", "..", ".", "a/b", "a\\b", "20240101-120000.bak"}) {
        auto r = delete_backup(backups, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), "Invalid backup id.") << bad;
    }
    EXPECT_EQ(backup_folders().size(), 2u);
    // A well-formed id without a folder is a different failure, which names the path instead of
    // calling the id invalid.
    auto missing = delete_backup(backups, "20990101-000000");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, path_display(backups / "20990101-000000"));
    // Deleting does not read the manifest, so a backup too damaged to be listed can still be
    // removed. The id need not look like a stamp either.
    ASSERT_TRUE(delete_backup(backups, "broken"));
    ASSERT_TRUE(delete_backup(backups, "20240101-120000"));
    EXPECT_TRUE(backup_folders().empty());
}

}  // namespace
