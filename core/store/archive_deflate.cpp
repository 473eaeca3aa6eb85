#include "core/store/archive_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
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

constexpr std::size_t kInputBlock = std::size_t{1} << 20;
constexpr std::size_t kOutputBlock = std::size_t{1} << 20;
// Deflated bytes waiting for libzip, over every file: a large file is deflated this far ahead and
// the rest as libzip takes it.
constexpr std::size_t kAheadLimit = std::size_t{64} << 20;
// Files deflated side by side, each by one thread, so that several large changed files take
// about as long as the largest.
constexpr std::size_t kDeflateThreads = 4;
// libzip's own deflate: a raw stream with the largest window and memory level.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kMemLevel = MAX_MEM_LEVEL;

}  // namespace

// One changed file. The deflating side (the thread, or the reader when there is none) owns the
// input and the stream; `blocks` and what follows it are shared under the mutex; the reading side
// (libzip, in zip_close) owns the rest.
struct DeflatedFile {
    DeflateAhead* owner = nullptr;
    fs::path path;
    std::size_t index = 0;  // in the order libzip reads the files

    FilePtr input;
    std::vector<char> input_block;
    z_stream stream{};
    bool stream_open = false;
    bool started = false;
    std::uint32_t running_crc = 0;
    std::uint64_t running_size = 0;
    std::string filling;  // the output block being filled

    std::deque<std::string> blocks;
    bool done = false;  // every block is queued, or the file failed
    std::optional<CoreError> failure;
    int zip_code = 0;
    int system_code = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;

    std::string current;
    std::size_t current_pos = 0;
    bool reader_at_end = false;
    std::optional<CoreError> met_failure;
    zip_error_t error{};

    DeflatedFile(DeflateAhead* a, fs::path p, std::size_t i) : owner(a), path(std::move(p)), index(i) {
        zip_error_init(&error);
    }
    ~DeflatedFile() {
        if (stream_open) deflateEnd(&stream);
        zip_error_fini(&error);
    }
    DeflatedFile(const DeflatedFile&) = delete;
    DeflatedFile& operator=(const DeflatedFile&) = delete;
};

struct DeflateAhead {
    int level = Z_DEFAULT_COMPRESSION;
    std::vector<std::unique_ptr<DeflatedFile>> files;
    std::mutex mutex;
    std::condition_variable progress;
    std::size_t queued = 0;  // bytes in every file's `blocks`
    std::size_t next_file = 0;  // the next file a thread takes
    std::size_t reading = 0;    // the file libzip reads now
    bool stopping = false;
    std::vector<std::thread> workers;
};

namespace {

// Hands full output blocks (and at the end the last one) to the reader. The memory they hold
// counts against the limit, so a block is never kept larger than its bytes.
void queue_blocks(DeflatedFile& f, std::deque<std::string>& out, bool at_end) {
    if (at_end && !f.filling.empty()) {
        f.filling.shrink_to_fit();
        out.push_back(std::move(f.filling));
    }
    DeflateAhead& a = *f.owner;
    for (std::string& block : out) {
        a.queued += block.capacity();
        f.compressed_size += block.size();
        f.blocks.push_back(std::move(block));
    }
}

// The deflating side's end of a file: what it queued is all there is, or `failure` says why.
void finish(DeflatedFile& f, std::deque<std::string> last_blocks, std::optional<CoreError> failure, int zip_code) {
    const int system_code = errno;
    f.input.reset();
    if (f.stream_open) {
        deflateEnd(&f.stream);
        f.stream_open = false;
    }
    f.input_block = {};
    if (zip_code != 0) {
        last_blocks.clear();
        f.filling = {};
    }
    DeflateAhead& a = *f.owner;
    {
        std::lock_guard lock(a.mutex);
        queue_blocks(f, last_blocks, true);
        f.done = true;
        f.failure = std::move(failure);
        f.zip_code = zip_code;
        f.system_code = zip_code == 0 ? 0 : system_code;
        f.crc = f.running_crc;
        f.size = f.running_size;
    }
    a.progress.notify_all();
}

bool start(DeflatedFile& f) {
    f.started = true;
    errno = 0;
    f.input.reset(platform::open_file(f.path, false));
    if (!f.input) {
        auto why = errno != 0 ? io_error_errno(f.path) : io_error(f.path, std::string(cannot_open_file_text));
        finish(f, {}, std::move(why), ZIP_ER_OPEN);
        return false;
    }
    std::setvbuf(f.input.get(), nullptr, _IONBF, 0);  // the input blocks are the buffer
    if (deflateInit2(&f.stream, f.owner->level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        finish(f, {}, std::nullopt, ZIP_ER_MEMORY);
        return false;
    }
    f.stream_open = true;
    f.input_block.resize(kInputBlock);
    f.running_crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    return true;
}

// Fills the input block from the file; false with `failure` set when reading fails.
bool read_block(DeflatedFile& f, std::size_t& got, bool& at_end, std::optional<CoreError>& failure) {
    got = 0;
    at_end = false;
    while (got < f.input_block.size()) {
        errno = 0;
        const std::size_t n = std::fread(f.input_block.data() + got, 1, f.input_block.size() - got, f.input.get());
        got += n;
        if (n > 0) continue;
        if (std::feof(f.input.get())) {
            at_end = true;
            return true;
        }
        if (errno == EINTR) {
            std::clearerr(f.input.get());
            continue;
        }
        failure = errno != 0 ? io_error_errno(f.path) : io_error(f.path, std::string(read_failed_text));
        return false;
    }
    return true;
}

// Deflates the next block of the file and queues what came out; false once the file is done.
bool deflate_step(DeflatedFile& f) {
    if (!f.started && !start(f)) return false;
    std::size_t got = 0;
    bool at_end = false;
    std::optional<CoreError> failure;
    if (!read_block(f, got, at_end, failure)) {
        finish(f, {}, std::move(failure), ZIP_ER_READ);
        return false;
    }
    f.running_crc = static_cast<std::uint32_t>(
        crc32_z(f.running_crc, reinterpret_cast<const Bytef*>(f.input_block.data()), got));
    f.running_size += got;
    f.stream.next_in = reinterpret_cast<Bytef*>(f.input_block.data());
    f.stream.avail_in = static_cast<uInt>(got);
    const int flush = at_end ? Z_FINISH : Z_NO_FLUSH;
    std::deque<std::string> out;
    int code = Z_OK;
    do {
        if (f.filling.size() == kOutputBlock) {
            out.push_back(std::move(f.filling));
            f.filling = std::string();
        }
        const std::size_t had = f.filling.size();
        f.filling.resize(kOutputBlock);  // the first resize of a block allocates it whole
        f.stream.next_out = reinterpret_cast<Bytef*>(f.filling.data() + had);
        f.stream.avail_out = static_cast<uInt>(kOutputBlock - had);
        code = deflate(&f.stream, flush);
        f.filling.resize(kOutputBlock - f.stream.avail_out);
    } while (code == Z_OK && (f.stream.avail_in > 0 || f.stream.avail_out == 0 || at_end));
    if (code == Z_STREAM_END) {
        finish(f, std::move(out), std::nullopt, 0);
        return false;
    }
    if (code != Z_OK && code != Z_BUF_ERROR) {
        finish(f, {}, std::nullopt, ZIP_ER_INTERNAL);
        return false;
    }
    DeflateAhead& a = *f.owner;
    {
        std::lock_guard lock(a.mutex);
        queue_blocks(f, out, false);
    }
    a.progress.notify_all();
    return true;
}

// Each thread takes the next file and deflates it whole. Files are taken in the order libzip
// reads them, and the file libzip reads goes on past the memory limit: the blocks of the files
// after it that fill the limit cannot be taken before it ends.
void run_worker(DeflateAhead& a) {
    for (;;) {
        DeflatedFile* file = nullptr;
        {
            std::lock_guard lock(a.mutex);
            if (a.stopping || a.next_file == a.files.size()) return;
            file = a.files[a.next_file++].get();
        }
        for (;;) {
            {
                std::unique_lock lock(a.mutex);
                a.progress.wait(lock, [&] { return a.stopping || a.queued < kAheadLimit || file->index <= a.reading; });
                if (a.stopping) return;
            }
            if (!deflate_step(*file)) break;
        }
    }
}

// Makes the next deflated block the reader's; false at the file's end or its failure.
bool take_block(DeflatedFile& f) {
    DeflateAhead& a = *f.owner;
    std::unique_lock lock(a.mutex);
    if (f.index > a.reading) {
        a.reading = f.index;
        a.progress.notify_all();
    }
    while (f.blocks.empty() && !f.done) {
        if (!a.workers.empty()) {
            a.progress.wait(lock);
            continue;
        }
        lock.unlock();
        (void)deflate_step(f);
        lock.lock();
    }
    if (f.blocks.empty()) return false;
    f.current = std::move(f.blocks.front());
    f.blocks.pop_front();
    f.current_pos = 0;
    a.queued -= f.current.capacity();
    lock.unlock();
    a.progress.notify_all();
    return true;
}

zip_int64_t read_deflated(DeflatedFile& f, char* out, zip_uint64_t len) {
    zip_uint64_t done = 0;
    while (done < len) {
        if (f.current_pos == f.current.size()) {
            if (f.reader_at_end || !take_block(f)) {
                std::lock_guard lock(f.owner->mutex);
                if (f.zip_code != 0) {
                    if (f.failure) f.met_failure = f.failure;
                    zip_error_set(&f.error, f.zip_code, f.system_code);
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
        std::lock_guard lock(f.owner->mutex);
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
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return read_deflated(*f, static_cast<char*>(data), len);
        case ZIP_SOURCE_STAT:
            return stat_deflated(*f, static_cast<zip_stat_t*>(data));
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&f->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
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

DeflateAheadPtr deflate_ahead(std::vector<fs::path> files, int level, bool on_a_thread) {
    DeflateAheadPtr ahead(new DeflateAhead);
    ahead->level = level;
    for (fs::path& path : files) {
        const std::size_t index = ahead->files.size();
        ahead->files.push_back(std::make_unique<DeflatedFile>(ahead.get(), std::move(path), index));
    }
    if (!on_a_thread) return ahead;
    const std::size_t threads = std::min(kDeflateThreads, ahead->files.size());
    try {
        while (ahead->workers.size() < threads) ahead->workers.emplace_back(run_worker, std::ref(*ahead));
    } catch (const std::system_error&) {
        // Fewer threads then; with none, libzip's reads deflate each file.
    }
    return ahead;
}

zip_source_t* deflated_source(zip_t* archive, DeflateAhead& ahead, std::size_t index) {
    return zip_source_function(archive, deflated_callback, ahead.files.at(index).get());
}

const CoreError* read_failure(const DeflateAhead& ahead, std::size_t index) {
    const auto& met = ahead.files.at(index)->met_failure;
    return met ? &*met : nullptr;
}

}  // namespace vrn
