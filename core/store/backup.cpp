#include "core/store/backup.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonfields.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/store/changemark.hpp"
#include "core/base/pathtext.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Read item by item from a manifest's "files".
Status decode_json(const nlohmann::ordered_json& json, FileRec& rec);

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view record_outside = "The backup's record of {} does not name a file of the map.";
    std::string_view copy_bad_name = "The backup's copy of {} has an invalid name.";
    std::string_view not_put_back = "Not every file it changed could be put back ({}). Not restored: {}.";
    std::string_view kept_listed =
        " The backup with their saved copies was kept at {} and is listed in its "
        "manifest.json; reverting it tries again.";
    std::string_view kept_unlisted =
        " Their saved copies were kept at {}, but its manifest.json could not be "
        "written ({}).";
    std::string_view blocked_by = "Revert \"{}\" ({}) first - it changed the same files later.";
    std::string_view gone = "That backup no longer exists.";
    std::string_view invalid_id = "Invalid backup id.";
    std::string_view copy_damaged =
        "The backup's copy of {} no longer holds the bytes that were saved, so it was not "
        "put back.";
    std::string_view restored_differs = "{} did not come back whole from the backup's copy.";
    std::string_view left_to_zip =
        "The working copy will be extracted again from the zip, which the change never "
        "reached.";
} backup_texts;

// Blocks small beside the files a change records, so checking one costs little memory of its own.
constexpr std::size_t compare_block = 1 << 16;

std::string path_text(const fs::path& path) { return utf8_lossy(path_utf8(path)); }

// Whether `path` begins with `root`, compared part by part; the rest goes to `rest`.
bool split_under(const fs::path& root, const fs::path& path, std::vector<fs::path>* rest) {
    auto pi = path.begin();
    for (const fs::path& part : root) {
        if (part.empty()) continue;  // a trailing separator
        if (pi == path.end() || *pi != part) return false;
        ++pi;
    }
    if (rest)
        for (; pi != path.end(); ++pi)
            if (!pi->empty()) rest->push_back(*pi);
    return true;
}

BackupKey key_of(const fs::path& root, const fs::path& path) {
    // Collapse "." and ".." first, so "map/../elsewhere" does not pass for a file of the map.
    std::vector<fs::path> rest;
    if (!split_under(root.lexically_normal(), path.lexically_normal(), &rest)) return {path_text(path), true};
    std::string key;
    for (const fs::path& part : rest) {
        if (!key.empty()) key += '/';
        key += path_text(part);
    }
    std::replace(key.begin(), key.end(), '\\', '/');
    return {std::move(key), false};
}

const FileRec* find_rec(const Manifest& m, std::string_view key) {
    for (const FileRec& rec : m.files)
        if (iequals_ascii(rec.path, key)) return &rec;
    return nullptr;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// A stored-copy name no other record uses. Normally the record's place in the list, but after a
// forgotten record that number can belong to a copy still in use.
std::string free_copy_name(const Manifest& m) {
    for (std::size_t n = m.files.size();; ++n) {
        std::string name = fmt::format("{}.bin", n);
        const bool taken =
            std::any_of(m.files.begin(), m.files.end(), [&](const FileRec& r) { return r.stored == name; });
        if (!taken) return name;
    }
}

std::vector<std::string> internal_paths(std::span<const FileRec> files) {
    std::vector<std::string> paths;
    for (const FileRec& rec : files)
        if (!rec.external) paths.push_back(rec.path);
    return paths;
}

// A record read back from a manifest is outside input: its map-relative path must stay inside
// the map and its copy's name must be a plain file name.
std::optional<CoreError> unsafe_record(const FileRec& rec) {
    if (!rec.external) {
        const fs::path rel = utf8_path(rec.path);
        bool climbs = rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() ||
                      rec.path.find('\\') != std::string::npos;
        for (const fs::path& part : rel)
            if (part == "..") climbs = true;
        if (climbs || rec.path.empty()) return CoreError::msg(fmt::format(backup_texts.record_outside, rec.path));
    }
    if (rec.stored) {
        const std::string& name = *rec.stored;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\\') != std::string::npos)
            return CoreError::msg(fmt::format(backup_texts.copy_bad_name, rec.path));
    }
    return std::nullopt;
}

// Whether the file holds exactly `size` bytes, the same as `copy`: compared block by block, so a
// large density map is never read whole, and a size difference ends it before any reading.
bool same_bytes_as_copy(const fs::path& file, const fs::path& copy, std::uint64_t size) {
    std::ifstream now(file, std::ios::binary);
    std::ifstream then(copy, std::ios::binary);
    if (!now || !then) return false;
    std::error_code ec;
    const auto now_size = fs::file_size(file, ec);
    if (ec || now_size != size) return false;

    auto a = std::make_unique<char[]>(compare_block);
    auto c = std::make_unique<char[]>(compare_block);
    const auto fill = [](std::ifstream& in, char* buf) -> std::optional<std::size_t> {
        in.read(buf, static_cast<std::streamsize>(compare_block));
        if (in.bad()) return std::nullopt;
        return static_cast<std::size_t>(in.gcount());
    };
    for (;;) {
        const auto na = fill(now, a.get());
        const auto nc = fill(then, c.get());
        if (!na || !nc || *na != *nc) return false;
        if (*na == 0) return true;
        if (!std::equal(a.get(), a.get() + *na, c.get())) return false;
    }
}

// The CRC-32 of a whole file, read block by block; none when it cannot be read.
std::optional<std::uint32_t> file_crc32(const fs::path& path) {
    const FilePtr in(platform::open_file(path, false));
    if (!in) return std::nullopt;
    const auto buffer = std::make_unique<unsigned char[]>(compare_block);
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, compare_block, in.get());
        if (got > 0) crc = crc32_z(crc, buffer.get(), got);
        if (got < compare_block) break;
    }
    if (std::ferror(in.get())) return std::nullopt;
    return static_cast<std::uint32_t>(crc);
}

// Whether the file holds what the record saved: its size, and its CRC-32 where one was recorded.
bool holds_recorded_bytes(const fs::path& file, const FileRec& rec) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size != rec.size) return false;
    return !rec.crc32 || file_crc32(file) == rec.crc32;
}

// A target that already holds its saved bytes needs no writing: a change that failed before it
// touched a file (one that cannot be written, say) must not fail its rollback on that file. With a
// CRC-32 recorded the record alone tells, so a copy already moved back is no longer needed.
bool already_restored(const fs::path& target, const fs::path& copy, const FileRec& rec) {
    if (rec.crc32) return holds_recorded_bytes(target, rec);
    std::error_code ec;
    const auto size = fs::file_size(copy, ec);
    return !ec && same_bytes_as_copy(target, copy, size);
}

// Puts a saved copy back at `target`: moved when it may go (no room needed, nothing half written),
// else copied and checked.
Status put_copy_back(const fs::path& copy, const fs::path& target, const FileRec& rec, bool move_copy) {
    if (move_copy && !file_ops().rename(copy, target)) return {};
    if (std::error_code ec = file_ops().copy_file(copy, target)) return fail(io_error(target, ec));
    if (!holds_recorded_bytes(target, rec)) return fail_msg(fmt::format(backup_texts.restored_differs, rec.path));
    return {};
}

// Flushes a folder's new entries to disk; a change may not go on while they could still be lost.
Status sync_entries(const fs::path& folder) {
    if (std::error_code ec = file_ops().sync_folder(folder)) return fail(io_error(folder, ec));
    return {};
}

// The folder that holds a record's file now: its own, or, where the change removed that folder,
// the nearest one above it that is still there (whose entries changed with the removal). None for
// a record that names no file of the map.
std::optional<fs::path> holding_folder(const Backup& b, const FileRec& rec) {
    if (unsafe_record(rec)) return std::nullopt;
    const fs::path target = rec.external ? utf8_path(rec.path) : b.root / utf8_path(rec.path);
    fs::path folder = target.parent_path();
    while (!folder.empty() && !is_folder(folder) && folder != folder.parent_path()) folder = folder.parent_path();
    if (folder.empty() || !is_folder(folder)) return std::nullopt;
    return folder;
}

// Copies the file into the backup and records the copy's size (checked against the source by the
// file-operation table) and CRC-32; the copy itself is flushed by the table, its name in the
// folder by the caller, once for all the copies it makes.
Status save_copy(const fs::path& path, const fs::path& copy, FileRec& rec) {
    if (std::error_code ec = file_ops().copy_file(path, copy)) return fail(io_error(path, ec));
    std::error_code ec;
    rec.size = fs::file_size(copy, ec);
    if (ec) return fail(io_error(copy, ec));
    rec.crc32 = file_crc32(copy);
    if (!rec.crc32) return fail(io_error_errno(copy));
    return {};
}

Status record_before_restore(Backup* record_first, const fs::path& target) {
    if (!record_first) return {};
    return backup_file(*record_first, target);
}

// restore_backup_files, telling where it stopped.
Status restore_files(const fs::path& backup_dir, const fs::path& root, std::span<const FileRec> files,
                     std::size_t& failed_at, Backup* record_first, bool move_copies = false) {
    const FileOps& ops = file_ops();
    const fs::path norm_root = root.lexically_normal();
    for (failed_at = 0; failed_at < files.size(); ++failed_at) {
        const FileRec& rec = files[failed_at];
        if (auto bad = unsafe_record(rec)) return fail(std::move(*bad));
        const fs::path target = rec.external ? utf8_path(rec.path) : root / utf8_path(rec.path);

        if (!rec.stored) {
            if (!path_entry_exists(target) || is_folder(target)) continue;
            if (Status recorded = record_before_restore(record_first, target); !recorded) return recorded;
            if (std::error_code ec = ops.remove(target)) return fail(io_error(target, ec));
            if (rec.external) continue;
            // Remove the folders the file leaves empty, up to the map folder itself.
            for (fs::path folder = target.parent_path();; folder = folder.parent_path()) {
                const fs::path norm = folder.lexically_normal();
                std::vector<fs::path> rest;
                if (!split_under(norm_root, norm, &rest) || rest.empty()) break;
                if (!is_folder(folder) || ops.remove(folder)) break;
                if (folder == folder.parent_path()) break;
            }
            continue;
        }

        const fs::path copy = backup_dir / "files" / utf8_path(*rec.stored);
        if (already_restored(target, copy, rec)) continue;
        if (!holds_recorded_bytes(copy, rec)) return fail_msg(fmt::format(backup_texts.copy_damaged, rec.path));
        if (Status recorded = record_before_restore(record_first, target); !recorded) return recorded;
        const fs::path parent = target.parent_path();
        if (!parent.empty())
            if (std::error_code ec = ops.create_directories(parent)) return fail(io_error(parent, ec));
        if (Status back = put_copy_back(copy, target, rec, move_copies); !back) return back;
    }
    return {};
}

std::string join_paths(std::span<const FileRec> files) {
    std::string out;
    for (const FileRec& rec : files) {
        if (!out.empty()) out += ", ";
        out += rec.path;
    }
    return out;
}

// Puts back every record it can, going on past a failure so that as much as possible is as it
// was; answers the records left unrestored and the first failure.
struct Unrestored {
    std::vector<FileRec> left;
    std::optional<CoreError> first;
};

Unrestored restore_what_can_be(const Backup& b) {
    Unrestored out;
    for (const FileRec& rec : b.manifest.files) {
        std::size_t failed_at = 0;
        Status restored = restore_files(b.dir, b.root, std::span<const FileRec>(&rec, 1), failed_at, nullptr, true);
        if (restored) continue;
        if (!out.first) out.first = std::move(restored.error());
        out.left.push_back(rec);
    }
    return out;
}

// A zipped map's change never reached its zip when it is rolled back, so the zip holds every file
// of the map as it was: the working copy's files that could not be put back are left to a fresh
// extraction, once the stamp that would pass the copy for current is gone (when it cannot go, they
// stay recorded). Files outside the map stay recorded either way.
void leave_map_files_to_zip(const Backup& b, Unrestored& rolled) {
    const auto in_map = [](const FileRec& rec) { return !rec.external; };
    if (b.work_copy_stamp.empty() || std::none_of(rolled.left.begin(), rolled.left.end(), in_map)) return;
    if (file_ops().remove(b.work_copy_stamp)) return;
    job_note_restore_problem(fmt::format("{} {}", rolled.first->message(), backup_texts.left_to_zip));
    std::erase_if(rolled.left, in_map);
    if (rolled.left.empty()) rolled.first.reset();
}

// Rolls back. A backup with nothing left to put back is removed; otherwise it is kept with the
// records that were not restored alone (their copies stay), and the text says which files they
// are and where their copies are.
Status roll_back(Backup& b) {
    b.done = true;
    Unrestored rolled = restore_what_can_be(b);
    if (rolled.first) leave_map_files_to_zip(b, rolled);
    // What was put back reaches the disk before the backup that could put it back again goes.
    (void)sync_changed_folders(b);
    if (!rolled.first) {
        (void)file_ops().remove_all(b.dir);
        return release_change_mark(b.dir);
    }
    for (const FileRec& rec : b.manifest.files)
        if (rec.stored && std::find(rolled.left.begin(), rolled.left.end(), rec) == rolled.left.end())
            (void)file_ops().remove(b.dir / "files" / utf8_path(*rec.stored));
    b.manifest.files = std::move(rolled.left);
    b.manifest.bytes = 0;
    for (const FileRec& rec : b.manifest.files) b.manifest.bytes += rec.size;

    std::string text = fmt::format(backup_texts.not_put_back, rolled.first->message(), join_paths(b.manifest.files));
    if (Status kept = write_manifest(b); kept)
        text += fmt::format(backup_texts.kept_listed, path_display(b.dir));
    else
        text += fmt::format(backup_texts.kept_unlisted, path_display(b.dir), kept.error().message());
    // The kept backup is a normal change of the history now, to be reverted from there.
    (void)release_change_mark(b.dir);
    job_note_restore_problem(text);
    return fail_msg(std::move(text));
}

constexpr auto file_rec_fields = json_object_fields<FileRec>(
    "FileRec", json_required("path", &FileRec::path), json_required("external", &FileRec::external),
    json_required("existed", &FileRec::existed), json_required("size", &FileRec::size),
    json_optional("stored", &FileRec::stored), json_optional("crc32", &FileRec::crc32));

constexpr auto manifest_fields = json_object_fields<Manifest>(
    "Manifest", json_required("id", &Manifest::id), json_required("action", &Manifest::action),
    json_required("created", &Manifest::created), json_required("files", &Manifest::files),
    json_required("bytes", &Manifest::bytes), json_optional("blocked_by", &Manifest::blocked_by));

std::optional<Manifest> manifest_from_json(const Json& json) {
    Manifest m;
    if (!read_json_fields(json, m, manifest_fields)) return std::nullopt;
    return m;
}

struct FoundBackup {
    fs::path folder;
    Manifest manifest;
};

// The readable backups with the folders they were read from, newest first, blocked_by set.
// The backup of a change that has not finished (still running, or cut off, a revert's own among
// them) is no change of the history: it is left out. One being reverted stays a change until its
// revert is done.
std::vector<FoundBackup> find_backups(const fs::path& backups_dir) {
    std::vector<FoundBackup> found;
    std::error_code ec;
    fs::directory_iterator it(backups_dir, ec);
    if (ec) return found;
    const std::optional<ChangeMark> mark = read_change_mark(backups_dir);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (mark && !mark->finished && it->path().filename() == utf8_path(mark->backup_id)) continue;
        if (auto m = read_manifest(it->path())) found.push_back({it->path(), std::move(*m)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundBackup& a, const FoundBackup& b) { return a.manifest.id > b.manifest.id; });

    std::vector<std::unordered_set<std::string>> keys(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const FileRec& rec : found[i].manifest.files) keys[i].insert(ascii_lower(rec.path));
    for (std::size_t i = 0; i < found.size(); ++i) {
        Manifest& m = found[i].manifest;
        m.blocked_by.reset();
        for (std::size_t j = i; j-- > 0;) {
            const bool shares =
                std::any_of(keys[i].begin(), keys[i].end(), [&](const std::string& k) { return keys[j].contains(k); });
            if (!shares) continue;
            const Manifest& newer = found[j].manifest;
            m.blocked_by = fmt::format(backup_texts.blocked_by, newer.action, newer.created);
            break;
        }
    }
    return found;
}

}  // namespace

// ---- Backup ----

Backup::Backup(Backup&& other) noexcept
    : root(std::move(other.root)),
      dir(std::move(other.dir)),
      manifest(std::move(other.manifest)),
      done(other.done),
      work_copy_stamp(std::move(other.work_copy_stamp)),
      manifest_on_disk(std::move(other.manifest_on_disk)) {
    other.done = true;
}

Backup::~Backup() {
    if (done) return;
    // Nobody is left to hear of a failure: note it for the running job and on standard error.
    if (Status rolled = roll_back(*this); !rolled) platform::write_line(stderr, rolled.error().message());
}

Result<Backup> begin_backup(const fs::path& backups_dir, const fs::path& root, std::string_view action) {
    const std::string stamp = utc_now_stamp();
    std::string id = stamp;
    for (unsigned n = 2; path_entry_exists(backups_dir / utf8_path(id)); ++n) id = fmt::format("{}-{}", stamp, n);

    Backup b;
    b.root = root;
    b.dir = backups_dir / utf8_path(id);
    if (std::error_code ec = file_ops().create_directories(b.dir / "files")) {
        b.done = true;
        return fail(io_error(b.dir, ec));
    }
    b.manifest.id = id;
    b.manifest.action = std::string(action);
    b.manifest.created = stamp_to_display(id);
    return b;
}

BackupKey backup_key(const Backup& backup, const fs::path& path) { return key_of(backup.root, path); }

namespace {

// Adds the record of a file not recorded yet, with its copy when something is there.
Status add_record(Backup& b, const fs::path& path, bool& copied) {
    BackupKey key = backup_key(b, path);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    const bool existed = !ec && !fs::is_directory(st);

    FileRec rec{std::move(key.key), key.external, existed, 0, std::nullopt, std::nullopt};
    if (existed) {
        std::string name = free_copy_name(b.manifest);
        const fs::path copy = b.dir / "files" / utf8_path(name);
        if (Status saved = save_copy(path, copy, rec); !saved) {
            (void)file_ops().remove(copy);
            return saved;
        }
        rec.stored = std::move(name);
        b.manifest.bytes += rec.size;
        copied = true;
    }
    b.manifest.files.push_back(std::move(rec));
    return {};
}

}  // namespace

Status backup_file(Backup& b, const fs::path& path) { return backup_files(b, std::span(&path, 1)); }

Status backup_files(Backup& b, std::span<const fs::path> paths) {
    const bool first = b.manifest.files.empty();
    const std::size_t recorded = b.manifest.files.size();
    bool copied = false;
    for (const fs::path& path : paths) {
        if (find_rec(b.manifest, backup_key(b, path).key)) continue;
        if (Status added = add_record(b, path, copied); !added) return added;
    }
    if (b.manifest.files.size() == recorded) return {};
    // The copies and the manifest that names them are on disk before any of the files may change,
    // each folder flushed once for all of them; with the first record the backup's own folder (and
    // the change's mark beside it) is too.
    if (copied)
        if (Status synced = sync_entries(b.dir / "files"); !synced) return synced;
    if (Status written = write_manifest(b); !written) return written;
    if (Status synced = sync_entries(b.dir); !synced) return synced;
    if (first) return sync_entries(b.dir.parent_path());
    return {};
}

void note_new_file(Backup& b, const fs::path& path) {
    BackupKey key = backup_key(b, path);
    if (find_rec(b.manifest, key.key)) return;
    b.manifest.files.push_back({std::move(key.key), key.external, false, 0, std::nullopt, std::nullopt});
}

bool is_backed_up(const Backup& b, const fs::path& path) {
    return find_rec(b.manifest, backup_key(b, path).key) != nullptr;
}

bool unchanged_since_backup(const Backup& b, const fs::path& path) {
    const FileRec* rec = find_rec(b.manifest, backup_key(b, path).key);
    if (!rec) return false;
    if (!rec->stored) {
        std::error_code ec;
        (void)fs::status(path, ec);
        return static_cast<bool>(ec);
    }
    return same_bytes_as_copy(path, b.dir / "files" / utf8_path(*rec->stored), rec->size);
}

void forget_backup_file(Backup& b, const fs::path& path) {
    const BackupKey key = backup_key(b, path);
    auto it = std::find_if(b.manifest.files.begin(), b.manifest.files.end(),
                           [&](const FileRec& r) { return iequals_ascii(r.path, key.key); });
    if (it == b.manifest.files.end()) return;
    if (it->stored) {
        (void)file_ops().remove(b.dir / "files" / utf8_path(*it->stored));
        b.manifest.bytes -= std::min(b.manifest.bytes, it->size);
    }
    b.manifest.files.erase(it);
}

Result<Manifest> finish_backup(Backup&& b, bool manifest_written) {
    if (b.manifest.files.empty()) {
        (void)file_ops().remove_all(b.dir);
    } else if (!manifest_written) {
        // Until its manifest is whole, and on the disk, the backup stays open, so the caller can
        // still roll back. One on the disk as it stands was flushed with its folder when written.
        const bool rewritten = b.manifest_on_disk != manifest_text(b.manifest);
        if (Status written = write_changed_manifest(b); !written) return fail(std::move(written.error()));
        if (rewritten)
            if (Status synced = sync_entries(b.dir); !synced) return fail(std::move(synced.error()));
    }
    b.done = true;
    if (Status released = release_finished_change_mark(b.dir); !released) return fail(std::move(released.error()));
    return b.manifest;
}

Status discard_backup(Backup&& b) {
    b.done = true;
    const std::error_code removed = file_ops().remove_all(b.dir);
    // Its change is complete (a revert that took effect): no look-up may undo it.
    const Status released = release_finished_change_mark(b.dir);
    if (removed) return fail(io_error(b.dir, removed));
    return released;
}

Status sync_changed_folders(const Backup& b) {
    std::set<fs::path> folders;
    const fs::path root = b.root.lexically_normal();
    for (const FileRec& rec : b.manifest.files) {
        std::optional<fs::path> folder = holding_folder(b, rec);
        if (!folder) continue;
        if (rec.external) {
            folders.insert(std::move(*folder));
            continue;
        }
        // A folder the change created is an entry of the one above it: each folder up to the map's
        // own is flushed.
        for (fs::path up = std::move(*folder);; up = up.parent_path()) {
            std::vector<fs::path> rest;
            if (!split_under(root, up.lexically_normal(), &rest) || !folders.insert(up).second || rest.empty()) break;
        }
    }
    for (const fs::path& folder : folders)
        if (Status synced = sync_entries(folder); !synced) return synced;
    return {};
}

Status rollback_backup(Backup&& b) {
    if (b.done) return {};
    return roll_back(b);
}

CoreError with_rollback_problem(CoreError error, const Status& rollback) {
    if (rollback) return error;
    std::string text = error.message();
    text += text.ends_with('.') ? " " : ". ";
    text += rollback.error().message();
    return CoreError::msg(std::move(text));
}

CoreError rollback_with_error(Backup&& backup, CoreError error) {
    const Status rolled = rollback_backup(std::move(backup));
    return with_rollback_problem(std::move(error), rolled);
}

Status restore_backup_files(const fs::path& backup_dir, const fs::path& root, std::span<const FileRec> files,
                            Backup* record_first) {
    std::size_t failed_at = 0;
    return restore_files(backup_dir, root, files, failed_at, record_first);
}

Status decode_json(const Json& json, FileRec& rec) { return read_json_fields(json, rec, file_rec_fields); }

void to_json(Json& json, const FileRec& rec) { json = write_json_fields(rec, file_rec_fields); }

void to_json(Json& json, const Manifest& m) { json = write_json_fields(m, manifest_fields); }

std::string manifest_text(const Manifest& m) {
    Manifest written = m;
    written.blocked_by.reset();
    return Json(written).dump(2, ' ', false, Json::error_handler_t::replace);
}

Status write_manifest(Backup& b) {
    const fs::path path = b.dir / "manifest.json";
    std::string text = manifest_text(b.manifest);
    b.manifest_on_disk.clear();  // unknown until the write succeeds
    if (std::error_code ec = file_ops().write_file(path, text)) return fail(io_error(path, ec));
    b.manifest_on_disk = std::move(text);
    return {};
}

Status write_changed_manifest(Backup& b) {
    if (!b.manifest_on_disk.empty() && b.manifest_on_disk == manifest_text(b.manifest)) return {};
    return write_manifest(b);
}

std::optional<Manifest> read_manifest(const fs::path& backup_dir) {
    auto bytes = read_file(backup_dir / "manifest.json");
    if (!bytes) return std::nullopt;
    auto json = parse_json_strict(*bytes);
    if (!json) return std::nullopt;
    return manifest_from_json(*json);
}

// ---- the change history ----

std::vector<Manifest> list_backups(const fs::path& backups_dir) {
    std::vector<Manifest> list;
    for (FoundBackup& found : find_backups(backups_dir)) list.push_back(std::move(found.manifest));
    return list;
}

Result<RevertibleBackup> find_revertible_backup(const fs::path& backups_dir, std::string_view backup_id) {
    std::vector<FoundBackup> found = find_backups(backups_dir);
    auto it =
        std::find_if(found.begin(), found.end(), [&](const FoundBackup& f) { return f.manifest.id == backup_id; });
    if (it == found.end()) return fail_msg(std::string(backup_texts.gone));
    if (it->manifest.blocked_by) return fail_msg(*it->manifest.blocked_by);
    return RevertibleBackup{std::move(it->folder), std::move(it->manifest)};
}

Result<std::vector<std::string>> revert_backup(const fs::path& backups_dir, const fs::path& work_dir,
                                               std::string_view backup_id, const CommitFn& commit) {
    auto target = find_revertible_backup(backups_dir, backup_id);
    if (!target) return fail(std::move(target.error()));
    // The folder the manifest was read from, not one derived from the id it holds: a copied
    // or renamed backup folder must not make the revert delete some other folder.
    if (Status restored = restore_backup_files(target->folder, work_dir, target->manifest.files); !restored)
        return fail(std::move(restored.error()));
    std::vector<std::string> paths = internal_paths(target->manifest.files);
    // The backup goes only once the zip holds the restored files, so a failed commit can be
    // retried.
    if (commit)
        if (Status committed = commit(paths); !committed) return fail(std::move(committed.error()));
    if (std::error_code ec = file_ops().remove_all(target->folder)) return fail(io_error(target->folder, ec));
    return paths;
}

Status delete_backup(const fs::path& backups_dir, std::string_view backup_id) {
    if (backup_id.empty() || backup_id.find_first_of("\\/.") != std::string_view::npos)
        return fail_msg(std::string(backup_texts.invalid_id));
    const fs::path folder = backups_dir / utf8_path(backup_id);
    std::error_code ec;
    (void)fs::symlink_status(folder, ec);
    if (ec) return fail(io_error(folder, ec));
    if ((ec = file_ops().remove_all(folder))) return fail(io_error(folder, ec));
    return {};
}

}  // namespace vrn
