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

// A folder's listing, with each entry's place in it by its name.
struct HeldListing {
    std::shared_ptr<const FolderEntries> entries;
    std::unordered_map<std::string, std::size_t> by_name;
    std::error_code absent;  // set for a folder that is not there
};

struct ReadCache {
    std::unordered_map<std::string, ScopedRead> files;
    std::uint64_t kept_bytes = 0;
    std::unordered_map<std::string, HeldListing> listings;  // by key_of the folder
    std::vector<std::string> held_folders;                  // by key_of, see hold_scoped_folder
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

// A folder's path as its listing is kept: normalised, without a trailing separator.
fs::path folder_of(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (normal.filename().empty() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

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

namespace {
std::optional<FileStamp> listed_stamp(const fs::path& path);
}  // namespace

std::optional<ScopedRead> scoped_read(const fs::path& path) {
    if (!open_cache) return std::nullopt;
    const std::string key = key_of(path);
    {
        // The file as the scope first found it, until a change through the table or a child
        // program forgets it: the disk is asked about it once a command.
        const std::scoped_lock lock(caches_lock());
        if (const auto at = open_cache->files.find(key); at != open_cache->files.end()) return at->second;
    }
    // The stamp is taken before any read it will stand for: a change made during the read then
    // shows as a stamp that no longer matches, never as old bytes under a new stamp. A listing the
    // scope holds took it so.
    auto stamp = listed_stamp(path);
    if (!stamp) stamp = file_stamp(path);
    if (!stamp) return std::nullopt;
    const std::scoped_lock lock(caches_lock());
    auto [at, made] = open_cache->files.try_emplace(key);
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

namespace {

// Whether a change at the path (folded, normalised) may have changed the listing kept under `key`:
// the folder that holds the path, the path itself or a folder below it, or a folder with the
// path's name in its own path (another spelling, a link, a folder above it replaced).
bool listing_changed_by(const std::string& key, const std::string& folded_path, const std::string& folded_parent,
                        const std::string& folded_name) {
    const std::string folded_key = to_lower_unicode(key);
    if (folded_key == folded_parent || folded_key == folded_path) return true;
    if (folded_key.starts_with(folded_path) && folded_key.size() > folded_path.size() &&
        (folded_key[folded_path.size()] == '/' || folded_key[folded_path.size()] == '\\'))
        return true;
    return may_be_changed_by(key, folded_name);
}

}  // namespace

void forget_scoped_reads(const fs::path& path) {
    const fs::path normal = folder_of(path);
    const std::string name = to_lower_unicode(path_utf8(normal.filename()));
    const std::string folded = name == "." || name == ".." ? std::string() : name;
    const std::string folded_path = to_lower_unicode(path_utf8(normal));
    const std::string folded_parent = to_lower_unicode(path_utf8(normal.parent_path()));
    const std::scoped_lock lock(caches_lock());
    for (ReadCache* cache : open_caches()) {
        std::erase_if(cache->files, [&](const auto& entry) {
            if (!may_be_changed_by(entry.first, folded)) return false;
            cache->kept_bytes -= size_of(entry.second);
            return true;
        });
        std::erase_if(cache->listings, [&](const auto& entry) {
            return listing_changed_by(entry.first, folded_path, folded_parent, folded);
        });
    }
}

std::shared_ptr<const FolderEntries> scoped_listing(const fs::path& folder) {
    if (!open_cache) return nullptr;
    const std::scoped_lock lock(caches_lock());
    const auto at = open_cache->listings.find(path_utf8(folder_of(folder)));
    return at == open_cache->listings.end() ? nullptr : at->second.entries;
}

void keep_scoped_absent_folder(const fs::path& folder, std::error_code why) {
    if (!open_cache) return;
    const std::scoped_lock lock(caches_lock());
    open_cache->listings.insert_or_assign(path_utf8(folder_of(folder)), HeldListing{nullptr, {}, why});
}

std::optional<std::error_code> scoped_absent_folder(const fs::path& folder) {
    if (!open_cache) return std::nullopt;
    const std::scoped_lock lock(caches_lock());
    const auto at = open_cache->listings.find(path_utf8(folder_of(folder)));
    if (at == open_cache->listings.end() || !at->second.absent) return std::nullopt;
    return at->second.absent;
}

void keep_scoped_listing(const fs::path& folder, const FolderEntries& entries) {
    if (!open_cache) return;
    HeldListing held{std::make_shared<const FolderEntries>(entries), {}, {}};
    held.by_name.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) held.by_name.emplace(path_utf8(entries[i].path.filename()), i);
    const std::scoped_lock lock(caches_lock());
    open_cache->listings.insert_or_assign(path_utf8(folder_of(folder)), std::move(held));
}

namespace {

// What a held listing says of the path's entry: the entry, that there is none (where names match
// exactly), or nothing (no listing of its folder held, another spelling may be there).
enum class Listed : std::uint8_t { Entry, Absent, Untold };
Listed listed_entry(const fs::path& path, platform::FolderEntry& found) {
    const fs::path normal = path.lexically_normal();
    const fs::path name = normal.filename();
    if (name.empty() || name == "." || name == ".." || !normal.has_parent_path()) return Listed::Untold;
    const auto at = open_cache->listings.find(path_utf8(normal.parent_path()));
    if (at == open_cache->listings.end()) return Listed::Untold;
    if (at->second.absent) return Listed::Absent;
    const auto entry = at->second.by_name.find(path_utf8(name));
    if (entry != at->second.by_name.end()) {
        found = (*at->second.entries)[entry->second];
        return found.type == fs::file_type::unknown ? Listed::Untold : Listed::Entry;
    }
    // Where the system finds names in any letter case, another spelling may be there.
    return platform::file_names_ignore_case() ? Listed::Untold : Listed::Absent;
}

// The stamp a held listing gives a plain file.
std::optional<FileStamp> listed_stamp(const fs::path& path) {
    const std::scoped_lock lock(caches_lock());
    platform::FolderEntry entry;
    if (listed_entry(path, entry) != Listed::Entry || entry.type != fs::file_type::regular || !entry.written)
        return std::nullopt;
    return FileStamp{entry.size, *entry.written};
}

}  // namespace

std::optional<platform::FolderEntry> scoped_entry(const fs::path& path) {
    if (!open_cache) return std::nullopt;
    const std::scoped_lock lock(caches_lock());
    platform::FolderEntry entry;
    if (listed_entry(path, entry) != Listed::Entry) return std::nullopt;
    return entry;
}

std::optional<fs::file_type> scoped_entry_type(const fs::path& path) {
    if (!open_cache) return std::nullopt;
    const std::scoped_lock lock(caches_lock());
    platform::FolderEntry entry;
    switch (listed_entry(path, entry)) {
        case Listed::Entry: return entry.type;
        case Listed::Absent: return fs::file_type::not_found;
        case Listed::Untold: break;
    }
    return std::nullopt;
}

void hold_scoped_folder(const fs::path& folder) {
    if (!open_cache) return;
    std::string key = path_utf8(folder_of(folder));
    const std::scoped_lock lock(caches_lock());
    if (std::ranges::find(open_cache->held_folders, key) == open_cache->held_folders.end())
        open_cache->held_folders.push_back(std::move(key));
}

bool in_held_folder(const fs::path& path) {
    if (!open_cache) return false;
    const std::string key = path_utf8(folder_of(path));
    const std::scoped_lock lock(caches_lock());
    return std::ranges::any_of(open_cache->held_folders, [&](const std::string& held) {
        return key.starts_with(held) && (key.size() == held.size() || key[held.size()] == '/' ||
                                         key[held.size()] == static_cast<char>(fs::path::preferred_separator));
    });
}

void forget_all_scoped() {
    const std::scoped_lock lock(caches_lock());
    for (ReadCache* cache : open_caches()) {
        cache->files.clear();
        cache->kept_bytes = 0;
        cache->listings.clear();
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
