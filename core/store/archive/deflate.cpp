#include "core/store/archive/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/files.hpp"
#include "core/formats/zipread.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view read_failed_text = "read failed";
constexpr std::string_view changed_while_read_text = "the file changed while it was being read";

// Bytes of a file deflated as one piece; the last piece holds what is left.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;
// What each piece after the first is primed with: the bytes before it, as far back as deflate
// looks, so that cutting the file into pieces costs it next to nothing of its compression.
constexpr std::size_t kDictionaryBytes = std::size_t{1} << MAX_WBITS;
// Reads of a file whose size could not be taken.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// Deflated bytes waiting for libzip, over every file: the pieces of later files are deflated this
// far ahead and the rest as libzip takes them.
constexpr std::size_t kAheadLimit = std::size_t{64} << 20;
constexpr unsigned kMaxThreads = 8;
// libzip's own deflate: a raw stream with the largest window and memory level.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kMemLevel = MAX_MEM_LEVEL;

std::optional<std::uint64_t> size_of(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// A file whose size cannot be taken is one piece, which then fails or reads what there is.
std::size_t piece_count(std::optional<std::uint64_t> size) {
    if (!size || *size <= kPieceBytes) return 1;
    return static_cast<std::size_t>((*size + kPieceBytes - 1) / kPieceBytes);
}

}  // namespace

// One piece as it came out, waiting for libzip.
struct DeflatedPiece {
    std::string deflated;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool done = false;
};

// Why a file could not be deflated: the system's error of a read, or libzip's code alone.
struct PieceFailure {
    std::optional<CoreError> error;
    int zip_code = 0;
    int system_code = 0;
};

// One changed file, cut into pieces. Which pieces are taken and done, and the failure, are shared
// under the owner's mutex; the reading side (libzip, in zip_close) owns the rest.
struct DeflatedFile {
    DeflateAhead* owner = nullptr;
    fs::path path;
    std::size_t index = 0;                      // in the order libzip reads the files
    std::optional<std::uint64_t> planned_size;  // when the deflating began

    std::vector<DeflatedPiece> pieces;
    std::size_t next_piece = 0;  // the next one a deflating side takes
    std::optional<PieceFailure> failure;

    std::size_t next_read = 0;  // the next piece libzip takes
    std::string current;
    std::size_t current_pos = 0;
    bool reader_at_end = false;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::optional<CoreError> met_failure;
    zip_error_t error{};

    DeflatedFile(DeflateAhead* a, fs::path p, std::size_t i)
        : owner(a), path(std::move(p)), index(i), planned_size(size_of(path)), pieces(piece_count(planned_size)) {
        zip_error_init(&error);
    }
    ~DeflatedFile() { zip_error_fini(&error); }
    DeflatedFile(const DeflatedFile&) = delete;
    DeflatedFile& operator=(const DeflatedFile&) = delete;
};

struct DeflateAhead {
    int level = Z_DEFAULT_COMPRESSION;
    std::vector<std::unique_ptr<DeflatedFile>> files;
    std::mutex mutex;
    std::condition_variable progress;
    std::size_t queued = 0;     // bytes of done pieces that libzip has not taken
    std::size_t next_file = 0;  // the first file with a piece not yet taken
    std::size_t reading = 0;    // the file libzip reads now
    bool stopping = false;
    std::vector<std::thread> workers;
    PieceTaken taken;
};

namespace {

PieceFailure read_failure_of(const fs::path& path, int zip_code) {
    const int system_code = errno;
    PieceFailure failure{system_code != 0 ? io_error_errno(path) : io_error(path, std::string(read_failed_text)),
                         zip_code, system_code};
    return failure;
}

// Reads up to `size` bytes into `out` after what it holds; false with errno set when reading
// fails. Fewer bytes than asked for means the file ended.
bool read_into(std::FILE* file, std::string& out, std::size_t size) {
    const std::size_t had = out.size();
    out.resize(had + size);
    std::size_t got = 0;
    while (got < size) {
        errno = 0;
        const std::size_t n = std::fread(out.data() + had + got, 1, size - got, file);
        got += n;
        if (n > 0) continue;
        if (std::feof(file)) break;
        if (errno == EINTR) {
            std::clearerr(file);
            continue;
        }
        return false;
    }
    out.resize(had + got);
    return true;
}

// Deflates `size` bytes at `in` into `out`, with `flush` once they are in.
bool deflate_bytes(z_stream& stream, const char* in, std::size_t size, int flush, std::string& out) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream.avail_in = static_cast<uInt>(size);
    const std::size_t room = std::max<std::size_t>(deflateBound(&stream, static_cast<uLong>(size)), 4096);
    do {
        const std::size_t had = out.size();
        out.resize(had + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        stream.avail_out = static_cast<uInt>(room);
        const int code = deflate(&stream, flush);
        out.resize(had + room - stream.avail_out);
        if (code == Z_STREAM_ERROR) return false;
    } while (stream.avail_out == 0);
    return true;
}

struct Deflater {
    z_stream stream{};
    bool open = false;
    explicit Deflater(int level) {
        open = deflateInit2(&stream, level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (open) deflateEnd(&stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// What a piece of a file reads: its bytes, after the bytes before it that prime it.
struct PieceRead {
    std::string bytes;
    std::size_t primer = 0;
};

// Reads piece `k` of the file, which must still be `planned` bytes long when its size was known.
std::optional<PieceFailure> read_piece(const fs::path& path, std::size_t k, std::optional<std::uint64_t> planned,
                                       PieceRead& read) {
    errno = 0;
    FilePtr file(platform::open_file(path, false));
    if (!file) {
        if (errno != 0) return PieceFailure{io_error_errno(path), ZIP_ER_OPEN, errno};
        return PieceFailure{io_error(path, std::string(cannot_open_file_text)), ZIP_ER_OPEN, 0};
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the piece's buffer is the buffer
    const std::uint64_t start = k * kPieceBytes;
    read.primer = k == 0 ? 0 : kDictionaryBytes;
    if (platform::seek_file(file.get(), static_cast<std::int64_t>(start - read.primer), SEEK_SET) != 0) {
        return read_failure_of(path, ZIP_ER_READ);
    }
    if (!planned) {
        // Its size could not be taken: one piece, read to its end.
        for (std::size_t had = 0;; had = read.bytes.size()) {
            if (!read_into(file.get(), read.bytes, kReadBlock)) return read_failure_of(path, ZIP_ER_READ);
            if (read.bytes.size() - had < kReadBlock) return std::nullopt;
        }
    }
    const std::size_t expected = static_cast<std::size_t>(std::min(kPieceBytes, *planned - start));
    const bool last = start + expected == *planned;
    // One byte more than the last piece holds shows a file that grew.
    if (!read_into(file.get(), read.bytes, read.primer + expected + (last ? 1 : 0)))
        return read_failure_of(path, ZIP_ER_READ);
    if (read.bytes.size() != read.primer + expected) {
        return PieceFailure{io_error(path, std::string(changed_while_read_text)), ZIP_ER_READ, 0};
    }
    return std::nullopt;
}

struct Inflater {
    z_stream stream{};
    bool open = false;
    Inflater() { open = inflateInit2(&stream, kRawWindowBits) == Z_OK; }
    ~Inflater() {
        if (open) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Whether the deflated piece gives back exactly its `size` bytes at `data`, primed as it was, and
// ends the stream when it is the last.
bool inflates_back(const std::string& deflated, const char* primer, std::size_t primer_size, const char* data,
                   std::size_t size, bool last) {
    Inflater inflater;
    if (!inflater.open) return false;
    z_stream& stream = inflater.stream;
    if (primer_size > 0 &&
        inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(primer), static_cast<uInt>(primer_size)) != Z_OK) {
        return false;
    }
    std::string out(size + 1, '\0');  // a byte more shows a piece that gives too much
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int code = inflate(&stream, Z_SYNC_FLUSH);
    if (code != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 || stream.avail_out != 1) return false;
    return std::memcmp(out.data(), data, size) == 0;
}

// Deflates piece `k` on its own. Every piece but the last ends on a byte boundary without ending
// the stream, so that the pieces joined in order are one deflate stream. Each piece is inflated
// again at once and must give back its bytes: the check of what the zip will hold, made while
// the commit copies, so that the zip written need not be read again for it.
std::optional<PieceFailure> deflate_piece(const DeflatedFile& f, int level, std::size_t k, DeflatedPiece& piece) {
    PieceRead read;
    if (auto failed = read_piece(f.path, k, f.planned_size, read)) return failed;
    const std::string& bytes = read.bytes;
    const std::size_t primer = read.primer;
    Deflater deflater(level);
    if (!deflater.open) return PieceFailure{std::nullopt, ZIP_ER_MEMORY, 0};
    z_stream& stream = deflater.stream;
    if (primer > 0 && deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(bytes.data()),
                                           static_cast<uInt>(primer)) != Z_OK) {
        return PieceFailure{std::nullopt, ZIP_ER_INTERNAL, 0};
    }
    const char* data = bytes.data() + primer;
    const std::size_t size = bytes.size() - primer;
    const bool last = k + 1 == f.pieces.size();
    if (!deflate_bytes(stream, data, size, last ? Z_FINISH : Z_SYNC_FLUSH, piece.deflated) ||
        !inflates_back(piece.deflated, bytes.data(), primer, data, size, last)) {
        return PieceFailure{std::nullopt, ZIP_ER_INTERNAL, 0};
    }
    piece.deflated.shrink_to_fit();  // what waits counts against the limit by its memory
    piece.crc = static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), size));
    piece.size = size;
    return std::nullopt;
}

// The next piece to deflate, the earliest in libzip's order not yet taken, if it may be taken now:
// while the deflated bytes waiting fill the limit, only pieces of the file libzip reads may.
// Call with the mutex held.
DeflatedFile* next_piece(DeflateAhead& a, std::size_t& k, bool over_the_limit_too) {
    while (a.next_file < a.files.size()) {
        DeflatedFile& f = *a.files[a.next_file];
        if (!f.failure && f.next_piece < f.pieces.size()) {
            if (!over_the_limit_too && a.queued >= kAheadLimit && f.index > a.reading) return nullptr;
            k = f.next_piece++;
            return &f;
        }
        ++a.next_file;
    }
    return nullptr;
}

bool pieces_left(const DeflateAhead& a) { return a.next_file < a.files.size(); }

// Deflates a taken piece and hands it over (the mutex is released meanwhile).
void run_piece(std::unique_lock<std::mutex>& lock, DeflatedFile& f, std::size_t k) {
    DeflateAhead& a = *f.owner;
    lock.unlock();
    DeflatedPiece piece;
    std::optional<PieceFailure> failed = deflate_piece(f, a.level, k, piece);
    lock.lock();
    if (failed) {
        if (!f.failure) f.failure = std::move(failed);
    } else {
        piece.done = true;
        a.queued += piece.deflated.capacity();
        f.pieces[k] = std::move(piece);
    }
    a.progress.notify_all();
}

void run_worker(DeflateAhead& a) {
    std::unique_lock lock(a.mutex);
    for (;;) {
        DeflatedFile* f = nullptr;
        std::size_t k = 0;
        a.progress.wait(lock,
                        [&] { return a.stopping || !pieces_left(a) || (f = next_piece(a, k, false)) != nullptr; });
        if (f == nullptr) return;
        run_piece(lock, *f, k);
    }
}

// Makes the next deflated piece the reader's; false at the file's end or its failure.
bool take_piece(DeflatedFile& f) {
    DeflateAhead& a = *f.owner;
    std::unique_lock lock(a.mutex);
    if (f.index > a.reading) {
        a.reading = f.index;
        a.progress.notify_all();
    }
    for (;;) {
        if (f.failure || f.next_read == f.pieces.size()) return false;
        if (f.pieces[f.next_read].done) break;
        if (!a.workers.empty()) {
            a.progress.wait(lock);
            continue;
        }
        // Alone, the reader deflates each piece as it comes to it: the earliest not taken.
        std::size_t k = 0;
        DeflatedFile* next = next_piece(a, k, true);
        if (next == nullptr) {
            f.failure = PieceFailure{std::nullopt, ZIP_ER_INTERNAL, 0};  // read out of order: never ends
            return false;
        }
        run_piece(lock, *next, k);
    }
    DeflatedPiece& piece = f.pieces[f.next_read++];
    a.queued -= piece.deflated.capacity();
    f.crc = static_cast<std::uint32_t>(crc32_combine(f.crc, piece.crc, static_cast<z_off_t>(piece.size)));
    f.size += piece.size;
    f.compressed_size += piece.deflated.size();
    f.current = std::move(piece.deflated);
    f.current_pos = 0;
    const std::uint64_t taken = piece.size;
    piece = DeflatedPiece{};
    lock.unlock();
    a.progress.notify_all();
    if (a.taken) a.taken(taken);
    return true;
}

zip_int64_t read_deflated(DeflatedFile& f, char* out, zip_uint64_t len) {
    zip_uint64_t done = 0;
    while (done < len) {
        if (f.current_pos == f.current.size()) {
            if (f.reader_at_end || !take_piece(f)) {
                std::lock_guard lock(f.owner->mutex);
                if (f.failure) {
                    if (f.failure->error) f.met_failure = f.failure->error;
                    zip_error_set(&f.error, f.failure->zip_code, f.failure->system_code);
                    return -1;
                }
                f.reader_at_end = true;
                break;
            }
        }
        const std::size_t n = std::min<std::size_t>(len - done, f.current.size() - f.current_pos);
        std::memcpy(out + done, f.current.data() + f.current_pos, n);
        f.current_pos += n;
        done += n;
    }
    return static_cast<zip_int64_t>(done);
}

// Deflated data as it stands; its sizes and CRC only once all of it was read, as libzip decides
// on the entry's header form from what the first look tells (no size: the ZIP64 form, which the
// entries written by libzip's own deflate always had).
zip_int64_t stat_deflated(DeflatedFile& f, zip_stat_t* st) {
    zip_stat_init(st);
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_COMP_METHOD;
    if (f.reader_at_end) {
        st->size = f.size;
        st->comp_size = f.compressed_size;
        st->crc = f.crc;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    }
    return sizeof(zip_stat_t);
}

zip_int64_t deflated_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* f = static_cast<DeflatedFile*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_READ: return read_deflated(*f, static_cast<char*>(data), len);
        case ZIP_SOURCE_STAT: return stat_deflated(*f, static_cast<zip_stat_t*>(data));
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

void DeflateAheadEnd::operator()(DeflateAhead* ahead) const {
    if (!ahead->workers.empty()) {
        {
            std::lock_guard lock(ahead->mutex);
            ahead->stopping = true;
        }
        ahead->progress.notify_all();
        for (std::thread& worker : ahead->workers) worker.join();
    }
    delete ahead;
}

DeflateAheadPtr deflate_ahead(std::vector<fs::path> files, int level, bool on_a_thread, PieceTaken taken) {
    DeflateAheadPtr ahead(new DeflateAhead);
    ahead->level = level;
    ahead->taken = std::move(taken);
    std::size_t pieces = 0;
    for (fs::path& path : files) {
        const std::size_t index = ahead->files.size();
        ahead->files.push_back(std::make_unique<DeflatedFile>(ahead.get(), std::move(path), index));
        pieces += ahead->files.back()->pieces.size();
    }
    if (!on_a_thread) return ahead;
    const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({cores, kMaxThreads, pieces});
    try {
        while (ahead->workers.size() < threads) ahead->workers.emplace_back(run_worker, std::ref(*ahead));
    } catch (const std::system_error&) {
        // Fewer threads then; with none, libzip's reads deflate each piece.
    }
    return ahead;
}

zip_source_t* deflated_source(zip_t* archive, DeflateAhead& ahead, std::size_t index) {
    return zip_source_function(archive, deflated_callback, ahead.files.at(index).get());
}

std::optional<DeflatedSums> deflated_sums(const DeflateAhead& ahead, std::size_t index) {
    const DeflatedFile& f = *ahead.files.at(index);
    if (!f.reader_at_end) return std::nullopt;
    return DeflatedSums{f.crc, f.size, f.compressed_size};
}

const CoreError* read_failure(const DeflateAhead& ahead, std::size_t index) {
    const auto& met = ahead.files.at(index)->met_failure;
    return met ? &*met : nullptr;
}

}  // namespace vrn
