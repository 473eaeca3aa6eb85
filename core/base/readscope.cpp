#include "core/base/readscope.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// A command's bytes are dropped when it ends; while it runs they stay below this much, so that a
// plan that looks at every texture of a large map does not hold them all.
constexpr std::uint64_t kScopeByteBudget = std::uint64_t{512} << 20;

struct ReadCache {
    std::unordered_map<std::string, ScopedRead> files;
    std::uint64_t kept_bytes = 0;
};

// The scopes open on all threads: a write on one thread must reach what another holds. One lock
// guards the list and every cache in it; each cache is read and filled by its own thread only.
std::mutex& caches_lock() {
    static std::mutex lock;
    return lock;
}
std::vector<ReadCache*>& open_caches() {
    static std::vector<ReadCache*> caches;
    return caches;
}

// The outermost scope owns the cache: the thread's own pointer has no destructor, as MinGW's emulated
// thread-locals may be freed before a thread's exit runs one (it would read freed memory there).
thread_local ReadCache* open_cache = nullptr;
std::atomic<std::uint64_t> last_serial{0};

std::string key_of(const fs::path& path) { return path_utf8(path.lexically_normal()); }

std::uint64_t size_of(const ScopedRead& read) {
    std::uint64_t size = read.bytes ? read.bytes->size() : 0;
    // A doc that holds its own copy of the text (a byte-order mark, Latin-1) counts as much again.
    if (read.doc && read.bytes.get() != &read.doc->text) size += read.doc->text.size();
    return size;
}

// The parts of a path as a lookup on a system that ignores case sees them.
std::vector<std::string> folded_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t stop = text.find_first_of("/\\", start);
        if (stop == std::string_view::npos) stop = text.size();
        if (stop > start) parts.push_back(to_lower_unicode(text.substr(start, stop - start)));
        start = stop + 1;
    }
    return parts;
}

// Whether a write to `target` may have changed the file kept under `key`: the same name anywhere in
// its path (another spelling of its folder, a link, a folder above it that was replaced).
bool may_be_changed_by(const std::string& key, const std::string& folded_name) {
    if (folded_name.empty()) return true;
    const std::vector<std::string> parts = folded_parts(key);
    return std::ranges::find(parts, folded_name) != parts.end();
}

}  // namespace

FileReadScope::FileReadScope() : outermost_(open_cache == nullptr) {
    if (!outermost_) return;
    auto* cache = new ReadCache();
    const std::scoped_lock lock(caches_lock());
    open_caches().push_back(cache);
    open_cache = cache;
}

FileReadScope::~FileReadScope() {
    if (!outermost_) return;
    ReadCache* cache = std::exchange(open_cache, nullptr);
    {
        const std::scoped_lock lock(caches_lock());
        std::erase(open_caches(), cache);
    }
    delete cache;
}

bool file_read_scope_open() { return open_cache != nullptr; }

std::optional<ScopedRead> scoped_read(const fs::path& path) {
    if (!open_cache) return std::nullopt;
    // The stamp is taken before any read it will stand for: a change made during the read then
    // shows as a stamp that no longer matches, never as old bytes under a new stamp.
    const auto stamp = file_stamp(path);
    if (!stamp) return std::nullopt;
    const std::scoped_lock lock(caches_lock());
    auto [at, made] = open_cache->files.try_emplace(key_of(path));
    ScopedRead& read = at->second;
    if (!made && !(read.stamp == *stamp)) {
        open_cache->kept_bytes -= size_of(read);
        made = true;
    }
    if (made) read = ScopedRead{*stamp, ++last_serial, nullptr, false, nullptr};
    return read;
}

void keep_scoped_read(const fs::path& path, const ScopedRead& read) {
    if (!open_cache) return;
    const std::scoped_lock lock(caches_lock());
    const auto at = open_cache->files.find(key_of(path));
    // Forgotten or read anew meanwhile: what was read may be out of date already.
    if (at == open_cache->files.end() || at->second.serial != read.serial || !(at->second.stamp == read.stamp)) return;
    const std::uint64_t before = size_of(at->second);
    const std::uint64_t after = size_of(read);
    if (open_cache->kept_bytes - before + after > kScopeByteBudget) return;
    open_cache->kept_bytes = open_cache->kept_bytes - before + after;
    at->second = read;
}

std::uint64_t scoped_read_serial(const fs::path& path) {
    const auto read = scoped_read(path);
    return read ? read->serial : 0;
}

void forget_scoped_reads(const fs::path& path) {
    const std::string name = to_lower_unicode(path_utf8(path.lexically_normal().filename()));
    const std::string folded = name == "." || name == ".." ? std::string() : name;
    const std::scoped_lock lock(caches_lock());
    for (ReadCache* cache : open_caches()) {
        std::erase_if(cache->files, [&](const auto& entry) {
            if (!may_be_changed_by(entry.first, folded)) return false;
            cache->kept_bytes -= size_of(entry.second);
            return true;
        });
    }
}

namespace {

thread_local FileReadWatch* open_watch = nullptr;

}  // namespace

FileReadWatch::FileReadWatch(Seen opened, Seen read)
    : outer_(open_watch), opened_(std::move(opened)), read_(std::move(read)) {
    open_watch = this;
}

FileReadWatch::~FileReadWatch() { open_watch = outer_; }

void note_file_read(const fs::path& path, std::uint64_t bytes) {
    if (open_watch && open_watch->opened_) open_watch->opened_(path, bytes);
}

void note_bytes_read(const fs::path& path, std::uint64_t bytes) {
    if (open_watch && open_watch->read_) open_watch->read_(path, bytes);
}

}  // namespace vrn
