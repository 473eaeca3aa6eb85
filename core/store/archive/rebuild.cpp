#include "core/store/archive/rebuild.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/archive/deflate.hpp"
#include "core/store/library.hpp"
#include "platform/files.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

namespace {

// Settings of every entry a commit writes from the working copy.
constexpr int kDeflateLevel = 6;

constexpr zip_uint32_t kUnixFileMode = 0100644;  // regular file, rw-r--r--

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

    // Keeps the first failure: the system's error when there is one, else a failed write.
    zip_int64_t io_failed(int zip_code, std::error_code ec) {
        if (!failure) failure = ec ? io_error(path, ec) : io_error(path, std::string(archive_texts.write_failed));
        zip_error_set(&error, zip_code, ec.value());
        return -1;
    }
    // The same with errno as the system's error, when it is set.
    zip_int64_t io_failed(int zip_code) {
        return io_failed(zip_code, errno != 0 ? std::error_code(errno, std::generic_category()) : std::error_code());
    }

    // Opens the file through the file-operation table, behind the large buffer.
    std::error_code open() {
        if (std::error_code ec = file_ops().open_for_writing(path, file)) return ec;
        if (file) std::setvbuf(file.get(), buffer.get(), _IOFBF, kBlock);
        return {};
    }
};

// The output's file is opened when libzip begins to write, or after a raw copy found where it
// left off.
zip_int64_t begin_output(ZipOutput& out) {
    errno = 0;
    if (out.file) {
        if (platform::seek_file(out.file.get(), static_cast<std::int64_t>(out.base), SEEK_SET) != 0) {
            return out.io_failed(ZIP_ER_SEEK);
        }
        return 0;
    }
    const std::error_code ec = out.open();
    if (ec || !out.file) return out.io_failed(ZIP_ER_OPEN, ec);
    return 0;
}

zip_int64_t seek_output(ZipOutput& out, void* data, zip_uint64_t len) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &out.error);
    if (args == nullptr) return -1;
    errno = 0;
    const std::int64_t shift = args->whence == SEEK_SET ? static_cast<std::int64_t>(out.base) : 0;
    if (platform::seek_file(out.file.get(), args->offset + shift, args->whence) != 0) {
        return out.io_failed(ZIP_ER_SEEK);
    }
    return 0;
}

zip_int64_t commit_output(ZipOutput& out) {
    errno = 0;
    if (out.after_raw_copy) return std::fflush(out.file.get()) == 0 ? 0 : out.io_failed(ZIP_ER_WRITE);
    // On the disk before anything renames it into place; buffered bytes of a full disk fail here.
    if (platform::flush_to_disk(out.file.get())) return out.io_failed(ZIP_ER_WRITE);
    if (std::fclose(out.file.release()) != 0) return out.io_failed(ZIP_ER_WRITE);
    return 0;
}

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
        case ZIP_SOURCE_BEGIN_WRITE: return begin_output(*out);
        case ZIP_SOURCE_WRITE: {
            errno = 0;
            if (std::fwrite(data, 1, len, out->file.get()) != len) return out->io_failed(ZIP_ER_WRITE);
            if (out->tally != nullptr && !out->after_raw_copy) out->tally->copy(len);
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: return seek_output(*out, data, len);
        case ZIP_SOURCE_TELL_WRITE: {
            const std::int64_t at = platform::tell_file(out->file.get());
            if (at < 0) return out->io_failed(ZIP_ER_TELL);
            return static_cast<zip_int64_t>(at) - static_cast<zip_int64_t>(out->base);
        }
        case ZIP_SOURCE_COMMIT_WRITE: return commit_output(*out);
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
    if (std::error_code ec = b.output.open()) return b.output_failed(ec);
    if (!b.output.file) {
        b.output.failure = io_error(b.output.path, std::string(archive_texts.cannot_create));
        return fail(*b.output.failure);
    }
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
        fs::path file = work_dir / utf8_path(change.path);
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

}  // namespace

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

}  // namespace vrn::archive_parts
