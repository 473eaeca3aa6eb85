#include "core/store/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/library.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user; a stale working copy is `stale_working_copy_text`.
constexpr struct {
    std::string_view zip_failed = "{}: {}";
    std::string_view cannot_create = "cannot create the file";
    std::string_view read_failed = "read failed";
    std::string_view write_failed = "write failed";
    std::string_view outside_map = "{} is not a path inside the map; {} was left untouched.";
    std::string_view entry_too_packed =
        "{}: the entry {} declares {} bytes unpacked from {} compressed bytes, more than the {} bytes allowed for "
        "it (100 times its compressed size, at least 1 GiB). Nothing was extracted, as such an entry is taken for a "
        "zip bomb; repack the zip if the file is genuine, then open the map again.";
    std::string_view entry_grows =
        "{}: the entry {} unpacks to more than the {} bytes it declares. Extraction stopped and nothing extracted "
        "was kept, as such an entry is taken for a zip bomb; repack the zip, then open the map again.";
    std::string_view no_room =
        "{} unpacks to {} bytes, but the drive of {} has {} bytes free and {} of them are kept free. Nothing was "
        "extracted; make room on that drive, then open the map again.";
    std::string_view not_verified = "The rebuilt zip failed verification; {} was left untouched.";
    std::string_view not_replaced_kept =
        "The map's zip {} was not changed: {}. The updated zip was kept at {}. Make room on the zip's drive or "
        "make its folder writable, then run the change again - or copy the kept zip over the map's zip yourself "
        "before the program starts again, which deletes it.";
    std::string_view not_replaced_lost =
        "The map's zip {} was not changed: {}. No copy of the update could be kept either ({}). Make room on the "
        "zip's drive or make its folder writable, then run the change again.";
    std::string_view kept_not_verified = "the copy built at {} failed verification";
    std::string_view same_name_twice =
        "{} holds two entries named {}. It was not changed, as writing it back would keep only one of them; repack "
        "the zip so that every file is in it once, then run the change again.";
    std::string_view same_name_in_two_cases =
        "{} holds the entries {} and {}, whose names differ only in letter case. It was not changed, as writing it "
        "back would keep only one of them; repack the zip so that every file is in it once, then run the change "
        "again.";
} texts;

constexpr std::size_t kBlock = std::size_t{1} << 20;  // streaming block, both directions

// Room an extraction leaves free on the working copy's drive, for everything else that writes there.
constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{256} << 20;

// Settings of every entry a commit writes from the working copy.
constexpr int kDeflateLevel = 6;
constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kUnixFileMode = 0100644;  // regular file, rw-r--r--

std::string zip_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : std::string(unknown_zip_error_text);
}

std::string archive_error_text(zip_t* archive) { return zip_text(zip_get_error(archive)); }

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
        const bool is_folder = !name->empty() && is_sep(name->back());
        if (!depth || (*depth == 0 && !is_folder)) continue;
        zip_stat_t st;
        if (zip_stat_index(archive, index, 0, &st) < 0) return fail(zip_error(zip, archive_error_text(archive)));
        if (!is_folder) {
            const std::uint64_t limit = zip_entry_size_limit(st.comp_size);
            if (st.size > limit) {
                return fail_msg(fmt::format(texts.entry_too_packed, path_display(zip), *name, st.size, st.comp_size, limit));
            }
            plan.total = plan.total > UINT64_MAX - st.size ? UINT64_MAX : plan.total + st.size;
        }
        plan.entries.push_back({index, std::move(*name), is_folder, st.size});
    }
    return plan;
}

// The working copy's drive must hold the whole extraction and still keep a margin free. When the
// free space cannot be read, the extraction goes ahead (a full disk then fails it cleanly).
Status check_room(const fs::path& zip, const fs::path& work_dir, std::uint64_t total) {
    std::uintmax_t available = 0;
    if (file_ops().free_space(work_dir, available)) return {};
    if (available >= kFreeSpaceMargin && total <= available - kFreeSpaceMargin) return {};
    return fail_msg(fmt::format(texts.no_room, path_display(zip), total, path_display(work_dir), available,
                                kFreeSpaceMargin));
}

// Streams one entry into a new file at `target`, never more than the size it declares.
Status extract_file(zip_t* archive, const ExtractEntry& entry, const fs::path& zip, const fs::path& target,
                    std::vector<char>& buffer) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, entry.index, 0));
    if (!in) return fail(zip_error(zip, archive_error_text(archive)));
    errno = 0;
    FilePtr out(platform::open_file(target, true));
    if (!out) return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string(texts.cannot_create)));
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(zip_error(zip, zip_text(zip_file_get_error(in.get()))));
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > entry.declared - written) {
            return fail_msg(fmt::format(texts.entry_grows, path_display(zip), entry.name, entry.declared));
        }
        written += static_cast<std::uint64_t>(n);
        errno = 0;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n)) {
            return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string(texts.write_failed)));
        }
    }
    errno = 0;
    // Buffered bytes of a full disk fail here.
    if (std::fclose(out.release()) != 0) {
        return fail(errno != 0 ? io_error_errno(target) : io_error(target, std::string(texts.write_failed)));
    }
    return {};
}

Status extract_all(const fs::path& zip, const fs::path& work_dir) {
    auto opened = open_zip(zip);
    if (!opened) return fail(opened.error());
    zip_t* archive = opened->handle();
    auto plan = plan_extraction(archive, zip);
    if (!plan) return fail(plan.error());
    if (auto st = check_room(zip, work_dir, plan->total); !st) return st;

    std::vector<char> buffer(kBlock);
    for (const ExtractEntry& entry : plan->entries) {
        const fs::path target = work_dir / library_path(entry.name);
        if (entry.is_folder) {
            if (auto ec = file_ops().create_directories(target)) return fail(io_error(target, ec));
            continue;
        }
        const fs::path parent = target.parent_path();
        if (auto ec = file_ops().create_directories(parent)) return fail(io_error(parent, ec));
        if (auto st = extract_file(archive, entry, zip, target, buffer); !st) return st;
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
            failure = errno != 0 ? io_error_errno(path) : io_error(path, std::string(texts.read_failed));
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
            src->file.reset(platform::open_file(src->path, false));
            if (!src->file) {
                src->failure =
                    errno != 0 ? io_error_errno(src->path) : io_error(src->path, std::string(cannot_open_file_text));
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

// The map's zip opened for the commit, read through a large buffer: the raw copy reads the
// whole file in small pieces.
struct CopySource {
    std::unique_ptr<char[]> buffer;  // the file's stdio buffer: outlives the archive
    ZipPtr archive;
};

Result<CopySource> open_zip_for_copy(const fs::path& zip) {
    CopySource opened{std::make_unique<char[]>(kBlock), nullptr};
    errno = 0;
    std::FILE* file = platform::open_file(zip, false);
    if (file == nullptr) {
        return fail(errno != 0 ? io_error_errno(zip) : io_error(zip, std::string(cannot_open_file_text)));
    }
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
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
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

// The temporary zip as libzip's output, written straight into the file through a large buffer
// (libzip's own file output writes a second temporary file in 4 KiB pieces and renames it).
struct ZipOutput {
    fs::path path;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBlock);  // outlives `file`
    FilePtr file;
    zip_error_t error{};
    std::optional<CoreError> failure;  // the system's error of a failed write

    explicit ZipOutput(fs::path p) : path(std::move(p)) { zip_error_init(&error); }
    ~ZipOutput() { zip_error_fini(&error); }
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    zip_int64_t io_failed(int zip_code) {
        const int sys = errno;
        if (!failure) failure = sys != 0 ? io_error_errno(path) : io_error(path, std::string(texts.write_failed));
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
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_SEEK:
            return 0;
        // Writing.
        case ZIP_SOURCE_BEGIN_WRITE: {
            errno = 0;
            out->file.reset(platform::open_file(out->path, true));
            if (!out->file) return out->io_failed(ZIP_ER_OPEN);
            std::setvbuf(out->file.get(), out->buffer.get(), _IOFBF, kBlock);
            return 0;
        }
        case ZIP_SOURCE_WRITE: {
            errno = 0;
            if (std::fwrite(data, 1, len, out->file.get()) != len) return out->io_failed(ZIP_ER_WRITE);
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &out->error);
            if (args == nullptr) return -1;
            errno = 0;
            if (platform::seek_file(out->file.get(), args->offset, args->whence) != 0) {
                return out->io_failed(ZIP_ER_SEEK);
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const std::int64_t at = platform::tell_file(out->file.get());
            if (at < 0) return out->io_failed(ZIP_ER_TELL);
            return static_cast<zip_int64_t>(at);
        }
        case ZIP_SOURCE_COMMIT_WRITE: {
            errno = 0;
            // On the disk before anything renames it into place; buffered bytes of a full disk fail here.
            if (platform::flush_to_disk(out->file.get())) return out->io_failed(ZIP_ER_WRITE);
            if (std::fclose(out->file.release()) != 0) return out->io_failed(ZIP_ER_WRITE);
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            out->file.reset();
            return 0;
        case ZIP_SOURCE_REMOVE:
            out->file.reset();
            (void)file_ops().remove(out->path);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&out->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&out->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// ---- raw copy of stored entries ----
//
// libzip checks the CRC of a stored entry whenever it copies one whole, and computes it a second
// time while writing: two passes over what is usually most of a map's bytes (density maps and
// textures are stored). A stored entry is therefore copied through a window of our own over the
// map's zip that tells libzip the entry's CRC and sizes, so its bytes only move.

std::uint64_t get_le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (platform::seek_file(file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, file) == size;
}

struct CentralRecord {
    std::string name;  // raw bytes
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header = 0;
};

// The central directory as it lies in the file; none when the zip has a form this reader does
// not follow (data before the zip, split archives), and the entry then goes through libzip.
std::optional<std::vector<CentralRecord>> read_central_directory(std::FILE* file, std::uint64_t file_size) {
    constexpr std::uint64_t kEocd = 22;
    if (file_size < kEocd) return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEocd + 0xFFFF + 20);
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(file, file_size - tail_size, tail.data(), tail.size())) return std::nullopt;
    std::optional<std::uint64_t> at;  // of the end record, within `tail`
    for (std::uint64_t i = tail_size - kEocd + 1; i-- > 0;) {
        if (get_le(&tail[i], 4) == 0x06054b50 && i + kEocd + get_le(&tail[i + 20], 2) == tail_size) {
            at = i;
            break;
        }
    }
    if (!at) return std::nullopt;
    const unsigned char* eocd = &tail[*at];
    const std::uint64_t eocd_offset = file_size - tail_size + *at;
    std::uint64_t count = get_le(eocd + 10, 2);
    std::uint64_t cd_size = get_le(eocd + 12, 4);
    std::uint64_t cd_offset = get_le(eocd + 16, 4);
    std::uint64_t cd_end = eocd_offset;
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        if (*at < 20 || get_le(&tail[*at - 20], 4) != 0x07064b50) return std::nullopt;
        const std::uint64_t z64_offset = get_le(&tail[*at - 20 + 8], 8);
        unsigned char z64[56];
        if (z64_offset + sizeof z64 > file_size || !read_at(file, z64_offset, z64, sizeof z64) ||
            get_le(z64, 4) != 0x06064b50) {
            return std::nullopt;
        }
        count = get_le(z64 + 32, 8);
        cd_size = get_le(z64 + 40, 8);
        cd_offset = get_le(z64 + 48, 8);
        cd_end = z64_offset;
    }
    if (cd_offset > cd_end || cd_end - cd_offset != cd_size || cd_size > (std::uint64_t{1} << 30)) return std::nullopt;
    std::vector<unsigned char> cd(cd_size);
    if (!read_at(file, cd_offset, cd.data(), cd.size())) return std::nullopt;

    std::vector<CentralRecord> records;
    std::size_t pos = 0;
    for (std::uint64_t n = 0; n < count; ++n) {
        if (pos + 46 > cd.size() || get_le(&cd[pos], 4) != 0x02014b50) return std::nullopt;
        const unsigned char* rec = &cd[pos];
        const std::size_t name_len = get_le(rec + 28, 2);
        const std::size_t extra_len = get_le(rec + 30, 2);
        const std::size_t comment_len = get_le(rec + 32, 2);
        if (pos + 46 + name_len + extra_len + comment_len > cd.size()) return std::nullopt;
        CentralRecord r;
        r.name.assign(reinterpret_cast<const char*>(rec + 46), name_len);
        std::uint64_t size = get_le(rec + 24, 4);
        r.compressed_size = get_le(rec + 20, 4);
        r.local_header = get_le(rec + 42, 4);
        if (size == 0xFFFFFFFF || r.compressed_size == 0xFFFFFFFF || r.local_header == 0xFFFFFFFF) {
            // The ZIP64 extra field holds, in this order, only the values marked above.
            const unsigned char* extra = rec + 46 + name_len;
            bool found = false;
            for (std::size_t x = 0; x + 4 <= extra_len;) {
                const std::size_t field_len = get_le(extra + x + 2, 2);
                if (x + 4 + field_len > extra_len) break;
                if (get_le(extra + x, 2) == 0x0001) {
                    std::size_t f = x + 4;
                    auto take = [&](std::uint64_t& value) {
                        if (value != 0xFFFFFFFF) return true;
                        if (f + 8 > x + 4 + field_len) return false;
                        value = get_le(extra + f, 8);
                        f += 8;
                        return true;
                    };
                    found = take(size) && take(r.compressed_size) && take(r.local_header);
                    break;
                }
                x += 4 + field_len;
            }
            if (!found) return std::nullopt;
        }
        records.push_back(std::move(r));
        pos += 46 + name_len + extra_len + comment_len;
    }
    return records;
}

// The map's zip opened a second time for the stored entries' windows. Entries are copied one
// after the other, so one file serves every window.
struct StoredCopies {
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBlock);  // outlives `file`
    FilePtr file;
    std::uint64_t file_size = 0;
    std::uint64_t position = 0;  // of `file`, kept to skip needless seeks
    std::vector<CentralRecord> records;
};

std::optional<StoredCopies> open_stored_copies(const fs::path& zip, std::uint64_t entry_count) {
    StoredCopies copies;
    copies.file.reset(platform::open_file(zip, false));
    if (!copies.file) return std::nullopt;
    std::setvbuf(copies.file.get(), copies.buffer.get(), _IOFBF, kBlock);
    std::error_code ec;
    copies.file_size = fs::file_size(zip, ec);
    if (ec) return std::nullopt;
    auto records = read_central_directory(copies.file.get(), copies.file_size);
    if (!records || records->size() != entry_count) return std::nullopt;
    copies.records = std::move(*records);
    copies.position = copies.file_size + 1;  // unknown
    return copies;
}

struct StoredWindow {
    StoredCopies* copies = nullptr;
    zip_stat_t stat{};
    std::uint64_t data = 0;  // offset of the entry's bytes in the zip
    std::uint64_t done = 0;
    zip_error_t error{};

    StoredWindow() { zip_error_init(&error); }
    ~StoredWindow() { zip_error_fini(&error); }
    StoredWindow(const StoredWindow&) = delete;
    StoredWindow& operator=(const StoredWindow&) = delete;
};

zip_int64_t stored_window_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* w = static_cast<StoredWindow*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            w->done = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            StoredCopies& c = *w->copies;
            const std::uint64_t want = std::min<std::uint64_t>(len, w->stat.comp_size - w->done);
            if (want == 0) return 0;
            const std::uint64_t from = w->data + w->done;
            if (c.position != from) {
                if (platform::seek_file(c.file.get(), static_cast<std::int64_t>(from), SEEK_SET) != 0) {
                    c.position = c.file_size + 1;
                    zip_error_set(&w->error, ZIP_ER_SEEK, errno);
                    return -1;
                }
                c.position = from;
            }
            const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(want), c.file.get());
            c.position += got;
            if (got != want) {
                zip_error_set(&w->error, std::ferror(c.file.get()) ? ZIP_ER_READ : ZIP_ER_EOF, errno);
                std::clearerr(c.file.get());
                c.position = c.file_size + 1;
                return -1;
            }
            w->done += got;
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            *st = w->stat;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&w->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&w->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// A window over the stored entry's bytes, or none when the entry's records do not agree with
// what libzip read (then libzip copies it).
std::unique_ptr<StoredWindow> stored_window(StoredCopies& copies, zip_uint64_t index, const char* raw_name,
                                            const zip_stat_t& st) {
    if (index >= copies.records.size()) return nullptr;
    const CentralRecord& rec = copies.records[index];
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((st.valid & needed) != needed || st.comp_method != ZIP_CM_STORE || st.size != st.comp_size ||
        rec.compressed_size != st.comp_size || rec.name != raw_name) {
        return nullptr;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) return nullptr;
    unsigned char local[30];
    if (rec.local_header + sizeof local > copies.file_size ||
        !read_at(copies.file.get(), rec.local_header, local, sizeof local) || get_le(local, 4) != 0x04034b50) {
        copies.position = copies.file_size + 1;
        return nullptr;
    }
    // The local header must name the same entry.
    const std::size_t name_len = get_le(local + 26, 2);
    std::string local_name(name_len, '\0');
    const bool same_name = name_len == rec.name.size() &&
                           std::fread(local_name.data(), 1, name_len, copies.file.get()) == name_len &&
                           local_name == rec.name;
    copies.position = copies.file_size + 1;
    if (!same_name) return nullptr;
    auto w = std::make_unique<StoredWindow>();
    w->copies = &copies;
    w->data = rec.local_header + sizeof local + name_len + get_le(local + 28, 2);
    if (w->data > copies.file_size || copies.file_size - w->data < st.comp_size) return nullptr;
    zip_stat_init(&w->stat);
    w->stat.size = st.size;
    w->stat.comp_size = st.comp_size;
    w->stat.crc = st.crc;
    w->stat.comp_method = ZIP_CM_STORE;
    w->stat.encryption_method = ZIP_EM_NONE;
    w->stat.valid = needed | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & ZIP_STAT_MTIME) != 0) {
        w->stat.mtime = st.mtime;
        w->stat.valid |= ZIP_STAT_MTIME;
    }
    return w;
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
};

// One change per lower-cased path; the first spelling wins. A path leaving the map is refused.
Result<CommitPlan> plan_changes(const fs::path& zip, const std::vector<std::string>& changed_paths) {
    CommitPlan plan;
    for (const std::string& path : changed_paths) {
        const auto depth = relative_depth(path);
        if (!depth) return fail_msg(fmt::format(texts.outside_map, path, path_display(zip)));
        if (*depth == 0) continue;  // the map folder itself is no entry
        if (plan.by_lower.emplace(to_lower_unicode(path), plan.changes.size()).second) {
            plan.changes.push_back({path, {}});
        }
    }
    return plan;
}

// Finds the entries the changes replace, keeping their own names. A zip holding one name twice,
// in any letter case, is refused before anything is written: the rebuilt zip would hold one
// entry for both (the game looks names up without case) and lose the other's content.
Status match_entries(zip_t* src, const fs::path& zip, CommitPlan& plan) {
    std::unordered_map<std::string, std::string> seen;  // lower-cased name -> its first spelling
    const zip_int64_t count = zip_get_num_entries(src, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto name = entry_name(src, static_cast<zip_uint64_t>(i));
        if (!name) return fail(zip_error(zip, archive_error_text(src)));
        std::string lower = to_lower_unicode(*name);
        if (const auto [first, fresh] = seen.emplace(lower, *name); !fresh) {
            if (first->second == *name) return fail_msg(fmt::format(texts.same_name_twice, path_display(zip), *name));
            return fail_msg(fmt::format(texts.same_name_in_two_cases, path_display(zip), first->second, *name));
        }
        if (auto hit = plan.by_lower.find(lower); hit != plan.by_lower.end()) {
            plan.changes[hit->second].entry_name = *name;
        }
    }
    return {};
}

// ---- commit: writing one rebuilt zip ----

// What a rebuilt zip must hold: every entry's name in order, the first `first_written` copied.
struct BuiltZip {
    std::vector<std::string> names;
    std::size_t first_written = 0;
};

// A failed build. `at_output` when writing the new file failed (a full drive, a read-only folder):
// the same build may then succeed in another place.
struct BuildFailure {
    CoreError error;
    bool at_output = false;
};

// Everything libzip reads or writes through while one zip is written; `dst` is declared last so
// that it goes first.
struct ZipBuild {
    zip_t* src;
    const fs::path& zip;
    ZipOutput output;
    std::optional<StoredCopies> stored_copies;
    bool stored_copies_tried = false;
    std::vector<std::unique_ptr<StoredWindow>> windows;
    std::vector<std::unique_ptr<FileSource>> sources;
    BuiltZip built;
    ZipPtr dst;

    ZipBuild(zip_t* source, const fs::path& zip_path, fs::path out) : src(source), zip(zip_path), output(std::move(out)) {}
};

Status open_output(ZipBuild& b) {
    // Created here so that a folder that takes no new file fails before any work is done.
    errno = 0;
    FilePtr created(platform::open_file(b.output.path, true));
    if (!created) {
        b.output.failure = errno != 0 ? io_error_errno(b.output.path)
                                      : io_error(b.output.path, std::string(texts.cannot_create));
        return fail(*b.output.failure);
    }
    created.reset();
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

// Adds one unchanged entry: compressed bytes, method, time and attributes copied as they are.
Status copy_entry(ZipBuild& b, zip_uint64_t index, std::uint64_t count) {
    zip_t* src = b.src;
    const fs::path& temp_zip = b.output.path;
    const char* raw = zip_get_name(src, index, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    if (raw == nullptr || zip_stat_index(src, index, 0, &st) < 0) return fail(zip_error(b.zip, archive_error_text(src)));
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_STORE;
    std::unique_ptr<StoredWindow> window;
    if (stored) {
        if (!b.stored_copies_tried) {
            b.stored_copies = open_stored_copies(b.zip, count);
            b.stored_copies_tried = true;
        }
        if (b.stored_copies) window = stored_window(*b.stored_copies, index, raw, st);
    }
    zip_source_t* raw_copy = window ? zip_source_function(b.dst.get(), stored_window_callback, window.get())
                                    : zip_source_zip(b.dst.get(), src, index, ZIP_FL_COMPRESSED, 0, -1);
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
    const auto at = static_cast<zip_uint64_t>(added);
    // libzip would deflate a stored entry by default; it must stay as it is.
    if (stored && zip_set_file_compression(b.dst.get(), at, ZIP_CM_STORE, 0) < 0) {
        return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
    }
    if (window) {
        // libzip carries these over for its own copies only.
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(src, index, 0, &opsys, &attributes) == 0 &&
            zip_file_set_external_attributes(b.dst.get(), at, 0, opsys, attributes) < 0) {
            return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        }
        b.windows.push_back(std::move(window));
    }
    return {};
}

Status copy_unchanged(ZipBuild& b, const CommitPlan& plan) {
    const zip_int64_t count = zip_get_num_entries(b.src, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto name = entry_name(b.src, index);
        if (!name) return fail(zip_error(b.zip, archive_error_text(b.src)));
        if (plan.by_lower.contains(to_lower_unicode(*name))) continue;  // replaced or removed
        if (auto st = copy_entry(b, index, static_cast<std::uint64_t>(count)); !st) return st;
        b.built.names.push_back(*name);
    }
    b.built.first_written = b.built.names.size();
    return {};
}

// Changed files that still exist as files, streamed from the working copy.
Status add_changed(ZipBuild& b, const CommitPlan& plan, const fs::path& work_dir) {
    const fs::path& temp_zip = b.output.path;
    for (const Change& change : plan.changes) {
        const fs::path file = work_dir / library_path(change.path);
        std::error_code ec;
        const auto status = fs::status(file, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;  // deleted, or a folder
        const std::string& name = change.entry_name ? *change.entry_name : change.path;

        auto holder = std::make_unique<FileSource>(file);
        zip_source_t* stream = zip_source_function(b.dst.get(), file_source_callback, holder.get());
        if (stream == nullptr) return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        const zip_int64_t added = zip_file_add(b.dst.get(), name.c_str(), stream, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(stream);
            return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        }
        b.sources.push_back(std::move(holder));
        const auto at = static_cast<zip_uint64_t>(added);
        if (zip_set_file_compression(b.dst.get(), at, ZIP_CM_DEFLATE, kDeflateLevel) < 0 ||
            zip_file_set_dostime(b.dst.get(), at, kDosTimeMidnight, kDosDate1980, 0) < 0 ||
            zip_file_set_external_attributes(b.dst.get(), at, 0, ZIP_OPSYS_UNIX, kUnixFileMode << 16) < 0) {
            return fail(zip_error(temp_zip, archive_error_text(b.dst.get())));
        }
        b.built.names.push_back(name);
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
    const std::string base = std::string(set_aside_infix) + utc_now_stamp();
    fs::path kept = path_with_suffix(work_dir, base + ".zip");
    for (int n = 2; fs::exists(fs::symlink_status(kept, ec)); ++n) {
        kept = path_with_suffix(work_dir, fmt::format("{}-{}.zip", base, n));
    }
    if (auto err = file_ops().rename(temp_zip, kept)) return fail(io_error(temp_zip, err));
    return {};
}

// Reads the rebuilt zip back: the expected names in order, and every written entry whole, so
// its deflated data and CRC are checked.
bool verify_rebuilt(const fs::path& temp_zip, const BuiltZip& built) {
    const std::vector<std::string>& names = built.names;
    int code = 0;
    ZipPtr archive(zip_open(platform::zip_library_path(temp_zip).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) return false;
    if (zip_get_num_entries(archive.get(), 0) != static_cast<zip_int64_t>(names.size())) return false;
    std::vector<char> buffer(kBlock);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = entry_name(archive.get(), i);
        if (!name || *name != names[i]) return false;
        if (i < built.first_written) continue;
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


// Finishes the zip, which writes its central directory and pushes the file to the disk.
Status close_output(ZipBuild& b) {
    if (zip_close(b.dst.get()) == 0) {
        (void)b.dst.release();  // zip_close freed it
        return {};
    }
    for (const auto& s : b.sources) {
        if (s->failure) return fail(*s->failure);
    }
    if (b.output.failure) return fail(*b.output.failure);
    zip_error_t* error = zip_get_error(b.dst.get());
    if (is_source_read_error(zip_error_code_zip(error))) return fail(zip_error(b.zip, zip_text(error)));
    return fail(zip_error(b.output.path, zip_text(error)));
}

// Writes the rebuilt zip into `out`: unchanged entries of the map's zip, then the changed files.
std::expected<BuiltZip, BuildFailure> build_zip(zip_t* src, const fs::path& zip, const CommitPlan& plan,
                                                const fs::path& work_dir, const fs::path& out) {
    ZipBuild b(src, zip, out);
    Status done = open_output(b);
    if (done) done = copy_unchanged(b, plan);
    if (done) done = add_changed(b, plan, work_dir);
    if (done) done = close_output(b);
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

CoreError not_replaced(const fs::path& zip, const CoreError& why, const fs::path& kept) {
    return CoreError::msg(fmt::format(texts.not_replaced_kept, path_display(zip), why.message(), path_display(kept)));
}

CoreError not_replaced_nothing_kept(const fs::path& zip, const CoreError& why, const CoreError& keep_failure) {
    return CoreError::msg(fmt::format(texts.not_replaced_lost, path_display(zip), why.message(), keep_failure.message()));
}

// The new zip could not be written beside the map's zip. It is built in the work folder instead,
// so the update is not lost while the map's zip stays as it was.
CoreError rebuild_in_work_folder(zip_t* src, const fs::path& zip, const CommitPlan& plan, const fs::path& work_dir,
                                 const CoreError& why) {
    const fs::path kept = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(kept, work_dir); !st) return not_replaced_nothing_kept(zip, why, st.error());
    TempZipGuard guard{kept};
    auto built = build_zip(src, zip, plan, work_dir, kept);
    if (!built) return not_replaced_nothing_kept(zip, why, built.error().error);
    if (!verify_rebuilt(kept, *built)) {
        return not_replaced_nothing_kept(zip, why, CoreError::msg(fmt::format(texts.kept_not_verified, path_display(kept))));
    }
    guard.armed = false;
    return not_replaced(zip, why, kept);
}

// The finished new zip could not be renamed over the map's zip: it moves to the work folder, as
// nothing of this program's may stay beside the map's zip.
CoreError keep_in_work_folder(const fs::path& new_zip, const fs::path& zip, const fs::path& work_dir,
                              const CoreError& why) {
    const fs::path kept = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(kept, work_dir); !st) return not_replaced_nothing_kept(zip, why, st.error());
    if (!file_ops().rename(new_zip, kept)) return not_replaced(zip, why, kept);
    if (auto ec = file_ops().copy_file(new_zip, kept)) {
        (void)file_ops().remove(kept);  // a cut copy is no copy
        return not_replaced_nothing_kept(zip, why, io_error(kept, ec));
    }
    return not_replaced(zip, why, kept);
}

// The zip holds the change now: the commit has happened whatever follows. A stamp that cannot be
// renewed is deleted, so the next locked command rebuilds from the new zip.
void renew_stamp(const fs::path& zip, const fs::path& work_dir) {
    const fs::path stamp_file = path_with_suffix(work_dir, stamp_suffix);
    auto stamp = zip_stamp(zip);
    if (!stamp || file_ops().write_file(stamp_file, *stamp)) (void)file_ops().remove(stamp_file);
}

}  // namespace

CoreError zip_error(const fs::path& path, std::string_view reason) {
    return CoreError::msg(fmt::format(texts.zip_failed, path_display(path), reason));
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

Status ensure_working_copy(const WorkLock&, const fs::path& zip, const fs::path& work_dir) {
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
    if (!working_copy_is_current(work_dir, *stamp)) return fail_coded(ErrorCode::StaleWorkingCopy, std::string(stale_working_copy_text));
    return {};
}

fs::path new_zip_path(const fs::path& zip) { return path_with_suffix(zip_target(zip), new_zip_suffix); }

Status commit_map_changes(const WorkLock&, const fs::path& zip, const fs::path& work_dir,
                          const std::vector<std::string>& changed_paths) {
    if (changed_paths.empty()) return {};
    auto plan = plan_changes(zip, changed_paths);
    if (!plan) return fail(plan.error());
    auto source = open_zip_for_copy(zip);
    if (!source) return fail(source.error());
    zip_t* src = source->archive.get();
    if (auto st = match_entries(src, zip, *plan); !st) return st;

    // Built beside the map's zip, so that one rename on its own drive puts it in place: the old
    // zip stays whole until then, and a big zip is written once.
    const fs::path target = zip_target(zip);
    const fs::path new_zip = new_zip_path(zip);
    TempZipGuard guard{new_zip};
    auto built = build_zip(src, zip, *plan, work_dir, new_zip);
    if (!built) {
        if (!built.error().at_output) return fail(std::move(built.error().error));
        (void)file_ops().remove(new_zip);
        guard.armed = false;
        return fail(rebuild_in_work_folder(src, zip, *plan, work_dir, built.error().error));
    }
    source->archive.reset();  // the map's zip is closed before it is replaced
    if (!verify_rebuilt(new_zip, *built)) return fail_msg(fmt::format(texts.not_verified, path_display(zip)));

    keep_permissions(target, new_zip);
    if (auto ec = file_ops().rename(new_zip, target)) {
        return fail(keep_in_work_folder(new_zip, zip, work_dir, io_error(target, ec)));
    }
    guard.armed = false;
    (void)platform::sync_folder(target.parent_path());  // the rename itself must survive a power loss
    renew_stamp(zip, work_dir);
    return {};
}

std::vector<fs::path> remove_leftover_zips(const fs::path& work_folder, const std::vector<fs::path>& zips) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(work_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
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
