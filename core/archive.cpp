#include "core/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/fileops.hpp"
#include "core/files.hpp"
#include "core/library.hpp"
#include "core/unicode.hpp"
#include "core/zipread.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;  // streaming block, both directions

// Settings of every entry a commit writes from the working copy.
constexpr int kDeflateLevel = 6;
constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kUnixFileMode = 0100644;  // regular file, rw-r--r--

std::string zip_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : "unknown zip error";
}

std::string archive_error_text(zip_t* archive) { return zip_text(zip_get_error(archive)); }

// libzip takes names of files as UTF-8 on Windows and as native bytes elsewhere.
std::string libzip_path(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

std::FILE* open_file(const fs::path& path, bool write) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct ZipDiscard {
    void operator()(zip_t* archive) const {
        if (archive != nullptr) zip_discard(archive);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

bool is_sep(char c) { return c == '/' || c == '\\'; }

// How far below the top a "/"- or "\"-separated relative name ends: none when it is absolute,
// names a drive, holds NUL or climbs above the top at any point.
std::optional<int> relative_depth(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && is_sep(name.front())) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return std::nullopt;
    }
    int depth = 0;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t end = pos;
        while (end < name.size() && !is_sep(name[end])) ++end;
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

// Streams one entry into a new file at `target`.
Status extract_file(zip_t* archive, zip_uint64_t index, const fs::path& zip, const fs::path& target,
                    std::vector<char>& buffer) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
    if (!in) return fail(zip_error(zip, archive_error_text(archive)));
    errno = 0;
    FilePtr out(open_file(target, true));
    if (!out) return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string("cannot create the file")));
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(zip_error(zip, zip_text(zip_file_get_error(in.get()))));
        if (n == 0) break;
        errno = 0;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n)) {
            return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string("write failed")));
        }
    }
    errno = 0;
    // Buffered bytes of a full disk fail here.
    if (std::fclose(out.release()) != 0) {
        return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string("write failed")));
    }
    return {};
}

Status extract_all(const fs::path& zip, const fs::path& work_dir) {
    auto opened = open_zip(zip);
    if (!opened) return fail(opened.error());
    zip_t* archive = opened->handle();
    std::vector<char> buffer(kBlock);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto name = entry_name(archive, index);
        if (!name) return fail(zip_error(zip, archive_error_text(archive)));
        // A name that leaves the working copy, or names the folder itself as a file, is skipped.
        const auto depth = relative_depth(*name);
        const bool is_folder = !name->empty() && is_sep(name->back());
        if (!depth || (*depth == 0 && !is_folder)) continue;
        const fs::path target = work_dir / library_path(*name);
        if (is_folder) {
            if (auto ec = file_ops().create_directories(target)) return fail(io_error(target, ec));
            continue;
        }
        const fs::path parent = target.parent_path();
        if (auto ec = file_ops().create_directories(parent)) return fail(io_error(parent, ec));
        if (auto st = extract_file(archive, index, zip, target, buffer); !st) return st;
    }
    return {};
}

// ---- commit ----

// One changed file of the working copy, streamed into the zip in blocks.
struct FileSource {
    fs::path path;
    FilePtr file;
    std::vector<char> block;
    std::size_t block_pos = 0;
    std::size_t block_len = 0;
    bool at_end = false;
    std::optional<CoreError> failure;  // why reading failed, for the commit's error
    zip_error_t error{};

    explicit FileSource(fs::path p) : path(std::move(p)) { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool fill() {
        block_pos = 0;
        block_len = 0;
        while (block_len < block.size()) {
            errno = 0;
            const std::size_t n = std::fread(block.data() + block_len, 1, block.size() - block_len, file.get());
            block_len += n;
            if (n > 0) continue;
            if (std::feof(file.get())) {
                at_end = true;
                return true;
            }
            if (errno == EINTR) {
                std::clearerr(file.get());
                continue;
            }
            failure = errno != 0 ? io_error_errno(path) : io_error(path, std::string("read failed"));
            return false;
        }
        return true;
    }
};

zip_int64_t file_source_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* src = static_cast<FileSource*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: {
            errno = 0;
            src->file.reset(open_file(src->path, false));
            if (!src->file) {
                src->failure =
                    errno != 0 ? io_error_errno(src->path) : io_error(src->path, std::string("cannot open the file"));
                zip_error_set(&src->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            // Our own blocks are the buffer.
            std::setvbuf(src->file.get(), nullptr, _IONBF, 0);
            src->block.resize(kBlock);
            src->block_pos = src->block_len = 0;
            src->at_end = false;
            return 0;
        }
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<char*>(data);
            zip_uint64_t done = 0;
            while (done < len) {
                if (src->block_pos == src->block_len) {
                    if (src->at_end) break;
                    if (!src->fill()) {
                        zip_error_set(&src->error, ZIP_ER_READ, errno);
                        return -1;
                    }
                    if (src->block_len == 0) break;
                }
                const std::size_t n = std::min<std::size_t>(len - done, src->block_len - src->block_pos);
                std::memcpy(out + done, src->block.data() + src->block_pos, n);
                src->block_pos += n;
                done += n;
            }
            return static_cast<zip_int64_t>(done);
        }
        case ZIP_SOURCE_CLOSE:
            src->file.reset();
            src->block = {};
            return 0;
        case ZIP_SOURCE_STAT: {
            // No size given: libzip then writes the entry's local header in the ZIP64 form.
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&src->error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// One changed path and, when the zip held it, the entry's own name.
struct Change {
    std::string path;
    std::optional<std::string> entry_name;
};

// Errors of zip_close that come from reading the map's zip rather than writing the new one.
bool is_source_read_error(int code) {
    switch (code) {
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_CRC:
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
        case ZIP_ER_COMPNOTSUPP:
            return true;
        default:
            return false;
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
    const std::string base = ".sync-" + utc_now_stamp();
    fs::path kept = path_with_suffix(work_dir, base + ".zip");
    for (int n = 2; fs::exists(fs::symlink_status(kept, ec)); ++n) {
        kept = path_with_suffix(work_dir, fmt::format("{}-{}.zip", base, n));
    }
    if (auto err = file_ops().rename(temp_zip, kept)) return fail(io_error(temp_zip, err));
    return {};
}

// Reads the rebuilt zip back: the expected names in order, and every written entry whole, so
// its deflated data and CRC are checked.
bool verify_rebuilt(const fs::path& temp_zip, const std::vector<std::string>& names, std::size_t first_written) {
    int code = 0;
    ZipPtr archive(zip_open(libzip_path(temp_zip).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) return false;
    if (zip_get_num_entries(archive.get(), 0) != static_cast<zip_int64_t>(names.size())) return false;
    std::vector<char> buffer(kBlock);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = entry_name(archive.get(), i);
        if (!name || *name != names[i]) return false;
        if (i < first_written) continue;
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive.get(), i, 0));
        if (!in) return false;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n < 0) return false;
            if (n == 0) break;
        }
    }
    return true;
}

}  // namespace

CoreError zip_error(const fs::path& path, std::string_view reason) {
    return CoreError::msg(path_display(path) + ": " + std::string(reason));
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
    const auto written = fs::last_write_time(zip, ec);
    if (ec) return fail(io_error(zip, ec));
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
    return fmt::format("{}:{}", size, ms < 0 ? 0 : ms);
}

Status ensure_working_copy(const fs::path& zip, const fs::path& work_dir) {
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

    Status done = extract_all(zip, work_dir);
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
    if (!working_copy_is_current(work_dir, *stamp)) return fail_msg(std::string(stale_working_copy_text));
    return {};
}

Status commit_map_changes(const fs::path& zip, const fs::path& work_dir, const std::vector<std::string>& changed_paths) {
    if (changed_paths.empty()) return {};

    // One change per lower-cased path; the first spelling wins.
    std::vector<Change> changes;
    std::unordered_map<std::string, std::size_t> by_lower;
    for (const std::string& path : changed_paths) {
        const auto depth = relative_depth(path);
        if (!depth) {
            return fail_msg(fmt::format("{} is not a path inside the map; {} was left untouched.", path,
                                        path_display(zip)));
        }
        if (*depth == 0) continue;  // the map folder itself is no entry
        if (by_lower.emplace(to_lower_unicode(path), changes.size()).second) changes.push_back({path, {}});
    }

    auto source = open_zip(zip);
    if (!source) return fail(source.error());
    zip_t* src = source->handle();

    const fs::path temp_zip = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(temp_zip, work_dir); !st) return st;
    {
        errno = 0;
        FilePtr created(open_file(temp_zip, true));
        if (!created) {
            return fail(errno != 0 ? io_error_errno(temp_zip) : io_error(temp_zip, std::string("cannot create the file")));
        }
    }
    TempZipGuard guard{temp_zip};

    int open_code = 0;
    ZipPtr dst(zip_open(libzip_path(temp_zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_code));
    if (!dst) {
        zip_error_t error;
        zip_error_init_with_code(&error, open_code);
        CoreError e = zip_error(temp_zip, zip_text(&error));
        zip_error_fini(&error);
        return fail(std::move(e));
    }

    // Unchanged entries: compressed bytes, method, time and attributes copied as they are.
    std::vector<std::string> names;  // every entry of the rebuilt zip, in order
    const zip_int64_t count = zip_get_num_entries(src, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto name = entry_name(src, index);
        const char* raw = zip_get_name(src, index, ZIP_FL_ENC_RAW);
        if (!name || raw == nullptr) return fail(zip_error(zip, archive_error_text(src)));
        if (auto hit = by_lower.find(to_lower_unicode(*name)); hit != by_lower.end()) {
            changes[hit->second].entry_name = *name;
            continue;
        }
        zip_source_t* raw_copy = zip_source_zip(dst.get(), src, index, ZIP_FL_COMPRESSED, 0, -1);
        if (raw_copy == nullptr) return fail(zip_error(zip, archive_error_text(dst.get())));
        // The raw name keeps its bytes; an unmarked non-ASCII name stays unmarked (CP437).
        const char* strict = zip_get_name(src, index, ZIP_FL_ENC_STRICT);
        const zip_flags_t encoding =
            (strict != nullptr && std::string_view(strict) == raw) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        if (zip_file_add(dst.get(), raw, raw_copy, encoding) < 0) {
            zip_source_free(raw_copy);
            return fail(zip_error(temp_zip, archive_error_text(dst.get())));
        }
        names.push_back(*name);
    }
    const std::size_t first_written = names.size();

    // Changed files that still exist as files, streamed from the working copy.
    std::vector<std::unique_ptr<FileSource>> sources;
    for (const Change& change : changes) {
        const fs::path file = work_dir / library_path(change.path);
        std::error_code ec;
        const auto status = fs::status(file, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;  // deleted, or a folder
        const std::string& name = change.entry_name ? *change.entry_name : change.path;

        auto holder = std::make_unique<FileSource>(file);
        zip_source_t* stream = zip_source_function(dst.get(), file_source_callback, holder.get());
        if (stream == nullptr) return fail(zip_error(temp_zip, archive_error_text(dst.get())));
        const zip_int64_t added = zip_file_add(dst.get(), name.c_str(), stream, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(stream);
            return fail(zip_error(temp_zip, archive_error_text(dst.get())));
        }
        sources.push_back(std::move(holder));
        const auto at = static_cast<zip_uint64_t>(added);
        if (zip_set_file_compression(dst.get(), at, ZIP_CM_DEFLATE, kDeflateLevel) < 0 ||
            zip_file_set_dostime(dst.get(), at, kDosTimeMidnight, kDosDate1980, 0) < 0 ||
            zip_file_set_external_attributes(dst.get(), at, 0, ZIP_OPSYS_UNIX, kUnixFileMode << 16) < 0) {
            return fail(zip_error(temp_zip, archive_error_text(dst.get())));
        }
        names.push_back(name);
    }

    if (zip_close(dst.get()) != 0) {
        for (const auto& s : sources) {
            if (s->failure) return fail(*s->failure);
        }
        zip_error_t* error = zip_get_error(dst.get());
        const int code = zip_error_code_zip(error);
        if (is_source_read_error(code)) return fail(zip_error(zip, zip_text(error)));
        if (code == ZIP_ER_WRITE && zip_error_system_type(error) == ZIP_ET_SYS) {
            return fail(io_error(temp_zip, std::error_code(zip_error_code_system(error), std::system_category())));
        }
        return fail(zip_error(temp_zip, zip_text(error)));
    }
    (void)dst.release();  // zip_close freed it
    { const ZipArchive closed = std::move(*source); }  // the map's zip is closed before it is replaced

    if (!verify_rebuilt(temp_zip, names, first_written)) {
        return fail_msg(fmt::format("The rebuilt zip failed verification; {} was left untouched.", path_display(zip)));
    }

    guard.armed = false;
    if (file_ops().rename(temp_zip, zip)) {
        if (auto ec = file_ops().copy_file(temp_zip, zip)) {
            return fail_msg(fmt::format(
                "Could not write {}: {}. Check that zip before using it - a complete copy of the updated zip was kept "
                "at {}.",
                path_display(zip), io_error(zip, ec).io_text(), path_display(temp_zip)));
        }
        (void)file_ops().remove(temp_zip);
    }

    // The zip holds the change now: the commit has happened whatever follows. A stamp that
    // cannot be renewed is deleted, so the next locked command rebuilds from the new zip.
    const fs::path stamp_file = path_with_suffix(work_dir, stamp_suffix);
    auto stamp = zip_stamp(zip);
    if (!stamp || file_ops().write_file(stamp_file, *stamp)) (void)file_ops().remove(stamp_file);
    return {};
}

}  // namespace vrn
