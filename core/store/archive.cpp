#include "core/store/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive_deflate.hpp"
#include "core/store/library.hpp"
#include "platform/files.hpp"
#include "platform/inuse.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user; a stale working copy is `stale_working_copy_text`.
constexpr struct {
    std::string_view zip_failed = "{}: {}";
    std::string_view extract_job = "Extracting {}";
    std::string_view commit_job = "Writing {}";
    std::string_view writing_zip = "Writing the map's zip";
    std::string_view checking_zip = "Checking the map's zip";
    std::string_view cannot_create = "cannot create the file";
    std::string_view write_failed = "write failed";
    std::string_view outside_map = "{} is not a path inside the map; {} was left untouched.";
    std::string_view entry_too_packed =
        "{}: the entry {} declares {} bytes unpacked from {} compressed bytes, more than the {} bytes allowed for "
        "it (100 times its compressed size, at least 1 GiB). Nothing was extracted, as such an entry is taken for a "
        "zip bomb; repack the zip if the file is genuine, then open the map again.";
    std::string_view entry_grows =
        "{}: the entry {} unpacks to more than the {} bytes it declares. Extraction stopped and nothing extracted "
        "was kept, as such an entry is taken for a zip bomb; repack the zip, then open the map again.";
    std::string_view zip_too_packed =
        "{} unpacks to {} bytes from {} bytes of zip, more than the {} bytes allowed for it ({} times the zip's "
        "size, at least {} and at most {} bytes). Nothing was extracted, as such a zip is taken for a zip bomb; "
        "repack the zip if its files are genuine, then open the map again.";
    std::string_view entry_short = "the entry {} ended before the size it declares";
    std::string_view no_room =
        "{} unpacks to {} bytes, but the drive of {} has {} bytes free and {} of them are kept free. Nothing was "
        "extracted; make room on that drive, then open the map again.";
    std::string_view not_verified = "The rebuilt zip failed verification; {} was left untouched.";
    // The change itself is rolled back in the working copy, so the kept zip holds a change without a
    // backup: it is never offered as something to put in place by hand, and goes with the rollback.
    std::string_view not_replaced_kept =
        "The map's zip {} was not changed: {}. Make room on the zip's drive or make its folder writable, then run "
        "the change again.";
    std::string_view zip_in_use =
        "The map's zip {} was not changed: it is open in another program (the game?): close it and try again.";
    std::string_view not_replaced_lost =
        "The map's zip {} was not changed: {}. No copy of the update could be kept either ({}). Make room on the "
        "zip's drive or make its folder writable, then run the change again.";
    std::string_view kept_not_verified = "the copy built at {} failed verification";
    std::string_view same_name_twice =
        "{} holds two entries named {}. It was not changed, as writing it back would keep only one of them; repack "
        "the zip so that every file is in it once, then run the change again.";
    std::string_view same_name_in_two_cases =
        "{} holds the entries {} and {}, whose names differ only in letter case or separators. It was not changed, as writing it "
        "back would keep only one of them; repack the zip so that every file is in it once, then run the change "
        "again.";
} archive_texts;

constexpr std::size_t kBlock = std::size_t{1} << 20;  // streaming block, both directions

// Bytes an extraction writes to one file before it starts their write-back, so that the flush
// before the stamp finds little left to write.
constexpr std::uint64_t kWritebackPiece = std::uint64_t{64} << 20;
// A file smaller than this waits for the one flush of the whole copy before the stamp, which
// writes thousands of small files in far fewer disk requests than a write-back started for each.
constexpr std::uint64_t kWritebackAtOnce = std::uint64_t{1} << 20;

// Room an extraction leaves free on the working copy's drive, for everything else that writes there.
constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{256} << 20;

// Settings of every entry a commit writes from the working copy.
constexpr int kDeflateLevel = 6;
constexpr zip_uint32_t kUnixFileMode = 0100644;  // regular file, rw-r--r--

std::string zip_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : std::string(unknown_zip_error_text);
}

std::string archive_error_text(zip_t* archive) { return zip_text(zip_get_error(archive)); }

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct ZipDiscard {
    void operator()(zip_t* archive) const {
        if (archive != nullptr) zip_discard(archive);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

// How far below the top a "/"- or "\"-separated relative name ends: none when it is absolute,
// names a drive, holds NUL or climbs above the top at any point.
std::optional<int> relative_depth(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && is_path_separator(name.front())) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return std::nullopt;
    }
    int depth = 0;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t end = pos;
        while (end < name.size() && !is_path_separator(name[end])) ++end;
        const std::string_view part = name.substr(pos, end - pos);
        if (part == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        pos = end + 1;
    }
    return depth;
}

// The entry's name as UTF-8 (libzip's guess: marked UTF-8, else CP437 unless valid UTF-8).
std::optional<std::string> entry_name(zip_t* archive, zip_uint64_t index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (raw == nullptr) return std::nullopt;
    const std::string_view name(raw);
    return is_valid_utf8(name) ? std::string(name) : utf8_lossy(name);
}

bool working_copy_is_current(const fs::path& work_dir, std::string_view stamp) {
    const auto text = read_file(path_with_suffix(work_dir, stamp_suffix));
    if (!text || *text != stamp) return false;
    std::error_code ec;
    return fs::is_directory(work_dir, ec);
}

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

// Streams one entry into a new file at `target`, never more than the size it declares.
Status extract_file(zip_t* archive, const ExtractEntry& entry, const fs::path& zip, const fs::path& target,
                    std::vector<char>& buffer, ExtractTally& tally) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, entry.index, 0));
    if (!in) return fail(zip_error(zip, archive_error_text(archive)));
    errno = 0;
    FilePtr out(platform::open_file(target, true));
    if (!out)
        return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string(archive_texts.cannot_create)));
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
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n)) {
            return fail(errno != 0 ? io_error_errno(target)
                                   : io_error(target, std::string(archive_texts.write_failed)));
        }
        tally.add(static_cast<std::uint64_t>(n), entry.name);
        if (unsent >= kWritebackPiece) {
            if (auto ec = platform::start_writeback(out.get())) return fail(io_error(target, ec));
            unsent = 0;
        }
    }
    // libzip may end an entry early without an error; a short file must not pass for the entry.
    if (written != entry.declared) return fail(zip_error(zip, fmt::format(archive_texts.entry_short, entry.name)));
    if (written >= kWritebackAtOnce) {
        if (auto ec = platform::start_writeback(out.get())) return fail(io_error(target, ec));
    }
    errno = 0;
    // Buffered bytes of a full disk fail here.
    if (std::fclose(out.release()) != 0) {
        return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string(archive_texts.write_failed)));
    }
    return {};
}

// Every folder the extraction writes into, made first and once each, so the threads that write
// the files never race to make the same folder.
Status create_extraction_folders(const ExtractPlan& plan, const fs::path& work_dir) {
    std::unordered_set<std::string> made;
    for (const ExtractEntry& entry : plan.entries) {
        const fs::path target = work_dir / library_path(entry.name);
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
    const std::u8string normal = library_path(name).lexically_normal().generic_u8string();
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
            const fs::path target = run.work_dir / library_path(entry.name);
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

Status extract_all(const fs::path& zip, const fs::path& work_dir, const ZipTotalLimit& limit) {
    auto opened = open_zip(zip);
    if (!opened) return fail(opened.error());
    // A zip holding one file twice is refused as the library refuses it, before anything is
    // written: the copy would keep whichever entry came last.
    if (auto unique = check_zip_names_unique(*opened); !unique) return unique;
    zip_t* archive = opened->handle();
    auto plan = plan_extraction(archive, zip);
    if (!plan) return fail(plan.error());
    if (auto st = check_total(zip, plan->total, limit); !st) return st;
    if (auto st = check_room(zip, work_dir, plan->total); !st) return st;
    if (auto st = create_extraction_folders(*plan, work_dir); !st) return st;
    return extract_files(*plan, archive, zip, work_dir);
}

// ---- commit ----

// The map's zip opened for the commit, read through a large buffer: the raw copy reads the
// whole file in small pieces. The check opens the rebuilt zip the same way, through this
// program's own file opening, which shares the file with the writer still flushing it.
struct CopySource {
    std::unique_ptr<char[]> buffer;  // the file's stdio buffer: outlives the archive
    ZipPtr archive;
};

Result<CopySource> open_zip_for_copy(const fs::path& zip, int flags = ZIP_RDONLY) {
    CopySource opened{std::make_unique<char[]>(kBlock), nullptr};
    auto regular = open_regular_file(zip);
    if (!regular) return fail(std::move(regular.error()));
    std::FILE* file = regular->file.release();
    std::setvbuf(file, opened.buffer.get(), _IOFBF, kBlock);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (source == nullptr) {
        std::fclose(file);
        CoreError e = zip_error(zip, zip_text(&error));
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        CoreError e = zip_error(zip, zip_text(&error));
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_error_fini(&error);
    opened.archive.reset(archive);
    return opened;
}

// How far a commit is, told to the running job in bytes: those of the map's zip copied for the
// entries left as they are, those of the changed files as libzip takes them, then the central
// records the check reads back. Told from the committing thread alone, once a MiB more is done.
constexpr std::uint64_t kTellEvery = std::uint64_t{1} << 20;

struct CommitTally {
    std::uint64_t copy_total = 0;
    std::uint64_t write_total = 0;
    std::uint64_t check_total = 0;
    std::uint64_t copied = 0;
    std::uint64_t taken = 0;
    std::uint64_t told = 0;

    std::uint64_t total() const { return copy_total + write_total + check_total; }
    void begin(std::uint64_t copy, std::uint64_t write, std::uint64_t check) {
        *this = CommitTally{copy, write, check};
        job_step(0, total(), archive_texts.writing_zip);
    }
    void copy(std::uint64_t bytes) {
        copied = std::min(copy_total, copied + bytes);
        tell_writing();
    }
    void take(std::uint64_t bytes) {
        taken = std::min(write_total, taken + bytes);
        tell_writing();
    }
    void tell_writing() {
        if (copied + taken - told < kTellEvery) return;
        told = copied + taken;
        job_step(told, total(), archive_texts.writing_zip);
    }
    // Everything is written: what is left is the check.
    void checking() {
        copied = copy_total;
        taken = write_total;
        told = copied + taken;
        job_step(told, total(), archive_texts.checking_zip);
    }
};

// The temporary zip as libzip's output, written straight into the file through a large buffer
// (libzip's own file output writes a second temporary file in 4 KiB pieces and renames it).
// After a raw copy, libzip writes its zip from `base` on, seeing that as the file's start, and
// leaves the file open for the central directory that joins both.
struct ZipOutput {
    fs::path path;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBlock);  // outlives `file`
    FilePtr file;
    std::uint64_t base = 0;
    bool after_raw_copy = false;
    CommitTally* tally = nullptr;  // told what libzip copies when it copies the whole zip
    zip_error_t error{};
    std::optional<CoreError> failure;  // the system's error of a failed write

    explicit ZipOutput(fs::path p) : path(std::move(p)) { zip_error_init(&error); }
    ~ZipOutput() { zip_error_fini(&error); }
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    zip_int64_t io_failed(int zip_code) {
        const int sys = errno;
        if (!failure)
            failure = sys != 0 ? io_error_errno(path) : io_error(path, std::string(archive_texts.write_failed));
        zip_error_set(&error, zip_code, sys);
        return -1;
    }
};

zip_int64_t zip_output_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* out = static_cast<ZipOutput*>(userdata);
    switch (cmd) {
        // Reading: the output starts empty.
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_READ: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_TELL: return 0;
        case ZIP_SOURCE_SEEK: return 0;
        // Writing.
        case ZIP_SOURCE_BEGIN_WRITE: {
            errno = 0;
            if (out->file) {
                if (platform::seek_file(out->file.get(), static_cast<std::int64_t>(out->base), SEEK_SET) != 0) {
                    return out->io_failed(ZIP_ER_SEEK);
                }
                return 0;
            }
            out->file.reset(platform::open_file(out->path, true));
            if (!out->file) return out->io_failed(ZIP_ER_OPEN);
            std::setvbuf(out->file.get(), out->buffer.get(), _IOFBF, kBlock);
            return 0;
        }
        case ZIP_SOURCE_WRITE: {
            errno = 0;
            if (std::fwrite(data, 1, len, out->file.get()) != len) return out->io_failed(ZIP_ER_WRITE);
            if (out->tally != nullptr && !out->after_raw_copy) out->tally->copy(len);
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &out->error);
            if (args == nullptr) return -1;
            errno = 0;
            const std::int64_t shift = args->whence == SEEK_SET ? static_cast<std::int64_t>(out->base) : 0;
            if (platform::seek_file(out->file.get(), args->offset + shift, args->whence) != 0) {
                return out->io_failed(ZIP_ER_SEEK);
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const std::int64_t at = platform::tell_file(out->file.get());
            if (at < 0) return out->io_failed(ZIP_ER_TELL);
            return static_cast<zip_int64_t>(at) - static_cast<zip_int64_t>(out->base);
        }
        case ZIP_SOURCE_COMMIT_WRITE: {
            errno = 0;
            if (out->after_raw_copy) return std::fflush(out->file.get()) == 0 ? 0 : out->io_failed(ZIP_ER_WRITE);
            // On the disk before anything renames it into place; buffered bytes of a full disk fail here.
            if (platform::flush_to_disk(out->file.get())) return out->io_failed(ZIP_ER_WRITE);
            if (std::fclose(out->file.release()) != 0) return out->io_failed(ZIP_ER_WRITE);
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            if (!out->after_raw_copy) out->file.reset();
            return 0;
        case ZIP_SOURCE_REMOVE:
            if (out->after_raw_copy) return 0;
            out->file.reset();
            (void)file_ops().remove(out->path);
            return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&out->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                                  ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                                  ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
        default: zip_error_set(&out->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// ---- raw copy of unchanged entries ----
//
// Unchanged entries are copied as the byte ranges they fill in the map's zip (local header with
// its extra fields, data, data descriptor), in runs as long as they lie side by side, by the
// system's own file copy: their bytes never pass through this program and no CRC is computed,
// where libzip would copy entry by entry and compute the CRC of every stored byte. Their central
// records are copied too, only the local header's offset changed. libzip then writes the changed
// files after them, and one central directory joins both. A zip whose records this reader does
// not follow (data before the zip, overlapping entries, split archives) goes through libzip whole.

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kNo32 = 0xFFFFFFFF;  // "see the ZIP64 extra field"
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint64_t kCentralHeaderSize = 46;
constexpr std::uint16_t kZip64Version = 45;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;  // Info-ZIP's UTF-8 name, which libzip reads over the name

std::uint64_t get_le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::uint64_t get_le(std::string_view s, std::size_t at, int bytes) {
    return get_le(reinterpret_cast<const unsigned char*>(s.data()) + at, bytes);
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void set_le(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (platform::seek_file(file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, file) == size;
}

// What an entry of the rebuilt zip must declare: a copied entry what it declared in the map's
// zip, a written one the sums of the deflated bytes libzip took.
struct DeclaredEntry {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;
    bool operator==(const DeclaredEntry&) const = default;
};

// One record of a central directory, seen in the directory's own buffer.
struct CentralRecord {
    std::string_view bytes;  // the whole record as it lies in the zip
    std::string_view name;   // raw bytes
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header = 0;  // from the start of the file
};

// The records lie in one buffer, read in one piece, which the records' views point into: moving
// the directory keeps them, copying it would not.
struct CentralDirectory {
    std::vector<char> bytes;
    std::vector<CentralRecord> records;
    std::uint64_t offset = 0;  // of the first record, from the start of the file

    CentralDirectory() = default;
    CentralDirectory(CentralDirectory&&) = default;
    CentralDirectory& operator=(CentralDirectory&&) = default;
    CentralDirectory(const CentralDirectory&) = delete;
    CentralDirectory& operator=(const CentralDirectory&) = delete;
};

// The values a record keeps in its ZIP64 extra field, in their order there: sizes and offset as
// eight bytes, the disk as four, each only when its own field is all ones.
struct Zip64Values {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header = 0;
    std::uint64_t disk = 0;
};

// Calls `visit(id, from, end)` for every extra field of the record, in order, until it returns
// false; a field running past the extra fields' end is cut there (`cut_last`) or ends the walk.
template <class Visit>
void for_each_extra(std::string_view rec, bool cut_last, Visit visit) {
    const std::size_t name_end = kCentralHeaderSize + get_le(rec, 28, 2);
    const std::size_t extra_end = name_end + get_le(rec, 30, 2);
    for (std::size_t x = name_end; x + 4 <= extra_end;) {
        std::size_t end = x + 4 + get_le(rec, x + 2, 2);
        if (end > extra_end) {
            if (!cut_last) return;
            end = extra_end;
        }
        if (!visit(static_cast<std::uint16_t>(get_le(rec, x, 2)), x, end)) return;
        x = end;
    }
}

std::optional<Zip64Values> central_values(std::string_view rec) {
    Zip64Values v{get_le(rec, 24, 4), get_le(rec, 20, 4), get_le(rec, 42, 4), get_le(rec, 34, 2)};
    const bool wide[4] = {v.size == kNo32, v.compressed_size == kNo32, v.local_header == kNo32, v.disk == 0xFFFF};
    if (!wide[0] && !wide[1] && !wide[2] && !wide[3]) return v;
    bool complete = false;
    for_each_extra(rec, false, [&](std::uint16_t id, std::size_t x, std::size_t end) {
        if (id != kZip64Field) return true;
        std::size_t f = x + 4;
        std::uint64_t* fields[4] = {&v.size, &v.compressed_size, &v.local_header, &v.disk};
        for (int i = 0; i < 4; ++i) {
            if (!wide[i]) continue;
            const int width = i == 3 ? 4 : 8;
            if (f + static_cast<std::size_t>(width) > end) return false;
            *fields[i] = get_le(rec, f, width);
            f += static_cast<std::size_t>(width);
        }
        complete = true;
        return false;
    });
    if (!complete) return std::nullopt;
    return v;
}

// Where the end records say the central directory lies, read from the file's tail.
struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // from `base`
    std::uint64_t end = 0;     // where the records must end: the first end record
};

std::optional<DirectoryPlace> find_directory(std::FILE* file, std::uint64_t base, std::uint64_t file_size) {
    constexpr std::uint64_t kEocd = 22;
    if (file_size < base + kEocd) return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size - base, kEocd + 0xFFFF + 20);
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(file, file_size - tail_size, tail.data(), tail.size())) return std::nullopt;
    std::optional<std::uint64_t> at;  // of the end record, within `tail`
    for (std::uint64_t i = tail_size - kEocd + 1; i-- > 0;) {
        if (get_le(&tail[i], 4) == kEndSignature && i + kEocd + get_le(&tail[i + 20], 2) == tail_size) {
            at = i;
            break;
        }
    }
    if (!at) return std::nullopt;
    const unsigned char* eocd = &tail[*at];
    if (get_le(eocd + 4, 2) != 0 || get_le(eocd + 6, 2) != 0) return std::nullopt;  // split archive
    DirectoryPlace place{get_le(eocd + 10, 2), get_le(eocd + 12, 4), get_le(eocd + 16, 4), file_size - tail_size + *at};
    if (place.count == 0xFFFF || place.size == kNo32 || place.offset == kNo32) {
        if (*at < 20 || get_le(&tail[*at - 20], 4) != kZip64LocatorSignature) return std::nullopt;
        const std::uint64_t z64_offset = base + get_le(&tail[*at - 20 + 8], 8);
        unsigned char z64[56];
        if (z64_offset + sizeof z64 > file_size || !read_at(file, z64_offset, z64, sizeof z64) ||
            get_le(z64, 4) != kZip64EndSignature) {
            return std::nullopt;
        }
        place = {get_le(z64 + 32, 8), get_le(z64 + 40, 8), get_le(z64 + 48, 8), z64_offset};
    }
    return place;
}

// The records of the directory's buffer, each checked to lie whole in it and to name a local
// header within the zip.
bool split_records(CentralDirectory& dir, std::uint64_t count, std::uint64_t base, std::uint64_t file_size) {
    const std::string_view cd(dir.bytes.data(), dir.bytes.size());
    dir.records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, cd.size() / kCentralHeaderSize)));
    std::size_t pos = 0;
    for (std::uint64_t n = 0; n < count; ++n) {
        if (pos + kCentralHeaderSize > cd.size() || get_le(cd, pos, 4) != kCentralSignature) return false;
        const std::size_t name_len = get_le(cd, pos + 28, 2);
        const std::size_t size = kCentralHeaderSize + name_len + get_le(cd, pos + 30, 2) + get_le(cd, pos + 32, 2);
        if (pos + size > cd.size()) return false;
        CentralRecord r;
        r.bytes = cd.substr(pos, size);
        r.name = cd.substr(pos + kCentralHeaderSize, name_len);
        const auto values = central_values(r.bytes);
        if (!values || values->disk != 0 || values->local_header > file_size - base) return false;
        r.compressed_size = values->compressed_size;
        r.local_header = base + values->local_header;
        dir.records.push_back(r);
        pos += size;
    }
    return true;
}

// The central directory of the zip that starts at `base` in the file and ends at its end; none
// when it has a form this reader does not follow.
std::optional<CentralDirectory> read_central_directory(std::FILE* file, std::uint64_t base, std::uint64_t file_size) {
    const auto place = find_directory(file, base, file_size);
    if (!place) return std::nullopt;
    CentralDirectory dir;
    dir.offset = base + place->offset;
    if (dir.offset > place->end || place->end - dir.offset != place->size || place->size > (std::uint64_t{1} << 30))
        return std::nullopt;
    dir.bytes.resize(place->size);
    if (!read_at(file, dir.offset, reinterpret_cast<unsigned char*>(dir.bytes.data()), dir.bytes.size()))
        return std::nullopt;
    if (!split_records(dir, place->count, base, file_size)) return std::nullopt;
    return dir;
}

// The record's ZIP64 extra field when its local header lies at `offset`, after the wide values it
// keeps, then its other extra fields as they were: what a record whose offset does not fit its own
// field carries.
std::string wide_extra_fields(std::string_view rec, const Zip64Values& values, std::uint64_t offset) {
    std::string field;
    if (get_le(rec, 24, 4) == kNo32) put_le(field, values.size, 8);
    if (get_le(rec, 20, 4) == kNo32) put_le(field, values.compressed_size, 8);
    put_le(field, offset, 8);
    if (get_le(rec, 34, 2) == 0xFFFF) put_le(field, values.disk, 4);
    std::string extra;
    put_le(extra, kZip64Field, 2);
    put_le(extra, field.size(), 2);
    extra += field;
    for_each_extra(rec, true, [&](std::uint16_t id, std::size_t x, std::size_t end) {
        if (id != kZip64Field) extra.append(rec, x, end - x);
        return true;
    });
    return extra;
}

// Whether the record can take a local header offset of any size: its extra fields, the ZIP64
// field then among them, still fit their length field.
bool takes_any_offset(std::string_view rec) {
    if (!central_values(rec)) return false;
    std::size_t size = 4 + 8 + (get_le(rec, 24, 4) == kNo32 ? 8 : 0) + (get_le(rec, 20, 4) == kNo32 ? 8 : 0) +
                       (get_le(rec, 34, 2) == 0xFFFF ? 4 : 0);
    for_each_extra(rec, true, [&](std::uint16_t id, std::size_t x, std::size_t end) {
        if (id != kZip64Field) size += end - x;
        return true;
    });
    return size <= 0xFFFF;
}

// Appends the record with its local header at `offset`: in its own field when the offset fits and
// the record keeps it there, else in the ZIP64 extra field, which keeps the record's other values
// and goes before its other extra fields. False, with nothing appended, when the extra fields
// would outgrow their length field.
bool append_moved_record(std::string& out, std::string_view rec, std::uint64_t offset) {
    const std::size_t at = out.size();
    if (get_le(rec, 42, 4) != kNo32 && offset < kNo32) {
        out.append(rec);
        set_le(out, at + 42, offset, 4);
        return true;
    }
    const auto values = central_values(rec);
    if (!values) return false;
    const std::string extra = wide_extra_fields(rec, *values, offset);
    if (extra.size() > 0xFFFF) return false;
    const std::size_t name_end = kCentralHeaderSize + get_le(rec, 28, 2);
    const std::size_t extra_end = name_end + get_le(rec, 30, 2);
    out.append(rec.substr(0, name_end));
    out += extra;
    out.append(rec.substr(extra_end));
    set_le(out, at + 30, extra.size(), 2);
    set_le(out, at + 42, kNo32, 4);
    if (get_le(out, at + 6, 2) < kZip64Version) set_le(out, at + 6, kZip64Version, 2);
    return true;
}

// The map's zip as the raw copy reads it: every entry's record and the bytes it fills, from its
// local header up to the next entry or the central directory.
struct RawSource {
    FilePtr file;
    std::uint64_t file_size = 0;
    CentralDirectory dir;
    std::vector<std::uint64_t> spans;  // per record
};

// What an entry declares in its record.
std::optional<DeclaredEntry> declared_by(std::string_view rec) {
    const auto values = central_values(rec);
    if (!values) return std::nullopt;
    return DeclaredEntry{static_cast<std::uint32_t>(get_le(rec, 16, 4)), values->size, values->compressed_size,
                         static_cast<std::uint16_t>(get_le(rec, 10, 2))};
}

// Whether the record's name is the one libzip gives as UTF-8: valid UTF-8 without NUL (which
// libzip's name would end at) and without a UTF-8 name field (which libzip would read instead).
bool name_reads_as_it_lies(const CentralRecord& r) {
    if (r.name.find('\0') != std::string_view::npos || !is_valid_utf8(r.name)) return false;
    bool own_field = false;
    for_each_extra(r.bytes, false, [&](std::uint16_t id, std::size_t, std::size_t) {
        own_field = id == kUnicodePathField;
        return !own_field;
    });
    return !own_field;
}

// Every entry must be what libzip read (same name, same compressed size).
bool records_match_libzip(const RawSource& raw, zip_t* src, std::span<const DeclaredEntry> declared) {
    if (declared.size() != raw.dir.records.size()) return false;
    for (std::size_t i = 0; i < raw.dir.records.size(); ++i) {
        const CentralRecord& r = raw.dir.records[i];
        const char* name = zip_get_name(src, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || r.name != name || declared[i].compressed_size != r.compressed_size) return false;
    }
    return true;
}

// Bytes from a local header to the end of its name: what the check reads of each entry.
std::uint64_t header_reach(const CentralRecord& r) { return kLocalHeaderSize + r.name.size(); }

// The pieces of the map's zip the check reads, in file order: from a local header on, every
// following header that ends within kBlock of it, read in one piece (the headers of small entries
// lie side by side, and a read each would cost a system call and a seek per entry).
struct HeaderPiece {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

std::vector<HeaderPiece> header_pieces(const std::vector<CentralRecord>& records,
                                       const std::vector<std::size_t>& order) {
    std::vector<HeaderPiece> pieces;
    for (const std::size_t i : order) {
        const CentralRecord& r = records[i];
        const std::uint64_t to = r.local_header + header_reach(r);
        if (!pieces.empty() && to - pieces.back().from <= kBlock) {
            pieces.back().to = std::max(pieces.back().to, to);
        } else {
            pieces.push_back({r.local_header, to});
        }
    }
    return pieces;
}

// The entry's local header lies where its record says and names it, and its header, name, extra
// field and data end before `next` (where the next entry or the central directory starts).
bool local_header_fits(const CentralRecord& r, const unsigned char* local, std::uint64_t next) {
    if (get_le(local, 4) != kLocalSignature || get_le(local + 26, 2) != r.name.size() ||
        std::memcmp(local + kLocalHeaderSize, r.name.data(), r.name.size()) != 0) {
        return false;
    }
    const std::uint64_t needed = kLocalHeaderSize + r.name.size() + get_le(local + 28, 2) + r.compressed_size;
    return next - r.local_header >= needed;
}

// The records in the order of their local headers in the file (a zip written in order is so).
std::vector<std::size_t> file_order(const std::vector<CentralRecord>& records) {
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].local_header < records[b].local_header; });
    return order;
}

// Checks every entry the raw copy moves and finds its span: its bytes from its local header up
// to the next entry. The headers are read in file order, a piece of them at a time.
bool find_spans(RawSource& raw) {
    const std::vector<CentralRecord>& records = raw.dir.records;
    for (const CentralRecord& r : records) {
        if (!takes_any_offset(r.bytes)) return false;
    }
    const std::vector<std::size_t> order = file_order(records);
    const std::vector<HeaderPiece> pieces = header_pieces(records, order);
    // All pieces are asked for at once: read one by one from a cold cache, each would wait for
    // its own fetch, and the system's read-ahead would fetch far past it into the data.
    for (const HeaderPiece& p : pieces) platform::prefetch_file_range(raw.file.get(), p.from, p.to - p.from);
    raw.spans.assign(records.size(), 0);
    std::vector<unsigned char> bytes;
    std::size_t piece = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const CentralRecord& r = records[order[k]];
        // A header inside the central directory is no entry this reader follows (and has no next start).
        if (r.local_header >= raw.dir.offset) return false;
        if (k == 0 || r.local_header + header_reach(r) > pieces[piece].to) {
            if (k > 0) ++piece;
            bytes.resize(pieces[piece].to - pieces[piece].from);
            if (!read_at(raw.file.get(), pieces[piece].from, bytes.data(), bytes.size())) return false;
        }
        // The next start in the file: the first header past this one, or the central directory.
        const auto later =
            std::upper_bound(order.begin() + static_cast<std::ptrdiff_t>(k), order.end(), r.local_header,
                             [&](std::uint64_t at, std::size_t i) { return at < records[i].local_header; });
        const std::uint64_t next = later == order.end() ? raw.dir.offset : records[*later].local_header;
        if (!local_header_fits(r, bytes.data() + (r.local_header - pieces[piece].from), next)) return false;
        raw.spans[order[k]] = next - r.local_header;
    }
    return true;
}

// None when the map's zip has a form the raw copy does not follow; libzip copies it then.
std::optional<RawSource> open_raw_source(const fs::path& zip) {
    RawSource raw;
    raw.file.reset(platform::open_file(zip, false));
    if (!raw.file) return std::nullopt;
    std::error_code ec;
    raw.file_size = fs::file_size(zip, ec);
    if (ec) return std::nullopt;
    auto dir = read_central_directory(raw.file.get(), 0, raw.file_size);
    if (!dir) return std::nullopt;
    raw.dir = std::move(*dir);
    if (!find_spans(raw)) return std::nullopt;
    return raw;
}

// Appends the end of a zip to its `count` central records, which fill `out` and start at
// `offset`; ZIP64 end records when the counts, size or offset need them.
void append_directory_end(std::string& out, std::uint64_t count, std::uint64_t offset) {
    const std::uint64_t size = out.size();
    const bool wide = count >= 0xFFFF || size >= kNo32 || offset >= kNo32;
    if (wide) {
        const std::uint64_t z64_at = offset + size;
        put_le(out, kZip64EndSignature, 4);
        put_le(out, 44, 8);  // the record's size after this field
        put_le(out, kZip64Version, 2);
        put_le(out, kZip64Version, 2);
        put_le(out, 0, 4);
        put_le(out, 0, 4);
        put_le(out, count, 8);
        put_le(out, count, 8);
        put_le(out, size, 8);
        put_le(out, offset, 8);
        put_le(out, kZip64LocatorSignature, 4);
        put_le(out, 0, 4);
        put_le(out, z64_at, 8);
        put_le(out, 1, 4);
    }
    put_le(out, kEndSignature, 4);
    put_le(out, 0, 4);
    put_le(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put_le(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put_le(out, std::min(size, kNo32), 4);
    put_le(out, std::min(offset, kNo32), 4);
    put_le(out, 0, 2);
}

// ---- commit: the plan ----

// One changed path and, when the zip held it, the entry's own name.
struct Change {
    std::string path;
    std::optional<std::string> entry_name;
};

struct CommitPlan {
    std::vector<Change> changes;
    std::unordered_map<std::string, std::size_t> by_lower;  // lower-cased path -> its change
    // The map's zip's entries, each read once: name (UTF-8), what it declares, and whether a change
    // replaces or removes it. The names are seen where they lie in the raw reader's directory, or
    // in `decoded` when libzip read them.
    std::vector<std::string_view> names;
    std::vector<std::string> decoded;
    std::vector<DeclaredEntry> declared;
    std::vector<bool> replaced;
};

// One change per lower-cased path; the first spelling wins. A path leaving the map is refused.
Result<CommitPlan> plan_changes(const fs::path& zip, const std::vector<std::string>& changed_paths) {
    CommitPlan plan;
    for (const std::string& path : changed_paths) {
        const auto depth = relative_depth(path);
        if (!depth) return fail_msg(fmt::format(archive_texts.outside_map, path, path_display(zip)));
        if (*depth == 0) continue;  // the map folder itself is no entry
        if (plan.by_lower.emplace(to_lower_unicode(path), plan.changes.size()).second) {
            plan.changes.push_back({path, {}});
        }
    }
    return plan;
}

// The map's zip as the commit reads it: by the raw reader alone when it follows the zip and every
// name reads as it lies there, else by libzip too, whose names and sums the plan then takes. The
// raw reader's records are then copied raw only where they are what libzip read.
struct MapZip {
    std::optional<RawSource> raw;
    std::optional<CopySource> libzip;

    zip_t* archive() const { return libzip ? libzip->archive.get() : nullptr; }
    // The map's zip is closed before it is replaced.
    void close() {
        raw.reset();
        libzip.reset();
    }
};

void take_raw_entries(const RawSource& raw, CommitPlan& plan) {
    plan.names.reserve(raw.dir.records.size());
    plan.declared.reserve(raw.dir.records.size());
    for (const CentralRecord& r : raw.dir.records) {
        plan.names.push_back(r.name);
        plan.declared.push_back(*declared_by(r.bytes));  // read whole: checked by the reader
    }
}

Status take_libzip_entries(zip_t* src, const fs::path& zip, CommitPlan& plan) {
    const auto count = static_cast<std::size_t>(std::max<zip_int64_t>(zip_get_num_entries(src, 0), 0));
    plan.decoded.reserve(count);
    plan.declared.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        auto name = entry_name(src, index);
        zip_stat_t st;
        if (!name || zip_stat_index(src, index, 0, &st) < 0) return fail(zip_error(zip, archive_error_text(src)));
        plan.decoded.push_back(std::move(*name));
        plan.declared.push_back({st.crc, st.size, st.comp_size, st.comp_method});
    }
    plan.names.assign(plan.decoded.begin(), plan.decoded.end());
    return {};
}

Result<MapZip> open_map_zip(const fs::path& zip, CommitPlan& plan) {
    MapZip source;
    source.raw = open_raw_source(zip);
    if (source.raw && std::ranges::all_of(source.raw->dir.records, name_reads_as_it_lies)) {
        take_raw_entries(*source.raw, plan);
        return source;
    }
    auto opened = open_zip_for_copy(zip);
    if (!opened) return fail(std::move(opened.error()));
    source.libzip = std::move(*opened);
    if (auto st = take_libzip_entries(source.archive(), zip, plan); !st) return fail(std::move(st.error()));
    if (source.raw && !records_match_libzip(*source.raw, source.archive(), plan.declared)) source.raw.reset();
    return source;
}

CoreError name_clash(const fs::path& zip, std::string_view first, std::string_view second) {
    if (first == second) return CoreError::msg(fmt::format(archive_texts.same_name_twice, path_display(zip), first));
    return CoreError::msg(fmt::format(archive_texts.same_name_in_two_cases, path_display(zip), first, second));
}

// Finds the entries the changes replace, keeping their own names. A zip holding one file twice,
// in any letter case or separators, is refused before anything is written: the rebuilt zip would
// hold one entry for both (the game looks names up without case) and lose the other's content.
// Each name is lower-cased once, for both: the clash key is then the lower-cased name with "\"
// read as "/", as find_zip_name_clash keys it, and the first clash in the zip's order is told.
Status match_entries(const fs::path& zip, CommitPlan& plan) {
    const std::size_t count = plan.names.size();
    std::unordered_map<std::string, std::size_t> seen;  // clash key -> its first entry
    seen.reserve(count);
    plan.replaced.assign(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = to_lower_unicode(plan.names[i]);
        if (auto hit = plan.by_lower.find(key); hit != plan.by_lower.end()) {
            plan.changes[hit->second].entry_name = std::string(plan.names[i]);
            plan.replaced[i] = true;
        }
        std::ranges::replace(key, '\\', '/');
        if (const auto [first, fresh] = seen.emplace(std::move(key), i); !fresh)
            return fail(name_clash(zip, plan.names[first->second], plan.names[i]));
    }
    return {};
}

// ---- commit: writing one rebuilt zip ----

// The first entry of a run of entries copied raw, or an entry written after them: where its local
// header lies in the rebuilt zip and its raw name.
struct RunStart {
    std::uint64_t local_header = 0;
    std::string raw_name;
};

// What a rebuilt zip must hold: every entry's declared sums in order, the copied entries first,
// and when libzip copied them, every entry's name. `runs` is set when they were copied raw; the
// central directory written after them is then kept, its records first.
struct BuiltZip {
    std::vector<std::string> names;
    std::vector<DeclaredEntry> declared;
    std::optional<std::vector<RunStart>> runs;
    std::string directory;
    std::uint64_t directory_at = 0;
    std::size_t records = 0;           // in `directory`
    std::size_t records_size = 0;      // bytes of them, before the zip's end records
    std::optional<bool> verified;      // set when the check ran while the zip went to the disk
    std::uint64_t progress_total = 0;  // what the commit's progress counts up to
};

// A failed build. `at_output` when writing the new file failed (a full drive, a read-only folder):
// the same build may then succeed in another place.
struct BuildFailure {
    CoreError error;
    bool at_output = false;
};

// A changed file that still exists as a file, the name of its entry and its size as it stands.
struct WrittenFile {
    std::string name;
    fs::path path;
    std::uint64_t size = 0;
};

// Everything libzip reads or writes through while one zip is written; `dst` is declared last so
// that it goes first.
struct ZipBuild {
    CommitTally tally;
    zip_t* src;            // libzip's reading, when it copies the unchanged entries
    const RawSource* raw;  // else the raw reader's
    const fs::path& zip;
    ZipOutput output;
    std::vector<WrittenFile> written;
    DeflateAheadPtr deflated;  // the written files, deflated while the rest is copied
    BuiltZip built;
    ZipPtr dst;

    ZipBuild(const MapZip& source, const fs::path& zip_path, fs::path out)
        : src(source.archive()), raw(source.raw ? &*source.raw : nullptr), zip(zip_path), output(std::move(out)) {
        output.tally = &tally;
    }

    Status output_failed(std::error_code ec) {
        output.failure = io_error(output.path, ec);
        return fail(*output.failure);
    }
};

Status open_output(ZipBuild& b) {
    // Created here so that a folder that takes no new file fails before any work is done.
    errno = 0;
    b.output.file.reset(platform::open_file(b.output.path, true));
    if (!b.output.file) {
        b.output.failure = errno != 0 ? io_error_errno(b.output.path)
                                      : io_error(b.output.path, std::string(archive_texts.cannot_create));
        return fail(*b.output.failure);
    }
    std::setvbuf(b.output.file.get(), b.output.buffer.get(), _IOFBF, kBlock);
    b.output.after_raw_copy = b.raw != nullptr;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_function_create(zip_output_callback, &b.output, &error);
    if (out != nullptr) {
        b.dst.reset(zip_open_from_source(out, ZIP_TRUNCATE, &error));
        if (!b.dst) zip_source_free(out);
    }
    if (!b.dst) {
        CoreError e = zip_error(b.output.path, zip_text(&error));
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_error_fini(&error);
    return {};
}

// Adds one unchanged entry through libzip: compressed bytes, method, time and attributes copied.
Status copy_entry(ZipBuild& b, zip_uint64_t index, const DeclaredEntry& declared) {
    zip_t* src = b.src;
    const fs::path& temp_zip = b.output.path;
    const char* raw = zip_get_name(src, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(zip_error(b.zip, archive_error_text(src)));
    const bool stored = declared.method == ZIP_CM_STORE;
    zip_source_t* raw_copy = zip_source_zip(b.dst.get(), src, index, ZIP_FL_COMPRESSED, 0, -1);
    if (raw_copy == nullptr) return fail(zip_error(b.zip, archive_error_text(b.dst.get())));
    // The raw name keeps its bytes; an unmarked non-ASCII name stays unmarked (CP437).
    const char* strict = zip_get_name(src, index, ZIP_FL_ENC_STRICT);
    const zip_flags_t encoding =
        (strict != nullptr && std::string_view(strict) == raw) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
    const zip_int64_t added = zip_file_add(b.dst.get(), raw, raw_copy, encoding);
    if (added < 0) {
        zip_source_free(raw_copy);
        return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
    }
    // libzip would deflate a stored entry by default; it must stay as it is.
    if (stored && zip_set_file_compression(b.dst.get(), static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0) < 0) {
        return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
    }
    return {};
}

// Copies the bytes the map's zip holds from `from` on; a failure names the file it came from.
Status append_raw(ZipBuild& b, std::uint64_t from, std::uint64_t size) {
    if (size == 0) return {};
    bool out_failed = false;
    const std::error_code ec = platform::append_file_range(b.raw->file.get(), from, size, b.output.file.get(),
                                                           out_failed, [&b](std::uint64_t n) { b.tally.copy(n); });
    if (!ec) return {};
    if (out_failed) return b.output_failed(ec);
    return fail(io_error(b.zip, ec));
}

// Copies the entry raw, joining it to the run of entries before it when it follows them in the
// map's zip.
struct RawRun {
    std::uint64_t from = 0;
    std::uint64_t size = 0;
    std::uint64_t written = 0;  // bytes of the new zip before the run
};

Status copy_entry_raw(ZipBuild& b, zip_uint64_t index, RawRun& run) {
    const CentralRecord& rec = b.raw->dir.records[index];
    const std::uint64_t span = b.raw->spans[index];
    if (run.size > 0 && rec.local_header != run.from + run.size) {
        if (auto st = append_raw(b, run.from, run.size); !st) return st;
        run = {rec.local_header, 0, run.written + run.size};
    }
    if (run.size == 0) {
        run.from = rec.local_header;
        b.built.runs->push_back({run.written, std::string(rec.name)});
    }
    (void)append_moved_record(b.built.directory, rec.bytes, run.written + run.size);  // fits: checked by find_spans
    ++b.built.records;
    run.size += span;
    return {};
}

Status copy_unchanged(ZipBuild& b, const CommitPlan& plan) {
    RawRun run;
    if (b.raw) {
        b.built.runs.emplace();
        b.built.directory.reserve(b.raw->dir.bytes.size() + kBlock);
    } else {
        b.built.names.reserve(plan.names.size());
    }
    b.built.declared.reserve(plan.names.size());
    for (std::size_t index = 0; index < plan.names.size(); ++index) {
        if (plan.replaced[index]) continue;  // replaced or removed
        const DeclaredEntry& declared = plan.declared[index];
        Status copied = b.raw ? copy_entry_raw(b, index, run) : copy_entry(b, index, declared);
        if (!copied) return copied;
        if (!b.raw) b.built.names.emplace_back(plan.names[index]);
        b.built.declared.push_back(declared);
    }
    if (b.raw) {
        if (auto st = append_raw(b, run.from, run.size); !st) return st;
        b.output.base = run.written + run.size;
    }
    return {};
}

// The changed paths that still exist as files; a deleted path or a folder writes no entry.
std::vector<WrittenFile> files_to_write(const CommitPlan& plan, const fs::path& work_dir) {
    std::vector<WrittenFile> files;
    for (const Change& change : plan.changes) {
        fs::path file = work_dir / library_path(change.path);
        std::error_code ec;
        const auto status = fs::status(file, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
        const std::uintmax_t size = fs::file_size(file, ec);
        files.push_back({change.entry_name ? *change.entry_name : change.path, std::move(file), ec ? 0 : size});
    }
    return files;
}

// Starts deflating the changed files, so that it goes on while the unchanged entries are copied.
void start_deflating(ZipBuild& b, const CommitPlan& plan, const fs::path& work_dir) {
    b.written = files_to_write(plan, work_dir);
    std::vector<fs::path> paths;
    for (const WrittenFile& file : b.written) paths.push_back(file.path);
    b.deflated = deflate_ahead(std::move(paths), kDeflateLevel, true, [&b](std::uint64_t n) { b.tally.take(n); });
}

// What the commit's progress counts: the bytes copied for the entries left as they are (their
// spans when copied raw, else their compressed bytes), those of the written files, and the fixed
// part and name of every central record the check reads back.
void begin_tally(ZipBuild& b, const CommitPlan& plan) {
    std::uint64_t copy = 0;
    std::uint64_t check = 0;
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        if (plan.replaced[i]) continue;
        copy += b.raw ? b.raw->spans[i] : plan.declared[i].compressed_size;
        check += kCentralHeaderSize + plan.names[i].size();
    }
    std::uint64_t write = 0;
    for (const WrittenFile& file : b.written) {
        write += file.size;
        check += kCentralHeaderSize + file.name.size();
    }
    b.tally.begin(copy, write, check);
    b.built.progress_total = b.tally.total();
}

// The changed files after the copied entries, as libzip's own deflate at kDeflateLevel writes them,
// dated with the time of the change (local time, as zip tools show it) so that a zip tool or
// the game's mod list tells them as new.
Status add_changed(ZipBuild& b) {
    const fs::path& temp_zip = b.output.path;
    const std::time_t changed_at = std::time(nullptr);
    for (std::size_t i = 0; i < b.written.size(); ++i) {
        const std::string& name = b.written[i].name;
        zip_source_t* stream = deflated_source(b.dst.get(), *b.deflated, i);
        if (stream == nullptr) return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        const zip_int64_t added = zip_file_add(b.dst.get(), name.c_str(), stream, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(stream);
            return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        }
        const auto at = static_cast<zip_uint64_t>(added);
        if (zip_set_file_compression(b.dst.get(), at, ZIP_CM_DEFLATE, kDeflateLevel) < 0 ||
            zip_file_set_mtime(b.dst.get(), at, changed_at, 0) < 0 ||
            zip_file_set_external_attributes(b.dst.get(), at, 0, ZIP_OPSYS_UNIX, kUnixFileMode << 16) < 0) {
            return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        }
        if (!b.raw) b.built.names.push_back(name);
    }
    return {};
}

// What the written entries must declare, once libzip has taken them whole.
Status note_written_sums(ZipBuild& b) {
    for (std::size_t i = 0; i < b.written.size(); ++i) {
        const auto sums = deflated_sums(*b.deflated, i);
        if (!sums) return fail(io_error(b.output.path, std::string(archive_texts.write_failed)));
        b.built.declared.push_back({sums->crc, sums->size, sums->compressed_size, ZIP_CM_DEFLATE});
    }
    return {};
}

// Errors of zip_close that come from reading the map's zip rather than writing the new one.
bool is_source_read_error(int code) {
    switch (code) {
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_CRC:
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
        case ZIP_ER_COMPNOTSUPP: return true;
        default: return false;
    }
}

// Deletes the temporary zip on every way out unless released.
struct TempZipGuard {
    fs::path path;
    bool armed = true;
    ~TempZipGuard() {
        if (armed) (void)file_ops().remove(path);
    }
};

// A temporary zip left by an earlier commit may be the only complete copy of an update whose
// replace step failed: it is moved aside, never overwritten.
Status set_aside_leftover(const fs::path& temp_zip, const fs::path& work_dir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(temp_zip, ec))) return {};
    const std::string base = std::string(set_aside_infix) + utc_now_stamp();
    fs::path kept = path_with_suffix(work_dir, base + ".zip");
    for (int n = 2; fs::exists(fs::symlink_status(kept, ec)); ++n) {
        kept = path_with_suffix(work_dir, fmt::format("{}-{}.zip", base, n));
    }
    if (auto err = file_ops().rename(temp_zip, kept)) return fail(io_error(temp_zip, err));
    return {};
}

// Every run of raw-copied entries starts with its first entry's local header where the central
// directory places it. Within a run the entries keep the distances they had in the map's zip,
// whose local headers were checked before the copy, so this places every copied header.
bool runs_in_place(const fs::path& temp_zip, const std::vector<RunStart>& runs) {
    FilePtr file(platform::open_file(temp_zip, false));
    if (!file) return false;
    for (const RunStart& run : runs) {
        unsigned char local[kLocalHeaderSize];
        if (!read_at(file.get(), run.local_header, local, sizeof local) || get_le(local, 4) != kLocalSignature ||
            get_le(local + 26, 2) != run.raw_name.size()) {
            return false;
        }
        std::string name(run.raw_name.size(), '\0');
        if (std::fread(name.data(), 1, name.size(), file.get()) != name.size() || name != run.raw_name) return false;
    }
    return true;
}

// After a raw copy: the central directory read back from the rebuilt zip is the one written,
// every record as it was meant in order, each declaring the sums its entry must declare.
bool raw_directory_in_place(const fs::path& temp_zip, const BuiltZip& built) {
    FilePtr file(platform::open_file(temp_zip, false));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(temp_zip, ec);
    if (!file || ec) return false;
    const auto dir = read_central_directory(file.get(), 0, size);
    if (!dir || dir->offset != built.directory_at || dir->records.size() != built.records ||
        built.declared.size() != built.records || dir->bytes.size() != built.records_size ||
        std::memcmp(dir->bytes.data(), built.directory.data(), built.records_size) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < built.records; ++i) {
        const auto declared = declared_by(dir->records[i].bytes);
        if (!declared || *declared != built.declared[i]) return false;
    }
    return true;
}

// Reads the rebuilt zip back before it replaces the map's zip: its central directory is read
// (after a raw copy by the reader that found the records to copy, in one pass; else by libzip),
// and every entry must then hold the expected name in order and declare the expected sums, the
// sums libzip read from the map's zip or took from the written files. No entry's data is read
// again. The copied entries' bytes were moved by the system in
// ranges whose bounds were checked against the map's zip before the copy, and whose places the
// local header starting each run now confirms (a range cut short, shifted or misplaced leaves a
// header that is not where its record says). The written entries' deflated bytes were each
// inflated again as they were made and gave back the file; their local headers must lie where
// their records say. Reading the data back right after writing would only read the same cached
// pages again, proving nothing about the disk that the flush before the rename does not already
// ensure. Whether the map's zip held good data for the copied entries was never this commit's to
// decide: they stay as faithful as they came. When libzip copied the entries itself, it checks
// each local header against its record.
bool verify_rebuilt(const fs::path& temp_zip, const BuiltZip& built) {
    if (built.runs) return runs_in_place(temp_zip, *built.runs) && raw_directory_in_place(temp_zip, built);
    const std::vector<std::string>& names = built.names;
    auto opened = open_zip_for_copy(temp_zip, ZIP_RDONLY | ZIP_CHECKCONS);
    if (!opened) return false;
    const ZipPtr& archive = opened->archive;
    if (zip_get_num_entries(archive.get(), 0) != static_cast<zip_int64_t>(names.size()) ||
        built.declared.size() != names.size()) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = entry_name(archive.get(), i);
        if (!name || *name != names[i]) return false;
        zip_stat_t st;
        const DeclaredEntry& was = built.declared[i];
        if (zip_stat_index(archive.get(), i, 0, &st) < 0 || st.crc != was.crc || st.size != was.size ||
            st.comp_size != was.compressed_size || st.comp_method != was.method) {
            return false;
        }
    }
    return true;
}

// The check's verdict: the one given while the zip went to the disk, else a check now.
bool rebuilt_is_sound(const fs::path& temp_zip, const BuiltZip& built) {
    return built.verified ? *built.verified : verify_rebuilt(temp_zip, built);
}

// Finishes the zip, which writes its central directory and pushes the file to the disk.
Status close_output(ZipBuild& b) {
    if (zip_close(b.dst.get()) == 0) {
        (void)b.dst.release();  // zip_close freed it
        return {};
    }
    for (std::size_t i = 0; i < b.written.size(); ++i) {
        if (const CoreError* failure = read_failure(*b.deflated, i)) return fail(*failure);
    }
    if (b.output.failure) return fail(*b.output.failure);
    zip_error_t* error = zip_get_error(b.dst.get());
    if (is_source_read_error(zip_error_code_zip(error))) return fail(zip_error(b.zip, zip_text(error)));
    return fail(zip_error(b.output.path, zip_text(error)));
}

// Flushes the finished zip to the disk while a thread of its own checks it (both in turn when no
// thread can be had), and keeps the check's verdict.
std::error_code flush_while_verifying(ZipBuild& b) {
    std::FILE* out = b.output.file.get();
    errno = 0;
    if (std::fflush(out) != 0) return {errno != 0 ? errno : EIO, std::system_category()};
    bool verified = false;
    std::error_code flushed;
    try {
        std::jthread checker([&] { verified = verify_rebuilt(b.output.path, b.built); });
        flushed = platform::flush_to_disk(out);
    } catch (const std::system_error&) {
        verified = verify_rebuilt(b.output.path, b.built);
        flushed = platform::flush_to_disk(out);
    }
    b.built.verified = verified;
    return flushed;
}

// After a raw copy: the central directory joins the copied entries' records and those of the
// entries libzip wrote after them (over libzip's own), then the file goes to the disk.
Status finish_raw_copy(ZipBuild& b) {
    std::FILE* out = b.output.file.get();
    errno = 0;
    if (std::fflush(out) != 0) return b.output_failed({errno, std::generic_category()});
    std::error_code ec;
    const std::uint64_t end = fs::file_size(b.output.path, ec);
    if (ec) return b.output_failed(ec);
    std::uint64_t cd_at = b.output.base;
    if (end > b.output.base) {
        FilePtr reader(platform::open_file(b.output.path, false));
        auto dir = reader ? read_central_directory(reader.get(), b.output.base, end) : std::nullopt;
        if (!dir) return fail(io_error(b.output.path, std::string(archive_texts.write_failed)));
        for (const CentralRecord& r : dir->records) {
            if (!append_moved_record(b.built.directory, r.bytes, r.local_header))
                return fail(io_error(b.output.path, std::string(archive_texts.write_failed)));
            ++b.built.records;
            b.built.runs->push_back({r.local_header, std::string(r.name)});  // a written entry's header is checked too
        }
        cd_at = dir->offset;
    }
    b.built.directory_at = cd_at;
    b.built.records_size = b.built.directory.size();
    append_directory_end(b.built.directory, b.built.records, cd_at);
    const std::string& tail = b.built.directory;
    errno = 0;
    if (platform::seek_file(out, static_cast<std::int64_t>(cd_at), SEEK_SET) != 0 ||
        std::fwrite(tail.data(), 1, tail.size(), out) != tail.size()) {
        return b.output_failed({errno != 0 ? errno : EIO, std::system_category()});
    }
    if (auto cut = platform::truncate_file(out, cd_at + tail.size())) return b.output_failed(cut);
    // On the disk before anything renames it into place. The check reads the zip back from the
    // system's cache meanwhile: neither waits for the other, and the rename waits for both.
    b.tally.checking();
    if (auto flushed = flush_while_verifying(b)) return b.output_failed(flushed);
    errno = 0;
    if (std::fclose(b.output.file.release()) != 0)
        return b.output_failed({errno != 0 ? errno : EIO, std::system_category()});
    return {};
}

// Writes the rebuilt zip into `out`: unchanged entries of the map's zip, then the changed files.
std::expected<BuiltZip, BuildFailure> build_zip(const MapZip& source, const fs::path& zip, const CommitPlan& plan,
                                                const fs::path& work_dir, const fs::path& out) {
    ZipBuild b(source, zip, out);
    start_deflating(b, plan, work_dir);
    begin_tally(b, plan);
    Status done = open_output(b);
    if (done) done = copy_unchanged(b, plan);
    if (done) done = add_changed(b);
    if (done) done = close_output(b);
    if (done) done = note_written_sums(b);
    if (done && b.raw) done = finish_raw_copy(b);
    if (done && !b.raw) b.tally.checking();
    if (!done) return std::unexpected(BuildFailure{std::move(done.error()), b.output.failure.has_value()});
    return std::move(b.built);
}

// ---- commit: putting the new zip in place ----

// Where the map's zip really lies: a link is followed, so the link stays and its target is replaced.
fs::path zip_target(const fs::path& zip) {
    std::error_code ec;
    if (!fs::is_symlink(zip, ec)) return zip;
    fs::path target = fs::canonical(zip, ec);
    return ec ? zip : target;
}

// The new zip takes the permission bits of the one it replaces.
void keep_permissions(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const auto status = fs::status(from, ec);
    if (!ec) fs::permissions(to, status.permissions(), fs::perm_options::replace, ec);
}

CoreError not_replaced(const fs::path& zip, const CoreError& why) {
    return CoreError::msg(fmt::format(archive_texts.not_replaced_kept, path_display(zip), why.message()));
}

CoreError not_replaced_nothing_kept(const fs::path& zip, const CoreError& why, const CoreError& keep_failure) {
    return CoreError::msg(
        fmt::format(archive_texts.not_replaced_lost, path_display(zip), why.message(), keep_failure.message()));
}

// The new zip could not be written beside the map's zip. It is built in the work folder instead,
// so the update is not lost while the map's zip stays as it was.
CoreError rebuild_in_work_folder(const MapZip& source, const fs::path& zip, const CommitPlan& plan,
                                 const fs::path& work_dir, const CoreError& why) {
    const fs::path kept = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(kept, work_dir); !st) return not_replaced_nothing_kept(zip, why, st.error());
    TempZipGuard guard{kept};
    auto built = build_zip(source, zip, plan, work_dir, kept);
    if (!built) return not_replaced_nothing_kept(zip, why, built.error().error);
    if (!rebuilt_is_sound(kept, *built)) {
        return not_replaced_nothing_kept(
            zip, why, CoreError::msg(fmt::format(archive_texts.kept_not_verified, path_display(kept))));
    }
    guard.armed = false;
    return not_replaced(zip, why);
}

// The finished new zip could not be renamed over the map's zip: it moves to the work folder, as
// nothing of this program's may stay beside the map's zip.
CoreError keep_in_work_folder(const fs::path& new_zip, const fs::path& zip, const fs::path& work_dir,
                              const CoreError& why) {
    const fs::path kept = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(kept, work_dir); !st) return not_replaced_nothing_kept(zip, why, st.error());
    if (!file_ops().rename(new_zip, kept)) return not_replaced(zip, why);
    if (auto ec = file_ops().copy_file(new_zip, kept)) {
        (void)file_ops().remove(kept);  // a cut copy is no copy
        return not_replaced_nothing_kept(zip, why, io_error(kept, ec));
    }
    return not_replaced(zip, why);
}

// The zip holds the change now: the commit has happened whatever follows. A stamp that cannot be
// renewed is deleted, so the next locked command rebuilds from the new zip.
void renew_stamp(const fs::path& zip, const fs::path& work_dir) {
    const fs::path stamp_file = path_with_suffix(work_dir, stamp_suffix);
    auto stamp = zip_stamp(zip);
    if (!stamp || file_ops().write_file(stamp_file, *stamp)) (void)file_ops().remove(stamp_file);
    (void)file_ops().sync_folder(stamp_file.parent_path());
}

}  // namespace

CoreError zip_error(const fs::path& path, std::string_view reason) {
    return CoreError::msg(fmt::format(archive_texts.zip_failed, path_display(path), reason));
}

fs::path path_with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path base = path;
    // "a/b/" names b, like "a/b".
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
    const fs::path name = base.filename();
    if (name.empty() || name == "." || name == "..") return base / library_path(suffix);
    return base.parent_path() / fs::path(name.native() + library_path(suffix).native());
}

Result<std::string> zip_stamp(const fs::path& zip) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(zip, ec);
    if (ec) return fail(io_error(zip, ec));
    std::int64_t ms = 0;
    if (auto failed = platform::file_write_time_ms(zip, ms)) return fail(io_error(zip, failed));
    return fmt::format("{}:{}", size, ms < 0 ? 0 : ms);
}

Status ensure_working_copy(const WorkLock&, const fs::path& zip, const fs::path& work_dir, const ZipTotalLimit& limit) {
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

Status check_working_copy(const fs::path& zip, const fs::path& work_dir) {
    auto stamp = zip_stamp(zip);
    if (!stamp) return fail(stamp.error());
    if (!working_copy_is_current(work_dir, *stamp))
        return fail_coded(ErrorCode::StaleWorkingCopy, std::string(stale_working_copy_text));
    return {};
}

fs::path new_zip_path(const fs::path& zip) { return path_with_suffix(zip_target(zip), new_zip_suffix); }

Status commit_map_changes(const WorkLock&, const fs::path& zip, const fs::path& work_dir,
                          const std::vector<std::string>& changed_paths) {
    if (changed_paths.empty()) return {};
    // A big zip takes a while to write back: the page shows how far it is.
    const ScopedJobIfIdle job(fmt::format(archive_texts.commit_job, path_display(zip.filename())));
    auto plan = plan_changes(zip, changed_paths);
    if (!plan) return fail(plan.error());
    auto source = open_map_zip(zip, *plan);
    if (!source) return fail(std::move(source.error()));
    if (auto st = match_entries(zip, *plan); !st) return st;

    // Built beside the map's zip, so that one rename on its own drive puts it in place: the old
    // zip stays whole until then, and a big zip is written once.
    const fs::path target = zip_target(zip);
    const fs::path new_zip = new_zip_path(zip);
    TempZipGuard guard{new_zip};
    auto built = build_zip(*source, zip, *plan, work_dir, new_zip);
    if (!built) {
        if (!built.error().at_output) return fail(std::move(built.error().error));
        (void)file_ops().remove(new_zip);
        guard.armed = false;
        return fail(rebuild_in_work_folder(*source, zip, *plan, work_dir, built.error().error));
    }
    source->close();
    if (!rebuilt_is_sound(new_zip, *built)) return fail_msg(fmt::format(archive_texts.not_verified, path_display(zip)));
    job_step(built->progress_total, built->progress_total, "");

    keep_permissions(target, new_zip);
    // Held across the rename, so that freeing the old zip's blocks is left until the commit has
    // reached the disk, and then to a thread of its own.
    platform::HeldFile old_zip = platform::hold_file(target);
    if (auto ec = file_ops().rename(new_zip, target)) {
        // Nothing to keep: the change is made again once the other program lets the zip go.
        if (platform::file_held_open_elsewhere(target))
            return fail_msg(fmt::format(archive_texts.zip_in_use, path_display(zip)));
        return fail(keep_in_work_folder(new_zip, zip, work_dir, io_error(target, ec)));
    }
    guard.armed = false;
    (void)file_ops().sync_folder(target.parent_path());  // the rename itself must survive a power loss
    platform::release_in_background(std::move(old_zip));
    renew_stamp(zip, work_dir);
    return {};
}

std::vector<fs::path> remove_leftover_zips(const fs::path& work_folder, const std::vector<fs::path>& zips) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(work_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_utf8(it->path().filename());
        const bool sync_zip = name.ends_with(sync_zip_suffix);
        const bool set_aside = name.ends_with(".zip") && name.find(set_aside_infix) != std::string::npos;
        if (sync_zip || set_aside) candidates.push_back(it->path());
    }
    for (const fs::path& zip : zips) candidates.push_back(new_zip_path(zip));

    std::vector<fs::path> removed;
    for (const fs::path& path : candidates) {
        // Files only: a folder or anything else of that name is not ours.
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) continue;
        if (!file_ops().remove(path)) removed.push_back(path);
    }
    return removed;
}

}  // namespace vrn
