// The first open of a zipped map: the plan of what the zip holds, the limits that refuse a zip
// bomb before anything is written, and the threads that write the working copy.

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/archive/shared.hpp"
#include "core/store/library.hpp"
#include "platform/files.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

namespace {

// Bytes an extraction writes to one file before it starts their write-back, so that the flush
// before the stamp finds little left to write.
constexpr std::uint64_t kWritebackPiece = std::uint64_t{64} << 20;

// A file smaller than this waits for the one flush of the whole copy before the stamp, which
// writes thousands of small files in far fewer disk requests than a write-back started for each.
constexpr std::uint64_t kWritebackAtOnce = std::uint64_t{1} << 20;

// Room an extraction leaves free on the working copy's drive, for everything else that writes there.
constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{256} << 20;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// What an extraction writes, found before its first byte: a zip whose entries claim more than
// their compressed bytes plausibly hold, or more than the drive can take, is refused whole.
struct ExtractEntry {
    zip_uint64_t index = 0;
    std::string name;
    bool is_folder = false;
    std::uint64_t declared = 0;  // uncompressed size the zip claims
};

struct ExtractPlan {
    std::vector<ExtractEntry> entries;
    std::uint64_t total = 0;  // declared bytes of every file
};

Result<ExtractPlan> plan_extraction(zip_t* archive, const fs::path& zip) {
    ExtractPlan plan;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        auto name = entry_name(archive, index);
        if (!name) return fail(zip_error(zip, archive_error_text(archive)));
        // A name that leaves the working copy, or names the folder itself as a file, is skipped.
        const auto depth = relative_depth(*name);
        const bool is_folder = !name->empty() && is_path_separator(name->back());
        if (!depth || (*depth == 0 && !is_folder)) continue;
        zip_stat_t st;
        if (zip_stat_index(archive, index, 0, &st) < 0) return fail(zip_error(zip, archive_error_text(archive)));
        if (!is_folder) {
            const std::uint64_t limit = zip_entry_size_limit(st.comp_size);
            if (st.size > limit) {
                return fail_msg(fmt::format(archive_texts.entry_too_packed, path_display(zip), *name, st.size,
                                            st.comp_size, limit));
            }
            plan.total = plan.total > UINT64_MAX - st.size ? UINT64_MAX : plan.total + st.size;
        }
        plan.entries.push_back({index, std::move(*name), is_folder, st.size});
    }
    return plan;
}

// Entries that each pass can still add up to a bomb: the whole extraction must fit the zip's size
// too. Entries never unpack past what they declare, so the declared total bounds what is written.
Status check_total(const fs::path& zip, std::uint64_t total, const ZipTotalLimit& limit) {
    std::error_code ec;
    const std::uint64_t zip_size = fs::file_size(zip, ec);
    if (ec) return fail(io_error(zip, ec));
    const std::uint64_t allowed = zip_total_size_limit(zip_size, limit);
    if (total <= allowed) return {};
    return fail_msg(fmt::format(archive_texts.zip_too_packed, path_display(zip), total, zip_size, allowed, limit.ratio,
                                limit.floor, limit.cap));
}

// The working copy's drive must hold the whole extraction and still keep a margin free. When the
// free space cannot be read, the extraction goes ahead (a full disk then fails it cleanly).
Status check_room(const fs::path& zip, const fs::path& work_dir, std::uint64_t total) {
    std::uintmax_t available = 0;
    if (file_ops().free_space(work_dir, available)) return {};
    if (available >= kFreeSpaceMargin && total <= available - kFreeSpaceMargin) return {};
    return fail_msg(fmt::format(archive_texts.no_room, path_display(zip), total, path_display(work_dir), available,
                                kFreeSpaceMargin));
}

// Bytes the extraction has written of the declared total, told to the running job as they grow.
// A thread that finds another one telling goes on without waiting; what is told never goes back,
// as each telling reads the count under the lock.
struct ExtractTally {
    explicit ExtractTally(std::uint64_t declared) : total(declared) {}

    const std::uint64_t total;
    std::atomic<std::uint64_t> written{0};
    std::mutex telling;

    void add(std::uint64_t bytes, std::string_view name) {
        written += bytes;
        const std::unique_lock lock(telling, std::try_to_lock);
        if (lock) job_step(written.load(), total, name);
    }
    // The last count, once every thread has stopped: no skipped telling leaves the bar short.
    void finish() {
        const std::lock_guard lock(telling);
        job_step(written.load(), total, "");
    }
};

// The entry's file, made empty or created through the file-operation table.
Result<FilePtr> create_target(const fs::path& target) {
    FilePtr out;
    if (std::error_code ec = file_ops().open_for_writing(target, out)) return fail(io_error(target, ec));
    if (!out) return fail(io_error(target, std::string(archive_texts.cannot_create)));
    return out;
}

// Closes the entry's file, whose buffered bytes of a full disk fail here, and trusts no write
// until the file on disk holds every byte written.
Status finish_target(FilePtr out, const fs::path& target, std::uint64_t written) {
    if (written >= kWritebackAtOnce) {
        if (auto ec = platform::start_writeback(out.get())) return fail(io_error(target, ec));
    }
    errno = 0;
    if (std::fclose(out.release()) != 0) {
        return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string(archive_texts.write_failed)));
    }
    std::uintmax_t size = 0;
    if (auto ec = file_ops().file_size(target, size)) return fail(io_error(target, ec));
    if (size != written) return fail(io_error(target, make_error_code(FileOpFailure::incomplete_write)));
    return {};
}

// Streams one entry into a new file at `target`, never more than the size it declares.
Status extract_file(zip_t* archive, const ExtractEntry& entry, const fs::path& zip, const fs::path& target,
                    std::vector<char>& buffer, ExtractTally& tally) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, entry.index, 0));
    if (!in) return fail(zip_error(zip, archive_error_text(archive)));
    auto out = create_target(target);
    if (!out) return fail(std::move(out.error()));
    std::uint64_t written = 0;
    std::uint64_t unsent = 0;  // written since the last start of write-back
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(zip_error(zip, zip_text(zip_file_get_error(in.get()))));
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > entry.declared - written) {
            return fail_msg(fmt::format(archive_texts.entry_grows, path_display(zip), entry.name, entry.declared));
        }
        written += static_cast<std::uint64_t>(n);
        unsent += static_cast<std::uint64_t>(n);
        errno = 0;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out->get()) != static_cast<std::size_t>(n)) {
            return fail(errno != 0 ? io_error_errno(target)
                                   : io_error(target, std::string(archive_texts.write_failed)));
        }
        tally.add(static_cast<std::uint64_t>(n), entry.name);
        if (unsent >= kWritebackPiece) {
            if (auto ec = platform::start_writeback(out->get())) return fail(io_error(target, ec));
            unsent = 0;
        }
    }
    // libzip may end an entry early without an error; a short file must not pass for the entry.
    if (written != entry.declared) return fail(zip_error(zip, fmt::format(archive_texts.entry_short, entry.name)));
    return finish_target(std::move(*out), target, written);
}

// Every folder the extraction writes into, made first and once each, so the threads that write
// the files never race to make the same folder.
Status create_extraction_folders(const ExtractPlan& plan, const fs::path& work_dir) {
    std::unordered_set<std::string> made;
    for (const ExtractEntry& entry : plan.entries) {
        const fs::path target = work_dir / utf8_path(entry.name);
        const fs::path folder = entry.is_folder ? target : target.parent_path();
        const std::u8string key = folder.u8string();
        if (!made.emplace(key.begin(), key.end()).second) continue;
        if (auto ec = file_ops().create_directories(folder)) return fail(io_error(folder, ec));
    }
    return {};
}

// The files in batches that threads may write side by side: entries naming one file (the same
// name twice, or in two letter cases, which one file takes on a drive that ignores case) share a
// batch and are written in zip order, so the last one wins as it would in one pass. Largest
// batches first, so that no thread is left with a big layer at the end.
std::string extracted_file_key(std::string_view name) {
    const std::u8string normal = utf8_path(name).lexically_normal().generic_u8string();
    std::string key(normal.begin(), normal.end());
    std::replace(key.begin(), key.end(), '\\', '/');
    return to_lower_unicode(key);
}

std::vector<std::vector<std::size_t>> extraction_batches(const ExtractPlan& plan) {
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::uint64_t> sizes;
    std::unordered_map<std::string, std::size_t> by_file;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const ExtractEntry& entry = plan.entries[i];
        if (entry.is_folder) continue;
        const auto [at, fresh] = by_file.emplace(extracted_file_key(entry.name), batches.size());
        if (fresh) {
            batches.emplace_back();
            sizes.push_back(0);
        }
        batches[at->second].push_back(i);
        sizes[at->second] += entry.declared;
    }
    std::vector<std::size_t> order(batches.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    std::vector<std::vector<std::size_t>> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(std::move(batches[i]));
    return sorted;
}

// Threads that write the files of one extraction, each reading the zip through a handle of its
// own (a libzip archive reads one entry at a time). The first failure stops every thread.
constexpr unsigned kExtractThreads = 4;

struct ExtractionRun {
    const ExtractPlan& plan;
    const std::vector<std::vector<std::size_t>>& batches;
    const fs::path& zip;
    const fs::path& work_dir;

    ExtractionRun(const ExtractPlan& p, const std::vector<std::vector<std::size_t>>& b, const fs::path& z,
                  const fs::path& w)
        : plan(p), batches(b), zip(z), work_dir(w), tally(p.total) {}

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex failure_mutex;
    std::optional<CoreError> failure;
    ExtractTally tally;

    void stop(CoreError error) {
        const std::lock_guard guard(failure_mutex);
        if (!failure) failure = std::move(error);
        stopped = true;
    }
};

void extract_batches(ExtractionRun& run, zip_t* archive) {
    std::vector<char> buffer(kBlock);
    while (!run.stopped) {
        const std::size_t b = run.next++;
        if (b >= run.batches.size()) return;
        for (std::size_t i : run.batches[b]) {
            const ExtractEntry& entry = run.plan.entries[i];
            const fs::path target = run.work_dir / utf8_path(entry.name);
            if (auto st = extract_file(archive, entry, run.zip, target, buffer, run.tally); !st)
                return run.stop(std::move(st.error()));
        }
    }
}

// Runs the extraction on the calling thread and up to kExtractThreads - 1 helpers; a helper whose
// handle or thread cannot be had leaves its share to the others.
Status extract_files(const ExtractPlan& plan, zip_t* archive, const fs::path& zip, const fs::path& work_dir) {
    const auto batches = extraction_batches(plan);
    ExtractionRun run(plan, batches, zip, work_dir);
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers =
        std::min<std::size_t>({kExtractThreads, hw, batches.size()}) - (batches.empty() ? 0 : 1);
    std::vector<ZipArchive> handles;
    for (std::size_t h = 0; h < helpers; ++h) {
        auto opened = open_zip(zip);
        if (!opened || opened->entry_count() != static_cast<std::size_t>(zip_get_num_entries(archive, 0))) break;
        handles.push_back(std::move(*opened));
    }
    std::vector<std::jthread> threads;
    for (ZipArchive& handle : handles) {
        try {
            threads.emplace_back([&run, &handle] { extract_batches(run, handle.handle()); });
        } catch (const std::system_error&) {
            break;
        }
    }
    extract_batches(run, archive);
    for (std::jthread& t : threads) t.join();
    if (run.failure) return fail(std::move(*run.failure));
    run.tally.finish();
    return {};
}

// A file entry whose name is also the folder of another entry ("maps/out" beside "maps/out/a.xml")
// cannot be extracted as both: refused before anything is written.
Status check_files_are_no_folders(const ExtractPlan& plan, const fs::path& zip) {
    std::unordered_set<std::string> folders;
    for (const ExtractEntry& entry : plan.entries) {
        std::string key = extracted_file_key(entry.name);
        if (entry.is_folder) key = std::string(key.substr(0, key.find_last_not_of('/') + 1));
        for (auto slash = key.rfind('/'); slash != std::string::npos && slash > 0; slash = key.rfind('/', slash - 1)) {
            if (!folders.emplace(key.substr(0, slash)).second) break;
        }
        if (entry.is_folder) folders.insert(key);
    }
    for (const ExtractEntry& entry : plan.entries) {
        if (!entry.is_folder && folders.contains(extracted_file_key(entry.name)))
            return fail_msg(fmt::format(archive_texts.file_and_folder, path_display(zip.filename()), entry.name));
    }
    return {};
}

Status extract_all(const fs::path& zip, const fs::path& work_dir, const ZipTotalLimit& limit) {
    auto opened = open_zip(zip);
    if (!opened) return fail(opened.error());
    // A zip holding one file twice is refused as the library refuses it, before anything is
    // written: the copy would keep whichever entry came last.
    if (auto unique = check_zip_names_unique(*opened); !unique) return unique;
    zip_t* archive = opened->handle();
    auto plan = plan_extraction(archive, zip);
    if (!plan) return fail(plan.error());
    if (auto st = check_files_are_no_folders(*plan, zip); !st) return st;
    if (auto st = check_total(zip, plan->total, limit); !st) return st;
    if (auto st = check_room(zip, work_dir, plan->total); !st) return st;
    if (auto st = create_extraction_folders(*plan, work_dir); !st) return st;
    return extract_files(*plan, archive, zip, work_dir);
}

}  // namespace

}  // namespace vrn::archive_parts

namespace vrn {

Status ensure_working_copy(const WorkLock&, const fs::path& zip, const fs::path& work_dir, const ZipTotalLimit& limit) {
    using namespace archive_parts;
    auto stamp = zip_stamp(zip);
    if (!stamp) return fail(stamp.error());
    if (working_copy_is_current(work_dir, *stamp)) return {};

    const fs::path stamp_file = path_with_suffix(work_dir, stamp_suffix);
    // The old stamp goes first: a rebuild that stops part way must never leave a folder that a
    // still-matching stamp would pass as current.
    if (auto ec = file_ops().remove(stamp_file)) return fail(io_error(stamp_file, ec));
    if (auto ec = file_ops().remove_all(work_dir)) return fail(io_error(work_dir, ec));
    (void)file_ops().remove(path_with_suffix(work_dir, legacy_stamp_suffix));
    if (auto ec = file_ops().create_directories(work_dir)) return fail(io_error(work_dir, ec));

    // The first open of a big zip takes a while: the page shows how far it is.
    const ScopedJobIfIdle job(fmt::format(archive_texts.extract_job, path_display(zip.filename())));
    Status done = extract_all(zip, work_dir, limit);
    // The stamp vouches for the files: they reach the disk before it does, so that a power loss
    // never leaves a stamp over files that were still in the system's cache.
    if (done) {
        if (auto ec = file_ops().sync_tree(work_dir)) done = fail(io_error(work_dir, ec));
    }
    if (done) {
        if (auto ec = file_ops().write_file(stamp_file, *stamp)) done = fail(io_error(stamp_file, ec));
    }
    // A partial copy (a full disk, a damaged entry) is not kept: the next command starts afresh.
    if (!done) (void)file_ops().remove_all(work_dir);
    return done;
}

void discard_working_copy(const WorkLock&, const fs::path& work_dir) {
    if (file_ops().remove(path_with_suffix(work_dir, stamp_suffix))) return;
    (void)file_ops().remove(path_with_suffix(work_dir, legacy_stamp_suffix));
    (void)file_ops().remove_all(work_dir);
}

}  // namespace vrn
