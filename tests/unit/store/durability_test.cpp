// What a change has done is on the disk before it answers: every folder whose entries it changed
// is flushed after the change, before the mark that would have the next start roll it back goes,
// and the mark's removal is flushed last.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "core/mods/moddesc.hpp"
#include "support/system/fileopfault.hpp"
#include "support/maps/library_maps.hpp"
#include "unit/store/twomaps.hpp"

using namespace vrn;
namespace fs = std::filesystem;

namespace {

// One call of the file-operation table that changed a folder's entries, or flushed a folder.
struct DiskEvent {
    enum Kind { Change, Sync, SyncTree } kind;
    fs::path path;  // the entry changed, or the folder flushed
};

// Records the calls of the table in force when it is made, and passes them on to it.
class RecordingFileOps {
public:
    RecordingFileOps() : events_(std::make_shared<std::vector<DiskEvent>>()), scope_(recording(file_ops(), events_)) {}
    const std::vector<DiskEvent>& events() const { return *events_; }

private:
    static FileOps recording(const FileOps& inner, const std::shared_ptr<std::vector<DiskEvent>>& log) {
        FileOps ops = inner;
        const auto note = [log](DiskEvent::Kind kind, const fs::path& path) {
            log->push_back({kind, fs::absolute(path).lexically_normal()});
        };
        ops.rename = [note, f = inner.rename](const fs::path& from, const fs::path& to) {
            note(DiskEvent::Change, from);
            note(DiskEvent::Change, to);
            return f(from, to);
        };
        const auto one = [note](auto f, DiskEvent::Kind kind = DiskEvent::Change) {
            return [note, f, kind](const fs::path& path) {
                note(kind, path);
                return f(path);
            };
        };
        ops.copy_file = [note, f = inner.copy_file](const fs::path& from, const fs::path& to) {
            note(DiskEvent::Change, to);
            return f(from, to);
        };
        ops.remove = one(inner.remove);
        ops.remove_all = one(inner.remove_all);
        ops.create_directories = one(inner.create_directories);
        ops.write_file = [note, f = inner.write_file](const fs::path& path, std::string_view bytes) {
            note(DiskEvent::Change, path);
            return f(path, bytes);
        };
        ops.write_streamed = [note, f = inner.write_streamed](const fs::path& path, const ByteProducer& produce) {
            note(DiskEvent::Change, path);
            return f(path, produce);
        };
        ops.sync_folder = one(inner.sync_folder, DiskEvent::Sync);
        ops.sync_tree = one(inner.sync_tree, DiskEvent::SyncTree);
        return ops;
    }

    std::shared_ptr<std::vector<DiskEvent>> events_;
    ScopedFileOps scope_;
};

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The folder whose entries a change of `path` changed, as the disk stands now: its own, or the
// nearest one above it still there.
fs::path holding_folder(const fs::path& path) {
    fs::path folder = path.parent_path();
    while (!is_folder(folder) && folder != folder.parent_path()) folder = folder.parent_path();
    return folder;
}

bool flushes(const DiskEvent& event, const fs::path& folder) {
    if (event.kind == DiskEvent::Sync) return event.path == folder;
    if (event.kind != DiskEvent::SyncTree) return false;
    const auto [end, _] = std::mismatch(event.path.begin(), event.path.end(), folder.begin(), folder.end());
    return end == event.path.end();
}

// Every changed entry's folder is flushed after the change; each one but the backups folder's
// before the mark goes, and the mark's removal, the last change, is flushed at the very end.
void expect_on_disk_in_order(const std::vector<DiskEvent>& events, const fs::path& backups_dir,
                             const std::string& label) {
    const fs::path mark = fs::absolute(change_mark_path(backups_dir)).lexically_normal();
    const fs::path backups = mark.parent_path();
    std::optional<std::size_t> last_change;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == DiskEvent::Change) last_change = i;
    ASSERT_TRUE(last_change) << label;
    EXPECT_EQ(events[*last_change].path, mark) << label << ": the mark goes last";
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(flushes(events.back(), backups)) << label << ": the mark's removal is flushed at the end";

    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != DiskEvent::Change) continue;
        const fs::path folder = holding_folder(events[i].path);
        // The backups folder holds the mark: its one flush at the end covers what it holds.
        const std::size_t until = folder == backups ? events.size() : *last_change;
        const bool flushed = std::any_of(events.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         events.begin() + static_cast<std::ptrdiff_t>(until),
                                         [&](const DiskEvent& e) { return flushes(e, folder); });
        EXPECT_TRUE(flushed) << label << ": " << events[i].path << " changed in " << folder
                             << ", which is not flushed before the change is done";
    }
}

ByteProducer pieces_of(std::string text) {
    return [text = std::move(text)](const ByteSink& sink) {
        for (std::size_t at = 0; at < text.size(); at += 3)
            if (std::error_code ec = sink(std::string_view(text).substr(at, 3))) return ec;
        return std::error_code();
    };
}

using ChangeDurabilityTest = test::TwoMapLibraryTest;

TEST_F(ChangeDurabilityTest, AChangeIsOnTheDiskBeforeItIsDone) {
    for (const char* id : {"FolderMap-1", "ZipMap-2"}) {
        const auto lock = WorkLock::take();
        const MapContext ctx = context(lock, id);
        const fs::path maps = ctx.work_dir / "maps";
        test::write_bytes(maps / "only" / "deep" / "lone.dds", "dds");
        if (ctx.entry.kind == "zip") {
            const std::vector<PlannedWrite> added{{maps / "only" / "deep" / "lone.dds", "dds"}};
            ASSERT_TRUE(apply_change(lock, ctx, "Add", added));
        }
        struct Case {
            const char* name;
            std::vector<PlannedWrite> writes;
        };
        const std::vector<Case> cases = {
            {"whole-file writes", {{maps / "map.xml", "<written/>"}, {maps / "new" / "deeper" / "made.xml", "<new/>"}}},
            {"a streamed write", {PlannedWrite::streamed(maps / "map.i3d", pieces_of("<streamed>bytes</streamed>"))}},
            {"a deletion and a move",
             {PlannedWrite::deletion(maps / "only" / "deep" / "lone.dds"),
              PlannedWrite::move_of(maps / "new" / "deeper" / "made.xml", maps / "made.xml")}},
        };
        for (const Case& c : cases) {
            const std::string label = std::string(id) + ", " + c.name;
            RecordingFileOps recording;
            ASSERT_TRUE(apply_change(lock, ctx, c.name, c.writes)) << label;
            expect_on_disk_in_order(recording.events(), ctx.backups_dir, label);
        }
    }
}

TEST_F(ChangeDurabilityTest, ARevertAndARollbackAreOnTheDiskBeforeTheyAnswer) {
    for (const char* id : {"FolderMap-1", "ZipMap-2"}) {
        const auto lock = WorkLock::take();
        const MapContext ctx = context(lock, id);
        const fs::path maps = ctx.work_dir / "maps";
        const std::vector<PlannedWrite> writes{{maps / "map.xml", "<changed/>"}, {maps / "new" / "made.xml", "<new/>"}};
        ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes));
        const std::vector<Manifest> listed = list_backups(ctx.backups_dir);
        ASSERT_EQ(listed.size(), 1u);
        {
            RecordingFileOps recording;
            ASSERT_TRUE(revert_change(lock, ctx, listed[0].id)) << id;
            expect_on_disk_in_order(recording.events(), ctx.backups_dir, std::string(id) + ", a revert");
        }
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile, "last.xml")});
        RecordingFileOps recording;
        const std::vector<PlannedWrite> failed{
            {maps / "map.xml", "<rolled/>"}, {maps / "gone" / "made.xml", "<x/>"}, {maps / "last.xml", "<refused/>"}};
        ASSERT_FALSE(apply_change(lock, ctx, "Refused", failed)) << id;
        expect_on_disk_in_order(recording.events(), ctx.backups_dir, std::string(id) + ", a rollback");
    }
}

TEST_F(ChangeDurabilityTest, AFolderThatCannotBeFlushedFailsTheChangeAndPutsItBack) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string before = test::read_bytes(map_xml);
    {
        test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::SyncFolder, map_xml.parent_path())});
        const std::vector<PlannedWrite> writes{{map_xml, "<unflushed/>"}};
        EXPECT_FALSE(apply_change(lock, ctx, "Edit", writes));
        EXPECT_GE(failing.failures(), 1u);
    }
    EXPECT_EQ(test::read_bytes(map_xml), before);
    EXPECT_TRUE(list_backups(ctx.backups_dir).empty());
}

TEST_F(ChangeDurabilityTest, TheSavedLibraryIsFlushedWithItsFolder) {
    RecordingFileOps recording;
    ASSERT_TRUE(save_library(load_library(data), data));
    ASSERT_FALSE(recording.events().empty());
    EXPECT_TRUE(flushes(recording.events().back(), fs::absolute(data).lexically_normal()));
}

// What a change flushed, through the table: each file it wrote or copied (each such write is
// flushed before it is renamed into place) and each folder.
struct Flushes {
    std::map<fs::path, int> files;    // by the path written (a temporary file's name stripped)
    std::map<fs::path, int> folders;  // by the folder flushed
    int library_writes = 0;
};

Flushes flushes_of(const std::vector<DiskEvent>& written, const std::vector<DiskEvent>& events) {
    Flushes out;
    for (const DiskEvent& e : written) {
        std::string name = e.path.filename().string();
        if (const auto temp = name.find(".tmp-"); temp != std::string::npos) name.resize(temp);
        ++out.files[e.path.parent_path() / name];
        if (name == "library.json") ++out.library_writes;
    }
    for (const DiskEvent& e : events)
        if (e.kind == DiskEvent::Sync) ++out.folders[e.path];
    return out;
}

// Records the whole-file writes and copies of the table in force (each one a file's flush).
class RecordingWrites {
public:
    RecordingWrites() : log_(std::make_shared<std::vector<DiskEvent>>()), scope_(recording(file_ops(), log_)) {}
    const std::vector<DiskEvent>& writes() const { return *log_; }

private:
    static FileOps recording(const FileOps& inner, const std::shared_ptr<std::vector<DiskEvent>>& log) {
        FileOps ops = inner;
        ops.write_file = [log, f = inner.write_file](const fs::path& path, std::string_view bytes) {
            log->push_back({DiskEvent::Change, fs::absolute(path).lexically_normal()});
            return f(path, bytes);
        };
        ops.copy_file = [log, f = inner.copy_file](const fs::path& from, const fs::path& to) {
            log->push_back({DiskEvent::Change, fs::absolute(to).lexically_normal()});
            return f(from, to);
        };
        return ops;
    }
    std::shared_ptr<std::vector<DiskEvent>> log_;
    ScopedFileOps scope_;
};

// A change flushes each file it writes once and each folder once, the folder of the change's mark
// aside (flushed with the mark and the backup's folder, and again when the mark goes); a zipped
// map's descriptor change, its library entry refreshed afterwards as the commands do, writes
// library.json once, and the entry says what the descriptor says.
TEST_F(ChangeDurabilityTest, AChangeFlushesEachFileAndFolderOnceAndTheLibraryOnce) {
    struct Case {
        const char* id;
        bool descriptor;  // the change writes modDesc.xml, and the entry is refreshed after it
        int library_writes;
    };
    const Case cases[] = {
        {"ZipMap-2", true, 1}, {"ZipMap-2", false, 1}, {"FolderMap-1", true, 1}, {"FolderMap-1", false, 0}};
    for (const Case& c : cases) {
        const std::string label = std::string(c.id) + (c.descriptor ? ", descriptor" : ", three files");
        const auto lock = WorkLock::take();
        const MapContext ctx = context(lock, c.id);
        std::vector<PlannedWrite> writes;
        if (c.descriptor) {
            std::string desc = test::read_bytes(ctx.work_dir / "modDesc.xml");
            desc.replace(desc.find("Tester"), 6, "Someone Else");
            writes.push_back({ctx.work_dir / "modDesc.xml", desc});
        } else {
            writes = {{ctx.work_dir / "maps/map.xml", "<map/>"},
                      {ctx.work_dir / "maps/new/one.xml", "<one/>"},
                      {ctx.work_dir / "maps/new/two.xml", "<two/>"}};
        }
        RecordingFileOps recording;
        RecordingWrites written;
        ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes)) << label;
        if (c.descriptor) {
            ASSERT_TRUE(refresh_library_entry_in(data, c.id, ctx.work_dir)) << label;
        }
        const Flushes flushed = flushes_of(written.writes(), recording.events());
        const fs::path backups = fs::absolute(ctx.backups_dir).lexically_normal();
        for (const auto& [file, times] : flushed.files) EXPECT_EQ(times, 1) << label << ": " << file;
        for (const auto& [folder, times] : flushed.folders)
            EXPECT_EQ(times, folder == backups ? 2 : 1) << label << ": " << folder;
        EXPECT_EQ(flushed.library_writes, c.library_writes) << label;
        if (c.descriptor) {
            const Library library = load_library(data);
            const auto entry = std::ranges::find(library.maps, std::string(c.id), &MapEntry::id);
            ASSERT_NE(entry, library.maps.end());
            EXPECT_EQ(entry->author, "Someone Else") << label;
        }
    }
}

}  // namespace
